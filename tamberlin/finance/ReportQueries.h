#pragma once
// The figures of the eight reports, the one source of both programs' reports
// (the desktop's report window and the web's reports page), so that one data
// file shows the same figures in both.
//
// What is counted: live transactions (LiveRows.h) of live accounts in the
// range. A split transaction (CATID "--split--") counts through its live
// split lines, each in its own live category (a line without a date takes
// its transaction's date, without a payee its transaction's payee); the split
// transaction itself is never a line. Transfer categories (the rule of
// data/Categories.h) are left out of every report but Net Worth. Net Worth
// counts every live transaction of a live account by its own amount, with or
// without a category, and carries in the total dated before the range.
// Categories are told apart by CATID, accounts by ACCOUNTID. Sums are exact
// Money formed by the database over NUMERIC columns.
#include "Money.h"
#include <QDate>
#include <QList>
#include <QString>
#include <optional>

namespace kv::db { class Connection; }

namespace kv::finance {

// The report numbers of the desktop's report list (its position + 1).
enum class TReportKind {
    AccountSummary = 1,
    SpendingByCategory = 2,
    SpendingByPayee = 3,
    IncomeExpenseByCategory = 4,
    IncomeExpenseByPayee = 5,
    NetWorth = 6,
    SpendingOverTime = 7,
    NetIncomeOverTime = 8,
};
// The kind of a report number; 0 and anything outside 1..8 are the account
// summary.
TReportKind ReportKindOf(int number);
// The report's name as shown ("Account Summary", "Spending by Category", ...).
QString ReportName(TReportKind kind);
// Whether the report's rows are months (6 to 8) and whether it takes a range
// (all but the account summary).
bool IsMonthly(TReportKind kind);
bool TakesRange(TReportKind kind);

// Dates from `from` (none: from the first) and before `before` (none: to the
// last): the bound range [from, before).
struct TReportRange {
    std::optional<QDate> from;
    std::optional<QDate> before;
};
// The range of a range index of the desktop's list, relative to today:
// 0 "Include all dates", 1 "Month to date" (the whole month), 2 "Year to
// date" (the whole year), 3 "Last month", 4 "Last year"; any other index is
// all dates.
TReportRange ReportRangeOf(int index, const QDate &today);

// One report row. key: what identifies it (ACCOUNTID, CATID, the payee or
// the month key yyyymm); name: what is shown (account or category name,
// payee, the month key); group: the account type (TYPE) of the account
// summary. values by kind:
//   AccountSummary                {end balance}
//   SpendingBy*, SpendingOverTime {spent (expenses negated)}
//   IncomeExpenseBy*              {income, expenses (negated)}
//   NetWorth                      {month sum, running total}
//   NetIncomeOverTime             {income, expenses (as stored, negative)}
struct TReportLine {
    QString key;
    QString name;
    QString group;
    QList<kv::Money> values;
};

// The report's rows: accounts by TYPE, NAME; categories and payees by
// name; months in order. Rows whose amounts are all 0 are kept. A sum
// outside the range of amounts (a stored sum, a running total) raises
// kv::db::AmountOutOfRange with SumOutOfRangeText.
QList<TReportLine> ReportLines(kv::db::Connection &db, TReportKind kind, const TReportRange &range);
// The words for a report's sum outside the range of amounts.
QString SumOutOfRangeText();

// A sum a page or report shows: once an addition leaves the range of amounts
// it stays out of range, and the page shows SumOutOfRangeText in its place
// (SumText) and the rest of the page as it is, never failing for it.
class TPageSum {
public:
    TPageSum() = default;
    TPageSum(kv::Money m) : value_(m) {}
    // A sum already beyond the range (one the database could not hand over).
    static TPageSum OutOfRange() {
        TPageSum s;
        s.value_.reset();
        return s;
    }
    TPageSum &operator+=(const TPageSum &o) noexcept;
    TPageSum &operator-=(const TPageSum &o) noexcept { return *this += -o; }
    friend TPageSum operator+(TPageSum a, const TPageSum &b) noexcept { return a += b; }
    friend TPageSum operator-(TPageSum a, const TPageSum &b) noexcept { return a -= b; }
    TPageSum operator-() const noexcept;
    // The sum, or none when it left the range.
    const std::optional<kv::Money> &amount() const { return value_; }

private:
    std::optional<kv::Money> value_{kv::Money()};
};
// The sum as format writes an amount, or SumOutOfRangeText.
template <class Format>
QString SumText(const TPageSum &sum, Format &&format) {
    return sum.amount() ? format(*sum.amount()) : SumOutOfRangeText();
}

// The month sums behind one row of a report of kinds 1 to 5 (key: the row's
// key), months in order, each line {amount} signed as the row's figure (the
// row's net amount for kinds 4 and 5). Kind 1: every live transaction of the
// account by its own amount. Monthly kinds have no detail (empty).
QList<TReportLine> ReportMonthDetail(kv::db::Connection &db, TReportKind kind, const QString &key,
                                     const TReportRange &range);

// The month key yyyymm of a date.
int MonthKey(const QDate &date);

} // namespace kv::finance
