#pragma once
// The payment of an annuity loan, the one formula of the web's loan
// calculator and the desktop's loan, mortgage and account calculators:
// r = yearly rate / 1200, n = the term in months,
// payment = (r + r / ((1 + r)^n - 1)) x P rounded half away from zero to
// cents; P / n to the cent when r = 0. Amounts are exact Money; only the rate
// factor, which is no amount, is a real number.
#include "Money.h"
#include <QList>
#include <QString>
#include <optional>

namespace kv::finance {

// The words of a loan's length.
enum class TLoanPeriod { Years, Months, Weeks, Payments };
// "Years", "Months", "Weeks", "Payments" (letter case and spaces aside).
std::optional<TLoanPeriod> LoanPeriodFromWord(const QString &word);
// The term in monthly payments: years x 12, months and payments as they are,
// weeks x 12 / 52.
double TermMonths(double length, TLoanPeriod period);

struct TLoanPayment {
    kv::Money Payment;  // monthly, to the cent
    kv::Money Total;    // payment x whole months; the amount itself when r = 0
    kv::Money Interest; // Total - amount
    qint64 Months = 0;  // whole months of the term
};
// Raises std::invalid_argument when the term is not more than 0 months, the
// rate is below 0 or the payment is no amount that can be shown.
TLoanPayment LoanPayment(kv::Money amount, double months, double yearlyRate);

// The longest term a repayment schedule is drawn for: 100 years.
constexpr qint64 kMaxScheduleMonths = 1200;

// One month of a repayment schedule. Cumulative values run from month 1.
struct TScheduleRow {
    qint64 Month = 0;            // 1-based
    kv::Money Principal;         // principal repaid, cumulative
    kv::Money Interest;          // interest paid, cumulative
    std::optional<kv::Money> PrincipalOfMonth; // empty at rate 0
    std::optional<kv::Money> InterestOfMonth;  // empty at rate 0
    kv::Money Remaining;         // amount - Principal
};

// The month-by-month schedule of a level-payment loan over the whole months
// of the term, paid at the end of each month. With a rate above 0 the
// cumulative values are the annuity's exact ones (the unrounded payment), so
// the last row repays the amount to the cent while the rounded payment's
// total may differ by cents; with rate 0 month F has repaid F x payment.
// Values are rounded half away from zero to `decimals` (2 or 4). Raises
// std::invalid_argument as LoanPayment does, and for a term beyond
// kMaxScheduleMonths.
QList<TScheduleRow> LoanSchedule(kv::Money amount, double months, double yearlyRate, int decimals = 2);

} // namespace kv::finance
