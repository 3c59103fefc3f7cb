// The envelope budget computation: a table of cases on plain inputs, and the
// loader's selection of what counts on a real data file.
#include "data/BudgetEngine.h"
#include "data/BudgetLoader.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <initializer_list>

using namespace kv::budget;
using kv::Money;

namespace {

// Parses and dereferences without a check; every text the tests pass in is a valid amount.
Money m(const char *text) { return *Money::parse(QString::fromLatin1(text)); }
// The day defaults to 1, so d(2024, 3) is the first of March.
QDate d(int y, int mo, int day = 1) { return QDate(y, mo, day); }

// One category of each kind plus a second Expenses one. The third field is the kind (typeMain)
// that the engine checks. The rows of a Result follow this order.
const QVector<Category> kCats = {
    {"food", "Groceries", "Expenses", "Food"},
    {"rent", "Rent", "Expenses", "Housing"},
    {"sal", "Salary", "Income", "Salary"},
    {"xfer", "[Savings]", "Transfers", "[Savings]"},
};

// One expected figure: a row field ('b' budget, 'o' outflow, 'l' balance) of a
// category, or ('t') a totals row by name.
struct Check {
    // A category id, or for 't' one of notbudget, overspent, income or budget; any other name
    // reads available.
    const char *what;
    char field;
    // Column 0 is history, 1 is the first month shown, and so on up to 6.
    int column;
    const char *value;
};

// first is the month shown in column 1. budgets and outflows are the engine's Entry inputs.
struct Case {
    const char *name;
    QDate first;
    QVector<Entry> budgets, outflows;
    std::vector<Check> checks;
};

// Maps a Check to the figure it names. Totals are chosen by name; rows are found by category id
// through indexOf.
Money figure(const Result &r, const Check &c) {
    if (c.field == 't') {
        const QString n = QString::fromLatin1(c.what);
        const Totals &t = r.totals;
        const Amounts &a = n == "notbudget" ? t.notBudget
                           : n == "overspent" ? t.overspent
                           : n == "income"    ? t.income
                           : n == "budget"    ? t.budget
                                              : t.available;
        return a[c.column];
    }
    const int i = r.indexOf(QString::fromLatin1(c.what));
    if (i < 0) ADD_FAILURE() << "no row " << c.what;
    const Row &row = r.rows[i];
    return (c.field == 'b' ? row.budget : c.field == 'o' ? row.outflow : row.balance)[c.column];
}

} // namespace

TEST(BudgetEngine, TableOfCases) {
    // Worked example for the carried-balance case: food gets 20 in March, so column 1 is 20. April
    // adds 10 and spends 40, so column 2 is 20 + 10 - 40 = -10. That negative balance does not
    // carry, so column 3 is 0.
    const std::vector<Case> cases = {
        {"nothing at all gives zeros everywhere", d(2024, 3), {}, {},
         {{"food", 'l', 1, "0"}, {"available", 't', 0, "0"}, {"available", 't', 6, "0"}}},
        {"a positive balance carries into every later month", d(2024, 3),
         {{"food", d(2024, 3), m("100")}}, {{"food", d(2024, 3, 15), m("-70")}},
         {{"food", 'l', 1, "30"}, {"food", 'l', 2, "30"}, {"food", 'l', 6, "30"},
          {"budget", 't', 1, "-100"}, {"available", 't', 1, "-100"}, {"notbudget", 't', 2, "-100"},
          {"available", 't', 6, "-100"}, {"overspent", 't', 1, "0"}}},
        {"an overspent envelope starts the next month empty; the totals take the loss", d(2024, 3),
         {{"food", d(2024, 3), m("100")}}, {{"food", d(2024, 3, 9), m("-150")}},
         {{"food", 'l', 1, "-50"}, {"food", 'l', 2, "0"}, {"overspent", 't', 1, "-50"},
          {"overspent", 't', 2, "0"}, {"available", 't', 1, "-150"}, {"available", 't', 4, "-150"}}},
        {"a carried balance covers part of the next month's spending", d(2024, 3),
         {{"food", d(2024, 3), m("20")}, {"food", d(2024, 4), m("10")}}, {{"food", d(2024, 4, 2), m("-40")}},
         {{"food", 'l', 1, "20"}, {"food", 'l', 2, "-10"}, {"food", 'l', 3, "0"}, {"overspent", 't', 2, "-10"}}},
        {"income raises what is available and carries on; income rows keep no balance", d(2024, 3),
         {{"food", d(2024, 3), m("200")}}, {{"sal", d(2024, 3, 25), m("500")}},
         {{"sal", 'o', 1, "500"}, {"sal", 'l', 1, "0"}, {"income", 't', 1, "500"},
          {"available", 't', 1, "300"}, {"notbudget", 't', 2, "300"}, {"available", 't', 2, "300"}}},
        {"a budget on an income category adds to income", d(2024, 3),
         {{"sal", d(2024, 3), m("-1000")}}, {{"sal", d(2024, 3, 1), m("1000")}},
         {{"income", 't', 1, "0"}, {"budget", 't', 1, "0"}}},
        {"column 0 is everything before the month shown, without the carry rule", d(2024, 3),
         {{"food", d(2023, 1), m("50")}, {"food", d(2024, 2), m("50")}},
         {{"food", d(2022, 12, 31), m("-30")}, {"food", d(2024, 2, 29), m("-150")}, {"food", QDate(), m("-1")}},
         {{"food", 'b', 0, "100"}, {"food", 'o', 0, "-181"}, {"food", 'l', 0, "-81"}, {"food", 'l', 1, "0"},
          {"overspent", 't', 0, "-81"}, {"budget", 't', 0, "-100"}, {"available", 't', 0, "-181"},
          {"notbudget", 't', 1, "-181"}, {"notbudget", 't', 0, "0"}}},
        {"December runs into January and February of the next year", d(2024, 12),
         {{"rent", d(2025, 1), m("900")}, {"rent", d(2025, 2), m("900")}, {"rent", d(2025, 6), m("900")}},
         {{"rent", d(2024, 12, 31), m("-5")}, {"rent", d(2025, 5, 31), m("-7")}, {"rent", d(2025, 6, 1), m("-9")}},
         {{"rent", 'o', 1, "-5"}, {"rent", 'b', 2, "900"}, {"rent", 'b', 3, "900"}, {"rent", 'o', 6, "-7"},
          {"rent", 'b', 6, "0"}, {"rent", 'l', 6, "1793"}, {"budget", 't', 6, "0"}}},
        {"transfer amounts count as income; budgets on transfer categories count nowhere", d(2024, 3),
         {{"xfer", d(2024, 3), m("40")}}, {{"xfer", d(2024, 3, 1), m("2500")}},
         {{"xfer", 'l', 1, "0"}, {"income", 't', 1, "2500"}, {"budget", 't', 1, "0"}, {"available", 't', 1, "2500"}}},
        {"amounts of unknown categories are left out", d(2024, 3),
         {{"gone", d(2024, 3), m("100")}}, {{"gone", d(2024, 3), m("-100")}},
         {{"budget", 't', 1, "0"}, {"available", 't', 1, "0"}, {"overspent", 't', 1, "0"}}},
        {"cents stay exact", d(2024, 3),
         {{"food", d(2024, 3), m("0.10")}, {"food", d(2024, 3), m("0.20")}}, {{"food", d(2024, 3), m("-0.30")}},
         {{"food", 'b', 1, "0.30"}, {"food", 'l', 1, "0"}, {"overspent", 't', 1, "0"}}},
    };
    // Trace of the December case: the -5 of Dec 31 makes column 1 overspent. A negative balance
    // does not carry, so column 2 is 0 + 900, column 3 adds February's 900, and column 6 (May)
    // spends 7, giving 1793. June's budget and outflow fall outside the window.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case runs on the same kCats, so each Result has four rows. Entries under an id not
        // in kCats, such as "gone", add to nothing.
        const Result r = compute(Input{kCats, c.budgets, c.outflows}, c.first);
        EXPECT_EQ(r.rows.size(), kCats.size());
        // Column 0 case: budgets 50 + 50 = 100 and outflows -30 - 150 - 1 = -181, the dateless
        // entry included, give a balance of -81. Column 1 still starts at 0, and column 0's
        // available is -81 + -100 = -181.
        for (const Check &k : c.checks)
            EXPECT_EQ(figure(r, k), m(k.value)) << k.what << " " << k.field << k.column;
        // The running total: available = carried + overspent + income + budget, carried on.
        for (int col = 0; col < Columns; ++col) {
            const Totals &t = r.totals;
            EXPECT_EQ(t.available[col], t.notBudget[col] + t.overspent[col] + t.income[col] + t.budget[col]);
            if (col > 0) {
                EXPECT_EQ(t.notBudget[col], t.available[col - 1]);
            }
        }
    }
}

TEST(BudgetEngine, ColumnsOfDates) {
    const QDate first = d(2024, 11);
    // The window starts in November 2024. Any earlier date, or an invalid one, is column 0.
    // November is 1, April 2025 is 6, and May 2025 is past the window, so -1.
    EXPECT_EQ(columnOf(first, d(2024, 10, 31)), 0);
    EXPECT_EQ(columnOf(first, d(1999, 1, 1)), 0);
    EXPECT_EQ(columnOf(first, QDate()), 0);
    EXPECT_EQ(columnOf(first, d(2024, 11, 1)), 1);
    EXPECT_EQ(columnOf(first, d(2024, 12, 31)), 2);
    EXPECT_EQ(columnOf(first, d(2025, 1, 1)), 3);
    EXPECT_EQ(columnOf(first, d(2025, 4, 30)), 6);
    EXPECT_EQ(columnOf(first, d(2025, 5, 1)), -1);
}

TEST(BudgetEngine, RowsKeepTheOrderGivenAndTheFirstOfARepeatedKey) {
    QVector<Category> cats = kCats;
    // A second category with the key food gets its own row, the fifth. Food's budget still goes
    // only to the first row.
    cats.push_back({"food", "Groceries again", "Expenses", "Zed"});
    // The given date is the 17th, but firstMonth comes back as the 1st. monthOf(6) is five months
    // later, August.
    const Result r = compute(Input{cats, {{"food", d(2024, 3), m("10")}}, {}}, d(2024, 3, 17));
    ASSERT_EQ(r.rows.size(), 5);
    EXPECT_EQ(r.firstMonth, d(2024, 3));
    EXPECT_EQ(r.monthOf(6), d(2024, 8));
    EXPECT_EQ(r.rows[0].budget[1], m("10"));
    EXPECT_EQ(r.rows[4].budget[1], Money());
    EXPECT_EQ(r.totals.budget[1], m("-10"));
}

TEST(BudgetEngine, KindsCountWithoutTheBlanksAroundThem) {
    // Kinds as older data files and imports store them.
    QVector<Category> padded = kCats;
    // Blanks around typeMain are ignored. Otherwise the word must match exactly: "Expense" and
    // "income" are not kinds.
    padded[0].typeMain = "Expenses ";
    padded[2].typeMain = " Income  ";
    padded[3].typeMain = "Transfers ";
    const Input plain{kCats, {{"food", d(2024, 3), m("100")}, {"sal", d(2024, 3), m("5")}},
                      {{"food", d(2024, 3, 9), m("-150")}, {"sal", d(2024, 3, 25), m("500")},
                       {"xfer", d(2024, 3, 1), m("40")}}};
    Input blanks = plain;
    blanks.categories = padded;
    // In plain, column 1 works out as follows. Food is 100 - 150 = -50 overspent. Salary's 500
    // plus its budget of 5 makes 505 income, and the transfer's 40 is income too. Food's budget
    // counts -100, so available is 395.
    const Result a = compute(plain, d(2024, 3)), b = compute(blanks, d(2024, 3));
    for (int i = 0; i < a.rows.size(); ++i) {
        EXPECT_EQ(b.rows[i].balance, a.rows[i].balance) << i;
        EXPECT_EQ(b.rows[i].outflow, a.rows[i].outflow) << i;
    }
    EXPECT_EQ(b.totals.income, a.totals.income);
    EXPECT_EQ(b.totals.overspent, a.totals.overspent);
    EXPECT_EQ(b.totals.available, a.totals.available);
    // Overspent, income with its budget, the transfer, and what was budgeted.
    EXPECT_EQ(a.totals.available[1], m("-50") + m("505") + m("40") - m("100"));
    EXPECT_TRUE(isExpenses(padded[0].typeMain));
    EXPECT_FALSE(isExpenses(QStringLiteral("Expense")));
    EXPECT_FALSE(isIncome(QStringLiteral("income"))); // the letter case counts
}

// What the loader counts, on a data file where each category shows one rule.
class BudgetLoad : public ::testing::Test {
protected:
    void SetUp() override {
        path = root.file("Budget/DATA.FDB");
        // A fresh data file on each test, seeded from the data and data-seed scripts before the
        // rows below go in.
        kv::test::makeDatabase(path, {"data", "data-seed"});
        db = kv::test::connectTo(path);
        auto cat = [&](const char *id, const char *name, const char *typeMain, int deleted = 0) {
            db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES (?, 'Test', ?, ?, ?)",
                        {id, name, typeMain, deleted});
        };
        cat("c-on", "On budget", "Expenses");
        cat("c-off", "Off budget", "Expenses");
        cat("c-del", "Deleted rows", "Expenses");
        cat("c-split", "Split lines", "Expenses");
        cat("c-orphan", "Orphan lines", "Expenses");
        cat("c-xfer", "[Savings]", "Transfers");
        // c-gone is a deleted category; its transaction and budget must not produce a row.
        cat("c-gone", "Deleted category", "Expenses", 1);
        cat("c-hist", "History", "Expenses");
        auto acc = [&](const char *id, QVariant onBudget, int deleted = 0) {
            db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, BUDGETACC, DELETED) VALUES (?, ?, ?, ?)",
                        {id, id, onBudget, deleted});
        };
        // BUDGETACC is 1, 0 and NULL here, plus an on-budget account that is itself deleted.
        acc("a-on", 1);
        acc("a-off", 0);
        acc("a-null", QVariant());
        acc("a-gone", 1, 1);
        // Amounts are stored as Money values, and every row is undeleted unless deleted is given.
        auto tr = [&](const char *acct, const char *id, const char *catId, const char *amount, QDate date,
                      const char *payee = "Shop", int deleted = 0) {
            db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, CATID, PAYEE, AMOUNT, TRANSDATE, DELETED) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?)",
                        {acct, id, catId, payee, QVariant::fromValue(m(amount)), date, deleted});
        };
        int lines = 0; // each split line its own SPLITID
        // transId plus catId plus a counter keeps SPLITID distinct, even for lines of the same
        // transaction and category.
        auto line = [&](const char *acct, const char *transId, const char *catId, const char *amount, QVariant date,
                        int deleted = 0) {
            db->execute("INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, CATID, AMOUNT, TRANSDATE, DELETED) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?)",
                        {acct, transId, QString::fromLatin1(transId) + catId + QString::number(++lines), catId,
                         QVariant::fromValue(m(amount)), date, deleted});
        };
        // Every row without a date of its own falls on 10 March 2024, column 1 of a window
        // starting in March.
        const QDate mar(2024, 3, 10);
        tr("a-on", "t1", "c-on", "-10", mar);
        tr("a-on", "t2", "c-on", "-5", mar);
        tr("a-off", "t3", "c-off", "-100", mar);
        tr("a-null", "t4", "c-off", "-200", mar);
        tr("a-on", "t5", "c-off", "-1", mar);
        tr("a-gone", "t6", "c-on", "-300", mar);
        tr("a-on", "t7", "c-del", "-20", mar);
        tr("a-on", "t8", "c-del", "-400", mar, "Shop", 1);
        // A split transaction: its own row carries "--split--" and is not counted;
        // its lines are, a line without a date on its parent's date.
        tr("a-on", "t9", "--split--", "-60", mar);
        line("a-on", "t9", "c-split", "-25", mar);
        line("a-on", "t9", "c-split", "-35", QVariant());
        line("a-on", "t9", "c-split", "-500", mar, 1);
        line("a-off", "t9", "c-split", "-700", mar); // another account's key: no parent
        // Lines whose transaction was deleted, or never existed.
        tr("a-on", "t10", "--split--", "-800", mar, "Shop", 1);
        line("a-on", "t10", "c-orphan", "-800", mar);
        line("a-on", "t11", "c-orphan", "-900", mar);
        // A split of an off-budget account.
        tr("a-off", "t12", "--split--", "-40", mar);
        line("a-off", "t12", "c-off", "-40", mar);
        // Transfers count only as an opening balance.
        tr("a-on", "t13", "c-xfer", "1000", mar, "Opening balance");
        tr("a-on", "t14", "c-xfer", "-250", mar, "Transfer to savings");
        tr("a-on", "t15", "--uncategorized--", "-33", mar);
        tr("a-on", "t16", "c-gone", "-44", mar);
        // History and the future.
        tr("a-on", "t17", "c-hist", "-1", QDate(2019, 6, 1));
        tr("a-on", "t18", "c-hist", "-2", QDate(2024, 2, 29));
        tr("a-on", "t19", "c-hist", "-4", QDate(2024, 8, 31));
        tr("a-on", "t20", "c-hist", "-8", QDate(2024, 9, 1));
        int budgets = 0; // each budget row its own FITID
        auto bud = [&](const char *catId, const char *amount, QDateTime when, int deleted = 0) {
            db->execute("INSERT INTO BUDGET (CATID, TRANSDATE, AMOUNT, DELETED, FITID) VALUES (?, ?, ?, ?, ?)",
                        {catId, when, QVariant::fromValue(m(amount)), deleted, QStringLiteral("f%1").arg(++budgets)});
        };
        // Budgets sit at midnight on the first of a month. The February one goes to column 0 and
        // the September one is past the window.
        bud("c-on", "50", QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
        bud("c-del", "70", QDateTime(QDate(2024, 3, 1), QTime(0, 0)), 1);
        bud("c-hist", "3", QDateTime(QDate(2024, 2, 1), QTime(0, 0)));
        bud("c-hist", "9", QDateTime(QDate(2024, 9, 1), QTime(0, 0)));
        bud("c-gone", "11", QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    }
    kv::test::TempRoot root;
    QString path;
    std::unique_ptr<kv::db::Connection> db;
};

TEST_F(BudgetLoad, CountsWhatTheBudgetCounts) {
    // load and compute take the same first month, so the loader's selection and the engine's
    // columns line up.
    const Result r = compute(load(*db, QDate(2024, 3, 1)), QDate(2024, 3, 1));
    struct { const char *catId; char field; int column; const char *value; const char *why; } cases[] = {
        {"c-on", 'o', 1, "-15", "on-budget rows; a deleted account's rows left out"},
        {"c-on", 'b', 1, "50", "the budget of the month"},
        {"c-del", 'b', 1, "0", "a deleted budget row is left out"},
        {"c-off", 'o', 1, "-1", "off-budget accounts (0, empty) count nowhere, nor their splits"},
        {"c-del", 'o', 1, "-20", "a deleted transaction is left out"},
        {"c-split", 'o', 1, "-60", "split lines count once, the parent row not at all"},
        {"c-orphan", 'o', 1, "0", "lines of a deleted or missing transaction are left out"},
        {"c-xfer", 'o', 1, "1000", "a transfer counts only as an opening balance"},
        {"c-hist", 'o', 0, "-3", "column 0 holds all history"},
        {"c-hist", 'b', 0, "3", "budgets before the window"},
        {"c-hist", 'o', 6, "-4", "the last month of the window"},
        {"c-hist", 'b', 6, "0", "budgets after the window count nowhere"},
    };
    // Worked examples: c-on is t1 -10 + t2 -5 = -15, with t6 on a-gone left out. c-split is -25 +
    // -35 = -60, with the deleted -500 line and the a-off -700 line left out. c-hist column 0 is
    // -1 + -2 = -3.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const int i = r.indexOf(QString::fromLatin1(c.catId));
        ASSERT_GE(i, 0) << c.catId;
        const Row &row = r.rows[i];
        EXPECT_EQ((c.field == 'b' ? row.budget : row.outflow)[c.column], m(c.value)) << c.catId;
    }
    // The deleted category and the two marker ids get no row.
    EXPECT_EQ(r.indexOf("c-gone"), -1);
    EXPECT_EQ(r.indexOf("--uncategorized--"), -1);
    EXPECT_EQ(r.indexOf("--split--"), -1);
    // The opening balance is income; nothing else of the transfers is.
    EXPECT_EQ(r.totals.income[1], m("1000"));
    // Totals of column 1: budgets -50, overspent = the negative balances.
    EXPECT_EQ(r.totals.budget[1], m("-50"));
}

TEST_F(BudgetLoad, CategoriesComeInPageOrder) {
    // Each neighbouring pair is checked: type first, then name within a type, with equal names
    // allowed.
    const QVector<Category> cats = loadCategories(*db);
    for (int i = 1; i < cats.size(); ++i) {
        const auto &a = cats[i - 1], &b = cats[i];
        EXPECT_TRUE(a.type < b.type || (a.type == b.type && a.name <= b.name))
            << a.type.toStdString() << "/" << a.name.toStdString() << " before " << b.type.toStdString();
    }
}
