/*
 * Tests the settings store. setting() takes a key from an environment variable derived from its
 * name, else from a settings file in the data root, else the given default, and setSetting writes
 * to that file. Each fixture test points the data root at a fresh temporary folder and clears the
 * variables it uses, both before and after. The tests also cover number and on/off readings, the
 * file's owner-only permissions, refusing a file others can change, and several processes writing
 * at once.
 */
#include "IniFile.h"
#include "KnownFolders.h"
#include "Settings.h"
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kv::platform;

namespace {
struct SettingsTest : ::testing::Test {
    QTemporaryDir dir;
    void SetUp() override {
        // Every test gets its own data root, so the settings file never carries over between
        // tests.
        qputenv("KESTROVA_HOME", (dir.path() + QStringLiteral("/home")).toLocal8Bit());
        qunsetenv("KESTROVA_DBPASSWORD");
        qunsetenv("KESTROVA_HTTP_PORT");
    }
    void TearDown() override {
        qunsetenv("KESTROVA_HOME");
        qunsetenv("KESTROVA_DBPASSWORD");
        qunsetenv("KESTROVA_HTTP_PORT");
    }
};
} // namespace

TEST_F(SettingsTest, EnvironmentThenFileThenDefault) {
    EXPECT_EQ(setting("DbPassword", "masterkey"), QStringLiteral("masterkey"));

    setSetting("DbPassword", "s3cret");
    // Key names match without regard to case, and the value is stored under the [Settings] section
    // of the file.
    EXPECT_EQ(setting("dbpassword", "masterkey"), QStringLiteral("s3cret"));
    EXPECT_EQ(IniFile(settingsFilePath()).ReadString("Settings", "DbPassword", ""), QStringLiteral("s3cret"));

    qputenv("KESTROVA_DBPASSWORD", "fromenv");
    EXPECT_EQ(setting("DbPassword", "masterkey"), QStringLiteral("fromenv"));
    // A variable that is set but empty still counts as set, so it overrides the file and yields an
    // empty string.
    qputenv("KESTROVA_DBPASSWORD", "");
    EXPECT_EQ(setting("DbPassword", "masterkey"), QString()); // set, though empty

    // The variable name is the key upper-cased, with "." turned into "_", after a fixed prefix.
    EXPECT_EQ(settingEnvName("Http.Port"), QStringLiteral("KESTROVA_HTTP_PORT"));
    qputenv("KESTROVA_HTTP_PORT", "9090");
    EXPECT_EQ(setting("Http.Port", "8080"), QStringLiteral("9090"));
}

TEST_F(SettingsTest, NumbersAndSwitchesFallBackOnWhatIsNone) {
    const struct {
        const char *text; // nullptr: not set
        qint64 number;    // positiveSetting(.., 7, 100)
        bool on;
    } cases[] = {
        {nullptr, 7, false}, {"", 7, false},    {" 42 ", 42, false}, {"0", 7, false},   {"-5", 7, false},
        {"101", 7, false},   {"100", 100, false}, {"abc", 7, false}, {"1", 1, true},    {" TRUE ", 7, true},
        {"yes", 7, false},
    };
    // positiveSetting gives the trimmed value only if it is an integer from 1 to 100, else 7: " 42
    // " gives 42, while "0", "-5", "101" and "abc" give 7. settingOn is true for "1" and for
    // "true" in any case after trimming, but not for "yes".
    for (const auto &c : cases) {
        if (c.text) qputenv("KESTROVA_HTTP_PORT", c.text);
        else qunsetenv("KESTROVA_HTTP_PORT");
        EXPECT_EQ(positiveSetting("Http.Port", 7, 100), c.number) << (c.text ? c.text : "unset");
        EXPECT_EQ(settingOn("Http.Port"), c.on) << (c.text ? c.text : "unset");
    }
}

TEST_F(SettingsTest, FileIsReadableByItsOwnerOnly) {
    // Writing even an empty value creates the file.
    setSetting("DbServer", "");
    const QString file = settingsFilePath();
    EXPECT_EQ(file, dataRoot() + QStringLiteral("/kestrova.conf"));
    const auto groupOrOther = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                              QFile::WriteOther | QFile::ExeOther;
    EXPECT_TRUE(QFile::permissions(file).testFlags(QFile::ReadOwner | QFile::WriteOwner));
    // No group or other permission bit may be set on a new file.
    EXPECT_FALSE(QFile::permissions(file) & groupOrOther);

    // An existing file with looser permissions is tightened on the next write.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    setSetting("HttpPort", "8080");
    EXPECT_FALSE(QFile::permissions(file) & groupOrOther);
    // A value written empty is read as empty, not as the default.
    EXPECT_EQ(setting("DbServer", "x"), QString()); // written empty: not the default
    EXPECT_EQ(setting("HttpPort", ""), QStringLiteral("8080"));
}

TEST_F(SettingsTest, FileOthersCanChangeIsRefusedAndOneTheyCanReadIsWarnedAbout) {
    setSetting("DbPassword", "s3cret");
    const QString file = settingsFilePath();
    const auto owner = QFile::ReadOwner | QFile::WriteOwner;
    // The check runs once with group write and once with others' write.
    for (const auto loose : {QFile::WriteGroup, QFile::WriteOther}) {
        QFile::setPermissions(file, owner | loose);
        try {
            setting("DbPassword", "masterkey");
            ADD_FAILURE() << "a settings file others can write was used";
        } catch (const std::runtime_error &e) {
            // Reading must throw runtime_error whose text says the file can be changed by other
            // users.
            EXPECT_NE(std::string(e.what()).find("can be changed by other users"), std::string::npos) << e.what();
        }
        // Writing to such a file is refused as well.
        EXPECT_THROW(setSetting("DbPassword", "other"), std::runtime_error);
    }

    // Readable by others but not writable, the file is still used, with a warning on stderr.
    QFile::setPermissions(file, owner | QFile::ReadGroup | QFile::ReadOther);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(setting("DbPassword", "masterkey"), QStringLiteral("s3cret"));
    EXPECT_EQ(setting("DbPassword", "masterkey"), QStringLiteral("s3cret"));
    const std::string warning = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(warning.find("can be read by other users"), std::string::npos);
    // The warning must not include the stored value.
    EXPECT_EQ(warning.find("s3cret"), std::string::npos);
    // Searching from offset 1 finds any "Warning" except one at the very start, so two readings
    // must produce one warning.
    EXPECT_EQ(warning.find("Warning", 1), std::string::npos) << "warned once";
}

// A writer of the settings file: this test program started again with
// KV_SETTINGS_WRITER naming its keys' prefix.
TEST(SettingsWriter, WritesItsKeys) {
    const QString prefix = qEnvironmentVariable("KV_SETTINGS_WRITER");
    // Runs only when started as a child by the test below, and is skipped otherwise.
    if (prefix.isEmpty()) GTEST_SKIP() << "run by SettingsTest.ProgramsWritingAtOnceLoseNoKey";
    for (int i = 0; i < 40; ++i) setSetting(prefix + QString::number(i), QString::number(i));
}

// Programs that write settings at the same moment (the set-up writing the web
// host's keys while a program stores a key it made) keep each other's keys.
TEST_F(SettingsTest, ProgramsWritingAtOnceLoseNoKey) {
    const QStringList prefixes{"Alpha", "Beta", "Gamma", "Delta"};
    std::vector<std::unique_ptr<QProcess>> writers;
    for (const QString &prefix : prefixes) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KV_SETTINGS_WRITER", prefix);
        p->setProcessEnvironment(env);
        // Starts this same test binary again through /proc/self/exe, running only the writer test
        // with its own prefix in the environment.
        p->start(QFileInfo("/proc/self/exe").symLinkTarget(), {"--gtest_filter=SettingsWriter.WritesItsKeys"});
        writers.push_back(std::move(p));
    }
    // Meanwhile this process makes a key once, as the secret keys are made.
    EXPECT_EQ(settingMadeOnce("MadeHere", [] { return QStringLiteral("made"); }), "made");
    for (auto &p : writers) {
        // Each child gets up to 60 s, and exit code 0 means its writes succeeded.
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitCode(), 0);
    }
    for (const QString &prefix : prefixes)
        for (int i = 0; i < 40; ++i) EXPECT_EQ(setting(prefix + QString::number(i)), QString::number(i)) << prefix.toStdString() << i;
    EXPECT_EQ(setting("MadeHere"), "made");
}
