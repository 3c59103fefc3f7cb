#include "Money.h"
#include <cmath>
#include <stdexcept>

namespace kv {

namespace {
constexpr int64_t pow10(int n) {
    int64_t r = 1;
    while (n-- > 0) r *= 10;
    return r;
}
// Divides rounding half away from zero.
int64_t divRound(int64_t v, int64_t d) {
    int64_t q = v / d, r = v % d;
    if (2 * (r < 0 ? -r : r) >= d) q += (v < 0 ? -1 : 1);
    return q;
}
} // namespace

Money Money::fromDouble(double v) {
    double scaled = v * double(Scale);
    if (!std::isfinite(scaled) || std::fabs(scaled) > 9.2e18)
        throw std::overflow_error("amount out of range");
    return fromUnits(int64_t(std::llround(scaled)));
}

Money Money::fromScaled(int64_t value, int scale) {
    if (scale < 0 || scale > 18) throw std::invalid_argument("bad scale");
    if (scale <= 4) return fromUnits(value * pow10(4 - scale));
    return fromUnits(divRound(value, pow10(scale - 4)));
}

int64_t Money::toScaled(int scale) const {
    if (scale < 0 || scale > 18) throw std::invalid_argument("bad scale");
    if (scale >= 4) return u_ * pow10(scale - 4);
    return divRound(u_, pow10(4 - scale));
}

Money Money::rounded(int decimals) const {
    if (decimals >= 4) return *this;
    if (decimals < 0) decimals = 0;
    int64_t d = pow10(4 - decimals);
    return fromUnits(divRound(u_, d) * d);
}

std::optional<Money> Money::parse(const QString &textIn, QChar decimalSep, QChar groupSep) {
    QString t = textIn.trimmed();
    bool neg = false;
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
            if (letters > 3 || (lower && !apart)) badSymbol = true;
        };
        int a = 0, b = s.size();
        while (a < b && isSym(s[a]) && !(s[a] == u'.' && a + 1 < b && s[a + 1].isDigit())) ++a;
        while (b > a && isSym(s[b - 1]) && !(s[b - 1] == u'.' && b - 2 >= a && s[b - 2].isDigit())) --b;
        if (a > 0) check(s.left(a), true);
        if (b < s.size()) check(s.mid(b), false);
        s = s.mid(a, b - a);
    };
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

    int64_t whole = 0, frac = 0;
    int fracDigits = 0;
    bool seenDec = false, anyDigit = false;
    int roundDigit = -1;
    for (QChar c : t) {
        if (c.isDigit() && c.unicode() < 128) {
            int d = c.unicode() - '0';
            anyDigit = true;
            if (!seenDec) {
                if (whole > (INT64_MAX / Scale - d) / 10) return std::nullopt;
                whole = whole * 10 + d;
            } else if (fracDigits < 4) {
                frac = frac * 10 + d;
                ++fracDigits;
            } else if (roundDigit < 0) {
                roundDigit = d;
            }
        } else if (c == decimalSep && !seenDec) {
            seenDec = true;
        } else if (!groupSep.isNull() && c == groupSep && !seenDec) {
            continue;
        } else if ((c.isSpace() || c == QChar(0x00A0) || c == QChar(0x202F)) && !seenDec &&
                   (groupSep.isSpace() || groupSep == QChar(0x00A0) || groupSep == QChar(0x202F))) {
            continue;
        } else {
            return std::nullopt;
        }
    }
    if (!anyDigit) return std::nullopt;
    while (fracDigits < 4) { frac *= 10; ++fracDigits; }
    int64_t units = whole * Scale + frac;
    if (roundDigit >= 5) ++units;
    return fromUnits(neg ? -units : units);
}

QString Money::toString() const {
    int64_t a = u_ < 0 ? -u_ : u_;
    QString s = QString::number(a / Scale);
    int64_t f = a % Scale;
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
    int64_t v = rounded(decimals).units();
    bool neg = v < 0;
    int64_t a = neg ? -v : v;
    QString w = QString::number(a / Scale);
    if (!groupSep.isNull() && groupSize > 0) {
        for (int i = w.size() - groupSize; i > 0; i -= groupSize) w.insert(i, groupSep);
    }
    if (decimals > 0) {
        QString fs = QString::number(a % Scale).rightJustified(4, u'0').left(decimals);
        w += decimalSep + fs;
    }
    return neg ? u'-' + w : w;
}

} // namespace kv
