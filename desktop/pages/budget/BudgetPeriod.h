#pragma once
// The period rules of the envelope budget view: the years its year list
// offers, "Previous month" and "Next month" within them, and how many month
// columns fit the grid's width.
#include <QDate>
#include <QStringList>

namespace kv::desktop {

// The year list: 1990 to max(2040, this year + 10).
int BudgetFirstYear();
int BudgetLastYear(const QDate &today);
QStringList BudgetYears(const QDate &today);

// The first day of the month before / after `month` (any day of it); at the
// ends of the year list the period stays (January of the first year, December
// of the last), and the button is disabled there.
QDate PreviousBudgetMonth(const QDate &month, const QDate &today);
QDate NextBudgetMonth(const QDate &month, const QDate &today);
bool CanGoPrevious(const QDate &month, const QDate &today);
bool CanGoNext(const QDate &month, const QDate &today);

// The months shown (1 to 6) for a grid width in pixels: below 465 one, and one
// more per 300 pixels from 465 on.
int BudgetMonthsForWidth(int width);

} // namespace kv::desktop
