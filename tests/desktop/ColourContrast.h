#pragma once
// The WCAG contrast ratio of two colours, 1 (the same) to 21 (black on white):
// the desktop tests' one measure of whether a text can be read.
#include <QColor>
#include <algorithm>
#include <cmath>

namespace kv::test {

inline double Contrast(const QColor &a, const QColor &b) {
    auto lum = [](const QColor &c) {
        auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
    };
    const double x = lum(a), y = lum(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

} // namespace kv::test
