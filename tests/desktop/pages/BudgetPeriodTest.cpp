// The budget view's period rules: month steps across years and at both ends
// of the year list, the year list itself, and the month columns per width.
#include "desktop/pages/budget/BudgetPeriod.h"

#include <gtest/gtest.h>

using namespace kv::desktop;

TEST(BudgetPeriod, MonthSteps) {
    const QDate today(2026, 12, 15);
    const struct {
        QDate from, previous, next;
        bool canPrevious, canNext;
    } cases[] = {
        {{2024, 1, 10}, {2023, 12, 1}, {2024, 2, 1}, true, true},
        {{2024, 12, 31}, {2024, 11, 1}, {2025, 1, 1}, true, true},
        {{1990, 1, 1}, {1990, 1, 1}, {1990, 2, 1}, false, true},   // the first month stays
        {{1990, 2, 1}, {1990, 1, 1}, {1990, 3, 1}, true, true},
        {{2040, 12, 1}, {2040, 11, 1}, {2040, 12, 1}, true, false}, // the last month stays
        {{2040, 11, 1}, {2040, 10, 1}, {2040, 12, 1}, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.from.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(PreviousBudgetMonth(c.from, today), c.previous);
        EXPECT_EQ(NextBudgetMonth(c.from, today), c.next);
        EXPECT_EQ(CanGoPrevious(c.from, today), c.canPrevious);
        EXPECT_EQ(CanGoNext(c.from, today), c.canNext);
    }
    // Ten years ahead of a later today, the list and the last month move on.
    const QDate later(2035, 6, 1);
    EXPECT_EQ(BudgetLastYear(later), 2045);
    EXPECT_TRUE(CanGoNext(QDate(2040, 12, 1), later));
    EXPECT_EQ(NextBudgetMonth(QDate(2045, 12, 1), later), QDate(2045, 12, 1));
}

TEST(BudgetPeriod, YearList) {
    const QStringList years = BudgetYears(QDate(2026, 12, 15));
    EXPECT_EQ(years.first(), "1990");
    EXPECT_EQ(years.last(), "2040");
    EXPECT_EQ(years.size(), 51);
    EXPECT_EQ(BudgetYears(QDate(2035, 1, 1)).last(), "2045");
}

TEST(BudgetPeriod, MonthsForWidth) {
    const struct {
        int width, months;
    } cases[] = {{0, 1},    {464, 1},  {465, 2},  {764, 2},  {765, 3},  {1064, 3},
                 {1065, 4}, {1364, 4}, {1365, 5}, {1664, 5}, {1665, 6}, {4000, 6}};
    for (const auto &c : cases) EXPECT_EQ(BudgetMonthsForWidth(c.width), c.months) << c.width;
}
