// The version upgrade brings an older data file to the unique keys of the
// current layout, reporting the rows that break them instead of failing.
#include "DataFolder.h"
#include "data/Funcs.h"
#include "IniFile.h"
#include "Money.h"
#include "data/ProfileVersion.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

namespace {

// An older layout without unique keys: PERSONAL with a key shared by a
// deleted and two live rows (the first stored live one keeps it), rows
// without a key and a key differing only by trailing blanks; REMINDERS with
// two rows for one event and reminder type; BUDGET with three rows for one
// category and month (one of them deleted).
const char *OldLayout = R"SQL(
CREATE TABLE PERSONAL (ACCOUNTID VARCHAR(18), TRANS_ID VARCHAR(18), AMOUNT NUMERIC(18,2), DELETED SMALLINT);
CREATE TABLE REMINDERS (LOCALID VARCHAR(38), TRANSTYPE VARCHAR(20), REMTYPE VARCHAR(10), USERID VARCHAR(18));
CREATE TABLE ACCOUNTS (ACCOUNTID VARCHAR(18), NAME VARCHAR(60));
INSERT INTO PERSONAL VALUES ('A', 'T1', 1, 1);
INSERT INTO PERSONAL VALUES ('A', 'T1', 2, 0);
INSERT INTO PERSONAL VALUES ('A', 'T1 ', 3, NULL);
INSERT INTO PERSONAL VALUES ('A', NULL, 4, 0);
INSERT INTO PERSONAL VALUES ('A', NULL, 5, 0);
INSERT INTO PERSONAL VALUES ('A', 'T2', 6, 0);
INSERT INTO REMINDERS VALUES ('E1', 'event', 'popup', 'u1');
INSERT INTO REMINDERS VALUES ('E1', 'event', 'popup', 'u2');
INSERT INTO REMINDERS VALUES ('E1', 'event', 'email', 'u1');
INSERT INTO ACCOUNTS VALUES ('A', 'Checking');
CREATE TABLE BUDGET (CATID VARCHAR(18), TRANSDATE TIMESTAMP, AMOUNT NUMERIC(18,2), DELETED SMALLINT);
INSERT INTO BUDGET VALUES ('C1', '2024-03-01', 10, 0);
INSERT INTO BUDGET VALUES ('C1', '2024-03-01', 15, NULL);
INSERT INTO BUDGET VALUES ('C1', '2024-03-01', 99, 1);
INSERT INTO BUDGET VALUES ('C2', '2024-03-01', 5, 0);
)SQL";

class UpgradeKeys : public ::testing::Test {
protected:
    void SetUp() override {
        const QString templ = GetAppPath(QStringLiteral("Data"));
        kv::test::makeDatabase(templ + "/DATA.FDB", {QStringLiteral("data"), QStringLiteral("data-seed")});
        kv::db::writeTemplateStamp(templ);
        folder = GetAddrBooksPath() + QStringLiteral("Old");
        kv::test::makeDatabaseWith(folder + "/DATA.FDB", QString::fromUtf8(OldLayout));
        kv::db::writeVersionStamp(folder, QStringLiteral("0.0"));
    }
    bool active(kv::db::Connection &c, const char *index) {
        return c.scalar("SELECT COALESCE(RDB$INDEX_INACTIVE, 0) FROM RDB$INDICES WHERE RDB$INDEX_NAME = ?",
                        {QString::fromLatin1(index)})
                   .toInt() == 0;
    }
    kv::test::TempRoot root;
    QString folder;
};

} // namespace

TEST_F(UpgradeKeys, SharedKeysAreReportedAndNoRowIsLost) {
    ASSERT_TRUE(CheckProfileVersion(folder));
    auto db = kv::test::connectTo(folder + "/DATA.FDB");

    // Every row is there; T1 stays with the first live row stored, the other
    // two got new IDs; the rows without a key keep none.
    const auto rows = db->rows("SELECT AMOUNT, TRANS_ID FROM PERSONAL ORDER BY AMOUNT");
    ASSERT_EQ(rows.size(), 6);
    QStringList fresh;
    for (const auto &r : rows) {
        const int amount = r[0].value<kv::Money>().toString().toInt();
        const QString id = r[1].toString();
        switch (amount) {
        case 2: EXPECT_EQ(id, "T1"); break;
        case 4: case 5: EXPECT_TRUE(r[1].isNull()) << amount; break;
        case 6: EXPECT_EQ(id, "T2"); break;
        default:
            EXPECT_EQ(id.size(), 18) << amount;
            fresh << id;
        }
    }
    ASSERT_EQ(fresh.size(), 2);
    EXPECT_NE(fresh[0], fresh[1]);
    EXPECT_TRUE(active(*db, "IDX_PERSONAL_TRANS_ID"));
    EXPECT_THROW(db->execute("INSERT INTO PERSONAL (TRANS_ID) VALUES ('T2')"), kv::db::DbError);

    // A shared key that is no ID of its own: the rows stay, the index stays off.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM REMINDERS").toInt(), 3);
    EXPECT_FALSE(active(*db, "IDX_REMINDERS_KEY"));
    EXPECT_TRUE(active(*db, "IDX_ACCOUNTS_ACCOUNTID"));

    // Several budgets of one category and month: one live row with the sum
    // the page showed.
    const auto budgets = db->rows("SELECT CATID, AMOUNT, COALESCE(DELETED, 0) FROM BUDGET ORDER BY CATID");
    ASSERT_EQ(budgets.size(), 2);
    EXPECT_EQ(budgets[0][0].toString() + "|" + budgets[0][1].value<kv::Money>().toString() + "|" + budgets[0][2].toString(),
              "C1|25|0");
    EXPECT_EQ(budgets[1][0].toString() + "|" + budgets[1][1].value<kv::Money>().toString(), "C2|5");
    EXPECT_TRUE(active(*db, "IDX_BUDGET1"));

    // All three are on record in the data file.
    auto log = db->rows("SELECT TABLENAME, INDEXNAME, KEYVALUE, ROWSFOUND, ACTION, NEWKEY FROM UPGRADELOG "
                        "ORDER BY TABLENAME, NEWKEY");
    ASSERT_EQ(log.size(), 4);
    EXPECT_EQ(log[0][0].toString() + "|" + log[0][1].toString() + "|" + log[0][3].toString() + "|" +
                  log[0][4].toString() + "|" + log[0][5].toString(),
              "BUDGET|IDX_BUDGET1|3|MERGED|25");
    log.removeFirst();
    QStringList newKeys;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(log[i][0].toString() + "|" + log[i][1].toString() + "|" + log[i][2].toString().trimmed() + "|" +
                      log[i][3].toString() + "|" + log[i][4].toString(),
                  "PERSONAL|IDX_PERSONAL_TRANS_ID|T1|3|NEWKEY");
        newKeys << log[i][5].toString();
    }
    fresh.sort();
    EXPECT_EQ(newKeys, fresh);
    EXPECT_EQ(log[2][0].toString() + "|" + log[2][1].toString() + "|" + log[2][2].toString() + "|" + log[2][3].toString() +
                  "|" + log[2][4].toString(),
              "REMINDERS|IDX_REMINDERS_KEY|E1|event|popup|2|INDEXOFF");
    EXPECT_TRUE(log[2][5].isNull());
}
