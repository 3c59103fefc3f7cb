// The recurrence rules of calendar events: the rule text written and read
// back, rules outside the kinds kept, and the occurrences of each kind.
#include "data/EventRecurrence.h"
#include <gtest/gtest.h>

namespace {

QDateTime at(const char *text) { return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm")); }

QStringList days(const QVector<QDateTime> &starts) {
    QStringList out;
    for (const QDateTime &t : starts) out << t.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    return out;
}

} // namespace

TEST(EventRecurrence, RulesWrittenAreReadBackAndOthersAreRefused) {
    TRecurrence weekly;
    weekly.days = {3, 1};
    weekly.count = 10;
    TRecurrence monthly;
    monthly.freq = TRecurrence::Freq::Monthly;
    monthly.interval = 2;
    monthly.monthDay = 31;
    monthly.until = QDate(2027, 6, 30);
    TRecurrence yearly;
    yearly.freq = TRecurrence::Freq::Yearly;
    yearly.month = 2;
    const struct {
        TRecurrence rule;
        const char *text;
    } cases[] = {
        {weekly, "FREQ=WEEKLY;INTERVAL=1;BYDAY=MO,WE;COUNT=10"},
        {monthly, "FREQ=MONTHLY;INTERVAL=2;BYMONTHDAY=31;UNTIL=20270630T235959"},
        {yearly, "FREQ=YEARLY;INTERVAL=1;BYMONTH=2"},
        {TRecurrence{TRecurrence::Freq::Daily, 3}, "FREQ=DAILY;INTERVAL=3"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(WriteRRule(c.rule), QString::fromLatin1(c.text));
        const auto back = ParseRRule(QString::fromLatin1(c.text));
        ASSERT_TRUE(back) << c.text;
        TRecurrence expected = c.rule;
        std::sort(expected.days.begin(), expected.days.end());
        EXPECT_EQ(*back, expected) << c.text;
    }
    // Other writers' forms that mean the same.
    EXPECT_EQ(ParseRRule("RRULE:freq=weekly;byday=FR;wkst=SU;until=20261231T000000Z")->until, QDate(2026, 12, 31));
    for (const char *other : {"", "FREQ=HOURLY", "FREQ=WEEKLY;BYDAY=1MO", "FREQ=MONTHLY;BYDAY=MO", "FREQ=WEEKLY;COUNT=2;UNTIL=20260101",
                              "INTERVAL=2", "FREQ=DAILY;INTERVAL=0", "FREQ=DAILY;BYSETPOS=1", "FREQ=DAILY;UNTIL=2026"})
        EXPECT_FALSE(ParseRRule(QString::fromLatin1(other))) << other;
}

TEST(EventRecurrence, OccurrencesOfEachKindInsideTheRange) {
    const struct {
        const char *rule, *start, *from, *to;
        QStringList expected;
    } cases[] = {
        // No rule: the start when it lies in the range (both ends included).
        {"", "2026-03-02 09:30", "2026-03-02 09:30", "2026-03-02 09:30", {"2026-03-02 09:30"}},
        {"", "2026-03-02 09:30", "2026-03-03 00:00", "2026-03-31 00:00", {}},
        // A rule not understood: the start only.
        {"FREQ=HOURLY", "2026-03-02 09:30", "2026-03-01 00:00", "2026-04-01 00:00", {"2026-03-02 09:30"}},
        // Weekly on Monday and Wednesday, from a Monday, five in all.
        {"FREQ=WEEKLY;BYDAY=MO,WE;COUNT=5", "2026-03-02 09:30", "2026-01-01 00:00", "2026-12-31 00:00",
         {"2026-03-02 09:30", "2026-03-04 09:30", "2026-03-09 09:30", "2026-03-11 09:30", "2026-03-16 09:30"}},
        // Counted from the start even when the range begins later.
        {"FREQ=WEEKLY;COUNT=3", "2026-03-02 09:30", "2026-03-10 00:00", "2026-12-31 00:00",
         {"2026-03-16 09:30"}},
        // Every other week, a start on Wednesday with Monday in the rule: the Monday before it is not one.
        {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE", "2026-03-04 08:00", "2026-03-01 00:00", "2026-03-31 00:00",
         {"2026-03-04 08:00", "2026-03-16 08:00", "2026-03-18 08:00", "2026-03-30 08:00"}},
        // Monthly on the 31st: months without it have none.
        {"FREQ=MONTHLY", "2026-01-31 12:00", "2026-01-01 00:00", "2026-06-01 00:00",
         {"2026-01-31 12:00", "2026-03-31 12:00", "2026-05-31 12:00"}},
        // Yearly on 29 February: leap years only; UNTIL's day is the last.
        {"FREQ=YEARLY;UNTIL=20320229", "2024-02-29 07:00", "2024-01-01 00:00", "2040-01-01 00:00",
         {"2024-02-29 07:00", "2028-02-29 07:00", "2032-02-29 07:00"}},
        {"FREQ=DAILY;INTERVAL=10", "2026-03-01 23:30", "2026-03-05 00:00", "2026-03-31 23:30",
         {"2026-03-11 23:30", "2026-03-21 23:30", "2026-03-31 23:30"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(days(OccurrenceStarts(QString::fromLatin1(c.rule), at(c.start), at(c.from), at(c.to))), c.expected)
            << c.rule << " from " << c.start;
    // A rule without an end stops at the range and at maxCount.
    EXPECT_EQ(OccurrenceStarts("FREQ=DAILY", at("2000-01-01 00:00"), at("2000-01-01 00:00"), at("2100-01-01 00:00"), 7).size(), 7);
}

// An occurrence counts for a range when its time overlaps it, not only when
// it starts inside it: an evening event that ends the next day is on both.
TEST(EventRecurrence, OccurrencesOverlappingTheRange) {
    const struct {
        const char *rule, *start, *finish;
        bool allDay;
        const char *from, *to;
        QStringList expected;
    } cases[] = {
        // 15 Dec 18:13 to 16 Dec 17:00: on the 15th and the 16th, not the 17th.
        {"", "2026-12-15 18:13", "2026-12-16 17:00", false, "2026-12-16 00:00", "2026-12-16 23:59", {"2026-12-15 18:13"}},
        {"", "2026-12-15 18:13", "2026-12-16 17:00", false, "2026-12-15 00:00", "2026-12-15 23:59", {"2026-12-15 18:13"}},
        {"", "2026-12-15 18:13", "2026-12-16 17:00", false, "2026-12-17 00:00", "2026-12-17 23:59", {}},
        // Ending just as the range begins: not in it; no length: at its start only.
        {"", "2026-12-15 22:00", "2026-12-16 00:00", false, "2026-12-16 00:00", "2026-12-16 23:59", {}},
        {"", "2026-12-16 00:00", "", false, "2026-12-16 00:00", "2026-12-16 23:59", {"2026-12-16 00:00"}},
        {"", "2026-12-15 23:00", "", false, "2026-12-16 00:00", "2026-12-16 23:59", {}},
        // An all-day event without a later FINISH covers its start day.
        {"", "2026-12-15 00:00", "", true, "2026-12-15 12:00", "2026-12-15 23:59", {"2026-12-15 00:00"}},
        {"", "2026-12-15 00:00", "2026-12-15 00:00", true, "2026-12-16 00:00", "2026-12-16 23:59", {}},
        {"", "2026-12-14 00:00", "2026-12-17 00:00", true, "2026-12-16 00:00", "2026-12-16 23:59", {"2026-12-14 00:00"}},
        // Nightly 22:00 to 06:00: the night before the range is in it.
        {"FREQ=DAILY", "2026-12-01 22:00", "2026-12-02 06:00", false, "2026-12-10 00:00", "2026-12-10 23:59",
         {"2026-12-09 22:00", "2026-12-10 22:00"}},
    };
    for (const auto &c : cases) {
        const QDateTime start = at(c.start), end = EventEnd(start, *c.finish ? at(c.finish) : QDateTime(), c.allDay);
        EXPECT_EQ(days(OverlappingStarts(QString::fromLatin1(c.rule), start, end, at(c.from), at(c.to))), c.expected)
            << c.start << " - " << c.finish << " in " << c.from;
    }
}
