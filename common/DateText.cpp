/*
 * Reads typed dates strictly: each reader takes the whole text or gives nothing. Every number goes
 * through the digits helper, which accepts only ASCII digits, and a day QDate cannot build is
 * refused. Two-digit years are resolved by nearestCenturyYear against a reference year, which
 * monthDayYearDate takes from Clock::today unless a caller passes one. isoDateTime reuses isoDate
 * for its first ten characters.
 */
#include "DateText.h"
#include "Clock.h"
#include <QStringList>
#include <cstdlib>

namespace kv {

namespace {
// The number of a part of one to maxDigits ASCII digits, or -1.
int digits(QStringView part, int maxDigits) {
    // Empty text, or text longer than maxDigits, gives -1. The loop returns -1 at the first
    // character that is not an ASCII digit, so with at most four digits the value always fits an
    // int.
    if (part.isEmpty() || part.size() > maxDigits) return -1;
    int n = 0;
    for (QChar c : part) {
        if (c < u'0' || c > u'9') return -1;
        n = n * 10 + (c.unicode() - u'0');
    }
    return n;
}
} // namespace

int nearestCenturyYear(int yy, int referenceYear) {
    // base is yy in the reference's century. The neighbours 100 below and above replace it only
    // when strictly nearer, so a tie keeps base: with reference 2026 and yy 76, base is 2076 and
    // 1976 is also 50 away, so 2076 stays.
    const int base = referenceYear - referenceYear % 100 + yy;
    int best = base;
    for (int candidate : {base - 100, base + 100}) {
        if (std::abs(candidate - referenceYear) < std::abs(best - referenceYear)) best = candidate;
    }
    return best;
}

std::optional<int> typedYear(QStringView text, int referenceYear) {
    const QStringView t = text.trimmed();
    if (t.size() == 2) {
        const int yy = digits(t, 2);
        if (yy < 0) return std::nullopt;
        return nearestCenturyYear(yy, referenceYear);
    }
    // A four-character year must not start with 0, so "0026" is refused rather than read as year
    // 26.
    if (t.size() != 4 || t[0] == u'0') return std::nullopt;
    const int y = digits(t, 4);
    if (y < 0) return std::nullopt;
    return y;
}

std::optional<QDate> monthDayYearDate(const QString &text) { return monthDayYearDate(text, Clock::today().year()); }

std::optional<QDate> monthDayYearDate(const QString &text, int referenceYear) {
    const QStringList parts = text.trimmed().split(u'/');
    if (parts.size() != 3) return std::nullopt;
    const int m = digits(QStringView(parts[0]).trimmed(), 2), d = digits(QStringView(parts[1]).trimmed(), 2);
    const std::optional<int> year = typedYear(QStringView(parts[2]), referenceYear);
    if (m < 0 || d < 0 || !year) return std::nullopt;
    const QDate date(*year, m, d);
    if (!date.isValid()) return std::nullopt;
    return date;
}

std::optional<QDate> isoDate(const QString &text) {
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-') return std::nullopt;
    const QStringView t(text);
    const int y = digits(t.mid(0, 4), 4), m = digits(t.mid(5, 2), 2), d = digits(t.mid(8, 2), 2);
    // y below 1 refuses year 0000 as well as text that is not digits.
    if (y < 1 || m < 0 || d < 0) return std::nullopt;
    const QDate date(y, m, d);
    if (!date.isValid()) return std::nullopt;
    return date;
}

std::optional<QDateTime> isoDateTime(const QString &text) {
    if (text.size() != 16 && text.size() != 19) return std::nullopt;
    if ((text[10] != u' ' && text[10] != u'T') || text[13] != u':' || (text.size() == 19 && text[16] != u':'))
        return std::nullopt;
    const std::optional<QDate> date = isoDate(text.left(10));
    if (!date) return std::nullopt;
    const QStringView t(text);
    const int h = digits(t.mid(11, 2), 2), m = digits(t.mid(14, 2), 2), s = text.size() == 19 ? digits(t.mid(17, 2), 2) : 0;
    if (h < 0 || m < 0 || s < 0) return std::nullopt;
    const QTime time(h, m, s);
    if (!time.isValid()) return std::nullopt;
    return QDateTime(*date, time);
}

} // namespace kv
