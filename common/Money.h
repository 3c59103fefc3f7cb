#pragma once
// Exact fixed-point money: a signed 64-bit count of 1/10000 units, the same
// range and precision as the currency type the data files were designed for.
//
// Arithmetic policy:
// - The range is that of the count: -922,337,203,685,477.5808 to
//   922,337,203,685,477.5807 (Money::min() and Money::max()). Every value in
//   it parses, prints, binds to a NUMERIC(18,2) or NUMERIC(18,4) column and
//   reads back exactly (a NUMERIC(18,2) column keeps it rounded to cents).
// - Nothing wraps. +, -, unary -, * (by a whole number), fromInt, fromScaled,
//   toScaled, rounded and fromDouble raise MoneyOverflow when the exact result
//   lies outside the range; parse refuses such a text.
// - Where decimals are dropped (fromDouble, fromScaled, toScaled, rounded,
//   toFixed, a fifth decimal given to parse) the value is rounded half away
//   from zero. Ratios and shares go through mulDiv and percentOf, which
//   compute exactly and round as their caller names it.
// - Printing never raises: toString and toFixed handle every value of the
//   range, the minimum included.
#include <QString>
#include <QMetaType>
#include <cstdint>
#include <optional>
#include <compare>
#include <stdexcept>

namespace kv {

// An amount, or a result of arithmetic on amounts, outside the range of Money.
class MoneyOverflow : public std::overflow_error {
public:
    explicit MoneyOverflow(const std::string &what) : std::overflow_error(what) {}
};

class Money {
public:
    static constexpr int64_t Scale = 10000;

    // How a ratio drops the digits it cannot keep.
    enum class Rounding {
        TowardZero,       // truncates: 2.9 -> 2, -2.9 -> -2
        HalfAwayFromZero, // 2.5 -> 3, -2.5 -> -3
    };

    constexpr Money() = default;
    static constexpr Money fromUnits(int64_t units) { Money m; m.u_ = units; return m; }
    static constexpr Money min() { return fromUnits(INT64_MIN); }
    static constexpr Money max() { return fromUnits(INT64_MAX); }
    static Money fromInt(int64_t whole);
    // Rounds half away from zero to four decimals.
    static Money fromDouble(double v);
    // A value scaled by 10^-scale (scale 0..18), as Firebird hands NUMERIC values.
    static Money fromScaled(int64_t value, int scale);
    // "1,234.50", "-45.5", "100", "(12.00)", "$ 3.10", "1 234,5" with the given
    // separators. Nothing but digits, one decimal separator, group separators,
    // a sign or parentheses and a currency symbol around it is accepted. Group
    // separators stand only between groups of whole digits (the last group of
    // three), so "12,50" where "." is the decimal is refused, not 1250. An
    // amount outside the range gives nullopt too, with *outOfRange set (it is
    // cleared otherwise).
    static std::optional<Money> parse(const QString &text, QChar decimalSep = u'.', QChar groupSep = u',',
                                      bool *outOfRange = nullptr);

    constexpr int64_t units() const { return u_; }
    double toDouble() const { return double(u_) / double(Scale); }
    // Value scaled for a NUMERIC column of the given scale (0..18), rounded half away from zero.
    int64_t toScaled(int scale) const;
    // Rounded half away from zero to the given number of decimals (0..4).
    Money rounded(int decimals) const;
    bool isZero() const { return u_ == 0; }

    // Plain text with '.' and no grouping; trailing zeros dropped ("12.5", "100", "-0.0001").
    QString toString() const;
    // Fixed number of decimals (0..4), rounded; with separators given. A value
    // that rounds to zero has no minus sign.
    QString toFixed(int decimals, QChar decimalSep = u'.', QChar groupSep = QChar(), int groupSize = 3) const;

    Money operator-() const;
    Money operator+(Money o) const;
    Money operator-(Money o) const;
    Money &operator+=(Money o) { return *this = *this + o; }
    Money &operator-=(Money o) { return *this = *this - o; }
    // Multiplies by a whole number.
    Money operator*(int64_t k) const;
    constexpr auto operator<=>(const Money &) const = default;

    // This amount times numerator / denominator, computed exactly and rounded
    // as given (a share of an amount: 1/3 of 100.00 is 33.3333 toward zero).
    // Throws std::domain_error for a zero denominator and MoneyOverflow when
    // the result is outside the range.
    Money mulDiv(int64_t numerator, int64_t denominator, Rounding rounding) const;
    // part x 100 / whole as a whole percentage, computed exactly and rounded as
    // given (30 of 70 is 42 toward zero, 43 half away from zero). Throws
    // std::domain_error when whole is zero and MoneyOverflow when the
    // percentage does not fit 64 bits.
    static int64_t percentOf(Money part, Money whole, Rounding rounding);

private:
    int64_t u_ = 0;
};

} // namespace kv

Q_DECLARE_METATYPE(kv::Money)
