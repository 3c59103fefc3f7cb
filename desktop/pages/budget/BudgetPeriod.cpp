/*
 * Bounds budget navigation to the year list and sizes the month columns. Nothing is stored: each
 * call works out its limits again from the today passed in.
 */
#include "desktop/pages/budget/BudgetPeriod.h"

#include <algorithm>

namespace kv::desktop {

namespace {
QDate firstOf(const QDate &d) { return QDate(d.year(), d.month(), 1); }
} // namespace

int BudgetFirstYear() { return 1990; }

int BudgetLastYear(const QDate &today) { return std::max(2040, today.year() + 10); }

QStringList BudgetYears(const QDate &today) {
    QStringList years;
    for (int y = BudgetFirstYear(); y <= BudgetLastYear(today); ++y) years << QString::number(y);
    return years;
}

bool CanGoPrevious(const QDate &month, const QDate &) {
    return month.isValid() && firstOf(month) > QDate(BudgetFirstYear(), 1, 1);
}

bool CanGoNext(const QDate &month, const QDate &today) {
    return month.isValid() && firstOf(month) < QDate(BudgetLastYear(today), 12, 1);
}

QDate PreviousBudgetMonth(const QDate &month, const QDate &today) {
    // Comparing first days of months keeps any day of January of the first year at the limit.
    return CanGoPrevious(month, today) ? firstOf(month).addMonths(-1) : firstOf(month);
}

QDate NextBudgetMonth(const QDate &month, const QDate &today) {
    return CanGoNext(month, today) ? firstOf(month).addMonths(1) : firstOf(month);
}

int BudgetMonthsForWidth(int width) {
    if (width < 465) return 1;
    // 1064 pixels gives 2 + 599 / 300 = 3 months; from 1665 pixels on, the cap of 6 holds.
    return std::min(6, 2 + (width - 465) / 300);
}

} // namespace kv::desktop
