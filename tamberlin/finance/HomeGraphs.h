#pragma once
// The figures of the desktop Home page's two spending charts, counted by the
// rules of the reports (ReportQueries.h): live rows only, split transactions
// through their live lines, categories told apart by CATID, "Expenses"
// categories only, transfers never; outflows shown positive.
#include "finance/ReportQueries.h"

namespace kv::finance {

// The range of a Home period box index: 0 "All Dates", 1 "This month",
// 2 "This year", 3 "Last year"; any other index is all dates.
TReportRange HomePeriodRange(int index, const QDate &today);

// "Spending over time": one line per month (key and name yyyymm), values
// {spent}, months in order.
QList<TReportLine> HomeSpendingOverTime(kv::db::Connection &db, const TReportRange &range);
// "Spending by category ": one slice per category (key CATID, name the
// category's name), values {spent}, by name; categories whose spending is 0
// or less (refunds) give no slice.
QList<TReportLine> HomeSpendingByCategory(kv::db::Connection &db, const TReportRange &range);

// Display text of a month key yyyymm (six digits): the short month name of m
// from shortMonthNames (12 names) + " " + the year, e.g. "Dec 2013"; a text
// that does not split this way is returned unchanged. The one month label of
// the web's graphs and the desktop's charts.
QString MonthKeyText(const QString &key, const QStringList &shortMonthNames);

} // namespace kv::finance
