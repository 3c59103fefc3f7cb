#pragma once
// Exact fixed-point money: a signed 64-bit count of 1/10000 units, the same
// range and precision as the currency type the data files were designed for.
#include <QString>
#include <QMetaType>
#include <cstdint>
#include <optional>
#include <compare>

namespace kv {

class Money {
public:
    static constexpr int64_t Scale = 10000;

    constexpr Money() = default;
    static constexpr Money fromUnits(int64_t units) { Money m; m.u_ = units; return m; }
    static constexpr Money fromInt(int64_t whole) { return fromUnits(whole * Scale); }
    // Rounds half away from zero to four decimals.
    static Money fromDouble(double v);
    // A value scaled by 10^-scale (scale 0..4), as Firebird hands NUMERIC values.
    static Money fromScaled(int64_t value, int scale);
    // "1,234.50", "-45.5", "100", "(12.00)", "$ 3.10", "1 234,5" with the given
    // separators. Nothing but digits, one decimal separator, group separators,
    // a sign or parentheses and a currency symbol around it is accepted.
    static std::optional<Money> parse(const QString &text, QChar decimalSep = u'.', QChar groupSep = u',');

    constexpr int64_t units() const { return u_; }
    double toDouble() const { return double(u_) / double(Scale); }
    // Value scaled for a NUMERIC column of the given scale (0..4), rounded half away from zero.
    int64_t toScaled(int scale) const;
    // Rounded half away from zero to the given number of decimals (0..4).
    Money rounded(int decimals) const;
    bool isZero() const { return u_ == 0; }

    // Plain text with '.' and no grouping; trailing zeros dropped ("12.5", "100", "-0.0001").
    QString toString() const;
    // Fixed number of decimals (0..4), rounded; with separators given.
    QString toFixed(int decimals, QChar decimalSep = u'.', QChar groupSep = QChar(), int groupSize = 3) const;

    constexpr Money operator-() const { return fromUnits(-u_); }
    constexpr Money operator+(Money o) const { return fromUnits(u_ + o.u_); }
    constexpr Money operator-(Money o) const { return fromUnits(u_ - o.u_); }
    Money &operator+=(Money o) { u_ += o.u_; return *this; }
    Money &operator-=(Money o) { u_ -= o.u_; return *this; }
    // Multiplies by a whole number.
    constexpr Money operator*(int64_t k) const { return fromUnits(u_ * k); }
    constexpr auto operator<=>(const Money &) const = default;

private:
    int64_t u_ = 0;
};

} // namespace kv

Q_DECLARE_METATYPE(kv::Money)
