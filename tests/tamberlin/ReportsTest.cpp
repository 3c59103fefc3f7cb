// The report methods through the method table on a small data file: every
// chart report's table rows, totals, chart numbers and CSV copy against sums
// worked out by hand, with a deleted row, a deleted split line, a deleted
// account, a split transaction, a transfer and two categories of one name in
// the data; unknown report and period names; an empty period; the
// transaction listing as HTML and as CSV read back; the loan calculator and
// the fixed lists.
#include "Clock.h"
#include "finance/ExportFiles.h"
#include "finance/ReportQueries.h"
#include "WebFixture.h"
#include "interface/uInterface.h"
#include "interface/uReports.h"
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include "PageTestText.h"

using kv::test::WebRoot;

namespace {

using kv::pagetest::vars;

const QChar E(0xFF);
const QString CRLF = QStringLiteral("\r\n");

// Everyday (checking) and Card (credit card) live, Zero with no balance,
// Gone deleted. March 2024 and February 2024 transactions; see the tests for
// the sums they give.
void fill(kv::db::Connection &c) {
    // The type is the account's TYPE; THETYPE, which nothing writes, says otherwise.
    auto account = [&](const char *id, const char *name, const char *type, const char *balance, int deleted) {
        c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, THETYPE, ENDBALANCE, BUDGETACC, DELETED) VALUES (?, ?, ?, 'Old', ?, 1, ?)",
                  {id, name, type, balance, deleted});
    };
    account("A1", "Everyday", "Bank", "1000.50", 0);
    account("A2", "Card \"<x>\"", "Credit", "-250.25", 0);
    account("A3", "Zero", "Bank", "0", 0);
    account("A9", "Gone", "Bank", "99", 1);
    auto category = [&](const char *id, const char *name, const char *typemain) {
        c.execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES (?, ?, ?, ?, 0)", {id, name, name, typemain});
    };
    category("G1", "Food", "Expenses");
    category("G2", "Food", "Expenses"); // one name, two categories
    category("R1", "Rent", "Expenses");
    category("S1", "Salary", "Income");
    category("T1", "[Card]", "Transfers");
    auto trans = [&](const char *id, const char *account, const char *date, const char *catid, const QString &payee,
                     const char *amount, int deleted = 0) {
        c.execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, TRANSDATE, CATID, PAYEE, AMOUNT, DELETED) VALUES (?, ?, ?, ?, ?, ?, ?)",
                  {id, account, QDate::fromString(QLatin1String(date), Qt::ISODate), catid, payee, amount, deleted});
    };
    const QString shop = QStringLiteral("Shop, \"Best\"");
    trans("p1", "A1", "2024-03-02", "G1", shop, "-10.25");
    trans("p2", "A1", "2024-03-05", "G2", "Market", "-20.50");
    trans("p3", "A1", "2024-03-10", "R1", "Landlord", "-500.00");
    trans("p4", "A1", "2024-03-01", "S1", "Employer", "2000.00");
    trans("p5", "A1", "2024-03-12", "--split--", "Mall", "-60.00");
    c.execute("INSERT INTO PERSONALSPLIT (SPLITID, TRANS_ID, ACCOUNTID, CATID, AMOUNT, DELETED) VALUES ('s1', 'p5', 'A1', 'G1', -40, 0)");
    c.execute("INSERT INTO PERSONALSPLIT (SPLITID, TRANS_ID, ACCOUNTID, CATID, PAYEE, TRANSDATE, AMOUNT, DELETED) "
              "VALUES ('s2', 'p5', 'A1', 'R1', 'Owner', DATE '2024-03-12', -20, 0)");
    c.execute("INSERT INTO PERSONALSPLIT (SPLITID, TRANS_ID, ACCOUNTID, CATID, AMOUNT, DELETED) VALUES ('s3', 'p5', 'A1', 'G1', -5, 1)");
    trans("p6", "A1", "2024-03-03", "G1", "Deleted", "-999.00", 1);
    trans("p7", "A9", "2024-03-04", "G1", "Gone account", "-777.00");
    trans("p8", "A2", "2024-03-06", "T1", "Transfer", "-100.00");
    trans("p9", "A1", "2024-02-10", "G1", shop, "-30.00");
    trans("p10", "A1", "2024-02-01", "S1", "Employer", "1500.00");
    trans("p11", "A1", "2024-04-02", "G1", "April", "-1.00");
}

// The cells of each table row (tbody rows and the totals row).
QList<QStringList> tableRows(const QString &table) {
    QList<QStringList> rows;
    const auto dotAll = QRegularExpression::DotMatchesEverythingOption;
    static const QRegularExpression tr(QStringLiteral("<tr>(.*?)</tr>"), dotAll);
    static const QRegularExpression td(QStringLiteral("<td[^>]*>(?:<span[^>]*>)?(.*?)(?:</span>)?</td>"), dotAll);
    for (auto m = tr.globalMatch(table); m.hasNext();) {
        QStringList cells;
        const QString row = m.next().captured(1);
        for (auto c = td.globalMatch(row); c.hasNext();) cells << c.next().captured(1);
        rows << cells;
    }
    return rows;
}

// RFC 4180 records of a CSV text.
QList<QStringList> readCsv(const QString &text) {
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool inQuotes = false, any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (inQuotes) {
            if (ch == u'"' && i + 1 < text.size() && text[i + 1] == u'"') field += u'"', ++i;
            else if (ch == u'"') inQuotes = false;
            else field += ch;
        } else if (ch == u'"') {
            inQuotes = any = true;
        } else if (ch == u',') {
            record << field, field.clear();
        } else if (ch == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            record << field, field.clear();
            records << record, record.clear();
            ++i;
        } else {
            field += ch;
            any = true;
        }
    }
    EXPECT_TRUE(field.isEmpty() && record.isEmpty()) << "the last line has no CR LF";
    return records;
}

} // namespace

class Reports : public ::testing::Test {
protected:
    void SetUp() override {
        kv::Clock::setFixed(QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
        web.addDataFile(QStringLiteral("Shop"));
        db = web.dataFile(QStringLiteral("Shop"));
        fill(*db);
    }
    void TearDown() override { kv::Clock::reset(); }

    // The answer's fields for a report over a period (custom: from..to).
    QStringList report(const QString &name, const QString &period, const QString &from = {}, const QString &to = {}) {
        TBudget b;
        const QString frm = from.isEmpty() ? QString() : vars({"datefrom=" + from, "dateto=" + to});
        const QString answer = b.PadGetGraphScriptNew(QStringLiteral("Shop"), name, QStringLiteral("Phone "), QString(), period, frm);
        return answer.split(u'|');
    }
    QString exportText(const QString &link) {
        const QString file = ExistingExportFile(QStringLiteral("Shop"), link.section(u'/', -1));
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << link.toStdString();
        return QString::fromUtf8(f.readAll());
    }
    QStringList exportFiles() {
        return QDir(GetAddrBooksPath() + QStringLiteral("Shop/Exports")).entryList(QDir::Files);
    }

    WebRoot web;
    std::unique_ptr<kv::db::Connection> db;
};

TEST_F(Reports, EachReportsSumsInTableChartAndCsv) {
    struct Case {
        const char *report, *period, *from, *to;
        QList<QStringList> rows; // table rows, the totals row last
        const char *chartData;   // the chart's data rows, exactly
        QList<QStringList> csv;  // after the three head lines
    };
    const QList<Case> cases = {
        // G1 Food: -10.25 and the split line -40 (the deleted line, the
        // deleted row and the deleted account's row left out); G2 Food apart.
        {"SpendingbyCategory", "custom", "3/1/2024", "3/31/2024",
         {{"Rent", "$520.00"}, {"Food", "$50.25"}, {"Food", "$20.50"}, {"Total", "$590.75"}},
         "  [\"Category\", \"Amount\"],\r\n[\"Rent\", 520],\r\n[\"Food\", 50],\r\n[\"Food\", 20]\r\n]);",
         {{"Rent", "520.00"}, {"Food", "50.25"}, {"Food", "20.50"}}},
        // The split line without a payee is the transaction's (Mall).
        {"SpendingbyPayee", "custom", "3/1/2024", "3/31/2024",
         {{"Landlord", "$500.00"}, {"Mall", "$40.00"}, {"Market", "$20.50"}, {"Owner", "$20.00"},
          {"Shop, &quot;Best&quot;", "$10.25"}, {"Total", "$590.75"}},
         "[\"Landlord\", 500],\r\n[\"Mall\", 40],\r\n[\"Market\", 20],\r\n[\"Owner\", 20],\r\n[\"Shop, \\x22Best\\x22\", 10]\r\n]);",
         {{"Landlord", "500.00"}, {"Mall", "40.00"}, {"Market", "20.50"}, {"Owner", "20.00"}, {"Shop, \"Best\"", "10.25"}}},
        {"IncomeandExpensesbyCategory", "custom", "3/1/2024", "3/31/2024",
         {{"Salary", "$2,000.00", "-"}, {"Food", "-", "$20.50"}, {"Food", "-", "$50.25"}, {"Rent", "-", "$520.00"},
          {"Total", "$2,000.00", "$590.75"}},
         "[\"Salary\", 2000, 0],\r\n[\"Food\", 0, 20],\r\n[\"Food\", 0, 50],\r\n[\"Rent\", 0, 520]\r\n]);",
         {{"Salary", "2000.00", "0.00"}, {"Food", "0.00", "20.50"}, {"Food", "0.00", "50.25"}, {"Rent", "0.00", "520.00"}}},
        {"IncomeandExpensesbyPayee", "custom", "2/1/2024", "2/29/2024",
         {{"Employer", "$1,500.00", "-"}, {"Shop, &quot;Best&quot;", "-", "$30.00"}, {"Total", "$1,500.00", "$30.00"}},
         "[\"Employer\", 1500, 0],\r\n[\"Shop, \\x22Best\\x22\", 0, 30]\r\n]);",
         {{"Employer", "1500.00", "0.00"}, {"Shop, \"Best\"", "0.00", "30.00"}}},
        {"SpendoverTime", "custom", "2/1/2024", "3/31/2024",
         {{"Feb 2024", "$30.00"}, {"Mar 2024", "$590.75"}, {"Total", "$620.75"}},
         "[\"Feb 2024\", 30],\r\n[\"Mar 2024\", 590]\r\n  ]);",
         {{"Feb 2024", "30.00"}, {"Mar 2024", "590.75"}}},
        // Income: the salaries; spending: the expenses (the transfer and the
        // split transaction itself in neither).
        {"NetIncomeoverTime", "yeartodate", "", "",
         {{"Feb 2024", "$1,500.00", "-$30.00"}, {"Mar 2024", "$2,000.00", "-$590.75"}, {"Apr 2024", "-", "-$1.00"},
          {"Total", "$3,500.00", "-$621.75"}},
         "[\"Feb 2024\", 1500.00,-30.00,1470.00],\r\n[\"Mar 2024\", 2000.00,-590.75,1409.25],\r\n[\"Apr 2024\", 0.00,-1.00,-1.00]\r\n  ]);",
         {{"Feb 2024", "1500.00", "-30.00"}, {"Mar 2024", "2000.00", "-590.75"}, {"Apr 2024", "0.00", "-1.00"}}},
        // Every account movement: the split transaction by its own amount and
        // the transfer too; the running total per month.
        {"NetWorth", "custom", "2/1/2024", "3/31/2024",
         {{"Feb 2024", "$1,470.00"}, {"Mar 2024", "$2,779.25"}, {"Total", "$2,779.25"}},
         "[\"Feb 2024\", 1470],\r\n[\"Mar 2024\", 2779]\r\n  ]);",
         {{"202402", "1470.00"}, {"202403", "2779.25"}}},
        // A period that starts later carries in the net worth before it.
        {"NetWorth", "custom", "3/1/2024", "3/31/2024",
         {{"Mar 2024", "$2,779.25"}, {"Total", "$2,779.25"}},
         "[\"Mar 2024\", 2779],\r\n[\"Mar 2024\", 2779]\r\n  ]);",
         {{"202403", "2779.25"}}},
        // Zero is in the chart with 0, not in the table; Gone is deleted.
        {"BankingSummary", "alldates", "", "",
         {{"Everyday", "$1,000.50"}, {"Card &quot;&lt;x&gt;&quot;", "-$250.25"}, {"Total", "$750.25"}},
         "[\"Bank\",\"Everyday\",\"Zero\",\"Card \\x22\\x3Cx\\x3E\\x22\"],\r\n[\"Balance\",1000,0,-250]\r\n  ]);",
         {{"Everyday", "1000.50"}, {"Card \"<x>\"", "-250.25"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.report);
        const QStringList f = report(QLatin1String(c.report), QLatin1String(c.period), QLatin1String(c.from), QLatin1String(c.to));
        ASSERT_EQ(f.size(), 8) << f.join(u'|').toStdString();
        EXPECT_TRUE(f[0].contains(QLatin1String(c.chartData))) << f[0].toStdString();
        EXPECT_TRUE(f[0].startsWith(QLatin1String("<script"))) << f[0].toStdString();
        EXPECT_EQ(tableRows(f[1]), c.rows) << f[1].toStdString();
        const QList<QStringList> csv = readCsv(exportText(f[7]));
        ASSERT_GE(csv.size(), 3);
        EXPECT_EQ(csv.mid(3), c.csv);
        EXPECT_EQ(csv[2], QStringList{QStringLiteral("Date")});
    }
    // Each call wrote a file of its own.
    EXPECT_EQ(exportFiles().size(), cases.size());
}

TEST_F(Reports, TitlePeriodAndDateFields) {
    QStringList f = report(QStringLiteral("SpendoverTime"), QStringLiteral("custom"), QStringLiteral("5/1/2016"), QStringLiteral("5/31/2016"));
    EXPECT_EQ(f[2], QStringLiteral("Spending over Time<h5>1 May 2016 - 31 May 2016</h5>"));
    EXPECT_EQ(f.mid(3, 4), (QStringList{"5/1/2016", "5/31/2016", "03/1/2024", "3/31/2024"}));
    EXPECT_TRUE(f[7].startsWith(QLatin1String("/files/report-"))) << f[7].toStdString();
    // Without datefrom: the current month.
    f = report(QStringLiteral("NetWorth"), QStringLiteral("alldates"));
    EXPECT_EQ(f[2], QStringLiteral("Net Worth<h5>All dates</h5>"));
    EXPECT_EQ(f[3], f[5]);
    EXPECT_EQ(f[4], f[6]);
}

TEST_F(Reports, EmptyPeriodShowsHeadAndZeroTotal) {
    // lastyear is 2023: nothing.
    for (const char *name : {"SpendoverTime", "NetIncomeoverTime", "NetWorth", "SpendingbyCategory", "SpendingbyPayee",
                             "IncomeandExpensesbyCategory", "IncomeandExpensesbyPayee"}) {
        SCOPED_TRACE(name);
        const QStringList f = report(QLatin1String(name), QStringLiteral("lastyear"));
        ASSERT_EQ(f.size(), 8);
        const auto rows = tableRows(f[1]);
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0][0], QStringLiteral("Total"));
        for (int i = 1; i < rows[0].size(); ++i) EXPECT_EQ(rows[0][i], QStringLiteral("-"));
        EXPECT_TRUE(f[1].contains(QLatin1String("<th style=\"text-align:left\""))) << f[1].toStdString();
        EXPECT_EQ(readCsv(exportText(f[7])).size(), 3);
    }
    const QStringList f = report(QStringLiteral("SpendoverTime"), QStringLiteral("lastyear"));
    EXPECT_TRUE(f[0].contains(QLatin1String("    [\"Month\", \"Expenses\"],\r\n[\"Mar 2024\", 0]  ]);"))) << f[0].toStdString();
}

TEST_F(Reports, UnknownReportAnswersNoDataAndABadPeriodFails) {
    const QString noData = QStringLiteral(
        "<div class=\"table-responsive\"><table class=\"table qtable-striped responsive-utilities jambo_table bulk_action\" "
        "border=0><tr><td>No data yet</td></tr></table></div>");
    // A name outside the report table: an empty chart, "No data yet" and the
    // title with the period's caption (none for a period outside the list).
    const struct {
        const char *name, *period, *title;
    } unknown[] = {{"Bogus", "alldates", "Phone <h5>All dates</h5>"}, {"spendovertime", "alldates", "Phone <h5>All dates</h5>"},
                   {"Bogus", "nextyear", "Phone "}};
    for (const auto &c : unknown) {
        SCOPED_TRACE(std::string(c.name) + " " + c.period);
        const QStringList f = report(QLatin1String(c.name), QLatin1String(c.period));
        ASSERT_EQ(f.size(), 8);
        EXPECT_EQ(f[0], QString());
        EXPECT_EQ(f[1], noData);
        EXPECT_EQ(f[2], QLatin1String(c.title));
        EXPECT_EQ(f[7], QString());
    }
    // A period outside the list fails a report that takes one.
    for (const char *period : {"nextyear", "'; DROP TABLE PERSONAL"}) {
        SCOPED_TRACE(period);
        for (const char *name : {"SpendoverTime", "NetWorth"})
            EXPECT_THROW(report(QLatin1String(name), QLatin1String(period)), EBudgetError) << name;
    }
    EXPECT_TRUE(exportFiles().isEmpty());
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM PERSONAL")).toInt(), 11);
    // The account summary takes no period.
    EXPECT_EQ(tableRows(report(QStringLiteral("BankingSummary"), QStringLiteral("nextyear"))[1]).size(), 3);
    // A date that is not month/day/year fails the call.
    TBudget b;
    EXPECT_THROW(b.PadGetGraphScriptNew("Shop", "NetWorth", "", "", "custom", vars({"datefrom=2/30/2024", "dateto=3/1/2024"})),
                 EBudgetError);
}

TEST_F(Reports, ChartNumbersUseAPointWhateverTheLocale) {
    db->execute(QStringLiteral("UPDATE GLOBALS SET LOCALEID = 1031")); // German: "," decimals
    const QStringList f = report(QStringLiteral("NetIncomeoverTime"), QStringLiteral("custom"), QStringLiteral("3/1/2024"),
                                 QStringLiteral("3/31/2024"));
    EXPECT_TRUE(f[0].contains(QLatin1String("[\"Mar 2024\", 2000.00,-590.75,1409.25]"))) << f[0].toStdString();
    EXPECT_TRUE(f[1].contains(QLatin1String("590,75"))) << f[1].toStdString();
    EXPECT_EQ(readCsv(exportText(f[7]))[3], (QStringList{"Mar 2024", "2000.00", "-590.75"}));
}

TEST_F(Reports, TransactionListingHtmlAndCsv) {
    const QString payee = QStringLiteral("=HYPERLINK(\"x\"), \"Caf\u00e9\"\r\nline two");
    db->execute(QStringLiteral("UPDATE PERSONAL SET PAYEE = ?, MEMO = '+1-555' WHERE TRANS_ID = 'p1'"), {payee});
    db->execute(QStringLiteral("UPDATE PERSONAL SET CATID = 'NOSUCH' WHERE TRANS_ID = 'p2'"));

    QStringList f = report(QStringLiteral("Trans"), QString(), QStringLiteral("3/1/2024"), QStringLiteral("3/31/2024"));
    EXPECT_EQ(f[0], QStringLiteral("There is no result yet"));
    const auto html = tableRows(f[1]);
    ASSERT_EQ(html.size(), 8); // the column names, p1-p4, p5's two live lines and p8
    EXPECT_EQ(html[0].size(), 10);
    EXPECT_FALSE(f[1].contains(QLatin1String("<x>")));

    f = report(QStringLiteral("TransCSV"), QString(), QStringLiteral("3/1/2024"), QStringLiteral("3/31/2024"));
    EXPECT_TRUE(f[1].contains(f[7])) << f[1].toStdString();
    const QList<QStringList> csv = readCsv(exportText(f[7]));
    ASSERT_EQ(csv.size(), 8);
    EXPECT_EQ(csv[0], (QStringList{"ACCOUNTID", "NAME", "ACCOUNTS_TYPE", "MAIN_CATEGORY", "SUB_CATEGORY", "TRANSDATE", "NUM",
                                   "PAYEE", "MEMO", "AMOUNT"}));
    // Ordered by account name, then date: Card's transfer, then Everyday's.
    EXPECT_EQ(csv[1][1], QStringLiteral("Card \"<x>\""));
    EXPECT_EQ(csv[2][5], QStringLiteral("2024-03-01"));
    // p1: the payee and memo that a spreadsheet would run as formulas read
    // back with an apostrophe in front; the amount is a number, never marked.
    const QStringList p1 = csv[3];
    EXPECT_EQ(p1[5], QStringLiteral("2024-03-02"));
    EXPECT_EQ(p1[7], u'\'' + payee);
    EXPECT_EQ(p1[8], QStringLiteral("'+1-555"));
    EXPECT_EQ(p1[9], QStringLiteral("-10.25"));
    EXPECT_EQ(p1[4], QStringLiteral("Food"));
    // p2 kept without a category.
    EXPECT_EQ(csv[4][7], QStringLiteral("Market"));
    EXPECT_EQ(csv[4][4], QString());
    // p5 as its live lines, as the reports count it: the first without a
    // payee takes the transaction's.
    EXPECT_EQ(csv[6].mid(4), (QStringList{"Food", "2024-03-12", "", "Mall", "", "-40.00"}));
    EXPECT_EQ(csv[7][7], QStringLiteral("Owner"));
    EXPECT_EQ(csv[7][9], QStringLiteral("-20.00"));
}

TEST_F(Reports, LoanCalculator) {
    TBudget b;
    auto loan = [&](const QString &qry) { return b.GetMortgageLoan(QStringLiteral("Shop"), qry, QString()); };
    EXPECT_EQ(loan(vars({"loanamount=100000", "term=30", "intrate=6"})),
              QStringLiteral("$599.55|$215,838.00|360|$115,838.00|100000|30|6"));
    // Rate 0: the amount over the months, to the cent; exactly the amount is repaid, no interest.
    EXPECT_EQ(loan(vars({"loanamount=1000", "term=1", "intrate=0"})), QStringLiteral("$83.33|$1,000.00|12|-|1000|1|0"));
    for (const char *term : {"0", "-2"}) {
        const QString a = loan(vars({"loanamount=1000", QStringLiteral("term=") + term, "intrate=5"}));
        EXPECT_TRUE(a.startsWith(QLatin1String("Error: The term of the loan must be more than 0 years|"))) << a.toStdString();
        EXPECT_EQ(a.split(u'|').size(), 7);
    }
    // A negative rate is no loan: refused as the term is.
    EXPECT_EQ(loan(vars({"loanamount=1000", "term=1", "intrate=-5"})), QStringLiteral("Error: The interest rate must be 0 or more||||1000|1|-5"));
    EXPECT_EQ(loan(vars({"term=30"})), QStringLiteral("|||"));
    EXPECT_EQ(loan(vars({"loanamount=1|2", "term=1", "intrate=0"})).split(u'|').size(), 7);
    // The numbers are read whole, as the data file's locale writes them: a
    // "," is a thousands separator under English and a decimal comma under
    // German; an amount that is no number or ambiguous there is refused.
    EXPECT_EQ(loan(vars({"loanamount=100,000", "term=30", "intrate=6"})),
              QStringLiteral("$599.55|$215,838.00|360|$115,838.00|100,000|30|6"));
    EXPECT_EQ(loan(vars({"loanamount=abc", "term=1", "intrate=0"})),
              QStringLiteral("Error: The amount of the loan: &quot;abc&quot; is not an amount||||abc|1|0"));
    db->execute("UPDATE GLOBALS SET LOCALEID = 1031");
    const QStringList german = loan(vars({"loanamount=100.000,00", "term=30", "intrate=6,0"})).split(u'|');
    ASSERT_EQ(german.size(), 7);
    EXPECT_TRUE(german[0].startsWith(QStringLiteral("599,55"))) << german[0].toStdString();
    EXPECT_TRUE(loan(vars({"loanamount=100.000", "term=30", "intrate=6"})).startsWith(QStringLiteral("Error: The amount of the loan: &quot;100.000&quot; is ambiguous")));
}

// The rate and the term are decimals as the data file's locale writes them,
// never grouped: a text that is none is refused in words, never read as 0
// or as thousands.
TEST_F(Reports, LoanCalculatorReadsRateAndTermAsDecimals) {
    TBudget b;
    auto loan = [&](const char *term, const char *rate) {
        return b.GetMortgageLoan(QStringLiteral("Shop"),
                                 vars({"loanamount=100000", QStringLiteral("term=") + term, QStringLiteral("intrate=") + rate}),
                                 QString());
    };
    db->execute("UPDATE GLOBALS SET LOCALEID = 1033");
    const QString english = loan("30", "4.125");
    ASSERT_TRUE(english.startsWith(u'$')) << english.toStdString();
    const QString payment = english.section(u'|', 0, 0).mid(1); // "484.65"
    const struct {
        int lcid;
        const char *term, *rate;
        const char *refusal; // nullptr: computed at 4.125 % over 30 years
    } cases[] = {
        {1033, "30", "4.125", nullptr},
        {1033, "30.0", "4.1250", nullptr},
        {1033, "30", "4,125", "The interest rate: &quot;4,125&quot; is not a number: write it as in 4.5"},
        {1033, "30", "4,5", "The interest rate: &quot;4,5&quot; is not a number"},
        {1033, "30", "x", "The interest rate: &quot;x&quot; is not a number"},
        {1033, "30", "", "The interest rate: &quot;&quot; is not a number"},
        {1033, "3,0", "4.125", "The term of the loan: &quot;3,0&quot; is not a number"},
        {1033, "abc", "4.125", "The term of the loan: &quot;abc&quot; is not a number"},
        {1031, "30", "4,125", nullptr},
        {1031, "30,0", "4,125", nullptr},
        {1031, "30", "4.125", "The interest rate: &quot;4.125&quot; is not a number: write it as in 4,5"},
        {1031, "30", "1.000,5", "The interest rate: &quot;1.000,5&quot; is not a number"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.lcid) + " term " + c.term + " rate " + c.rate);
        db->execute("UPDATE GLOBALS SET LOCALEID = ?", {c.lcid});
        const QString a = loan(c.term, c.rate);
        if (c.refusal) {
            EXPECT_TRUE(a.startsWith(QStringLiteral("Error: ") + QLatin1String(c.refusal))) << a.toStdString();
            EXPECT_EQ(a.split(u'|').size(), 7);
        } else {
            const QString shown = a.section(u'|', 0, 0);
            EXPECT_TRUE(shown.contains(c.lcid == 1031 ? QString(payment).replace(u'.', u',') : payment)) << a.toStdString();
        }
    }
}

TEST_F(Reports, FixedLists) {
    TBudget b;
    const QString list = b.PadGetReportList();
    EXPECT_EQ(list, b.PadGetReportList());
    EXPECT_TRUE(list.startsWith(QLatin1String("<ul data-role=\"listview\" data-inset=\"true\" ><li data-role=\"list-divider\" data-theme=\"c\">Reports</li><li <%=mBanking%>><a  onclick=\"ShowLoadMsg(); return true;\" href=\"Reports.asp?option=BankingSummary\" >Account Summary</a></li>")));
    EXPECT_TRUE(list.endsWith(QLatin1String("<li <%=mSpendOverTime%>><a  onclick=\"ShowLoadMsg(); return true;\" href=\"Reports.asp?option=SpendoverTime\" >Spending over Time</a></li></ul>")));
    const QString sample = b.PadGetReport(QStringLiteral("Shop"), QStringLiteral("b\"<"));
    EXPECT_EQ(sample, b.PadGetReport(QStringLiteral("Other"), QStringLiteral("b\"<")));
    EXPECT_TRUE(sample.startsWith(QLatin1String("<ul data-role=\"listview\" qdata-theme=\"b&quot;&lt;\"")));
    EXPECT_TRUE(sample.endsWith(QLatin1String("</ul>")));
}

// ---- the report module below both programs ---------------------------------------------

namespace {

using kv::finance::TReportKind;
using kv::finance::TReportLine;
using kv::finance::TReportRange;

QList<QStringList> shown(const QList<TReportLine> &lines) {
    QList<QStringList> out;
    for (const TReportLine &l : lines) {
        QStringList row{l.key, l.name};
        for (const kv::Money &m : l.values) row << m.toFixed(2);
        out << row;
    }
    return out;
}

TReportRange months(int fromMonth, int toMonth) {
    return {QDate(2024, fromMonth, 1), QDate(2024, toMonth, 1).addMonths(1)};
}

} // namespace

class ReportModule : public Reports {
protected:
    void SetUp() override {
        Reports::SetUp();
        // An uncategorised row (no CATEGORY row) and a transfer category of
        // the expense type; a second live account named like the first.
        db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('T2', 'Savings', '[Savings]', 'Expenses', 0)");
        db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, THETYPE, ENDBALANCE, BUDGETACC, DELETED) "
                    "VALUES ('A4', 'Everyday', 'Bank', 'Old', 5, 1, 0)");
        auto trans = [&](const char *id, const char *account, const char *date, const char *catid, const char *amount) {
            db->execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, TRANSDATE, CATID, PAYEE, AMOUNT, DELETED) VALUES (?, ?, ?, ?, 'Other', ?, 0)",
                        {id, account, QDate::fromString(QLatin1String(date), Qt::ISODate), catid, amount});
        };
        trans("u1", "A1", "2024-03-20", "NOSUCH", "-7.00");
        trans("u2", "A1", "2024-03-21", "T2", "-15.00");
        trans("u3", "A4", "2024-03-22", "G1", "-3.00");
    }
};

TEST_F(ReportModule, EachKindCountsLiveLinesSplitLinesInPlaceAndNoTransfers) {
    struct Case {
        TReportKind kind;
        TReportRange range;
        QList<QStringList> rows;
    };
    const QList<Case> cases = {
        // The split's lines (not its "--split--" parent), the deleted line,
        // row and account left out, the transfers and the uncategorised row too.
        {TReportKind::SpendingByCategory, months(3, 3),
         {{"G1", "Food", "53.25"}, {"G2", "Food", "20.50"}, {"R1", "Rent", "520.00"}}},
        {TReportKind::SpendingByPayee, months(3, 3),
         {{"Landlord", "Landlord", "500.00"}, {"Mall", "Mall", "40.00"}, {"Market", "Market", "20.50"},
          {"Other", "Other", "3.00"}, {"Owner", "Owner", "20.00"}, {"Shop, \"Best\"", "Shop, \"Best\"", "10.25"}}},
        {TReportKind::IncomeExpenseByCategory, months(2, 3),
         {{"G1", "Food", "0.00", "83.25"}, {"G2", "Food", "0.00", "20.50"}, {"R1", "Rent", "0.00", "520.00"},
          {"S1", "Salary", "3500.00", "0.00"}}},
        {TReportKind::IncomeExpenseByPayee, months(2, 2), {{"Employer", "Employer", "1500.00", "0.00"},
                                                            {"Shop, \"Best\"", "Shop, \"Best\"", "0.00", "30.00"}}},
        {TReportKind::SpendingOverTime, TReportRange{}, {{"202402", "202402", "30.00"}, {"202403", "202403", "593.75"},
                                                         {"202404", "202404", "1.00"}}},
        {TReportKind::NetIncomeOverTime, months(2, 4), {{"202402", "202402", "1500.00", "-30.00"},
                                                         {"202403", "202403", "2000.00", "-593.75"},
                                                         {"202404", "202404", "0.00", "-1.00"}}},
        // Every live row of a live account, transfers, splits by their own
        // amount and the uncategorised row included; the start carried in.
        {TReportKind::NetWorth, TReportRange{}, {{"202402", "202402", "1470.00", "1470.00"},
                                                 {"202403", "202403", "1284.25", "2754.25"},
                                                 {"202404", "202404", "-1.00", "2753.25"}}},
        {TReportKind::NetWorth, months(3, 3), {{"202403", "202403", "1284.25", "2754.25"}}},
        {TReportKind::NetWorth, TReportRange{QDate(2024, 4, 1), std::nullopt}, {{"202404", "202404", "-1.00", "2753.25"}}},
        // Accounts by type and name, each by its ID; the range ignored.
        {TReportKind::AccountSummary, months(1, 1),
         {{"A1", "Everyday", "Bank", "1000.50"}, {"A4", "Everyday", "Bank", "5.00"}, {"A3", "Zero", "Bank", "0.00"},
          {"A2", "Card \"<x>\"", "Credit", "-250.25"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.kind));
        QList<TReportLine> lines = kv::finance::ReportLines(*db, c.kind, c.range);
        QList<QStringList> got = shown(lines);
        if (c.kind == TReportKind::AccountSummary)
            for (int i = 0; i < got.size(); ++i) got[i].insert(2, lines[i].group);
        EXPECT_EQ(got, c.rows);
    }
}

TEST_F(ReportModule, NetWorthRunsFromTheEarlierSum) {
    // A data file of its own: 100, -40 and 10 in three months after 500 the year before.
    web.addDataFile(QStringLiteral("Worth"));
    auto w = web.dataFile(QStringLiteral("Worth"));
    w->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, THETYPE, ENDBALANCE, BUDGETACC, DELETED) VALUES ('A', 'A', 'Checking', 'Bank', 0, 1, 0)");
    int n = 0;
    for (const auto &[date, amount] : {std::pair{"2023-06-30", "500"}, {"2024-01-31", "100"}, {"2024-02-01", "-40"}, {"2024-03-31", "10"}})
        w->execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, TRANSDATE, AMOUNT, DELETED) VALUES (?, 'A', ?, ?, 0)",
                   {QString::number(++n), QDate::fromString(QLatin1String(date), Qt::ISODate), amount});
    const auto running = [&](const TReportRange &r) {
        QStringList s;
        for (const TReportLine &l : kv::finance::ReportLines(*w, TReportKind::NetWorth, r)) s << l.values[1].toFixed(0);
        return s;
    };
    EXPECT_EQ(running(kv::finance::ReportRangeOf(2, QDate(2024, 3, 15))), (QStringList{"600", "560", "570"}));
    EXPECT_EQ(running(kv::finance::ReportRangeOf(4, QDate(2024, 3, 15))), (QStringList{"500"}));
    w->execute("DELETE FROM PERSONAL WHERE TRANS_ID = '1'");
    EXPECT_EQ(running(kv::finance::ReportRangeOf(2, QDate(2024, 3, 15))), (QStringList{"100", "60", "70"}));
}

TEST_F(ReportModule, MonthDetailsAddUpToTheirRow) {
    for (TReportKind kind : {TReportKind::SpendingByCategory, TReportKind::SpendingByPayee, TReportKind::IncomeExpenseByCategory,
                             TReportKind::IncomeExpenseByPayee}) {
        SCOPED_TRACE(int(kind));
        const TReportRange range = months(2, 4);
        const bool both = kind == TReportKind::IncomeExpenseByCategory || kind == TReportKind::IncomeExpenseByPayee;
        const QList<TReportLine> rows = kv::finance::ReportLines(*db, kind, range);
        ASSERT_FALSE(rows.isEmpty());
        for (const TReportLine &row : rows) {
            SCOPED_TRACE(row.key.toStdString());
            kv::Money sum;
            QStringList keys;
            for (const TReportLine &m : kv::finance::ReportMonthDetail(*db, kind, row.key, range)) {
                sum += m.values[0];
                keys << m.key;
            }
            EXPECT_EQ(sum, both ? row.values[0] - row.values[1] : row.values[0]);
            QStringList sorted = keys;
            sorted.sort();
            EXPECT_EQ(keys, sorted);
        }
    }
    // Food G1 by month: the split line in March, the other Food apart.
    EXPECT_EQ(shown(kv::finance::ReportMonthDetail(*db, TReportKind::SpendingByCategory, "G1", months(2, 4))),
              (QList<QStringList>{{"202402", "202402", "30.00"}, {"202403", "202403", "53.25"}, {"202404", "202404", "1.00"}}));
    // The account's own months: A4 apart from A1 of the same name.
    EXPECT_EQ(shown(kv::finance::ReportMonthDetail(*db, TReportKind::AccountSummary, "A4", TReportRange{})),
              (QList<QStringList>{{"202403", "202403", "-3.00"}}));
    EXPECT_EQ(kv::finance::ReportMonthDetail(*db, TReportKind::AccountSummary, "A1", months(3, 3)).value(0).values,
              QList<kv::Money>{kv::Money::fromInt(2000 - 500 - 60 - 7 - 15) - kv::Money::parse("30.75").value()});
    EXPECT_TRUE(kv::finance::ReportMonthDetail(*db, TReportKind::NetWorth, "202403", TReportRange{}).isEmpty());
}

TEST(ReportRange, RangesFromAFixedDay) {
    const struct {
        QDate today;
        int index;
        std::optional<QDate> from, before;
    } cases[] = {
        {QDate(2025, 1, 15), 0, std::nullopt, std::nullopt},
        {QDate(2025, 1, 15), 1, QDate(2025, 1, 1), QDate(2025, 2, 1)}, // later days of the month too
        {QDate(2025, 1, 15), 2, QDate(2025, 1, 1), QDate(2026, 1, 1)},
        {QDate(2025, 1, 15), 3, QDate(2024, 12, 1), QDate(2025, 1, 1)}, // December before
        {QDate(2025, 1, 15), 4, QDate(2024, 1, 1), QDate(2025, 1, 1)},
        {QDate(2024, 3, 31), 3, QDate(2024, 2, 1), QDate(2024, 3, 1)},
        {QDate(2024, 3, 31), 9, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.today.toString(Qt::ISODate).toStdString() + " " + std::to_string(c.index));
        const TReportRange r = kv::finance::ReportRangeOf(c.index, c.today);
        EXPECT_EQ(r.from, c.from);
        EXPECT_EQ(r.before, c.before);
    }
    EXPECT_EQ(kv::finance::ReportKindOf(0), TReportKind::AccountSummary);
    EXPECT_EQ(kv::finance::ReportKindOf(8), TReportKind::NetIncomeOverTime);
}

// A net worth beyond the range of amounts is said in words, on the module
// that both programs read and on the web's report.
TEST_F(ReportModule, NetWorthBeyondTheRangeIsSaidInWords) {
    web.addDataFile(QStringLiteral("Rich"));
    auto w = web.dataFile(QStringLiteral("Rich"));
    for (const char *id : {"A", "B"}) {
        w->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, BUDGETACC, DELETED) VALUES (?, ?, 'Checking', 900000000000000, 1, 0)",
                   {id, id});
        w->execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, TRANSDATE, AMOUNT, DELETED) VALUES (?, ?, ?, 900000000000000, 0)",
                   {QString::fromLatin1(id), id, QDate(2024, QLatin1String(id) == u"A" ? 1 : 2, 5)});
    }
    try {
        kv::finance::ReportLines(*w, TReportKind::NetWorth, TReportRange{});
        ADD_FAILURE() << "no refusal";
    } catch (const kv::db::AmountOutOfRange &e) {
        EXPECT_EQ(e.message(), kv::finance::SumOutOfRangeText());
    }
    EXPECT_EQ(kv::finance::SumOutOfRangeText(), "Outside the range of amounts");
    // The page is answered, the sum said in words.
    const QString page = TBudget().PadGetGraphScriptNew(QStringLiteral("Rich"), QStringLiteral("NetWorth"), QStringLiteral("Phone "),
                                                        QString(), QStringLiteral("alldates"), QString());
    EXPECT_TRUE(page.contains("Outside the range of amounts")) << page.toStdString();
}
