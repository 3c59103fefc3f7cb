/*
 * Keeps Money as a signed 64-bit count of ten-thousandths and checks every arithmetic path. A
 * result outside int64 throws MoneyOverflow, and the message names the operation and the range.
 * Intermediates that could overflow are carried in 128-bit integers. Rounding is half away from
 * zero on every path. parse reads localised amount text into units, and toString and toFixed write
 * units back as text.
 */
#include "Money.h"
#include <cmath>
#include <stdexcept>

namespace kv {

namespace {

using i128 = __int128;

// A plain loop, so it can run at compile time. Callers keep n within 0 to 18, where 10^18 still
// fits in int64.
constexpr int64_t pow10(int n) {
    int64_t r = 1;
    while (n-- > 0) r *= 10;
    return r;
}

// Divides rounding half away from zero (|d| well below 2^62).
int64_t divRound(int64_t v, int64_t d) {
    // Division truncates toward zero and the remainder takes the sign of v. Stepping one away from
    // zero when 2|r| >= d therefore rounds halves outward: 25/10 gives 3 and -25/10 gives -3.
    int64_t q = v / d, r = v % d;
    if (2 * (r < 0 ? -r : r) >= d) q += (v < 0 ? -1 : 1);
    return q;
}

[[noreturn]] void overflow(const QString &what) {
    throw MoneyOverflow(QStringLiteral("%1 is outside the range of amounts (%2 to %3)")
                            .arg(what, Money::min().toString(), Money::max().toString())
                            .toStdString());
}

bool fits(i128 v) { return v >= i128(INT64_MIN) && v <= i128(INT64_MAX); }

// The exact quotient n / d rounded as asked.
i128 divide(i128 n, i128 d, Money::Rounding rounding) {
    i128 q = n / d, r = n % d;
    if (rounding == Money::Rounding::HalfAwayFromZero && r != 0) {
        const i128 ar = r < 0 ? -r : r, ad = d < 0 ? -d : d;
        // The sign of the true quotient comes from both operands, since d may be negative. For 7 /
        // -2, q is -3 and r is 1, so q becomes -4.
        if (2 * ar >= ad) q += ((n < 0) != (d < 0)) ? -1 : 1;
    }
    return q;
}

// The magnitude of a count of units; exact for INT64_MIN as well.
uint64_t magnitude(int64_t u) { return u < 0 ? uint64_t(-(u + 1)) + 1 : uint64_t(u); }

} // namespace

Money Money::fromInt(int64_t whole) {
    int64_t u;
    if (__builtin_mul_overflow(whole, Scale, &u)) overflow(QString::number(whole));
    return fromUnits(u);
}

Money Money::fromDouble(double v) {
    const double scaled = v * double(Scale);
    // 2^63 is exactly representable; every double below it rounds into range.
    if (!std::isfinite(scaled) || scaled >= 9223372036854775808.0 || scaled < -9223372036854775808.0)
        overflow(QString::number(v, 'g', 17));
    // llround rounds halves away from zero, like the integer paths.
    return fromUnits(int64_t(std::llround(scaled)));
}

Money Money::fromScaled(int64_t value, int scale) {
    if (scale < 0 || scale > 18) throw std::invalid_argument("bad scale");
    if (scale <= 4) {
        int64_t u;
        // Fewer decimals than four are widened, so 1234 at scale 2 becomes 123400 units. More
        // decimals are rounded to four, so 123456 at scale 5 becomes 12346.
        if (__builtin_mul_overflow(value, pow10(4 - scale), &u))
            overflow(QStringLiteral("%1E-%2").arg(value).arg(scale));
        return fromUnits(u);
    }
    return fromUnits(divRound(value, pow10(scale - 4)));
}

int64_t Money::toScaled(int scale) const {
    if (scale < 0 || scale > 18) throw std::invalid_argument("bad scale");
    if (scale < 4) return divRound(u_, pow10(4 - scale));
    int64_t v;
    if (__builtin_mul_overflow(u_, pow10(scale - 4), &v))
        overflow(QStringLiteral("%1 with %2 decimals").arg(toString()).arg(scale));
    return v;
}

Money Money::rounded(int decimals) const {
    if (decimals >= 4) return *this;
    if (decimals < 0) decimals = 0;
    const int64_t d = pow10(4 - decimals);
    // The product is taken in 128 bits because rounding a value near either int64 end to the next
    // multiple of d can pass that end.
    const i128 r = i128(divRound(u_, d)) * d;
    if (!fits(r)) overflow(QStringLiteral("%1 rounded to %2 decimals").arg(toString()).arg(decimals));
    return fromUnits(int64_t(r));
}

Money Money::operator-() const {
    if (u_ == INT64_MIN) overflow(QStringLiteral("-(%1)").arg(toString()));
    return fromUnits(-u_);
}

Money Money::operator+(Money o) const {
    int64_t r;
    if (__builtin_add_overflow(u_, o.u_, &r)) overflow(QStringLiteral("%1 + %2").arg(toString(), o.toString()));
    return fromUnits(r);
}

Money Money::operator-(Money o) const {
    int64_t r;
    if (__builtin_sub_overflow(u_, o.u_, &r)) overflow(QStringLiteral("%1 - %2").arg(toString(), o.toString()));
    return fromUnits(r);
}

Money Money::operator*(int64_t k) const {
    int64_t r;
    if (__builtin_mul_overflow(u_, k, &r)) overflow(QStringLiteral("%1 * %2").arg(toString()).arg(k));
    return fromUnits(r);
}

Money Money::mulDiv(int64_t numerator, int64_t denominator, Rounding rounding) const {
    if (denominator == 0) throw std::domain_error("Money::mulDiv: division by zero");
    // The product u_*numerator is exact in 128 bits, and only the final quotient must fit int64.
    // With 1.0000 * 3 / 7, 30000/7 rounds once at the end to 4286 units.
    const i128 q = divide(i128(u_) * numerator, denominator, rounding);
    if (!fits(q)) overflow(QStringLiteral("%1 * %2 / %3").arg(toString()).arg(numerator).arg(denominator));
    return fromUnits(int64_t(q));
}

int64_t Money::percentOf(Money part, Money whole, Rounding rounding) {
    if (whole.isZero()) throw std::domain_error("Money::percentOf: the whole is zero");
    // Units cancel in the ratio, so the result is a whole percentage. With part 15000 units and
    // whole 40000 units, 1500000/40000 is 37.5, which rounds to 38.
    const i128 q = divide(i128(part.u_) * 100, whole.u_, rounding);
    if (!fits(q))
        throw MoneyOverflow(QStringLiteral("%1 as a percentage of %2 is too large")
                                .arg(part.toString(), whole.toString())
                                .toStdString());
    return int64_t(q);
}

std::optional<Money> Money::parse(const QString &textIn, QChar decimalSep, QChar groupSep, bool *outOfRange) {
    if (outOfRange) *outOfRange = false;
    QString t = textIn.trimmed();
    bool neg = false;
    // Accounting parentheses negate, and a minus sign inside them flips the sign again, so "(-5)"
    // reads as 5.
    if (t.startsWith(u'(') && t.endsWith(u')')) {
        neg = true;
        t = t.mid(1, t.size() - 2).trimmed();
    }
    // Leading or trailing sign, possibly around a currency symbol. A symbol
    // is currency signs and at most three letters, in capitals ("R", "USD") or
    // set apart from the number by a blank ("12 kr"); "12a" is no amount.
    bool badSymbol = false;
    auto stripSymbol = [&badSymbol](QString &s) {
        auto isSym = [](QChar c) {
            // A "." counts as part of a symbol so that abbreviations such as "Rs." strip. A "."
            // that starts or ends the digits never does.
            return c.category() == QChar::Symbol_Currency || c.isSpace() || c.isLetter() || c == u'.';
        };
        auto check = [&badSymbol](const QString &sym, bool numberAfter) {
            int letters = 0;
            bool lower = false;
            for (QChar c : sym) {
                if (c.isLetter()) { ++letters; lower = lower || c.isLower(); }
            }
            if (letters == 0) return;
            bool apart = numberAfter ? sym.back().isSpace() : sym.front().isSpace();
            // More than three letters, or lowercase letters touching the number, mean the text is
            // no amount: "12kr" fails and "12 kr" passes.
            if (letters > 3 || (lower && !apart)) badSymbol = true;
        };
        int a = 0, b = s.size();
        while (a < b && isSym(s[a]) && !(s[a] == u'.' && a + 1 < b && s[a + 1].isDigit())) ++a;
        while (b > a && isSym(s[b - 1]) && !(s[b - 1] == u'.' && b - 2 >= a && s[b - 2].isDigit())) --b;
        if (a > 0) check(s.left(a), true);
        if (b < s.size()) check(s.mid(b), false);
        s = s.mid(a, b - a);
    };
    // Symbols are stripped both before and after the sign, so "-$5" and "$-5" both read as -5.
    stripSymbol(t);
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        if (t[0] == u'-') neg = !neg;
        t = t.mid(1).trimmed();
    } else if (t.endsWith(u'-')) {
        neg = !neg;
        t.chop(1);
    }
    stripSymbol(t);
    if (t.isEmpty() || badSymbol) return std::nullopt;

    // The magnitude in units; past 10^19 only the form is still checked.
    constexpr i128 Cap = i128(10000000000000000000ULL);
    i128 whole = 0;
    int64_t frac = 0;
    int fracDigits = 0;
    bool seenDec = false, anyDigit = false, tooLarge = false;
    int roundDigit = -1;
    // Group separators stand only between groups of whole digits: a first
    // group of 1 to 3 digits, then groups of 2 or 3 (2 for the Indian form
    // "1,00,000"), the last of exactly 3.
    int run = 0; // whole digits since the start or the last group separator
    bool grouped = false;
    auto groupEnds = [&](bool last) {
        // A group may hold 1 to 3 digits before the first separator, 2 or 3 between separators,
        // and exactly 3 at the end. So "1,00,000" and "12,345" pass, while "1,2345" and "1,,000"
        // fail.
        const bool ok = grouped ? (last ? run == 3 : run == 2 || run == 3) : (last || (run >= 1 && run <= 3));
        run = 0;
        return ok;
    };
    for (QChar c : t) {
        if (c.isDigit() && c.unicode() < 128 && !seenDec) ++run;
        if (c.isDigit() && c.unicode() < 128) {
            int d = c.unicode() - '0';
            anyDigit = true;
            if (!seenDec) {
                whole = whole * 10 + d;
                if (whole > Cap) {
                    tooLarge = true;
                    // Clamping whole at Cap keeps whole * Scale far inside 128 bits, however many
                    // digits follow.
                    whole = Cap;
                }
            } else if (fracDigits < 4) {
                frac = frac * 10 + d;
                ++fracDigits;
            } else if (roundDigit < 0) {
                roundDigit = d;
            }
        } else if (c == decimalSep && !seenDec) {
            if (!groupEnds(true)) return std::nullopt;
            seenDec = true;
        } else if ((!groupSep.isNull() && c == groupSep && !seenDec) ||
                   ((c.isSpace() || c == QChar(0x00A0) || c == QChar(0x202F)) && !seenDec &&
                    (groupSep.isSpace() || groupSep == QChar(0x00A0) || groupSep == QChar(0x202F)))) {
            if (!groupEnds(false)) return std::nullopt;
            grouped = true;
        } else {
            return std::nullopt;
        }
    }
    if (!seenDec && !groupEnds(true)) return std::nullopt;
    if (!anyDigit) return std::nullopt;
    while (fracDigits < 4) { frac *= 10; ++fracDigits; }
    i128 units = whole * Scale + frac;
    // Rounding is applied to the magnitude before the sign, so halves round away from zero for
    // negative amounts too.
    if (roundDigit >= 5) ++units;
    if (neg) units = -units;
    if (tooLarge || !fits(units)) {
        if (outOfRange) *outOfRange = true;
        return std::nullopt;
    }
    return fromUnits(int64_t(units));
}

QString Money::toString() const {
    const uint64_t a = magnitude(u_);
    QString s = QString::number(a / uint64_t(Scale));
    const uint64_t f = a % uint64_t(Scale);
    if (f) {
        QString fs = QString::number(f).rightJustified(4, u'0');
        while (fs.endsWith(u'0')) fs.chop(1);
        s += u'.' + fs;
    }
    return u_ < 0 ? u'-' + s : s;
}

QString Money::toFixed(int decimals, QChar decimalSep, QChar groupSep, int groupSize) const {
    if (decimals < 0) decimals = 0;
    if (decimals > 4) decimals = 4;
    // Rounded on the magnitude, which has room above the range in 64 bits.
    const uint64_t d = uint64_t(pow10(4 - decimals));
    uint64_t a = magnitude(u_);
    uint64_t q = a / d;
    // d is at most 10^4, so 2 * (a % d) cannot overflow. With 12345 units at 2 decimals, q is 123
    // and the remainder 45 rounds down, so the result is 1.23.
    if (2 * (a % d) >= d) ++q;
    a = q * d;
    const bool neg = u_ < 0 && a != 0;
    QString w = QString::number(a / uint64_t(Scale));
    if (!groupSep.isNull() && groupSize > 0) {
        // Separators go in from the right every groupSize digits and never before the first digit,
        // so 1234567 with size 3 gives 1,234,567.
        for (int i = w.size() - groupSize; i > 0; i -= groupSize) w.insert(i, groupSep);
    }
    if (decimals > 0) {
        QString fs = QString::number(a % uint64_t(Scale)).rightJustified(4, u'0').left(decimals);
        w += decimalSep + fs;
    }
    return neg ? u'-' + w : w;
}

} // namespace kv
