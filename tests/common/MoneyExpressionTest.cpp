/*
 * Checks the evaluator that reads arithmetic on amounts into a Money counted in ten-thousandths,
 * so 1.00 is 10000 units. Results are exact decimals, rounded half away from zero at four places,
 * with normal precedence and left associativity. It refuses malformed text, division by zero,
 * results outside the 64-bit range and very deep nesting, and it accepts separators chosen by the
 * caller.
 */
#include "MoneyExpression.h"
#include <gtest/gtest.h>

using kv::evaluateMoneyExpression;
using kv::Money;

TEST(MoneyExpression, EvaluatesExactly) {
    struct Case {
        const char *text;
        int64_t units;
    } cases[] = {
        {"12.50+7.25", 197500},
        {"12.50+7", 195000},
        {"(12.00)", -120000},          // accounting form of one amount
        {"-(12.00)", -120000},         // a parenthesised expression is not the accounting form
        {"2*(3+4)", 140000},
        {"2*3+4", 100000},
        {"10-2-3", 50000},             // left associative
        {"100/3", 333333},             // 33.3333, rounded at four decimals
        {"200/3", 666667},             // 66.66666... rounds half away from zero
        {"-200/3", -666667},
        {"0.1+0.2", 3000},             // no binary fractions
        {"1.0005*0.5", 5003},          // 0.50025 rounds away from zero
        {"1,234.50 - 34.50", 12000000},
        {" - 5 * -2 ", 100000},
        {"--3", 30000},
        {"+7", 70000},
        {"$ 3.10", 31000},
        {"0.00005", 1},
        {"922337203685477.5807", INT64_MAX},
        {"9,000,000,000,000/1000", 90000000000000LL},
    };
    for (const Case &c : cases) {
        const auto m = evaluateMoneyExpression(QString::fromUtf8(c.text));
        ASSERT_TRUE(m.has_value()) << c.text;
        EXPECT_EQ(m->units(), c.units) << c.text;
    }
}

TEST(MoneyExpression, RefusesWhatIsNoExpression) {
    // 0.00001 rounds to zero units, so 1/0.00001 divides by zero; 0.00005, by contrast, is one
    // unit.
    for (const char *text : {"12+", "", "+", "()", "(12", "12)", "1/0", "5/(2-2)", "abc", "12a", "1..2", "2**3",
                             "922337203685477.5807+1", "922337203685477*10", "-922337203685477.5808-1",
                             "99999999999999999999", "1/0.00001"})
        EXPECT_FALSE(evaluateMoneyExpression(QString::fromUtf8(text)).has_value()) << text;
}

TEST(MoneyExpression, DeepNestingIsRefusedNotCrashed) {
    // A hundred thousand nested parentheses must give an empty result rather than crash, while
    // fifty levels still evaluate to 1.00.
    const QString deep = QString(100000, u'(') + u'1' + QString(100000, u')');
    EXPECT_FALSE(evaluateMoneyExpression(deep).has_value());
    EXPECT_EQ(evaluateMoneyExpression(QString(50, u'(') + u'1' + QString(50, u')'))->units(), 10000);
}

TEST(MoneyExpression, TakesTheLocaleSeparators) {
    // With a comma as the decimal mark and a dot as the group separator, 1234.5 + 0.5 is 1235, or
    // 12350000 units.
    EXPECT_EQ(evaluateMoneyExpression(QStringLiteral("1.234,5+0,5"), u',', u'.')->units(), 12350000);
    EXPECT_EQ(evaluateMoneyExpression(QStringLiteral("1 234,5*2"), u',', u' ')->units(), 24690000);
}
