/*
 * Thin wrappers over QString for padding, cutting and case-insensitive matching, plus a
 * hexadecimal digit reader. A two-way Windows-1252 conversion shares one table for bytes 0x80 to
 * 0x9F, and every other byte maps to the code point of the same number.
 */
#include "Text.h"

namespace kv {

QString padLeft(const QString &text, int width, QChar fill) {
    return text.rightJustified(width, fill, false);
}

QString leftChars(const QString &text, int n) {
    if (n <= 0) return QString();
    if (n >= text.size()) return text;
    // For "a" followed by an emoji and n = 2, the cut would split the pair at indexes 1 and 2, so
    // n drops to 1 and only "a" is returned.
    if (text[n - 1].isHighSurrogate() && text[n].isLowSurrogate()) --n;
    return text.left(n);
}

bool sameText(const QString &a, const QString &b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool startsText(const QString &text, const QString &prefix) {
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

bool endsText(const QString &text, const QString &suffix) {
    return text.endsWith(suffix, Qt::CaseInsensitive);
}

bool containsText(const QString &text, const QString &part) {
    return text.contains(part, Qt::CaseInsensitive);
}

int hexDigitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

namespace {
// Windows-1252 bytes 0x80 to 0x9F.
const char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
} // namespace

QString decodeWindows1252(const QByteArray &bytes) {
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const unsigned char b = static_cast<unsigned char>(ch);
        out += QChar(b >= 0x80 && b < 0xA0 ? Cp1252High[b - 0x80] : char16_t(b));
    }
    return out;
}

int windows1252Byte(char16_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
    // The table is indexed by byte, not by character, so the reverse lookup scans up to all 32
    // entries for a match.
    for (int i = 0; i < 32; ++i)
        if (Cp1252High[i] == u) return 0x80 + i;
    return -1;
}

} // namespace kv
