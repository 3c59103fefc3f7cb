#include "Text.h"

namespace kv {

QString padLeft(const QString &text, int width, QChar fill) {
    return text.rightJustified(width, fill, false);
}

QString leftChars(const QString &text, int n) {
    if (n <= 0) return QString();
    if (n >= text.size()) return text;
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

} // namespace kv
