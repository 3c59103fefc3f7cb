// How the envelope budget's loader finds the transactions of the on-budget
// accounts: by their IDs, as the database compares them, in as many
// statements as the number of accounts needs, with the budgets and the
// opening balances read once.
#include "data/BudgetEngine.h"
#include "data/BudgetLoader.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

using namespace kv::budget;
using kv::Money;

namespace {

Money m(const char *text) { return *Money::parse(QString::fromLatin1(text)); }

const QDate kMarch(2024, 3, 1);

class BudgetAccounts : public ::testing::Test {
protected:
    void SetUp() override {
        path = root.file("Accounts/DATA.FDB");
        kv::test::makeDatabase(path, {"data", "data-seed"});
        db = kv::test::connectTo(path);
        db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES "
                    "('c-shop', 'Test', 'Shopping', 'Expenses', 0)");
        db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES "
                    "('c-line', 'Test', 'Split lines', 'Expenses', 0)");
        db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES "
                    "('c-xfer', 'Test', '[Savings]', 'Transfers', 0)");
        db->execute("INSERT INTO BUDGET (CATID, TRANSDATE, AMOUNT, DELETED, FITID) VALUES "
                    "('c-shop', TIMESTAMP '2024-03-01 00:00:00', 40, 0, 'b1')");
    }
    // count accounts a0, a1, ... with BUDGETACC onBudget, each with one
    // transaction of -1 in c-shop in March 2024. Variables are written ": I"
    // so that the data layer does not take them for parameters.
    void addAccounts(int count, int onBudget) {
        db->execute(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < %1) DO BEGIN "
                                   "INSERT INTO ACCOUNTS (ACCOUNTID, NAME, BUDGETACC, DELETED) VALUES "
                                   "('a' || : I, 'Account ' || : I, %2, 0); "
                                   "INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, CATID, PAYEE, AMOUNT, TRANSDATE, DELETED) "
                                   "VALUES ('a' || : I, 't' || : I, 'c-shop', 'Shop', -1, DATE '2024-03-10', 0); "
                                   "I = I + 1; END END")
                        .arg(count)
                        .arg(onBudget));
    }
    Result compute(const QDate &first = kMarch) { return kv::budget::compute(load(*db, first), first); }
    Money outflow(const Result &r, const char *catId, int column = 1) {
        const int i = r.indexOf(QString::fromLatin1(catId));
        EXPECT_GE(i, 0) << catId;
        return i < 0 ? Money() : r.rows[i].outflow[column];
    }
    Money budget(const Result &r, const char *catId, int column = 1) {
        const int i = r.indexOf(QString::fromLatin1(catId));
        EXPECT_GE(i, 0) << catId;
        return i < 0 ? Money() : r.rows[i].budget[column];
    }

    kv::test::TempRoot root;
    QString path;
    std::unique_ptr<kv::db::Connection> db;
};

} // namespace

TEST_F(BudgetAccounts, ManyOnBudgetAccountsCountEachTransactionOnce) {
    // More accounts than one statement takes: the reads are split, and what
    // is not per account (budgets, opening balances) still counts once.
    addAccounts(1100, 1);
    // A split transaction of the last account, and an opening balance.
    db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, CATID, PAYEE, AMOUNT, TRANSDATE, DELETED) VALUES "
                "('a1099', 's1', '--split--', 'Shop', -7, DATE '2024-03-11', 0)");
    db->execute("INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, CATID, AMOUNT, TRANSDATE, DELETED) VALUES "
                "('a1099', 's1', 'l1', 'c-line', -7, DATE '2024-03-11', 0)");
    db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, CATID, PAYEE, AMOUNT, TRANSDATE, DELETED) VALUES "
                "('a0', 'o1', 'c-xfer', 'Opening balance', 500, DATE '2024-03-01', 0)");
    const Result r = compute();
    EXPECT_EQ(outflow(r, "c-shop"), m("-1100"));
    EXPECT_EQ(outflow(r, "c-line"), m("-7"));
    EXPECT_EQ(outflow(r, "c-xfer"), m("500"));
    EXPECT_EQ(budget(r, "c-shop"), m("40"));
    EXPECT_EQ(r.totals.income[1], m("500"));
}

TEST_F(BudgetAccounts, WithoutOnBudgetAccountsOnlyBudgetsCount) {
    addAccounts(3, 0);
    db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, CATID, PAYEE, AMOUNT, TRANSDATE, DELETED) VALUES "
                "('a0', 'o1', 'c-xfer', 'Opening balance', 500, DATE '2024-03-01', 0)");
    const Input in = load(*db, kMarch);
    EXPECT_TRUE(in.outflows.isEmpty());
    ASSERT_EQ(in.budgets.size(), 1);
    EXPECT_EQ(in.budgets[0].amount, m("40"));
}

TEST_F(BudgetAccounts, AccountIdsCompareAsTheDatabaseComparesThem) {
    // The database ignores trailing blanks when it compares texts: a
    // transaction whose account ID differs by them belongs to the account.
    addAccounts(2, 1);
    db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, CATID, PAYEE, AMOUNT, TRANSDATE, DELETED) VALUES "
                "('a1  ', 'p1', 'c-shop', 'Shop', -10, DATE '2024-03-12', 0)");
    // The same ID twice among the accounts (a data file whose upgrade left
    // the unique index off) still counts each row once.
    db->execute("ALTER INDEX IDX_ACCOUNTS_ACCOUNTID INACTIVE");
    db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, BUDGETACC, DELETED) VALUES ('a0', 'Copy', 1, 0)");
    db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, BUDGETACC, DELETED) VALUES ('a0 ', 'Copy', 1, 0)");
    EXPECT_EQ(outflow(compute(), "c-shop"), m("-12"));
}

TEST_F(BudgetAccounts, CategoryIdsMatchExactlyAsStored) {
    addAccounts(1, 1);
    // Eighteen letters, 36 bytes in UTF-8.
    const QString accented = QStringLiteral("éééééééééééééééééé");
    db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES (?, 'Test', 'Été', 'Expenses', 0)",
                {accented});
    db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, CATID, PAYEE, AMOUNT, TRANSDATE, DELETED) VALUES "
                "('a0', 'p1', ?, 'Shop', -3, DATE '2024-03-12', 0)",
                {accented});
    db->execute("INSERT INTO BUDGET (CATID, TRANSDATE, AMOUNT, DELETED, FITID) VALUES "
                "(?, TIMESTAMP '2024-03-01 00:00:00', 9, 0, 'b2')",
                {accented});
    // Trailing blanks make another ID: the row belongs to no category.
    db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, CATID, PAYEE, AMOUNT, TRANSDATE, DELETED) VALUES "
                "('a0', 'p2', 'c-shop ', 'Shop', -100, DATE '2024-03-12', 0)");
    const Result r = compute();
    const int i = r.indexOf(accented);
    ASSERT_GE(i, 0);
    EXPECT_EQ(r.rows[i].outflow[1], m("-3"));
    EXPECT_EQ(r.rows[i].budget[1], m("9"));
    EXPECT_EQ(outflow(r, "c-shop"), m("-1"));
}
