#include "Clock.h"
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
    EXPECT_EQ(Clock::now().time().msec(), 890);
    EXPECT_EQ(Clock::today(), QDate(2021, 3, 4));
    EXPECT_EQ(Clock::nowMs(), moment.toMSecsSinceEpoch());
}

TEST_F(ClockTest, OffsetShiftsRealTimeAndResetRestoresIt) {
    const qint64 week = 7LL * 24 * 3600 * 1000;
    Clock::setFixed(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    Clock::setOffsetMs(week); // replaces the fixed moment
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
    EXPECT_EQ(Clock::now().timeSpec(), Qt::LocalTime);
}

TEST_F(ClockTest, InvalidMomentIsRefused) {
    EXPECT_THROW(Clock::setFixed(QDateTime()), std::invalid_argument);
}
