// The number, currency and date formats of a locale identifier, taken from
// the locale of the one identifier table (common/Regional), so that the
// decimal separator, the thousands separator and the currency layout always
// belong to the same locale.
#include "data/FormatSettings.h"
#include "data/FormReaders.h"
#include "Regional.h"
#include "DateText.h"
#include <QHash>
#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace {

// Windows currency layouts with "$" for the symbol and "1" for the number.
const char *const kPositiveLayouts[] = {"$1", "1$", "$ 1", "1 $"};
const char *const kNegativeLayouts[] = {"($1)", "-$1", "$-1", "$1-", "(1$)", "-1$", "1-$", "1$-",
                                        "-1 $", "-$ 1", "1 $-", "$ 1-", "$ -1", "1- $", "($ 1)", "(1 $)"};

QChar firstChar(const QString &s, QChar fallback) { return s.isEmpty() ? fallback : s.at(0); }

// The shape of a currency text: the symbol as "$", the number as "1", any
// blank as one " ", any minus sign as "-"; direction marks dropped.
QString currencyShape(const QString &text, const QString &symbol, const QLocale &loc) {
    const QChar mark(0xE000); // stands for the symbol while the text is read
    QString t = text;
    if (!symbol.isEmpty()) t.replace(symbol, QString(mark));
    const QString dec = loc.decimalPoint(), grp = loc.groupSeparator(), minus = loc.negativeSign();
    QString out;
    for (int i = 0; i < t.size();) {
        const QChar c = t.at(i);
        if (c == mark) {
            out += u'$';
            ++i;
        } else if (c.isDigit()) {
            // The number with its separators.
            while (i < t.size()) {
                if (t.at(i).isDigit()) ++i;
                else if (i + 1 < t.size() && t.at(i + 1).isDigit() &&
                         ((!dec.isEmpty() && t.at(i) == dec.at(0)) || (!grp.isEmpty() && t.at(i) == grp.at(0))))
                    ++i;
                else break;
            }
            out += u'1';
        } else if (c.isSpace()) {
            if (!out.endsWith(u' ')) out += u' ';
            ++i;
        } else if (c == u'-' || c == QChar(0x2212) || (!minus.isEmpty() && c == minus.at(0))) {
            out += u'-';
            ++i;
        } else if (c.category() == QChar::Other_Format) {
            ++i; // left-to-right and right-to-left marks
        } else {
            out += c;
            ++i;
        }
    }
    return out.trimmed();
}

template <size_t N>
int layoutIndex(const char *const (&layouts)[N], const QString &shape, int fallback) {
    for (size_t i = 0; i < N; ++i)
        if (shape == QLatin1String(layouts[i])) return int(i);
    return fallback;
}

TFormatSettings build(int lcid) {
    TFormatSettings fs;
    fs.LocaleID = lcid;
    fs.Locale = kv::localeForLcid(lcid);
    const QLocale &loc = fs.Locale;

    // Both separators from the same locale.
    fs.DecimalSeparator = firstChar(loc.decimalPoint(), u'.');
    fs.ThousandSeparator = firstChar(loc.groupSeparator(), fs.DecimalSeparator == u',' ? u'.' : u',');

    fs.ShortDateFormat = loc.dateFormat(QLocale::ShortFormat);
    for (QChar c : fs.ShortDateFormat) {
        if (!c.isLetter() && c != u'\'') {
            fs.DateSeparator = c;
            break;
        }
    }

    fs.CurrencyString = loc.currencySymbol(QLocale::CurrencySymbol);

    // Decimals of the currency: those of the locale's own currency text.
    {
        const QString one = loc.toCurrencyString(1.0, QStringLiteral("X"));
        const int at = one.lastIndexOf(fs.DecimalSeparator);
        int digits = 0;
        if (at >= 0)
            for (int i = at + 1; i < one.size() && one.at(i).isDigit(); ++i) ++digits;
        fs.CurrencyDecimals = digits;
    }

    fs.CurrencyFormat = layoutIndex(kPositiveLayouts, currencyShape(loc.toCurrencyString(1.0, fs.CurrencyString), fs.CurrencyString, loc), 0);
    fs.NegCurrFormat = layoutIndex(kNegativeLayouts, currencyShape(loc.toCurrencyString(-1.0, fs.CurrencyString), fs.CurrencyString, loc), 1);
    return fs;
}

} // namespace

TFormatSettings TFormatSettings::ForLocale(int lcid) {
    // The formats of an identifier never change while the process runs; each
    // is worked out once and handed out as a copy.
    static std::mutex mu;
    static QHash<int, TFormatSettings> cache;
    {
        std::lock_guard<std::mutex> g(mu);
        auto it = cache.constFind(lcid);
        if (it != cache.constEnd()) return *it;
    }
    TFormatSettings fs = build(lcid);
    std::lock_guard<std::mutex> g(mu);
    cache.insert(lcid, fs);
    return fs;
}

// The symbol stands as "B" until the brackets of a negative layout have been
// turned into a leading minus.
QString CurrencyText(const TFormatSettings &fs, kv::Money amount) {
    static const char *const positive[] = {"$1", "1$", "$ 1", "1 $"};
    static const char *const negative[] = {"($1)", "-$1", "$-1", "$1-", "(1$)", "-1$", "1-$", "1$-",
                                           "-1 $", "-$ 1", "1 $-", "$ 1-", "$ -1", "1- $", "($ 1)", "(1 $)"};
    const int decimals = std::clamp(fs.CurrencyDecimals, 0, 4);
    // Rounded as text, so that every amount prints (the extremes round beyond the range).
    QString number = amount.toFixed(decimals, fs.DecimalSeparator, fs.ThousandSeparator, 3);
    const bool neg = number.startsWith(u'-');
    if (neg) number.remove(0, 1);
    const char *layout = neg ? negative[std::clamp(fs.NegCurrFormat, 0, 15)] : positive[std::clamp(fs.CurrencyFormat, 0, 3)];
    QString text;
    for (const char *p = layout; *p; ++p) {
        if (*p == '$') text += u'B';
        else if (*p == '1') text += number;
        else text += QLatin1Char(*p);
    }
    const int open = text.indexOf(u'(');
    if (open >= 0) text[open] = u'-';
    const int close = text.indexOf(u')');
    if (close >= 0) text.remove(close, 1);
    const int b = text.indexOf(u'B');
    if (b >= 0) text.replace(b, 1, fs.CurrencyString);
    return text;
}

namespace {

// True when the number of text begins with a group of zeros ("0", "00")
// followed by groupSep and a digit: "0,500" under a "," grouping. No one
// groups a leading zero, so such a text is a decimal written in another form.
bool leadingZeroGroup(const QString &text, QChar groupSep) {
    int i = 0;
    while (i < text.size() && !text.at(i).isDigit()) ++i;
    const int start = i;
    while (i < text.size() && text.at(i) == u'0') ++i;
    if (i == start || i >= text.size() || text.at(i).isDigit()) return false;
    const QChar sep = text.at(i);
    const bool blankGroups = groupSep.isSpace() || groupSep == QChar(0x00A0) || groupSep == QChar(0x202F);
    if (sep != groupSep && !(blankGroups && (sep.isSpace() || sep == QChar(0x00A0) || sep == QChar(0x202F)))) return false;
    return i + 1 < text.size() && text.at(i + 1).isDigit();
}

// The digits typed after the last sep of text: the decimals of a reading.
int typedDecimals(const QString &text, QChar sep) {
    const int at = text.lastIndexOf(sep);
    int n = 0;
    if (at >= 0)
        for (int i = at + 1; i < text.size() && text.at(i).isDigit(); ++i) ++n;
    return n;
}

} // namespace

std::optional<kv::Money> ReadFormAmount(const TFormatSettings &fs, const QString &text, QString *why) {
    const QString shown = text.trimmed().left(40);
    auto refuse = [&](const QString &reason) -> std::optional<kv::Money> {
        if (why) *why = reason;
        return std::nullopt;
    };
    // A reading as the file writes it, with the decimals typed (never rounded).
    auto asTyped = [&](kv::Money m, QChar readingDecimal) {
        return m.toFixed(std::min(typedDecimals(shown, readingDecimal), 4), fs.DecimalSeparator);
    };
    auto ambiguous = [&](const QString &a, const QString &b) {
        return refuse(QStringLiteral("\"%1\" is ambiguous: it could be %2 or %3; write it without a thousands separator")
                          .arg(shown, a, b));
    };
    // A currency sign other than the file's own names another currency.
    {
        QString rest = text;
        if (!fs.CurrencyString.isEmpty()) rest.remove(fs.CurrencyString);
        for (QChar c : rest)
            if (c.category() == QChar::Symbol_Currency)
                return refuse(QStringLiteral("\"%1\" is not in the currency of this file (%2)").arg(shown, fs.CurrencyString));
    }
    auto checked = [&](std::optional<kv::Money> m) -> std::optional<kv::Money> {
        // A zero has no sign.
        if (m && m->isZero() && (shown.contains(u'-') || shown.contains(QChar(0x2212)) || shown.contains(u'(')))
            return refuse(QStringLiteral("\"%1\" is not an amount: a zero has no sign").arg(shown));
        return m;
    };
    bool localTooLarge = false, plainTooLarge = false;
    const std::optional<kv::Money> local = kv::Money::parse(text, fs.DecimalSeparator, fs.ThousandSeparator, &localTooLarge);
    if (leadingZeroGroup(shown, fs.ThousandSeparator)) {
        // "0,500" under English: 0.5 with a decimal comma, or 500 grouped.
        const std::optional<kv::Money> decimal = kv::Money::parse(text, fs.ThousandSeparator, QChar());
        if (local && decimal && *local != *decimal)
            return ambiguous(asTyped(*decimal, fs.ThousandSeparator), asTyped(*local, fs.DecimalSeparator));
    }
    if (fs.DecimalSeparator == u'.') {
        if (local) return checked(local);
        return refuse(localTooLarge ? QStringLiteral("\"%1\" is too large an amount").arg(shown)
                                    : QStringLiteral("\"%1\" is not an amount").arg(shown));
    }
    // The pages' form, unless it would group a leading zero.
    const std::optional<kv::Money> plain =
        leadingZeroGroup(shown, u',') ? std::nullopt : kv::Money::parse(text, u'.', u',', &plainTooLarge);
    if (local && plain && *local != *plain) return ambiguous(asTyped(*local, fs.DecimalSeparator), asTyped(*plain, u'.'));
    if (local) return checked(local);
    if (plain) return checked(plain);
    return refuse(localTooLarge || plainTooLarge ? QStringLiteral("\"%1\" is too large an amount").arg(shown)
                                                 : QStringLiteral("\"%1\" is not an amount").arg(shown));
}

std::optional<kv::Money> ReadFormCents(const TFormatSettings &fs, const QString &text, QString *why) {
    const std::optional<kv::Money> m = ReadFormAmount(fs, text, why);
    if (!m || m->rounded(2) == *m) return m;
    if (why) *why = QStringLiteral("\"%1\" has more than two decimals").arg(text.trimmed().left(40));
    return std::nullopt;
}

std::optional<kv::Money> ReadFormAmountSize(const TFormatSettings &fs, const QString &text, QString *why) {
    const std::optional<kv::Money> m = ReadFormCents(fs, text, why);
    if (!m) return std::nullopt;
    return *m < kv::Money() ? -*m : *m;
}

std::optional<kv::Money> ReadFormDecimal(const TFormatSettings &fs, const QString &text, QString *why) {
    const QString t = text.trimmed();
    int digits = 0, separators = 0;
    for (int i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c >= u'0' && c <= u'9') ++digits;
        else if (c == fs.DecimalSeparator) ++separators;
        else if (!(i == 0 && (c == u'-' || c == u'+'))) digits = -1000;
    }
    bool tooLarge = false;
    const std::optional<kv::Money> m =
        digits > 0 && separators <= 1 ? kv::Money::parse(t, fs.DecimalSeparator, QChar(), &tooLarge) : std::nullopt;
    if (m) return m;
    if (why)
        *why = tooLarge ? QStringLiteral("\"%1\" is too large a number").arg(t.left(40))
                        : QStringLiteral("\"%1\" is not a number: write it as in 4").arg(t.left(40)) + fs.DecimalSeparator +
                              QStringLiteral("5");
    return std::nullopt;
}

namespace {

// The order of the day ('d'), month ('M') and year ('y') fields of a date
// format, quoted text skipped; month/day/year where the format names fewer.
QString dateFieldOrder(const QString &format) {
    QString order;
    bool quoted = false;
    for (QChar c : format) {
        if (c == u'\'') quoted = !quoted;
        else if (!quoted && (c == u'd' || c == u'M' || c == u'y') && !order.contains(c)) order += c;
    }
    return order.size() == 3 ? order : QStringLiteral("Mdy");
}

} // namespace

QString EditDateFormat(const TFormatSettings &fs) {
    QString f = fs.ShortDateFormat;
    if (!f.contains(QLatin1String("yyyy"))) f.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return f;
}

// The year is read by the one reader of typed years (kv::typedYear): four
// digits, or two for the nearest century; "0026" is refused.
std::optional<QDate> ReadFormDate(const TFormatSettings &fs, const QString &text, const QDate &reference, QString *why) {
    const QString order = dateFieldOrder(fs.ShortDateFormat);
    const QString typed = text.trimmed();
    auto refuse = [&]() -> std::optional<QDate> {
        if (why) {
            QStringList names;
            for (QChar c : order)
                names << (c == u'd' ? QStringLiteral("day") : c == u'M' ? QStringLiteral("month") : QStringLiteral("year"));
            *why = QStringLiteral("\"%1\" is not a date: type the %2, %3 and %4, as in %5")
                       .arg(typed.left(40), names[0], names[1], names[2], reference.toString(EditDateFormat(fs)));
        }
        return std::nullopt;
    };
    // A format that names its months (short formats seldom do) reads as it writes.
    if (fs.ShortDateFormat.contains(QLatin1String("MMM"))) {
        const QDate d = fs.Locale.toDate(typed, EditDateFormat(fs));
        if (d.isValid()) return d;
    }
    // Groups of digits between separators, or one group of digits alone.
    QStringList parts;
    QString part;
    for (QChar c : typed) {
        if (c.isDigit()) {
            if (c.unicode() > 127) return refuse();
            part += c;
        } else if (c.isLetter()) {
            return refuse();
        } else if (!part.isEmpty()) {
            parts << part;
            part.clear();
        }
    }
    if (!part.isEmpty()) parts << part;
    QHash<QChar, QString> field;
    if (parts.size() == 1) {
        const QString &digits = parts[0];
        if (digits.size() != 4 && digits.size() != 6 && digits.size() != 8) return refuse();
        int at = 0;
        for (QChar c : order) {
            if (c == u'y' && digits.size() == 4) continue; // day and month alone
            const int width = c == u'y' && digits.size() == 8 ? 4 : 2;
            field.insert(c, digits.mid(at, width));
            at += width;
        }
    } else if (parts.size() == 2) {
        int at = 0;
        for (QChar c : order)
            if (c != u'y') field.insert(c, parts[at++]);
    } else if (parts.size() == 3) {
        for (int i = 0; i < 3; ++i) field.insert(order[i], parts[i]);
    } else {
        return refuse();
    }
    const QString day = field.value(u'd'), month = field.value(u'M'), year = field.value(u'y');
    if (day.size() > 2 || month.size() > 2) return refuse();
    const std::optional<int> y = year.isEmpty() ? std::optional<int>(reference.year()) : kv::typedYear(year, reference.year());
    if (!y) return refuse();
    const QDate d(*y, month.toInt(), day.toInt());
    if (!d.isValid()) return refuse();
    return d;
}

std::optional<kv::Money> ReadFormTaxRate(const TFormatSettings &fs, const QString &text, QString *why) {
    const std::optional<kv::Money> m = ReadFormDecimal(fs, text, why);
    if (!m || m->rounded(2) == *m) return m;
    if (why) *why = QStringLiteral("\"%1\" has more than two decimals").arg(text.trimmed().left(40));
    return std::nullopt;
}

QString FormDecimalText(const TFormatSettings &fs, kv::Money rate) {
    QString t = rate.toString();
    t.replace(u'.', fs.DecimalSeparator);
    return t;
}
