// The two written date forms: one strictness for every reader.
#include "DateText.h"
#include <gtest/gtest.h>

TEST(DateText, MonthDayYear) {
    // Parts may be padded with spaces and may carry leading zeros. A sign, a fourth part, a
    // missing or empty part, trailing text, or any separator other than a slash gives an empty
    // result. Impossible dates such as 2/30, or 2/29 in a year that is not a leap year, are
    // refused too.
    const struct { const char *text; QDate date; } cases[] = {
        {"3/1/2024", QDate(2024, 3, 1)},  {" 03 / 01 / 2024 ", QDate(2024, 3, 1)}, {"2/29/2024", QDate(2024, 2, 29)},
        {"12/31/1", {}},    {"2/30/2024", {}},  {"2/29/2023", {}}, {"13/1/2024", {}},
        {"0/1/2024", {}},  {"1/1/0", {}}, {"1/1/2024/5", {}}, {"1/1", {}},       {"", {}},
        {"+1/1/2024", {}}, {"1/1/20245", {}}, {"a/1/2024", {}}, {"1//2024", {}}, {"\xd9\xa1/1/2024", {}},
        {"10/1/2026", QDate(2026, 10, 1)}, {"1/31/2026", QDate(2026, 1, 31)}, {" 10/1/2026", QDate(2026, 10, 1)},
        {"10/1/2026/77", {}}, {"+10/1/+2026", {}}, {"10/-1/2026", {}}, {"13/1/2026", {}}, {"2/30/2026", {}},
        {"10/1/2026x", {}}, {"10.1.2026", {}}, {"2026-10-01", {}}, {"/", {}}};
    for (const auto &c : cases) {
        const std::optional<QDate> d = kv::monthDayYearDate(QString::fromUtf8(c.text));
        EXPECT_EQ(d.value_or(QDate()), c.date) << c.text;
    }
}

// A two-digit year is the one of the century nearest the year of reference;
// one or three digits are no year, nor a shorter year written with leading
// zeros.
TEST(DateText, MonthDayYearTwoDigitYear) {
    // With reference 2026, 76 gives 2076: 2076 and 1976 are both fifty years away, and the later
    // one wins. 77 gives 1977, which is 49 away against 51 for 2077. With reference 2080, 26 gives
    // 2126, which is 46 away against 54 for 2026.
    const struct { const char *text; int reference; QDate date; } cases[] = {
        {"12/14/26", 2026, QDate(2026, 12, 14)}, {"12/14/09", 2026, QDate(2009, 12, 14)},
        {"1/2/76", 2026, QDate(2076, 1, 2)},     {"1/2/77", 2026, QDate(1977, 1, 2)},
        {"1/2/99", 2026, QDate(1999, 1, 2)},     {"1/2/00", 2026, QDate(2000, 1, 2)},
        {"1/2/26", 2080, QDate(2126, 1, 2)},     {"2/29/00", 2026, QDate(2000, 2, 29)},
        {"1/2/026", 2026, {}},                   {"1/2/6", 2026, {}},
        {"001/2/2026", 2026, {}},                {"12/14/0026", 2026, {}},
        {"12/14/0999", 2026, {}},                {"12/14/1000", 2026, QDate(1000, 12, 14)}};
    for (const auto &c : cases)
        EXPECT_EQ(kv::monthDayYearDate(QString::fromUtf8(c.text), c.reference).value_or(QDate()), c.date) << c.text;
}

TEST(DateText, Iso) {
    // Only the exact YYYY-MM-DD form is taken: a four-digit year, a two-digit month and day, no
    // surrounding spaces and no sign. Year 0000 is refused while 0001 is accepted.
    const struct { const char *text; QDate date; } cases[] = {
        {"2024-02-29", QDate(2024, 2, 29)}, {"0001-01-01", QDate(1, 1, 1)}, {"2024-02-30", {}}, {"2024-2-3", {}},
        {"20240101", {}}, {"2024/01/01", {}}, {" 2024-01-01", {}}, {"2024-01-01 ", {}}, {"2024-01-01x", {}},
        {"0000-01-01", {}}, {"2024-+1-01", {}}, {"", {}}};
    for (const auto &c : cases) {
        const std::optional<QDate> d = kv::isoDate(QString::fromUtf8(c.text));
        EXPECT_EQ(d.value_or(QDate()), c.date) << c.text;
    }
}

TEST(DateText, IsoDateTime) {
    // The date must be in the same strict form, then one space or a T, then HH:MM with an optional
    // :SS. Hour 24, minute 60, a single-digit field, a doubled space, outer spaces and fractional
    // seconds all give an empty result.
    const struct { const char *text; QDateTime at; } cases[] = {
        {"2013-03-05 10:30", QDateTime(QDate(2013, 3, 5), QTime(10, 30))},
        {"2013-03-05 10:30:45", QDateTime(QDate(2013, 3, 5), QTime(10, 30, 45))},
        {"2013-03-05T23:59", QDateTime(QDate(2013, 3, 5), QTime(23, 59))},
        {"2013-03-05", {}},  {"2013-3-5 10:30", {}},  {"2013-03-05 1:30", {}},  {"2013-03-05 10:30:4", {}},
        {"2013-03-05 24:00", {}}, {"2013-03-05 10:60", {}}, {"2013-02-30 10:30", {}}, {"2013-03-05  10:30", {}},
        {" 2013-03-05 10:30", {}}, {"2013-03-05 10:30 ", {}}, {"2013-03-05 +1:30", {}}, {"2013x03y05 10:30", {}},
        {"2013-03-05 10:30:45.123", {}}, {"", {}}};
    for (const auto &c : cases) {
        const std::optional<QDateTime> at = kv::isoDateTime(QString::fromUtf8(c.text));
        EXPECT_EQ(at.value_or(QDateTime()), c.at) << c.text;
    }
}
