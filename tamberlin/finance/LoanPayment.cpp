#include "finance/LoanPayment.h"
#include <cmath>
#include <stdexcept>

namespace kv::finance {

namespace {

using kv::Money;
constexpr long double kFactorScale = 1e18L;

[[noreturn]] void noPayment() { throw std::invalid_argument("The loan gives no payment that can be shown"); }

// amount x factor / kFactorScale, rounded half away from zero to cents.
Money centsOfFactor(Money amount, __int128 factor) {
    const __int128 den = (__int128)1000000000000000000LL * 100;
    const __int128 num = (__int128)amount.units() * factor;
    __int128 q = num / den;
    const __int128 rem = num % den;
    if (2 * (rem < 0 ? -rem : rem) >= den) q += num < 0 ? -1 : 1;
    if (q > INT64_MAX / 100 || q < -(INT64_MAX / 100)) noPayment();
    return Money::fromUnits(int64_t(q) * 100);
}

} // namespace

std::optional<TLoanPeriod> LoanPeriodFromWord(const QString &word) {
    const QString w = word.trimmed();
    const struct { const char *word; TLoanPeriod period; } words[] = {
        {"Years", TLoanPeriod::Years}, {"Months", TLoanPeriod::Months}, {"Weeks", TLoanPeriod::Weeks}, {"Payments", TLoanPeriod::Payments}};
    for (const auto &p : words)
        if (w.compare(QLatin1String(p.word), Qt::CaseInsensitive) == 0) return p.period;
    return std::nullopt;
}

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
    if (!(n > 0) || !std::isfinite(months)) throw std::invalid_argument("The term of the loan must be more than 0 months");
    if (!(yearlyRate >= 0) || !std::isfinite(yearlyRate)) throw std::invalid_argument("The interest rate must be 0 or more");
    const bool wholeMonths = n == std::floor(n) && n < 1e9L;
    const long double r = (long double)yearlyRate / 1200.0L;
    TLoanPayment loan;
    if (r == 0 && wholeMonths) {
        // amount / n to whole cents, exactly.
        loan.Payment = Money::fromUnits(amount.mulDiv(1, int64_t(n) * 100, Money::Rounding::HalfAwayFromZero).units()) * 100;
    } else {
        // The rate factor, which is no amount, as a fixed-point number.
        const long double f = r == 0 ? 1.0L / n : r + r / (std::pow(1.0L + r, n) - 1.0L);
        if (!(f * kFactorScale < 9.2e18L)) noPayment(); // also not a number
        loan.Payment = centsOfFactor(amount, (__int128)std::llround(f * kFactorScale));
    }
    if (r == 0) loan.Total = amount; // interest-free: exactly the amount is repaid
    else if (wholeMonths) loan.Total = loan.Payment * int64_t(n);
    else loan.Total = loan.Payment.mulDiv(std::llround(n * 1000000.0L), 1000000, Money::Rounding::HalfAwayFromZero).rounded(2);
    loan.Interest = loan.Total - amount;
    loan.Months = qint64(std::floor(n));
    return loan;
}

} // namespace kv::finance
