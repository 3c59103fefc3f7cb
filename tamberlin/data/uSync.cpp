#include "uSync.h"
#include "DbError.h"
#include "Money.h"
#include "SqlDataSet.h"
#include <QLocale>
#include <cmath>
#include <stdexcept>

namespace {
constexpr char16_t Esc = 0x1B;
constexpr char16_t Tab = 0x09;
constexpr char16_t Bs = 0x08;

// Local wall-clock time as milliseconds on one line, without time zone rules.
qint64 wallClockMs(const QDateTime &dt) {
    return dt.date().toJulianDay() * 86400000LL + dt.time().msecsSinceStartOfDay();
}
} // namespace

QString SyncEscapeValue(const QString &text, bool isNull) {
    if (isNull) return {};
    if (text.isEmpty()) return QString(QChar(Esc)) + u'0';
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

QString SyncFieldText(kv::db::DataSet &ds, int i) {
    using kv::db::FieldType;
    const QVariant v = ds.value(i);
    if (!v.isValid() || v.isNull()) return {};
    const FieldType t = ds.fieldDefs()[i].type;
    QString s;
    switch (t) {
    case FieldType::Date: s = v.toDate().toString(QStringLiteral("yyyy-MM-dd")); break;
    case FieldType::Time: s = v.toTime().toString(QStringLiteral("HH:mm:ss.zzz")); break;
    case FieldType::Timestamp: s = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")); break;
    case FieldType::Double: s = QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest); break;
    case FieldType::Blob:
    case FieldType::Bytes: s = QString::fromLatin1(v.toByteArray().toBase64()); break;
    default: s = kv::db::valueToString(v); break;
    }
    return SyncEscapeValue(s, false);
}

QDateTime SyncParseDateTime(const QString &text) {
    const QString s = text.trimmed();
    if (s.isEmpty()) return {};
    static const char *const forms[] = {
        "yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss.zzz", "yyyy-MM-ddTHH:mm:ss",
        "yyyy-MM-dd HH:mm",        "MM/dd/yyyy HH:mm:ss", "M/d/yyyy H:mm:ss",
    };
    for (const char *f : forms) {
        QDateTime dt = QDateTime::fromString(s, QString::fromLatin1(f));
        if (dt.isValid()) return dt;
    }
    for (const char *f : {"yyyy-MM-dd", "MM/dd/yyyy", "M/d/yyyy"}) {
        QDate d = QDate::fromString(s, QString::fromLatin1(f));
        if (d.isValid()) return QDateTime(d, QTime(0, 0));
    }
    return {};
}

QDateTime SyncSinceToDateTime(const QString &since) {
    bool ok = false;
    const double days = since.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(days) || std::fabs(days) > 3e6)
        throw std::invalid_argument("\"" + since.left(40).toStdString() + "\" is not a valid date-time number");
    // The whole part counts days from 30 December 1899, the fraction is the time of day.
    const double whole = std::trunc(days);
    const qint64 ms = std::llround(std::fabs(days - whole) * 86400000.0);
    return QDateTime(QDate(1899, 12, 30).addDays(qint64(whole)), QTime(0, 0)).addMSecs(ms);
}

QStringList SplitSyncText(const QString &text) { return text.split(QChar(Tab)); }

void GetTableChanges(kv::db::DataSet &table, int &Count, const QString &Since, QString &Text) {
    const qint64 since = wallClockMs(SyncSinceToDateTime(Since));
    if (!table.active()) table.open();
    const int modIdx = table.fieldIndex(QStringLiteral("MODIFIED"));
    if (modIdx < 0) throw kv::db::DbError(QStringLiteral("%1: the table has no MODIFIED field").arg(table.name()));
    const qint64 earliest = wallClockMs(QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    const QString tableName = [&]() {
        if (auto *t = dynamic_cast<kv::db::Table *>(&table)) return t->tableName();
        return table.name();
    }();

    QString out = SyncEscapeValue(tableName) + QChar(Tab);
    for (const auto &def : table.fieldDefs()) out += SyncEscapeValue(def.name) + QChar(Bs);
    out += QChar(Tab);

    int count = 0;
    const int n = table.fieldCount();
    for (table.first(); !table.eof(); table.next()) {
        const QVariant m = table.value(modIdx);
        const qint64 mod = (m.isValid() && !m.isNull()) ? wallClockMs(m.toDateTime()) : earliest;
        if (mod < since) continue;
        for (int i = 0; i < n; ++i) out += SyncFieldText(table, i) + QChar(Bs);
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
