#pragma once
// The VAT calculator's arithmetic: one amount read as net, gross or VAT
// amount for a VAT rate in percent, in exact Money. VAT, net and net from
// VAT are the exact values rounded half away from zero to cents; gross, VAT
// from gross and gross from VAT are the input plus or minus those, so that
// net + VAT = gross holds for amounts in cents.
#include "Money.h"
#include <optional>

namespace kv::finance {

class TVATCalculator {
public:
    // Raises std::invalid_argument for a rate at or below -100 %.
    explicit TVATCalculator(kv::Money ratePercent);

    kv::Money Vat(kv::Money net) const;          // v x x / 100
    kv::Money Gross(kv::Money net) const;        // x + Vat(x)
    kv::Money Net(kv::Money gross) const;        // 100 / (v + 100) x x
    kv::Money VatFromGross(kv::Money gross) const; // x - Net(x)
    // Empty for a rate of 0 (no net amount has a VAT amount other than 0).
    std::optional<kv::Money> NetFromVat(kv::Money vat) const;   // x x 100 / v
    std::optional<kv::Money> GrossFromVat(kv::Money vat) const; // x + NetFromVat(x)

    // The six results for one input, all computed before any is shown.
    struct TResults {
        kv::Money Vat, Gross, Net, VatFromGross;
        std::optional<kv::Money> NetFromVat, GrossFromVat;
    };
    TResults All(kv::Money x) const;

private:
    kv::Money rate_;
};

} // namespace kv::finance
