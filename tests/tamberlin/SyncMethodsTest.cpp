// The sync and data-file methods through the method table: the round trip
// through a user's sync copy, the paths, the remote sync settings and the
// download of a data file from a file server on 127.0.0.1.
#include "Clock.h"
#include "Connection.h"
#include "DBFuncs.h"
#include "data/DataFileReplace.h"
#include "data/RC4.h"
#include "data/StoredSecret.h"
#include "Settings.h"
#include "IniFile.h"
#include "data/ProfileVersion.h"
#include "PageTestText.h"
#include "Transaction.h"
#include "data/Datamod.h"
#include "TestSupport.h"
#include "WebFixture.h"
#include "interface/uInterface.h"
#include "data/uSync.h"
#include "data/UserLogon.h"
#include "interface/uSyncMethods.h"
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <httplib.h>
#include <functional>
#include <thread>

using kv::test::WebRoot;
using kv::pagetest::rowsOf;

namespace {

const QChar E(0xFF);
const QChar BS(0x08);

QString call(const char *method, const QStringList &args) {
    TBudget b;
    return b.CallByName(QLatin1String(method), args);
}

// The data file's accounts (the download's file has one, R1).
QStringList accounts(WebRoot &web, const QString &dataFile) {
    QStringList ids;
    for (const auto &r : web.dataFile(dataFile)->rows(QStringLiteral("SELECT ACCOUNTID FROM ACCOUNTS ORDER BY 1")))
        ids << r.value(0).toString();
    return ids;
}

void addUser(WebRoot &web, const QString &dataFile, const QString &id, const QString &name) {
    web.dataFile(dataFile)->execute(
        QStringLiteral("INSERT INTO USERS (USERID, USERNAME, USERTYPE, DELETED) VALUES (?, ?, 'User', 0)"), {id, name});
}

// One ACCOUNTS record in the sync text.
QString accountText(const QString &id, const QString &name, const QString &modified) {
    return QStringLiteral("ACCOUNTS\tACCOUNTID") + BS + QStringLiteral("NAME") + BS + QStringLiteral("MODIFIED") + BS +
           QStringLiteral("\t") + id + BS + name + BS + modified + BS + QStringLiteral("\tRecords:1");
}

} // namespace

class SyncMethods : public ::testing::Test {
protected:
    void SetUp() override {
        web.addDataFile(QStringLiteral("Home"));
        addUser(web, QStringLiteral("Home"), QStringLiteral("U1"), QStringLiteral("anna"));
        addUser(web, QStringLiteral("Home"), QStringLiteral("U2"), QStringLiteral("ben"));
    }
    QString copyOf(const char *user) { return GetAddrBooksPath() + QStringLiteral("Home - ") + QLatin1String(user) + QStringLiteral("/DATA.FDB"); }
    WebRoot web;
};

TEST_F(SyncMethods, RoundTripThroughTheUsersOwnCopy) {
    // The first exchange makes ben's copy from the template.
    const QString first = call("SyncGetServer", {"Home", "ACCOUNTS", "ben", "0"});
    EXPECT_TRUE(first.startsWith(QStringLiteral("ACCOUNTS\t"))) << first.toStdString();
    EXPECT_TRUE(first.endsWith(QStringLiteral("Records:0"))) << first.toStdString();
    ASSERT_TRUE(QFileInfo::exists(copyOf("ben")));
    EXPECT_FALSE(QFileInfo::exists(copyOf("anna")));

    EXPECT_EQ(call("SyncSetServer", {"Home", "ben", accountText("A1", "Checking\tcut", "2024-03-01 10:00:00.000")
                                                        .replace(QStringLiteral("Checking\tcut"), SyncEscapeValue("Checking\tcut"))}),
              "True");
    const QString back = call("SyncGetServer", {"Home", "accounts", "ben", "45000"}); // 2023-03-15
    EXPECT_TRUE(back.contains(QStringLiteral("A1") + BS + SyncEscapeValue(QStringLiteral("Checking\tcut")) + BS)) << back.toStdString();
    EXPECT_TRUE(back.endsWith(QStringLiteral("Records:1")));
    // The copy hands rows out by when it stored them, not by their MODIFIED:
    // a LastSync after the row's MODIFIED still gets it, one after the store
    // does not.
    EXPECT_TRUE(call("SyncGetServer", {"Home", "ACCOUNTS", "ben", "46000"}).endsWith(QStringLiteral("Records:1")));
    EXPECT_TRUE(call("SyncGetServer", {"Home", "ACCOUNTS", "ben", SyncSinceText(kv::Clock::now().addSecs(1))})
                    .endsWith(QStringLiteral("Records:0")));

    // anna's copy and the data file itself never see ben's rows.
    EXPECT_TRUE(call("SyncGetServer", {"Home", "ACCOUNTS", "anna", "0"}).endsWith(QStringLiteral("Records:0")));
    EXPECT_EQ(web.dataFile(QStringLiteral("Home"))->scalar(QStringLiteral("SELECT COUNT(*) FROM ACCOUNTS")).toInt(), 0);
}

TEST_F(SyncMethods, ACopyIsNeverOpenedAsADataFile) {
    // carol was a user of Home when ben last synced; she has been removed
    // from Home since, but ben's copy still holds her row.
    const QString hash = HashLogonPassword(QStringLiteral("pw"));
    web.dataFile(QStringLiteral("Home"))->execute(QStringLiteral("UPDATE USERS SET MPASSWORD = ? WHERE USERID = 'U2'"), {hash});
    call("SyncGetServer", {"Home", "USERS", "ben", "0"});
    {
        kv::db::Connection copy;
        copy.setParams(kv::db::connectionParams(copyOf("ben")));
        copy.connect();
        copy.execute(QStringLiteral("INSERT INTO USERS (USERID, USERNAME, USERTYPE, MPASSWORD, DELETED) "
                                    "VALUES ('U3', 'carol', 'Administrator', ?, 0)"),
                     {hash});
        copy.disconnect();
    }
    kv::db::Connection::releasePooled();

    for (const QString &folder : {QStringLiteral("Home - ben"), QStringLiteral("home - BEN")}) {
        SCOPED_TRACE(folder.toStdString());
        // The logon: no user of the copy is found, whatever password.
        QString answer;
        try {
            answer = call("IsValidPassword", {folder, "carol", "pw", "", "", "English"});
        } catch (const EBudgetError &) {
            answer = QStringLiteral("refused");
        }
        EXPECT_NE(answer.toLower(), "true");
        EXPECT_FALSE(FindLogonUserByName(folder, QStringLiteral("carol")));
        EXPECT_FALSE(FindLogonUserByName(folder, QStringLiteral("ben")));
        // The frame of a session method does not open it.
        EXPECT_THROW(call("MobGetAddrSearchResults", {folder, "NAME", "x", "", "English", "U3"}), EBudgetError);
        // Nor do the sync methods as a data file of its own.
        EXPECT_THROW(call("SyncGetServer", {folder, "USERS", "carol", "0"}), EBudgetError);
        EXPECT_EQ(call("GetDBFilename", {folder}), "");
    }
    // The data file itself: ben logs on, carol does not.
    EXPECT_EQ(call("IsValidPassword", {"Home", "ben", "pw", "", "", "English"}), "true");
    EXPECT_EQ(call("IsValidPassword", {"Home", "carol", "pw", "", "", "English"}), "false");
}

// The doors of a data file, each for one folder: which of them let the
// caller in (a logon true, a session method's answer, a path, a download).
static QStringList openDoors(const QString &folder, const QString &user) {
    QStringList open;
    auto tried = [&](const char *door, const std::function<bool()> &opens) {
        try {
            if (opens()) open << QLatin1String(door);
        } catch (const std::exception &) {
        }
    };
    tried("logon", [&] { return call("IsValidPassword", {folder, user, "pw", "", "", "English"}).toLower() == "true"; });
    tried("frame", [&] {
        call("MobGetAddrSearchResults", {folder, "NAME", "x", "", "English", "U1"});
        return true;
    });
    tried("path", [&] { return !call("GetDBFilename", {folder}).isEmpty(); });
    // The download goes as far as asking the file server (none is set).
    tried("download", [&] {
        return call("DownloadDB", {folder, QStringLiteral("syncdatabase=home") + E}) == u"Error: Could not connect to Kes-Trova";
    });
    tried("sync", [&] { return !call("SyncGetServer", {folder, "ACCOUNTS", user, "0"}).isEmpty(); });
    return open;
}

TEST_F(SyncMethods, OnlyTheSyncsDoorOpensACopyAndOnlyForItsOwnUser) {
    const QString hash = HashLogonPassword(QStringLiteral("pw"));
    web.dataFile(QStringLiteral("Home"))->execute(QStringLiteral("UPDATE USERS SET MPASSWORD = ?"), {hash});
    call("SyncGetServer", {"Home", "ACCOUNTS", "ben", "0"});
    EXPECT_TRUE(IsSyncCopyFolder(QStringLiteral("Home - ben")));
    EXPECT_TRUE(IsSyncCopyPath(GetAddrBooksPath() + QStringLiteral("Home - ben/")));
    // The copy holds a user with a password, as a synced USERS row would.
    {
        auto copy = kv::test::connectTo(copyOf("ben"));
        copy->execute(QStringLiteral("INSERT INTO USERS (USERID, USERNAME, USERTYPE, MPASSWORD, DELETED) VALUES "
                                     "('U9', 'ben', 'Administrator', ?, 0)"),
                      {hash});
    }
    kv::db::Connection::releasePooled();

    // A real data file named as dora's copy would be: made before dora was a
    // user of Home, listed and stamped as every data file is.
    web.addDataFile(QStringLiteral("Home - dora"), 1033);
    web.dataFile(QStringLiteral("Home - dora"))
        ->execute(QStringLiteral("INSERT INTO USERS (USERID, USERNAME, USERTYPE, MPASSWORD, DELETED) VALUES "
                                 "('D1', 'boss', 'Administrator', ?, 0)"),
                  {hash});
    // Users are refused a name whose copy would lie there ...
    {
        auto home = web.dataFile(QStringLiteral("Home"));
        kv::db::TransactionScope tx(*home);
        TUserChange dora;
        dora.UserName = QStringLiteral("dora");
        dora.UserType = QStringLiteral("User");
        dora.PasswordGiven = true;
        EXPECT_TRUE(UserChangeRefusal(*home, dora).contains(QStringLiteral("Home - dora")));
        dora.UserName = QStringLiteral("ben");
        EXPECT_EQ(UserChangeRefusal(*home, dora), LogonNameTakenText());
        dora.UserName = QStringLiteral("erin");
        EXPECT_EQ(UserChangeRefusal(*home, dora), QString());
    }
    // ... and a data file is refused the name of a user's copy.
    EXPECT_FALSE(SyncCopyNameClash(QStringLiteral("Home - anna")).isEmpty());
    EXPECT_TRUE(SyncCopyNameClash(QStringLiteral("Home - zed")).isEmpty());
    EXPECT_TRUE(SyncCopyNameClash(QStringLiteral("Holiday")).isEmpty());
    // dora made a user of Home behind the rules all the same.
    addUser(web, QStringLiteral("Home"), QStringLiteral("U4"), QStringLiteral("dora"));
    web.dataFile(QStringLiteral("Home"))->execute(QStringLiteral("UPDATE USERS SET MPASSWORD = ?"), {hash});
    const auto before = web.snapshot();

    struct Case {
        const char *what;
        QString folder, user;
        QStringList open;
    } cases[] = {
        {"a copy", "Home - ben", "ben", {}},
        {"a copy in other letters", "home - BEN", "ben", {}},
        {"a real file named like a copy, its own user", "Home - dora", "boss", {"logon", "frame", "path", "download", "sync"}},
        {"a real file named like a copy, by the sync", "Home", "dora", {"logon", "frame", "path", "download"}},
        {"the data file", "Home", "ben", {"logon", "frame", "path", "download", "sync"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(openDoors(c.folder, c.user), c.open);
    }
    // The real file was not touched: no copy was made in it, no row read out.
    EXPECT_FALSE(IsSyncCopyFolder(QStringLiteral("Home - dora")));
    EXPECT_EQ(web.dataFile(QStringLiteral("Home - dora"))->scalar(QStringLiteral("SELECT COUNT(*) FROM USERS WHERE USERNAME = 'boss'")).toInt(), 1);
    kv::db::Connection::releasePooled();

    // The data file's folder gone (renamed): the copy is still a copy.
    ASSERT_TRUE(QDir(GetAddrBooksPath()).rename(QStringLiteral("Home"), QStringLiteral("Home moved")));
    EXPECT_TRUE(IsSyncCopyFolder(QStringLiteral("Home - ben")));
    EXPECT_EQ(openDoors(QStringLiteral("Home - ben"), QStringLiteral("ben")), QStringList());
    ASSERT_TRUE(QDir(GetAddrBooksPath()).rename(QStringLiteral("Home moved"), QStringLiteral("Home")));

    // A removed user: his copy opens to nobody, not even the sync.
    web.dataFile(QStringLiteral("Home"))->execute(QStringLiteral("DELETE FROM USERS WHERE USERNAME = 'ben'"));
    kv::db::Connection::releasePooled();
    EXPECT_EQ(openDoors(QStringLiteral("Home - ben"), QStringLiteral("ben")), QStringList());
    EXPECT_EQ(openDoors(QStringLiteral("Home"), QStringLiteral("ben")), (QStringList{"frame", "path", "download"}));
    EXPECT_THROW(call("SyncGetServer", {"Home", "ACCOUNTS", "ben", "0"}), EBudgetError);
    // The desktop's doors: a marked folder is never linked or opened.
    EXPECT_FALSE(SyncCopyNotOpenedText(GetAddrBooksPath() + QStringLiteral("Home - ben")).isEmpty());
}

TEST_F(SyncMethods, ADeletionNeverNamesTheUsers) {
    // A plain user pushes a deletion of the administrator and a USERS row.
    addUser(web, QStringLiteral("Home"), QStringLiteral("A0"), QStringLiteral("root"));
    web.dataFile(QStringLiteral("Home"))->execute(QStringLiteral("UPDATE USERS SET USERTYPE = 'Administrator' WHERE USERID = 'A0'"));
    call("SyncGetServer", {"Home", "ACCOUNTS", "ben", "0"});
    {
        auto copy = kv::test::connectTo(copyOf("ben"));
        copy->execute(QStringLiteral("INSERT INTO USERS (USERID, USERNAME, USERTYPE, DELETED) VALUES ('A0', 'root', 'Administrator', 0)"));
    }
    kv::db::Connection::releasePooled();
    const QString deletion = QStringLiteral("SYNCDELETED\tTABLENAME") + BS + QStringLiteral("ROWKEY") + BS + QStringLiteral("MODIFIED") + BS +
                             QStringLiteral("\tUSERS") + BS + QStringLiteral("A0") + BS + QStringLiteral("2026-12-01 10:00:00") + BS +
                             QStringLiteral("\tRecords:1");
    EXPECT_EQ(call("SyncSetServer", {"Home", "ben", deletion}), "True");
    EXPECT_THROW(call("SyncSetServer", {"Home", "ben", QStringLiteral("USERS\tUSERID") + BS + QStringLiteral("USERTYPE") + BS +
                                                         QStringLiteral("\tU2") + BS + QStringLiteral("Administrator") + BS +
                                                         QStringLiteral("\tRecords:1")}),
                 EBudgetError);
    EXPECT_EQ(call("SyncGetServer", {"Home", "USERS", "ben", "0"}), "");
    {
        auto copy = kv::test::connectTo(copyOf("ben"));
        EXPECT_EQ(copy->scalar(QStringLiteral("SELECT COUNT(*) FROM USERS WHERE USERID = 'A0'")).toInt(), 1);
        EXPECT_EQ(copy->scalar(QStringLiteral("SELECT COUNT(*) FROM SYNCDELETED WHERE TABLENAME = 'USERS'")).toInt(), 0);
    }
    kv::db::Connection::releasePooled();
    // Applied on a computer, the text neither deletes its administrator nor
    // leaves the file without one.
    TDM dm;
    dm.DataFilePath = GetAddrBooksPath() + QStringLiteral("Home");
    dm.OpenTables();
    int count = 0;
    dm.ApplyTableChanges(SyncDeletedTable, SplitSyncText(deletion), count);
    // Every administrator of the file demoted by the text: refused whole.
    const auto admins = web.dataFile(QStringLiteral("Home"))->rows(QStringLiteral("SELECT USERID FROM USERS WHERE USERTYPE = 'Administrator'"));
    ASSERT_FALSE(admins.isEmpty());
    QString demote = QStringLiteral("USERS\tUSERID") + BS + QStringLiteral("USERTYPE") + BS + QStringLiteral("MODIFIED") + BS;
    const QString now = SyncValueText(kv::Clock::now(), kv::db::FieldType::Timestamp);
    for (const auto &r : admins)
        demote += QStringLiteral("\t") + r.value(0).toString() + BS + QStringLiteral("User") + BS + now + BS;
    demote += QStringLiteral("\tRecords:%1").arg(admins.size());
    EXPECT_THROW(dm.ApplyTableChanges(QStringLiteral("USERS"), SplitSyncText(demote), count), kv::db::DbError);
    dm.CloseTables();
    EXPECT_EQ(web.dataFile(QStringLiteral("Home"))->scalar(QStringLiteral("SELECT USERTYPE FROM USERS WHERE USERID = 'A0'")).toString(),
              "Administrator");
}

TEST_F(SyncMethods, TheCallsFrameOpensAndClosesTheCopy) {
    // Reading tells the object context once; storing tells it nothing.
    kv::test::CountingContext ctx;
    TBudget b(&ctx);
    b.CallByName("SyncGetServer", {"Home", "ACCOUNTS", "ben", "0"});
    EXPECT_EQ(ctx.completed, 1);
    EXPECT_EQ(b.CallByName("SyncSetServer", {"Home", "ben", accountText("A1", "Checking", "2024-03-01 10:00:00.000")}), "True");
    EXPECT_EQ(ctx.completed, 1);
    // A copy that cannot be reached fails the call and writes nothing.
    EXPECT_THROW(b.CallByName("SyncSetServer", {"Home", "anna", accountText("A2", "x", "2024-03-01 10:00:00")}), EBudgetError);
    EXPECT_TRUE(b.CallByName("SyncGetServer", {"Home", "ACCOUNTS", "ben", "45000"}).contains(QStringLiteral("A1")));
    EXPECT_EQ(ctx.completed, 2);
}

TEST_F(SyncMethods, ACopyOfAnOlderLayoutIsUpgradedWhenOpened) {
    int upgrades = 0;
    SetReplaceObserver([&](const QString &step) { upgrades += step == u"stamped"; });
    // A new copy carries this build's stamp: opened again, it is not upgraded.
    call("SyncGetServer", {"Home", "ACCOUNTS", "anna", "0"});
    call("SyncGetServer", {"Home", "ACCOUNTS", "anna", "0"});
    EXPECT_EQ(upgrades, 0);
    EXPECT_EQ(kv::platform::IniFile(QFileInfo(copyOf("anna")).path() + QStringLiteral("/Kestrova.ini"))
                  .ReadString(QStringLiteral("Address Book Version"), QStringLiteral("Version"), {}),
              ModuleFileVersion());

    // ben's copy was made by an older build: an older layout and no stamp.
    QDir().mkpath(QFileInfo(copyOf("ben")).path());
    kv::test::makeDatabaseWith(copyOf("ben"), QStringLiteral(
        "CREATE TABLE ACCOUNTS (ACCOUNTID VARCHAR(18), NAME VARCHAR(60), MODIFIED TIMESTAMP, DELETED SMALLINT);\n"
        "INSERT INTO ACCOUNTS VALUES ('A9', 'Kept', '2024-03-01 10:00:00', 0);\n"));
    kv::db::Connection::releasePooled();
    const QString text = call("SyncGetServer", {"Home", "ACCOUNTS", "ben", "0"});
    SetReplaceObserver({});
    EXPECT_EQ(upgrades, 1);
    EXPECT_TRUE(text.contains(QStringLiteral("A9") + BS)) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("Records:1"))) << text.toStdString();
    // The copy has the current layout now, its row kept, and takes rows of it.
    EXPECT_EQ(call("SyncSetServer", {"Home", "ben", QStringLiteral("PERSONAL\tACCOUNTID") + BS + QStringLiteral("TRANS_ID") + BS +
                                                      QStringLiteral("MODIFIED") + BS + QStringLiteral("\tA9") + BS +
                                                      QStringLiteral("P1") + BS + QStringLiteral("2024-03-02 10:00:00.000") + BS +
                                                      QStringLiteral("\tRecords:1")}),
              "True");
    kv::db::Connection copy;
    copy.setParams(kv::db::connectionParams(copyOf("ben")));
    copy.connect();
    EXPECT_TRUE(copy.hasTable(QStringLiteral("PERSONAL")));
    EXPECT_EQ(copy.scalar(QStringLiteral("SELECT NAME FROM ACCOUNTS WHERE ACCOUNTID = 'A9'")).toString(), "Kept");
    EXPECT_EQ(copy.scalar(QStringLiteral("SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID = 'A9'")).toInt(), 1);
    copy.disconnect();
    kv::db::Connection::releasePooled();
    const QStringList left = QDir(QFileInfo(copyOf("ben")).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_TRUE(left.filter(QRegularExpression(QStringLiteral("^\\.(sync|download)-|^xox"))).isEmpty()) << left.join(u' ').toStdString();
}

TEST_F(SyncMethods, TableNamesAndUsersAreChecked) {
    // Names that are no table of the copy, or a table of the global database.
    for (const char *table : {"NOPE", "QSITE", "BANKS", "ACCOUNTS; DROP TABLE PERSONAL", ""})
        EXPECT_EQ(call("SyncGetServer", {"Home", table, "ben", "0"}), "") << table;
    EXPECT_THROW(call("SyncSetServer", {"Home", "ben", QStringLiteral("QSITE\tNAME") + BS + QStringLiteral("\tx") + BS + QStringLiteral("\tRecords:1")}),
                 EBudgetError);

    // No copy for someone who is not a user of the data file, nor for names
    // that leave the profiles root.
    for (const char *user : {"carl", "../ben", "ben/x", "a:b", ""})
        EXPECT_THROW(call("SyncGetServer", {"Home", "ACCOUNTS", user, "0"}), EBudgetError) << user;
    EXPECT_THROW(call("SyncGetServer", {"Nowhere", "ACCOUNTS", "ben", "0"}), EBudgetError);
    const QStringList made = QDir(GetAddrBooksPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(made, (QStringList{"Home", "Home - ben"}));

    // Storing needs the copy; a bad text fails and stores nothing.
    EXPECT_THROW(call("SyncSetServer", {"Home", "anna", accountText("A1", "x", "2024-03-01 10:00:00")}), EBudgetError);
    call("SyncGetServer", {"Home", "ACCOUNTS", "anna", "0"});
    EXPECT_THROW(call("SyncSetServer", {"Home", "anna", accountText("A1", "x", "not a date")}), EBudgetError);
    EXPECT_TRUE(call("SyncGetServer", {"Home", "ACCOUNTS", "anna", "0"}).endsWith(QStringLiteral("Records:0")));
    EXPECT_THROW(call("SyncGetServer", {"Home", "ACCOUNTS", "anna", "yesterday"}), EBudgetError);
}

TEST_F(SyncMethods, Paths) {
    const QString root = GetAddrBooksPath();
    struct Case {
        const char *method;
        const char *arg;
        QString expected;
    } cases[] = {
        {"GetDataPath", "Home", root + "Home"},
        {"GetDataPath", "../etc", ""},
        {"GetDataMainPath", "anything", GetAppPath("DataMain\\DATAMAIN.FDB")},
        {"GetDataMainPath", "", GetAppPath("DataMain\\DATAMAIN.FDB")},
        {"GetDBFilename", "Home", root + "Home/DATA.FDB"},
        {"GetDBFilename", "home", root + "Home/DATA.FDB"},
        {"GetDBFilename", "Nowhere", ""},
        {"GetDBFilename", "Home/..", ""},
        {"GetDBRemotePath", "Home", root + "Home"},
        {"GetDBRemotePath", "..", ""},
        {"GetDBRemotePath", "a:b", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(call(c.method, {c.arg}), c.expected) << c.method << " " << c.arg;
        EXPECT_FALSE(call(c.method, {c.arg}).contains(QStringLiteral("//"))) << c.method;
    }
    kv::platform::setSetting("SampleDataFileAddress", "https://files.example/sample/data.fdb");
    EXPECT_EQ(call("GetDBFilenameOnServer", {"Home", ""}), "https://files.example/sample/data.fdb");
}

// ---- the download ----

enum class Serve { Good, NotFound, Truncated, NotADatabase };

class FileServer {
public:
    explicit FileServer(QByteArray goodFile) : good(std::move(goodFile)) {
        server.Get(R"(/files/home/data\.fdb)", [this](const httplib::Request &, httplib::Response &res) {
            ++requests;
            switch (serve) {
            case Serve::Good: res.set_content(good.toStdString(), "application/octet-stream"); break;
            case Serve::NotFound:
                res.status = 404;
                res.set_content("<html>Not found</html>", "text/html");
                break;
            case Serve::NotADatabase: res.set_content(std::string(200000, 'x'), "application/octet-stream"); break;
            case Serve::Truncated:
                res.set_content_provider(size_t(good.size()), "application/octet-stream",
                                         [this](size_t offset, size_t, httplib::DataSink &sink) {
                                             if (offset >= size_t(good.size() / 2)) return false; // the connection drops
                                             sink.write(good.constData() + offset, size_t(good.size() / 2) - offset);
                                             return true;
                                         });
                break;
            }
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FileServer() {
        server.stop();
        thread.join();
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/files/").arg(port); }

    QByteArray good;
    Serve serve = Serve::Good;
    std::atomic<int> requests{0};
    httplib::Server server;
    int port = 0;
    std::thread thread;
};

class DataFileDownload : public SyncMethods {
protected:
    void SetUp() override {
        SyncMethods::SetUp();
        // The file on the server: a data file with one account of its own.
        web.addDataFile(QStringLiteral("Source"));
        web.dataFile(QStringLiteral("Source"))->execute(
            QStringLiteral("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, DELETED) VALUES ('R1', 'Remote', 0)"));
        kv::db::Connection::releasePooled();
        QFile f(GetAddrBooksPath() + QStringLiteral("Source/DATA.FDB"));
        f.open(QIODevice::ReadOnly);
        server = std::make_unique<FileServer>(f.readAll());
        kv::platform::setSetting("FileServerAddress", server->base());
        kv::platform::setSetting("FileServerAllowLoopbackHttp", "1");
        web.dataFile(QStringLiteral("Home"))->execute(
            QStringLiteral("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, DELETED) VALUES ('H1', 'Here', 0)"));
        web.global()->execute(QStringLiteral("INSERT INTO QSITE (NAME, PATHNAME, SYNCUSER, SYNCPASS) VALUES ('Home', 'x', 'old', ?)"),
                              {RC4EncodeText(QStringLiteral("stored"))});
    }
    QString download(const char *pass = "") {
        return call("DownloadDB", {"Home", QStringLiteral("syncuser=anna") + E + "syncpass=" + pass + E + "syncdatabase=home" + E});
    }
    QStringList homeFiles() const {
        return QDir(GetAddrBooksPath() + QStringLiteral("Home")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    std::unique_ptr<FileServer> server;
};

TEST_F(DataFileDownload, AGoodFileReplacesTheDataFileAndKeepsABackup) {
    EXPECT_EQ(download("s3cret"), "Download complete");
    EXPECT_EQ(server->requests, 1);
    auto home = web.dataFile(QStringLiteral("Home"));
    EXPECT_EQ(home->scalar(QStringLiteral("SELECT NAME FROM ACCOUNTS WHERE ACCOUNTID = 'R1'")).toString(), "Remote");
    EXPECT_EQ(accounts(web, QStringLiteral("Home")), QStringList{"R1"});
    home.reset();
    kv::db::Connection::releasePooled();
    const QStringList backups = homeFiles().filter(QRegularExpression(QStringLiteral("^DATA\\.FDB\\..*\\.bak$")));
    EXPECT_EQ(backups.size(), 1) << homeFiles().join(u' ').toStdString();
    EXPECT_TRUE(homeFiles().filter(QStringLiteral(".download")).isEmpty());

    // The settings are stored, the password sealed and never answered.
    EXPECT_EQ(call("GetRemoteInfo", {"Home"}), "anna||home");
    const QString stored = web.global()->scalar(QStringLiteral("SELECT SYNCPASS FROM QSITE WHERE NAME = 'Home'")).toString();
    EXPECT_TRUE(IsSealedSecret(stored)) << stored.toStdString();
    EXPECT_EQ(OpenSecret(stored), "s3cret");
}

TEST_F(DataFileDownload, FailuresChangeNothing) {
    struct Case {
        Serve serve;
        bool holdOpen;
        const char *status; // how the answer begins
    } cases[] = {
        {Serve::NotFound, false, "Error: Could not read from Kes-Trova"},
        {Serve::Truncated, false, "Error: Could not read from Kes-Trova"},
        {Serve::NotADatabase, false, "Error: the file from Kes-Trova is not a data file"},
        {Serve::Good, true, "Error: the data file is in use"},
    };
    for (const Case &c : cases) {
        server->serve = c.serve;
        kv::db::Connection::releasePooled();
        const QStringList filesBefore = homeFiles();
        std::unique_ptr<kv::db::Connection> held;
        if (c.holdOpen) {
            held = web.dataFile(QStringLiteral("Home"));
            held->scalar(QStringLiteral("SELECT COUNT(*) FROM ACCOUNTS"));
        }
        const QString status = download();
        EXPECT_TRUE(status.startsWith(QLatin1String(c.status))) << status.toStdString();
        held.reset();
        kv::db::Connection::releasePooled();
        EXPECT_EQ(accounts(web, QStringLiteral("Home")), QStringList{"H1"}) << c.status;
        EXPECT_EQ(homeFiles(), filesBefore) << c.status;
    }
    // An empty password kept the stored one (an earlier version's form, now
    // sealed); the user and database were stored.
    const QString kept = web.global()->scalar(QStringLiteral("SELECT SYNCPASS FROM QSITE WHERE NAME = 'Home'")).toString();
    EXPECT_TRUE(IsSealedSecret(kept)) << kept.toStdString();
    EXPECT_EQ(OpenSecret(kept), "stored");
    EXPECT_EQ(call("GetRemoteInfo", {"Home"}), "anna||home");
}

// A data file that is not yet listed (no QSITE row) is listed only once the
// downloaded file is in place: a failed download lists nothing, so no name
// of a file that was never there reaches the file lists.
TEST_F(DataFileDownload, AFileIsListedOnlyOnceTheDownloadIsInPlace) {
    web.global()->execute(QStringLiteral("DELETE FROM QSITE WHERE NAME = 'Home'"));
    const char *listed = "SELECT NAME, SYNCUSER, SYNCDATABASE FROM QSITE WHERE NAME = 'Home'";
    const struct {
        Serve serve;
        bool holdOpen;
    } failures[] = {{Serve::NotFound, false}, {Serve::Truncated, false}, {Serve::NotADatabase, false}, {Serve::Good, true}};
    for (const auto &c : failures) {
        server->serve = c.serve;
        std::unique_ptr<kv::db::Connection> held;
        if (c.holdOpen) {
            held = web.dataFile(QStringLiteral("Home"));
            held->scalar(QStringLiteral("SELECT COUNT(*) FROM ACCOUNTS"));
        }
        EXPECT_TRUE(download("s3cret").startsWith(QLatin1String("Error: "))) << int(c.serve);
        held.reset();
        kv::db::Connection::releasePooled();
        EXPECT_TRUE(web.global()->rows(QString::fromLatin1(listed)).isEmpty()) << int(c.serve);
    }
    server->serve = Serve::Good;
    EXPECT_EQ(download("s3cret"), "Download complete");
    const auto rows = web.global()->rows(QString::fromLatin1(listed));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][1].toString() + u'|' + rows[0][2].toString(), "anna|home");
    EXPECT_EQ(OpenSecret(web.global()->scalar(QStringLiteral("SELECT SYNCPASS FROM QSITE WHERE NAME = 'Home'")).toString()), "s3cret");
    EXPECT_EQ(call("GetRemoteInfo", {"Home"}), "anna||home");
}

TEST_F(DataFileDownload, AKilledDownloadsFolderGoesButNeverOneInUse) {
    const QString home = GetAddrBooksPath() + QStringLiteral("Home");
    // What killed downloads leave: a work folder with a whole database in it.
    auto killed = [&](const char *name) {
        const QString dir = home + QStringLiteral("/.download-") + QLatin1String(name);
        QDir().mkpath(dir);
        QFile f(dir + QStringLiteral("/DATA.FDB"));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(1 << 16, 'x'));
        return dir;
    };
    const QString first = killed("k1ll3d"), second = killed("AbC123");
    const QString killedSync = home + QStringLiteral("/.sync-q1w2e3"); // a killed making of a sync copy
    QDir().mkpath(killedSync);
    // Another call's download, still running.
    auto running = std::make_unique<DataFileWorkFolder>(home);
    ASSERT_TRUE(running->isValid());
    const QString live = running->path();
    QFile(first + QStringLiteral("/DATA.FDB")).copy(live + QStringLiteral("/DATA.FDB"));

    EXPECT_EQ(download("s3cret"), "Download complete");
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_FALSE(QFileInfo::exists(killedSync));
    EXPECT_TRUE(QFileInfo::exists(live + QStringLiteral("/DATA.FDB")));

    // The clearing of a replacement's leftovers takes them too (a download
    // that fails early replaces nothing), the running one again excepted.
    const QString third = killed("zzzzzz");
    server->serve = Serve::NotFound;
    EXPECT_TRUE(download().startsWith(QLatin1String("Error: Could not read")));
    EXPECT_FALSE(QFileInfo::exists(third));
    const QString fourth = killed("yyyyyy");
    ClearReplaceLeftovers(home);
    EXPECT_FALSE(QFileInfo::exists(fourth));
    EXPECT_TRUE(QFileInfo::exists(live + QStringLiteral("/DATA.FDB")));
    running.reset();
    EXPECT_FALSE(QFileInfo::exists(live));
    EXPECT_TRUE(homeFiles().filter(QStringLiteral(".download")).isEmpty()) << homeFiles().join(u' ').toStdString();
}

TEST_F(DataFileDownload, AddressesOutsideTheRulesAreNotFetched) {
    kv::platform::setSetting("FileServerAllowLoopbackHttp", "0");
    EXPECT_EQ(download(), "Error: Could not connect to Kes-Trova");
    kv::platform::setSetting("FileServerAllowLoopbackHttp", "1");
    EXPECT_EQ(call("DownloadDB", {"Home", QStringLiteral("syncdatabase=../home") + E}), "Error: Could not connect to Kes-Trova");
    EXPECT_EQ(server->requests, 0);
    EXPECT_THROW(call("DownloadDB", {"Nowhere", QStringLiteral("syncdatabase=home") + E}), EBudgetError);
    EXPECT_EQ(accounts(web, QStringLiteral("Home")), QStringList{"H1"});
}

// A file listed by its download carries what every listed data file carries
// (the new row's defaults), in the locale the downloaded file was kept in
// when this computer knows it.
TEST_F(DataFileDownload, AListedDownloadCarriesWhatEveryListedFileCarries) {
    const struct {
        QVariant fileLocale;
        int listed;
    } cases[] = {{1031, 1031}, {QVariant(), 2048}, {0, 2048}, {98765, 2048}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fileLocale.toString().toStdString());
        web.dataFile(QStringLiteral("Source"))->execute(QStringLiteral("UPDATE GLOBALS SET LOCALEID = ?"), {c.fileLocale});
        kv::db::Connection::releasePooled();
        QFile f(GetAddrBooksPath() + QStringLiteral("Source/DATA.FDB"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        server->good = f.readAll();
        web.global()->execute(QStringLiteral("DELETE FROM QSITE WHERE NAME = 'Home'"));
        EXPECT_EQ(download("s3cret"), "Download complete");
        kv::db::Connection::releasePooled();
        const auto rows = web.global()->rows(QStringLiteral("SELECT CODE, PATHEXISTS, MBACKUP, REMINDBACK, REMINDDAYS, LOCALEID, SYNCUSER, "
                                                            "IIF(LASTBACKUP IS NULL OR LASTSYNC IS NULL, 'no times', 'times') "
                                                            "FROM QSITE WHERE NAME = 'Home'"));
        ASSERT_EQ(rows.size(), 1);
        QStringList cells;
        for (const QVariant &v : rows[0]) cells << (v.isNull() ? QStringLiteral("<null>") : v.toString().trimmed());
        EXPECT_EQ(cells.join(u'|'), QStringLiteral("US|1|1|1|7|%1|anna|times").arg(c.listed));
    }
}

// The reminders are no table the sync carries: a computer writes them again
// from the events an apply brings (moved, switched off, deleted).
TEST_F(SyncMethods, AnAppliedEventsRemindersAreWrittenAgain) {
    kv::Clock::setFixed(QDateTime(QDate(2026, 6, 15), QTime(9, 0)));
    auto home = web.dataFile(QStringLiteral("Home"));
    home->execute(QStringLiteral("INSERT INTO EVENTS (EVENTID, FSTART, FINISH, CAPTION, REMPOPUP, REMPOPMIN, USERID, MODIFIED) "
                                 "VALUES ('E1', '2026-07-01 10:00:00', '2026-07-01 11:00:00', 'Board call', 1, 15, 'U1', "
                                 "'2026-06-01 08:00:00')"));
    home->execute(QStringLiteral("INSERT INTO REMINDERS (LOCALID, TRANSTYPE, REMTYPE, USERID, REMDATE) "
                                 "VALUES ('E1', 'event', 'popup', 'U1', '2026-07-01 09:45:00')"));
    auto eventText = [](const QString &start, int popup) {
        return QStringLiteral("EVENTS\tEVENTID") + BS + QStringLiteral("FSTART") + BS + QStringLiteral("REMPOPUP") + BS +
               QStringLiteral("REMPOPMIN") + BS + QStringLiteral("USERID") + BS + QStringLiteral("MODIFIED") + BS +
               QStringLiteral("\tE1") + BS + start + BS + QString::number(popup) + BS + QStringLiteral("15") + BS +
               QStringLiteral("U1") + BS + QStringLiteral("2026-06-10 08:00:00") + BS + QStringLiteral("\tRecords:1");
    };
    const QString deletion = QStringLiteral("SYNCDELETED\tTABLENAME") + BS + QStringLiteral("ROWKEY") + BS + QStringLiteral("MODIFIED") +
                             BS + QStringLiteral("\tEVENTS") + BS + QStringLiteral("E1") + BS + QStringLiteral("2026-06-11 08:00:00") + BS +
                             QStringLiteral("\tRecords:1");
    const struct {
        const char *what;
        QString text;
        QStringList reminders;
    } cases[] = {
        {"moved on the other computer", eventText("2026-07-02 14:00:00", 1), {"popup|U1|2026-07-02 13:45:00"}},
        {"its reminder switched off there", eventText("2026-07-02 14:00:00", 0), {}},
        {"switched on again", eventText("2026-07-03 14:00:00", 1), {"popup|U1|2026-07-03 13:45:00"}},
        {"deleted there", deletion, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TDM dm;
        dm.DataFilePath = GetAddrBooksPath() + QStringLiteral("Home");
        dm.OpenTables();
        int count = 0;
        const QStringList lines = SplitSyncText(c.text);
        dm.ApplyTableChanges(lines.first().trimmed(), lines, count);
        dm.CloseTables();
        EXPECT_EQ(rowsOf(*home, QStringLiteral("SELECT REMTYPE, USERID, REMDATE FROM REMINDERS WHERE LOCALID = 'E1'")), c.reminders);
    }
    // Asked for, the reminders are no table of the sync: an empty answer, no failure.
    EXPECT_EQ(call("SyncGetServer", {"Home", "REMINDERS", "ben", "0"}), "");
    kv::Clock::reset();
}
