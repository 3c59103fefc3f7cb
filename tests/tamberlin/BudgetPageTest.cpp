// The budget methods end to end on a small data file: the page against a
// golden file, the save of posted budgets, the fills, the calendar, the
// dashboard, the monthly summary and start fresh.
#include "Clock.h"
#include "data/BudgetLoader.h"
#include "data/Datamod.h"
#include "UniqueId.h"
#include "WebFixture.h"
#include "interface/uBudgetPages.h"
#include <QFile>
#include <QRegularExpression>
#include <atomic>
#include <functional>
#include <latch>
#include <thread>
#include <gtest/gtest.h>

using kv::Money;
using kv::test::vars;
using kv::test::WebRoot;

namespace {

const QChar E(0xFF);

// Dereferences the parse result without a check, so only literal texts that are valid amounts may
// be passed.
Money m(const char *text) { return *Money::parse(QString::fromLatin1(text)); }

// Family: a checking account on the budget and a brokerage account off it;
// March 2024 has salary, rent, a split purchase, an off-budget purchase and a
// deleted transaction.
void fillFamily(kv::db::Connection &c) {
    // Keeps the special categories whose IDs start with "--", such as the "--split--" parent of
    // t6, and replaces all the others with a fixed set.
    c.execute("DELETE FROM CATEGORY WHERE CATID NOT STARTING WITH '--'");
    auto cat = [&](const char *id, const char *type, const char *name, const char *typeMain) {
        c.execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES (?, ?, ?, ?, 0)",
                  {id, QString::fromUtf8(type), QString::fromUtf8(name), typeMain});
    };
    cat("H1", "Housing", "Rent", "Expenses");
    cat("H2", "Housing", "Repairs", "Expenses");
    // The name holds <, &, > and quotes, so the page tests can check HTML escaping.
    cat("F1", "Food", "Groceries <&> \"Fresh\"", "Expenses");
    cat("S1", "Salary", "Salary", "Income");
    cat("T1", "[Checking]", "[Checking]", "Transfers");
    // A1 counts for the budget (BUDGETACC 1) and A2 does not. The budget views therefore leave out
    // A2's −999 Market purchase.
    c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, BUDGETACC, ENDBALANCE, DELETED) VALUES "
              "('A1', 'Checking', 'Checking', 1, 0, 0)");
    c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, BUDGETACC, ENDBALANCE, DELETED) VALUES "
              "('A2', 'Brokerage', 'Investment', 0, 0, 0)");
    auto tr = [&](const char *acct, const char *id, const char *catId, const char *payee, const char *amount,
                  QDate date, int deleted = 0) {
        c.execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, CATID, PAYEE, AMOUNT, TRANSDATE, DELETED) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?)",
                  {acct, id, catId, QString::fromUtf8(payee), QVariant::fromValue(m(amount)), date, deleted});
    };
    // t1 is a January transfer named "Opening balance" that the envelope views count as money to
    // budget. t8 has deleted = 1 and must be ignored everywhere.
    tr("A1", "t1", "T1", "Opening balance", "1000", QDate(2024, 1, 15));
    tr("A1", "t2", "S1", "Employer", "2000", QDate(2024, 3, 1));
    tr("A1", "t3", "H1", "Landlord", "-900", QDate(2024, 3, 2));
    tr("A1", "t4", "H1", "Landlord", "-900", QDate(2024, 4, 2));
    tr("A1", "t5", "F1", "Market", "-120.50", QDate(2024, 2, 10));
    tr("A1", "t6", "--split--", "Bob \"The Builder\" & Sons", "-80", QDate(2024, 3, 5));
    tr("A2", "t7", "F1", "Market", "-999", QDate(2024, 3, 7));
    tr("A1", "t8", "H1", "Landlord", "-5000", QDate(2024, 3, 9), 1);
    // The two lines of t6 add up to its −80: 50 to Groceries and 30 to Repairs. The budget views
    // count the lines, not the split parent.
    c.execute("INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, CATID, AMOUNT, TRANSDATE) VALUES "
              "('A1', 't6', 's1', 'F1', -50, DATE '2024-03-05')");
    c.execute("INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, CATID, AMOUNT, TRANSDATE) VALUES "
              "('A1', 't6', 's2', 'H2', -30, DATE '2024-03-05')");
    // FITIDs follow the form b-<catid>-<month>, which later tests compare against to tell a kept
    // row from a recreated one.
    auto bud = [&](const char *catId, int month, const char *amount) {
        c.execute("INSERT INTO BUDGET (CATID, TRANSDATE, AMOUNT, FITID, DELETED) VALUES (?, ?, ?, ?, 0)",
                  {catId, QDateTime(QDate(2024, month, 1), QTime(0, 0)), QVariant::fromValue(m(amount)),
                   QStringLiteral("b-%1-%2").arg(catId).arg(month)});
    };
    // Groceries' running balance comes to 400 budgeted − 120.50 in February − 50 in March =
    // 229.50, the figure ModuleRoutines expects.
    bud("H1", 3, "900");
    bud("H1", 4, "900");
    bud("H1", 5, "900");
    bud("F1", 2, "200");
    bud("F1", 3, "200");
}

// Rows as "a|b|c" texts, nulls as "<null>".
QStringList texts(const QVector<QVariantList> &rows) {
    QStringList out;
    for (const auto &r : rows) {
        QStringList cells;
        // A null cell is written as "<null>", so it is not confused with an empty string in the
        // joined text.
        for (const QVariant &v : r) cells << (v.isNull() ? QStringLiteral("<null>") : kv::db::valueToString(v));
        out << cells.join(u'|');
    }
    return out;
}

// The budget rows of a category as "yyyy-MM:amount", in date order.
QStringList budgetsOf(kv::db::Connection &c, const char *catId) {
    QStringList out;
    // No DELETED filter, so rows marked deleted are listed as well.
    for (const auto &r : c.rows("SELECT TRANSDATE, AMOUNT FROM BUDGET WHERE CATID = ? ORDER BY TRANSDATE", {catId}))
        out << r.value(0).toDateTime().toString("yyyy-MM") + u':' + r.value(1).value<Money>().toString();
    return out;
}

} // namespace

class BudgetPages : public ::testing::Test {
protected:
    // The clock is fixed to 15 March 2024 so that "today's month" is March; TearDown undoes this.
    // Each test gets a new root and Family file.
    void SetUp() override {
        kv::Clock::setFixed(QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
        web.addDataFile(QStringLiteral("Family"));
        db = web.dataFile(QStringLiteral("Family"));
        fillFamily(*db);
    }
    void TearDown() override { kv::Clock::reset(); }

    // The page answer of GetBudgetDetails for a query string, form and width.
    QString details(const QString &qry, const QString &frm, const char *width = "1280") {
        TBudget b;
        // The width travels in the session variables as ScreenWidth; a missing or non-numeric
        // value fails the call.
        return b.GetBudgetDetails(QStringLiteral("Family"), qry, frm, vars({QByteArray("ScreenWidth=") + width}),
                                  QString(), QString(), QString(), QString(), QString());
    }

    WebRoot web;
    std::unique_ptr<kv::db::Connection> db;
};

TEST_F(BudgetPages, EnvelopePageMatchesTheGoldenPage) {
    // Fields 1 to 3 echo the month, the year and the width.
    const QString answer = details(vars({"navyear=2024", "navmonth=3"}), QString());
    const QStringList fields = answer.split(u'|');
    ASSERT_EQ(fields.size(), 4);
    EXPECT_EQ(fields.mid(1), (QStringList{"3", "2024", "1280"}));

    const QString path = QStringLiteral(KV_TEST_DATA "/budget-page-march-2024.html");
    // With KV_UPDATE_GOLDEN set, the golden file is rewritten from this answer before the
    // comparison, so the comparison then passes regardless of the page.
    if (qEnvironmentVariableIsSet("KV_UPDATE_GOLDEN")) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(fields[0].toUtf8());
    }
    QFile golden(path);
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << path.toStdString();
    EXPECT_EQ(fields[0], QString::fromUtf8(golden.readAll()));

    // The figures the golden page carries, in words: March's Rent envelope is
    // spent, Groceries keeps 150 of its 200 (the split line counts, the
    // off-budget and deleted rows do not), Repairs is overspent by 30.
    EXPECT_TRUE(fields[0].contains("name=\"1_F1\" id=\"currency1\" value=\"200.00\""));
    EXPECT_TRUE(fields[0].contains("Groceries &lt;&amp;&gt; &quot;Fresh&quot;"));
    // The raw quoted text must appear nowhere, so no unescaped copy leaks into a cell or an
    // attribute.
    EXPECT_FALSE(fields[0].contains("\"Fresh\""));
}

TEST_F(BudgetPages, KindsStoredWithBlanksGiveTheSamePage) {
    const QString page = details(vars({"navyear=2024", "navmonth=3"}), QString());
    // Appends a blank to the kind of the five non-special categories (H1, H2, F1, S1, T1). The
    // page must stay identical, so kinds are compared without trailing blanks.
    db->execute("UPDATE CATEGORY SET TYPEMAIN = TYPEMAIN || ' ' WHERE CATID NOT STARTING WITH '--'");
    ASSERT_EQ(db->scalar("SELECT COUNT(*) FROM CATEGORY WHERE TYPEMAIN LIKE '% '").toInt(), 5);
    EXPECT_EQ(details(vars({"navyear=2024", "navmonth=3"}), QString()), page);
    EXPECT_TRUE(page.contains("name=\"1_H2\""));
}

TEST_F(BudgetPages, LineFormVarianceAndNarrowPages) {
    // Row ids: 1 Food, 2 Groceries, 3 Housing, 4 Rent, 5 Repairs.
    const QString line = details(vars({"navyear=2024", "navmonth=3", "line=4"}), QString()).section(u'|', 0, -4);
    // The line form returns the header row, then "||", then the requested row.
    const int bars = line.indexOf(QStringLiteral("||"));
    ASSERT_GT(bars, 0);
    EXPECT_TRUE(line.startsWith("<tr id=\"toprow\">"));
    EXPECT_TRUE(line.mid(bars + 2).startsWith("<tr id=\"4\" data-id=\"4\" data-parent=\"3\"><td class=\"MytdLeft\">Rent</td>"));
    EXPECT_FALSE(line.contains("<!-- Detail Start -->"));
    // For a group row (3, Housing), nothing follows the "||".
    EXPECT_TRUE(details(vars({"navyear=2024", "navmonth=3", "line=3"}), QString()).section(u'|', 0, -4).endsWith("||"));

    TBudget b;
    // The variance layout at 799 pixels has a single column, so no 2_ inputs exist.
    const QString variance = b.BudgetGet(QStringLiteral("Family"), vars({"navyear=2024", "navmonth=3"}), QString(),
                                         vars({"ScreenWidth=799"}), QString(), QString(), QString(), QString(),
                                         QStringLiteral("variance"));
    EXPECT_TRUE(variance.endsWith("|3|2024|799"));
    // One column of (799 - 90) div 3 pixels; budgeted 1,100 and 980 of it spent.
    EXPECT_TRUE(variance.contains(" class=myhead width=\"236\" align=\"right\" ><b>&nbsp;<br>Budgeted</b></td>"));
    EXPECT_FALSE(variance.contains("name=\"2_H1\""));
    EXPECT_TRUE(variance.contains("<td  class=myleftwhite>of $1,100.00 budgeted</td>"));
    // 1,100 − 980 = 120. The 980 is rent 900 + the split's Groceries 50 + Repairs 30; A2's 999 and
    // the deleted 5,000 do not count.
    EXPECT_TRUE(variance.contains("<td  class=MyLeftGreen>$120.00 left</td>"));
    EXPECT_FALSE(variance.contains("Actions&nbsp;"));

    // Request text in the navigation links cannot leave its quotes.
    const QString nav = details(vars({"navyear=2024", "navmonth=3", "tab2=x'+alert(1)+'"}), QString(), "800");
    // The quote, plus sign and parentheses are percent-encoded (%27, %2B, %28, %29), so the text
    // cannot close the link's string.
    EXPECT_FALSE(nav.contains("x'+alert"));
    EXPECT_TRUE(nav.contains("tab2=x%27%2Balert%281%29%2B%27"));

    // A width that is no number fails the call.
    EXPECT_THROW(details(vars({"navyear=2024", "navmonth=3"}), QString(), "wide"), EBudgetError);

    // 1200 pixels and more show three columns of 113; 800 to 1199 two.
    const QString wide = details(vars({"navyear=2024", "navmonth=3"}), QString(), "1200");
    EXPECT_TRUE(wide.contains("name=\"3_H1\""));
    EXPECT_TRUE(wide.contains(" class=myhead width=\"113\" align=\"right\" "));
    const QString two = details(vars({"navyear=2024", "navmonth=3"}), QString(), "1199");
    EXPECT_FALSE(two.contains("name=\"3_H1\""));
    EXPECT_TRUE(two.contains(" class=myhead width=\"176\" align=\"right\" "));

    // The month links of the navigation bar: the target page by device, the
    // first account of the data file.
    struct Nav {
        const char *device, *envelope, *ses, *link;
    };
    // Each case looks for one arrow link, to month 2 or 4 around March. The target page depends on
    // the device, the envelope argument and the session's mmenu.
    const Nav navs[] = {
        {"phone", "", "mmenu=padbudget", "./PhoneBudget.asp?TheType=AccountsList&view=calendar&accountid=A1&themonth=2&theyear=2024"},
        {"overview", "envelope", "", "./Overview.asp?TheType=AccountsList&tab=budget&tab2=envelope&view=calendar&accountid=A1&themonth=4&theyear=2024"},
        {"overview", "variance", "", "./Overview.asp?TheType=AccountsList&tab=budget&tab2=variance&view=calendar&accountid=A1&themonth=2&theyear=2024"},
        {"", "", "mmenu=padbudget", "./Budget.asp?TheType=AccountsList&view=calendar&accountid=A1&themonth=4&theyear=2024"},
        {"", "", "", "./SearchTableResults.asp?TheType=AccountsList&view=calendar&accountid=A1&themonth=2&theyear=2024"},
    };
    // One TBudget serves every call; each call opens and closes its own frame.
    for (const Nav &n : navs) {
        const QString page = b.BudgetGet("Family", vars({"navyear=2024", "navmonth=3"}), QString(),
                                         vars({"ScreenWidth=1280", n.ses}), QString(), QString(), QString(), n.device,
                                         n.envelope);
        EXPECT_TRUE(page.contains(QStringLiteral("href=\"%1\"").arg(n.link))) << n.link;
    }
}

TEST_F(BudgetPages, AvailableToBudgetCaption) {
    // March leaves 1,670 to budget, and Repairs is overspent by 30: budgeting
    // 1,700 for Repairs leaves exactly 0, one more is over.
    auto lastLine = [&](const char *repairs) {
        // Matching on (CATID, TRANSDATE) keeps a single March row for H2 across both calls.
        db->execute("UPDATE OR INSERT INTO BUDGET (CATID, TRANSDATE, AMOUNT, FITID, DELETED) VALUES "
                    "('H2', TIMESTAMP '2024-03-01 00:00:00', ?, 'b-H2-3', 0) MATCHING (CATID, TRANSDATE)",
                    {QVariant::fromValue(m(repairs))});
        const QString page = details(vars({"navyear=2024", "navmonth=3"}), QString());
        // Cuts the caption row from its fixed opening through its "</tr>", whose 5 characters the
        // + 5 keeps.
        const int at = page.indexOf("<tr><td align=\"right\" width=\"150\"  class=");
        return page.mid(at, page.indexOf("</tr>", at) - at + 5);
    };
    EXPECT_EQ(lastLine("1700"), "<tr><td align=\"right\" width=\"150\"  class=MyLeftGreen >$0.00</td><td align=\"left\" "
                                "class=\"MyLeft\">&nbsp;</td><td align=\"left\"  class=MyLeftGreen >Available to budget</td></tr>");
    EXPECT_EQ(lastLine("1701"), "<tr><td align=\"right\" width=\"150\"  class=MyLeftRed >-$1.00</td><td align=\"left\" "
                                "class=\"MyLeft\">&nbsp;</td><td align=\"left\"  class=MyLeftRed >Overbudgeted</td></tr>");
}

TEST_F(BudgetPages, SavingPostedBudgets) {
    TBudget b;
    // myaction=update goes in the query and the posted fields in frm. The data file can be swapped
    // for the demo case.
    auto post = [&](const QString &frm, const char *dataFile = "Family") {
        return b.GetBudgetDetails(QString::fromLatin1(dataFile), vars({"myaction=update"}), frm,
                                  vars({"ScreenWidth=1280"}), QString(), QString(), QString(), QString(), QString());
    };
    const QString month = vars({"txtmonth=3", "txtyear=2024", "cMonth=3", "cYear=2024"});

    // A value that is not an amount, or a category the data file does not
    // have (or has deleted), refuses the whole post: nothing changes.
    db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('X1', 'Old', 'Old', 'Expenses', 1)");
    // Each bad field rides with a valid 1_H1=950. The whole post is refused, so H1 keeps its 900
    // for March, as checked below.
    for (const char *bad : {"1_ABCDEFGHIJKLMNOPQRS=1", "2_NOPE=5", "3_X1=5"}) {
        const QString reply = post(month + vars({"1_H1=950", bad}));
        EXPECT_TRUE(reply.startsWith("<div class=\"alert alert-danger\" role=\"alert\">&quot;")) << bad;
        EXPECT_TRUE(reply.contains("&quot; is not a category; no budget was saved.")) << bad;
    }
    EXPECT_EQ(budgetsOf(*db, "NOPE"), QStringList{});
    EXPECT_EQ(budgetsOf(*db, "X1"), QStringList{});
    // One bad amount in the second column also stops the valid 1_H1 and 3_F1.
    const QString refused = post(month + vars({"1_H1=950", "2_H1=abc", "3_F1=5"}));
    EXPECT_TRUE(refused.startsWith("<div class=\"alert alert-danger\" role=\"alert\">&quot;abc&quot; is not an amount"));
    EXPECT_EQ(budgetsOf(*db, "H1"), (QStringList{"2024-03:900", "2024-04:900", "2024-05:900"}));
    EXPECT_EQ(budgetsOf(*db, "F1"), (QStringList{"2024-02:200", "2024-03:200"}));

    // Amounts replace; 0 keeps an existing row at 0; 0 without a row writes
    // nothing; a new amount adds a row; grouped thousands are understood.
    post(month + vars({"1_H1=950", "2_H1=", "3_H1=1,250.5", "1_H2=0", "2_F1=75.25", "note=1_H2=99"}));
    EXPECT_EQ(budgetsOf(*db, "H1"), (QStringList{"2024-03:950", "2024-04:0", "2024-05:1250.5"}));
    EXPECT_EQ(budgetsOf(*db, "H2"), QStringList{});
    EXPECT_EQ(budgetsOf(*db, "F1"), (QStringList{"2024-02:200", "2024-03:200", "2024-04:75.25"}));
    // The new row carries its keys and change markers.
    const auto row = db->rows("SELECT FITID, DIRTY, MODIFIED FROM BUDGET WHERE CATID = 'F1' AND AMOUNT = 75.25");
    ASSERT_EQ(row.size(), 1);
    // The new row's FITID is generated with 18 characters.
    EXPECT_EQ(row[0].value(0).toString().size(), 18);

    // A form posted twice: the fields come comma-joined and the last copy counts.
    post(vars({"txtmonth=3, 3", "txtyear=2024, 2024", "cMonth=3, 3", "cYear=2024, 2024", "1_H2=7, 8, 9", "2_H2=4, 5"}));
    EXPECT_EQ(budgetsOf(*db, "H2"), (QStringList{"2024-03:9", "2024-04:5"}));

    // Another month in the select shows that month and saves nothing; so does "demo".
    const QString other = post(vars({"txtmonth=3", "txtyear=2024", "cMonth=6", "cYear=2024", "1_H2=1"}));
    EXPECT_TRUE(other.endsWith("|6|2024|1280"));
    EXPECT_EQ(budgetsOf(*db, "H2"), (QStringList{"2024-03:9", "2024-04:5"}));
    web.addDataFile(QStringLiteral("demo"));
    auto demo = web.dataFile(QStringLiteral("demo"));
    fillFamily(*demo);
    // Nothing posted to the data file named demo is stored.
    post(month + vars({"1_H2=1"}), "demo");
    EXPECT_EQ(budgetsOf(*demo, "H2"), QStringList{});

    // A December page stores its third column in February of the next year.
    const QString stored = b.RunFramed(QString(), QStringLiteral("Family"), false, [](TDM &dm) {
        return dm.SaveBudgetFromVars(QString(), QString(), vars({"3_S1=-10", "2_S1=x1"}), 2024, 12, false, QString());
    });
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_EQ(budgetsOf(*db, "S1"), QStringList{});
    // For December, column 3 is two months on: February 2025.
    b.RunFramed(QString(), QStringLiteral("Family"), false, [](TDM &dm) {
        return dm.SaveBudgetFromVars(QString(), QString(), vars({"3_S1=-10"}), 2024, 12, false, QString());
    });
    EXPECT_EQ(budgetsOf(*db, "S1"), QStringList{"2025-02:-10"});
}

TEST_F(BudgetPages, OneBudgetRowPerCategoryAndMonth) {
    // A row marked deleted comes back with the amount and keeps its FITID; a
    // 0 over it writes nothing.
    db->execute("UPDATE BUDGET SET DELETED = 1 WHERE CATID = 'H1' AND TRANSDATE = TIMESTAMP '2024-04-01 00:00:00'");
    db->execute("UPDATE BUDGET SET DELETED = 1 WHERE CATID = 'H1' AND TRANSDATE = TIMESTAMP '2024-05-01 00:00:00'");
    TBudget b;
    // 2_H1=55 revives April's row: DELETED returns to 0, FITID b-H1-4 is kept and DIRTY becomes 1.
    // 3_H1=0 leaves May's deleted row as it was, with DIRTY 0.
    b.GetBudgetDetails("Family", vars({"myaction=update"}),
                       vars({"txtmonth=3", "txtyear=2024", "cMonth=3", "cYear=2024", "2_H1=55", "3_H1=0"}),
                       vars({"ScreenWidth=1280"}), QString(), QString(), QString(), QString(), QString());
    EXPECT_EQ(texts(db->rows("SELECT EXTRACT(MONTH FROM TRANSDATE), AMOUNT, DELETED, FITID, DIRTY FROM BUDGET "
                             "WHERE CATID = 'H1' ORDER BY TRANSDATE")),
              (QStringList{"3|900|0|b-H1-3|0", "4|55|0|b-H1-4|1", "5|900|1|b-H1-5|0"}));
    // The database holds the key: a second row of a category and month is refused.
    EXPECT_THROW(db->execute("INSERT INTO BUDGET (CATID, TRANSDATE, AMOUNT) VALUES ('H1', TIMESTAMP '2024-03-01 "
                             "00:00:00', 1)"),
                 kv::db::DbError);

    // Writers of the same new months at once: budget saves first, then saves
    // mixed with fills. Every call stores all of its months: a clash runs it again.
    auto runAtOnce = [&](int writers, const std::function<QString(int)> &call) {
        std::latch start(writers);
        std::atomic<int> failed{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < writers; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                try {
                    call(i);
                } catch (const EBudgetError &e) {
                    ++failed;
                    EXPECT_EQ(e.message(), ConcurrentChangeMessage);
                }
            });
        for (auto &t : threads) t.join();
        return failed.load();
    };
    // Writer i posts 10 + i into all nine cells (H1, H2 and F1 for July to September), using its
    // own TBudget.
    auto save = [&](int i) {
        TBudget w;
        const QByteArray a = QByteArray::number(10 + i);
        return w.GetBudgetDetails("Family", vars({"myaction=update"}),
                                  vars({"txtmonth=7", "txtyear=2024", "cMonth=7", "cYear=2024", "1_H1=" + a,
                                        "2_H1=" + a, "3_H1=" + a, "1_H2=" + a, "2_H2=" + a, "3_H2=" + a,
                                        "1_F1=" + a, "2_F1=" + a, "3_F1=" + a}),
                                  vars({"ScreenWidth=1280"}), QString(), QString(), QString(), QString(), QString());
    };
    // Sorted by count descending, so the first row holds the highest count; a 1 there means no
    // category and month has two rows.
    const char *keys = "SELECT CATID, TRANSDATE, COUNT(*) FROM BUDGET WHERE TRANSDATE >= TIMESTAMP '2024-07-01 "
                       "00:00:00' GROUP BY 1, 2 ORDER BY 3 DESC, 1, 2";
    // All six concurrent saves must succeed, because a clash reruns the call instead of failing
    // it.
    EXPECT_EQ(runAtOnce(6, save), 0);
    auto rows = db->rows(keys);
    EXPECT_EQ(rows.size(), 9);
    EXPECT_EQ(rows.value(0).value(2).toInt(), 1) << texts(rows).join(' ').toStdString();
    // Each month holds one writer's amounts for all three categories.
    EXPECT_EQ(db->scalar("SELECT COUNT(DISTINCT AMOUNT) FROM BUDGET WHERE TRANSDATE >= TIMESTAMP '2024-07-01 00:00:00'")
                  .toInt(),
              1);

    // Odd i save July to September; even i fill August, with i 2 and 6 using prevmonth and i 0 and
    // 4 using curmonth.
    const int failed = runAtOnce(8, [&](int i) {
        if (i % 2) return save(i);
        TBudget w;
        return w.MyFillBudget("Family", i % 4 ? "prevmonth" : "curmonth", vars({"month=8", "year=2024"}), QString(),
                              QString(), QString());
    });
    EXPECT_EQ(failed, 0); // a clash runs the call again
    rows = db->rows(keys);
    EXPECT_EQ(rows.value(0).value(2).toInt(), 1) << texts(rows).join(' ').toStdString();
}

TEST_F(BudgetPages, AMonthStoredAtATimeOfDayIsReplacedWhole) {
    // Older files and forms that post a time hold a month's budget at a time
    // of day; a saved amount replaces every live row of the month.
    struct Case {
        const char *posted;
        const char *liveRows; // the month's live rows afterwards, "hh:mm=amount"
    };
    // Posting 40 leaves one live June row at midnight holding 40; posting 0 or an empty value
    // leaves none.
    const Case cases[] = {{"40", "00:00=40"}, {"0", ""}, {"", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.posted);
        // Every case starts from the same three H2 rows.
        db->execute("DELETE FROM BUDGET WHERE CATID = 'H2'");
        db->execute("INSERT INTO BUDGET (CATID, TRANSDATE, AMOUNT, FITID, DELETED) VALUES "
                    "('H2', TIMESTAMP '2024-06-30 18:00:00', 25, 'tod-1', 0)");
        db->execute("INSERT INTO BUDGET (CATID, TRANSDATE, AMOUNT, FITID, DELETED) VALUES "
                    "('H2', TIMESTAMP '2024-06-15 09:30:00', 5, 'tod-2', 0)");
        db->execute("INSERT INTO BUDGET (CATID, TRANSDATE, AMOUNT, FITID, DELETED) VALUES "
                    "('H2', TIMESTAMP '2024-07-01 18:00:00', 7, 'tod-3', 0)"); // another month
        // Month 5 with prefix 2 targets June. Both June rows (18:00 on the 30th, 09:30 on the
        // 15th) give way, and the 1 July row is untouched.
        const QString refused = TBudget().RunFramed(QString(), QStringLiteral("Family"), false, [&](TDM &dm) {
            return dm.SaveBudgetFromVars(QString(), QString(), vars({QByteArray("2_H2=") + c.posted}), 2024, 5, false,
                                         QString());
        });
        // An empty answer means the post was accepted.
        EXPECT_EQ(refused, QString());
        QStringList live;
        for (const auto &r : db->rows("SELECT TRANSDATE, AMOUNT FROM BUDGET WHERE CATID = 'H2' AND TRANSDATE < "
                                      "TIMESTAMP '2024-07-01 00:00:00' AND DELETED = 0 ORDER BY TRANSDATE"))
            live << r.value(0).toDateTime().toString("hh:mm") + u'=' + r.value(1).value<Money>().toString();
        EXPECT_EQ(live.join(u' '), QLatin1String(c.liveRows));
        // The rows that gave way are stamped for the synchronisation.
        EXPECT_EQ(texts(db->rows("SELECT FITID, DELETED, DIRTY FROM BUDGET WHERE FITID STARTING WITH 'tod' ORDER BY FITID")),
                  (QStringList{"tod-1|1|1", "tod-2|1|1", "tod-3|0|0"}));
        // What the budget shows for June: the amount saved, once.
        const QDate june(2024, 6, 1);
        const kv::budget::Result r = kv::budget::compute(kv::budget::load(*db, june), june);
        // An empty posted text is false under *c.posted, and the budget then shows 0.
        EXPECT_EQ(r.rows[r.indexOf(QStringLiteral("H2"))].budget[1], m(*c.posted ? c.posted : "0"));
    }
}

// The cut of a field posted more than once is the page's own fields' (the
// month, the width): an amount keeps its comma, read as the file writes it.
TEST_F(BudgetPages, AnAmountIsReadWholeWhenAnotherFieldWasPostedTwice) {
    TBudget b;
    // Under 1031 the comma is the decimal mark and the dot groups thousands, so "1.234,50" becomes
    // 1234.5. Under 1033 "1,234.50" gives the same.
    const struct {
        int lcid;
        const char *typed, *stored;
    } cases[] = {{1031, "7,25", "7.25"},         {1033, "1,234.50", "1234.5"}, {1031, "1.234,50", "1234.5"},
                 {1031, "7,25, 7,50", "7.5"}}; // the amount itself posted twice: the last copy
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        const QByteArray amount = QByteArray("1_H1=") + c.typed;
        // The data file's locale is set per case through GLOBALS.
        db->execute("UPDATE GLOBALS SET LOCALEID = ?", {c.lcid});
        db->execute("DELETE FROM BUDGET WHERE CATID = 'H1'");
        // "7,25" contains no ", " and stays whole. "7,25, 7,50" does contain one, so its last
        // copy, 7,50, is stored as 7.5.
        b.GetBudgetDetails("Family", vars({"myaction=update"}),
                           vars({"txtmonth=3", "txtyear=2024", "cMonth=3,3", "cYear=2024", amount.constData()}),
                           vars({"ScreenWidth=1366"}), QString(), QString(), QString(), QString(), QString());
        EXPECT_EQ(budgetsOf(*db, "H1").value(0), QStringLiteral("2024-03:") + QLatin1String(c.stored));
        db->execute("DELETE FROM BUDGET WHERE CATID = 'H1'");
        // The calendar takes its budget fields from the query text rather than a form; its width
        // field ScreenWidth=1366,768 is the field cut here.
        b.GetCalendarDetails("Family", QString(), vars({"TheMonth=3", "TheYear=2024", amount.constData()}),
                             vars({"ScreenWidth=1366,768"}), QString(), QString());
        EXPECT_EQ(budgetsOf(*db, "H1").value(0), QStringLiteral("2024-03:") + QLatin1String(c.stored));
    }
}

TEST_F(BudgetPages, AFailedCallStoresNothingAndNamesTheBadValue) {
    TBudget b;
    const QString month = vars({"txtmonth=3", "txtyear=2024", "cMonth=3", "cYear=2024"});
    const QString width = vars({"ScreenWidth=1280"});
    // H1's and F1's rows joined into one text, compared after every case.
    const QString before = budgetsOf(*db, "H1").join(' ') + budgetsOf(*db, "F1").join(' ');
    struct Case {
        const char *what;
        std::function<QString()> call;
        const char *message;
    };
    // Each case has one field that is no whole number or no month/day/year date. The message names
    // the field and quotes its text.
    const Case cases[] = {
        // The budgets are stored before the page is built; the page then fails.
        {"calendar details without a width",
         [&] { return b.GetCalendarDetails("Family", QString(), vars({"TheMonth=3", "TheYear=2024", "1_H1=1", "3_F1=7"}),
                                           QString(), QString(), QString()); },
         "ScreenWidth: '' is not a whole number"},
        {"budget page without a width",
         [&] { return b.GetBudgetDetails("Family", vars({"myaction=update"}), month + vars({"1_H1=1", "2_F1=7"}),
                                         QString(), QString(), QString(), QString(), QString(), QString()); },
         "ScreenWidth: '' is not a whole number"},
        {"a fill, then a width that is no number",
         [&] { return b.BudgetGet("Family", QString(), vars({"action=delbudget", "txtmonth=3", "txtyear=2024"}),
                                  vars({"ScreenWidth=wide"}), QString(), QString(), QString(), QString(), QString()); },
         "ScreenWidth: 'wide' is not a whole number"},
        {"navigation month", [&] { return b.GetBudgetDetails("Family", vars({"navyear=2024", "navmonth=May"}), QString(),
                                                              width, QString(), QString(), QString(), QString(), QString()); },
         "navmonth: 'May' is not a whole number"},
        {"calendar details month", [&] { return b.GetCalendarDetails("Family", QString(), vars({"TheMonth=x", "1_H1=1"}),
                                                                      width, QString(), QString()); },
         "TheMonth: 'x' is not a whole number"},
        {"fill year", [&] { return b.MyFillBudget("Family", "delbudget", vars({"month=3", "year=twenty"}), QString(),
                                                  QString(), QString()); },
         "year: 'twenty' is not a whole number"},
        {"account calendar", [&] { return b.GetCalendarTransactions("Family", QString(), "A1", "x", "2024", QString(),
                                                                    QString()); },
         "MyMonth: 'x' is not a whole number"},
        {"summary period", [&] { return b.GetMonthlySummary("Family", vars({"datefrom=03-01-2024"}), QString(), width,
                                                            QString(), QString(), QString(), QString(), QString()); },
         "datefrom: '03-01-2024' is not a month/day/year date"},
        {"summary width", [&] { return b.GetMonthlySummary("Family", vars({"datefrom=3/1/2024"}), QString(), QString(),
                                                           QString(), QString(), QString(), QString(), QString()); },
         "ScreenWidth: '' is not a whole number"},
        {"dashboard period", [&] { return b.GetBudgetIndex("Family", QString(), "English", vars({"dateto=3/2024"}),
                                                           QString(), QString()); },
         "dateto: '3/2024' is not a month/day/year date"},
    };
    for (const Case &c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const EBudgetError &e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(c.message)) << c.what;
        }
        // Budgets stored earlier in a failing call are discarded with it.
        EXPECT_EQ(budgetsOf(*db, "H1").join(' ') + budgetsOf(*db, "F1").join(' '), before) << c.what;
    }
}

// The summary's and the dashboard's periods are read by kv::monthDayYearDate:
// a text it refuses fails the call in the method's own words.
TEST_F(BudgetPages, PeriodDatesAreReadByTheOneMonthDayYearReader) {
    TBudget b;
    const QString width = vars({"ScreenWidth=1024"});
    auto summary = [&](const char *from, const char *to) {
        return b.GetMonthlySummary("Family", vars({QByteArray("datefrom=") + from, QByteArray("dateto=") + to}), QString(),
                                   width, QString(), QString(), QString(), QString(), QString());
    };
    // Refused: an extra fourth part, plus signs, and 30 February.
    const struct { const char *from, *to, *message; } refused[] = {
        {"10/1/2026/77", "10/31/2026", "datefrom: '10/1/2026/77' is not a month/day/year date"},
        {"+10/1/+2026", "10/31/2026", "datefrom: '+10/1/+2026' is not a month/day/year date"},
        {"10/1/2026", "2/30/2026", "dateto: '2/30/2026' is not a month/day/year date"},
    };
    for (const auto &c : refused) {
        try {
            summary(c.from, c.to);
            ADD_FAILURE() << c.from << " " << c.to << ": no error";
        } catch (const EBudgetError &e) {
            EXPECT_EQ(e.message(), QLatin1String(c.message));
        }
    }
    // A valid October 2026 period still yields all 14 fields, with nothing to show.
    EXPECT_EQ(summary("10/1/2026", "10/31/2026").split(u'|').size(), 14);
    // A leading blank and a leading zero in the month are accepted. Field 1 is March's inflow of
    // 2,000.
    EXPECT_EQ(summary(" 03/01/2024", "3/31/2024").split(u'|')[1], "$2,000.00");
    try {
        b.GetBudgetIndex("Family", QString(), "English", vars({"dateto=3/31/2024/9"}), QString(), QString());
        ADD_FAILURE() << "dashboard: no error";
    } catch (const EBudgetError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("dateto: '3/31/2024/9' is not a month/day/year date"));
    }
    EXPECT_TRUE(b.GetBudgetIndex("Family", QString(), "English", vars({"dateto=3/31/2024"}), QString(), QString())
                    .startsWith("Budget for March 2024|"));
}

// Answers are pipe-separated, so a pipe inside a name, type, account or payee must not reach the
// answer raw. The field counts stay at 4, 8 and 14.
TEST_F(BudgetPages, APipeInANameNeverAddsAField) {
    db->execute("UPDATE CATEGORY SET CATEGORY = 'Rent | flat', TYPE = 'Housing|Home' WHERE CATID = 'H1'");
    db->execute("UPDATE ACCOUNTS SET NAME = 'Check|ing' WHERE ACCOUNTID = 'A1'");
    db->execute("UPDATE PERSONAL SET PAYEE = 'Land|lord' WHERE TRANS_ID = 't3'");
    TBudget b;
    const QString page = details(vars({"navyear=2024", "navmonth=3"}), QString());
    EXPECT_EQ(page.split(u'|').size(), 4);
    EXPECT_TRUE(page.contains("EXPENSES - Housing&#124;Home")) << page.toStdString();
    EXPECT_TRUE(page.contains(">Rent &#124; flat</td>"));
    // A refused value is shown in the alert, escaped too.
    const QString refused = b.GetBudgetDetails(
        "Family", vars({"myaction=update"}), vars({"txtmonth=3", "txtyear=2024", "cMonth=3", "cYear=2024", "2_H1=1|2"}),
        vars({"ScreenWidth=1280"}), QString(), QString(), QString(), QString(), QString());
    EXPECT_EQ(refused.split(u'|').size(), 4);
    // The refused value appears in the alert with its pipe escaped like any other text.
    EXPECT_TRUE(refused.contains("&quot;1&#124;2&quot; is not an amount"));

    const QStringList index = b.GetBudgetIndex("Family", QString(), "English", vars({"cMonth=3", "cYear=2024"}),
                                               QString(), QString()).split(u'|');
    ASSERT_EQ(index.size(), 8);
    EXPECT_TRUE(index[6].contains("Housing&#124;Home: <b>Rent &#124; flat</b>"));

    const QStringList summary = b.GetMonthlySummary("Family", vars({"datefrom=3/1/2024", "dateto=3/31/2024"}), QString(),
                                                    vars({"ScreenWidth=1280"}), QString(), QString(), QString(),
                                                    QString(), QString()).split(u'|');
    ASSERT_EQ(summary.size(), 14);
    EXPECT_TRUE(summary[0].contains(">Check&#124;ing</a>"));
    // In chart data the pipe of t3's payee is written as a JavaScript escape rather than an HTML
    // entity.
    EXPECT_TRUE(summary[12].contains("{ label: \"Land\\x7Clord\", data: 900}")) << summary[12].toStdString();
}

TEST_F(BudgetPages, Fills) {
    TBudget b;
    auto fill = [&](const char *type, const char *qry) {
        return b.MyFillBudget(QStringLiteral("Family"), QString::fromLatin1(type), vars({qry}), QString(), QString(),
                              QString());
    };
    // Budgets of the month before, column offsets moving the month.
    EXPECT_EQ(fill("prevmonth", "month=3ÿyear=2024ÿthecolumn=1"), "prevmonth");
    // Month 3 with column 1 targets April, filled from March: F1 gets 200 in April, and H1's April
    // row holds 900.
    EXPECT_EQ(budgetsOf(*db, "H1"), (QStringList{"2024-03:900", "2024-04:900", "2024-05:900"}));
    EXPECT_EQ(budgetsOf(*db, "F1"), (QStringList{"2024-02:200", "2024-03:200", "2024-04:200"}));
    // Actuals of March as counted by the page (the split lines, not the
    // off-budget or deleted rows); money spent becomes a positive budget.
    fill("prevacc", "month=5ÿyear=2024ÿthecolumn=-1");
    // Month 5 with column −1 targets April again, filled from March's actuals. These come from
    // t6's lines (Groceries 50, Repairs 30), rent 900 and salary −2,000; A2's 999 and the deleted
    // t8 do not count.
    EXPECT_EQ(budgetsOf(*db, "H1"), (QStringList{"2024-03:900", "2024-04:900", "2024-05:900"}));
    EXPECT_EQ(budgetsOf(*db, "F1"), (QStringList{"2024-02:200", "2024-03:200", "2024-04:50"}));
    EXPECT_EQ(budgetsOf(*db, "H2"), QStringList{"2024-04:30"});
    EXPECT_EQ(budgetsOf(*db, "S1"), QStringList{"2024-04:-2000"});
    // Unknown types change nothing; "delbudget" only empties the month.
    EXPECT_EQ(fill("everything", "month=4ÿyear=2024"), "everything");
    EXPECT_EQ(budgetsOf(*db, "S1"), QStringList{"2024-04:-2000"});
    // delbudget removes every row dated 1 April, not just marks it.
    fill("delbudget", "month=4ÿyear=2024");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM BUDGET WHERE TRANSDATE = TIMESTAMP '2024-04-01 00:00:00'").toInt(), 0);
    // A year that is no number fails the fill.
    EXPECT_THROW(fill("delbudget", "month=4ÿyear=twenty"), EBudgetError);

    // The page's own action fills the month the page shows, not today's (March).
    b.GetBudgetDetails(QStringLiteral("Family"), QString(),
                       vars({"action=prevmonth", "txtmonth=6", "txtyear=2024", "cMonth=6", "cYear=2024"}),
                       vars({"ScreenWidth=1280"}), QString(), QString(), QString(), QString(), QString());
    EXPECT_EQ(budgetsOf(*db, "H1"), (QStringList{"2024-03:900", "2024-05:900", "2024-06:900"}));
}

TEST_F(BudgetPages, CalendarDashboardAndSummary) {
    TBudget b;
    // A1's calendar for March 2024, with mmenu=budget choosing the budget.asp link target.
    const QString cal = b.GetCalendarTransactions(QStringLiteral("Family"), QString(), QStringLiteral("A1"),
                                                  QStringLiteral("3"), QStringLiteral("2024"), QString(),
                                                  vars({"mmenu=budget"}));
    EXPECT_TRUE(cal.endsWith("</table></div>|"));
    EXPECT_TRUE(cal.contains("<h2>March 2024</h2>"));
    EXPECT_TRUE(cal.contains("href=\"./budget.asp?TheType=AccountsList&view=calendar&accountid=A1&themonth=2&theyear=2024\""));
    // 1 March 2024 is a Friday: five blank cells, then day 1 with the salary.
    EXPECT_TRUE(cal.contains(QString(5, u'#').replace("#", "<td class=\"tdq\" align=\"center\" width=\"14%\" height=\"40\">&nbsp;</td>") +
                             "<td class=\"tdq\" align=\"center\" width=\"14%\" height=\"40\"><a  onclick"));
    // Day 1 holds t2's 2,000 salary, percent-encoded ($ as %24, comma as %2C). The expenses are
    // empty, so the marker is green alone.
    EXPECT_TRUE(cal.contains("theday=1&themonth=March&theyear=2024&income=%242%2C000.00&expenses=\"  data-rel=\"dialog\" >1<br><img src=\"./images/green.gif\"></a>"));
    // Day 2 holds only the −900 rent, so red.
    EXPECT_TRUE(cal.contains(">2<br><img src=\"./images/red.gif\"></a>"));
    EXPECT_TRUE(cal.contains("height=\"40\">9</td>")); // the deleted transaction

    const QString index = b.GetBudgetIndex(QStringLiteral("Family"), QString(), QStringLiteral("English"),
                                           vars({"cMonth=3", "cYear=2024"}), QString(), QString());
    const QStringList f = index.split(u'|');
    ASSERT_EQ(f.size(), 8);
    // Expense budget 1,100 (H1 900 + F1 200) and actual 980 (900 + 50 + 30).
    EXPECT_EQ(f.mid(0, 6), (QStringList{"Budget for March 2024", "0", "0", "1100", "980", "No data"}));
    // Repairs spent 30 against no budget for March.
    EXPECT_TRUE(f[6].contains("<td>Housing: <b>Repairs</b></td><td align=right><b>30.00</b> of <b>0.00</b>"));
    // Groceries' bar: 50 spent of 200 = 25%.
    EXPECT_TRUE(f[6].contains("<div style=\"width: 25%;\" class=\"progress-bar   progress-bar-primary \""));
    EXPECT_TRUE(f[7].contains("<option  selected value=\"3\">Mar</option>"));

    const QString summary = b.GetMonthlySummary(QStringLiteral("Family"), vars({"datefrom=03/01/2024", "dateto=3/31/2024"}),
                                                QString(), vars({"ScreenWidth=1024"}), QString(), QString(), QString(),
                                                QString(), QString());
    const QStringList s = summary.split(u'|');
    ASSERT_EQ(s.size(), 14);
    EXPECT_EQ(s[1], "$2,000.00");  // inflow of March (both accounts)
    EXPECT_EQ(s[2], "$1,979.00");  // outflow: 900 + 80 + 999
    EXPECT_EQ(s[5], "$1,100.00");  // expense budget of March
    EXPECT_EQ(s[13], "A1");        // first account by type and name: Checking before Investment
    // The account name is linked; the off-budget A2 is labelled below its name.
    EXPECT_TRUE(s[0].contains("accountname=Checking\" >Checking</a>"));
    EXPECT_TRUE(s[0].contains("Brokerage<br><font color=\"#dddddd\">&nbsp;Off budget</font>"));
    // Names in the chart data are JavaScript strings.
    EXPECT_TRUE(s[12].contains("{ label: \"Bob \\x22The Bui...\", data: 80}")) << s[12].toStdString();
    // GetMonthlySummaryList returns the same answer for the same arguments.
    EXPECT_EQ(summary, b.GetMonthlySummaryList(QStringLiteral("Family"), vars({"datefrom=03/01/2024", "dateto=3/31/2024"}),
                                               QString(), vars({"ScreenWidth=1024"}), QString(), QString(), QString(),
                                               QString(), QString()));
    EXPECT_THROW(b.GetMonthlySummary(QStringLiteral("Family"), vars({"datefrom=03-01-2024"}), QString(),
                                     vars({"ScreenWidth=1024"}), QString(), QString(), QString(), QString(), QString()),
                 EBudgetError);
}

TEST_F(BudgetPages, AccountCalendarGridAndMarkers) {
    TBudget b;
    // Picks the day cells by their fixed markup; the day-name header cells use class ui-bar-c and
    // are not caught.
    auto cells = [](const QString &cal) {
        QStringList out;
        static const QRegularExpression cell("<td class=\"tdq\" align=\"center\" width=\"14%\" height=\"40\">(.*?)</td>");
        for (auto it = cell.globalMatch(cal); it.hasNext();) out << it.next().captured(1);
        return out;
    };
    // September 2024 begins on a Sunday: the first row is blank and day 1
    // opens the second; the day names start on Sunday.
    const QString sep = b.GetCalendarTransactions("Family", QString(), "A2", "9", "2024", QString(), QString());
    QStringList c = cells(sep);
    // 42 cells form six rows of seven.
    ASSERT_EQ(c.size(), 42);
    EXPECT_EQ(c.mid(0, 7), QStringList(7, "&nbsp;"));
    EXPECT_EQ(c.mid(7, 2), (QStringList{"1", "2"}));
    // 7 blanks + 29 puts day 30 at index 36; index 37 is blank.
    EXPECT_EQ(c[36], "30");
    EXPECT_EQ(c[37], "&nbsp;");
    EXPECT_TRUE(sep.contains("height=\"40\">Su</td><td class=\"ui-bar-c\" align=\"center\" width=\"14%\" height=\"40\">Mo</td>"));
    EXPECT_TRUE(sep.contains("<h2>September 2024</h2>"));
    EXPECT_TRUE(sep.contains("href=\"./SearchTableResults.asp?TheType=AccountsList&view=calendar&accountid=A2&themonth=8&theyear=2024\"><img src=\"./images/aleft.png\">"));
    EXPECT_TRUE(sep.contains("href=\"./SearchTableResults.asp?TheType=AccountsList&view=calendar&accountid=A2&themonth=10&theyear=2024\"><img src=\"./images/aright.png\">"));
    // A 31-day month beginning on a Saturday puts day 31 in cell 37; December
    // links on to January of the next year.
    c = cells(b.GetCalendarTransactions("Family", QString(), "A2", "3", "2025", QString(), vars({"mdevice=pad"})));
    // 6 blanks put day 1 at index 6 and day 31 at 6 + 30 = 36.
    EXPECT_EQ(c.mid(5, 2), (QStringList{"&nbsp;", "1"}));
    EXPECT_EQ(c[36], "31");
    // With mdevice=pad the links go to accounts.asp, and December's next month becomes January
    // 2025.
    EXPECT_TRUE(b.GetCalendarTransactions("Family", QString(), "A2", "12", "2024", QString(), vars({"mdevice=pad"}))
                    .contains("href=\"./accounts.asp?TheType=AccountsList&view=calendar&accountid=A2&themonth=1&theyear=2025\""));

    // Markers: income alone green, expenses alone red, both green and red with
    // both sums in the link; a zero income sum shows "-".
    db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, CATID, PAYEE, AMOUNT, TRANSDATE, DELETED) VALUES "
                "('A1', 'm1', 'S1', 'Bonus', 100, DATE '2024-03-02', 0)");
    // m2 is an income of 0 on day 20, beside m3's −5 expense. m1 adds a 100 bonus to day 2's rent.
    db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, CATID, PAYEE, AMOUNT, TRANSDATE, DELETED) VALUES "
                "('A1', 'm2', 'S1', 'Refund', 0, DATE '2024-03-20', 0)");
    db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, CATID, PAYEE, AMOUNT, TRANSDATE, DELETED) VALUES "
                "('A1', 'm3', 'H1', 'Shop', -5, DATE '2024-03-20', 0)");
    const QString mar = b.GetCalendarTransactions("Family", QString(), "A1", "3", "2024", QString(), QString());
    const QString link = "<a  onclick=\"ShowLoadMsg(); return true;\"   href=\"./TransInfo.asp?theday=%1&themonth=March&theyear=2024&income=%2&expenses=%3\"  data-rel=\"dialog\" >%1<br><img src=\"./images/%4.gif\"></a>";
    // The link carries both sums, percent-encoded, and the image name gives the marker.
    EXPECT_TRUE(mar.contains(QString(link).arg("1", "%242%2C000.00", "", "green"))) << mar.toStdString();
    EXPECT_TRUE(mar.contains(QString(link).arg("2", "%24100.00", "-%24900.00", "greenred"))) << mar.toStdString();
    // Day 20's income sums to 0 and shows "-", but its income row still gives the green half.
    EXPECT_TRUE(mar.contains(QString(link).arg("20", "-", "-%245.00", "greenred"))) << mar.toStdString();
    // Day 3 has no transactions and shows the bare number.
    EXPECT_TRUE(mar.contains(">3</td>"));
    // Another account's days carry nothing of this one.
    EXPECT_FALSE(b.GetCalendarTransactions("Family", QString(), "A2", "3", "2024", QString(), QString()).contains("theday=1&"));
}

TEST_F(BudgetPages, MonthlySummaryFiguresColoursAndCaptions) {
    // Adds an on-budget account with an end balance and a download error code.
    auto account = [&](const char *id, const char *name, const char *type, const char *end, int error) {
        db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, BUDGETACC, ENDBALANCE, OFXERRORCODE, DELETED) VALUES "
                    "(?, ?, ?, 1, ?, ?, 0)",
                    {id, name, type, QVariant::fromValue(m(end)), error});
    };
    // An expense category named like a transfer counts in the totals and the
    // category pie, not in the expense series nor the payee pie.
    db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('X2', 'Cards', '[Old card]', 'Expenses', 0)");
    db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, CATID, PAYEE, AMOUNT, TRANSDATE, DELETED) VALUES "
                "('A1', 'x1', 'X2', 'Card fee', -7, DATE '2024-03-04', 0)");
    // A payee of fifteen characters is shown whole (in April: outside the period).
    db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, CATID, PAYEE, AMOUNT, TRANSDATE, DELETED) VALUES "
                "('A1', 'x2', 'H2', 'Fifteen letters', -3, DATE '2024-04-04', 0)");
    // Visa is a credit card ending at −50; Loan has error code 500.
    account("A3", "Visa", "CCard", "-50", 0);
    account("A4", "House", "Oth A", "0", 0);
    account("A5", "Loan", "Oth L", "0", 500);
    // Two imports for A1 and one for A5; A1's title says "2 transactions".
    for (const char *acct : {"A1", "A1", "A5"})
        db->execute("INSERT INTO IMPORT (IMPORTID, ACCOUNTID, PAYEE) VALUES (?, ?, 'p')", {kv::newUniqueId(), acct});
    TBudget b;
    auto summary = [&](const char *width) {
        return b.GetMonthlySummary("Family", vars({"datefrom=3/1/2024", "dateto=3/31/2024"}), QString(),
                                   vars({QByteArray("ScreenWidth=") + width}), QString(), QString(), QString(),
                                   QString(), QString())
            .split(u'|');
    };
    // At 799 pixels the table is responsive; at 800 its wrapper class is empty.
    const QStringList s = summary("799");
    ASSERT_EQ(s.size(), 14);
    // Inflow, outflow, net flow, balances at the end, expense budget, actual
    // expenses (all accounts, split parents included), budget - actual.
    EXPECT_EQ(s.mid(1, 7), (QStringList{"$2,000.00", "$1,986.00", "$14.00", "$893.50", "$1,100.00", "$1,986.00",
                                        "-$886.00"}));
    EXPECT_EQ(s[13], "A3"); // first by type and name
    EXPECT_TRUE(s[0].startsWith("<div class=\"table-responsive\"><table"));
    EXPECT_TRUE(summary("800")[0].startsWith("<div class=\"\"><table"));
    // Group captions in type order, each once.
    QStringList captions;
    static const QRegularExpression caption("colspan=8><b>(.*?)</b></td></tr>\r\n");
    for (auto it = caption.globalMatch(s[0]); it.hasNext();) captions << it.next().captured(1);
    // Each kind is captioned once, in this order, and not by account order.
    EXPECT_EQ(captions, (QStringList{"Credit Card", "Checking", "Investment", "Asset", "Liability"}));
    // A negative end balance is red; imports and a failed download in the title.
    EXPECT_TRUE(s[0].contains("accountname=Visa\" >Visa</a></td><td width=130  class=\"SumTDMain\" "
                              "style=\"text-align:right\"  rowspan=\"1\"><font color=#FF0000>-"));
    EXPECT_TRUE(s[0].contains("option=A1\"  title=\"2 transactions.\rTap to categorize\"><i style=\"color:#26B99A\""));
    EXPECT_TRUE(s[0].contains("option=A5\"  title=\"Error occurred in download.\rTap to see details\"><i "
                              "style=\"color:#FF0000\""));
    EXPECT_TRUE(s[0].contains("option=A4\"  title=\"Tap to import\"><i style=\"color:#888888\""));
    EXPECT_TRUE(s[0].contains("accountname=House\" >House</a></td><td width=130  class=\"SumTDMain\" "
                              "style=\"text-align:right\"  rowspan=\"1\"><font color=#000000>-</td>"));
    EXPECT_TRUE(s[0].contains("<b>Net Worth</b></td><td class=\"Mytdbold\" style=\"text-align:right\"><font "
                              "color=#FF0000>$893.50</td>"));
    // The chart series: per month over all dates, x the first of the month in ms.
    EXPECT_EQ(s[8], "[[1709251200000,2000]]");
    // March's −1,979 leaves X2's −7 out of the expense series; April's −903 is t4's −900 plus x2's
    // −3.
    EXPECT_EQ(s[9], "[[1706745600000,-120.5],[1709251200000,-1979],[1711929600000,-903]]");
    // March's 14 is 2,000 − 1,986, with X2 included in the net.
    EXPECT_EQ(s[10], "[[1704067200000,1000],[1706745600000,-120.5],[1709251200000,14],[1711929600000,-903]]");
    // Rent 1,800 = March 900 + April 900, since the pies cover all dates.
    EXPECT_TRUE(s[11].contains("{ label: \"Rent\", data: 1800}")) << s[11].toStdString();
    EXPECT_TRUE(s[11].contains("{ label: \"[Old card]\", data: 7}")) << s[11].toStdString();
    EXPECT_TRUE(s[12].contains("{ label: \"Landlord\", data: 1800}")) << s[12].toStdString();
    EXPECT_FALSE(s[12].contains("Card fee"));
    EXPECT_TRUE(s[12].contains("{ label: \"Fifteen letters\", data: 3}")) << s[12].toStdString();
}

TEST_F(BudgetPages, DashboardBarsAndOrder) {
    // An income category with no budget, a 20 budget for Repairs and an income budget of −1,500
    // for Salary.
    db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('B1', 'Awards', 'Bonus', 'Income', 0)");
    db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, CATID, PAYEE, AMOUNT, TRANSDATE, DELETED) VALUES "
                "('A1', 'd1', 'B1', 'Boss', 300, DATE '2024-03-03', 0)");
    db->execute("INSERT INTO BUDGET (CATID, TRANSDATE, AMOUNT, FITID, DELETED) VALUES "
                "('H2', TIMESTAMP '2024-03-01 00:00:00', 20, 'b-H2-3', 0)");
    db->execute("INSERT INTO BUDGET (CATID, TRANSDATE, AMOUNT, FITID, DELETED) VALUES "
                "('S1', TIMESTAMP '2024-03-01 00:00:00', -1500, 'b-S1-3', 0)");
    TBudget b;
    const QStringList f = b.GetBudgetIndex("Family", QString(), "English", vars({"cMonth=3", "cYear=2024"}), QString(),
                                           QString())
                              .split(u'|');
    ASSERT_EQ(f.size(), 8);
    // Income budget is the negated income rows; actual income counts the bonus.
    EXPECT_EQ(f.mid(0, 6), (QStringList{"Budget for March 2024", "1500", "2300", "1120", "980", "No data"}));
    auto bar = [](const char *type, const char *name, const char *a, const char *b, const char *pct, const char *cls) {
        return QStringLiteral("<td>%1: <b>%2</b></td><td align=right><b>%3</b> of <b>%4</b></td></tr></table><div "
                              "class=\"\"><div class=\"progress progress-small\" style=\"width: 100%;\"><div "
                              "style=\"width: %5%;\" class=\"progress-bar   progress-bar-%6 \" role=\"progressbar\" "
                              "data-transitiongoal=\"%5\">")
            .arg(type, name, a, b, pct, cls);
    };
    // Over budget: wider than the bar and red; exactly on budget is not.
    const qsizetype repairs = f[6].indexOf(bar("Housing", "Repairs", "30.00", "20.00", "150", "danger"));
    const qsizetype rent = f[6].indexOf(bar("Housing", "Rent", "900.00", "900.00", "100", "primary"));
    const qsizetype groceries = f[6].indexOf(bar("Food", "Groceries &lt;&amp;&gt; &quot;Fresh&quot;", "50.00", "200.00", "25", "primary"));
    const qsizetype bonus = f[6].indexOf(bar("Awards", "Bonus", "300.00", "0.00", "0", "primary"));
    const qsizetype salary = f[6].indexOf(bar("Salary", "Salary", "2,000.00", "-1,500.00", "-133", "primary"));
    // Expenses before income, then by type and name.
    EXPECT_GE(groceries, 0);
    EXPECT_GT(rent, groceries);
    EXPECT_GT(repairs, rent);
    EXPECT_GT(bonus, repairs);
    EXPECT_GT(salary, bonus);
    EXPECT_FALSE(f[6].contains("Checking")); // nothing moved or budgeted
    // Navigation without submit-on-change, for the month shown.
    EXPECT_TRUE(f[7].contains("<select class=\"form-control\" name=\"cMonth\" id=\"cMonth\"  >"));
    EXPECT_TRUE(f[7].contains("<option  selected value=\"2024\">2024</option>"));
    EXPECT_TRUE(f[7].contains("location.href='budget.asp?navyear=2024&navmonth=2&tab=budget&tab2=envelope&view=expenses'"));
}

TEST_F(BudgetPages, CalendarDetailsAndOverview) {
    TBudget b;
    // The page alone, for the form's month; a form stores its budgets first.
    const QString april = b.GetCalendarDetails("Family", QString(), vars({"TheMonth=4", "TheYear=2024", "1_H2=12"}),
                                               vars({"ScreenWidth=1280"}), QString(), QString());
    EXPECT_FALSE(april.contains(u'|'));
    EXPECT_TRUE(april.startsWith("<table name=myTable"));
    EXPECT_TRUE(april.contains("<span class=MyTopHeadMain>April 2024</span>"));
    EXPECT_TRUE(april.contains("name=\"1_H2\" id=\"currency1\" value=\"12.00\""));
    EXPECT_EQ(budgetsOf(*db, "H2"), QStringList{"2024-04:12"});
    // No form: today's month, nothing stored.
    const QString today = b.GetCalendarDetails("Family", QString(), QString(), vars({"ScreenWidth=1280"}), QString(),
                                               QString());
    EXPECT_TRUE(today.contains("<span class=MyTopHeadMain>March 2024</span>"));
    EXPECT_EQ(budgetsOf(*db, "H2"), QStringList{"2024-04:12"});

    const QString overview = QStringLiteral(
        "<div class=\"table-responsive\"><table class=\"table qtable-striped responsive-utilities jambo_table "
        "bulk_action\" border=0><tr><td colspan=5><h3>Your Budget - All On-Budget accounts</h3></td></tr></table></div>");
    // The overview is the same fixed header whatever the account and month; an unknown data file
    // fails.
    EXPECT_EQ(b.PadGetOverview("Family", "a", "A1", "3", "2024"), overview);
    EXPECT_EQ(b.PadGetOverview("Family", QString(), "undefined", QString(), QString()), overview);
    EXPECT_THROW(b.PadGetOverview("Nowhere", QString(), QString(), QString(), QString()), EBudgetError);
}

// Each action runs on its own new data file, so the cases cannot affect one another.
TEST_F(BudgetPages, EachStartFreshAction) {
    struct Case {
        const char *word;
        const char *answer;
        QStringList emptied; // every other table keeps its rows
    };
    const QStringList tables{"ACCOUNTS", "PERSONAL", "PERSONALSPLIT", "IMPORT", "BUDGET", "IMPORTRULES", "CATEGORY"};
    const Case cases[] = {
        {"deleteallaccounts", "<br>All accounts were deleted", {"ACCOUNTS", "PERSONAL", "PERSONALSPLIT", "IMPORT"}},
        {"deletealltrans", "<br>All transactions were deleted", {"PERSONAL", "PERSONALSPLIT", "IMPORT"}},
        {"deleteallbudget", "<br>All budget entries were deleted", {"BUDGET", "IMPORT"}},
        {"deleteallrules", "<br>All rules were deleted", {"IMPORTRULES", "IMPORT"}},
        {"deleteallcategories", "<br>All category entries were deleted", {"CATEGORY", "IMPORT"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        // A fresh name per case: Fresh1, Fresh2 and so on.
        const QString name = QStringLiteral("Fresh%1").arg(++n);
        web.addDataFile(name);
        auto conn = web.dataFile(name);
        fillFamily(*conn);
        conn->execute("INSERT INTO IMPORTRULES (IMPORTID, SEARCHSTR) VALUES ('r1', 'x')");
        conn->execute("INSERT INTO IMPORT (IMPORTID, ACCOUNTID, PAYEE) VALUES ('i1', 'A1', 'p')");
        TBudget b;
        // The field must be present with a value of "on". IMPORT is emptied by every action.
        EXPECT_EQ(b.StartFresh(name, vars({(QByteArray(c.word) + "=on").constData()})), c.answer);
        for (const QString &t : tables) {
            const int rows = conn->scalar("SELECT COUNT(*) FROM " + t).toInt();
            if (c.emptied.contains(t)) EXPECT_EQ(rows, 0) << t.toStdString();
            else EXPECT_GT(rows, 0) << t.toStdString();
        }
    }
}

TEST_F(BudgetPages, StartFresh) {
    TBudget b;
    db->execute("INSERT INTO IMPORTRULES (IMPORTID, SEARCHSTR) VALUES ('r1', 'x')");
    // A word inside some other field's text chooses nothing.
    EXPECT_EQ(b.StartFresh(QStringLiteral("Family"), vars({"memo=resetall deleteallrules", "x=deleteallbudget"})),
              "No action taken");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM IMPORTRULES").toInt(), 1);
    // A value of "off" does not choose the action.
    EXPECT_EQ(b.StartFresh(QStringLiteral("Family"), vars({"deleteallrules=off"})), "No action taken");
    // A reset comes alone; the other actions keep their order.
    EXPECT_EQ(StartFreshActions(vars({"deleteallbudget=on", "resetall=on"})), QStringList{"resetall"});
    EXPECT_EQ(StartFreshActions(vars({"deleteallcategories=1", "deletealltrans=on"})),
              (QStringList{"deletealltrans", "deleteallcategories"}));

    EXPECT_EQ(b.StartFresh(QStringLiteral("Family"), vars({"deleteallbudget=on", "deleteallrules=on"})),
              "<br>All budget entries were deleted<br>All rules were deleted");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM IMPORTRULES").toInt(), 0);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM BUDGET").toInt(), 0);
    // PERSONAL keeps its eight rows, t1 to t8.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM PERSONAL").toInt(), 8);

    // The reset refuses while the data file is open, and changes nothing.
    const QString folder = GetAddrBooksPath() + QStringLiteral("Family");
    // The fixture's own connection keeps the Family file attached, so the reset refuses.
    const QString reply = b.StartFresh(QStringLiteral("Family"), vars({"resetall=on", "deleteallrules=on"}));
    EXPECT_TRUE(reply.startsWith("Error: the database was not reset: the data file is in use")) << reply.toStdString();
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM PERSONAL").toInt(), 8);
    const QStringList dataFiles{QStringLiteral("DATA.FDB*")};
    EXPECT_EQ(QDir(folder).entryList(dataFiles, QDir::Files), QStringList{"DATA.FDB"});

    // With nothing attached it puts the original in place and keeps the old file.
    db.reset();
    EXPECT_EQ(b.StartFresh(QStringLiteral("Family"), vars({"resetall=1"})), "<br>Database reset to original");
    const QStringList files = QDir(folder).entryList(dataFiles, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
    EXPECT_EQ(files[0], "DATA.FDB");
    // Listed by name, so DATA.FDB sorts before its .bak copy.
    EXPECT_TRUE(files[1].startsWith("DATA.FDB.") && files[1].endsWith(".bak"));
    EXPECT_EQ(web.dataFile("Family")->scalar("SELECT COUNT(*) FROM PERSONAL").toInt(), 0);
    // The backup holds the eight old rows; its connection is released before the next step.
    auto backup = kv::test::connectTo(folder + u'/' + files[1]);
    EXPECT_EQ(backup->scalar("SELECT COUNT(*) FROM PERSONAL").toInt(), 8);
    backup.reset();

    // A name that is no single folder fails before any file is touched.
    const auto before = web.snapshot();
    // A path reaching outside the folder, or an empty name, fails before the snapshot can change.
    EXPECT_THROW(b.StartFresh(QStringLiteral("../Family"), vars({"resetall=on"})), EBudgetError);
    EXPECT_THROW(b.StartFresh(QStringLiteral(""), vars({"resetall=on"})), EBudgetError);
    EXPECT_EQ(web.snapshot(), before);
}

TEST_F(BudgetPages, ModuleRoutines) {
    TBudget b;
    // The phone's list: everything dated, budgets and balances as plain numbers,
    // empty where a category has no rows.
    const QString list = b.RunFramed(QString(), QStringLiteral("Family"), false, [](TDM &dm) {
        // Builds the phone list from the module's tables within a frame.
        return dm.GetBudgetSummaryTable();
    });
    EXPECT_TRUE(list.contains("<tr><td colspan=4 >&nbsp;</td></tr><tr><td colspan=4 class=tdiv>Food</td></tr>"
                              "<tr><td>Groceries &lt;&amp;&gt; &quot;Fresh&quot;</td><td align=right>400</td>"
                              "<td align=right >229.5</td></tr>"))
        << list.toStdString();
    // Repairs has no budget rows, so its budget cell is empty and its balance is −30.
    EXPECT_TRUE(list.contains("<tr><td>Repairs</td><td align=right></td><td align=right  class=tdgreen >-30</td></tr>"));
    EXPECT_TRUE(list.endsWith("</table></div>"));

    b.RunFramed(QString(), QStringLiteral("Family"), false, [](TDM &dm) {
        // Fills March with three columns at 1,280 pixels; the checks below read TableMemTot.
        dm.FillBudget2(2024, 3, QString(), QString(), QString(), QString(), QString(), QStringLiteral("1280"));
        auto total = [&](const char *row, int column) {
            EXPECT_TRUE(dm.TableMemTot.locate(QStringLiteral("CATID"), QString::fromLatin1(row)));
            return dm.TableMemTot.fieldByName(QStringLiteral("MONTH%1").arg(column)).asCurrency();
        };
        EXPECT_EQ(total("available", 1), m("1670"));
        // Column 2's not-budgeted figure carries column 1's available 1,670.
        EXPECT_EQ(total("notbudget", 2), m("1670"));
        EXPECT_EQ(dm.BudgetStartMonth, QDate(2024, 3, 1));

        // More spending in April on Repairs, through the module's own routines.
        kv::db::MemTable extra;
        // A memory table shaped like the transaction reads that InsertOutflow consumes.
        extra.addField(QStringLiteral("CATID"), kv::db::FieldType::String, 18);
        extra.addField(QStringLiteral("TRANSDATE"), kv::db::FieldType::Date);
        extra.addField(QStringLiteral("AMOUNT"), kv::db::FieldType::Numeric, 18, 2);
        extra.addField(QStringLiteral("TYPEMAIN"), kv::db::FieldType::String, 30);
        extra.addField(QStringLiteral("PAYEE"), kv::db::FieldType::String, 30);
        extra.open();
        auto add = [&](const char *catId, const char *typeMain, const char *payee, const char *amount) {
            extra.append();
            extra.fieldByName(QStringLiteral("CATID")).setString(QString::fromLatin1(catId));
            extra.fieldByName(QStringLiteral("TRANSDATE")).setDate(QDate(2024, 4, 20));
            extra.fieldByName(QStringLiteral("AMOUNT")).setCurrency(m(amount));
            extra.fieldByName(QStringLiteral("TYPEMAIN")).setString(QString::fromLatin1(typeMain));
            extra.fieldByName(QStringLiteral("PAYEE")).setString(QString::fromLatin1(payee));
            extra.post();
        };
        add("H2", "Expenses", "Shop", "-12");
        add("T1", "Transfers", "Move", "-500");
        add("T1", "Transfers ", "Move", "-600"); // a kind stored with a blank is the same kind
        add("T1", "Transfers", "Opening balance", "40");
        // With the start month March, the April rows land in column 2, OUTFLOW2.
        dm.InsertOutflow(extra, QDate(2024, 3, 1));
        EXPECT_TRUE(dm.TableMem.locate(QStringLiteral("CATID"), QStringLiteral("H2")));
        EXPECT_EQ(dm.TableMem.fieldByName(QStringLiteral("OUTFLOW2")).asCurrency(), m("-12"));
        // BALANCE2 is −12: March's −30 overspend on Repairs does not carry into April's balance.
        dm.CalcBalanceOverFlow(QStringLiteral("BUDGET2"), QStringLiteral("OUTFLOW2"), QStringLiteral("BALANCE1"),
                               QStringLiteral("BALANCE2"));
        EXPECT_EQ(dm.TableMem.fieldByName(QStringLiteral("BALANCE2")).asCurrency(), m("-12"));
        EXPECT_TRUE(dm.TableMem.locate(QStringLiteral("CATID"), QStringLiteral("T1")));
        // Of the T1 rows only the 40 "Opening balance" reaches OUTFLOW2; the two −500 and −600
        // moves do not.
        EXPECT_EQ(dm.TableMem.fieldByName(QStringLiteral("OUTFLOW2")).asCurrency(), m("40"));
        // RecalcTot reads every row, then stands on the row it found (not the last one).
        EXPECT_TRUE(dm.TableMem.locate(QStringLiteral("CATID"), QStringLiteral("H1")));
        dm.RecalcTot();
        EXPECT_EQ(dm.TableMem.fieldByName(QStringLiteral("CATID")).asString(), "H1");
        EXPECT_EQ(total("overspent", 2), m("-12"));
        EXPECT_EQ(total("income", 2), m("40"));
        // April's available = 1,670 − 900 (H1's April budget) − 12 overspent + 40 income.
        EXPECT_EQ(total("available", 2), m("1670") - m("900") - m("12") + m("40"));
        // Adjust works out one column and its carry, and no more.
        const Money available3 = total("available", 3);
        EXPECT_TRUE(dm.TableMemTot.locate(QStringLiteral("CATID"), QStringLiteral("income")));
        dm.TableMemTot.edit();
        dm.TableMemTot.fieldByName(QStringLiteral("MONTH2")).setCurrency(m("140"));
        dm.TableMemTot.post();
        // Recomputes column 2 with the new income of 140, then copies it into column 3's
        // not-budgeted figure, leaving column 3's available as it was.
        dm.Adjust(QStringLiteral("2"));
        EXPECT_EQ(total("available", 2), m("1670") - m("900") - m("12") + m("140"));
        EXPECT_EQ(total("notbudget", 3), total("available", 2));
        EXPECT_EQ(total("available", 3), available3);
        EXPECT_THROW(dm.Adjust(QStringLiteral("7")), std::invalid_argument);
        return QString();
    });
}
