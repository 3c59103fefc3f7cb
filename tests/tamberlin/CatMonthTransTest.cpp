// One category's month from the budget pages, through the method table: the
// list and the edit form against golden files, and the post of the form as
// a table of cases (new and edited rows, outflow and inflow, a move to
// another account) checking the stored row and both end balances; refusals
// and bad input change nothing.
#include "Clock.h"
#include "DataSet.h"
#include "WebFixture.h"
#include "interface/uInterface.h"
#include <QFile>
#include <gtest/gtest.h>
#include "PageTestText.h"

using kv::test::WebRoot;

namespace {

using kv::pagetest::vars;
using kv::pagetest::goldenText;
using kv::pagetest::rowsOf;

// Separates the fields of a posted form: the post test appends it after each field before passing
// the string to PostTransaction.
const QChar E(0xFF);
// The CATIDs are 18 characters, as the key needs.
const QString kFood = QStringLiteral("CATFOOD00000000001");
// Rent has only a split line in March, so its month table has no rows of its own to list.
const QString kRent = QStringLiteral("CATRENT00000000002");
// Builds the month key the methods read: the 18-character CATID followed by MMYYYY. For example,
// key(kFood, "032024") is kFood with "032024" appended, 24 characters in all.
QString key(const QString &catid, const char *monthYear) { return catid + QLatin1String(monthYear); }

// March 2024 of Groceries: an outflow of 40.00 (A1), an inflow of 25.00 (A2),
// a deleted row, a split line of 10.00 of a payment of 60.00 and an orphan
// line; April holds one more row. Rent has only a split line in March.
void fill(kv::db::Connection &c) {
    // Clears the categories but keeps any row whose CATID begins with "--", the form that the
    // split marker named by p1 takes.
    c.execute("DELETE FROM CATEGORY WHERE CATID NOT STARTING WITH '--'");
    // The end balances match the live rows: A1 is -40 (t1) - 60 (p1) - 15 (t4) = -115, with the
    // deleted t3 left out; A2 is t2's 25; the deleted A9 holds 0. The post test checks this sum
    // after every case.
    c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED) VALUES ('A1', 'Everyday', 'Checking', -115, 0)");
    c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED) VALUES ('A2', 'Visa & <Co>', 'CCard', 25, 0)");
    c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED) VALUES ('A9', 'Closed', 'Checking', 0, 1)");
    c.execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, DESCRIPT, TYPEMAIN, DELETED) VALUES (?, 'Food', 'Groceries', 'Weekly <shop>', 'Expenses', 0)",
              {kFood});
    c.execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, DESCRIPT, TYPEMAIN, DELETED) VALUES (?, 'Home', 'Rent', '', 'Expenses', 0)", {kRent});
    // Each row is stored with DIRTY 0, so after a post the only row with DIRTY 1 is the one the
    // post wrote.
    auto trans = [&](const char *acc, const char *id, const char *date, const char *payee, const char *amount, const QString &catid,
                     const char *category, int deleted = 0) {
        c.execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, TRANSDATE, PAYEE, MEMO, AMOUNT, CATID, CATEGORY, DIRTY, DELETED) "
                  "VALUES (?, ?, ?, ?, 'm', ?, ?, ?, 0, ?)",
                  {acc, id, QDate::fromString(QLatin1String(date), Qt::ISODate), payee, amount, catid, category, deleted});
    };
    trans("A1", "t1", "2024-03-03", "Shop \"1\" <b>", "-40", kFood, "Groceries");
    trans("A2", "t2", "2024-03-20", "Refund", "25", kFood, "Groceries");
    // Deleted, so it is kept out of A1's balance and refused when a post names it.
    trans("A1", "t3", "2024-03-04", "Deleted", "-99", kFood, "Groceries", 1);
    // In April, so neither the March nor the May table lists it, though it counts in A1's balance.
    trans("A1", "t4", "2024-04-01", "April", "-15", kFood, "Groceries");
    // The payment's own CATID and CATEGORY are the split marker; its lines carry the real
    // categories.
    trans("A1", "p1", "2024-03-10", "Market", "-60", "--split--", "--split--");
    auto line = [&](const char *trans, const char *id, const QString &catid, const char *amount) {
        c.execute("INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, TRANSDATE, PAYEE, AMOUNT, CATID, DIRTY, DELETED) "
                  "VALUES ('A1', ?, ?, DATE '2024-03-10', 'Market', ?, ?, 0, 0)",
                  {trans, id, amount, catid});
    };
    line("p1", "s1", kFood, "-10");
    line("p1", "s2", kRent, "-50");
    line("gone", "s9", kFood, "-7"); // its transaction is not there
}

} // namespace

// Each test starts with the clock fixed, a data file named Shop and the rows of fill; the clock is
// reset after each test.
class CatMonth : public ::testing::Test {
protected:
    void SetUp() override {
        // This fixed time is the one the post test expects in MODIFIED of every posted row.
        kv::Clock::setFixed(QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
        web.addDataFile(QStringLiteral("Shop"));
        db = web.dataFile(QStringLiteral("Shop"));
        fill(*db);
    }
    void TearDown() override { kv::Clock::reset(); }

    // A fresh TBudget serves each call. The method is found by name and its reply string is
    // returned, while refusals that throw come out as EBudgetError.
    QString call(const char *method, QStringList args) {
        TBudget b;
        return b.CallByName(QLatin1String(method), args);
    }
    // GetCatMonthTrans takes the data file, an empty second argument and the month key as MyMonth.
    QString table(const QString &k) { return call("GetCatMonthTrans", {"Shop", "", vars({"MyMonth=" + k})}); }
    QString post(std::initializer_list<QString> fields) { return call("PostTransaction", {"Shop", vars(fields), ""}); }
    // Snapshots every PERSONAL row, split line and end balance, with "--" between the tables, so a
    // test can show that a series of calls left all three unchanged.
    QStringList everything() {
        QStringList all;
        for (const char *sql : {"SELECT ACCOUNTID, TRANS_ID, TRANSDATE, PAYEE, MEMO, AMOUNT, CATID, CATEGORY, DIRTY, MODIFIED FROM PERSONAL ORDER BY TRANS_ID",
                                "SELECT ACCOUNTID, TRANS_ID, SPLITID, TRANSDATE, DIRTY FROM PERSONALSPLIT ORDER BY SPLITID",
                                "SELECT ACCOUNTID, ENDBALANCE FROM ACCOUNTS ORDER BY ACCOUNTID"})
            all << rowsOf(*db, QString::fromLatin1(sql)) << QStringLiteral("--");
        return all;
    }

    WebRoot web;
    std::unique_ptr<kv::db::Connection> db;
};

TEST_F(CatMonth, MonthTableMatchesTheGoldenPage) {
    const QString march = table(key(kFood, "032024"));
    EXPECT_EQ(march, goldenText("category-month-march-2024.html", march));
    // Only split lines: no Outflow/Inflow heading and no blank row before the notices.
    const QString rent = table(key(kRent, "032024"));
    EXPECT_FALSE(rent.contains("<b>Outflow</b>"));
    EXPECT_TRUE(rent.contains("<tr><td colspan=2>&nbsp;</td></tr><tr><td colspan=4><b>These are part of a split transaction</b>"));
    EXPECT_TRUE(rent.contains("<tr><td colspan=3 class=\"MytdBalHigh\"><b>Total</b></td>"));
    // No rows: the head, the notice and the end.
    EXPECT_TRUE(table(key(kFood, "052024"))
                    .endsWith("<tr><td colspan=2>&nbsp;</td></tr><tr><td colspan=3><b>There are no transactions for this category</b> </td></tr></table>"));
    // Each bad key fails with EBudgetError: letters for the month, month 13, no year, letters for
    // the year.
    for (const char *bad : {"xx2024", "132024", "03", "03abcd"})
        EXPECT_THROW(table(key(kFood, bad)), EBudgetError) << bad;
}

TEST_F(CatMonth, EditFormMatchesTheGoldenPages) {
    // The edit form takes the month key as themonth and the transaction id as MyMonth.
    const QString edit = call("GetEditCatMonthTrans", {"Shop", "", vars({"themonth=" + key(kFood, "032024"), "MyMonth=t1"})});
    EXPECT_EQ(edit, goldenText("category-month-edit.html", edit));
    // MyMonth=new asks for an empty form, here for March 2014 rather than the clock's year.
    const QString fresh = call("GetEditCatMonthTrans", {"Shop", "", vars({"themonth=" + key(kFood, "032014"), "MyMonth=new"})});
    EXPECT_EQ(fresh, goldenText("category-month-new.html", fresh));
    // The deposit's own account is the chosen one, its amount in the inflow.
    const QString deposit = call("GetEditCatMonthTrans", {"Shop", "", vars({"themonth=" + key(kFood, "032024"), "MyMonth=t2"})});
    // The account's name is escaped inside its option.
    EXPECT_TRUE(deposit.contains("<option selected value=\"A2\">Visa &amp; &lt;Co&gt;</option>"));
    EXPECT_TRUE(deposit.contains("name=\"amountout\" type=\"tel\" value=\"\""));
    EXPECT_TRUE(deposit.contains("name=\"amountin\" type=\"tel\" value=\"25.00\""));
}

// Each case starts from fill's rows, posts one form and checks the written row, all three balances
// and MODIFIED.
TEST_F(CatMonth, PostStoresTheRowAndBothEndBalances) {
    const QString food = kFood;
    // Worked from A1 -115 and A2 25: a new outflow of 25 gives -140; an inflow of 1,234.50 to A2
    // gives 1259.5; t1 turned from -40 to +40 adds 80, giving -35; t2 moved takes 25 off A2 and
    // puts -7.25 on A1, giving -122.25 (the outflow wins over the inflow); p1 moved gives 60 back
    // to A1 (-55) and takes it from A2 (-35).
    const struct {
        const char *name;
        QStringList fields;
        QStringList row;       // ACCOUNTID|TRANSDATE|PAYEE|MEMO|AMOUNT|CATID|CATEGORY|DIRTY of the posted row
        QStringList balances;  // A1, A2, A9
        QStringList lines;     // ACCOUNTID|TRANSDATE of p1's lines
    } cases[] = {
        {"new outflow",
         {"transdate=03/15/2024", "accounttype=A1", "transid=new", "catid=" + food, "PAYEE=Smith, Jones & Co", "MEMO=a,b&c", "amountout=25.00",
          "amountin="},
         {"A1|2024-03-15|Smith, Jones & Co|a,b&c|-25|" + food + "|Groceries|1"},
         {"-140", "25", "0"}, {}},
        {"new inflow with a thousands separator, an encoded date",
         {"transdate=03%2F15%2F2014", "accounttype=A2", "transid=new", "catid=" + food, "PAYEE=x", "MEMO=", "amountout=", "amountin=1,234.50"},
         {"A2|2014-03-15|x||1234.5|" + food + "|Groceries|1"},
         {"-115", "1259.5", "0"}, {}},
        {"new without an amount",
         {"transdate=3/1/2024", "accounttype=A1", "transid=new", "catid=" + food, "PAYEE=", "MEMO=", "amountout=", "amountin="},
         {"A1|2024-03-01|||0|" + food + "|Groceries|1"},
         {"-115", "25", "0"}, {}},
        {"an outflow edited into an inflow",
         {"transdate=03/03/2024", "accounttype=A1", "transid=t1", "catid=" + food, "PAYEE=Shop", "MEMO=m", "amountout=", "amountin=40"},
         {"A1|2024-03-03|Shop|m|40|" + food + "|Groceries|1"},
         {"-35", "25", "0"}, {}},
        {"an inflow edited into an outflow and moved to another account",
         {"transdate=03/21/2024", "accounttype=A1", "transid=t2", "catid=" + food, "PAYEE=Refund", "MEMO=", "amountout=7.25", "amountin=9"},
         {"A1|2024-03-21|Refund||-7.25|" + food + "|Groceries|1"},
         {"-122.25", "0", "0"}, {}},
        {"a split transaction moved: its lines go with it, it stays split",
         {"transdate=03/11/2024", "accounttype=A2", "transid=p1", "catid=" + food, "PAYEE=Market", "MEMO=", "amountout=60", "amountin="},
         {"A2|2024-03-11|Market||-60|--split--|--split--|1"},
         {"-55", "-35", "0"},
         {"A2|2024-03-11", "A2|2024-03-11"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // All four tables are emptied and refilled, so each case begins from the same balances and
        // not from the previous case's result.
        for (const char *t : {"PERSONAL", "PERSONALSPLIT", "ACCOUNTS", "CATEGORY"}) db->execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        fill(*db);
        QString fields;
        // Every field, the last one included, is followed by E.
        for (const QString &f : c.fields) fields += f + E;
        EXPECT_EQ(call("PostTransaction", {"Shop", fields, ""}), "Post success");
        EXPECT_EQ(rowsOf(*db, "SELECT ACCOUNTID, TRANSDATE, PAYEE, MEMO, AMOUNT, CATID, CATEGORY, DIRTY FROM PERSONAL WHERE DIRTY = 1"), c.row);
        EXPECT_EQ(rowsOf(*db, "SELECT ENDBALANCE FROM ACCOUNTS ORDER BY ACCOUNTID"), c.balances);
        EXPECT_EQ(rowsOf(*db, "SELECT DISTINCT MODIFIED FROM PERSONAL WHERE DIRTY = 1"), QStringList{"2024-03-15 12:00:00"});
        // Only the split case names lines to check; they must follow p1 to its new account and
        // date.
        if (!c.lines.isEmpty()) {
            EXPECT_EQ(rowsOf(*db, "SELECT ACCOUNTID, TRANSDATE FROM PERSONALSPLIT WHERE TRANS_ID = 'p1' ORDER BY SPLITID"), c.lines);
        }
        // The stored balance is the sum of the live rows.
        EXPECT_EQ(rowsOf(*db, "SELECT A.ACCOUNTID FROM ACCOUNTS A WHERE A.ENDBALANCE <> (SELECT COALESCE(SUM(P.AMOUNT), 0) FROM PERSONAL P "
                              "WHERE P.ACCOUNTID = A.ACCOUNTID AND P.DELETED = 0) AND A.DELETED = 0"),
                  QStringList());
    }
    // Two new posts make two rows.
    const QStringList twice{"transdate=03/15/2024", "accounttype=A1", "transid=new", "catid=" + food, "amountin=1"};
    QString fields;
    for (const QString &f : twice) fields += f + E;
    // The same form is posted twice: each "new" must get its own TRANS_ID rather than overwrite
    // the first.
    call("PostTransaction", {"Shop", fields, ""});
    call("PostTransaction", {"Shop", fields, ""});
    EXPECT_EQ(rowsOf(*db, "SELECT COUNT(DISTINCT TRANS_ID) FROM PERSONAL WHERE DIRTY = 1 AND AMOUNT = 1"), QStringList{"2"});
}

TEST_F(CatMonth, RefusedPostsChangeNothing) {
    // The snapshot taken before any refused call, compared at the end.
    const QStringList before = everything();
    const QString food = kFood;
    // No account, an account that is not there (or deleted), a transaction that is not there.
    for (const char *acc : {"accounttype=", "accounttype=undefined", "accounttype=nope", "accounttype=A9"})
        EXPECT_TRUE(post({"transdate=03/15/2024", QString::fromLatin1(acc), "transid=t1", "catid=" + food, "amountout=5"}).startsWith("Error: "))
            << acc;
    // A form with no accounttype field at all is refused just as an empty one is.
    EXPECT_TRUE(post({"transdate=03/15/2024", "transid=new", "catid=" + food, "amountout=5"}).startsWith("Error: "));
    // A missing id, the deleted t3 and an empty id are all refused.
    for (const char *t : {"transid=nope", "transid=t3", "transid="})
        EXPECT_TRUE(post({"transdate=03/15/2024", "accounttype=A1", QString::fromLatin1(t), "catid=" + food, "amountout=5"}).startsWith("Error: "))
            << t;
    // Amounts and dates that are none fail the call.
    for (const char *bad : {"amountout=abc", "amountin=1.2.3", "amountout=5x"})
        EXPECT_THROW(post({"transdate=03/15/2024", "accounttype=A1", "transid=t1", "catid=" + food, QString::fromLatin1(bad)}), EBudgetError) << bad;
    // Dates must be real and written as month/day/year. Feb 30, ISO order, an empty value,
    // letters, encoded plus signs and a fourth part each throw.
    for (const char *date : {"transdate=02/30/2024", "transdate=2024-03-01", "transdate=", "transdate=a/b/c",
                             "transdate=%2B3/15/%2B2024", "transdate=03/15/2024/9"})
        EXPECT_THROW(post({QString::fromLatin1(date), "accounttype=A1", "transid=new", "catid=" + food, "amountout=5"}), EBudgetError) << date;
    // Neither the refused replies nor the throws wrote anything.
    EXPECT_EQ(everything(), before);
}
