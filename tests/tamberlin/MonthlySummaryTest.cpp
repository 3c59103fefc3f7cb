// The monthly summary's figures against one plain statement per figure, on
// rows that try the joins (trailing blanks, missing and deleted categories,
// names and dates that are missing, IDs and payees too long for narrow keys),
// and what it keeps between calls.
#include "Clock.h"
#include "WebFixture.h"
#include "interface/uBudgetPages.h"
#include <QRegularExpression>
#include <gtest/gtest.h>

using kv::Money;
using kv::test::vars;
using kv::test::WebRoot;

namespace {

// Ends each name=value pair in posted variables.
const QChar E(0xFF);

// Dereferences the parse result without a check, so only valid amount texts may be passed.
Money m(const char *text) { return *Money::parse(QString::fromLatin1(text)); }

// The same live rule in SQL for a table alias; every reference statement below uses it for both
// transactions and categories.
#define LIVE(t) "(" t ".DELETED IS NULL OR " t ".DELETED <> 1)"

const QString kLongId = QStringLiteral("éééééééééééééééééé"); // 18 letters, 36 bytes
// In the payee pie this name shows as its first 12 letters plus "...".
const QString kLongPayee = QString(100, QChar(0xFC));          // 100 letters, 200 bytes

void fill(kv::db::Connection &c) {
    // Removes every seeded category except those whose ID starts with "--", so only the categories
    // below take part in the joins.
    c.execute("DELETE FROM CATEGORY WHERE CATID NOT STARTING WITH '--'");
    auto cat = [&](const QString &id, const QVariant &name, const char *typeMain, int deleted = 0) {
        c.execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES (?, 'T', ?, ?, ?)",
                  {id, name, typeMain, deleted});
    };
    cat("H1", "Rent", "Expenses");
    // Equal to "Rent" in the database's trailing-blank comparison, so both group as one pie item.
    cat("H2", "Rent ", "Expenses"); // the same name to the database
    cat("F1", "Food", "Expenses");
    cat("B1", "[Card]", "Expenses");
    cat("N1", QVariant(), "Expenses");
    // Compares equal to 'Income', so Salary counts as income.
    cat("S1", "Salary", "Income "); // the same kind to the database
    cat("X1", "[Savings]", "Transfers");
    // Deleted, so its -44 transaction drops out of every figure that joins to categories. The
    // outflow of the listed accounts has no join and still counts it.
    cat("D1", "Gone", "Expenses", 1);
    cat(kLongId, "Été", "Expenses");
    c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, BUDGETACC, ENDBALANCE, DELETED) VALUES "
              "('A1', 'Checking', 'Checking', 1, 0, 0)");
    c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, BUDGETACC, ENDBALANCE, DELETED) VALUES "
              "('A2', 'Visa', 'CCard', 1, 0, 0)");
    // n numbers the transaction IDs t1, t2 and so on in insert order.
    int n = 0;
    auto tr = [&](const char *acct, const QString &catId, const QVariant &payee, const char *amount,
                  const QVariant &date, int deleted = 0) {
        c.execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, CATID, PAYEE, AMOUNT, TRANSDATE, DELETED) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?)",
                  {acct, QStringLiteral("t%1").arg(++n), catId, payee, QVariant::fromValue(m(amount)), date, deleted});
    };
    const QDate jan(2024, 1, 20), feb(2024, 2, 10), mar(2024, 3, 5), apr(2024, 4, 1);
    tr("A1", "S1", "Employer", "3000", mar);
    tr("A1", "S1", "Employer", "2900", feb);
    tr("A1", "H1", "Landlord", "-900", mar);
    // The trailing blank still matches H1 in the join, so this -901 counts toward Rent.
    tr("A1", "H1 ", "Landlord", "-901", feb); // joins H1
    tr("A1", "H2", "Landlord ", "-902", jan);
    tr("A2", "F1", "Market", "-120.50", mar);
    tr("A2", "F1", "Market ", "-80", mar);
    tr("A2", "F1", QVariant(), "-30", mar);
    tr("A2", "F1", "Corner", "-15", QVariant()); // no date: its own month, never in a period
    tr("A2", "B1", "Card fee", "-7", mar);
    tr("A2", "N1", "Nobody", "-3", apr);
    tr("A1", "X1", "Opening balance", "500", jan);
    tr("A1", "D1", "Gone", "-44", mar);
    // No category row, so the joined figures leave it out while the outflow of the listed accounts
    // counts it.
    tr("A1", "zz", "Lost", "-55", mar); // no such category
    tr("A1", "F1", "Deleted", "-999", mar, 1);
    tr("A1", kLongId, kLongPayee, "-12", mar);
    // A9 is not in the account list, so it counts in expenses of every account but not in inflow,
    // outflow or balance.
    tr("A9", "F1", "Market", "-5", mar); // an account that is not listed
    c.execute("INSERT INTO BUDGET (CATID, TRANSDATE, AMOUNT, FITID, DELETED) VALUES "
              "('H1', TIMESTAMP '2024-03-01 00:00:00', 950, 'b1', 0)");
    c.execute("INSERT INTO BUDGET (CATID, TRANSDATE, AMOUNT, FITID, DELETED) VALUES "
              "('S1', TIMESTAMP '2024-03-01 00:00:00', 100, 'b2', 0)");
}

QString series(kv::db::Connection &c, const char *condition) {
    QList<QPair<QString, Money>> points;
    // Groups live rows with live categories by year * 100 + month, so March 2024 becomes 202403.
    // The condition text is appended raw after the live filters.
    for (const auto &r : c.rows(QStringLiteral("SELECT MYMONTH, SUM(AMOUNT) FROM (SELECT EXTRACT(YEAR FROM "
                                               "P.TRANSDATE) * 100 + EXTRACT(MONTH FROM P.TRANSDATE) AS MYMONTH, "
                                               "P.AMOUNT FROM PERSONAL P JOIN CATEGORY C ON C.CATID = P.CATID WHERE " LIVE(
                                                   "P") " AND " LIVE("C") "%1) GROUP BY MYMONTH ORDER BY MYMONTH")
                                    .arg(QString::fromLatin1(condition))))
        points.append({r.value(0).toString(), r.value(1).value<Money>()});
    return BuildMonthSeries(points);
}

QString pie(kv::db::Connection &c, const QString &sql) {
    QList<QPair<QString, Money>> items;
    // Both callers cast the label to OCTETS, so the database sends raw bytes. Decoding them as
    // UTF-8 here keeps accented names intact.
    for (const auto &r : c.rows(sql)) items.append({QString::fromUtf8(r.value(0).toByteArray()), r.value(1).value<Money>()});
    return BuildPieData(items);
}

} // namespace

class MonthlySummary : public ::testing::Test {
protected:
    void SetUp() override {
        // Fixes the clock and clears the kept summaries so each test computes its figures from its
        // own data.
        kv::Clock::setFixed(QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
        ForgetMonthlySummaries();
        web.addDataFile(QStringLiteral("Sums"));
        db = web.dataFile(QStringLiteral("Sums"));
        fill(*db);
    }
    void TearDown() override { kv::Clock::reset(); }
    // Dates are posted as month/day/year, and the result is split on '|' into its 14 fields.
    QStringList summary(const char *from = "3/1/2024", const char *to = "3/31/2024") {
        TBudget b;
        return b.GetMonthlySummary("Sums", vars({(QByteArray("datefrom=") + from).constData(),
                                                 (QByteArray("dateto=") + to).constData()}),
                                   QString(), vars({"ScreenWidth=1024"}), QString(), QString(), QString(), QString(),
                                   QString())
            .split(u'|');
    }

    WebRoot web;
    std::unique_ptr<kv::db::Connection> db;
};

TEST_F(MonthlySummary, FiguresAreThoseOfOneStatementPerFigure) {
    const QStringList s = summary();
    ASSERT_EQ(s.size(), 14);
    // Binds the period's first and last day to the two ? placeholders of each statement.
    auto sum = [&](const char *sql) {
        return db->scalar(QString::fromLatin1(sql), {QDate(2024, 3, 1), QDate(2024, 3, 31)}).value<Money>();
    };
    // Inflow and outflow of the listed accounts in the period; actual
    // expenses of every account; balances at the period's end.
    EXPECT_EQ(sum("SELECT SUM(P.AMOUNT) FROM PERSONAL P WHERE P.TRANSDATE BETWEEN ? AND ? AND P.AMOUNT > 0 AND " LIVE(
                  "P") " AND P.ACCOUNTID IN ('A1', 'A2')"),
              m("3000"));
    EXPECT_EQ(sum("SELECT SUM(P.AMOUNT) FROM PERSONAL P WHERE P.TRANSDATE BETWEEN ? AND ? AND P.AMOUNT < 0 AND " LIVE(
                  "P") " AND P.ACCOUNTID IN ('A1', 'A2')"),
              m("-1248.50"));
    EXPECT_EQ(sum("SELECT SUM(P.AMOUNT) FROM PERSONAL P WHERE P.TRANSDATE BETWEEN ? AND ? AND " LIVE("P")
                  " AND EXISTS (SELECT 1 FROM CATEGORY C WHERE C.CATID = P.CATID AND C.TYPEMAIN = 'Expenses' AND " LIVE(
                      "C") ")"),
              m("-1154.50"));
    EXPECT_EQ(db->scalar("SELECT SUM(P.AMOUNT) FROM PERSONAL P WHERE P.TRANSDATE <= DATE '2024-03-31' AND " LIVE("P")
                         " AND P.ACCOUNTID IN ('A1', 'A2')")
                  .value<Money>(),
              m("3348.50"));
    // Fields 1 to 7 are inflow, outflow, inflow minus outflow (1751.50), balance, expense budget
    // (H1's 950 only, since S1 is income), actual expenses, and budget minus expenses: 950 -
    // 1154.50 = -204.50.
    EXPECT_EQ(s.mid(1, 7), (QStringList{"$3,000.00", "$1,248.50", "$1,751.50", "$3,348.50", "$950.00", "$1,154.50",
                                        "-$204.50"}));

    EXPECT_EQ(s[8], series(*db, " AND C.TYPEMAIN = 'Income' AND C.CATEGORY NOT STARTING WITH '['"));
    EXPECT_EQ(s[9], series(*db, " AND C.TYPEMAIN = 'Expenses' AND C.CATEGORY NOT STARTING WITH '['"));
    EXPECT_EQ(s[10], series(*db, ""));
    // Names the database takes for equal are one item, whichever of them it
    // shows.
    auto trimmedLabels = [](QString pieText) {
        // Drops blanks before a label's closing quote, since the database may show either "Rent"
        // or "Rent " for the merged item.
        static const QRegularExpression blanks(" +\", data");
        return pieText.replace(blanks, "\", data");
    };
    EXPECT_EQ(trimmedLabels(s[11]),
              trimmedLabels(pie(*db, "SELECT CAST(C.CATEGORY AS VARCHAR(480) CHARACTER SET OCTETS), -SUM(P.AMOUNT) "
                                     "FROM PERSONAL P JOIN CATEGORY C ON C.CATID = P.CATID WHERE C.TYPEMAIN = "
                                     "'Expenses' AND " LIVE("P") " AND " LIVE("C")
                                     " GROUP BY C.CATEGORY ORDER BY C.CATEGORY")));
    EXPECT_EQ(s[12], pie(*db, "SELECT MIN(CAST(P.PAYEE AS VARCHAR(600) CHARACTER SET OCTETS)), -SUM(P.AMOUNT) FROM "
                              "PERSONAL P JOIN CATEGORY C ON C.CATID = P.CATID WHERE C.TYPEMAIN = 'Expenses' AND "
                              "C.CATEGORY NOT STARTING WITH '[' AND " LIVE("P") " AND " LIVE("C")
                              " GROUP BY P.PAYEE ORDER BY 2 DESC"));
    // What the joins made of the odd rows.
    EXPECT_EQ(s[8], "[[1706745600000,2900],[1709251200000,3000]]");
    // Rent's 2703 is 900 + 901 + 902 from H1, "H1 " and H2 over all dates. The category with no
    // name becomes an empty label carrying its 3.
    EXPECT_EQ(trimmedLabels(s[11]), QStringLiteral("[{ label: \"\", data: 3},{ label: \"Food\", data: 250},{ label: "
                                                   "\"Rent\", data: 2703},{ label: \"[Card]\", data: 7},{ label: "
                                                   "\"Été\", data: 12}]"));
    // Landlord merges "Landlord" and "Landlord " to 2703, and the transaction with no payee shows
    // as an empty label.
    EXPECT_EQ(s[12], QStringLiteral("[{ label: \"Landlord\", data: 2703},{ label: \"Market\", data: 205},{ label: "
                                    "\"\", data: 30},{ label: \"Corner\", data: 15},{ label: \"") +
                         QString(12, QChar(0xFC)) + QStringLiteral("...\", data: 12}]"));
}

TEST_F(MonthlySummary, KeptFiguresFollowEveryWriteAndImportsAreReadEachTime) {
    const QStringList first = summary();
    // A second call with no writes in between must give the same text.
    EXPECT_EQ(summary(), first);
    // Another connection's write (another program's alike) shows at once.
    auto other = web.dataFile(QStringLiteral("Sums"));
    other->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, CATID, PAYEE, AMOUNT, TRANSDATE, DELETED) VALUES "
                   "('A2', 'n1', 'F1', 'Market', -100, DATE '2024-03-20', 0)");
    const QStringList second = summary();
    // The new -100 raises outflow from 1248.50 to 1348.50, so the kept figures were refreshed.
    EXPECT_EQ(second[2], "$1,348.50");
    EXPECT_TRUE(second[12].contains("{ label: \"Market\", data: 305}")) << second[12].toStdString();
    other->execute("UPDATE CATEGORY SET CATEGORY = 'Groceries' WHERE CATID = 'F1'");
    // A category renamed by the other connection shows under its new name on the next call.
    EXPECT_TRUE(summary()[11].contains("{ label: \"Groceries\", data: 350}"));
    // Another period is its own.
    EXPECT_EQ(summary("2/1/2024", "2/29/2024")[1], "$2,900.00");
    // Imports are not part of what is kept.
    other->execute("INSERT INTO IMPORT (IMPORTID, ACCOUNTID, PAYEE) VALUES ('i1', 'A2', 'p')");
    // Field 0 carries the per-account count of import rows, which must show up without any write
    // to the summary's own tables.
    EXPECT_TRUE(summary()[0].contains("option=A2\"  title=\"1 transactions.\rTap to categorize\""));
}

// Every time of day of the period's days counts: a row late on the last day is
// in the period, one at midnight after it is not, and so are budget rows.
TEST_F(MonthlySummary, ThePeriodTakesEveryTimeOfDayOfItsLastDay) {
    db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, CATID, PAYEE, AMOUNT, TRANSDATE, DELETED) VALUES "
                "('A2', 'late', 'F1', 'Market', -10, TIMESTAMP '2024-03-31 18:30:00', 0)");
    db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, CATID, PAYEE, AMOUNT, TRANSDATE, DELETED) VALUES "
                "('A2', 'next', 'F1', 'Market', -20, TIMESTAMP '2024-04-01 00:00:00', 0)");
    db->execute("INSERT INTO BUDGET (CATID, TRANSDATE, AMOUNT, FITID, DELETED) VALUES "
                "('F1', TIMESTAMP '2024-03-31 09:00:00', 40, 'b3', 0)");
    const QStringList s = summary();
    ASSERT_EQ(s.size(), 14);
    // The late row adds 10 to outflow and expenses (1258.50 and 1164.50), and the budget row adds
    // 40 to give 990, so budget minus expenses is 990 - 1164.50 = -174.50. The row at midnight
    // after the period adds nothing.
    EXPECT_EQ(s.mid(1, 7), (QStringList{"$3,000.00", "$1,258.50", "$1,741.50", "$3,338.50", "$990.00", "$1,164.50",
                                        "-$174.50"}));
}
