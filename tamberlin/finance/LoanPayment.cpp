/*
 * Computes the level monthly payment of an annuity loan and its month-by-month repayment schedule.
 * Every amount stays exact Money; only the rate factor is a long double. That factor is turned
 * into a fixed-point integer scaled by 1e18 and multiplied into the amount's units in 128-bit
 * arithmetic, so rounding happens once, half away from zero. LoanSchedule calls LoanPayment first
 * for its input checks and whole months, then derives each row from the shares of the unrounded
 * annuity.
 */
#include "finance/LoanPayment.h"
#include <cmath>
#include <stdexcept>

namespace kv::finance {

namespace {

using kv::Money;
constexpr long double kFactorScale = 1e18L;

// Shared refusal for any factor or result that does not fit, so every overflow ends in the same
// std::invalid_argument.
[[noreturn]] void noPayment() { throw std::invalid_argument("The loan gives no payment that can be shown"); }

// amount x factor / kFactorScale, rounded half away from zero to `decimals`.
Money ofFactor(Money amount, __int128 factor, int decimals) {
    // step is 10^(4 - decimals): 100 at 2 decimals and 1 at 4, the unit count of one step of the
    // kept precision.
    int64_t step = 1;
    for (int i = decimals; i < 4; ++i) step *= 10;
    // Dividing by 1e18 x step both removes the fixed-point scale and counts the result in whole
    // steps, so one division does the scaling and the rounding.
    const __int128 den = (__int128)1000000000000000000LL * step;
    const __int128 num = (__int128)amount.units() * factor;
    __int128 q = num / den;
    const __int128 rem = num % den;
    // Rounds half away from zero on the truncated quotient. With num 250 and den 100, q is 2 and
    // rem 50, and 2 x 50 >= 100 gives 3. With num -250, q is -2 and rem -50, which gives -3.
    if (2 * (rem < 0 ? -rem : rem) >= den) q += num < 0 ? -1 : 1;
    // The range is checked in steps before multiplying back by step, so the multiplication on the
    // next line cannot overflow int64.
    if (q > INT64_MAX / step || q < -(INT64_MAX / step)) noPayment();
    return Money::fromUnits(int64_t(q) * step);
}

Money centsOfFactor(Money amount, __int128 factor) { return ofFactor(amount, factor, 2); }

// amount x f for a real factor f, rounded to `decimals`.
Money timesFactor(Money amount, long double f, int decimals) {
    // The negated comparison also refuses NaN, and it keeps f x 1e18 inside llround's int64 range.
    if (!(std::fabs(f) * kFactorScale < 9.2e18L)) noPayment();
    return ofFactor(amount, (__int128)std::llround(f * kFactorScale), decimals);
}

} // namespace

// Leading and trailing blanks are dropped and the comparison ignores letter case; any other word
// gives nullopt.
std::optional<TLoanPeriod> LoanPeriodFromWord(const QString &word) {
    const QString w = word.trimmed();
    const struct { const char *word; TLoanPeriod period; } words[] = {
        {"Years", TLoanPeriod::Years}, {"Months", TLoanPeriod::Months}, {"Weeks", TLoanPeriod::Weeks}, {"Payments", TLoanPeriod::Payments}};
    for (const auto &p : words)
        if (w.compare(QLatin1String(p.word), Qt::CaseInsensitive) == 0) return p.period;
    return std::nullopt;
}

// Weeks convert at 52 to the year, so 52 weeks give 12 months and 13 weeks give 3. Months and
// Payments fall through and return the length unchanged.
double TermMonths(double length, TLoanPeriod period) {
    switch (period) {
    case TLoanPeriod::Years: return length * 12.0;
    case TLoanPeriod::Weeks: return length * 12.0 / 52.0;
    case TLoanPeriod::Months:
    case TLoanPeriod::Payments: break;
    }
    return length;
}

TLoanPayment LoanPayment(Money amount, double months, double yearlyRate) {
    const long double n = months;
    // The negated test also refuses NaN; infinity is refused separately.
    if (!(n > 0) || !std::isfinite(months)) throw std::invalid_argument("The term of the loan must be more than 0 months");
    // A term under one month has no monthly payment: refused, never rounded up to one.
    if (n < 1) throw std::invalid_argument("The term of the loan must be at least one month");
    if (!(yearlyRate >= 0) || !std::isfinite(yearlyRate)) throw std::invalid_argument("The interest rate must be 0 or more");
    // Only a whole term below 1e9 months takes the exact integer paths, which keeps int64_t(n) x
    // 100 and Payment x n within range.
    const bool wholeMonths = n == std::floor(n) && n < 1e9L;
    const long double r = (long double)yearlyRate / 1200.0L;
    TLoanPayment loan;
    // Example: 1000.00 over 3 months at rate 0 gives 333.33.
    if (r == 0 && wholeMonths) {
        // amount / n to whole cents, exactly.
        loan.Payment = Money::fromUnits(amount.mulDiv(1, int64_t(n) * 100, Money::Rounding::HalfAwayFromZero).units()) * 100;
    } else {
        // The rate factor, which is no amount, as a fixed-point number.
        const long double f = r == 0 ? 1.0L / n : r + r / (std::pow(1.0L + r, n) - 1.0L);
        // Both the integer and the fractional-month path at rate 0 use f = 1 / n here.
        if (!(f * kFactorScale < 9.2e18L)) noPayment(); // also not a number
        loan.Payment = centsOfFactor(amount, (__int128)std::llround(f * kFactorScale));
    }
    if (r == 0) loan.Total = amount; // interest-free: exactly the amount is repaid
    else if (wholeMonths) loan.Total = loan.Payment * int64_t(n);
    else loan.Total = loan.Payment.mulDiv(std::llround(n * 1000000.0L), 1000000, Money::Rounding::HalfAwayFromZero).rounded(2);
    loan.Interest = loan.Total - amount;
    // The term is floored, so 12.5 months gives 12 schedule rows.
    loan.Months = qint64(std::floor(n));
    return loan;
}

QList<TScheduleRow> LoanSchedule(Money amount, double months, double yearlyRate, int decimals) {
    if (decimals != 2 && decimals != 4) throw std::invalid_argument("A schedule has 2 or 4 decimals");
    const TLoanPayment loan = LoanPayment(amount, months, yearlyRate);
    // This is checked after LoanPayment, so an invalid term or rate reports LoanPayment's message
    // first.
    if (loan.Months > kMaxScheduleMonths) throw std::invalid_argument("The term of the loan must be 100 years or less");
    QList<TScheduleRow> rows;
    rows.reserve(loan.Months);
    const long double r = (long double)yearlyRate / 1200.0L;
    const long double n = (long double)loan.Months;
    // Share of the amount repaid after f months, and share paid in all.
    const long double grown = r == 0 ? 0.0L : std::pow(1.0L + r, n) - 1.0L;
    const long double perMonth = r == 0 ? 0.0L : r + r / grown; // the unrounded payment's share
    auto repaid = [&](qint64 f) { return f >= loan.Months ? 1.0L : (std::pow(1.0L + r, (long double)f) - 1.0L) / grown; };
    long double before = 0;
    for (qint64 f = 1; f <= loan.Months; ++f) {
        TScheduleRow row;
        row.Month = f;
        if (r != 0) {
            const long double now = repaid(f);
            row.Principal = timesFactor(amount, now, decimals);
            // Cumulative interest is everything paid so far (f x perMonth of the amount) less the
            // principal share repaid.
            row.Interest = timesFactor(amount, perMonth * (long double)f - now, decimals);
            row.PrincipalOfMonth = timesFactor(amount, now - before, decimals);
            row.InterestOfMonth = timesFactor(amount, perMonth - (now - before), decimals);
            before = now;
        } else {
            // At rate 0 the rounded payment is repaid month by month. For 100.00 over 3 months
            // (33.33 a month) the last row's Remaining is 0.01.
            row.Principal = loan.Payment * f;
        }
        row.Remaining = amount - row.Principal;
        rows.append(row);
    }
    return rows;
}

} // namespace kv::finance
