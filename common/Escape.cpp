/*
 * Rewrites data text for the kind of output it is placed in: HTML, JavaScript string literals,
 * URLs, JSON, CSV, SGML and XML. It also holds the two readers that go the other way, urlDecode
 * and csvFields. Each escaper walks the UTF-16 units once and appends to a buffer reserved a
 * little larger than the input. The pipe-field helpers add a "|" rewrite on top of htmlEscape or
 * jsEscape, and jsonScriptString adds a "<" rewrite on top of jsonString. The hex writers share
 * one digit table.
 */
#include "Escape.h"
#include "Text.h"
#include <QByteArray>

namespace kv {

namespace {

const char Hex[] = "0123456789ABCDEF";

// Writes the prefix and then two uppercase hex digits of the low byte of v, so prefix \x with 0x27
// gives \x27. Every caller passes a value below 0x100.
void appendHexByte(QString &out, const char *prefix, unsigned v) {
    out += QLatin1String(prefix);
    out += QChar(Hex[(v >> 4) & 0xF]);
    out += QChar(Hex[v & 0xF]);
}

void appendU4(QString &out, char16_t c) {
    out += QLatin1String("\\u");
    out += QChar(Hex[(c >> 12) & 0xF]);
    out += QChar(Hex[(c >> 8) & 0xF]);
    out += QChar(Hex[(c >> 4) & 0xF]);
    out += QChar(Hex[c & 0xF]);
}


} // namespace

QString htmlEscape(const QString &text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

QString jsEscape(const QString &text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\'': case '"': case '`': case '<': case '>': case '&':
            // These characters become \x escapes rather than backslash forms. That way the output
            // holds no raw quote, angle bracket or ampersand, whichever quote delimits the
            // literal.
            appendHexByte(out, "\\x", u);
            break;
        case 0x2028: case 0x2029:
            appendU4(out, u);
            break;
        default:
            if (u < 0x20 || u == 0x7F)
                appendHexByte(out, "\\x", u);
            else
                out += c;
        }
    }
    return out;
}

QString urlEncode(const QString &text) {
    // Works on UTF-8 bytes, so é (C3 A9) becomes %C3%A9. The reserve covers the worst case of
    // three characters per byte.
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (char ch : utf8) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
            b == '-' || b == '.' || b == '_' || b == '~')
            out += QChar(b);
        else
            appendHexByte(out, "%", b);
    }
    return out;
}

QString urlDecode(const QString &text, bool plusIsSpace) {
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype runStart = 0; // start of the run of plain characters not yet copied
    // Plain characters are copied in runs through toUtf8. Decoded bytes and literal text then join
    // into one UTF-8 byte string, so %C3%A9 and literal non-ASCII text can mix before the single
    // fromUtf8 at the end.
    auto flushRun = [&](qsizetype end) {
        if (end > runStart) bytes += QStringView(text).mid(runStart, end - runStart).toUtf8();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A "%" counts only with two hex digits after it. Otherwise the loop passes over it and it
        // stays in the run as a literal.
        if (c == u'%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 && hexDigitValue(text[i + 2]) >= 0) {
            flushRun(i);
            bytes += char(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
            i += 2;
            runStart = i + 1;
        } else if (c == u'+' && plusIsSpace) {
            flushRun(i);
            bytes += ' ';
            runStart = i + 1;
        }
    }
    flushRun(text.size());
    // Bytes from %XX that do not form valid UTF-8 are left to QString::fromUtf8, which puts
    // replacement characters in their place.
    return QString::fromUtf8(bytes);
}

QString jsonEscape(const QString &text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        switch (u) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case 0x2028: case 0x2029: appendU4(out, u); break;
        default:
            if (u < 0x20) {
                appendU4(out, u);
            } else if (QChar::isHighSurrogate(u)) {
                // A high surrogate is kept only together with the low surrogate right after it.
                // Both are copied, and i steps past the pair.
                if (i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                    out += text[i];
                    out += text[++i];
                } else {
                    out += QChar(QChar::ReplacementCharacter);
                }
            } else if (QChar::isLowSurrogate(u)) {
                out += QChar(QChar::ReplacementCharacter);
            } else {
                out += QChar(u);
            }
        }
    }
    return out;
}

QString jsonString(const QString &text) {
    return u'"' + jsonEscape(text) + u'"';
}

QString jsonScriptString(const QString &text) {
    QString s = jsonString(text);
    // The contains check skips the replace pass for texts without "<".
    return s.contains(u'<') ? s.replace(u'<', QLatin1String("\\u003c")) : s;
}

QString csvQuote(const QString &text, QChar separator) {
    bool needs = false;
    for (QChar c : text) {
        // The scan stops at the first character that forces quoting; a text with none is handed
        // back unchanged.
        if (c == separator || c == u'"' || c == u'\r' || c == u'\n') {
            needs = true;
            break;
        }
    }
    if (!needs) return text;
    QString out;
    out.reserve(text.size() + 4);
    out += u'"';
    for (QChar c : text) {
        // Each quote is doubled, so a"b becomes "a""b".
        if (c == u'"') out += u'"';
        out += c;
    }
    out += u'"';
    return out;
}

QString csvTextField(const QString &text, QChar separator) {
    Q_UNUSED(separator); // always quoted, so the separator needs nothing more
    QString out;
    out.reserve(text.size() + 4);
    out += u'"';
    if (!text.isEmpty()) {
        // A spreadsheet runs such a cell as a formula even when quoted.
        const QChar first = text.front();
        // The apostrophe goes just after the opening quote, so =SUM(A1) is written "'=SUM(A1)".
        if (first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r') out += u'\'';
    }
    for (QChar c : text) {
        if (c == u'"') out += u'"';
        out += c;
    }
    out += u'"';
    return out;
}

QString pipeFieldEscape(const QString &text) {
    QString out = htmlEscape(text);
    // The replace runs after htmlEscape, because htmlEscape leaves "|" alone and &#124; itself
    // holds no "|".
    out.replace(u'|', QLatin1String("&#124;"));
    return out;
}

QString pipeFieldText(const QString &text) {
    QString out = text;
    out.replace(u'|', QLatin1String("&#124;"));
    return out;
}

QString pipeFieldJsEscape(const QString &text) {
    QString out = jsEscape(text);
    // jsEscape never writes "|", so every "|" left in its output came from the text and becomes
    // \x7C.
    out.replace(u'|', QLatin1String("\\x7C"));
    return out;
}

QString sgmlEscape(const QString &text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        default: out += c;
        }
    }
    return out;
}

QString xmlEscape(const QString &text) {
    // Most texts need nothing: handed back as they are, without a copy.
    bool plain = true;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // This first pass only decides whether anything must change. Surrogates and units from
        // U+FFFE up send the text to the slow path, along with the characters that need entities.
        if (u < 0x20 || u == '&' || u == '<' || u == '>' || u == '"' || u == '\'' || (u >= 0xD800 && u <= 0xDFFF) ||
            u >= 0xFFFE) {
            plain = false;
            break;
        }
    }
    if (plain) return text;
    QString out;
    out.reserve(text.size() + text.size() / 8);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        switch (u) {
        case '&': out += QLatin1String("&amp;"); continue;
        case '<': out += QLatin1String("&lt;"); continue;
        case '>': out += QLatin1String("&gt;"); continue;
        case '"': out += QLatin1String("&quot;"); continue;
        case '\'': out += QLatin1String("&apos;"); continue;
        case '\t': out += QLatin1String("&#9;"); continue;
        case '\n': out += QLatin1String("&#10;"); continue;
        case '\r': out += QLatin1String("&#13;"); continue;
        default: break;
        }
        // Remaining C0 controls and the two noncharacters are replaced by U+FFFD, one for each
        // unit.
        if (u < 0x20 || u == 0xFFFE || u == 0xFFFF) {
            out += QChar(0xFFFD);
        } else if (c.isHighSurrogate()) {
            if (i + 1 < n && text[i + 1].isLowSurrogate()) {
                out += c;
                out += text[++i];
            } else {
                out += QChar(0xFFFD);
            }
        } else if (c.isLowSurrogate()) {
            out += QChar(0xFFFD);
        } else {
            out += c;
        }
    }
    return out;
}

QStringList csvFields(const QString &line) {
    QStringList out;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            // Inside quotes, a doubled quote adds one quote and skips the second. A single quote
            // closes the quoting, but any characters after it still join the same field.
            if (c == u'"' && i + 1 < line.size() && line.at(i + 1) == u'"') field += u'"', ++i;
            else if (c == u'"') quoted = false;
            else field += c;
        } else if (c == u'"') quoted = true;
        else if (c == u',') out << field, field.clear();
        else field += c;
    }
    // The last field is pushed after the loop, so "" gives one empty field and "a," gives two.
    out << field;
    return out;
}

} // namespace kv
