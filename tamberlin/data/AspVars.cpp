// The request-variable format: the writer and the readers.
#include "data/AspVars.h"
#include <stdexcept>

// Only the value escape is undone. A U+FFFD written for a name, or for a U+E0FF that came with the
// request, stays U+FFFD.
QString AspVarValueText(QString text) { return text.replace(AspVarEndInValue, AspVarEnd); }

QString AspVarString(const TAspVarList &entries) {
    // Names get no escape. U+E0FF is replaced before U+00FF, and both become U+FFFD, so a name can
    // neither end its entry early nor read back as U+00FF.
    auto name = [](QString s) { return s.replace(AspVarEndInValue, QChar(0xFFFD)).replace(AspVarEnd, QChar(0xFFFD)); };
    // The order matters here. A U+E0FF that came with the value becomes U+FFFD first, so the only
    // U+E0FF left are those written for U+00FF, and the readers restore exactly those. With the
    // two replaces swapped, every U+00FF of the value would end up as U+FFFD.
    auto value = [](QString s) { return s.replace(AspVarEndInValue, QChar(0xFFFD)).replace(AspVarEnd, AspVarEndInValue); };
    QString out;
    // Example: {("a","1"),("b","x,y")} gives "a=1ÿb=x,yÿ". An empty list gives an empty string.
    for (const auto &[n, v] : entries) out += name(n) + u'=' + value(v) + AspVarEnd;
    return out;
}

QStringList AspVarEntries(const QString &Vars) {
    // SkipEmptyParts drops the empty text after the final U+00FF. The splitting is safe before
    // unescaping because an escaped U+00FF is U+E0FF, never the separator.
    QStringList entries = Vars.split(AspVarEnd, Qt::SkipEmptyParts);
    for (QString &e : entries) e = AspVarValueText(e);
    return entries;
}

namespace {

// Where the value of the entry named name starts: the entry begins at the
// start of vars or right after a U+00FF, with name followed by "=" (or ":"
// when colonToo). -1 when there is no such entry.
qsizetype valueStart(const QString &name, const QString &vars, bool colonToo) {
    // An empty name would otherwise match at every entry start.
    if (name.isEmpty()) return -1;
    const QStringView v(vars);
    qsizetype pos = 0;
    while (pos < v.size()) {
        // Example: Vars "ab=1ÿa=2ÿ", name "a". At 0, "ab" starts with "a" but the next character
        // is 'b', so there is no match. The scan then jumps past the U+00FF at 4 to 5, matches
        // "a=", and returns 7.
        if (v.mid(pos).startsWith(name)) {
            const qsizetype after = pos + name.size();
            // The check on after keeps a name that ends Vars from reading past its end.
            if (after < v.size() && (v[after] == u'=' || (colonToo && v[after] == u':'))) return after + 1;
        }
        const qsizetype next = v.indexOf(AspVarEnd, pos);
        // Without a further U+00FF the scan stops, so text inside a value is never taken for a
        // name.
        if (next < 0) break;
        pos = next + 1;
    }
    return -1;
}

} // namespace

int WholeNumberVar(const QString &name, const QString &text) {
    bool ok = false;
    // Example: " 42 " gives 42. Empty text, "12a" and numbers outside the range of int all fail.
    const int n = text.trimmed().toInt(&ok);
    if (!ok)
        throw std::invalid_argument(
            QStringLiteral("%1: '%2' is not a whole number").arg(name, text.left(40)).toStdString());
    return n;
}

const QStringList &FreeTextVarNames() {
    static const QStringList names{
        QStringLiteral("note"),        QStringLiteral("notes"),    QStringLiteral("memo"),
        QStringLiteral("comment"),     QStringLiteral("comments"), QStringLiteral("terms"),
        QStringLiteral("description"), QStringLiteral("descript"), QStringLiteral("payee"),
        QStringLiteral("title"),       QStringLiteral("subject"),  QStringLiteral("message"),
        QStringLiteral("body"),        QStringLiteral("address"),  QStringLiteral("address1"),
        QStringLiteral("address2"),    QStringLiteral("address3"), QStringLiteral("company"),
        QStringLiteral("stdterms"),    QStringLiteral("mcomment"), QStringLiteral("searchfor"),
        QStringLiteral("searchval"),   QStringLiteral("langstring")};
    return names;
}

// "Note" and "NOTE" both count as free text.
bool IsFreeTextVar(const QString &name) { return FreeTextVarNames().contains(name, Qt::CaseInsensitive); }

void GetFormVar(const QString &Name, const QString &Vars, bool &HadComma, QString &Value, bool CommaOption) {
    // HadComma is only ever set to true, never reset, so the caller must initialise it.
    Value.clear();
    const qsizetype start = valueStart(Name, Vars, false);
    if (start >= 0) {
        // With no U+00FF after the value, Value stays empty, unlike in GetValFromVars.
        qsizetype end = Vars.indexOf(AspVarEnd, start);
        if (end >= 0) {
            // The comparison is case-sensitive. Example: "city=Oslo\nxÿ" gives "Oslo".
            if (Name != QLatin1String("note")) {
                const qsizetype lf = Vars.indexOf(u'\n', start);
                if (lf >= 0 && lf < end) end = lf;
            }
            Value = AspVarValueText(Vars.mid(start, end - start));
        }
    }
    if (CommaOption && !IsFreeTextVar(Name)) {
        const qsizetype comma = Value.indexOf(u',');
        if (comma >= 0) {
            HadComma = true;
            // Example: the value "1, 2" gives "2" for cMonth and "1" for any other name.
            if (Name == QLatin1String("cMonth") || Name == QLatin1String("cYear"))
                Value = Value.mid(comma + 1).trimmed();
            else
                Value = Value.left(comma).trimmed();
        }
    }
}

QString FormValue(const QString &Name, const QString &Vars, bool CommaOption) {
    bool hadComma = false;
    QString value;
    GetFormVar(Name, Vars, hadComma, value, CommaOption);
    return value;
}

void GetFormVarList(const QString &Name, const QString &Vars, QString &Value, QStringList &List) {
    Value.clear();
    List.clear();
    const qsizetype start = valueStart(Name, Vars, true);
    if (start < 0) return;
    const qsizetype end = Vars.indexOf(AspVarEnd, start);
    // The value is kept whole, line feeds included.
    const QString text = AspVarValueText(end >= 0 ? Vars.mid(start, end - start) : Vars.mid(start));
    if (text.isEmpty()) return;
    // The parts are not trimmed: "a, b" gives "a" and " b".
    List = text.split(u',');
    // "a,b," holds two values, as the lines of "a\nb\n" are two.
    if (List.size() > 1 && List.last().isEmpty()) List.removeLast();
}

QString GetValFromVars(const QString &Name, const QString &Vars) {
    const qsizetype start = valueStart(Name, Vars, false);
    // A missing entry gives a null QString, while "Name=ÿ" gives an empty one.
    if (start < 0) return QString();
    const qsizetype end = Vars.indexOf(AspVarEnd, start);
    return AspVarValueText(end >= 0 ? Vars.mid(start, end - start) : Vars.mid(start));
}

bool IsPostedVar(const QString &Name, const QString &Vars) { return valueStart(Name, Vars, false) >= 0; }

void ExtractVarValue(const QString &Name, const QString &Vars, bool &HadComma, QString &Value, bool CommaOption) {
    Value.clear();
    const qsizetype start = valueStart(Name, Vars, true);
    if (start < 0) return;
    const qsizetype end = Vars.indexOf(AspVarEnd, start);
    // These two names return before the comma step, so their commas always stay.
    if (Name == QLatin1String("comments") || Name == QLatin1String("terms")) {
        if (end >= 0) Value = AspVarValueText(Vars.mid(start, end - start));
        return;
    }
    if (Name == QLatin1String("note")) {
        // Only note keeps its line feeds and may run to the end of Vars.
        Value = end >= 0 ? Vars.mid(start, end - start) : Vars.mid(start);
    } else if (end >= 0) {
        qsizetype stop = end;
        const qsizetype lf = Vars.indexOf(u'\n', start);
        if (lf >= 0 && lf < stop) stop = lf;
        Value = Vars.mid(start, stop - start);
    }
    Value = AspVarValueText(Value);
    if (CommaOption && !IsFreeTextVar(Name)) Value.remove(u',');
}
