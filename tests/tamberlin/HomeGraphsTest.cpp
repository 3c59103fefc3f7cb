// The Home page's spending figures on a small data file, against sums worked
// out by hand: a deleted row, a deleted split line, a live line under a
// deleted parent and one without a parent, a sub-category name under two
// main categories, a category whose register total equals its split-line
// total, a split line of an income category and a refund; the period boxes;
// month key texts.
#include "Clock.h"
#include "finance/HomeGraphs.h"
#include "WebFixture.h"
#include <gtest/gtest.h>

using kv::finance::TReportLine;

namespace {

void fill(kv::db::Connection &c) {
    c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, THETYPE, ENDBALANCE, BUDGETACC, DELETED) "
              "VALUES ('A1', 'Everyday', 'Checking', 'Bank', 0, 1, 0)");
    auto category = [&](const char *id, const char *name, const char *group, const char *typemain) {
        c.execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, MGROUP, TYPEMAIN, DELETED) VALUES (?, ?, ?, ?, ?, 0)",
                  {id, name, name, group, typemain});
    };
    category("F1", "Fuel", "Car", "Expenses");
    category("F2", "Fuel", "Home", "Expenses"); // one sub-category name under two main categories
    category("G1", "Groceries", "Food", "Expenses");
    category("H1", "Gifts", "Other", "Expenses");
    category("S1", "Salary", "Work", "Income");
    auto trans = [&](const char *id, const char *date, const char *catid, const char *amount, int deleted = 0) {
        c.execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, TRANSDATE, CATID, PAYEE, AMOUNT, DELETED) VALUES (?, 'A1', ?, ?, 'x', ?, ?)",
                  {id, QDate::fromString(QLatin1String(date), Qt::ISODate), catid, amount, deleted});
    };
    auto line = [&](const char *id, const char *trans, const char *catid, const char *amount, int deleted = 0) {
        c.execute("INSERT INTO PERSONALSPLIT (SPLITID, TRANS_ID, ACCOUNTID, CATID, AMOUNT, DELETED) VALUES (?, ?, 'A1', ?, ?, ?)",
                  {id, trans, catid, amount, deleted});
    };
    trans("p1", "2024-03-02", "F1", "-10.00");
    trans("p2", "2024-03-03", "F2", "-7.00");
    trans("p3", "2024-03-04", "G1", "-40.00");
    trans("p4", "2024-03-05", "--split--", "-65.00");
    line("s1", "p4", "G1", "-40.00");      // equals the register total of G1
    line("s2", "p4", "S1", "-20.00");      // an income category: not spending
    line("s3", "p4", "G1", "-5.00", 1);    // deleted line
    trans("p5", "2024-03-06", "G1", "-999.00", 1); // deleted row
    trans("p6", "2024-03-07", "--split--", "-30.00", 1);
    line("s4", "p6", "G1", "-30.00");      // live line of a deleted parent
    line("s5", "px", "G1", "-11.00");      // line without a parent
    trans("p7", "2024-03-08", "H1", "15.00"); // a refund: no slice
    trans("p8", "2023-02-10", "G1", "-3.00");
    trans("p9", "2024-02-10", "F1", "-2.00");
}

// "name key amount" per line.
QStringList texts(const QList<TReportLine> &lines) {
    QStringList out;
    for (const TReportLine &l : lines) out << l.name + u' ' + l.key + u' ' + l.values.value(0).toFixed(2);
    return out;
}

} // namespace

class HomeGraphs : public ::testing::Test {
protected:
    void SetUp() override {
        kv::Clock::setFixed(QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
        web.addDataFile(QStringLiteral("Home"));
        db = web.dataFile(QStringLiteral("Home"));
        fill(*db);
    }
    void TearDown() override { kv::Clock::reset(); }

    kv::test::WebRoot web;
    std::unique_ptr<kv::db::Connection> db;
};

TEST_F(HomeGraphs, SlicesAndMonthsPerPeriod) {
    const QDate today(2024, 3, 15);
    const struct {
        int period;
        QStringList slices, months;
    } cases[] = {
        {0, {"Fuel F1 12.00", "Fuel F2 7.00", "Groceries G1 83.00"},
         {"202302 202302 3.00", "202402 202402 2.00", "202403 202403 82.00"}},
        {1, {"Fuel F1 10.00", "Fuel F2 7.00", "Groceries G1 80.00"}, {"202403 202403 82.00"}},
        {2, {"Fuel F1 12.00", "Fuel F2 7.00", "Groceries G1 80.00"}, {"202402 202402 2.00", "202403 202403 82.00"}},
        {3, {"Groceries G1 3.00"}, {"202302 202302 3.00"}},
        {9, {"Fuel F1 12.00", "Fuel F2 7.00", "Groceries G1 83.00"},
         {"202302 202302 3.00", "202402 202402 2.00", "202403 202403 82.00"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.period);
        const auto range = kv::finance::HomePeriodRange(c.period, today);
        EXPECT_EQ(texts(kv::finance::HomeSpendingByCategory(*db, range)), c.slices);
        EXPECT_EQ(texts(kv::finance::HomeSpendingOverTime(*db, range)), c.months);
    }
}

TEST(HomeGraphText, MonthKeyText) {
    const QStringList names{"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const struct {
        const char *key, *text;
    } cases[] = {{"201312", "Dec 2013"}, {"202401", "Jan 2024"}, {"202413", "202413"}, {"2024", "2024"},
                 {"20240x", "20240x"},   {"", ""},               {"2024-1", "2024-1"}};
    for (const auto &c : cases) EXPECT_EQ(kv::finance::MonthKeyText(QLatin1String(c.key), names), QLatin1String(c.text)) << c.key;
}
