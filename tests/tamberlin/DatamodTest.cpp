// The main data module: opening and closing, the helpers and the record
// events, on real embedded data files.
#include "Clock.h"
#include "DBFuncs.h"
#include "data/Datamod.h"
#include "data/Funcs.h"
#include "TestSupport.h"
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <gtest/gtest.h>

using namespace kv::db;
using kv::Money;

namespace {

// Both IDs are 18 digits, the same form isUniqueId accepts for generated keys. They differ only in
// the last character, which SetUp uses to build the account name, so kAccountA is stored as
// "Account 1" and kAccountB as "Account 2".
const QString kAccountA = QStringLiteral("240101000000100001");
const QString kAccountB = QStringLiteral("240101000000100002");

// Each test gets a fresh temporary root holding a data file built from the schema and seed sets.
// The main data file is built as well. The fixture also keeps its own connection for reading back
// what the module wrote, and fixes the clock at t0 so stamped dates and MODIFIED times can be
// compared exactly.
class DatamodTest : public ::testing::Test {
protected:
    // Both database files are built before the fixture connects, and the accounts are inserted
    // before the clock is fixed. Tests that need a later time call setFixed again themselves.
    void SetUp() override {
        // The data folder sits below the temporary root, so no test touches a real user folder.
        folder = root.file(QStringLiteral("Documents/Kestrova/Addrbooks/Test"));
        dataPath = folder + QStringLiteral("/DATA.FDB");
        kv::test::makeDatabase(dataPath, {QStringLiteral("data"), QStringLiteral("data-seed")});
        // The main data file is placed at the path GetAppPath gives for this relative,
        // backslash-separated name, not inside the test folder.
        kv::test::makeDatabase(GetAppPath(QStringLiteral("DataMain\\DATAMAIN.FDB")),
                               {QStringLiteral("datamain"), QStringLiteral("datamain-seed")});
        db = kv::test::connectTo(dataPath);
        // Both accounts are inserted as non-deleted Checking accounts, and the name takes the ID's
        // last character. The seed has no accounts of its own: TableLookupsAndQueryHelpers counts
        // exactly two.
        for (const QString &id : {kAccountA, kAccountB})
            db->execute(QStringLiteral("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, DELETED) VALUES (?, ?, 'Checking', 0)"),
                        {id, QStringLiteral("Account ") + id.right(1)});
        kv::Clock::setFixed(t0);
    }
    // The clock is reset first, so a fixed time never carries into the next test. Dropping the
    // connection then releases the data file.
    void TearDown() override {
        kv::Clock::reset();
        db.reset();
    }
    // A module with every table open, as the frame opens it for the methods that ask.
    std::unique_ptr<TDM> openModule() {
        auto dm = std::make_unique<TDM>();
        // Only the folder is given here. OpenTablesOpensEveryTableOnItsFirstUse checks that
        // OpenTables turns this into the full path ending in DATA.FDB.
        dm->DataFilePath = folder; // the file name is added
        dm->OpenTables();
        return dm;
    }
    // Reads one value through the fixture's own connection, so the checks see what reached the
    // file rather than what the module's buffers hold.
    QVariant value(const QString &sql, const QVariantList &params = {}) { return db->scalar(sql, params); }

    kv::test::TempRoot root;
    QString folder, dataPath;
    std::unique_ptr<Connection> db;
    // The time is given in whole seconds. Both the date stamp (TRANSDATE) and the time stamp
    // (MODIFIED) are expected to equal parts of this value.
    const QDateTime t0{QDate(2024, 3, 15), QTime(10, 20, 30, 0)};
};

// Accepts only strings of exactly 18 characters, each a digit. "240101000000100001" passes. A
// 17-character string, an empty one, or one holding a letter fails.
bool isUniqueId(const QString &id) {
    if (id.size() != 18) return false;
    for (QChar c : id)
        if (!c.isDigit()) return false;
    return true;
}

} // namespace

TEST_F(DatamodTest, OpenTablesOpensEveryTableOnItsFirstUse) {
    // The standard "--split--" category is deleted so the test can see it recreated. The FITID of
    // "--uncategorized--" is saved to prove that existing row is not rewritten.
    db->execute(QStringLiteral("DELETE FROM CATEGORY WHERE CATID = '--split--'"));
    const QString oldFitid = value(QStringLiteral("SELECT FITID FROM CATEGORY WHERE CATID = '--uncategorized--'")).toString();
    // Two transactions entered out of key order, on two accounts.
    db->execute(QStringLiteral("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, AMOUNT) VALUES (?, 'T2', 2)"), {kAccountA});
    // T2 on account A is inserted before T1 on account B. If PERSONAL stands on T1 after opening,
    // it has read in TRANS_ID key order rather than insertion order.
    db->execute(QStringLiteral("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, AMOUNT) VALUES (?, 'T1', 1)"), {kAccountB});

    auto dm = openModule();
    EXPECT_EQ(dm->DataFilePath, dataPath);
    EXPECT_EQ(QFileInfo(dm->DataMainPath).fileName(), "DATAMAIN.FDB");
    EXPECT_TRUE(dm->IBDatabase1.connected());
    EXPECT_TRUE(dm->IBDatabase3.connected());
    // Every table counts as open; none has read a row yet.
    for (Table *t : dm->tables()) {
        EXPECT_TRUE(t->active()) << t->name().toStdString();
        EXPECT_TRUE(t->openPending()) << t->name().toStdString();
    }
    // OpenTables alone has not yet added the missing category. That happens only when CATEGORY is
    // first used, just below.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM CATEGORY WHERE CATID = '--split--'")).toInt(), 0);

    // At its first use CATEGORY gets the missing standard category.
    EXPECT_TRUE(dm->TableCategory.locate(QStringLiteral("CATID"), QStringLiteral("--split--")));
    auto row = db->rows(QStringLiteral("SELECT CATEGORY, TYPEMAIN, BUDGETTYPE, DIRTY FROM CATEGORY WHERE CATID = '--split--'"));
    ASSERT_EQ(row.size(), 1);
    EXPECT_EQ(row[0][0].toString(), "--split--");
    EXPECT_EQ(row[0][1].toString(), "Expenses");
    EXPECT_EQ(row[0][2].toString(), "personal");
    // The new row carries DIRTY = 1, like every row the module creates or edits in these tests.
    EXPECT_EQ(row[0][3].toInt(), 1);
    // The existing row is left as it was.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM CATEGORY WHERE CATID = '--uncategorized--'")).toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT FITID FROM CATEGORY WHERE CATID = '--uncategorized--'")).toString(), oldFitid);

    // PERSONAL reads in key order and stands on its first row; ACCOUNTS on its
    // first row too, which a new transaction takes its account from.
    EXPECT_EQ(dm->TablePersonal.indexName(), "IDX_PERSONAL_TRANS_ID");
    EXPECT_EQ(dm->TablePersonalSplit.indexName(), "IDX_PERSONALSPLIT_ACCOUNTID");
    EXPECT_EQ(dm->TablePersonal.fieldByName("TRANS_ID").asString(), "T1");
    // append on PERSONAL copies ACCOUNTID from the current ACCOUNTS row. Because ACCOUNTS also
    // stands on its first row after its first read, the two values match. The row is cancelled, so
    // nothing is written.
    dm->TablePersonal.append();
    EXPECT_EQ(dm->TablePersonal.fieldByName("ACCOUNTID").asString(),
              dm->TableAccounts.fieldByName("ACCOUNTID").asString());
    dm->TablePersonal.cancel();
    // TableBudget was never touched, so it still has its first read pending.
    EXPECT_TRUE(dm->TableBudget.openPending()); // tables not used stay unread

    // After closing, every table in tables() is inactive and both connections are down. TableMem
    // is still active, so it is not among the tables CloseTables closes.
    dm->CloseTables();
    for (Table *t : dm->tables()) EXPECT_FALSE(t->active());
    EXPECT_FALSE(dm->IBDatabase1.connected());
    EXPECT_FALSE(dm->IBDatabase3.connected());
    // The envelope budget tables keep their rows and stay open.
    EXPECT_TRUE(dm->TableMem.active());
}

TEST_F(DatamodTest, ATableTheDataFileLacksFailsAtItsFirstUse) {
    // The tables are dropped from the file before the module opens, so OpenTables still succeeds:
    // its open is lazy.
    db->execute(QStringLiteral("DROP TABLE CREDITCARDS"));
    db->execute(QStringLiteral("DROP TABLE PERSONALSPLIT"));
    auto dm = openModule();
    for (Table *t : {&dm->TableCreditCards, &dm->TablePersonalSplit}) {
        // The failure surfaces on first use as DbError and leaves the table inactive. A later
        // explicit open() fails again, so the failure is not hidden by the earlier attempt.
        EXPECT_THROW(t->first(), DbError) << t->name().toStdString();
        EXPECT_FALSE(t->active()) << t->name().toStdString();
        EXPECT_THROW(t->open(), DbError) << t->name().toStdString();
    }
    EXPECT_NO_THROW(dm->TableItems.first()); // the others are unaffected

    TDM missing;
    // A path with no data file behind it makes OpenTables itself throw, unlike a single missing
    // table.
    missing.DataFilePath = root.file(QStringLiteral("nowhere"));
    EXPECT_THROW(missing.OpenTables(), DbError);
}

TEST_F(DatamodTest, NewPersonalRowTakesItsAccountIdsDateAndMarkers) {
    auto dm = openModule();
    // Places ACCOUNTS on account B, so a new transaction takes B when no account is named.
    ASSERT_TRUE(dm->TableAccounts.locate(QStringLiteral("ACCOUNTID"), kAccountB));

    dm->TablePersonal.append();
    // A new row starts with AmountBeforeEdit at zero money.
    EXPECT_EQ(dm->AmountBeforeEdit, Money());
    dm->TablePersonal.fieldByName("AMOUNT").setCurrency(Money::fromUnits(-125000));
    dm->TablePersonal.post();
    const QString transId = dm->TablePersonal.fieldByName("TRANS_ID").asString();
    auto r = db->rows(QStringLiteral("SELECT ACCOUNTID, FITID, TRANSDATE, DIRTY, MODIFIED, AMOUNT FROM PERSONAL WHERE TRANS_ID = ?"), {transId});
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0][0].toString(), kAccountB);
    // TRANS_ID and FITID are both freshly generated 18-digit IDs and differ from each other.
    // TRANSDATE is the clock's date, and MODIFIED is the full clock time.
    EXPECT_TRUE(isUniqueId(transId));
    EXPECT_TRUE(isUniqueId(r[0][1].toString()));
    EXPECT_NE(transId, r[0][1].toString());
    EXPECT_EQ(r[0][2].toDate(), t0.date());
    EXPECT_EQ(r[0][3].toInt(), 1);
    EXPECT_EQ(r[0][4].toDateTime(), t0);
    EXPECT_EQ(r[0][5].value<Money>(), Money::fromUnits(-125000));

    // The caller names the account: that wins over the current ACCOUNTS row.
    dm->NewTransAccountID = kAccountA;
    dm->TablePersonal.append();
    EXPECT_EQ(dm->TablePersonal.fieldByName("ACCOUNTID").asString(), kAccountA);
    dm->TablePersonal.cancel();

    // With no account named and ACCOUNTS closed, the row waits for the caller's.
    dm->NewTransAccountID.clear();
    // With ACCOUNTS closed and no account named, ACCOUNTID stays null. TRANS_ID is still
    // generated, so key generation does not depend on the account.
    dm->TableAccounts.close();
    dm->TablePersonal.append();
    EXPECT_TRUE(dm->TablePersonal.fieldByName("ACCOUNTID").isNull());
    EXPECT_TRUE(isUniqueId(dm->TablePersonal.fieldByName("TRANS_ID").asString()));
    dm->TablePersonal.cancel();

    // An edit stamps the markers at the time of the edit and remembers the amount.
    db->execute(QStringLiteral("UPDATE PERSONAL SET DIRTY = 0"));
    dm->TablePersonal.refresh();
    ASSERT_TRUE(dm->TablePersonal.locate(QStringLiteral("TRANS_ID"), transId));
    // t1 is 90 seconds after t0, 10:22:00 on the same day, so MODIFIED must show the edit's time
    // and not the insert's.
    const QDateTime t1 = t0.addSecs(90);
    kv::Clock::setFixed(t1);
    dm->TablePersonal.edit();
    // edit() records the row's current AMOUNT (-125000 units) before any field changes.
    EXPECT_EQ(dm->AmountBeforeEdit, Money::fromUnits(-125000));
    dm->TablePersonal.fieldByName("MEMO").setString(QStringLiteral("edited"));
    dm->TablePersonal.post();
    r = db->rows(QStringLiteral("SELECT DIRTY, MODIFIED, MEMO FROM PERSONAL WHERE TRANS_ID = ?"), {transId});
    EXPECT_EQ(r[0][0].toInt(), 1);
    EXPECT_EQ(r[0][1].toDateTime(), t1);
    EXPECT_EQ(r[0][2].toString(), "edited");
    dm->CloseTables();
}

TEST_F(DatamodTest, SplitLinesCopyTheirParentAndRememberTheirOwnAmount) {
    auto dm = openModule();
    ASSERT_TRUE(dm->TableAccounts.locate(QStringLiteral("ACCOUNTID"), kAccountA));
    dm->TablePersonal.append();
    // The parent date 2024-02-01 differs from the clock's 2024-03-15, so a split dated 2024-02-01
    // has copied its parent rather than read the clock.
    dm->TablePersonal.fieldByName("TRANSDATE").setDate(QDate(2024, 2, 1));
    dm->TablePersonal.fieldByName("AMOUNT").setCurrency(Money::fromInt(-100));
    dm->TablePersonal.post();

    dm->TablePersonalSplit.append();
    auto &s = dm->TablePersonalSplit;
    for (const char *f : {"ACCOUNTID", "TRANS_ID", "FITID", "TRANSDATE"})
        EXPECT_EQ(s.fieldByName(f).asString(), dm->TablePersonal.fieldByName(f).asString()) << f;
    EXPECT_EQ(s.fieldByName("TRANSDATE").asDate(), QDate(2024, 2, 1));
    const QString splitId = s.fieldByName("SPLITID").asString();
    EXPECT_TRUE(isUniqueId(splitId));
    // The split gets its own 18-digit SPLITID, distinct from the parent's TRANS_ID.
    EXPECT_NE(splitId, dm->TablePersonal.fieldByName("TRANS_ID").asString());
    EXPECT_EQ(s.fieldByName("DIRTY").asInteger(), 1);
    s.fieldByName("AMOUNT").setCurrency(Money::fromInt(-30));
    s.post();

    // Before an edit or delete the split's own amount is remembered, not the parent's.
    s.edit();
    // AmountBeforeEdit holds the split's -30, not the parent's -100.
    EXPECT_EQ(dm->AmountBeforeEdit, Money::fromInt(-30));
    s.fieldByName("MEMO").setString(QStringLiteral("x"));
    s.post();
    EXPECT_EQ(value(QStringLiteral("SELECT DIRTY FROM PERSONALSPLIT WHERE SPLITID = ?"), {splitId}).toInt(), 1);
    // AmountBeforeEdit is zeroed first, so a -30 after the delete proves the delete recorded it
    // again.
    dm->AmountBeforeEdit = Money();
    s.deleteRecord();
    EXPECT_EQ(dm->AmountBeforeEdit, Money::fromInt(-30));
    dm->CloseTables();
}

TEST_F(DatamodTest, InsertDefaultsOfEveryTableWithEvents) {
    auto dm = openModule();
    struct Case {
        Table *table;
        QStringList newIds;                 // columns that get distinct new IDs
        QList<QPair<QString, QVariant>> values; // other defaults
        bool markers;
        QString keyColumn;                  // to find the row again
    };
    // Expected values are compared as strings, so one and zero must read back as "1" and "0".
    const QVariant one(1), zero(0);
    // newIds lists columns that must each receive a fresh 18-digit ID. markers means DIRTY = 1 and
    // MODIFIED = t0 on append. keyColumn finds the posted row again in the file.
    const QList<Case> cases = {
        {&dm->TableAccounts, {"ACCOUNTID", "FITID"}, {{"TYPE", "Checking"}, {"BUDGETACC", one}}, true, "ACCOUNTID"},
        {&dm->TableCategory, {"CATID", "FITID"}, {{"BUDGETTYPE", "personal"}, {"TYPEMAIN", "Expenses"}, {"HIDE", zero}, {"DELETED", zero}}, true, "CATID"},
        {&dm->TableBudget, {"CATID", "FITID"}, {}, true, "FITID"},
        {&dm->TableImportRules, {"IMPORTID", "FITID", "RULEID"}, {{"VERIFY", zero}}, true, "RULEID"},
        {&dm->TableImport, {"IMPORTID"}, {}, false, "IMPORTID"},
        {&dm->TableQIF, {"TRANS_ID", "FITID"}, {}, true, "TRANS_ID"},
        {&dm->TablePayee, {"FITID"}, {}, true, "FITID"},
        {&dm->TablePersMem, {"FITID"}, {}, true, "FITID"},
        {&dm->TableAccType, {"FITID"}, {}, true, "FITID"},
        {&dm->TableNum, {"FITID"}, {}, true, "FITID"},
        {&dm->TableReports, {"FITID"}, {}, true, "FITID"},
        {&dm->TableGlobals, {"FITID"}, {}, true, "FITID"},
        {&dm->TableBanks, {"BANKID"}, {}, false, "BANKID"},
        {&dm->TableResource, {}, {{"ACTIVE", one}, {"ALLOWMODS", one}}, false, ""},
    };
    // Gathers every generated ID across all tables and columns. A repeat anywhere, such as FITID
    // equal to ACCOUNTID, fails the test.
    QSet<QString> seen;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table->name().toStdString());
        c.table->append();
        for (const QString &f : c.newIds) {
            const QString id = c.table->fieldByName(f).asString();
            EXPECT_TRUE(isUniqueId(id)) << f.toStdString();
            EXPECT_FALSE(seen.contains(id));
            seen.insert(id);
        }
        for (const auto &[f, v] : c.values) EXPECT_EQ(c.table->fieldByName(f).asString(), v.toString()) << f.toStdString();
        if (c.markers) {
            EXPECT_EQ(c.table->fieldByName("DIRTY").asInteger(), 1);
            EXPECT_EQ(c.table->fieldByName("MODIFIED").asDateTime(), t0);
        } else if (c.table->findField("DIRTY")) {
            EXPECT_TRUE(c.table->fieldByName("DIRTY").isNull());
        }
        c.table->post();
        if (!c.keyColumn.isEmpty()) {
            // BANKS is counted through the module's IBDatabase3 connection, not the fixture's
            // connection to DATA.FDB. The SQL uses tableName(), which may differ from name().
            Connection &conn = c.table == &dm->TableBanks ? dm->IBDatabase3 : *db;
            const QString key = c.table->fieldByName(c.keyColumn).asString();
            EXPECT_EQ(conn.scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(c.table->tableName(), c.keyColumn), {key}).toInt(), 1);
        }
    }
    // LOANS and INVESTMENTS get the markers only.
    for (Table *t : {&dm->TableLoans, &dm->TableInvestments}) {
        t->append();
        EXPECT_EQ(t->fieldByName("DIRTY").asInteger(), 1);
        EXPECT_TRUE(t->fieldByName("TRANS_ID").isNull());
        t->cancel();
    }
    // Users: the handler the user editor calls itself.
    dm->TableUsers.append();
    // append alone leaves USERID null. The IDs and marker appear only once TableUsersAfterInsert
    // is called directly.
    EXPECT_TRUE(dm->TableUsers.fieldByName("USERID").isNull());
    dm->TableUsersAfterInsert(dm->TableUsers);
    EXPECT_TRUE(isUniqueId(dm->TableUsers.fieldByName("USERID").asString()));
    EXPECT_TRUE(isUniqueId(dm->TableUsers.fieldByName("FITID").asString()));
    EXPECT_EQ(dm->TableUsers.fieldByName("DIRTY").asInteger(), 1);
    dm->TableUsers.cancel();
    dm->CloseTables();
}

TEST_F(DatamodTest, EditsStampTheMarkers) {
    // The markers are cleared in the file first, so any DIRTY = 1 afterwards comes from the edits
    // below.
    db->execute(QStringLiteral("UPDATE GLOBALS SET DIRTY = 0"));
    db->execute(QStringLiteral("UPDATE CATEGORY SET DIRTY = 0"));
    auto dm = openModule();
    // t1 is one day after t0, 2024-03-16 10:20:30.
    const QDateTime t1 = t0.addDays(1);
    kv::Clock::setFixed(t1);
    struct Edit { Table *table; const char *field; QVariant value; };
    for (const Edit &e : {Edit{&dm->TableGlobals, "COMPANY", "Acme"}, Edit{&dm->TableAccounts, "NAME", "Renamed"},
                          Edit{&dm->TableCategory, "DESCRIPT", "d"}, Edit{&dm->TableAccType, "TYPE", "Checking 2"},
                          Edit{&dm->TableNum, "DESCRIPT", "CHK"}}) {
        SCOPED_TRACE(e.table->name().toStdString());
        // Each edit goes to the table's first row.
        e.table->first();
        e.table->edit();
        e.table->fieldByName(e.field).setValue(e.value);
        e.table->post();
        EXPECT_EQ(e.table->fieldByName("DIRTY").asInteger(), 1);
        EXPECT_EQ(e.table->fieldByName("MODIFIED").asDateTime(), t1);
    }
    dm->CloseTables();
    // After CloseTables the stamps are read from the file, which shows the posted edits were
    // written. In CATEGORY exactly one row, the edited one, ends up dirty.
    EXPECT_EQ(value(QStringLiteral("SELECT DIRTY FROM GLOBALS")).toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT MODIFIED FROM GLOBALS")).toDateTime(), t1);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM CATEGORY WHERE DIRTY = 1")).toInt(), 1);
}

TEST_F(DatamodTest, CloseTablesClosesEverythingThenRaisesAFailedSave) {
    auto dm = openModule();
    ASSERT_TRUE(dm->TableAccounts.locate(QStringLiteral("ACCOUNTID"), kAccountA));
    // A good pending edit on one table, a save the database refuses on another.
    dm->TableAccounts.edit();
    dm->TableAccounts.fieldByName("NAME").setString(QStringLiteral("Saved"));
    dm->TablePersonal.append();
    // A 300-character NUM exceeds the column, so saving this pending row fails in the database.
    dm->TablePersonal.fieldByName("NUM").setString(QString(300, u'9')); // NUM holds 255 characters
    // CloseTables saves what it can, closes every table and disconnects, and only then raises the
    // save error.
    EXPECT_THROW(dm->CloseTables(), DbError);
    for (Table *t : dm->tables()) EXPECT_FALSE(t->active()) << t->name().toStdString();
    EXPECT_FALSE(dm->IBDatabase1.connected());
    // The ACCOUNTS edit was written even though the PERSONAL save failed. PERSONAL stays empty.
    EXPECT_EQ(value(QStringLiteral("SELECT NAME FROM ACCOUNTS WHERE ACCOUNTID = ?"), {kAccountA}).toString(), "Saved");
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM PERSONAL")).toInt(), 0);
    // Nothing is pending any more.
    EXPECT_NO_THROW(dm->CloseTables());
}

TEST_F(DatamodTest, TableLookupsAndQueryHelpers) {
    // Only IBDatabase1 is given its parameters here. OpenTables is not called.
    TDM dm;
    SetParams(dm.IBDatabase1, dataPath);
    // Name lookup ignores case ("personal"), and "TaskPad" leads to TableTasks. An unknown name
    // gives nullptr.
    EXPECT_EQ(dm.GetTableByName(QStringLiteral("personal")), &dm.TablePersonal);
    EXPECT_EQ(dm.GetTableByName(QStringLiteral("TaskPad")), &dm.TableTasks);
    EXPECT_EQ(dm.GetTableByName(QStringLiteral("nosuch")), nullptr);

    // Type lookup trims surrounding spaces and opens the table it returns. "tasks" and "taskpad"
    // both map to TableTasks. Opening EVENTS selects the EVENTSEVENTID index. An empty type or a
    // table outside this set, such as accounts, gives nullptr.
    EXPECT_EQ(dm.GetTableForType(QStringLiteral(" Personal ")), &dm.TablePersonal);
    EXPECT_TRUE(dm.TablePersonal.active());
    EXPECT_EQ(dm.GetTableForType(QStringLiteral("tasks")), &dm.TableTasks);
    EXPECT_EQ(dm.GetTableForType(QStringLiteral("taskpad")), &dm.TableTasks);
    EXPECT_EQ(dm.GetTableForType(QStringLiteral("RESOURCE")), &dm.TableResource);
    EXPECT_EQ(dm.GetTableForType(QStringLiteral("events")), &dm.TableEvents);
    EXPECT_EQ(dm.TableEvents.indexName(), "EVENTSEVENTID");
    EXPECT_EQ(dm.GetTableForType(QString()), nullptr);
    EXPECT_EQ(dm.GetTableForType(QStringLiteral("accounts")), nullptr);

    QString key = QStringLiteral("unchanged");
    // On a match the key column is written in lower case. A miss leaves key untouched.
    EXPECT_EQ(dm.GetTableKeyForType(QStringLiteral("TaskPad"), key), &dm.TableTasks);
    EXPECT_EQ(key, "task_id");
    EXPECT_EQ(dm.GetTableKeyForType(QStringLiteral("EVENTS"), key), &dm.TableEvents);
    EXPECT_EQ(key, "eventid");
    key = QStringLiteral("unchanged");
    // Unlike GetTableForType, this lookup does not trim, so " events" fails.
    EXPECT_EQ(dm.GetTableKeyForType(QStringLiteral(" events"), key), nullptr);
    EXPECT_EQ(key, "unchanged");

    // :n is never given a value, so NAME is stored as NULL for kAccountA only.
    dm.QueryExec(dm.Query1, QStringLiteral("UPDATE ACCOUNTS SET NAME = :n WHERE ACCOUNTID = '%1'").arg(kAccountA), false);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM ACCOUNTS WHERE NAME IS NULL")).toInt(), 1);
    dm.QueryOpen(dm.Query2, QStringLiteral("SELECT COUNT(*) AS N FROM ACCOUNTS"), true);
    // The result stays readable through the query's fields after QueryOpen. N counts the two
    // accounts from SetUp.
    EXPECT_EQ(dm.Query2.fieldByName("N").asInteger(), 2);
}

TEST_F(DatamodTest, InsertNewRecordWritesOneCalendarRowWithBoundValues) {
    TDM dm;
    SetParams(dm.IBDatabase1, dataPath);
    db->execute(QStringLiteral("INSERT INTO USERS (USERID, USERNAME) VALUES ('240101000000200001', 'anna')"));
    // The new task row takes USERID from whichever USERS row is current, so anna's row is located
    // first.
    dm.OpenTable(dm.TableUsers);
    ASSERT_TRUE(dm.TableUsers.locate(QStringLiteral("USERNAME"), QStringLiteral("anna")));
    QString key;
    // key receives the new row's generated ID, and the row is then found by it. DUEDATE is the
    // clock time t0.
    dm.InsertNewRecord(dm.Query1, QStringLiteral("taskpad"), key);
    EXPECT_TRUE(isUniqueId(key));
    auto r = db->rows(QStringLiteral("SELECT DUEDATE, USERID FROM TASKPAD WHERE TASK_ID = ?"), {key});
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0][0].toDateTime(), t0);
    EXPECT_EQ(r[0][1].toString(), "240101000000200001");

    // An event row gets both FSTART and FINISH set to the clock time.
    dm.InsertNewRecord(dm.Query1, QStringLiteral("Events"), key);
    r = db->rows(QStringLiteral("SELECT FSTART, FINISH, USERID FROM EVENTS WHERE EVENTID = ?"), {key});
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0][0].toDateTime(), t0);
    EXPECT_EQ(r[0][1].toDateTime(), t0);
    // For RESOURCE, the generated key is written to CALID.
    dm.InsertNewRecord(dm.Query1, QStringLiteral("RESOURCE"), key);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM RESOURCE WHERE CALID = ?"), {key}).toInt(), 1);

    // Types outside the calendar set throw DbError and leave key as it was, including a name with
    // extra SQL after it.
    for (const char *bad : {"CUSTOMER", "ADDRBOOK", "PERSONAL", "EVENTS; DROP TABLE X"}) {
        key = QStringLiteral("kept");
        EXPECT_THROW(dm.InsertNewRecord(dm.Query1, QString::fromUtf8(bad), key), DbError) << bad;
        EXPECT_EQ(key, "kept");
    }
}

TEST_F(DatamodTest, BudgetChangeUpdatesBalancesAndTheMonthRow) {
    TDM dm;
    SetParams(dm.IBDatabase1, dataPath);
    // The month columns run from 0 to 6 and are counted from this start month.
    dm.BudgetStartMonth = QDate(2024, 3, 1);
    auto &m = dm.TableMem;
    m.append();
    m.fieldByName("CATID").setString(QStringLiteral("240101000000000205"));
    // The budget and outflow arrays give each month's values for BUDGETn and OUTFLOWn.
    const int budget[7] = {0, 100, 0, 50, 0, 0, 0}, outflow[7] = {-20, -150, -10, -10, -100, 0, 0};
    for (int n = 0; n <= 6; ++n) {
        m.fieldByName(QStringLiteral("BUDGET%1").arg(n)).setCurrency(Money::fromInt(budget[n]));
        m.fieldByName(QStringLiteral("OUTFLOW%1").arg(n)).setCurrency(Money::fromInt(outflow[n]));
    }
    m.post();
    // While updates are off (always, in the server) nothing is written.
    m.edit();
    m.fieldByName("BUDGET2").setCurrency(Money::fromInt(40));
    m.post();
    EXPECT_TRUE(m.fieldByName("BALANCE2").isNull());
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM BUDGET")).toInt(), 0);

    // The edit is posted twice with 40, then 41, to check that the second post replaces the first.
    dm.BudgetUpdatesOff = false;
    for (int round = 0; round < 2; ++round) {
        m.edit();
        m.fieldByName("BUDGET2").setCurrency(Money::fromInt(40 + round));
        m.post();
    }
    // -20 | 100-150 = -50 | 41-10 = 31 | 50-10+31 = 71 | -100+71 = -29 | 0 | 0
    const int balance[7] = {-20, -50, 31, 71, -29, 0, 0};
    for (int n = 0; n <= 6; ++n)
        EXPECT_EQ(m.fieldByName(QStringLiteral("BALANCE%1").arg(n)).asCurrency(), Money::fromInt(balance[n])) << n;
    auto r = db->rows(QStringLiteral("SELECT CATID, TRANSDATE, AMOUNT FROM BUDGET"));
    // Two posts leave a single BUDGET row, dated 2024-04-01 and holding the last amount, 41.
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0][0].toString(), "240101000000000205");
    EXPECT_EQ(r[0][1].toDateTime(), QDateTime(QDate(2024, 4, 1), QTime(0, 0)));
    EXPECT_EQ(r[0][2].value<Money>(), Money::fromInt(41));
}

TEST_F(DatamodTest, CreateLogFilesFolderBesideTheDataFile) {
    TDM dm;
    // Here DataFilePath is the full file path, not the folder. LogFiles is created in the folder
    // that contains DATA.FDB.
    dm.DataFilePath = dataPath;
    dm.CreateLogFilesFolder();
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/LogFiles")).isDir());
}
