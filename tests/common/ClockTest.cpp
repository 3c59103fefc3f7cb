/*
 * Checks the process-wide clock that code reads instead of the system time. A fixed moment comes
 * back unchanged from now, today and nowMs. An offset is added to real time, and reset returns to
 * plain local time. The fixture resets after every test because the fixed or offset setting is
 * static and would otherwise leak into later tests. The last test covers day, month and year
 * ranges, which are half-open: from is inside, and before is the first date outside.
 */
#include "Clock.h"
#include "DateRange.h"
#include <gtest/gtest.h>

using kv::Clock;

namespace {
struct ClockTest : ::testing::Test {
    void TearDown() override { Clock::reset(); }
};
} // namespace

TEST_F(ClockTest, FixedMomentStandsStill) {
    const QDateTime moment(QDate(2021, 3, 4), QTime(5, 6, 7, 890));
    Clock::setFixed(moment);
    EXPECT_EQ(Clock::now(), moment);
    // Milliseconds survive, so a fixed moment is not cut to whole seconds.
    EXPECT_EQ(Clock::now().time().msec(), 890);
    EXPECT_EQ(Clock::today(), QDate(2021, 3, 4));
    EXPECT_EQ(Clock::nowMs(), moment.toMSecsSinceEpoch());
}

TEST_F(ClockTest, OffsetShiftsRealTimeAndResetRestoresIt) {
    const qint64 week = 7LL * 24 * 3600 * 1000;
    Clock::setFixed(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    Clock::setOffsetMs(week); // replaces the fixed moment
    // Real time is read just before and just after. The shifted reading must lie in that window
    // plus one week, however much time passes between the calls.
    qint64 before = QDateTime::currentMSecsSinceEpoch();
    qint64 shifted = Clock::nowMs();
    qint64 after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_GE(shifted, before + week);
    EXPECT_LE(shifted, after + week);

    Clock::reset();
    before = QDateTime::currentMSecsSinceEpoch();
    const qint64 real = Clock::nowMs();
    after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_GE(real, before);
    EXPECT_LE(real, after);
    // After reset, now() is reported in local time rather than keeping the spec of the earlier
    // fixed moment.
    EXPECT_EQ(Clock::now().timeSpec(), Qt::LocalTime);
}

TEST_F(ClockTest, InvalidMomentIsRefused) {
    EXPECT_THROW(Clock::setFixed(QDateTime()), std::invalid_argument);
}

// The bounds of a day, a month and a year: half-open, across month ends, leap
// days and the turn of the year.
TEST(DateRangeTest, DayMonthAndYearBounds) {
    using kv::DateRange;
    struct Case { DateRange got, expected; };
    const Case cases[] = {
        {kv::dayRange(QDate(2024, 2, 28)), {QDate(2024, 2, 28), QDate(2024, 2, 29)}},
        {kv::dayRange(QDate(2024, 2, 29)), {QDate(2024, 2, 29), QDate(2024, 3, 1)}},
        {kv::dayRange(QDate(2025, 12, 31)), {QDate(2025, 12, 31), QDate(2026, 1, 1)}},
        {kv::monthRange(QDate(2024, 2, 29)), {QDate(2024, 2, 1), QDate(2024, 3, 1)}},
        {kv::monthRange(QDate(2025, 1, 31)), {QDate(2025, 1, 1), QDate(2025, 2, 1)}},
        {kv::monthRange(QDate(2025, 12, 1)), {QDate(2025, 12, 1), QDate(2026, 1, 1)}},
        {kv::monthRange(QDate(2025, 12, 31)), {QDate(2025, 12, 1), QDate(2026, 1, 1)}},
        {kv::yearRange(QDate(2025, 12, 31)), {QDate(2025, 1, 1), QDate(2026, 1, 1)}},
    };
    for (const Case &c : cases) {
        // Both failure messages name the case by its expected start date.
        EXPECT_EQ(c.got.from, c.expected.from) << c.expected.from.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(c.got.before, c.expected.before) << c.expected.from.toString(Qt::ISODate).toStdString();
    }
    const DateRange dec = kv::monthRange(QDate(2025, 12, 15));
    EXPECT_TRUE(dec.contains(QDate(2025, 12, 31)));
    EXPECT_FALSE(dec.contains(QDate(2026, 1, 1)));
    EXPECT_FALSE(dec.contains(QDate(2025, 11, 30)));
    // condition yields a placeholder SQL test on the given column. params supplies its two bind
    // values in the same order: from, then before.
    EXPECT_EQ(dec.condition(QStringLiteral("ACTIVEDATE")), QStringLiteral("ACTIVEDATE >= ? AND ACTIVEDATE < ?"));
    EXPECT_EQ(dec.params(), (QVariantList{QDate(2025, 12, 1), QDate(2026, 1, 1)}));
}
