/*
 * Pins down Money, a fixed-point amount held as a signed 64-bit count of ten-thousandths. It
 * covers parsing with currency text, accounting parentheses and caller-chosen separators, and
 * formatting that rounds half away from zero. It also covers conversion to and from other decimal
 * scales, and behaviour at INT64_MIN and INT64_MAX. Operations that would leave the range throw
 * kv::MoneyOverflow, and a zero divisor throws std::domain_error. parse reports a well-formed
 * number too large to hold through an optional flag.
 */
#include "Money.h"
#include <functional>
#include <gtest/gtest.h>

using kv::Money;

// A currency symbol or code before or after the number is accepted and dropped, and parentheses
// mean a negative. Digits past the fourth decimal are rounded: 0.00005 becomes one unit.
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
    // A trailing word such as dollars is refused even though kr is taken. Stray signs or points,
    // empty input and a twenty-digit number also give an empty result.
    for (const char *text : {"abc", "12a", "a12", "12 dollars", "1.2.3", "", "-", "()", "1.5.", "1-2", "99999999999999999999"})
        EXPECT_FALSE(Money::parse(QString::fromUtf8(text)).has_value()) << text;
}

TEST(Money, ParsesWithOtherSeparators) {
    // The decimal mark and the group separator are passed in that order. With a comma decimal,
    // 1.234,5 is 1234.5, or 12345000 units.
    EXPECT_EQ(Money::parse(QStringLiteral("1.234,5"), u',', u'.')->units(), 12345000);
    EXPECT_EQ(Money::parse(QStringLiteral("1 234,5"), u',', u' ')->units(), 12345000);
}

TEST(Money, GroupSeparatorsOnlyBetweenGroupsOfDigits) {
    // A decimal written the other way ("12,50" where "." is the decimal) is
    // refused, not read as a hundred times the amount.
    const struct {
        const char *text;
        char16_t decimal, group;
        // nullopt means parse must refuse the text.
        std::optional<int64_t> units;
    } cases[] = {
        {"12,50", u'.', u',', std::nullopt},    {"1.5", u',', u'.', std::nullopt},
        {"1,234,567.5", u'.', u',', 12345675000}, {"1,00,000", u'.', u',', 1000000000},
        {"1234,567", u'.', u',', std::nullopt}, {",123", u'.', u',', std::nullopt},
        {"1,234,", u'.', u',', std::nullopt},   {"1,23.5", u'.', u',', std::nullopt},
        {"12 500,5", u',', u' ', 125005000},    {"-1.000,10", u',', u'.', -10001000},
    };
    // As the rows show, the group just before the decimal or the end must hold three digits, while
    // an earlier group may hold two, as in 1,00,000. The first group holds at most three digits,
    // and a separator may neither lead nor trail.
    for (const auto &c : cases) {
        const auto m = Money::parse(QString::fromUtf8(c.text), QChar(c.decimal), QChar(c.group));
        EXPECT_EQ(m ? std::optional<int64_t>(m->units()) : std::nullopt, c.units) << c.text;
    }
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
        // toFixed rounds half away from zero to the given places and groups the integer part.
        // toString prints up to four decimals and drops trailing zeros, so 12345000 units give
        // 1,234.50 and 1234.5.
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

// ---- the limits of the range ---------------------------------------------------

namespace {
constexpr int64_t Max = INT64_MAX; //  922337203685477.5807
constexpr int64_t Min = INT64_MIN; // -922337203685477.5808
} // namespace

TEST(MoneyLimits, ParseTakesTheRangeAndRefusesWhatLiesBeyond) {
    struct Case {
        const char *text;
        std::optional<int64_t> units; // nullopt: refused as out of range
    } cases[] = {
        {"922337203685477.5807", Max},
        {"922,337,203,685,477.5807", Max},
        {"-922337203685477.5808", Min},
        {"(922337203685477.5808)", Min},
        {"922337203685477.58074", Max},           // the fifth decimal rounds down
        {"922337203685477.58075", std::nullopt},  // ... and up, past the top
        {"922337203685477.5808", std::nullopt},
        {"922337203685477.9999", std::nullopt},   // used to wrap to a negative amount
        {"-922337203685477.5809", std::nullopt},
        {"1000000000000000", std::nullopt},
        {"99999999999999999999999999", std::nullopt},
    };
    for (const Case &c : cases) {
        // Starting the flag at true shows that parse writes it on success as well as on refusal.
        bool outOfRange = true;
        const auto m = Money::parse(QString::fromLatin1(c.text), u'.', u',', &outOfRange);
        if (c.units) {
            ASSERT_TRUE(m.has_value()) << c.text;
            EXPECT_EQ(m->units(), *c.units) << c.text;
            EXPECT_FALSE(outOfRange) << c.text;
        } else {
            EXPECT_FALSE(m.has_value()) << c.text;
            EXPECT_TRUE(outOfRange) << c.text;
        }
    }
    // Malformed text of any length is not out of range: the flag speaks only of well-formed
    // numbers too large to hold.
    bool outOfRange = true;
    EXPECT_FALSE(Money::parse(QStringLiteral("99999999999999999999x"), u'.', u',', &outOfRange));
    EXPECT_FALSE(outOfRange); // no amount at all, whatever its size
}

TEST(MoneyLimits, ArithmeticThatWouldLeaveTheRangeRaises) {
    // tick is one unit, the smallest step.
    const Money max = Money::max(), min = Money::min(), tick = Money::fromUnits(1);
    // fromInt multiplies by 10000, so 922337203685477 gives 9223372036854770000 units, and one
    // more passes INT64_MAX. fromScaled with six decimals divides by 100 and rounds, so
    // 92233720368547758 gives 922337203685477.58 units, rounded to 922337203685478. Rounding max
    // to whole units would need 922337203685478.0000, and -min has no positive counterpart.
    struct Case {
        const char *what;
        std::function<Money()> op;
        std::optional<int64_t> units; // nullopt: MoneyOverflow
    } cases[] = {
        {"max + tick", [&] { return max + tick; }, std::nullopt},
        {"min - tick", [&] { return min - tick; }, std::nullopt},
        {"-min", [&] { return -min; }, std::nullopt},
        {"max * 2", [&] { return max * 2; }, std::nullopt},
        {"min * -1", [&] { return min * -1; }, std::nullopt},
        {"max += tick", [&] { Money m = max; m += tick; return m; }, std::nullopt},
        {"min -= tick", [&] { Money m = min; m -= tick; return m; }, std::nullopt},
        {"max + min", [&] { return max + min; }, -1},
        {"-max", [&] { return -max; }, -Max},
        {"max - max", [&] { return max - max; }, 0},
        {"fromInt(922337203685477)", [] { return Money::fromInt(922337203685477LL); }, 9223372036854770000LL},
        {"fromInt(922337203685478)", [] { return Money::fromInt(922337203685478LL); }, std::nullopt},
        {"fromDouble(1e15)", [] { return Money::fromDouble(1e15); }, std::nullopt},
        {"fromDouble(-1e15)", [] { return Money::fromDouble(-1e15); }, std::nullopt},
        {"fromScaled(INT64_MAX, 4)", [] { return Money::fromScaled(Max, 4); }, Max},
        {"fromScaled(92233720368547758, 2)", [] { return Money::fromScaled(92233720368547758LL, 2); }, 9223372036854775800LL},
        {"fromScaled(INT64_MAX, 2)", [] { return Money::fromScaled(Max, 2); }, std::nullopt}, // 92233720368547758.07
        {"fromScaled(INT64_MIN, 3)", [] { return Money::fromScaled(Min, 3); }, std::nullopt},
        {"fromScaled(92233720368547758, 6)", [] { return Money::fromScaled(92233720368547758LL, 6); }, 922337203685478LL},
        {"max rounded to cents", [&] { return max.rounded(2); }, 9223372036854775800LL},
        {"min rounded to cents", [&] { return min.rounded(2); }, -9223372036854775800LL},
        {"max rounded to whole", [&] { return max.rounded(0); }, std::nullopt},
        {"min rounded to whole", [&] { return min.rounded(0); }, std::nullopt},
    };
    for (const Case &c : cases) {
        if (c.units) {
            Money m;
            // m is default-constructed first so that the value assigned inside ASSERT_NO_THROW can
            // be checked afterwards.
            ASSERT_NO_THROW(m = c.op()) << c.what;
            EXPECT_EQ(m.units(), *c.units) << c.what;
        } else {
            EXPECT_THROW(c.op(), kv::MoneyOverflow) << c.what;
        }
    }
    // toScaled(2) rounds max's .5807 down to 58 cents, while toScaled(5) would need ten times
    // INT64_MAX.
    EXPECT_EQ(max.toScaled(2), 92233720368547758LL);
    EXPECT_EQ(min.toScaled(2), -92233720368547758LL);
    EXPECT_EQ(min.toScaled(4), Min);
    EXPECT_THROW(max.toScaled(5), kv::MoneyOverflow);
    // Scaling up from four to six decimals multiplies by 100, so 12 units become 1200.
    EXPECT_EQ(Money::fromUnits(12).toScaled(6), 1200);
}

TEST(MoneyLimits, EveryValuePrintsExactly) {
    struct Case {
        int64_t units;
        const char *plain;    // toString
        const char *cents;    // toFixed(2) with "," grouping
        const char *whole;    // toFixed(0)
        const char *four;     // toFixed(4)
    } cases[] = {
        {Max, "922337203685477.5807", "922,337,203,685,477.58", "922337203685478", "922337203685477.5807"},
        {Min, "-922337203685477.5808", "-922,337,203,685,477.58", "-922337203685478", "-922337203685477.5808"},
        {Min + 1, "-922337203685477.5807", "-922,337,203,685,477.58", "-922337203685478", "-922337203685477.5807"},
        {-1, "-0.0001", "0.00", "0", "-0.0001"},
        {-5000, "-0.5", "-0.50", "-1", "-0.5000"},
        {4999, "0.4999", "0.50", "0", "0.4999"},
    };
    // A value that rounds to zero prints without a minus sign, as -1 unit gives 0.00. -5000 units,
    // -0.5, rounds away from zero to -1 at no decimals, and 4999 units rounds to 0.50 but to 0.
    for (const Case &c : cases) {
        const Money m = Money::fromUnits(c.units);
        EXPECT_EQ(m.toString(), QString::fromLatin1(c.plain)) << c.units;
        EXPECT_EQ(m.toFixed(2, u'.', u','), QString::fromLatin1(c.cents)) << c.units;
        EXPECT_EQ(m.toFixed(0), QString::fromLatin1(c.whole)) << c.units;
        EXPECT_EQ(m.toFixed(4), QString::fromLatin1(c.four)) << c.units;
        // Parsing each printed string gives back the same value, INT64_MIN included.
        EXPECT_EQ(Money::parse(m.toString()), m) << c.units; // and reads back
    }
}

TEST(MoneyLimits, RatiosNameTheirRounding) {
    using R = Money::Rounding;
    const Money hundred = Money::fromInt(100);
    // Each row gives the whole-percent result under both roundings. 30 of 70 is 42.857 percent,
    // which is 42 toward zero and 43 half away. max of max must come out as 100 even though max
    // times 100 is beyond 64 bits.
    struct Case {
        Money part, whole;
        int64_t towardZero, halfAway;
    } pct[] = {
        {Money::fromInt(30), Money::fromInt(70), 42, 43},   // 42.857...
        {Money::fromInt(-30), Money::fromInt(70), -42, -43},
        {Money::fromInt(1), Money::fromInt(200), 0, 1},     // 0.5
        {Money::fromInt(150), Money::fromInt(100), 150, 150},
        {Money::max(), Money::max(), 100, 100},             // no 64-bit overflow on the way
        {Money::min(), Money::max(), -100, -100},
    };
    for (const auto &c : pct) {
        EXPECT_EQ(Money::percentOf(c.part, c.whole, R::TowardZero), c.towardZero) << c.part.toString().toStdString();
        EXPECT_EQ(Money::percentOf(c.part, c.whole, R::HalfAwayFromZero), c.halfAway) << c.part.toString().toStdString();
    }
    // A zero whole throws std::domain_error, and a percentage as large as max over one unit throws
    // MoneyOverflow.
    EXPECT_THROW(Money::percentOf(hundred, Money(), R::TowardZero), std::domain_error);
    EXPECT_THROW(Money::percentOf(Money::max(), Money::fromUnits(1), R::TowardZero), kv::MoneyOverflow);

    // mulDiv multiplies by the first number, divides by the second and rounds as named. 100 times
    // 2 over 3 is 66.66666, which is 666667 units half away from zero. max times 3 over 3 gives
    // max back, so the intermediate product does not overflow.
    EXPECT_EQ(hundred.mulDiv(1, 3, R::TowardZero).units(), 333333);
    EXPECT_EQ(hundred.mulDiv(2, 3, R::HalfAwayFromZero).units(), 666667);
    EXPECT_EQ((-hundred).mulDiv(2, 3, R::HalfAwayFromZero).units(), -666667);
    EXPECT_EQ(Money::max().mulDiv(3, 3, R::TowardZero), Money::max());
    EXPECT_THROW(Money::max().mulDiv(3, 2, R::TowardZero), kv::MoneyOverflow);
    EXPECT_THROW(hundred.mulDiv(1, 0, R::TowardZero), std::domain_error);
}
