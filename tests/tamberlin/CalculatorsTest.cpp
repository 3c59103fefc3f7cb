// The loan payment formula and the VAT calculator: tables of exact results,
// the period words, and the refused inputs.
#include "finance/LoanPayment.h"
#include "finance/VATCalculator.h"
#include <gtest/gtest.h>
#include <stdexcept>

using kv::Money;
using namespace kv::finance;

namespace {
// Parses decimal text into Money and dereferences the result unchecked, so every literal passed
// here must be one Money::parse accepts.
Money m(const char *text) { return *Money::parse(QString::fromLatin1(text)); }
// Two-decimal text, so each comparison below is against the cent string the formatter produces.
QString fixed(Money v) { return v.toFixed(2); }
} // namespace

TEST(LoanPaymentTest, PaymentsTotalsAndInterest) {
    // Each row gives amount, term in months, yearly rate in percent, the expected payment, total
    // and interest, and the whole-month count. The first row traces as a monthly rate of 0.5%, a
    // payment of 599.55, a total of 599.55 × 360 = 215838.00 and interest of 215838.00 − 100000 =
    // 115838.00.
    const struct {
        const char *amount;
        double months, rate;
        const char *payment, *total, *interest;
        qint64 wholeMonths;
    } cases[] = {
        {"100000", 360, 6, "599.55", "215838.00", "115838.00", 360},
        {"12000", 12, 0, "1000.00", "12000.00", "0.00", 12},     // rate 0: P / n
        {"1000", 12, 0, "83.33", "1000.00", "0.00", 12},         // to the cent; exactly the amount repaid
        {"1000", 30, 12, "38.75", "1162.50", "162.50", 30},      // 2.5 years
        {"250000", 180, 4.5, "1912.48", "344246.40", "94246.40", 180},
        {"0", 12, 5, "0.00", "0.00", "0.00", 12},
        {"-1000", 12, 0, "-83.33", "-1000.00", "0.00", 12},
    };
    for (const auto &c : cases) {
        // For the 1000 / 30 / 12 row the monthly rate is 1%, and 1000 × 0.01 / (1 − 1.01^−30) ≈
        // 38.748 rounds to 38.75. The total is 38.75 × 30 = 1162.50, so totals follow the rounded
        // payment.
        const TLoanPayment l = LoanPayment(m(c.amount), c.months, c.rate);
        EXPECT_EQ(fixed(l.Payment), c.payment) << c.amount << " " << c.months << " " << c.rate;
        EXPECT_EQ(fixed(l.Total), c.total) << c.amount;
        EXPECT_EQ(fixed(l.Interest), c.interest) << c.amount;
        // Months equals the term in every row here, since each term is a whole number.
        EXPECT_EQ(l.Months, c.wholeMonths);
    }
    // The term refused under one month; a negative rate refused; no payment beyond Money.
    for (double months : {0.0, -12.0, 0.12, 0.999, std::nan("")}) EXPECT_THROW(LoanPayment(m("1000"), months, 5), std::invalid_argument);
    // A rate of 0 is accepted by the rows above, but a negative rate throws.
    EXPECT_THROW(LoanPayment(m("1000"), 12, -1), std::invalid_argument);
    // The largest Money at a huge rate must throw rather than return a payment Money cannot hold.
    EXPECT_THROW(LoanPayment(Money::max(), 12, 1000000), std::invalid_argument);
}

TEST(LoanPaymentTest, PeriodWordsGiveMonths) {
    // Period words match regardless of case and surrounding blanks. Years multiply by 12, and 52
    // weeks give 12 months.
    const struct { const char *word; double length, months; } cases[] = {
        {"Years", 30, 360}, {" years ", 2.5, 30}, {"Months", 18, 18}, {"Payments", 24, 24}, {"WEEKS", 52, 12}};
    for (const auto &c : cases) {
        const auto period = LoanPeriodFromWord(QString::fromLatin1(c.word));
        ASSERT_TRUE(period) << c.word;
        EXPECT_DOUBLE_EQ(TermMonths(c.length, *period), c.months) << c.word;
    }
    // An unknown word or an empty one yields an empty optional instead of throwing.
    EXPECT_FALSE(LoanPeriodFromWord("Fortnights"));
    EXPECT_FALSE(LoanPeriodFromWord(""));
}

TEST(LoanScheduleTest, WorkedExampleRowsFollowTheUnroundedPayment) {
    const QList<TScheduleRow> rows = LoanSchedule(m("100000"), 360, 6);
    ASSERT_EQ(rows.size(), 360);
    EXPECT_EQ(rows[0].Month, 1);
    // In the first month the interest is 100000 × 0.5% = 500.00 and the principal is 599.55 −
    // 500.00 = 99.55, leaving 99900.45. The second month's interest is 99900.45 × 0.5% ≈ 499.50.
    EXPECT_EQ(fixed(*rows[0].InterestOfMonth), "500.00");
    EXPECT_EQ(fixed(*rows[0].PrincipalOfMonth), "99.55");
    EXPECT_EQ(fixed(rows[0].Principal), "99.55");
    EXPECT_EQ(fixed(rows[0].Remaining), "99900.45");
    // Principal is cumulative: each row holds the sum repaid so far, not that month's part.
    EXPECT_EQ(fixed(rows[1].Principal), "199.60"); // 99.5505... + 100.0483...
    EXPECT_EQ(fixed(*rows[1].InterestOfMonth), "499.50");
    // The schedule's interest follows the unrounded payment (599.5505...); the
    // total of the rounded payment says 115838.00.
    EXPECT_EQ(fixed(rows[359].Interest), "115838.19");
    // In the last row the cumulative principal equals the loan and the remaining balance has
    // reached zero.
    EXPECT_EQ(fixed(rows[359].Principal), "100000.00");
    EXPECT_EQ(fixed(rows[359].Remaining), "0.00");
    // The final month's 2.98 is about 596.57 × 0.5%, the interest on the balance left before the
    // last payment, and 596.57 + 2.98 = 599.55.
    EXPECT_EQ(fixed(*rows[359].PrincipalOfMonth), "596.57");
    EXPECT_EQ(fixed(*rows[359].InterestOfMonth), "2.98");
}

TEST(LoanScheduleTest, RateZeroPartMonthsAndRefusedTerms) {
    const QList<TScheduleRow> flat = LoanSchedule(m("12000"), 12, 0);
    ASSERT_EQ(flat.size(), 12);
    EXPECT_EQ(fixed(flat[0].Principal), "1000.00");
    EXPECT_EQ(fixed(flat[11].Principal), "12000.00");
    EXPECT_EQ(fixed(flat[11].Remaining), "0.00");
    EXPECT_EQ(fixed(flat[11].Interest), "0.00");
    // At rate 0 the per-month fields are empty optionals, while the cumulative fields still rise
    // by 1000 a month to 12000.
    EXPECT_FALSE(flat[0].PrincipalOfMonth);
    EXPECT_FALSE(flat[0].InterestOfMonth);
    EXPECT_EQ(LoanSchedule(m("1000"), 30, 12).size(), 30);    // 2.5 years
    // A term of 12.9 months gives 12 rows because the fraction is dropped. A term with no whole
    // month, such as 0.5, throws.
    EXPECT_EQ(LoanSchedule(m("1000"), 12.9, 12).size(), 12);  // whole months only
    EXPECT_THROW(LoanSchedule(m("1000"), 0.5, 12), std::invalid_argument); // no whole month
    // Four decimals where a calculator does not round to cents.
    EXPECT_EQ(LoanSchedule(m("100000"), 360, 6, 4)[0].PrincipalOfMonth->toFixed(4), "99.5505");
    // kMaxScheduleMonths is an inclusive upper bound. One more month, or 1e12, throws, as do zero
    // and negative terms.
    EXPECT_EQ(LoanSchedule(m("1000"), kMaxScheduleMonths, 5).size(), kMaxScheduleMonths);
    for (double months : {0.0, -1.0, double(kMaxScheduleMonths + 1), 1e12})
        EXPECT_THROW(LoanSchedule(m("1000"), months, 5), std::invalid_argument) << months;
    // A small negative rate like -0.5 is refused here too.
    EXPECT_THROW(LoanSchedule(m("1000"), 12, -0.5), std::invalid_argument);
}

TEST(VATCalculatorTest, SixResultsPerInput) {
    // The columns are the VAT added to x, x plus that VAT, the net contained in a gross x, the VAT
    // contained in x, the net for which x is the VAT, and that net plus x. Row one traces as
    // 15.00, 115.00, 100 / 1.15 = 86.96, 100 − 86.96 = 13.04, 100 / 0.15 = 666.67 and 666.67 + 100
    // = 766.67.
    const struct {
        const char *x, *rate;
        const char *vat, *gross, *net, *vatFromGross, *netFromVat, *grossFromVat; // "" = empty
    } cases[] = {
        {"100", "15", "15.00", "115.00", "86.96", "13.04", "666.67", "766.67"},
        {"0.4", "10", "0.04", "0.44", "0.36", "0.04", "4.00", "4.40"},
        {"1234567.89", "20", "246913.58", "1481481.47", "1028806.58", "205761.31", "6172839.45", "7407407.34"},
        {"100", "0", "0.00", "100.00", "100.00", "0.00", "", ""},
        {"-100", "15", "-15.00", "-115.00", "-86.96", "-13.04", "-666.67", "-766.67"},
        {"0.005", "100", "0.01", "0.02", "0.00", "0.01", "0.01", "0.02"}, // halves away from zero
        {"100", "-50", "-50.00", "50.00", "200.00", "-100.00", "-200.00", "-100.00"},
    };
    for (const auto &c : cases) {
        // The 0.005 row fits sums built from already-rounded parts. Gross is 0.005 + 0.01 = 0.015,
        // which gives 0.02, and VatFromGross is 0.005 − 0.00, which gives 0.01.
        const TVATCalculator calc(m(c.rate));
        const TVATCalculator::TResults r = calc.All(m(c.x));
        // Empty text stands for an empty optional. Rate 0 leaves NetFromVat and GrossFromVat
        // empty.
        auto opt = [](const std::optional<Money> &v) { return v ? fixed(*v) : QString(); };
        EXPECT_EQ(QStringList({fixed(r.Vat), fixed(r.Gross), fixed(r.Net), fixed(r.VatFromGross), opt(r.NetFromVat), opt(r.GrossFromVat)}),
                  QStringList({c.vat, c.gross, c.net, c.vatFromGross, c.netFromVat, c.grossFromVat}))
            << c.x << " at " << c.rate;
    }
    // Rates at or below -100 throw, while -99.99 still builds a calculator.
    for (const char *rate : {"-100", "-150"}) EXPECT_THROW(TVATCalculator(m(rate)), std::invalid_argument) << rate;
    EXPECT_NO_THROW(TVATCalculator(m("-99.99")));
}
