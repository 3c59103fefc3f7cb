// The main data module's side of the sync table text: storing received rows.
#include "Transaction.h"
#include "Datamod.h"
#include "TableKeys.h"
#include "uSync.h"
#include <QRegularExpression>
#include <climits>

using kv::db::DataSet;
using kv::db::DbError;
using kv::db::FieldType;
using kv::db::Table;

namespace {

constexpr char16_t Bs = 0x08;

// The entries of a field or record line: split at BS, the BS that ends the
// last entry dropped.
QStringList splitEntries(const QString &line) {
    if (line.isEmpty()) return {};
    QString l = line;
    if (l.endsWith(QChar(Bs))) l.chop(1);
    return l.split(QChar(Bs));
}

// Sets field i from its text; throws when the text is no value of the field.
void setFromText(DataSet &ds, int i, const QString &raw) {
    bool isNull = false;
    const QString text = SyncUnescapeValue(raw, &isNull);
    kv::db::Field f = ds.field(i);
    if (isNull) {
        f.clear();
        return;
    }
    switch (ds.fieldDefs()[i].type) {
    case FieldType::Date:
    case FieldType::Timestamp: {
        const QDateTime dt = SyncParseDateTime(text);
        if (!dt.isValid()) throw DbError(QStringLiteral("not a date"));
        f.setValue(dt);
        break;
    }
    case FieldType::Time: {
        QTime t = QTime::fromString(text.trimmed(), QStringLiteral("HH:mm:ss.zzz"));
        if (!t.isValid()) t = QTime::fromString(text.trimmed(), QStringLiteral("HH:mm:ss"));
        if (!t.isValid()) throw DbError(QStringLiteral("not a time"));
        f.setValue(t);
        break;
    }
    case FieldType::Blob:
    case FieldType::Bytes: {
        auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) throw DbError(QStringLiteral("not Base64"));
        f.setValue(*decoded);
        break;
    }
    case FieldType::String:
    case FieldType::TextBlob: f.setValue(text); break;
    default:
        // Numbers: the data layer reads the text ("." decimals) and refuses
        // anything that is no number of the column's kind.
        f.setValue(text.trimmed().isEmpty() ? QVariant() : QVariant(text));
        break;
    }
}

// The MODIFIED of a record as wall-clock milliseconds; NULL counts as the
// earliest time. Throws for a text that is no date-time.
qint64 modifiedOf(const QString &raw, int record) {
    bool isNull = false;
    const QString text = SyncUnescapeValue(raw, &isNull);
    if (isNull || text.trimmed().isEmpty()) return LLONG_MIN;
    const QDateTime dt = SyncParseDateTime(text);
    if (!dt.isValid())
        throw DbError(QStringLiteral("Record %1 of the sync text: \"%2\" is not a valid date and time")
                          .arg(record)
                          .arg(text.left(40)));
    return dt.date().toJulianDay() * 86400000LL + dt.time().msecsSinceStartOfDay();
}

qint64 storedModified(DataSet &ds) {
    const int i = ds.fieldIndex(QStringLiteral("MODIFIED"));
    if (i < 0) return LLONG_MIN;
    const QVariant v = ds.value(i);
    if (!v.isValid() || v.isNull()) return LLONG_MIN;
    const QDateTime dt = v.toDateTime();
    return dt.date().toJulianDay() * 86400000LL + dt.time().msecsSinceStartOfDay();
}

} // namespace

void TDM::ApplyTableChanges(const QString &Name, const QStringList &Lines, int &Count) {
    QStringList lines = Lines;
    // A line break after the trailer leaves empty lines at the end.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
    if (lines.isEmpty()) throw DbError(QStringLiteral("The sync text is empty"));

    const QString tableName = SyncUnescapeValue(lines.first()).trimmed();
    if (!Name.trimmed().isEmpty() && tableName.compare(Name.trimmed(), Qt::CaseInsensitive) != 0)
        throw DbError(QStringLiteral("The sync text holds rows of %1, not of %2").arg(tableName, Name.trimmed()));
    Table *table = GetTableByName(tableName);
    if (!table) throw DbError(QStringLiteral("Unknown table \"%1\" in the sync text").arg(tableName.left(60)));

    // The rows are stored through a dataset of their own on the same
    // connection, with the module's edit and post handlers (the change markers)
    // but none of its insert defaults: received rows carry their own keys. The
    // module's dataset keeps its filter and handlers; it is closed afterwards
    // so that its next use reads the stored rows.
    Table work(table->connection(), table->tableName(), table->name() + QStringLiteral("Sync"));
    work.beforeEdit = table->beforeEdit;
    work.afterEdit = table->afterEdit;
    work.beforePost = table->beforePost;
    work.afterPost = table->afterPost;

    if (lines.size() < 4) return;

    // The whole text is checked before anything is stored: a text cut short
    // (no trailer, or fewer records than it says) or a record whose values do
    // not match the field line is refused.
    static const QRegularExpression trailerRe(QStringLiteral("^Records:(\\d+)$"));
    const auto m = trailerRe.match(lines.last().trimmed());
    const int records = int(lines.size()) - 3;
    if (!m.hasMatch() || m.captured(1).toLongLong() != records)
        throw DbError(QStringLiteral("The sync text is incomplete: its trailer does not count %1 records").arg(records));

    QStringList names = splitEntries(lines.at(1));
    for (QString &n : names) n = SyncUnescapeValue(n);
    QList<QStringList> values;
    QList<qint64> mods;
    for (int r = 2; r < lines.size() - 1; ++r) {
        QStringList v = splitEntries(lines.at(r));
        if (v.size() != names.size())
            throw DbError(QStringLiteral("Record %1 of the sync text has %2 values for %3 fields")
                              .arg(r - 1)
                              .arg(v.size())
                              .arg(names.size()));
        bool shift = false;
        QString mod;
        GetSyncValue(QStringLiteral("MODIFIED"), names, mod, v, shift);
        mods << modifiedOf(mod, r - 1);
        values << v;
    }

    // A record's row is the one with the same key: the table's own key
    // columns (a split line by its SPLITID, a transaction by its TRANS_ID),
    // FITID for a table keyed by it or without a key, or when the text lacks
    // a key column.
    QStringList keys = kv::db::keyColumnsFor(tableName);
    for (const QString &k : keys)
        if (!names.contains(k)) keys.clear();
    if (keys.isEmpty()) keys = {QStringLiteral("FITID")};
    QStringList conds;
    for (const QString &k : keys) conds << QStringLiteral("\"%1\" = ?").arg(k);
    const QString keyFilter = conds.join(QStringLiteral(" AND "));

    QVector<int> fieldOf(names.size(), -1);
    kv::db::Connection *conn = table->connection();
    if (!conn->connected()) conn->connect();
    kv::db::TransactionScope tx(*conn);
    try {
        work.setFilter(keyFilter, QVariantList(keys.size(), QString()));
        work.setFiltered(true);
        work.open();
        for (int i = 0; i < names.size(); ++i) fieldOf[i] = work.fieldIndex(names[i]);
        const int dirtyIdx = work.fieldIndex(QStringLiteral("DIRTY"));
        bool syncShift = false;
        for (int r = 0; r < values.size(); ++r) {
            const QStringList &v = values[r];
            ++Count;
            QVariantList keyValues;
            bool keyComplete = true;
            for (const QString &k : keys) {
                QString raw;
                GetSyncValue(k, names, raw, v, syncShift);
                const QString value = SyncUnescapeValue(raw);
                keyComplete = keyComplete && !value.isEmpty();
                keyValues << value;
            }

            // Only a row with the same key is this record's row; a record
            // without one never overwrites a row that merely lacks a key too.
            bool found = false;
            if (keyComplete) {
                work.setFilter(keyFilter, keyValues);
                work.first();
                found = !work.eof();
            }
            if (found) {
                if (storedModified(work) > mods[r]) continue; // the stored row is newer
                work.edit();
            } else {
                work.append();
            }
            for (int i = 0; i < names.size(); ++i) {
                if (fieldOf[i] < 0) continue;
                try {
                    setFromText(work, fieldOf[i], v[i]);
                } catch (const std::exception &) {
                    // A value that does not fit its field is left out.
                }
            }
            if (dirtyIdx >= 0) work.setValue(dirtyIdx, 0);
            work.post();
        }
        work.close();
        tx.commit();
    } catch (...) {
        try { work.cancel(); } catch (...) {}
        try { work.close(); } catch (...) {}
        tx.rollback();
        try { table->close(); } catch (...) {}
        throw;
    }
    table->close();
}
