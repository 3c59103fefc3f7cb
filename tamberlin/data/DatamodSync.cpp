// The main data module's side of the sync table text: storing received rows.
#include "Transaction.h"
#include "data/Datamod.h"
#include "data/LiveRows.h"
#include "TableKeys.h"
#include "data/uSync.h"
#include "data/UserLogon.h"
#include "data/DocumentRows.h"
#include <QHash>
#include <QSet>
#include "Clock.h"
#include "SqlText.h"
#include "Statement.h"
#include <map>
#include <memory>
#include <optional>
#include <QRegularExpression>

using kv::db::DbError;
using kv::db::FieldType;
using kv::db::FieldDef;
using kv::db::Statement;
using kv::db::Table;

namespace {

// The words a renumbering is told in: the same on a computer and on the copy.
QString RenumberedNote(const QString &type, const QString &number, const QString &renumbered) {
    const QString word = type == u"Recurring" ? QStringLiteral("recurring invoice") : type.toLower();
    return QStringLiteral("%1 number %2 was taken twice: the %3 already stored is now %4, and the one just synced keeps %2.")
        .arg(word.left(1).toUpper() + word.mid(1), number, word, renumbered);
}

constexpr char16_t Bs = 0x08;

// The entries of a field or record line: split at BS, the BS that ends the
// last entry dropped.
QStringList splitEntries(const QString &line) {
    if (line.isEmpty()) return {};
    QString l = line;
    if (l.endsWith(QChar(Bs))) l.chop(1);
    return l.split(QChar(Bs));
}

// The value of a column from its text in a record (a null QVariant for
// NULL); throws when the text is no value of the column.
QVariant valueFromText(const FieldDef &def, const QString &raw) {
    bool isNull = false;
    const QString text = SyncUnescapeValue(raw, &isNull);
    if (isNull) return {};
    QVariant v;
    switch (def.type) {
    case FieldType::Date:
    case FieldType::Timestamp: {
        const QDateTime dt = SyncParseDateTime(text);
        if (!dt.isValid()) throw DbError(QStringLiteral("not a date"));
        v = dt;
        break;
    }
    case FieldType::Time: {
        QTime t = QTime::fromString(text.trimmed(), QStringLiteral("HH:mm:ss.zzz"));
        if (!t.isValid()) t = QTime::fromString(text.trimmed(), QStringLiteral("HH:mm:ss"));
        if (!t.isValid()) throw DbError(QStringLiteral("not a time"));
        v = t;
        break;
    }
    case FieldType::Blob:
    case FieldType::Bytes: {
        auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) throw DbError(QStringLiteral("not Base64"));
        v = *decoded;
        break;
    }
    case FieldType::String:
    case FieldType::TextBlob: v = text; break;
    default:
        // Numbers: the data layer reads the text ("." decimals) and refuses
        // anything that is no number of the column's kind.
        if (!text.trimmed().isEmpty()) v = text;
        break;
    }
    return kv::db::coerceValue(v, def);
}

// The MODIFIED of a record: its wall-clock time, held as a UTC date-time so
// that no time zone rule moves it; null for NULL. Throws for a text that is no
// date-time.
QDateTime modifiedOf(const QString &raw, int record) {
    bool isNull = false;
    const QString text = SyncUnescapeValue(raw, &isNull);
    if (isNull || text.trimmed().isEmpty()) return {};
    const QDateTime dt = SyncParseDateTime(text);
    if (!dt.isValid())
        throw DbError(QStringLiteral("Record %1 of the sync text: \"%2\" is not a valid date and time")
                          .arg(record)
                          .arg(text.left(40)));
    return dt;
}

// The statements that store the records of one text in one table, each
// prepared once and run for every record of its shape. A record's shape is
// the set of columns it writes: the columns of the text whose values fit
// them, and for an insert only those that are not NULL (the others get the
// column's default).
class RecordWriter {
public:
    // columns: the table's columns that the text names, DIRTY excluded; keys:
    // the key columns. A row whose stored MODIFIED is later than the record's
    // is never overwritten; stampModified: an updated row whose MODIFIED the
    // record does not set gets the time of the update (the change markers).
    RecordWriter(kv::db::Connection &conn, const QString &table, const QStringList &columns, const QStringList &keys,
                 bool hasDirty, bool hasModified, bool stampModified, bool stampStored)
        : conn_(conn), table_(table), columns_(columns), hasDirty_(hasDirty), hasModified_(hasModified),
          stampModified_(stampModified && hasModified && !columns.contains(QStringLiteral("MODIFIED"))),
          stampStored_(stampStored), storedAt_(kv::Clock::now()) {
        QStringList conds;
        for (const QString &k : keys) conds << kv::db::sqlIdentifier(k) + QStringLiteral(" = ?");
        keyWhere_ = conds.join(QStringLiteral(" AND "));
    }

    // Updates the record's row unless it is newer, else appends the record
    // (values: one per column, shape: the columns to write). keyValues empty:
    // the record has no complete key and is appended.
    void write(const QVariantList &values, const QVector<bool> &shape, const QVariantList &keyValues,
               const QDateTime &modified) {
        try {
            if (!keyValues.isEmpty() && updateRow(values, shape, keyValues, modified)) return;
            insertRow(values, shape);
        } catch (const DbError &e) {
            throw DbError(QStringLiteral("%1: %2").arg(table_, e.message()), e.sqlCode(), e.gdsCode());
        }
    }

private:
    // True when the record's row exists: updated, or left alone as newer.
    bool updateRow(const QVariantList &values, const QVector<bool> &shape, const QVariantList &keyValues,
                   const QDateTime &modified) {
        QVariantList params;
        for (int c = 0; c < columns_.size(); ++c)
            if (shape[c]) params << values[c];
        if (stampModified_) params << kv::Clock::now();
        if (stampStored_) params << storedAt_;
        if (!params.isEmpty() || hasDirty_) {
            params << keyValues;
            // Stored times carry tenths of milliseconds, the text's whole
            // milliseconds: a stored time is not later when it is before the
            // next millisecond.
            if (hasModified_) params << (modified.isValid() ? QVariant(modified.addMSecs(1)) : QVariant());
            Statement &st = statement(updates_, shape, [&] {
                QStringList sets;
                for (int c = 0; c < columns_.size(); ++c)
                    if (shape[c]) sets << kv::db::sqlIdentifier(columns_[c]) + QStringLiteral(" = ?");
                if (hasDirty_) sets << QStringLiteral("\"DIRTY\" = 0");
                if (stampModified_) sets << QStringLiteral("\"MODIFIED\" = ?");
                if (stampStored_) sets << kv::db::sqlIdentifier(SyncStoredColumn) + QStringLiteral(" = ?");
                QString where = keyWhere_;
                if (hasModified_)
                    where += QStringLiteral(" AND (\"MODIFIED\" IS NULL OR \"MODIFIED\" < CAST(? AS TIMESTAMP))");
                return QStringLiteral("UPDATE %1 SET %2 WHERE %3 ROWS 1").arg(kv::db::sqlIdentifier(table_), sets.join(u','), where);
            });
            st.execute(params);
            if (st.rowsAffected() > 0) return true;
        }
        if (!exists_) {
            exists_ = std::make_unique<Statement>(conn_);
            exists_->prepare(QStringLiteral("SELECT FIRST 1 1 FROM %1 WHERE %2").arg(kv::db::sqlIdentifier(table_), keyWhere_));
        }
        exists_->execute(keyValues);
        QVector<QVariant> row;
        const bool found = exists_->fetch(row);
        exists_->closeCursor();
        return found;
    }

    void insertRow(const QVariantList &values, const QVector<bool> &shape) {
        QVector<bool> written = shape;
        QVariantList params;
        for (int c = 0; c < columns_.size(); ++c) {
            written[c] = shape[c] && !values[c].isNull();
            if (written[c]) params << values[c];
        }
        if (stampStored_) params << storedAt_;
        Statement &st = statement(inserts_, written, [&] {
            QStringList cols, marks;
            for (int c = 0; c < columns_.size(); ++c) {
                if (!written[c]) continue;
                cols << kv::db::sqlIdentifier(columns_[c]);
                marks << QStringLiteral("?");
            }
            if (hasDirty_) {
                cols << QStringLiteral("\"DIRTY\"");
                marks << QStringLiteral("0");
            }
            if (stampStored_) {
                cols << kv::db::sqlIdentifier(SyncStoredColumn);
                marks << QStringLiteral("?");
            }
            return cols.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(kv::db::sqlIdentifier(table_))
                                  : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                        .arg(kv::db::sqlIdentifier(table_), cols.join(u','), marks.join(u','));
        });
        st.execute(params);
    }

    template <class MakeSql>
    Statement &statement(std::map<QVector<bool>, std::unique_ptr<Statement>> &cache, const QVector<bool> &shape,
                         MakeSql makeSql) {
        auto &st = cache[shape];
        if (!st) {
            st = std::make_unique<Statement>(conn_);
            st->prepare(makeSql());
        }
        return *st;
    }

    kv::db::Connection &conn_;
    QString table_;
    QStringList columns_;
    bool hasDirty_, hasModified_, stampModified_, stampStored_;
    QDateTime storedAt_;
    QString keyWhere_;
    std::map<QVector<bool>, std::unique_ptr<Statement>> updates_, inserts_;
    std::unique_ptr<Statement> exists_;
};

// The table a deletion names, when the sync carries its deletions: a data
// file table with one key column and change markers (names from this list
// alone reach the SQL).
std::optional<std::pair<QString, QString>> deletedRowTable(const QString &name) {
    const QString wanted = name.trimmed();
    for (const QString &t : kv::db::dataFileTables()) {
        if (t.compare(wanted, Qt::CaseInsensitive) != 0) continue;
        const QStringList keys = kv::db::keyColumnsFor(t);
        if (keys.size() != 1 || t == SyncDeletedTable || !SyncCarriesTable(t)) return std::nullopt;
        return std::pair{t, keys.first()};
    }
    return std::nullopt;
}

// The schedule of a recurring document's row, by its OTRANS_ID.
struct TSchedule {
    QString otransId;
    QVariant last, next;
};

std::optional<TSchedule> scheduleOf(kv::db::Connection &db, const QString &otransId) {
    if (otransId.isEmpty()) return std::nullopt;
    // Locked first: a due run or a Create of the template waits for the
    // apply, or the apply reads what they committed.
    const auto r = db.rows(QStringLiteral("SELECT RECURLASTCREATE, RECURNEXTCREATE FROM ORDERS WHERE OTRANS_ID = ? "
                                          "AND TRANS_TYPE = 'Recurring' WITH LOCK"),
                           {otransId});
    if (r.isEmpty()) return std::nullopt;
    return TSchedule{otransId, r[0][0], r[0][1]};
}

// Puts back the later of the stored and the written dates of a schedule, and
// stamps the row when that changed what was written, so that the other
// computers take it too.
void keepLaterSchedule(kv::db::Connection &db, const TSchedule &before, const QDateTime &now, bool stampStored) {
    const QString later = QStringLiteral("CASE WHEN CAST(? AS TIMESTAMP) IS NOT NULL AND (%1 IS NULL OR %1 < CAST(? AS TIMESTAMP)) "
                                         "THEN CAST(? AS TIMESTAMP) ELSE %1 END");
    QVariantList params{before.last, before.last, before.last, before.next, before.next, before.next, now};
    if (stampStored) params << now;
    params << before.otransId << before.last << before.last << before.next << before.next;
    db.execute(QStringLiteral("UPDATE ORDERS SET RECURLASTCREATE = %1, RECURNEXTCREATE = %2, MODIFIED = ?%3 WHERE OTRANS_ID = ? "
                              "AND TRANS_TYPE = 'Recurring' AND ((CAST(? AS TIMESTAMP) IS NOT NULL AND (RECURLASTCREATE IS NULL OR "
                              "RECURLASTCREATE < CAST(? AS TIMESTAMP))) OR (CAST(? AS TIMESTAMP) IS NOT NULL AND "
                              "(RECURNEXTCREATE IS NULL OR RECURNEXTCREATE < CAST(? AS TIMESTAMP))))")
                   .arg(later.arg(QStringLiteral("RECURLASTCREATE")), later.arg(QStringLiteral("RECURNEXTCREATE")),
                        stampStored ? QStringLiteral(", SYNCSTORED = ?") : QString()),
               params);
}

} // namespace

void TDM::ApplyTableChanges(const QString &Name, const QStringList &Lines, int &Count, bool OnSyncCopy) {
    QStringList lines = Lines;
    // A line break after the trailer leaves empty lines at the end.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
    if (lines.isEmpty()) throw DbError(QStringLiteral("The sync text is empty"));

    const QString tableName = SyncUnescapeValue(lines.first()).trimmed();
    if (!Name.trimmed().isEmpty() && tableName.compare(Name.trimmed(), Qt::CaseInsensitive) != 0)
        throw DbError(QStringLiteral("The sync text holds rows of %1, not of %2").arg(tableName, Name.trimmed()));
    // The list of deleted rows has no dataset of its own.
    std::unique_ptr<Table> deletions;
    Table *table = GetTableByName(tableName);
    if (!table && tableName.compare(SyncDeletedTable, Qt::CaseInsensitive) == 0) {
        deletions = std::make_unique<Table>(&IBDatabase1, SyncDeletedTable, QStringLiteral("TableSyncDeleted"));
        table = deletions.get();
    }
    if (!table) throw DbError(QStringLiteral("Unknown table \"%1\" in the sync text").arg(tableName.left(60)));

    if (lines.size() < 4) return;

    // The whole text is checked before anything is stored: a text cut short
    // (no trailer, or fewer records than it says) or a record whose values do
    // not match the field line is refused.
    static const QRegularExpression trailerRe(QStringLiteral("^Records:(\\d+)$"));
    const auto m = trailerRe.match(lines.last().trimmed());
    const int records = int(lines.size()) - 3;
    if (!m.hasMatch() || m.captured(1).toLongLong() != records)
        throw DbError(QStringLiteral("The sync text is incomplete: its trailer does not count %1 records").arg(records));

    // The receiver's now, as the wall-clock time the text's stamps are read in.
    const QDateTime now = kv::Clock::now();
    const QDateTime nowWall(now.date(), now.time(), Qt::UTC);
    QStringList names = splitEntries(lines.at(1));
    for (QString &n : names) n = SyncUnescapeValue(n);
    QList<QStringList> values;
    QList<QDateTime> mods;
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
        // No stamp counts as later than the receiver's now.
        QDateTime stamp = modifiedOf(mod, r - 1);
        if (stamp.isValid() && stamp > nowWall) stamp = nowWall;
        mods << stamp;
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

    kv::db::Connection *conn = table->connection();
    if (!conn->connected()) conn->connect();
    kv::db::TransactionScope tx(*conn);
    try {
        // What this apply deletes is no deletion of this file's own.
        conn->scalar(QStringLiteral("SELECT RDB$SET_CONTEXT('USER_TRANSACTION', 'SYNCAPPLY', '1') FROM RDB$DATABASE"));
        // The columns come from the database: a name of the text that is no
        // column of the table is left out, and none reaches the SQL.
        const QString sqlTable = table->tableName();
        QVector<FieldDef> defs;
        {
            Statement probe(*conn);
            probe.prepare(QStringLiteral("SELECT * FROM %1").arg(kv::db::sqlIdentifier(sqlTable)));
            defs = probe.columns();
        }
        auto columnIndex = [&defs](const QString &name) {
            for (int c = 0; c < defs.size(); ++c)
                if (defs[c].name.compare(name, Qt::CaseInsensitive) == 0) return c;
            return -1;
        };
        for (const QString &k : keys)
            if (columnIndex(k) < 0)
                throw DbError(QStringLiteral("%1: the rows of the sync text cannot be matched: the table has no column %2")
                                  .arg(sqlTable, k));
        const bool hasDirty = columnIndex(QStringLiteral("DIRTY")) >= 0;
        const bool hasModified = columnIndex(QStringLiteral("MODIFIED")) >= 0;
        // No stored stamp counts as later than now. A row changed here since
        // an apply last stored it (DIRTY 1) was changed on this computer while
        // its clock ran ahead: the change counts as made now, and goes out. Any
        // other stamp later than now was never the time of a write here (a file
        // made with later dates): it counts as no stamp, and wins no conflict.
        if (hasModified) {
            const QString stamped = kv::db::sqlIdentifier(sqlTable);
            if (hasDirty)
                conn->execute(
                    QStringLiteral("UPDATE %1 SET \"MODIFIED\" = ? WHERE \"MODIFIED\" > ? AND \"DIRTY\" = 1").arg(stamped),
                    {now, now});
            conn->execute(QStringLiteral("UPDATE %1 SET \"MODIFIED\" = NULL WHERE \"MODIFIED\" > ?").arg(stamped), {now});
        }

        // The columns the text sets, each from the last entry that names it;
        // DIRTY is always 0.
        QStringList columns;
        QVector<FieldDef> columnDefs;
        QVector<int> entryOf;
        for (int i = 0; i < names.size(); ++i) {
            const int c = columnIndex(names[i]);
            if (c < 0 || defs[c].name == u"DIRTY" || defs[c].name == SyncStoredColumn ||
                !SyncCarriesColumn(sqlTable, defs[c].name))
                continue;
            const int known = int(columns.indexOf(defs[c].name));
            if (known >= 0) {
                entryOf[known] = i;
                continue;
            }
            columns << defs[c].name;
            columnDefs << defs[c];
            entryOf << i;
        }

        const int modifiedColumn = int(columns.indexOf(QStringLiteral("MODIFIED")));
        const bool stampStored = OnSyncCopy && columnIndex(SyncStoredColumn) >= 0;
        RecordWriter writer(*conn, sqlTable, columns, keys, hasDirty, hasModified, bool(table->afterEdit), stampStored);
        const bool isDeletions = sqlTable.compare(SyncDeletedTable, Qt::CaseInsensitive) == 0;
        std::map<QString, std::unique_ptr<Statement>> deletes;
        bool syncShift = false;
        QVariantList rowValues(columns.size());
        QVector<bool> shape(columns.size());
        const bool isOrders = sqlTable == u"ORDERS";
        // The documents whose rows this apply writes or deletes: their totals
        // and balances are derived again at the end.
        QSet<QString> documents;
        // The events whose rows this apply writes or deletes: their reminders
        // are written again from what is stored.
        QSet<QString> events;
        auto recordValue = [&](const QStringList &v, const QString &name) {
            QString raw;
            GetSyncValue(name, names, raw, v, syncShift);
            return SyncUnescapeValue(raw).trimmed();
        };
        // The numbers of the text's documents, by type: a document of this
        // file renumbered because of one of them takes a number above them all.
        QHash<QString, QStringList> textNumbers;
        // The number the text gives each row (by type, then OTRANS_ID): a
        // document of this file that the text renumbers takes that number.
        QHash<QString, QHash<QString, QString>> textNumberOf;
        if (isOrders)
            for (const QStringList &v : values) {
                const QString type = recordValue(v, QStringLiteral("TRANS_TYPE"));
                const QString column = SeriesNumberColumn(type);
                if (column.isEmpty()) continue;
                textNumbers[type] << recordValue(v, column);
                textNumberOf[type].insert(recordValue(v, QStringLiteral("OTRANS_ID")), recordValue(v, column));
            }
        const QDateTime stampNow = kv::Clock::now();
        for (int r = 0; r < values.size(); ++r) {
            const QStringList &v = values[r];
            ++Count;
            if (sqlTable == u"ORDERS" || sqlTable == u"ITEMS") documents.insert(recordValue(v, QStringLiteral("OUNIQUE_ID")));
            if (sqlTable == u"EVENTS") events.insert(recordValue(v, QStringLiteral("EVENTID")));
            // A number this file gave another document stays with neither
            // lost: this file's document takes the next free number, said in
            // words, and carries it to the other computers.
            std::optional<TSchedule> before;
            if (isOrders) {
                const QString type = recordValue(v, QStringLiteral("TRANS_TYPE"));
                const QString column = SeriesNumberColumn(type);
                const QString number = column.isEmpty() ? QString() : recordValue(v, column);
                const QString otransId = recordValue(v, QStringLiteral("OTRANS_ID"));
                if (!number.isEmpty() && SeriesNumberTaken(*conn, type, number, otransId)) {
                    for (const QVariantList &mine :
                         conn->rows(QStringLiteral("SELECT OTRANS_ID, OUNIQUE_ID FROM ORDERS WHERE TRANS_TYPE = ? AND TRIM(%1) = ? AND "
                                                   "OTRANS_ID IS DISTINCT FROM ?")
                                        .arg(column),
                                    {type, number, otransId})) {
                        const QString mineKey = mine.value(0).toString().trimmed();
                        QString renumbered = textNumberOf.value(type).value(mineKey);
                        if (renumbered.isEmpty() || renumbered == number || SeriesNumberTaken(*conn, type, renumbered, mineKey))
                            renumbered = NextFreeSeriesNumber(*conn, type, number, textNumbers.value(type));
                        // An invoice that carries its own number in TRANS_ID too (the
                        // number its PDF and mail show) takes the new one there as well.
                        const bool invoice = column == u"INVOICE_ID";
                        QVariantList params{renumbered};
                        if (invoice) params << number << renumbered;
                        params << stampNow;
                        if (stampStored) params << stampNow;
                        params << mine.value(0);
                        conn->execute(QStringLiteral("UPDATE ORDERS SET %1 = ?%2, MODIFIED = ?%3 WHERE OTRANS_ID = ?")
                                          .arg(column,
                                               invoice ? QStringLiteral(", TRANS_ID = CASE WHEN TRIM(TRANS_ID) = ? THEN ? ELSE TRANS_ID END")
                                                       : QString(),
                                               stampStored ? QStringLiteral(", SYNCSTORED = ?") : QString()),
                                      params);
                        // An invoice's payments and credits name it by its number: they follow.
                        if (type == u"Invoice")
                            conn->execute(QStringLiteral("UPDATE ORDERS SET INVOICE_ID = ?, MODIFIED = ?%1 WHERE OUNIQUE_ID = ? AND "
                                                         "TRANS_TYPE IN ('Payment', 'Credit') AND TRIM(INVOICE_ID) = ?")
                                              .arg(stampStored ? QStringLiteral(", SYNCSTORED = ?") : QString()),
                                          stampStored ? QVariantList{renumbered, stampNow, stampNow, mine.value(1), number}
                                                      : QVariantList{renumbered, stampNow, mine.value(1), number});
                        SyncNotes << RenumberedNote(type, number, renumbered);
                    }
                }
                before = scheduleOf(*conn, otransId);
            }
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
            if (!keyComplete) keyValues.clear();

            for (int c = 0; c < columns.size(); ++c) {
                try {
                    rowValues[c] = valueFromText(columnDefs[c], v[entryOf[c]]);
                    if (c == modifiedColumn && mods[r].isValid()) rowValues[c] = kv::db::coerceValue(mods[r], columnDefs[c]);
                    shape[c] = true;
                } catch (const std::exception &) {
                    // A value that does not fit its column is left out.
                    rowValues[c] = QVariant();
                    shape[c] = false;
                }
            }
            // A deletion takes the row it names, wherever it is; one that
            // names a table the sync does not carry is neither kept nor done.
            std::optional<std::pair<QString, QString>> target;
            QString key;
            if (isDeletions) {
                QString tableText, keyText;
                GetSyncValue(QStringLiteral("TABLENAME"), names, tableText, v, syncShift);
                GetSyncValue(QStringLiteral("ROWKEY"), names, keyText, v, syncShift);
                target = deletedRowTable(SyncUnescapeValue(tableText));
                key = SyncUnescapeValue(keyText);
                if (!target) continue;
            }
            writer.write(rowValues, shape, keyValues, mods[r]);
            // A schedule never moves back: of the two, the later dates stay.
            if (before) keepLaterSchedule(*conn, *before, stampNow, stampStored);
            if (isDeletions) {
                if (target && !key.isEmpty() && conn->hasTable(target->first)) {
                    if (target->first == u"EVENTS") events.insert(key);
                    if (target->first == u"ORDERS" || target->first == u"ITEMS")
                        for (const QVariantList &d :
                             conn->rows(QStringLiteral("SELECT OUNIQUE_ID FROM %1 WHERE %2 = ?")
                                            .arg(kv::db::sqlIdentifier(target->first), kv::db::sqlIdentifier(target->second)),
                                        {key}))
                            documents.insert(d.value(0).toString().trimmed());
                    auto &st = deletes[target->first];
                    if (!st) {
                        st = std::make_unique<Statement>(*conn);
                        st->prepare(QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                                        .arg(kv::db::sqlIdentifier(target->first), kv::db::sqlIdentifier(target->second)));
                    }
                    st->execute({key});
                }
            }
        }
        // A data file's balances are the sums of its own rows, whatever the
        // other computer's row said.
        if (!OnSyncCopy && (isDeletions || sqlTable == u"PERSONAL" || sqlTable == u"ACCOUNTS"))
            // unstamped: each data file's own sums
            conn->execute(QStringLiteral(
                "UPDATE ACCOUNTS SET ENDBALANCE = (SELECT COALESCE(SUM(P.AMOUNT), 0) FROM PERSONAL P "
                "WHERE P.ACCOUNTID = ACCOUNTS.ACCOUNTID AND " KV_LIVE("P") ") "
                "WHERE ENDBALANCE IS DISTINCT FROM (SELECT COALESCE(SUM(P.AMOUNT), 0) FROM PERSONAL P "
                "WHERE P.ACCOUNTID = ACCOUNTS.ACCOUNTID AND " KV_LIVE("P") ")"));
        // A data file's documents: totals from their lines, balances from
        // their payments, whatever the other computer's rows said.
        if (!OnSyncCopy) {
            documents.remove(QString());
            for (const QString &doc : std::as_const(documents)) {
                StoreDocumentTotalsFromLines(*conn, doc);
                StoreDocumentBalance(*conn, doc);
            }
        }
        // A data file's reminders are its events' (SaveEventReminders), as the
        // events now stand; the reminders themselves are not carried.
        if (!OnSyncCopy && conn == &IBDatabase1 && conn->hasTable(QStringLiteral("REMINDERS"))) {
            events.remove(QString());
            for (const QString &id : std::as_const(events)) {
                QueryPrep(Query1, QStringLiteral("SELECT * FROM EVENTS WHERE EVENTID = :EVENTID"), false);
                Query1.setParam(QStringLiteral("EVENTID"), id);
                Query1.open();
                if (!Query1.eof())
                    SaveEventReminders(Query1, QString());
                else
                    conn->execute(QStringLiteral("DELETE FROM REMINDERS WHERE LOCALID = ? AND TRANSTYPE = 'event'"), {id});
                Query1.close();
            }
        }
        // The users rule holds after an apply as after any change to USERS:
        // known types, and a live administrator.
        if (sqlTable == u"USERS") {
            bool administrator = false;
            for (const QVariantList &u : conn->rows(QStringLiteral("SELECT USERTYPE FROM USERS WHERE " KV_LIVE_ROWS))) {
                if (const QString why = UserTypeRefusal(u.value(0).toString()); !why.isEmpty())
                    throw DbError(QStringLiteral("USERS: ") + why);
                administrator = administrator || IsAdministratorType(u.value(0).toString());
            }
            if (!administrator)
                throw DbError(QStringLiteral("USERS: the rows would leave the data file without an administrator"));
        }
        conn->scalar(QStringLiteral("SELECT RDB$SET_CONTEXT('USER_TRANSACTION', 'SYNCAPPLY', NULL) FROM RDB$DATABASE"));
        tx.commit();
    } catch (...) {
        tx.rollback();
        try { table->close(); } catch (...) {}
        throw;
    }
    // The module's dataset reads the stored rows at its next use.
    table->close();
}
