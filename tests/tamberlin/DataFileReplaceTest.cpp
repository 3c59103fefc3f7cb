// The durable replacement of a data file's database, through the start-fresh
// reset and the upgrade: the logons a reset keeps, a failure and a killed
// process at each step, and what the next call clears.
#include "data/DataFileReplace.h"
#include "FileStamp.h"
#include "IniFile.h"
#include "data/ProfileVersion.h"
#include "WebFixture.h"
#include "interface/uBudgetPages.h"
#include "data/UserLogon.h"
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <gtest/gtest.h>

using kv::test::WebRoot;

namespace {

const QChar E(0xFF);
QString vars(const char *entry) { return QString::fromUtf8(entry) + E; }

// Every file and folder under a folder, with the files' bytes.
QMap<QString, QByteArray> snapshot(const QString &folder) {
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QString rel = QDir(folder).relativeFilePath(p);
        QFile f(p);
        out.insert(rel, it.fileInfo().isDir() || !f.open(QIODevice::ReadOnly) ? QByteArray() : f.readAll());
    }
    return out;
}

QStringList entries(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The first column of the first row of a query on a database file, with no
// attachment left behind.
QVariant valueIn(const QString &dbFile, const char *sql) {
    QVariant v;
    {
        auto c = kv::test::connectTo(dbFile);
        v = c->scalar(QString::fromLatin1(sql));
    }
    kv::db::Connection::releasePooled();
    return v;
}

QString logon(const char *user, const char *password) {
    TBudget b;
    return b.IsValidPassword(QStringLiteral("Home"), QString::fromLatin1(user), QString::fromLatin1(password), QString(),
                             QString(), QString());
}

class Replace : public ::testing::Test {
protected:
    void SetUp() override {
        // Other processes replace the file here: this one keeps no idle
        // attachment to it between calls.
        kv::db::Connection::setPooling(false);
        folder = web.addDataFile(QStringLiteral("Home"));
        auto c = web.dataFile(QStringLiteral("Home"));
        c->execute("DELETE FROM USERS");
        c->execute("INSERT INTO USERS (USERID, USERNAME, USERTYPE, MPASSWORD, DELETED) VALUES (?, ?, ?, ?, 0)",
                   {"U1", "boss", "Administrator", HashLogonPassword(QStringLiteral("Secret"))});
        c->execute("INSERT INTO USERS (USERID, USERNAME, USERTYPE, MPASSWORD, DELETED) VALUES (?, ?, ?, ?, 0)",
                   {"U2", "clerk", "User", HashLogonPassword(QStringLiteral("other"))});
        c->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, AMOUNT, DELETED) VALUES ('A1', 'T1', -5, 0)");
        c.reset();
        kv::db::Connection::releasePooled();
    }
    void TearDown() override { SetReplaceObserver({}); }
    int personal() { return valueIn(folder + "/DATA.FDB", "SELECT COUNT(*) FROM PERSONAL").toInt(); }
    QStringList keptFiles() { return QDir(folder).entryList({"DATA.FDB.*.bak"}, QDir::Files, QDir::Name); }

    // Runs a reset or an upgrade of Home in another process, which kills
    // itself at step. True when it was killed.
    bool killedAt(const char *action, const QString &step) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KV_KILL_ACTION", QString::fromLatin1(action));
        env.insert("KV_KILL_AT", step);
        env.insert("KESTROVA_HOME", web.root.path());
        p.setProcessEnvironment(env);
        p.start(QFileInfo("/proc/self/exe").canonicalFilePath(), {"--gtest_filter=KilledReplacement.Run"});
        EXPECT_TRUE(p.waitForFinished(180000));
        return p.exitStatus() == QProcess::CrashExit;
    }

    WebRoot web;
    QString folder;
};

} // namespace

// The child side of Replace::killedAt; skipped in a normal run.
TEST(KilledReplacement, Run) {
    const QString action = qEnvironmentVariable("KV_KILL_ACTION");
    if (action.isEmpty()) GTEST_SKIP() << "runs only as the child of a kill test";
    const QString step = qEnvironmentVariable("KV_KILL_AT");
    SetReplaceObserver([step](const QString &s) {
        if (s == step) std::raise(SIGKILL);
    });
    if (action == u"download") {
        // As DownloadDB stands while the file comes in.
        DataFileWorkFolder work(GetAddrBooksPath() + QStringLiteral("Home"));
        QFile f(work.path() + QStringLiteral("/DATA.FDB"));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(1 << 16, 'x'));
        f.close();
        ObserveReplaceStep(QStringLiteral("downloading"));
    } else if (action == u"reset") {
        ResetDataFile(QStringLiteral("Home"));
    } else {
        CheckProfileVersion(GetAddrBooksPath() + QStringLiteral("Home"));
    }
    std::_Exit(3); // not killed: the step never came
}

TEST_F(Replace, AResetKeepsTheLogonsAndTheOldFile) {
    EXPECT_EQ(logon("boss", "secret"), "true");
    TBudget b;
    EXPECT_EQ(b.StartFresh(QStringLiteral("Home"), vars("resetall=on")), "<br>Database reset to original");
    EXPECT_EQ(personal(), 0);
    // Every user and logon of the old file, none of the original's.
    EXPECT_EQ(valueIn(folder + "/DATA.FDB", "SELECT LIST(USERNAME, ',') FROM (SELECT USERNAME FROM USERS ORDER BY 1)")
                  .toString(),
              "boss,clerk");
    EXPECT_EQ(logon("boss", " SECRET "), "true");
    EXPECT_EQ(logon("clerk", "secret"), "false");
    // The old file stays beside the new one; no work files remain.
    const QStringList kept = keptFiles();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(valueIn(folder + u'/' + kept[0], "SELECT COUNT(*) FROM PERSONAL").toInt(), 1);
    for (const QString &e : entries(folder))
        EXPECT_FALSE(e.startsWith("xox") || e == ".upgrade.lock") << e.toStdString();

    // A file that does not open as a database is replaced all the same, with
    // the original's users.
    {
        QFile damaged(folder + "/DATA.FDB");
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write(QByteArray(4096, 'x'));
    }
    EXPECT_EQ(b.StartFresh(QStringLiteral("Home"), vars("resetall=on")), "<br>Database reset to original");
    EXPECT_EQ(personal(), 0);
    EXPECT_EQ(valueIn(folder + "/DATA.FDB", "SELECT COUNT(*) FROM USERS WHERE USERNAME = 'boss'").toInt(), 0);
    EXPECT_EQ(keptFiles().size(), 2);
}

TEST_F(Replace, AFailedResetChangesNothing) {
    for (const char *step : {"locked", "backup", "users", "replace", "replaced"}) {
        SCOPED_TRACE(step);
        const auto before = snapshot(folder);
        SetReplaceObserver([step](const QString &s) {
            if (s == QLatin1String(step)) throw std::runtime_error("disk full");
        });
        TBudget b;
        const QString reply = b.StartFresh(QStringLiteral("Home"), vars("resetall=on"));
        EXPECT_TRUE(reply.startsWith("Error: the database was not reset: ") && reply.contains("disk full"))
            << reply.toStdString();
        EXPECT_EQ(snapshot(folder), before); // byte for byte, no work files
        EXPECT_EQ(personal(), 1);
    }
    SetReplaceObserver({});
    EXPECT_EQ(logon("boss", "secret"), "true");
}

TEST_F(Replace, AKilledResetLeavesADataFileAndTheNextCallClearsUp) {
    struct Case {
        const char *step;
        int rows;      // PERSONAL rows of DATA.FDB after the kill
        bool keepsOld; // the next call keeps the saved old file beside it
    };
    const Case cases[] = {{"locked", 1, false}, {"backup", 1, false}, {"users", 1, false},
                          {"replace", 1, true}, {"replaced", 0, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step);
        for (const QString &k : keptFiles()) QFile::remove(folder + u'/' + k);
        ASSERT_TRUE(killedAt("reset", QString::fromLatin1(c.step)));
        EXPECT_EQ(personal(), c.rows);
        EXPECT_TRUE(QFileInfo::exists(folder + "/.upgrade.lock"));

        // The next call that opens the data file clears what was left.
        TBudget b;
        EXPECT_EQ(b.IsAwake(QStringLiteral("Home")), "true");
        for (const QString &e : entries(folder))
            EXPECT_FALSE(e.startsWith("xox") || e == ".upgrade.lock") << e.toStdString();
        const QStringList kept = keptFiles();
        ASSERT_EQ(kept.size(), c.keepsOld ? 1 : 0);
        if (c.keepsOld) {
            EXPECT_EQ(valueIn(folder + u'/' + kept[0], "SELECT COUNT(*) FROM PERSONAL").toInt(), 1);
        }

        // And the data file can be reset again; the logons still work.
        if (c.rows == 0) {
            EXPECT_EQ(logon("boss", "secret"), "true");
            web.dataFile(QStringLiteral("Home"))
                ->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, AMOUNT, DELETED) VALUES ('A1', 'T1', -5, 0)");
            kv::db::Connection::releasePooled();
        }
    }
}

TEST_F(Replace, KilledDownloadsLeaveNothingBehindAfterTheNextCall) {
    // Another call's download, running meanwhile, keeps its folder.
    DataFileWorkFolder running(folder);
    ASSERT_TRUE(running.isValid());
    auto downloads = [&] { return QDir(folder).entryList({".download-*"}, QDir::Dirs | QDir::Hidden); };
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(killedAt("download", QStringLiteral("downloading")));
    EXPECT_EQ(downloads().size(), 4);
    TBudget b;
    EXPECT_EQ(b.IsAwake(QStringLiteral("Home")), "true");
    EXPECT_EQ(downloads(), QStringList{QFileInfo(running.path()).fileName()});
    EXPECT_EQ(personal(), 1);
}

TEST_F(Replace, AKilledUpgradeIsClearedByTheNextCall) {
    const QString ini = folder + "/Kestrova.ini";
    for (const char *step : {"Upgrading...PERSONAL", "stamped"}) {
        SCOPED_TRACE(step);
        for (const QString &k : keptFiles()) QFile::remove(folder + u'/' + k);
        kv::platform::IniFile(ini).WriteString("Address Book Version", "Version", "3.1.0.0");
        ASSERT_TRUE(killedAt("upgrade", QString::fromLatin1(step)));
        EXPECT_EQ(personal(), 1);
        EXPECT_TRUE(QFileInfo::exists(folder + "/xox"));

        // Before the rename the saved copy is a copy of the file in place and
        // goes; from the rename on it is kept. The upgrade then runs again
        // when the stamp is still the old one.
        TBudget b;
        EXPECT_EQ(b.IsAwake(QStringLiteral("Home")), "true");
        EXPECT_EQ(kv::platform::IniFile(ini).ReadString("Address Book Version", "Version", ""), ModuleFileVersion());
        for (const QString &e : entries(folder))
            EXPECT_FALSE(e.startsWith("xox") || e == ".upgrade.lock") << e.toStdString();
        EXPECT_EQ(keptFiles().size(), QLatin1String(step) == QLatin1String("stamped") ? 1 : 0);
        EXPECT_EQ(personal(), 1);
        EXPECT_EQ(logon("boss", "secret"), "true");
    }
}

// A call keeps what it learnt of a data file's folder (no leftovers) and of
// its version stamp while neither changes; the next call after a change sees
// it: the leftovers of killed replacements are cleared, and an older stamp,
// written whole or edited in place, upgrades the data file.
TEST_F(Replace, TheNextCallSeesEveryChangeToAFolderAnEarlierCallKnew) {
    const QString ini = folder + "/Kestrova.ini";
    auto settle = [&] {
        using kv::platform::FileStamp;
        for (int i = 0; i < 200 && !(FileStamp::of(folder).settled() && FileStamp::of(ini).settled()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(FileStamp::of(folder).settled() && FileStamp::of(ini).settled());
    };
    auto awake = [] {
        TBudget b;
        return b.IsAwake(QStringLiteral("Home"));
    };
    auto stamp = [&] { return kv::platform::IniFile(ini).ReadString("Address Book Version", "Version", ""); };

    settle();
    ASSERT_EQ(awake(), "true");
    ASSERT_EQ(awake(), "true");
    ASSERT_TRUE(QDir(folder).mkpath("xox") && QDir(folder).mkpath("xoxx") && QDir(folder).mkpath(".download-killed"));
    QFile lock(folder + "/.upgrade.lock");
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.close();
    EXPECT_EQ(awake(), "true");
    EXPECT_TRUE(entries(folder).filter(QRegularExpression("^(xox|\\.upgrade\\.lock|\\.download-)")).isEmpty())
        << entries(folder).join(' ').toStdString();

    // The older stamp has the same length as the current one (3.2.x: 3.1.x).
    QStringList parts = ModuleFileVersion().split(u'.');
    ASSERT_GE(parts.size(), 2);
    ASSERT_GT(parts[1].toInt(), 0);
    parts[1] = QString::number(parts[1].toInt() - 1);
    const QString older = parts.join(u'.');
    ASSERT_EQ(older.size(), ModuleFileVersion().size());
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "edited in place" : "written whole");
        settle();
        ASSERT_EQ(awake(), "true");
        ASSERT_EQ(stamp(), ModuleFileVersion());
        if (inPlace) {
            QFile f(ini);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            QByteArray bytes = f.readAll();
            const qsizetype at = bytes.indexOf(ModuleFileVersion().toLatin1());
            ASSERT_GE(at, 0);
            bytes.replace(at, older.size(), older.toLatin1());
            ASSERT_TRUE(f.seek(0));
            ASSERT_EQ(f.write(bytes), bytes.size());
        } else {
            kv::platform::IniFile(ini).WriteString("Address Book Version", "Version", older);
        }
        ASSERT_EQ(stamp(), older);
        int upgraded = 0;
        SetReplaceObserver([&](const QString &step) { upgraded += step == u"stamped"; });
        EXPECT_EQ(awake(), "true");
        SetReplaceObserver({});
        EXPECT_EQ(upgraded, 1);
        EXPECT_EQ(stamp(), ModuleFileVersion());
        EXPECT_EQ(personal(), 1);
    }
}
