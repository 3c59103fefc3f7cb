#pragma once
// The payment of an annuity loan, the one formula of the web's loan
// calculator and the desktop's loan, mortgage and account calculators:
// r = yearly rate / 1200, n = the term in months,
// payment = (r + r / ((1 + r)^n - 1)) x P rounded half away from zero to
// cents; P / n to the cent when r = 0. Amounts are exact Money; only the rate
// factor, which is no amount, is a real number.
#include "Money.h"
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

} // namespace kv::finance
