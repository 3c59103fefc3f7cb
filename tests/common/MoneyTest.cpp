#include "Money.h"
#include <gtest/gtest.h>

using kv::Money;

TEST(Money, ParsesWhatAPersonMeans) {
    struct Case {
        const char *text;
        int64_t units;
    } cases[] = {
        {"1,234.50", 12345000},
        {"-45.5", -455000},
        {"100", 1000000},
        {"(12.00)", -120000},
        {"+7", 70000},
        {"$ 3.10", 31000},
        {"R12.50", 125000},
        {"12 kr", 120000},
        {"USD -5", -50000},
        {"€7", 70000},
        {"0.00005", 1},                                  // rounded half away from zero
        {"1000000000000.1234", 10000000000001234LL},     // 10^12 with four decimals
        {"-1000000000000.1234", -10000000000001234LL},
    };
    for (const Case &c : cases) {
        const auto m = Money::parse(QString::fromUtf8(c.text));
        ASSERT_TRUE(m.has_value()) << c.text;
        EXPECT_EQ(m->units(), c.units) << c.text;
    }
}

TEST(Money, RefusesWhatIsNoAmount) {
    for (const char *text : {"abc", "12a", "a12", "12 dollars", "1.2.3", "", "-", "()", "1.5.", "1-2", "99999999999999999999"})
        EXPECT_FALSE(Money::parse(QString::fromUtf8(text)).has_value()) << text;
}

TEST(Money, ParsesWithOtherSeparators) {
    EXPECT_EQ(Money::parse(QStringLiteral("1.234,5"), u',', u'.')->units(), 12345000);
    EXPECT_EQ(Money::parse(QStringLiteral("1 234,5"), u',', u' ')->units(), 12345000);
}

TEST(Money, Formats) {
    struct Case {
        int64_t units;
        int decimals;
        const char *fixed; // toFixed with "," grouping
        const char *plain; // toString
    } cases[] = {
        {12345000, 2, "1,234.50", "1234.5"},
        {-455000, 2, "-45.50", "-45.5"},
        {1000000, 0, "100", "100"},
        {-1, 4, "-0.0001", "-0.0001"},
        {125, 2, "0.01", "0.0125"},            // 0.0125 rounds half away to 0.01
        {-150, 2, "-0.02", "-0.015"},
        {10000000000001234LL, 4, "1,000,000,000,000.1234", "1000000000000.1234"},
    };
    for (const Case &c : cases) {
        const Money m = Money::fromUnits(c.units);
        EXPECT_EQ(m.toFixed(c.decimals, u'.', u','), QString::fromUtf8(c.fixed)) << c.units;
        EXPECT_EQ(m.toString(), QString::fromUtf8(c.plain)) << c.units;
    }
}

TEST(Money, ScaledValuesRoundTrip) {
    EXPECT_EQ(Money::fromScaled(123456789, 2).toString(), QStringLiteral("1234567.89"));
    EXPECT_EQ(Money::fromUnits(12345).toScaled(2), 123);  // 1.2345 -> 1.23
    EXPECT_EQ(Money::fromUnits(-12350).toScaled(2), -124); // -1.235 -> -1.24
}
