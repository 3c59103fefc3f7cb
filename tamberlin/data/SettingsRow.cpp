/*
 * Writes a caller's chosen columns into the one live GLOBALS row. The table's own column list is
 * read first; the given names are matched against it and their values coerced, and markers,
 * unknown names and values a column cannot take are dropped. The remaining columns go out in one
 * UPDATE whose WHERE compares each with its new value. When no live row exists, they go out in one
 * INSERT that also gives the row a new FITID and DELETED 0. No transaction is opened when nothing
 * is left to write.
 */
#include "data/SettingsRow.h"
#include "Clock.h"
#include "Connection.h"
#include "DataSet.h"
#include "data/LiveRows.h"
#include "SqlText.h"
#include "Statement.h"
#include "Transaction.h"
#include "UniqueId.h"
#include <QSet>

bool StoreSettingsFields(kv::db::Connection &db, const TSettingsFields &fields, TSettingsStamp stamp) {
    using kv::db::FieldDef;
    static const QSet<QString> markers{QStringLiteral("DIRTY"), QStringLiteral("MODIFIED"), QStringLiteral("SYNCSTORED"),
                                       QStringLiteral("DELETED"), QStringLiteral("FITID")};
    QVector<FieldDef> defs;
    {
        kv::db::Statement st(db);
        st.prepare(QStringLiteral("SELECT * FROM GLOBALS"));
        // The column definitions are taken from the prepared statement. A name that matches none
        // of them is skipped below.
        defs = st.columns();
    }
    // The columns to write, each once with its last value.
    QList<const FieldDef *> columns;
    QVariantList values;
    for (const auto &[name, value] : fields) {
        const FieldDef *def = nullptr;
        for (const FieldDef &d : defs)
            if (d.name.compare(name.trimmed(), Qt::CaseInsensitive) == 0) def = &d;
        if (!def || markers.contains(def->name.toUpper())) continue;
        QVariant stored;
        try {
            stored = kv::db::coerceValue(value, *def);
        } catch (const kv::db::DbError &) {
            continue; // a value the column cannot take
        }
        // Columns are told apart by their definition. For example, "memo" and then "MEMO " write
        // one column, holding the second value.
        if (const qsizetype at = columns.indexOf(def); at >= 0) {
            values[at] = stored;
        } else {
            columns << def;
            values << stored;
        }
    }
    if (columns.isEmpty()) return false;

    const bool stamped = stamp == TSettingsStamp::Stamped;
    kv::db::TransactionScope tx(db);
    QStringList sets, differs;
    QVariantList params = values;
    for (const FieldDef *def : columns) {
        const QString column = kv::db::sqlIdentifier(def->name);
        sets << column + QStringLiteral(" = ?");
        // A blob is written without comparing it first.
        differs << (def->isBlob() ? QStringLiteral("1 = 1") : column + QStringLiteral(" IS DISTINCT FROM ?"));
    }
    // Every WHERE placeholder comes after every SET placeholder, so the compared values are
    // appended after the set ones. A blob has no placeholder in the WHERE. One blob makes the OR
    // true, so the row is written even when nothing differs.
    for (qsizetype i = 0; i < columns.size(); ++i)
        if (!columns[i]->isBlob()) params << values[i];
    if (stamped) {
        sets << QStringLiteral("DIRTY = 1") << QStringLiteral("MODIFIED = ?");
        // MODIFIED's placeholder falls right after the set values and before the compared ones.
        // For example, a text column A and a blob B give the params a, b, now, a.
        params.insert(values.size(), kv::Clock::now());
    }
    bool wrote = false;
    // Without a live row there is nothing to compare against, so every kept value is inserted as a
    // new row.
    if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM GLOBALS WHERE " KV_LIVE_ROWS)).toLongLong() == 0) {
        QStringList names, marks;
        QVariantList inserted;
        for (qsizetype i = 0; i < columns.size(); ++i) {
            names << kv::db::sqlIdentifier(columns[i]->name);
            inserted << values[i];
        }
        names << QStringLiteral("FITID") << QStringLiteral("DELETED");
        inserted << kv::newUniqueId() << 0;
        if (stamped) {
            names << QStringLiteral("DIRTY") << QStringLiteral("MODIFIED");
            inserted << 1 << kv::Clock::now();
        }
        for (qsizetype i = 0; i < names.size(); ++i) marks << QStringLiteral("?");
        // stamped: MODIFIED among the names unless the caller asked for none
        db.execute(QStringLiteral("INSERT INTO GLOBALS (%1) VALUES (%2)").arg(names.join(u','), marks.join(u',')), inserted);
        wrote = true;
    } else {
        // stamped: MODIFIED among the sets unless the caller asked for none
        wrote = db.execute(QStringLiteral("UPDATE GLOBALS SET %1 WHERE " KV_LIVE_ROWS " AND (%2)")
                               .arg(sets.join(QStringLiteral(", ")), differs.join(QStringLiteral(" OR "))),
                           params) > 0;
    }
    tx.commit();
    return wrote;
}
