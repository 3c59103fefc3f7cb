/*
 * Computes VAT figures from a rate in percent using Money arithmetic. Vat, Net and NetFromVat
 * round the exact result, and the other three add to or subtract from those results. For example,
 * at 19 %, net 10.00 gives VAT 1.90 and gross 11.90.
 */
#include "finance/VATCalculator.h"
#include <stdexcept>

namespace kv::finance {

namespace {

using kv::Money;
// rate_.units() over kHundred is the rate as a fraction.
constexpr int64_t kHundred = 100 * Money::Scale; // 100 % in units

// x x numerator / denominator, rounded half away from zero to cents.
Money centsOf(Money x, int64_t numerator, int64_t denominator) {
    // The division includes an extra factor of 100. The result is rounded in those units and
    // multiplied back, so it lands on a multiple of 100 units.
    return Money::fromUnits(x.mulDiv(numerator, denominator * 100, Money::Rounding::HalfAwayFromZero).units()) * 100;
}

Money cents(Money x) { return x.rounded(2); }

} // namespace

TVATCalculator::TVATCalculator(Money ratePercent) : rate_(ratePercent) {
    // At -100 % the divisor in Net would be zero.
    if (rate_.units() <= -kHundred) throw std::invalid_argument("The VAT rate must be more than -100 %");
}

Money TVATCalculator::Vat(Money net) const { return centsOf(net, rate_.units(), kHundred); }
Money TVATCalculator::Gross(Money net) const { return cents(net + Vat(net)); }
Money TVATCalculator::Net(Money gross) const { return centsOf(gross, kHundred, kHundred + rate_.units()); }
Money TVATCalculator::VatFromGross(Money gross) const { return cents(gross - Net(gross)); }

std::optional<Money> TVATCalculator::NetFromVat(Money vat) const {
    if (rate_.isZero()) return std::nullopt;
    return centsOf(vat, kHundred, rate_.units());
}
std::optional<Money> TVATCalculator::GrossFromVat(Money vat) const {
    const std::optional<Money> net = NetFromVat(vat);
    if (!net) return std::nullopt;
    return cents(vat + *net);
}

TVATCalculator::TResults TVATCalculator::All(Money x) const {
    return TResults{Vat(x), Gross(x), Net(x), VatFromGross(x), NetFromVat(x), GrossFromVat(x)};
}

} // namespace kv::finance
