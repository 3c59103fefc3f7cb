// The one writer of register transactions and split lines on a real data file.
#include "Connection.h"
#include "PageTestText.h"
#include "Statement.h"
#include "TestSupport.h"
#include "Transaction.h"
#include "data/RegisterRows.h"
#include <gtest/gtest.h>

using kv::pagetest::rowsOf;

namespace {

class RegisterRows : public ::testing::Test {
protected:
    void SetUp() override {
        const QString path = root.file(QStringLiteral("DATA.FDB"));
        kv::test::makeDatabase(path, {QStringLiteral("data")});
        db = kv::test::connectTo(path);
    }
    kv::test::TempRoot root;
    std::unique_ptr<kv::db::Connection> db;
};

TRegisterRow splitTransaction(const QString &transId) {
    TRegisterRow r;
    r.AccountID = QStringLiteral("A1");
    r.TransID = transId;
    r.FitID = QStringLiteral("F-") + transId;
    r.Date = QDate(2024, 2, 29);
    r.Payee = QStringLiteral("Market");
    r.Memo = QString(); // set but empty: an empty text, not NULL
    r.CatID = QStringLiteral("--split--");
    r.Category = QStringLiteral("--split--");
    r.SplitID = QStringLiteral("S-") + transId;
    r.Amount = *kv::Money::parse(QStringLiteral("-100.25"));
    r.Automatic = 1;
    r.Modified = QDateTime(QDate(2024, 3, 1), QTime(9, 30));
    return r;
}

} // namespace

TEST_F(RegisterRows, TransactionAndLinesWrittenAsGivenUnsetColumnsNull) {
    TSplitLine food;
    food.SplitID = QStringLiteral("L1");
    food.AccountID = QStringLiteral("elsewhere"); // a line goes with its transaction
    food.CatID = QStringLiteral("C1");
    food.Category = QStringLiteral("Food");
    food.Memo = QStringLiteral("bread");
    food.Amount = *kv::Money::parse(QStringLiteral("-60.25"));
    food.Modified = QDateTime(QDate(2024, 3, 1), QTime(9, 30));
    TSplitLine rest = food;
    rest.SplitID = QStringLiteral("L2");
    rest.Memo.reset();
    rest.Amount = *kv::Money::parse(QStringLiteral("-40"));
    InsertRegisterTransaction(*db, splitTransaction(QStringLiteral("T1")), {food, rest});

    EXPECT_EQ(rowsOf(*db, "SELECT ACCOUNTID, TRANS_ID, FITID, TRANSDATE, PAYEE, '[' || MEMO || ']', NUM, TAG, CATID, CATEGORY, "
                             "SPLITID, AMOUNT, AUTOMATIC, PAYTYPE, DIRTY, MODIFIED, DELETED, FLAG FROM PERSONAL"),
              QStringList({"A1|T1|F-T1|2024-02-29|Market|[]|<null>|<null>|--split--|--split--|S-T1|-100.25|1|<null>|1|2024-03-01 09:30:00|0|<null>"}));
    EXPECT_EQ(rowsOf(*db, "SELECT ACCOUNTID, TRANS_ID, SPLITID, FITID, TRANSDATE, CATID, CATEGORY, PAYEE, MEMO, AMOUNT, DIRTY, "
                             "DELETED FROM PERSONALSPLIT ORDER BY SPLITID"),
              QStringList({"A1|T1|L1|<null>|2024-02-29|C1|Food|<null>|bread|-60.25|1|0",
                           "A1|T1|L2|<null>|2024-02-29|C1|Food|<null>|<null>|-40|1|0"}));

    // A line added alone is written as it stands; no date is NULL.
    TSplitLine alone = rest;
    alone.SplitID = QStringLiteral("L3");
    alone.TransID = QStringLiteral("T1");
    InsertSplitLine(*db, alone);
    EXPECT_EQ(rowsOf(*db, "SELECT ACCOUNTID, TRANSDATE FROM PERSONALSPLIT WHERE SPLITID = 'L3'"), QStringList({"elsewhere|<null>"}));
}

TEST_F(RegisterRows, ManyRowsInTheCallersTransactionPreparedOnceAndRolledBackWhole) {
    db->execute("SELECT 1 FROM RDB$DATABASE"); // the connection attached
    const long long before = kv::db::Statement::preparesDone();
    {
        kv::db::TransactionScope tx(*db);
        TSplitLine line;
        for (int i = 0; i < 40; ++i) {
            line.SplitID = QStringLiteral("L%1").arg(i);
            InsertRegisterTransaction(*db, splitTransaction(QStringLiteral("T%1").arg(i)), {line});
        }
        EXPECT_EQ(kv::db::Statement::preparesDone() - before, 2);
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM PERSONALSPLIT").toInt(), 40);
        // A taken key fails the row; the caller's work goes as a whole.
        EXPECT_THROW(InsertRegisterTransaction(*db, splitTransaction(QStringLiteral("T0"))), kv::db::DbError);
    }
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM PERSONAL").toInt(), 0);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM PERSONALSPLIT").toInt(), 0);
}
