// FeedbackSkin.ini is written by several programs at once, key by key.
#include "desktop/platform/SharedIni.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace kv::desktop;

namespace {

// Each of the two writers writes this many keys, so the final count checks 2 × 150 = 300 keys.
constexpr int kKeys = 150;

// Opens its own TSharedIni and writes Key0 … Key149 with the value equal to the index, one
// WriteInteger call per key; a reader can then tell a lost key by its value alone.
void writeKeys(const QString &file, const QString &section) {
    TSharedIni ini(file);
    for (int i = 0; i < kKeys; ++i) ini.WriteInteger(section, QString("Key%1").arg(i), i);
}

} // namespace

// The second writer: this test program started again with KV_SHARED_INI_CHILD
// naming the file.
TEST(SharedIniChild, WritesItsKeys) {
    // Only the parent test sets this variable, so an empty value means the test runner reached
    // this test directly, and it skips.
    const QString file = qEnvironmentVariable("KV_SHARED_INI_CHILD");
    if (file.isEmpty()) GTEST_SKIP() << "run by SharedIni.TwoProgramsWritingAtOnceLoseNothing";
    writeKeys(file, "Connection");
}

// The parent writes CurrentSkin first, then writes "Skins" while the child writes "Connection"
// into the same file; every key of both sections and the earlier CurrentSkin must be there
// afterwards.
TEST(SharedIni, TwoProgramsWritingAtOnceLoseNothing) {
    kv::test::TempRoot root;
    const QString file = FeedbackSkinPath();
    EXPECT_EQ(file, root.path() + "/ProgramData/Kestrova/FeedbackSkin.ini");
    TSharedIni ini(file);
    ini.WriteInteger("Skins", "CurrentSkin", 28);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KV_SHARED_INI_CHILD", file);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // The child is this same test program, filtered down to the child test, so both writers use
    // the same TSharedIni code.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SharedIniChild.WritesItsKeys"});
    ASSERT_TRUE(child.waitForStarted());
    // Runs while the child may still be writing, which is what makes the writes overlap.
    writeKeys(file, "Skins");
    ASSERT_TRUE(child.waitForFinished(120000));
    ASSERT_EQ(child.exitCode(), 0);

    int lost = 0;
    for (const char *section : {"Skins", "Connection"})
        for (int i = 0; i < kKeys; ++i)
            if (ini.ReadInteger(section, QString("Key%1").arg(i), -1) != i) ++lost;
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(ini.ReadInteger("Skins", "CurrentSkin", 0), 28);
    // Once both writers are done, no file named after the ini plus ".lock" may be left behind.
    EXPECT_FALSE(QFile::exists(file + ".lock"));
}

TEST(SharedIni, ReadsDefaultsFromAMissingFileAndCreatesItsFolder) {
    kv::test::TempRoot root;
    // Neither the file nor its two parent folders exist yet.
    TSharedIni ini(root.path() + "/new/folder/FeedbackSkin.ini");
    EXPECT_EQ(ini.ReadInteger("Skins", "CurrentSkin", 28), 28);
    EXPECT_EQ(ini.ReadString("Connection", "CurrentEMail", ""), "");
    // The write has to create the missing folders and the file before the value can be read back.
    ini.WriteString("Connection", "CurrentEMail", "me@example.com");
    EXPECT_EQ(ini.ReadString("Connection", "CurrentEMail", ""), "me@example.com");
}
