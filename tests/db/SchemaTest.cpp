// The schema scripts, the template folder and the demo data file.
#include "DBFuncs.h"
#include "DataFolder.h"
#include "IniFile.h"
#include "Money.h"
#include "TableKeys.h"
#include "TestSupport.h"
#include <QDir>
#include <QFile>
#include <QHash>
#include <gtest/gtest.h>

using namespace kv::db;

TEST(Schema, TemplateGlobalAndDemoDatabasesAreComplete) {
    kv::test::TempRoot root;
    const QString templ = root.file(QStringLiteral("Data"));
    // The first call on an empty folder builds the template and returns true; the second returns
    // false because the folder is already current.
    ASSERT_TRUE(ensureTemplateFolder(templ));
    EXPECT_FALSE(ensureTemplateFolder(templ)); // never rebuilt over a current one
    kv::platform::IniFile stamp(templ + QStringLiteral("/Kestrova.ini"));
    // The stamp must carry productVersion under section "Address Book Version", key "Version".
    EXPECT_EQ(stamp.ReadString(QStringLiteral("Address Book Version"), QStringLiteral("Version"), {}), productVersion());
    // A template of an older version (an older layout) is made again.
    writeVersionStamp(templ, QStringLiteral("3.0.0.0"));
    {
        // The connection is scoped so it closes before the rebuild; the dropped index, present
        // again afterwards, shows the file was made anew rather than kept.
        auto old = kv::test::connectTo(templ + QStringLiteral("/DATA.FDB"));
        old->execute(QStringLiteral("DROP INDEX IDX_PERSONAL_TRANS_ID"));
    }
    ASSERT_TRUE(ensureTemplateFolder(templ));
    EXPECT_EQ(kv::platform::IniFile(templ + QStringLiteral("/Kestrova.ini"))
                  .ReadString(QStringLiteral("Address Book Version"), QStringLiteral("Version"), {}),
              productVersion());
    EXPECT_EQ(kv::test::connectTo(templ + QStringLiteral("/DATA.FDB"))->indexColumns(QStringLiteral("IDX_PERSONAL_TRANS_ID")),
              QStringList{QStringLiteral("TRANS_ID")});
    // No build leftovers, files matching *.new* or *.building, may remain in the folder.
    EXPECT_TRUE(QDir(templ).entryList({QStringLiteral("*.new*"), QStringLiteral("*.building")}).isEmpty());
    // Both starter sets are in the template; one of an older revision (rows
    // only, same version) is made again.
    const auto setsOf = [](const QString &dbPath) {
        // Counts categories per BUDGETTYPE, skipping the special ones whose CATID starts with
        // "--"; ordering by type puts business before personal.
        return kv::test::connectTo(dbPath)->rows(QStringLiteral(
            "SELECT BUDGETTYPE, COUNT(*) FROM CATEGORY WHERE CATID NOT STARTING WITH '--' GROUP BY 1 ORDER BY 1"));
    };
    auto sets = setsOf(templ + QStringLiteral("/DATA.FDB"));
    ASSERT_EQ(sets.size(), 2);
    EXPECT_EQ(sets[0][0].toString(), QStringLiteral("business"));
    EXPECT_GE(sets[0][1].toInt(), 20);
    EXPECT_EQ(sets[1][0].toString(), QStringLiteral("personal"));
    // Template set to "1" while the version stays current, together with the deleted business
    // rows, must make ensureTemplateFolder rebuild, and the sets must then equal those read
    // before.
    stamp.WriteString(QStringLiteral("Address Book Version"), QStringLiteral("Template"), QStringLiteral("1"));
    kv::test::connectTo(templ + QStringLiteral("/DATA.FDB"))
        ->execute(QStringLiteral("DELETE FROM CATEGORY WHERE BUDGETTYPE = 'business'"));
    ASSERT_TRUE(ensureTemplateFolder(templ));
    EXPECT_EQ(setsOf(templ + QStringLiteral("/DATA.FDB")), sets);

    const QString demo = root.file(QStringLiteral("Addrbooks/demo"));
    // The copy is made with "demo" in its list and also holds the demo accounts checked below; a
    // second call onto the same folder must throw.
    createDataFileFromTemplate(templ, demo, {QStringLiteral("demo")});
    EXPECT_THROW(createDataFileFromTemplate(templ, demo), DbError);
    auto c = kv::test::connectTo(demo + QStringLiteral("/DATA.FDB"));
    const QStringList tables = c->tableNames();
    // Every data-file table, and each of its key columns, must exist in the new file.
    for (const QString &t : dataFileTables()) {
        EXPECT_TRUE(tables.contains(t)) << t.toStdString();
        for (const QString &k : keyColumnsFor(t)) EXPECT_TRUE(c->columnNames(t).contains(k)) << t.toStdString();
    }
    for (const char *idx : {"IDX_PERSONAL_TRANS_ID", "IDX_PERSONALSPLIT_ACCOUNTID", "IDX_BUDGET1", "IDX_IMPORT_IMPORTID",
                            "TASKPADTASK_ID", "EVENTSEVENTID", "IDX_PERSONAL_FITID"})
        EXPECT_FALSE(c->indexColumns(QString::fromLatin1(idx)).isEmpty()) << idx;
    // The two special categories, uncategorized and split, must be present.
    EXPECT_GE(c->scalar(QStringLiteral("SELECT COUNT(*) FROM CATEGORY WHERE CATID IN ('--uncategorized--', '--split--')")).toInt(), 2);
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM CATEGORY WHERE BUDGETTYPE = 'business'")).toInt(), 0); // a household
    const QString shop = root.file(QStringLiteral("Addrbooks/shop"));
    // The fourth argument picks the starter set; a business file keeps no personal categories
    // apart from the special "--" ones.
    createDataFileFromTemplate(templ, shop, {}, QStringLiteral("business"));
    EXPECT_EQ(kv::test::connectTo(shop + QStringLiteral("/DATA.FDB"))
                  ->scalar(QStringLiteral("SELECT COUNT(*) FROM CATEGORY WHERE BUDGETTYPE = 'personal' AND CATID NOT STARTING WITH '--'"))
                  .toInt(),
              0);

    // Every demo account's end balance is the sum of its transactions.
    const auto rows = c->rows(QStringLiteral(
        "SELECT A.NAME, A.ENDBALANCE, (SELECT SUM(P.AMOUNT) FROM PERSONAL P "
        "WHERE P.ACCOUNTID = A.ACCOUNTID AND COALESCE(P.DELETED, 0) = 0) FROM ACCOUNTS A"));
    // ENDBALANCE is compared as Money with the sum of the account's non-deleted transactions,
    // where a NULL DELETED counts as not deleted.
    ASSERT_GE(rows.size(), 3);
    for (const auto &r : rows) EXPECT_EQ(r[1].value<kv::Money>(), r[2].value<kv::Money>()) << r[0].toString().toStdString();

    const QString main = root.file(QStringLiteral("DataMain/DATAMAIN.FDB"));
    // ensureGlobalDatabase builds DATAMAIN.FDB; each global table and four LOCALE rows with the
    // listed ids must be there.
    ASSERT_TRUE(ensureGlobalDatabase(main));
    auto g = kv::test::connectTo(main);
    for (const QString &t : globalTables()) EXPECT_TRUE(g->hasTable(t)) << t.toStdString();
    EXPECT_EQ(g->scalar(QStringLiteral("SELECT COUNT(*) FROM LOCALE WHERE LOCALEID IN (1033, 1078, 1031, 2057)")).toInt(), 4);
    // The "SUSPEND" column is a reserved word and must be written quoted.
    EXPECT_TRUE(g->columnNames(QStringLiteral("QSITE")).contains(QStringLiteral("SUSPEND")));
}

// A build whose list names a script that does not exist must throw and leave neither the database
// nor its .building file.
TEST(Schema, AFailedBuildLeavesNoFileBehind) {
    kv::test::TempRoot root;
    const QString path = root.file(QStringLiteral("x/DATA.FDB"));
    EXPECT_THROW(createDatabase(path, {QStringLiteral("data"), QStringLiteral("no-such-script")}), DbError);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".building")));
}

TEST(Schema, EveryKeyOfADataFileIsAUniqueIndex) {
    kv::test::TempRoot root;
    const QString path = root.file(QStringLiteral("DATA.FDB"));
    kv::test::makeDatabase(path, {QStringLiteral("data"), QStringLiteral("data-seed"), QStringLiteral("demo")});
    auto c = kv::test::connectTo(path);
    // The columns of each unique, active index, per table.
    QHash<QString, QHash<QString, QStringList>> unique;
    // Reads from the system tables the columns of every unique, active, non-system index, grouped
    // by table and index, in segment order so the lists compare directly with keyColumnsFor.
    for (const auto &r : c->rows(QStringLiteral(
             "SELECT TRIM(I.RDB$RELATION_NAME), TRIM(I.RDB$INDEX_NAME), TRIM(S.RDB$FIELD_NAME) FROM RDB$INDICES I "
             "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
             "WHERE I.RDB$UNIQUE_FLAG = 1 AND COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0 AND COALESCE(I.RDB$SYSTEM_FLAG, 0) = 0 "
             "ORDER BY I.RDB$INDEX_NAME, S.RDB$FIELD_POSITION")))
        unique[r[0].toString()][r[1].toString()] << r[2].toString();
    for (const QString &t : dataFileTables()) {
        const QStringList keys = keyColumnsFor(t);
        // Tables without key columns have nothing to check.
        if (keys.isEmpty()) continue;
        const QList<QStringList> indexes = unique.value(t).values();
        // The key list must equal one index's column list exactly, in the same order.
        EXPECT_TRUE(indexes.contains(keys)) << t.toStdString();
    }
    // One budget row per category and month.
    EXPECT_TRUE(unique.value(QStringLiteral("BUDGET")).values().contains(QStringList{"CATID", "TRANSDATE"}));
    // Indexes, not constraints: an upgrade switches them off while it copies.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS "
                                       "WHERE RDB$CONSTRAINT_TYPE IN ('PRIMARY KEY', 'UNIQUE') AND RDB$RELATION_NAME IN "
                                       "(SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0)"))
                  .toInt(),
              0);

    // A repeated key is refused; rows without a key are not.
    c->execute(QStringLiteral("INSERT INTO PERSONAL (TRANS_ID, AMOUNT) VALUES ('T1', 1)"));
    // A second T1 must fail, while the two NULL keys that follow must both go in.
    EXPECT_THROW(c->execute(QStringLiteral("INSERT INTO PERSONAL (TRANS_ID, AMOUNT) VALUES ('T1', 2)")), DbError);
    c->execute(QStringLiteral("INSERT INTO PERSONAL (TRANS_ID, AMOUNT) VALUES (NULL, 3)"));
    c->execute(QStringLiteral("INSERT INTO PERSONAL (TRANS_ID, AMOUNT) VALUES (NULL, 4)"));
    const QString reminder = QStringLiteral("INSERT INTO REMINDERS (LOCALID, TRANSTYPE, REMTYPE) VALUES ('E', 'event', ?)");
    // Rows differing only in REMTYPE are distinct keys, so popup and email both go in and only the
    // repeated popup is refused.
    c->execute(reminder, {QStringLiteral("popup")});
    c->execute(reminder, {QStringLiteral("email")});
    EXPECT_THROW(c->execute(reminder, {QStringLiteral("popup")}), DbError);
}
