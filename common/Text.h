#pragma once
// Small text helpers. Lengths and positions count QString characters
// (UTF-16 code units), as the data files' text columns do.
#include <QByteArray>
#include <QChar>
#include <QString>

namespace kv {

// text padded on the left with fill up to width characters; never shortened.
QString padLeft(const QString &text, int width, QChar fill = u' ');

// The first n characters of text (all of it when shorter, empty when n <= 0).
// A surrogate pair is never cut in half: the result is then one shorter.
QString leftChars(const QString &text, int n);

// Case-insensitive comparisons. Argument order as QString's own: the text
// first, then what is looked for in it.
bool sameText(const QString &a, const QString &b);
bool startsText(const QString &text, const QString &prefix);
bool endsText(const QString &text, const QString &suffix);
bool containsText(const QString &text, const QString &part);

// The value of a hexadecimal digit (either case), or -1.
int hexDigitValue(QChar c);

// Windows-1252 bytes as text; the five bytes the code page leaves undefined
// map to the control characters of the same number.
QString decodeWindows1252(const QByteArray &bytes);
// The Windows-1252 byte of a character, or -1 when the code page lacks it.
int windows1252Byte(char16_t u);

} // namespace kv
