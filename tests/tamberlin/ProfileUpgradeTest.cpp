// The data-file version check and upgrade on real data files.
#include "DataFolder.h"
#include "data/Funcs.h"
#include "IniFile.h"
#include "data/DataFileReplace.h"
#include "data/ProfileVersion.h"
#include "TestSupport.h"
#include "data/UDMUpgrade.h"
#include "DataSet.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using kv::db::Connection;

namespace {

// An older layout: PERSONAL without several columns (and with one the current
// layout dropped, and TRANSDATE still a timestamp), a few tables, ADDRBOOK2
// with user-defined fields, a table the current layout no longer has.
const char *OldLayout = R"SQL(
CREATE TABLE PERSONAL (ACCOUNTID VARCHAR(18), TRANS_ID VARCHAR(18), NUM VARCHAR(20), PAYEE VARCHAR(150),
  MEMO VARCHAR(100), MODIFIED TIMESTAMP, DELETED SMALLINT, FITID VARCHAR(18), AMOUNT NUMERIC(18,2),
  TRANSDATE TIMESTAMP, OLDNOTE VARCHAR(40));
CREATE TABLE ACCOUNTS (ACCOUNTID VARCHAR(18), NAME VARCHAR(60), TYPE VARCHAR(30), STARTBALANCE NUMERIC(18,2));
CREATE TABLE CATEGORY (CATID VARCHAR(18), CATEGORY VARCHAR(120));
CREATE TABLE ADDRBOOK2 (UNIQUE_ID VARCHAR(18), MYFIELD VARCHAR(40), MYFLAG SMALLINT, MYDATE DATE,
  MYNOTE BLOB SUB_TYPE TEXT, WIDE VARCHAR(300));
CREATE TABLE OLDONLY (X INTEGER);
INSERT INTO PERSONAL VALUES ('ACC1', 'T1', '101', 'Müller & Söhne', 'rent ''May''', '2019-05-01 10:00:00.250', 0,
  'F1', -1234.56, '2019-05-01 00:00:00', 'dropped');
INSERT INTO PERSONAL VALUES ('ACC1', 'T2', NULL, 'Salary', NULL, NULL, NULL, 'F2', 2500.01, '2019-05-31 00:00:00', NULL);
INSERT INTO PERSONAL VALUES ('ACC2', 'T3', '', '', '', '2019-06-01 00:00:00', 1, NULL, 0.01, NULL, NULL);
INSERT INTO ACCOUNTS VALUES ('ACC1', 'Checking', 'Checking', 100.00);
INSERT INTO ACCOUNTS VALUES ('ACC2', 'Cash', 'Cash', NULL);
INSERT INTO ADDRBOOK2 VALUES ('C1', 'blue', 1, '2018-02-03', 'a long note', 'x');
INSERT INTO ADDRBOOK2 VALUES ('C2', NULL, NULL, NULL, NULL, NULL);
INSERT INTO OLDONLY VALUES (1);
)SQL";

// The columns both layouts share. TRANSDATE is cast to DATE so that the rows read before and after
// the upgrade render alike, whatever its column type is on each side.
const QString PersonalShared = QStringLiteral(
    "ACCOUNTID, TRANS_ID, NUM, PAYEE, MEMO, MODIFIED, DELETED, FITID, AMOUNT, CAST(TRANSDATE AS DATE)");

// Renders each row as its cells joined by "|", with nulls as "<null>" so they differ from empty
// text; for example ('C2', NULL) becomes "C2|<null>".
QStringList texts(const QVector<QVariantList> &rows) {
    QStringList out;
    for (const auto &r : rows) {
        QStringList cells;
        for (const QVariant &v : r) cells << (v.isNull() ? QStringLiteral("<null>") : kv::db::valueToString(v));
        out << cells.join(u'|');
    }
    return out;
}

// Every file and folder under a folder, with the files' bytes.
QMap<QString, QByteArray> snapshot(const QString &folder) {
    QMap<QString, QByteArray> out;
    // Hidden and system entries are included, so lock or work files left behind show up. Folders
    // are stored with a trailing "/" and no bytes, so an added empty folder also changes the map.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QString rel = QDir(folder).relativeFilePath(p);
        if (it.fileInfo().isDir()) {
            out.insert(rel + u'/', {});
        } else {
            QFile f(p);
            // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in
            // functions that return void.
            EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << p.toStdString();
            out.insert(rel, f.readAll());
        }
    }
    return out;
}

void writeFile(const QString &path, const QByteArray &data) {
    QFile f(path);
    // In this void helper a failed ASSERT returns only from writeFile; the test itself keeps
    // running.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QString stampOf(const QString &folder) {
    return kv::platform::IniFile(folder + QStringLiteral("/Kestrova.ini"))
        .ReadString(QStringLiteral("Address Book Version"), QStringLiteral("Version"), QStringLiteral("<none>"));
}

class ProfileUpgrade : public ::testing::Test {
protected:
    void SetUp() override {
        // The template: the current layout with a sample PERSONAL row, an
        // ADDRBOOK2 row, and two more files.
        templ = GetAppPath(QStringLiteral("Data"));
        // The template folder comes from GetAppPath("Data") and receives the stamp that the
        // upgrade compares against.
        kv::test::makeDatabase(templ + "/DATA.FDB", {QStringLiteral("data"), QStringLiteral("data-seed")});
        kv::db::writeTemplateStamp(templ);
        auto t = kv::test::connectTo(templ + "/DATA.FDB");
        t->execute("INSERT INTO PERSONAL (TRANS_ID, PAYEE, AMOUNT) VALUES ('SAMPLE', 'Sample row', 1)");
        t->execute("INSERT INTO ADDRBOOK2 (UNIQUE_ID) VALUES ('TEMPLATE')");
        // Recorded so a later check can show that an empty CATEGORY table in an old file leaves
        // the template's categories in place.
        templateCategories = t->scalar("SELECT COUNT(*) FROM CATEGORY").toInt();
        writeFile(templ + "/Readme.txt", "template readme");
        writeFile(templ + "/Help.txt", "template help");
    }
    // Clears the observer, so a throwing or capturing callback set by one test cannot fire in the
    // next.
    void TearDown() override { SetReplaceObserver({}); }

    // An old data file: old layout, stamp 0.0, settings of its own, a file the
    // template replaces.
    QString makeOldDataFile(const QString &name, const QString &stamp = QStringLiteral("0.0")) {
        const QString folder = GetAddrBooksPath() + name;
        kv::test::makeDatabaseWith(folder + "/DATA.FDB", QString::fromUtf8(OldLayout));
        kv::platform::IniFile ini(folder + "/Kestrova.ini");
        ini.WriteString(QStringLiteral("Options"), QStringLiteral("Colour"), QStringLiteral("blue"));
        // The stamp defaults to "0.0", which compares lower than any current version.
        ini.WriteString(QStringLiteral("Address Book Version"), QStringLiteral("Version"), stamp);
        writeFile(folder + "/Readme.txt", "old readme");
        return folder;
    }

    kv::test::TempRoot root;
    QString templ;
    int templateCategories = 0;
};

} // namespace

TEST(VersionTexts, NumberAndFourPartComparison) {
    EXPECT_EQ(VersionNumber("3.2.0.0"), 1502);
    EXPECT_EQ(VersionNumber("1.600"), 1100);
    EXPECT_EQ(VersionNumber("2.0"), 1000);
    EXPECT_EQ(VersionNumber("0.0"), 0);
    EXPECT_EQ(VersionNumber("  "), 0);
    EXPECT_THROW(VersionNumber("3"), std::invalid_argument);
    EXPECT_THROW(VersionNumber("3.x"), std::invalid_argument);

    const struct { const char *a, *b; int cmp; } cases[] = {
        {"3.2.1.0", "3.2.0.0", 1}, {"3.2.0.1", "3.2.0.0", 1}, {"3.2", "3.2.0.0", 0}, {"0.0", "3.2.0.0", -1},
        {"", "0.0.0.0", 0},        {"1.600", "2.0", -1},      {"10.0", "9.9.9.9", 1},
    };
    for (const auto &c : cases) EXPECT_EQ(CompareVersions(c.a, c.b), c.cmp) << c.a << " " << c.b;
    // Texts with more than four parts, an empty part, a sign or letters are rejected, not read as
    // zero.
    for (const char *bad : {"3", "3.x", "1.2.3.4.5", "a.b", "1..2", "-1.0"})
        EXPECT_THROW(CompareVersions(bad, "3.2.0.0"), std::invalid_argument) << bad;
    // The build's own version must equal the product version, which is what an upgrade writes as
    // the stamp.
    EXPECT_EQ(ModuleFileVersion(), kv::db::productVersion());
}

TEST_F(ProfileUpgrade, AnOldDataFileKeepsEveryRowAndGetsTheCurrentLayout) {
    const QString p = makeOldDataFile("Home");
    QStringList oldPersonal, oldAccounts;
    {
        // Opened in its own scope so the connection closes before the upgrade; a connection still
        // open makes the upgrade fail, as a later test shows.
        auto old = kv::test::connectTo(p + "/DATA.FDB");
        oldPersonal = texts(old->rows("SELECT " + PersonalShared + " FROM PERSONAL ORDER BY TRANS_ID"));
        oldAccounts = texts(old->rows("SELECT ACCOUNTID, NAME, TYPE, STARTBALANCE FROM ACCOUNTS ORDER BY ACCOUNTID"));
    }

    // Upgrades the 0.0 file and must report success; the stamp then reads the product version.
    ASSERT_TRUE(CheckProfileVersion(p));
    EXPECT_EQ(stampOf(p), kv::db::productVersion());
    kv::platform::IniFile ini(p + "/Kestrova.ini");
    // The file's own settings survive, so Kestrova.ini is kept rather than replaced by the
    // template's copy.
    EXPECT_EQ(ini.ReadString("Options", "Colour", ""), "blue");

    auto db = kv::test::connectTo(p + "/DATA.FDB");
    // Exactly the old rows: the template's sample row is gone.
    EXPECT_EQ(texts(db->rows("SELECT " + PersonalShared + " FROM PERSONAL ORDER BY TRANS_ID")), oldPersonal);
    // Columns the old layout lacked stay null on every copied row.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM PERSONAL WHERE CATID IS NOT NULL OR SPLITID IS NOT NULL").toInt(), 0);
    EXPECT_EQ(texts(db->rows("SELECT ACCOUNTID, NAME, TYPE, STARTBALANCE FROM ACCOUNTS ORDER BY ACCOUNTID")), oldAccounts);
    // An empty old table leaves the template's rows.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM CATEGORY").toInt(), templateCategories);
    // ADDRBOOK2 gains the old columns, keeps its own row and takes the old ones.
    EXPECT_EQ(texts(db->rows("SELECT UNIQUE_ID, MYFIELD, MYFLAG, MYDATE, MYNOTE, WIDE FROM ADDRBOOK2 ORDER BY UNIQUE_ID")),
              (QStringList{"C1|blue|1|2018-02-03 00:00:00|a long note|x", "C2|<null>|<null>|<null>|<null>|<null>",
                           "TEMPLATE|<null>|<null>|<null>|<null>|<null>"}));
    // Reads the type, domain, length and collation of the five user-defined ADDRBOOK2 columns.
    // ORDER BY 1 sorts them by name, giving MYDATE, MYFIELD, MYFLAG, MYNOTE, WIDE as rows 0 to 4.
    const auto types = db->rows(
        "SELECT TRIM(RF.RDB$FIELD_NAME), TRIM(RF.RDB$FIELD_SOURCE), F.RDB$FIELD_TYPE, F.RDB$FIELD_SUB_TYPE, "
        "F.RDB$CHARACTER_LENGTH, TRIM(C.RDB$COLLATION_NAME) FROM RDB$RELATION_FIELDS RF "
        "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
        "LEFT JOIN RDB$COLLATIONS C ON C.RDB$COLLATION_ID = RF.RDB$COLLATION_ID AND C.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID "
        "WHERE RF.RDB$RELATION_NAME = 'ADDRBOOK2' AND RF.RDB$FIELD_NAME IN ('MYFIELD', 'MYFLAG', 'MYDATE', 'MYNOTE', 'WIDE') "
        "ORDER BY 1");
    ASSERT_EQ(types.size(), 5);
    EXPECT_EQ(types[0][2].toInt(), 35); // MYDATE: timestamp
    EXPECT_EQ(types[1][0].toString(), "MYFIELD");
    EXPECT_EQ(types[1][2].toInt(), 37); // varchar
    // MYFIELD was VARCHAR(40) in the old layout and now holds 100, so narrower text columns are
    // widened, while WIDE keeps its 300.
    EXPECT_EQ(types[1][4].toInt(), 100);
    EXPECT_EQ(types[1][5].toString(), "UNICODE_CI_AI");
    EXPECT_EQ(types[2][1].toString(), "BOOLEAN"); // MYFLAG: the BOOLEAN domain
    EXPECT_EQ(types[3][2].toInt(), 261);          // MYNOTE: blob sub_type 1
    EXPECT_EQ(types[3][3].toInt(), 1);
    EXPECT_EQ(types[4][4].toInt(), 300); // a wider text column keeps its width
    // Tables of only the old file are gone; those of only the template stay.
    EXPECT_FALSE(db->hasTable("OLDONLY"));
    EXPECT_TRUE(db->hasTable("REMINDERS"));
    // Closes the connection before the folder is listed and snapshotted.
    db.reset();

    // The template's other files replace their namesakes; no work files remain.
    QStringList entries = QDir(p).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    // Help.txt comes only from the template. No other entries are present, so no backup or work
    // files remain.
    EXPECT_EQ(entries, (QStringList{"DATA.FDB", "Help.txt", "Kestrova.ini", "Readme.txt"}));
    QFile readme(p + "/Readme.txt");
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    EXPECT_EQ(readme.readAll(), "template readme");

    // A current data file is left alone.
    const auto before = snapshot(p);
    int steps = 0;
    // Counts every step the upgrade reports; zero steps plus an unchanged snapshot shows a current
    // file is not touched.
    SetReplaceObserver([&](const QString &) { ++steps; });
    EXPECT_TRUE(CheckProfileVersion(p));
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(snapshot(p), before);
}

TEST_F(ProfileUpgrade, AFailureAtAnyStepLeavesTheFolderAsItWas) {
    int n = 0;
    // The upgrade is made to throw at each named step in turn, from the backup through to writing
    // the stamp.
    for (const QString &step : {QStringLiteral("backup"), QStringLiteral("Upgrading...PERSONAL"),
                               QStringLiteral("Upgrading...ADDRBOOK2"), QStringLiteral("replace"), QStringLiteral("replaced"),
                               QStringLiteral("stamped")}) {
        SCOPED_TRACE(step.toStdString());
        // A fresh folder for each step, so each failure is compared against its own untouched
        // copy.
        const QString p = makeOldDataFile(QStringLiteral("Fail%1").arg(++n));
        const auto before = snapshot(p);
        SetReplaceObserver([&](const QString &s) {
            if (s == step) throw std::runtime_error("disk full");
        });
        try {
            CheckProfileVersion(p);
            // Reached only if the upgrade returned instead of throwing.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error &e) {
            const QString msg = QString::fromUtf8(e.what());
            EXPECT_TRUE(msg.contains("disk full")) << e.what();
            EXPECT_TRUE(msg.contains("left as it was")) << e.what();
            // The message must carry the cause, the folder path and the promise that the folder
            // was left as it was.
            EXPECT_TRUE(msg.contains(p)) << e.what();
        }
        EXPECT_EQ(snapshot(p), before); // byte for byte, no work files left

        // The data file can still be upgraded afterwards.
        SetReplaceObserver({});
        EXPECT_TRUE(CheckProfileVersion(p));
        auto db = kv::test::connectTo(p + "/DATA.FDB");
        // Three rows are the three old PERSONAL rows; the template's sample row is not carried
        // over.
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM PERSONAL").toInt(), 3);
    }
}

TEST_F(ProfileUpgrade, ADataFileOpenElsewhereIsNotReplaced) {
    const QString p = makeOldDataFile("Busy");
    // Holding a connection to DATA.FDB makes the upgrade refuse with an error instead of replacing
    // the file.
    auto holder = kv::test::connectTo(p + "/DATA.FDB");
    try {
        CheckProfileVersion(p);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("open in another connection")) << e.what();
    }
    // Nothing changed: the stamp is still 0.0, PERSONAL has no CATID, all three rows remain and no
    // other files appeared.
    EXPECT_EQ(stampOf(p), "0.0");
    EXPECT_FALSE(holder->columnNames("PERSONAL").contains("CATID"));
    EXPECT_EQ(holder->scalar("SELECT COUNT(*) FROM PERSONAL").toInt(), 3);
    EXPECT_EQ(QDir(p).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{"DATA.FDB", "Kestrova.ini", "Readme.txt"}));

    holder.reset();
    // Once the other connection closes, the same folder upgrades normally.
    EXPECT_TRUE(CheckProfileVersion(p));
    EXPECT_TRUE(kv::test::connectTo(p + "/DATA.FDB")->columnNames("PERSONAL").contains("CATID"));
}

TEST_F(ProfileUpgrade, TwoUpgradesOfOneFileRunOneAfterTheOther) {
    const QString p = makeOldDataFile("Twice");
    std::mutex mu;
    QStringList events;
    // thread_local, so the observer, called on whichever thread runs the upgrade, tags each event
    // with that thread's own name.
    thread_local QString who;
    std::thread second;
    bool secondResult = false;
    QString secondError;
    SetReplaceObserver([&](const QString &step) {
        {
            std::lock_guard lock(mu);
            events << who + u':' + step;
        }
        // Only A's PERSONAL step starts B. The 200 ms sleep gives B time to reach the lock while A
        // is still in the middle of its upgrade.
        if (who == u"A" && step == u"Upgrading...PERSONAL") {
            // The second call starts while the first one is copying.
            second = std::thread([&] {
                who = QStringLiteral("B");
                secondResult = UpgradeProfileFolder(p, &secondError);
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    bool firstResult = false;
    std::thread first([&] {
        who = QStringLiteral("A");
        firstResult = CheckProfileVersion(p);
    });
    first.join();
    // Fails if A never reached its PERSONAL step, since B is only started there.
    ASSERT_TRUE(second.joinable());
    second.join();

    EXPECT_TRUE(firstResult);
    EXPECT_TRUE(secondResult) << secondError.toStdString();
    // B takes the lock only after A has finished, and then finds nothing to do.
    const qsizetype stamped = events.indexOf("A:stamped"), bLocked = events.indexOf("B:locked");
    ASSERT_GE(stamped, 0);
    EXPECT_GT(bLocked, stamped);
    // B reports only its "locked" event: after getting the lock it found the file current and ran
    // no further steps.
    EXPECT_EQ(events.filter("B:").size(), 1) << events.join(", ").toStdString();
    EXPECT_EQ(stampOf(p), kv::db::productVersion());
    EXPECT_EQ(kv::test::connectTo(p + "/DATA.FDB")->scalar("SELECT COUNT(*) FROM PERSONAL").toInt(), 3);
}

TEST_F(ProfileUpgrade, AnotherProcessHoldingTheLockFileIsWaitedFor) {
    // The test relies on the flock program to hold the lock from another process, and is skipped
    // where it is missing.
    const QString flock = QStandardPaths::findExecutable(QStringLiteral("flock"));
    if (flock.isEmpty()) GTEST_SKIP() << "no flock program";
    const QString p = makeOldDataFile("Shared");
    const QString marker = root.file(QStringLiteral("holder-done"));
    // Another process takes the lock file and lets go only after it has written the marker.
    QProcess holder;
    // flock holds .upgrade.lock while the command runs: it prints "held", sleeps one second,
    // touches the marker, and only then releases the lock.
    holder.start(flock, {p + "/.upgrade.lock", "-c", "echo held; sleep 1; touch '" + marker + "'"});
    // Waiting for "held" makes sure the other process owns the lock before the upgrade starts.
    ASSERT_TRUE(holder.waitForReadyRead(30000));
    ASSERT_EQ(holder.readAllStandardOutput().trimmed(), "held");
    bool markerSeen = false;
    SetReplaceObserver([&](const QString &step) {
        // If the marker already exists at "locked", the upgrade got the lock only after the other
        // process had let it go.
        if (step == u"locked") markerSeen = QFileInfo::exists(marker);
    });
    EXPECT_TRUE(CheckProfileVersion(p));
    EXPECT_TRUE(markerSeen);
    holder.waitForFinished(30000);
    // The upgrade removes the lock file once it is done.
    EXPECT_FALSE(QFileInfo::exists(p + "/.upgrade.lock"));
}

TEST_F(ProfileUpgrade, NewerEqualUnreadableAndUnreachableStampsChangeNothing) {
    // A newer stamp returns false and an equal one returns true; neither changes a byte of the
    // folder.
    const struct { const char *stamp; bool result; } kept[] = {
        {"3.2.8.1", false}, // newer in its last number: never upgraded down
        {"4.0", false},
        {"3.2.8", true}, // the same four numbers as this build's 3.2.8.0
    };
    int n = 0;
    for (const auto &c : kept) {
        const QString p = makeOldDataFile(QStringLiteral("Kept%1").arg(++n), QString::fromLatin1(c.stamp));
        const auto before = snapshot(p);
        EXPECT_EQ(CheckProfileVersion(p), c.result) << c.stamp;
        EXPECT_EQ(snapshot(p), before) << c.stamp;
    }

    // An unreadable stamp makes CheckProfileVersion throw, naming the folder and the stamp, while
    // UpgradeProfileFolder returns false with the same reason; the folder is left untouched either
    // way.
    for (const char *stamp : {"abc", "3", "3.x.0", "1.2.3.4.5"}) {
        const QString p = makeOldDataFile(QStringLiteral("Bad%1").arg(++n), QString::fromLatin1(stamp));
        const auto before = snapshot(p);
        try {
            CheckProfileVersion(p);
            ADD_FAILURE() << stamp;
        } catch (const std::runtime_error &e) {
            const QString msg = QString::fromUtf8(e.what());
            EXPECT_TRUE(msg.contains(p) && msg.contains(QString::fromLatin1(stamp)) && msg.contains("cannot be read"))
                << e.what();
        }
        QString error;
        EXPECT_FALSE(UpgradeProfileFolder(p, &error));
        EXPECT_TRUE(error.contains("cannot be read")) << error.toStdString();
        EXPECT_EQ(snapshot(p), before) << stamp;
    }

    // A network-style path and a folder without DATA.FDB both return false without throwing, while
    // a missing folder yields a "does not exist" error.
    EXPECT_FALSE(CheckProfileVersion(QStringLiteral("//server/share/Home")));
    const QString empty = GetAddrBooksPath() + "NoDatabase";
    QDir().mkpath(empty);
    EXPECT_FALSE(CheckProfileVersion(empty));
    QString error;
    EXPECT_FALSE(UpgradeProfileFolder(GetAddrBooksPath() + "Missing", &error));
    EXPECT_TRUE(error.contains("does not exist"));
}

TEST_F(ProfileUpgrade, EventsOfTheLayoutBeforeRecurrenceRulesGainTheRuleColumn) {
    const QString folder = GetAddrBooksPath() + "Events";
    kv::test::makeDatabaseWith(folder + "/DATA.FDB", QStringLiteral(
        "CREATE TABLE EVENTS (EVENTID VARCHAR(38), CALID VARCHAR(18), FSTART TIMESTAMP, FINISH TIMESTAMP, CAPTION VARCHAR(254), "
        "RECINFO VARCHAR(10), USERID VARCHAR(18));\n"
        "INSERT INTO EVENTS VALUES ('E1', 'C1', '2026-03-02 09:00:00', '2026-03-02 09:30:00', 'Standup', 'x', 'U1');\n"));
    kv::platform::IniFile(folder + "/Kestrova.ini")
        .WriteString(QStringLiteral("Address Book Version"), QStringLiteral("Version"), QStringLiteral("3.2.4.0"));
    ASSERT_TRUE(CheckProfileVersion(folder));
    EXPECT_EQ(stampOf(folder), ModuleFileVersion());
    auto c = kv::test::connectTo(folder + "/DATA.FDB");
    // The existing event keeps its values, and the new RRULE column starts out null.
    EXPECT_EQ(texts(c->rows("SELECT EVENTID, CAPTION, FSTART, RECINFO, RRULE FROM EVENTS")),
              QStringList{"E1|Standup|2026-03-02 09:00:00|x|<null>"});
    // Writing a full rule text into RRULE exercises the added column.
    c->execute("UPDATE EVENTS SET RRULE = 'FREQ=WEEKLY;INTERVAL=1;BYDAY=MO' WHERE EVENTID = 'E1'");
}
