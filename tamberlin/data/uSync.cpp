#include "data/uSync.h"
#include "data/StoredSecret.h"
#include "DbError.h"
#include "Money.h"
#include "SqlDataSet.h"
#include "TableKeys.h"
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {
constexpr char16_t Esc = 0x1B;
constexpr char16_t Tab = 0x09;
constexpr char16_t Bs = 0x08;
} // namespace

const QString SyncStoredColumn = QStringLiteral("SYNCSTORED");
const QString SyncDeletedTable = QStringLiteral("SYNCDELETED");

bool SyncCarriesTable(const QString &table) {
    const QString t = table.trimmed();
    if (t.compare(QLatin1String("USERS"), Qt::CaseInsensitive) == 0) return false;
    if (t.compare(SyncDeletedTable, Qt::CaseInsensitive) == 0) return true;
    for (const QString &known : kv::db::dataFileTables())
        if (known.compare(t, Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool SyncCarriesColumn(const QString &table, const QString &column) { return !IsSecretColumn(table, column); }

QString SyncEscapeValue(const QString &text, bool isNull) {
    if (isNull) return {};
    if (text.isEmpty()) return QString(QChar(Esc)) + u'0';
    const auto special = [](QChar c) {
        const char16_t u = c.unicode();
        return u == Tab || u == Bs || u == u'\n' || u == u'\r' || u == Esc;
    };
    if (std::none_of(text.begin(), text.end(), special)) return text;
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case Tab: out += QChar(Esc); out += u't'; break;
        case Bs: out += QChar(Esc); out += u'b'; break;
        case u'\n': out += QChar(Esc); out += u'n'; break;
        case u'\r': out += QChar(Esc); out += u'r'; break;
        case Esc: out += QChar(Esc); out += u'e'; break;
        default: out += c;
        }
    }
    return out;
}

QString SyncUnescapeValue(const QString &escaped, bool *isNull) {
    if (isNull) *isNull = escaped.isEmpty();
    if (escaped.size() == 2 && escaped.at(0) == QChar(Esc) && escaped.at(1) == u'0') return QStringLiteral(""); // not null
    if (!escaped.contains(QChar(Esc))) return escaped.isEmpty() ? QString() : escaped;
    QString out;
    out.reserve(escaped.size());
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        const QChar c = escaped.at(i);
        if (c != QChar(Esc)) {
            out += c;
            continue;
        }
        if (++i >= escaped.size()) break; // a lone ESC at the end
        switch (escaped.at(i).unicode()) {
        case u't': out += QChar(Tab); break;
        case u'b': out += QChar(Bs); break;
        case u'n': out += u'\n'; break;
        case u'r': out += u'\r'; break;
        case u'e': out += QChar(Esc); break;
        default: out += escaped.at(i);
        }
    }
    return out;
}

namespace {

void putDigits(QChar *out, int value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = QChar(u'0' + value % 10);
}

// "yyyy-MM-dd", as QDate::toString writes it (written out by hand: this runs
// for every date of a table).
QString dateText(const QDate &d) {
    if (!d.isValid() || d.year() < 1 || d.year() > 9999) return d.toString(QStringLiteral("yyyy-MM-dd"));
    QString s(10, u'-');
    putDigits(s.data(), d.year(), 4);
    putDigits(s.data() + 5, d.month(), 2);
    putDigits(s.data() + 8, d.day(), 2);
    return s;
}

// "HH:mm:ss.zzz", as QTime::toString writes it.
QString timeText(const QTime &t) {
    if (!t.isValid()) return {};
    QString s(12, u':');
    putDigits(s.data(), t.hour(), 2);
    putDigits(s.data() + 3, t.minute(), 2);
    putDigits(s.data() + 6, t.second(), 2);
    s[8] = u'.';
    putDigits(s.data() + 9, t.msec(), 3);
    return s;
}

} // namespace

QString SyncValueText(const QVariant &v, kv::db::FieldType type) {
    using kv::db::FieldType;
    if (!v.isValid() || v.isNull()) return {};
    switch (type) {
    case FieldType::Date: return SyncEscapeValue(dateText(v.toDate()));
    case FieldType::Time: return SyncEscapeValue(timeText(v.toTime()));
    case FieldType::Timestamp: {
        // Date and time as stored: a QDateTime in the hour the clocks skip is
        // invalid as a whole and would print as nothing.
        const QDateTime dt = v.toDateTime();
        return SyncEscapeValue(dateText(dt.date()) + u' ' + timeText(dt.time()));
    }
    case FieldType::Double: return SyncEscapeValue(QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest));
    case FieldType::Blob:
    case FieldType::Bytes: return SyncEscapeValue(QString::fromLatin1(v.toByteArray().toBase64()));
    default: return SyncEscapeValue(kv::db::valueToString(v));
    }
}

QString SyncFieldText(kv::db::DataSet &ds, int i) { return SyncValueText(ds.value(i), ds.fieldDefs()[i].type); }

QDateTime SyncParseDateTime(const QString &text) {
    // Date and time are read apart: a date-time read as one would be put
    // through the local time zone's rules (slow, and a time in the hour the
    // clocks skip would not read at all).
    const QString s = text.trimmed();
    if (s.isEmpty()) return {};
    static const struct {
        const char *date;
        char16_t separator;
        const char *time;
    } forms[] = {
        {"yyyy-MM-dd", u' ', "HH:mm:ss.zzz"}, {"yyyy-MM-dd", u' ', "HH:mm:ss"}, {"yyyy-MM-dd", u'T', "HH:mm:ss.zzz"},
        {"yyyy-MM-dd", u'T', "HH:mm:ss"},     {"yyyy-MM-dd", u' ', "HH:mm"},    {"MM/dd/yyyy", u' ', "HH:mm:ss"},
        {"M/d/yyyy", u' ', "H:mm:ss"},
    };
    for (const auto &f : forms) {
        const qsizetype at = s.indexOf(QChar(f.separator));
        if (at < 0) continue;
        const QDate d = QDate::fromString(s.left(at), QString::fromLatin1(f.date));
        if (!d.isValid()) continue;
        const QTime t = QTime::fromString(s.mid(at + 1), QString::fromLatin1(f.time));
        if (t.isValid()) return QDateTime(d, t, Qt::UTC);
    }
    for (const char *f : {"yyyy-MM-dd", "MM/dd/yyyy", "M/d/yyyy"}) {
        const QDate d = QDate::fromString(s, QString::fromLatin1(f));
        if (d.isValid()) return QDateTime(d, QTime(0, 0), Qt::UTC);
    }
    return {};
}

QDateTime SyncSinceToDateTime(const QString &since) {
    bool ok = false;
    const double days = since.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(days) || std::fabs(days) > 3e6)
        throw std::invalid_argument("\"" + since.left(40).toStdString() + "\" is not a valid date-time number");
    // The whole part counts days from 30 December 1899, the fraction is the
    // time of day on the clock (whatever the clocks did that day).
    const double whole = std::trunc(days);
    const qint64 ms = std::llround(std::fabs(days - whole) * 86400000.0);
    return QDateTime(QDate(1899, 12, 30).addDays(qint64(whole)), QTime(0, 0), Qt::UTC).addMSecs(ms);
}

QString SyncSinceText(const QDateTime &moment) {
    const double days = double(QDate(1899, 12, 30).daysTo(moment.date())) +
                        moment.time().msecsSinceStartOfDay() / 86400000.0;
    return QString::number(days, 'g', 15);
}

QStringList SplitSyncText(const QString &text) { return text.split(QChar(Tab)); }

void GetTableChanges(kv::db::Table &table, int &Count, const QString &Since, QString &Text, TSyncSince by) {
    const QDateTime since = SyncSinceToDateTime(Since);
    // Rows the dataset holds unsaved are saved first, as moving it would.
    if (table.editing()) table.post();
    kv::db::Connection *conn = table.connection();
    if (!conn) throw kv::db::DbError(QStringLiteral("%1: no connection").arg(table.name()));
    if (!conn->connected()) conn->connect();
    if (!conn->columnNames(table.tableName()).contains(QStringLiteral("MODIFIED")))
        throw kv::db::DbError(QStringLiteral("%1: the table has no MODIFIED field").arg(table.name()));

    // The database picks the rows; a NULL MODIFIED counts as the earliest
    // time, 30 December 1899. A sync copy picks them by when it stored them
    // (a row stored before the copy kept that time: by its MODIFIED).
    const bool withNull = since <= QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    const bool byStored = by == TSyncSince::Stored && conn->columnNames(table.tableName()).contains(SyncStoredColumn);
    const QString stamp = byStored ? QStringLiteral("COALESCE(\"SYNCSTORED\", \"MODIFIED\")") : QStringLiteral("\"MODIFIED\"");
    const std::unique_ptr<kv::db::Statement> rows =
        table.select(withNull ? stamp + QStringLiteral(" >= CAST(? AS TIMESTAMP) OR ") + stamp + QStringLiteral(" IS NULL")
                              : stamp + QStringLiteral(" >= CAST(? AS TIMESTAMP)"),
                     {since});
    const QVector<kv::db::FieldDef> &defs = rows->columns();
    // The copy's own stamp is no value of the row, and a stored secret (a
    // bank or mail password) opens only on the computer that sealed it: neither
    // goes out.
    QVector<bool> left(defs.size(), false);
    for (int i = 0; i < defs.size(); ++i)
        left[i] = defs[i].name == SyncStoredColumn || !SyncCarriesColumn(table.tableName(), defs[i].name);

    QString out = SyncEscapeValue(table.tableName()) + QChar(Tab);
    for (int i = 0; i < defs.size(); ++i)
        if (!left[i]) out += SyncEscapeValue(defs[i].name) + QChar(Bs);
    out += QChar(Tab);
    int count = 0;
    QVector<QVariant> row;
    while (rows->fetch(row)) {
        for (int i = 0; i < defs.size(); ++i) {
            if (left[i]) continue;
            out += SyncValueText(row[i], defs[i].type);
            out += QChar(Bs);
        }
        out += QChar(Tab);
        ++count;
    }
    out += QStringLiteral("Records:") + QString::number(count);
    Count = count;
    Text = out;
}

void GetSyncValue(const QString &Name, const QStringList &Names, QString &Value, const QStringList &Values,
                  bool &SyncShift) {
    const qsizetype k = Names.indexOf(Name);
    if (k < 0) {
        Value.clear();
        return;
    }
    if (SyncShift || (Names.size() != Values.size() && k == Names.size() - 1)) {
        Value = Values.value(k - 1);
        SyncShift = true;
    } else {
        Value = Values.value(k);
    }
}
