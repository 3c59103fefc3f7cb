/*
 * Turns the bytes of a bank statement file into staged transactions, reading either OFX or QIF.
 * Bytes become text through DecodeStatementBytes, DetectStatementKind picks the reader, and
 * ReadStatementText dispatches to ReadOFXStatement or ReadQIFStatement. OFX text is scanned tag by
 * tag by OfxReader into one statement per statement element; the caller then chooses one account
 * and drops repeated FITIDs. QIF text is cut into records at "^" and section lines, and each
 * record's fields are parsed using a date order that is either given or detected. Both readers
 * share the amount parser, and both throw StatementError on the first bad record.
 */
#include "finance/StatementReaders.h"
#include "Text.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>

using kv::Money;

namespace {

// Reports whether every byte sequence was valid UTF-8; out is filled even when it was not, so
// callers must check the result before using it.
bool decodeUtf8(const QByteArray &bytes, QString &out) {
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    out = dec.decode(bytes);
    return !dec.hasError();
}

// The character set an OFX header names ("" when none): CHARSET of a 1.x
// header, encoding of an XML declaration.
QString declaredCharset(const QByteArray &bytes) {
    // Only the first 2048 bytes are searched. They are upper-cased so that the patterns and the
    // comparisons below need only capitals.
    const QByteArray head = bytes.left(2048).toUpper();
    const int ofx = head.indexOf("<OFX");
    // The header is whatever stands before "<OFX"; when there is no such tag, the whole head is
    // searched.
    const QByteArray header = ofx < 0 ? head : head.left(ofx);
    static const QRegularExpression sgml(QStringLiteral("CHARSET:\\s*([A-Z0-9_-]+)"));
    static const QRegularExpression xml(QStringLiteral("ENCODING\\s*=\\s*[\"']([A-Z0-9_-]+)"));
    // Latin-1 maps each byte to one character, so non-ASCII bytes cannot upset the match.
    const QString h = QString::fromLatin1(header);
    auto m = sgml.match(h);
    if (m.hasMatch()) {
        const QString cs = m.captured(1);
        // CHARSET:NONE with ENCODING:UTF-8 is a UTF-8 file.
        if (cs == u"NONE" || cs == u"CSUNICODE") {
            // For example, "CHARSET:NONE" together with "ENCODING:UTF-8" gives "UTF-8", while
            // "CHARSET:NONE" alone gives "", which leaves the caller to use its fallback.
            if (h.contains(QLatin1String("ENCODING:UTF-8")) || h.contains(QLatin1String("ENCODING:UNICODE")))
                return QStringLiteral("UTF-8");
            return {};
        }
        return cs;
    }
    // An XML encoding declaration is tried only when there is no CHARSET line.
    m = xml.match(h);
    if (m.hasMatch()) return m.captured(1);
    return {};
}

// True only for a non-empty run of ASCII 0-9; signs, spaces and empty text all fail.
bool isDigits(const QString &s) {
    if (s.isEmpty()) return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// Replaces the five XML entities, "&nbsp;" and numeric references; anything else is copied exactly
// as written.
QString decodeEntities(const QString &text) {
    if (!text.contains(u'&')) return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'&') {
            out += c;
            continue;
        }
        const qsizetype semi = text.indexOf(u';', i + 1);
        // The name may be at most nine characters. In "AT&T Wireless;" the ";" is eleven
        // characters past the "&", so that "&" is kept as a plain character.
        if (semi < 0 || semi - i > 10) {
            out += c; // a raw "&" (not valid SGML, but banks write it)
            continue;
        }
        const QString name = text.mid(i + 1, semi - i - 1);
        QString rep;
        if (name == u"amp") rep = QStringLiteral("&");
        else if (name == u"lt") rep = QStringLiteral("<");
        else if (name == u"gt") rep = QStringLiteral(">");
        else if (name == u"quot") rep = QStringLiteral("\"");
        else if (name == u"apos") rep = QStringLiteral("'");
        else if (name == u"nbsp") rep = QStringLiteral(" ");
        else if (name.startsWith(u'#')) {
            bool ok = false;
            // "#x41" is read as hex and "#65" as decimal; both give "A". Zero, unparseable numbers
            // and values above 0x10FFFF leave rep null.
            const uint code = name.startsWith(QLatin1String("#x"), Qt::CaseInsensitive) ? name.mid(2).toUInt(&ok, 16)
                                                                                        : name.mid(1).toUInt(&ok, 10);
            if (ok && code > 0 && code <= 0x10FFFF) rep = QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
        }
        // For an unknown name only the "&" is emitted; scanning resumes at the next character, so
        // the name text is copied unchanged.
        if (rep.isNull()) {
            out += c;
            continue;
        }
        out += rep;
        // Jumps to the ";"; the loop's increment then moves past it.
        i = semi;
    }
    return out;
}

// Accepts at most nine digits, so the value always fits in an int. Anything else sets *ok to false
// and returns 0, which means ok must not be null.
int toInt(const QString &s, bool *ok) {
    if (!isDigits(s) || s.size() > 9) {
        *ok = false;
        return 0;
    }
    return s.toInt(ok);
}

// The parts of a QIF date, with the separators the files use.
QStringList qifDateParts(const QString &text, bool *apostrophe, bool *dotted) {
    // Spaces are removed, then "-", "'", '"', "\" and "." all become "/". So "1/ 5'24" gives
    // ["1","5","24"]. The two flags are read before the replacement, and either pointer may be
    // null.
    QString t = text.trimmed();
    t.remove(u' ');
    if (apostrophe) *apostrophe = t.contains(u'\'');
    if (dotted) *dotted = t.contains(u'.');
    for (QChar sep : {u'-', u'\'', u'"', u'\\', u'.'}) t.replace(sep, u'/');
    return t.split(u'/');
}

} // namespace

// ---- text -----------------------------------------------------------------------

QString DecodeWindows1252(const QByteArray &bytes) { return kv::decodeWindows1252(bytes); }

// Tries, in order: a UTF-8 BOM, the two UTF-16 BOMs, BOM-less valid UTF-8, a declared Latin-1
// charset, and finally Windows-1252.
QString DecodeStatementBytes(const QByteArray &bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        QString out;
        if (decodeUtf8(bytes.mid(3), out)) return out;
        // Text that has a UTF-8 BOM but invalid UTF-8 after it is read as Windows-1252, without
        // the BOM.
        return DecodeWindows1252(bytes.mid(3));
    }
    if (bytes.startsWith("\xFF\xFE")) return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF")) return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    // Valid UTF-8 is UTF-8 whatever a header says: a Windows-1252 text
    // almost never forms valid multi-byte sequences, and files that claim
    // 1252 while holding UTF-8 exist.
    QString out;
    if (decodeUtf8(bytes, out)) return out;
    const QString cs = declaredCharset(bytes);
    // Four spellings of Latin-1 are accepted. Any other declared charset, or none at all, falls
    // through to Windows-1252.
    if (cs == u"ISO-8859-1" || cs == u"ISO8859-1" || cs == u"8859-1" || cs == u"LATIN1") return QString::fromLatin1(bytes);
    return DecodeWindows1252(bytes);
}

QStringList SplitStatementLines(const QString &text) {
    QString t = text;
    // CRLF is replaced first so that it yields one newline rather than two; lone CRs are replaced
    // next. Blank lines are kept, and empty text gives one empty string.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(u'\r', u'\n');
    return t.split(u'\n');
}

// OFX wins if "<OFX" appears anywhere or the text starts with OFXHEADER. QIF is chosen if any line
// starts with "!Type:" or "!Account", or if lines starting "^", "D" and "T" all occur somewhere,
// not necessarily in the same record. Otherwise the result is None.
TStatementKind DetectStatementKind(const QString &text) {
    if (text.contains(QLatin1String("<OFX"), Qt::CaseInsensitive) ||
        text.trimmed().startsWith(QLatin1String("OFXHEADER"), Qt::CaseInsensitive))
        return TStatementKind::OFX;
    bool caret = false, date = false, amount = false;
    for (const QString &raw : SplitStatementLines(text)) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("!Type:"), Qt::CaseInsensitive) ||
            line.startsWith(QLatin1String("!Account"), Qt::CaseInsensitive))
            return TStatementKind::QIF;
        // This is an else-if chain, so a line counts toward only one of the three letters.
        if (line.startsWith(u'^')) caret = true;
        else if (line.startsWith(u'D')) date = true;
        else if (line.startsWith(u'T')) amount = true;
    }
    return caret && date && amount ? TStatementKind::QIF : TStatementKind::None;
}

// ---- amounts and dates --------------------------------------------------------

namespace {

// TooLarge is kept apart from NotAmount so that StatementAmountRefusal can word its message
// differently.
enum class AmountRead { Ok, NotAmount, TooLarge };

// Example: "1.234,56-" has a trailing minus, so it is negative. ",56" at the end makes "," the
// decimal mark and "." the grouping mark. The text becomes "1234,56", whole "1234", frac "56",
// giving -1234.56. rounded, when given, tells whether digits beyond cents were nonzero.
AmountRead readStatementAmount(const QString &text, Money &amount, bool *rounded) {
    if (rounded) *rounded = false;
    QString t = text.trimmed();
    t.remove(u' ');
    t.remove(QChar(0x00A0));
    bool negative = false;
    if (t.startsWith(u'(') && t.endsWith(u')')) {
        negative = true;
        t = t.mid(1, t.size() - 2);
    }
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        // A sign inside parentheses toggles the result, so "(-5)" is read as positive 5.
        negative = negative != (t.at(0) == u'-');
        t.remove(0, 1);
    } else if (t.endsWith(u'-')) {
        negative = !negative;
        t.chop(1);
    }
    if (t.isEmpty()) return AmountRead::NotAmount;
    // A comma followed by one or two digits at the end is the decimal mark.
    static const QRegularExpression commaDecimal(QStringLiteral(",\\d{1,2}$"));
    QChar dec = u'.', group = u',';
    // With three digits after a comma, as in "1,234", the comma is taken as a grouping mark and
    // the value is 1234.
    if (commaDecimal.match(t).hasMatch()) {
        dec = u',';
        group = u'.';
    }
    t.remove(group);
    // Apostrophe grouping, as in "1'000.00", is also removed.
    t.remove(u'\'');
    const qsizetype point = t.indexOf(dec);
    const QString whole = point < 0 ? t : t.left(point);
    const QString frac = point < 0 ? QString() : t.mid(point + 1);
    // A lone "." is not an amount. ".5" has an empty whole part and is read as 0.5.
    if (whole.isEmpty() && frac.isEmpty()) return AmountRead::NotAmount;
    if ((!whole.isEmpty() && !isDigits(whole)) || (!frac.isEmpty() && !isDigits(frac))) return AmountRead::NotAmount;
    QString digits = whole;
    while (digits.size() > 1 && digits.startsWith(u'0')) digits.remove(0, 1);
    if (digits.size() > 12) return AmountRead::TooLarge;
    // Cents, half away from zero: the third decimal decides, so no more are read.
    const std::optional<Money> exact =
        Money::parse((negative ? QStringLiteral("-") : QString()) + (digits.isEmpty() ? QStringLiteral("0") : digits) +
                     u'.' + (frac.isEmpty() ? QStringLiteral("0") : frac.left(3)));
    if (!exact) return AmountRead::NotAmount;
    // rounded is set when any digit after the second decimal is nonzero. So "1.2300" is not
    // flagged, but "1.2301" is, even though only "1.230" was parsed.
    if (rounded && frac.size() > 2) *rounded = frac.mid(2).contains(QRegularExpression(QStringLiteral("[1-9]")));
    amount = exact->rounded(2);
    return AmountRead::Ok;
}

} // namespace

// amount is written only on success. rounded, when given, is reset to false first.
bool ParseStatementAmount(const QString &text, Money &amount, bool *rounded) {
    return readStatementAmount(text, amount, rounded) == AmountRead::Ok;
}

// Parses the text again only to classify the failure. Every result other than TooLarge, including
// success, yields "is not an amount", so call this only after a failed parse.
QString StatementAmountRefusal(const QString &text) {
    Money unused;
    return readStatementAmount(text, unused, nullptr) == AmountRead::TooLarge
               ? QStringLiteral("is too large (the largest amount is 999,999,999,999.99)")
               : QStringLiteral("is not an amount");
}

// QIF amounts follow exactly the same rules as OFX amounts.
bool ParseQIFAmount(const QString &text, Money &amount, bool *rounded) {
    return ParseStatementAmount(text, amount, rounded);
}

// Only the leading eight digits, YYYYMMDD, are read; any time or zone after them is ignored.
// Out-of-range months or days give an invalid QDate, which callers reject.
QDate ParseOFXDate(const QString &text) {
    const QString t = text.trimmed();
    if (t.size() < 8) return {};
    const QString ymd = t.left(8);
    if (!isDigits(ymd)) return {};
    return QDate(ymd.left(4).toInt(), ymd.mid(4, 2).toInt(), ymd.mid(6, 2).toInt());
}

// Looks at the D lines of transaction and investment sections, and of text before any section,
// tracking the largest first and second parts. Both maximums start at 12, so small numbers keep
// the default month-day-year. "D25/03/24" switches to day-month; so does "D3.4.24", because it
// uses dots.
void DetectQIFDateOrder(const QStringList &lines, int &monthIndex, int &dayIndex, int &yearIndex) {
    int max0 = 12, max1 = 12;
    bool dotted = false;
    TQIFSection section = TQIFSection::None;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'!')) {
            section = QIFSectionOf(line, section);
            continue;
        }
        // "D" is a description in category, class and account lists.
        if (!line.startsWith(u'D') || (section != TQIFSection::None && section != TQIFSection::Transactions &&
                                       section != TQIFSection::Investments))
            continue;
        bool dots = false;
        const QStringList parts = qifDateParts(line.mid(1), nullptr, &dots);
        // Dates whose first part has four digits are year-first; ParseQIFDate handles those
        // itself, so they tell nothing about the order here.
        if (parts.size() < 3 || parts.at(0).size() == 4) continue;
        bool ok0 = false, ok1 = false;
        const int a = toInt(parts.at(0), &ok0), b = toInt(parts.at(1), &ok1);
        if (!ok0 || !ok1) continue;
        dotted = dotted || dots;
        max0 = std::max(max0, a);
        max1 = std::max(max1, b);
    }
    monthIndex = 0;
    dayIndex = 1;
    yearIndex = 2;
    // When both parts exceed 12 somewhere in the file, the evidence conflicts and the default
    // month-day-year order is kept.
    if ((max0 > 12 && max0 <= 31 && max1 <= 12) || (max0 <= 12 && max1 <= 12 && dotted)) {
        monthIndex = 1;
        dayIndex = 0;
    }
}

// The indices give the positions of the day, month and year parts. An undivided eight-digit date
// is always read as MMDDYYYY, and a four-digit first part always forces year-month-day, whatever
// indices were passed in.
QDate ParseQIFDate(const QString &text, int dayIndex, int monthIndex, int yearIndex) {
    bool apostrophe = false;
    QStringList parts = qifDateParts(text, &apostrophe, nullptr);
    if (parts.size() == 1 && parts.at(0).size() == 8 && isDigits(parts.at(0))) {
        const QString p = parts.at(0); // MMDDYYYY
        parts = {p.left(2), p.mid(2, 2), p.mid(4)};
        dayIndex = 1;
        monthIndex = 0;
        yearIndex = 2;
    }
    if (parts.size() != 3) return {};
    if (parts.at(0).size() == 4) { // year first
        yearIndex = 0;
        monthIndex = 1;
        dayIndex = 2;
    }
    bool ok = false;
    // parts.value returns an empty string for a missing index, which toInt rejects.
    const int d = toInt(parts.value(dayIndex), &ok);
    if (!ok) return {};
    const int m = toInt(parts.value(monthIndex), &ok);
    if (!ok) return {};
    const QString yText = parts.value(yearIndex);
    int y = toInt(yText, &ok);
    // Years may have 1, 2 or 4 digits; three-digit years are refused. For example, "1/5'97" is
    // read as 2097, while "1/5/97" is read as 1997.
    if (!ok || (yText.size() != 2 && yText.size() != 4 && yText.size() != 1)) return {};
    // Short years: below 50 the 2000s, else the 1900s, whatever the separator.
    // Short years: after "'" the 2000s; otherwise below 50 the 2000s, else the 1900s.
    if (yText.size() <= 2) y += (apostrophe || y < 50) ? 2000 : 1900;
    // Month or day values out of range give an invalid QDate; callers turn that into an error.
    return QDate(y, m, d);
}

// Only "DDMMYY" and "YYMMDD" are recognized, ignoring case and outer blanks. Any other text means
// month-day-year. The format sets only positions, so four-digit years still parse.
void QIFDateFormatOrder(const QString &format, int &monthIndex, int &dayIndex, int &yearIndex) {
    const QString f = format.trimmed().toUpper();
    if (f == u"DDMMYY") dayIndex = 0, monthIndex = 1, yearIndex = 2;
    else if (f == u"YYMMDD") yearIndex = 0, monthIndex = 1, dayIndex = 2;
    else monthIndex = 0, dayIndex = 1, yearIndex = 2;
}

QDate ParseQIFDateFormat(const QString &text, const QString &format) {
    // These starting values are overwritten on every branch of QIFDateFormatOrder.
    int m = 0, d = 1, y = 2;
    QIFDateFormatOrder(format, m, d, y);
    return ParseQIFDate(text, d, m, y);
}

// Upper-cases the first character of each space-separated word and lower-cases the rest. Runs of
// inner spaces survive, so "CORNER  SHOP" becomes "Corner  Shop".
QString CapitalizeWords(const QString &text) {
    const QStringList pieces = text.trimmed().split(u' ');
    QString out;
    for (const QString &p : pieces) {
        if (!out.isEmpty()) out += u' ';
        if (!p.isEmpty()) out += p.left(1).toUpper() + p.mid(1).toLower();
    }
    return out;
}

// Removes "#", spaces and hyphens, so "12-34 56" and "#123456" both become "123456". Case and all
// other characters are kept.
QString StripAccountNumber(const QString &text) {
    QString t = text;
    t.remove(u'#');
    t.remove(u' ');
    t.remove(u'-');
    return t;
}

namespace {
bool isMaskChar(QChar c) { return c == u'X' || c == u'x' || c == u'*'; }
bool hasMask(const QString &s) { return std::any_of(s.begin(), s.end(), isMaskChar); }
} // namespace

// Compares the two numbers right-aligned after stripping. "XXXX1234" against "9876541234": the
// masked positions are skipped, "1234" agrees, and the two extra leading digits are covered
// because the shorter number starts with a mask. So they match.
bool AccountNumbersMatch(const QString &a, const QString &b) {
    const QString x = StripAccountNumber(a.trimmed()), y = StripAccountNumber(b.trimmed());
    // An empty number never matches anything, not even another empty number.
    if (x.isEmpty() || y.isEmpty()) return false;
    if (x == y) return true;
    // When neither number has a mask, only exact equality counts, so "1234" does not match
    // "001234".
    if (!hasMask(x) && !hasMask(y)) return false;
    // Read from the right, over the shorter one's length.
    const QString &shorter = x.size() <= y.size() ? x : y;
    const QString &longer = x.size() <= y.size() ? y : x;
    const qsizetype extra = longer.size() - shorter.size();
    int visible = 0;
    for (qsizetype i = 0; i < shorter.size(); ++i) {
        const QChar c = shorter.at(i), d = longer.at(extra + i);
        if (isMaskChar(c) || isMaskChar(d)) continue;
        if (c != d) return false;
        ++visible;
    }
    // What the shorter one leaves out must be masked on one side or the other.
    if (extra > 0 && !isMaskChar(shorter.at(0)) &&
        !std::all_of(longer.begin(), longer.begin() + extra, isMaskChar))
        return false;
    // At least one unmasked character must agree, so "XXXX" does not match "XX1234".
    return visible > 0;
}

// ---- OFX ------------------------------------------------------------------------

namespace {

// One statement element's account number (the first ACCTID), its transactions, how many of them
// had their amounts rounded, and the LEDGERBAL amount when it parsed.
struct OfxStatement {
    QString account;
    QList<TStatementTransaction> transactions;
    int rounded = 0;
    std::optional<Money> ledgerBalance;
};

// Holds a reference to the text, so the text must outlive the reader. It handles both SGML OFX,
// where leaf elements have no closing tag, and XML OFX. Each opened tag starts a "leaf" whose
// value collects until the next real tag, at which point endLeaf files it.
class OfxReader {
public:
    explicit OfxReader(const QString &text) : t_(text) {}

    // Scanning starts at the first "<OFX", skipping the header, or at 0 if there is none. The
    // members are not reset, so one reader serves one read.
    QList<OfxStatement> read() {
        qsizetype i = t_.indexOf(QLatin1String("<OFX"), 0, Qt::CaseInsensitive);
        if (i < 0) i = 0;
        const qsizetype n = t_.size();
        while (i < n) {
            if (t_.at(i) != u'<') {
                qsizetype next = t_.indexOf(u'<', i);
                if (next < 0) next = n;
                // Text between tags is entity-decoded and appended to the pending value.
                value_ += decodeEntities(t_.mid(i, next - i));
                i = next;
                continue;
            }
            if (t_.mid(i, 4) == QLatin1String("<!--")) {
                const qsizetype end = t_.indexOf(QLatin1String("-->"), i + 4);
                i = end < 0 ? n : end + 3;
                continue;
            }
            if (t_.mid(i, 9) == QLatin1String("<![CDATA[")) {
                const qsizetype end = t_.indexOf(QLatin1String("]]>"), i + 9);
                // CDATA content is appended raw, without entity decoding.
                value_ += t_.mid(i + 9, (end < 0 ? n : end) - i - 9);
                i = end < 0 ? n : end + 3;
                continue;
            }
            qsizetype close = t_.indexOf(u'>', i);
            if (close < 0) close = n;
            QString tag = t_.mid(i + 1, close - i - 1).trimmed();
            i = close + 1;
            // Processing instructions and declarations are skipped without ending the pending
            // leaf.
            if (tag.startsWith(u'?') || tag.startsWith(u'!')) continue;
            // Every real tag ends the pending leaf. This is how an unclosed SGML leaf such as
            // "<TRNAMT>-5.00" gets its value.
            endLeaf();
            bool closing = tag.startsWith(u'/');
            if (closing) tag = tag.mid(1).trimmed();
            bool selfClosing = !closing && tag.endsWith(u'/');
            if (selfClosing) tag.chop(1);
            const qsizetype blank = tag.indexOf(u' ');
            // Attributes are dropped, and the name is upper-cased, so tag matching ignores case.
            if (blank > 0) tag = tag.left(blank);
            tag = tag.toUpper();
            if (closing) closeTag(tag);
            else {
                openTag(tag);
                // "<MEMO/>" is filed as an empty value and then closed.
                if (selfClosing) {
                    endLeaf();
                    closeTag(tag);
                }
            }
        }
        endLeaf();
        // A file that stops inside a transaction or a statement was cut
        // short: what it holds is not the statement.
        if (inRecord_)
            throw StatementError(QStringLiteral("The statement file ends early, inside transaction %1: it was cut short, "
                                                "perhaps by a broken download. Download it again; nothing was staged.")
                                     .arg(count_ + 1));
        if (statementOpen_)
            throw StatementError(QStringLiteral("The statement file ends early, before the end of its statement: it was cut "
                                                "short, perhaps by a broken download. Download it again; nothing was staged."));
        endStatement();
        return statements_;
    }

private:
    static bool isStatement(const QString &tag) {
        return tag == u"STMTRS" || tag == u"CCSTMTRS" || tag == u"INVSTMTRS";
    }

    // A new statement element finishes the previous one. STMTTRN and the transaction-list tags
    // finish any record still open, so a record the file never closed is checked before the next
    // one starts.
    void openTag(const QString &tag) {
        if (isStatement(tag)) {
            endStatement();
            current_ = OfxStatement();
            inStatement_ = true;
            statementOpen_ = true;
        } else if (tag == u"STMTTRN") {
            endRecord();
            record_ = Record();
            inRecord_ = true;
        } else if (tag == u"BANKTRANLIST" || tag == u"INVTRANLIST") {
            endRecord();
        }
        // AVAILBAL clears the flag, so its BALAMT is not taken as the ledger balance.
        if (tag == u"LEDGERBAL") inLedger_ = true;
        else if (tag == u"AVAILBAL") inLedger_ = false;
        // Aggregate tags become the leaf too. Their value, the whitespace before their first
        // child, is dropped by endLeaf because it ignores their names.
        leaf_ = tag;
        value_.clear();
    }

    // INVBANKTRAN also ends a record. Closing OFX finishes any statement the file left open.
    void closeTag(const QString &tag) {
        if (tag == u"LEDGERBAL") inLedger_ = false;
        if (tag == u"STMTTRN" || tag == u"BANKTRANLIST" || tag == u"INVTRANLIST" || tag == u"INVBANKTRAN") endRecord();
        else if (isStatement(tag) || tag == u"OFX") {
            // The end of the file's body closes what it left open.
            endStatement();
            statementOpen_ = false;
        }
    }

    // The value of the element last opened, up to the next tag.
    void endLeaf() {
        // Inside a record, only DTPOSTED, TRNAMT, NAME, MEMO and FITID are kept, and each marks
        // the record as non-empty. Outside a record, BALAMT within LEDGERBAL sets the balance, and
        // the first ACCTID names the statement.
        if (leaf_.isEmpty()) return;
        const QString v = value_.trimmed();
        const QString tag = leaf_;
        leaf_.clear();
        value_.clear();
        if (inRecord_) {
            Record &r = record_;
            if (tag == u"DTPOSTED") r.date = v, r.hasDate = true;
            else if (tag == u"TRNAMT") r.amount = v, r.hasAmount = true;
            else if (tag == u"NAME") r.name = v;
            else if (tag == u"MEMO") r.memo = v;
            else if (tag == u"FITID") r.fitid = v;
            else return;
            r.any = true;
        } else if (tag == u"BALAMT" && inLedger_) {
            Money balance;
            // A balance that does not parse is ignored rather than reported.
            if (ParseStatementAmount(v, balance)) current_.ledgerBalance = balance;
        } else if (tag == u"ACCTID" && current_.account.isEmpty()) {
            current_.account = v;
            // This marks the current statement for output even when it holds no transactions, or
            // when no statement tag opened it.
            inStatement_ = true;
        }
    }

    // Validates a finished record and adds it to the current statement. The checks run in this
    // order: FITID length, date present, date valid, amount present, amount parses. The first
    // failure throws. Records with no kept field are dropped without consuming a number.
    void endRecord() {
        if (!inRecord_) return;
        inRecord_ = false;
        const Record r = record_;
        record_ = Record();
        if (!r.any) return;
        ++count_;
        // Longer FITIDs are refused outright. The message shows the first 40 characters followed
        // by "...".
        const bool longFitId = r.fitid.size() > kStatementFitIdWidth;
        const QString which =
            r.fitid.isEmpty()
                ? QStringLiteral("Transaction %1 of the statement").arg(count_)
                : QStringLiteral("Transaction %1 of the statement (FITID %2)")
                      .arg(count_)
                      .arg(longFitId ? kv::leftChars(r.fitid, 40) + QStringLiteral("...") : r.fitid);
        // The register keeps the bank's reference whole or not at all.
        if (longFitId)
            throw StatementValueTooLong(which + QStringLiteral(" has a FITID of %1 characters, longer than its field allows "
                                                        "(%2); nothing was staged.")
                                             .arg(r.fitid.size())
                                             .arg(kStatementFitIdWidth));
        TStatementTransaction t;
        t.record = count_;
        if (!r.hasDate || r.date.isEmpty())
            throw StatementError(which + QStringLiteral(" has no date (DTPOSTED); nothing was staged."));
        t.date = ParseOFXDate(r.date);
        if (!t.date.isValid())
            throw StatementError(which + QStringLiteral(" has the date \"%1\", which is not a date; nothing was staged.")
                                             .arg(r.date.left(40)));
        if (!r.hasAmount || r.amount.isEmpty())
            throw StatementError(which + QStringLiteral(" has no amount (TRNAMT); nothing was staged."));
        if (!ParseStatementAmount(r.amount, t.amount, &t.rounded))
            throw StatementError(which + QStringLiteral(" has the amount \"%1\", which %2; nothing was staged.")
                                             .arg(r.amount.left(40), StatementAmountRefusal(r.amount)));
        t.payee = r.name;
        t.memo = r.memo;
        // The FITID is carried in number, which KeepRepeatedFitIdsApart later compares.
        t.number = r.fitid;
        if (t.rounded) ++current_.rounded;
        current_.transactions << t;
        inStatement_ = true;
    }

    // The current statement is pushed only if something marked it. This is called when a new
    // statement tag opens, when a statement or OFX tag closes, and at the end of read.
    void endStatement() {
        endRecord();
        if (inStatement_) statements_ << current_;
        current_ = OfxStatement();
        inStatement_ = false;
        inLedger_ = false;
    }

    // Raw texts as written in the file. hasDate and hasAmount record whether the tag appeared at
    // all; any records whether at least one kept field appeared.
    struct Record {
        QString date, amount, name, memo, fitid;
        bool hasDate = false, hasAmount = false, any = false;
    };
    const QString &t_;
    QString leaf_, value_;
    Record record_;
    bool inRecord_ = false;
    OfxStatement current_;
    bool inStatement_ = false;
    bool statementOpen_ = false; // a statement element opened and not yet closed
    bool inLedger_ = false;
    QList<OfxStatement> statements_;
    // Counts records across the whole file and is never reset per statement, so transaction
    // numbers in messages are file-wide.
    int count_ = 0;
};

// An empty account number is shown as "(no number)".
QString accountsText(const QStringList &accounts) {
    QStringList shown;
    for (const QString &a : accounts) shown << (a.isEmpty() ? QStringLiteral("(no number)") : a);
    return shown.join(QStringLiteral(", "));
}

} // namespace

// Picks one account from the file. If the file names just one (stripped) account, that account is
// used whatever the number entered. Otherwise the entered number is tried, first exactly, then by
// mask, and must match exactly one account. With no number entered, the only account that has
// transactions is used. All statements of the chosen account are then merged.
TStatementContent ReadOFXStatement(const QString &text, const QString &accountNumber) {
    OfxReader reader(text);
    const QList<OfxStatement> statements = reader.read();
    const QString wanted = StripAccountNumber(accountNumber.trimmed());

    // found lists the distinct stripped numbers in file order; spelling keeps the first trimmed
    // spelling of each.
    QStringList found, withTransactions; // stripped account numbers, first spelling kept
    QHash<QString, QString> spelling;
    for (const OfxStatement &s : statements) {
        const QString key = StripAccountNumber(s.account);
        if (!spelling.contains(key)) {
            spelling.insert(key, s.account.trimmed());
            found << key;
        }
        if (!s.transactions.isEmpty() && !withTransactions.contains(key)) withTransactions << key;
    }
    auto named = [&](const QStringList &keys) {
        QStringList out;
        for (const QString &k : keys) out << spelling.value(k);
        return accountsText(out);
    };

    QString take;
    bool taken = false;
    if (found.size() == 1) {
        // The statements of one account (or of none named): the person chose
        // the account, whatever number the file carries.
        take = found.first();
        taken = true;
    } else if (!wanted.isEmpty() && found.contains(wanted)) {
        take = wanted;
        taken = true;
    } else if (!wanted.isEmpty()) {
        QStringList matching;
        for (const QString &k : found)
            if (AccountNumbersMatch(k, wanted)) matching << k;
        if (matching.size() > 1)
            throw StatementError(QStringLiteral("The statement file holds statements of several accounts that match this "
                                                "account's number %1 (%2); nothing was staged.")
                                     .arg(accountNumber.trimmed(), named(matching)));
        if (matching.isEmpty())
            throw StatementError(
                found.isEmpty()
                    ? QStringLiteral("The statement file holds no statement; nothing was staged.")
                    : QStringLiteral("The statement file holds no statement of this account (account number %1); it "
                                     "holds the accounts %2. Nothing was staged.")
                          .arg(accountNumber.trimmed(), named(found)));
        take = matching.first();
        taken = true;
    } else if (withTransactions.size() == 1) {
        take = withTransactions.first();
        taken = true;
    } else if (withTransactions.size() > 1) {
        throw StatementError(QStringLiteral("The statement file holds statements of several accounts (%1); enter this "
                                            "account's account number to choose one. Nothing was staged.")
                                 .arg(named(withTransactions)));
    }

    // When no account was taken (for example, several accounts and none with transactions), out
    // stays empty and the error below fires.
    TStatementContent out;
    if (taken) {
        out.accountNumber = spelling.value(take);
        for (const OfxStatement &s : statements)
            if (StripAccountNumber(s.account) == take) {
                out.transactions += s.transactions;
                out.roundedAmounts += s.rounded;
                // A later statement's balance replaces an earlier one's.
                if (s.ledgerBalance) out.ledgerBalance = s.ledgerBalance;
            }
    }
    if (out.transactions.isEmpty())
        throw StatementError(QStringLiteral("The statement holds no transactions; nothing was staged."));
    KeepRepeatedFitIdsApart(out);
    return out;
}

// Drops a transaction whose FITID and whose date, amount, payee and memo all equal an earlier kept
// one's, and notes it in leftOut. Same FITID with different content is kept. Transactions without
// a FITID are always kept, and order is preserved.
void KeepRepeatedFitIdsApart(TStatementContent &content) {
    struct Seen {
        QString content;
        int record = 0;
    };
    QHash<QString, QList<Seen>> byFitId;
    QList<TStatementTransaction> kept;
    kept.reserve(content.transactions.size());
    for (const TStatementTransaction &t : content.transactions) {
        if (t.number.isEmpty()) {
            kept << t;
            continue;
        }
        const QString &fitId = t.number;
        // The content key joins the date, the amount with two decimals, the payee and the memo, so
        // only a whole repeat counts as the same.
        const QString whole = t.date.toString(Qt::ISODate) + u'|' + t.amount.toFixed(2) + u'|' + t.payee + u'|' + t.memo;
        QList<Seen> &seen = byFitId[fitId];
        const auto same = std::find_if(seen.cbegin(), seen.cend(), [&](const Seen &s) { return s.content == whole; });
        if (same != seen.cend()) {
            content.leftOut << QStringLiteral("Transaction %1 of the statement (FITID %2, %3, %4, %5) repeats transaction %6 "
                                              "whole; it was left out.")
                                   .arg(t.record)
                                   .arg(kv::leftChars(fitId, 40), t.date.toString(Qt::ISODate), kv::leftChars(t.payee, 40),
                                        t.amount.toFixed(2))
                                   .arg(same->record);
            // Keeps roundedAmounts in step with the transactions that remain.
            if (t.rounded) --content.roundedAmounts;
            continue;
        }
        seen << Seen{whole, t.record};
        kept << t;
    }
    content.transactions = kept;
}

// Returns the file's account numbers, comma-joined, when none of them matches the number given. It
// returns "" when the given number is blank, when the file fails to read, when any statement
// matches, or when no statement carries a number.
QString OtherAccountsOfStatement(const QString &text, const QString &accountNumber) {
    if (StripAccountNumber(accountNumber.trimmed()).isEmpty()) return {};
    QList<OfxStatement> statements;
    try {
        statements = OfxReader(text).read();
    } catch (const StatementError &) {
        return {};
    }
    QStringList others;
    for (const OfxStatement &s : statements) {
        if (StripAccountNumber(s.account).isEmpty()) continue;
        if (AccountNumbersMatch(s.account, accountNumber)) return {};
        if (!others.contains(s.account.trimmed())) others << s.account.trimmed();
    }
    return accountsText(others);
}

// ---- QIF --------------------------------------------------------------------------

TQIFSection QIFSectionOf(const QString &line, TQIFSection current) {
    // "!Option" and "!Clear" lines, and unknown "!" lines, keep the current section. An exact
    // "!Account" starts the account list. "!Type:" names are matched ignoring case, and unknown
    // types give Other.
    const QString l = line.trimmed();
    if (l.startsWith(QLatin1String("!Option"), Qt::CaseInsensitive) ||
        l.startsWith(QLatin1String("!Clear"), Qt::CaseInsensitive))
        return current;
    if (l.compare(QLatin1String("!Account"), Qt::CaseInsensitive) == 0) return TQIFSection::Account;
    if (!l.startsWith(QLatin1String("!Type:"), Qt::CaseInsensitive)) return current;
    const QString type = l.mid(6).trimmed().toLower();
    if (type == u"cat") return TQIFSection::Category;
    if (type == u"bank" || type == u"cash" || type == u"ccard" || type == u"oth a" || type == u"oth l")
        return TQIFSection::Transactions;
    if (type == u"invst") return TQIFSection::Investments;
    return TQIFSection::Other;
}

// A record ends at "^" (closed), at a section line (not closed) or at the end of the text (atEnd).
// line is the 1-based number of the record's first line, and blank lines are skipped.
QList<TQIFRecord> SplitQIFRecords(const QString &text) {
    QList<TQIFRecord> out;
    TQIFSection section = TQIFSection::None;
    TQIFRecord rec;
    auto finish = [&](bool closed, bool atEnd = false) {
        rec.closed = closed;
        rec.atEnd = atEnd;
        if (!rec.lines.isEmpty()) out << rec;
        rec = TQIFRecord();
    };
    const QStringList lines = SplitStatementLines(text);
    for (int n = 0; n < lines.size(); ++n) {
        const QString line = lines.at(n).trimmed();
        if (line.isEmpty()) continue;
        if (line.startsWith(u'^')) {
            finish(true);
            continue;
        }
        if (line.startsWith(u'!')) {
            const TQIFSection next = QIFSectionOf(line, section);
            // A change of section, and every "!Type:" or exact "!Account" line, finishes the
            // pending lines. "!Option" lines do not.
            if (next != section || line.startsWith(QLatin1String("!Type:"), Qt::CaseInsensitive) ||
                line.compare(QLatin1String("!Account"), Qt::CaseInsensitive) == 0)
                finish(false);
            section = next;
            continue;
        }
        if (rec.lines.isEmpty()) {
            rec.section = section;
            rec.line = n + 1;
        }
        rec.lines << line;
    }
    // The last record is marked atEnd and not closed; ReadQIFStatement uses this to detect a file
    // that was cut short.
    finish(false, true);
    // In a file with section lines, what stands before the first one is no
    // record (comment lines some programs write).
    for (TQIFRecord &r : out)
        if (r.section == TQIFSection::None && section != TQIFSection::None) r.section = TQIFSection::Other;
    return out;
}

// Every line must be non-empty, as SplitQIFRecords guarantees. A later line with the same code
// overwrites the earlier one, except A, which accumulates lines joined by newlines. D lines after
// the first S are ignored, and U is used only when there is no T.
TQIFTransactionFields ReadQIFTransactionFields(const QStringList &lines) {
    TQIFTransactionFields f;
    bool inSplits = false;
    QString uAmount;
    bool hasU = false;
    for (const QString &line : lines) {
        const QChar code = line.at(0);
        const QString v = line.mid(1).trimmed();
        switch (code.unicode()) {
        case 'D':
            if (!inSplits) f.date = v;
            break;
        case 'T':
            f.amount = v;
            f.hasAmount = true;
            break;
        case 'U':
            uAmount = v;
            hasU = true;
            break;
        case 'C': f.cleared = v; break;
        case 'N': f.number = v; break;
        case 'P': f.payee = v; break;
        case 'M': f.memo = v; break;
        case 'A': f.address += (f.address.isEmpty() ? QString() : QStringLiteral("\n")) + v; break;
        case 'L': f.category = v; break;
        case 'S':
            inSplits = true;
            // E and $ attach to the last split; before any S they are dropped.
            f.splits << TQIFSplit{v, {}, {}};
            break;
        case 'E':
            if (!f.splits.isEmpty()) f.splits.last().memo = v;
            break;
        case '$':
            if (!f.splits.isEmpty()) f.splits.last().amountText = v;
            break;
        default: break;
        }
    }
    if (!f.hasAmount && hasU) {
        f.amount = uAmount;
        f.hasAmount = true;
    }
    return f;
}

// Reads the action from the N field, lower-cased so that case does not matter. The file's sign is
// dropped and the action sets it: outflows are negative, inflows positive. "BuyX" with T
// "1,000.00" gives "-1,000.00". Other actions return false, meaning no cash moved.
bool QIFInvestmentCash(const TQIFTransactionFields &fields, QString &amountText) {
    if (!fields.hasAmount || fields.amount.isEmpty()) return false;
    const QString action = fields.number.toLower();
    static const QStringList out = {"buy", "buyx", "miscexp", "miscexpx", "xout", "margint", "margintx", "contribx"};
    static const QStringList in = {"sell", "sellx", "div", "divx", "intinc", "intincx", "xin", "cglong", "cglongx",
                                   "cgmid", "cgmidx", "cgshort", "cgshortx", "miscinc", "miscincx", "rtrncap",
                                   "rtrncapx", "shtsell", "shtsellx", "withdrwx"};
    QString a = fields.amount.trimmed();
    if (a.startsWith(u'-') || a.startsWith(u'+')) a.remove(0, 1);
    if (out.contains(action)) amountText = u'-' + a;
    else if (in.contains(action)) amountText = a;
    else return false;
    return true;
}

TStatementContent ReadQIFStatement(const QString &text, const QString &dateFormat) {
    int monthIndex = 0, dayIndex = 1, yearIndex = 2;
    // A given format fixes the order; otherwise it is detected from the whole text.
    if (dateFormat.trimmed().isEmpty()) DetectQIFDateOrder(SplitStatementLines(text), monthIndex, dayIndex, yearIndex);
    else QIFDateFormatOrder(dateFormat, monthIndex, dayIndex, yearIndex);
    TStatementContent out;
    int count = 0;
    const QList<TQIFRecord> records = SplitQIFRecords(text);
    // If any record in the file ends with "^", a final record without one means the file was cut
    // short. A file with no "^" at all accepts its last record.
    const bool closesRecords = std::any_of(records.begin(), records.end(), [](const TQIFRecord &r) { return r.closed; });
    for (const TQIFRecord &rec : records) {
        const bool invest = rec.section == TQIFSection::Investments;
        // Only records before any section, or in transaction or investment sections, are read. The
        // count includes investment records skipped below.
        if (rec.section != TQIFSection::None && rec.section != TQIFSection::Transactions && !invest) continue;
        ++count;
        const QString which = QStringLiteral("Transaction %1 of the statement (line %2)").arg(count).arg(rec.line);
        if (rec.atEnd && closesRecords)
            throw StatementError(QStringLiteral("The statement file ends early, inside transaction %1 (line %2), which has "
                                                "no closing \"^\": it was cut short, perhaps by a broken download. "
                                                "Download it again; nothing was staged.")
                                     .arg(count)
                                     .arg(rec.line));
        const TQIFTransactionFields f = ReadQIFTransactionFields(rec.lines);
        QString amountText = f.amount;
        if (invest && !QIFInvestmentCash(f, amountText)) {
            ++out.notStaged; // no cash moved (shares in or out, a split, reinvestment)
            continue;
        }
        TStatementTransaction t;
        t.record = count;
        if (f.date.isEmpty()) throw StatementError(which + QStringLiteral(" has no date (D line); nothing was staged."));
        t.date = ParseQIFDate(f.date, dayIndex, monthIndex, yearIndex);
        if (!t.date.isValid())
            throw StatementError(which + QStringLiteral(" has the date \"%1\", which is not a date; nothing was staged.")
                                             .arg(f.date.left(40)));
        if (!f.hasAmount || amountText.isEmpty())
            throw StatementError(which + QStringLiteral(" has no amount (T line); nothing was staged."));
        if (!ParseStatementAmount(amountText, t.amount, &t.rounded))
            throw StatementError(which + QStringLiteral(" has the amount \"%1\", which %2; nothing was staged.")
                                             .arg(amountText.left(40), StatementAmountRefusal(amountText)));
        t.payee = f.payee;
        t.memo = f.memo;
        // "Groceries/Home" gives the category "Groceries" and the class "Home"; without a slash
        // the class is empty.
        const qsizetype slash = f.category.indexOf(u'/');
        t.category = slash < 0 ? f.category : f.category.left(slash).trimmed();
        t.classText = slash < 0 ? QString() : f.category.mid(slash + 1).trimmed();
        if (t.rounded) ++out.roundedAmounts;
        out.transactions << t;
    }
    if (out.transactions.isEmpty())
        throw StatementError(QStringLiteral("The statement holds no transactions; nothing was staged."));
    return out;
}

// fileName is used only in the message, and only its last path component is shown.
TStatementContent ReadStatementText(const QString &text, const QString &fileName, const QString &accountNumber,
                                    const QString &dateFormat) {
    switch (DetectStatementKind(text)) {
    case TStatementKind::OFX: return ReadOFXStatement(text, accountNumber);
    case TStatementKind::QIF: return ReadQIFStatement(text, dateFormat);
    case TStatementKind::None: break;
    }
    throw StatementError(QStringLiteral("The file %1 is neither an OFX nor a QIF statement; nothing was staged.")
                             .arg(QFileInfo(fileName).fileName()));
}
