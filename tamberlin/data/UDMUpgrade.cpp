#include "data/UDMUpgrade.h"
#include "data/LiveRows.h"
#include "DBFuncs.h"
#include "data/Funcs.h"
#include "Clock.h"
#include "DataSet.h"
#include "Paths.h"
#include "SqlText.h"
#include "Statement.h"
#include "TableKeys.h"
#include "Transaction.h"
#include "UniqueId.h"
#include <QDebug>
#include <QDir>
#include <QHash>
#include <QSet>

using kv::db::Connection;
using kv::db::DbError;
using kv::db::FieldType;
using kv::db::Statement;

namespace {

const QString AddrBook2 = QStringLiteral("ADDRBOOK2");

// Disconnects and drops the idle pooled attachment too, so that nothing of
// this process keeps the file open.
void detach(Connection &c) {
    const QString path = c.databasePath();
    try { c.disconnect(); } catch (...) {}
    if (!path.isEmpty()) Connection::releasePooled(path);
}

struct Column {
    QString name;
    FieldType type;
    int size;
};

QList<Column> columnsOf(Connection &c, const QString &table) {
    Statement st(c);
    st.prepare(QStringLiteral("SELECT * FROM %1").arg(kv::db::sqlIdentifier(table)));
    QList<Column> out;
    for (const auto &d : st.columns()) out << Column{d.name, d.type, d.size};
    st.unprepare();
    return out;
}

struct Index {
    QString table, name;
    bool unique;
};

// The active indexes of a table that no constraint uses.
QList<Index> plainIndexes(Connection &c, const QString &table) {
    QList<Index> out;
    for (const auto &r : c.rows(QStringLiteral(
             "SELECT TRIM(I.RDB$INDEX_NAME), COALESCE(I.RDB$UNIQUE_FLAG, 0) FROM RDB$INDICES I WHERE I.RDB$RELATION_NAME = ? "
             "AND COALESCE(I.RDB$SYSTEM_FLAG, 0) = 0 AND COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0 "
             "AND NOT EXISTS (SELECT 1 FROM RDB$RELATION_CONSTRAINTS RC WHERE RC.RDB$INDEX_NAME = I.RDB$INDEX_NAME)"),
             {table}))
        out << Index{table, r.value(0).toString(), r.value(1).toInt() == 1};
    return out;
}

qint64 rowCount(Connection &c, const QString &table) {
    return c.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(kv::db::sqlIdentifier(table))).toLongLong();
}

// ---- unique keys ----------------------------------------------------------------

// The groups of rows that share a value of the columns (all of them not
// NULL: rows with a NULL in the key never clash), with their counts.
QVector<QVariantList> sharedKeys(Connection &c, const QString &table, const QStringList &columns) {
    QStringList cols, notNull;
    for (const QString &col : columns) {
        cols << kv::db::sqlIdentifier(col);
        notNull << kv::db::sqlIdentifier(col) + QStringLiteral(" IS NOT NULL");
    }
    return c.rows(QStringLiteral("SELECT %1, COUNT(*) FROM %2 WHERE %3 GROUP BY %1 HAVING COUNT(*) > 1")
                      .arg(cols.join(u','), kv::db::sqlIdentifier(table), notNull.join(QStringLiteral(" AND "))));
}

QString keyText(const QVariantList &group, int columns) {
    QStringList parts;
    for (int i = 0; i < columns; ++i) parts << kv::db::valueToString(group.value(i));
    return parts.join(u'|');
}

// Turns a unique index of the new database back on. Rows that share a key
// lose nothing: when the key is the table's own ID column, the rows after the
// first (a live row before a deleted one, then the one stored first) get new
// IDs; several budgets of one category and month are merged into one row
// holding their sum; any other shared key leaves the index off and the rows
// as they are.
// Each is written to UPGRADELOG and the server's log. Returns the rows merged
// away (the copy's row count check expects them gone).
qint64 activateUnique(Connection &c, const Index &idx, const QString &dataFile) {
    auto activate = [&] { c.execute(QStringLiteral("ALTER INDEX %1 ACTIVE").arg(kv::db::sqlIdentifier(idx.name))); };
    const QStringList columns = c.indexColumns(idx.name);
    QVector<QVariantList> groups;
    try {
        activate();
        return 0;
    } catch (const DbError &) {
        // The change is refused at its commit: drop it, then see why.
        c.rollback();
        groups = sharedKeys(c, idx.table, columns);
        if (groups.isEmpty()) throw; // not a matter of shared keys
    }

    const bool hasLog = c.hasTable(QStringLiteral("UPGRADELOG"));
    auto log = [&](const QString &key, qint64 rows, const QString &action, const QVariant &newKey) {
        if (!hasLog) return;
        c.execute(QStringLiteral("INSERT INTO UPGRADELOG (LOGID, LOGDATE, TABLENAME, INDEXNAME, KEYVALUE, ROWSFOUND, ACTION, "
                                 "NEWKEY) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                  {kv::newUniqueId(), kv::Clock::now(), idx.table, idx.name, key.left(1024), rows, action, newKey});
    };

    if (columns.size() == 1 && kv::db::keyColumnsFor(idx.table) == columns) {
        const QString col = kv::db::sqlIdentifier(columns.first());
        const QString order = c.columnNames(idx.table).contains(QStringLiteral("DELETED"))
                                  ? QStringLiteral("ORDER BY IIF(\"DELETED\" = 1, 0, 1), RDB$DB_KEY DESC")
                                  : QStringLiteral("ORDER BY RDB$DB_KEY DESC");
        kv::db::TransactionScope tx(c);
        for (const QVariantList &g : groups) {
            const qint64 rows = g.value(1).toLongLong();
            for (qint64 n = 1; n < rows; ++n) {
                const QString fresh = kv::newUniqueId();
                c.execute(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %2 = ? %3 ROWS 1").arg(kv::db::sqlIdentifier(idx.table), col, order),
                          {fresh, g.value(0)});
                log(g.value(0).toString(), rows, QStringLiteral("NEWKEY"), fresh);
            }
            qWarning().noquote() << QStringLiteral("Upgrade of %1: %2 rows of %3 shared the key %4 = \"%5\"; "
                                                   "all but one got a new key (see UPGRADELOG)")
                                        .arg(dataFile)
                                        .arg(rows)
                                        .arg(idx.table, columns.first(), g.value(0).toString());
        }
        tx.commit();
        activate();
        return 0;
    }

    if (idx.table == QLatin1String("BUDGET") && columns == QStringList{QStringLiteral("CATID"), QStringLiteral("TRANSDATE")}) {
        // Several budgets of one category and month: the page showed the sum
        // of the live ones. One row keeps that sum (a live row before a
        // deleted one, then the one stored last); the others go.
        kv::db::TransactionScope tx(c);
        qint64 removed = 0;
        for (const QVariantList &g : groups) {
            const QVariantList key{g.value(0), g.value(1)};
            const QVariant sum = c.scalar(QStringLiteral("SELECT SUM(AMOUNT) FROM BUDGET WHERE CATID = ? AND TRANSDATE = ? "
                                                         "AND " KV_LIVE_ROWS),
                                          key);
            const QVariant keep = c.scalar(QStringLiteral("SELECT FIRST 1 RDB$DB_KEY FROM BUDGET WHERE CATID = ? AND "
                                                          "TRANSDATE = ? ORDER BY IIF(DELETED = 1, 1, 0), RDB$DB_KEY DESC"),
                                           key);
            removed += c.execute(QStringLiteral("DELETE FROM BUDGET WHERE CATID = ? AND TRANSDATE = ? AND RDB$DB_KEY <> ?"),
                                 {g.value(0), g.value(1), keep});
            if (!sum.isNull())
                // unstamped: the upgrade's merge of one month's rows
                c.execute(QStringLiteral("UPDATE BUDGET SET AMOUNT = ?, DELETED = 0 WHERE RDB$DB_KEY = ?"), {sum, keep});
            log(keyText(g, int(columns.size())), g.value(columns.size()).toLongLong(), QStringLiteral("MERGED"),
                sum.isNull() ? QVariant() : QVariant(sum.value<kv::Money>().toString()));
        }
        tx.commit();
        qWarning().noquote() << QStringLiteral("Upgrade of %1: %2 category months had several budget rows; each "
                                               "was merged into one row holding their sum (see UPGRADELOG)")
                                    .arg(dataFile)
                                    .arg(groups.size());
        activate();
        return removed;
    }

    kv::db::TransactionScope tx(c);
    for (const QVariantList &g : groups)
        log(keyText(g, int(columns.size())), g.value(columns.size()).toLongLong(), QStringLiteral("INDEXOFF"), QVariant());
    tx.commit();
    qWarning().noquote() << QStringLiteral("Upgrade of %1: %2 keys of %3 (%4) are shared by several rows; the rows "
                                           "were kept and the unique index %5 left off (see UPGRADELOG)")
                                .arg(dataFile)
                                .arg(groups.size())
                                .arg(idx.table, columns.join(u','), idx.name);
    return 0;
}

} // namespace

TDMUpgrade::TDMUpgrade() = default;

TDMUpgrade::~TDMUpgrade() {
    detach(IBDatabase2);
    detach(IBDatabase1);
}

QString TDMUpgrade::AddedColumnType(FieldType type, int size) {
    switch (type) {
    case FieldType::SmallInt: return QStringLiteral("\"BOOLEAN\"");
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::Timestamp: return QStringLiteral("timestamp");
    case FieldType::Blob:
    case FieldType::Bytes: return QStringLiteral("blob sub_type 0");
    case FieldType::TextBlob: return QStringLiteral("blob sub_type 1");
    default:
        // A wider old text column keeps its width, so its values still fit.
        return QStringLiteral("Varchar(%1) CHARACTER SET UTF8 COLLATE UNICODE_CI_AI")
            .arg(type == FieldType::String && size > 100 ? std::min(size, 8191) : 100);
    }
}

void TDMUpgrade::Upgrade(const QString &oldFolder, const QString &newFolder, const QStringList &onlyTables) {
    auto status = [this](const QString &text) {
        if (OnStatus) OnStatus(text);
    };
    detach(IBDatabase1);
    detach(IBDatabase2);
    OldDatabase = kv::platform::resolveCaseInsensitive(AddBackSlash(oldFolder) + QStringLiteral("DATA.FDB"));
    NewDatabase = kv::platform::resolveCaseInsensitive(AddBackSlash(newFolder) + QStringLiteral("DATA.FDB"));
    SetParams(IBDatabase1, OldDatabase);
    SetParams(IBDatabase2, NewDatabase);
    try {
        IBDatabase1.connect();
        IBDatabase2.connect();

        const QStringList oldTables = IBDatabase1.tableNames();
        QHash<QString, QString> oldByUpper;
        for (const QString &t : oldTables) oldByUpper.insert(t.toUpper(), t);
        struct Work {
            QString newName, oldName;
        };
        QList<Work> work;
        // The change stamps belong to the file, not to its data: the new file
        // keeps its own, and the copy adds one as it commits.
        for (const QString &t : IBDatabase2.tableNames())
            if (oldByUpper.contains(t.toUpper()) && t.compare(QLatin1String("BUDGETSTAMP"), Qt::CaseInsensitive) != 0 &&
                (onlyTables.isEmpty() || onlyTables.contains(t, Qt::CaseInsensitive)))
                work << Work{t, oldByUpper.value(t.toUpper())};

        // ADDRBOOK2 (the user-defined fields of the address book) first gains
        // the columns of the old table that it lacks. Metadata is committed
        // before any data is written.
        for (const Work &w : work) {
            if (w.newName.compare(AddrBook2, Qt::CaseInsensitive) != 0) continue;
            QSet<QString> have;
            for (const Column &c : columnsOf(IBDatabase2, w.newName)) have.insert(c.name);
            for (const Column &c : columnsOf(IBDatabase1, w.oldName)) {
                if (have.contains(c.name)) continue;
                IBDatabase2.execute(QStringLiteral("ALTER TABLE %1 ADD %2 %3;")
                                        .arg(kv::db::sqlIdentifier(w.newName), kv::db::sqlIdentifier(c.name), AddedColumnType(c.type, c.size)));
            }
        }

        // The indexes of the tables that receive rows are switched off while
        // the rows go in and rebuilt afterwards, which is much faster than
        // keeping them up to date row by row.
        QList<Index> switchedOff;
        for (const Work &w : work) {
            if (rowCount(IBDatabase1, w.oldName) == 0) continue;
            for (const Index &idx : plainIndexes(IBDatabase2, w.newName)) {
                IBDatabase2.execute(QStringLiteral("ALTER INDEX %1 INACTIVE").arg(kv::db::sqlIdentifier(idx.name)));
                switchedOff << idx;
            }
        }

        IBDatabase1.startTransaction();
        IBDatabase2.startTransaction();
        // Emptying the new tables deletes no row of the data file's own: the
        // sync's list of deleted rows stays as the old file had it.
        IBDatabase2.scalar(QStringLiteral("SELECT RDB$SET_CONTEXT('USER_TRANSACTION', 'SYNCAPPLY', '1') FROM RDB$DATABASE"));
        QHash<QString, qint64> expected;
        for (const Work &w : work) {
            status(QStringLiteral("Upgrading...") + w.newName);
            const bool isAddrBook2 = w.newName.compare(AddrBook2, Qt::CaseInsensitive) == 0;
            const qint64 oldRows = rowCount(IBDatabase1, w.oldName);
            if (oldRows == 0) continue; // the new table keeps its rows
            if (!isAddrBook2) IBDatabase2.execute(QStringLiteral("DELETE FROM %1").arg(kv::db::sqlIdentifier(w.newName)));
            const qint64 keptRows = isAddrBook2 ? rowCount(IBDatabase2, w.newName) : 0;

            QSet<QString> oldCols;
            for (const Column &c : columnsOf(IBDatabase1, w.oldName)) oldCols.insert(c.name);
            QStringList common;
            for (const Column &c : columnsOf(IBDatabase2, w.newName))
                if (oldCols.contains(c.name)) common << kv::db::sqlIdentifier(c.name);

            Statement insert(IBDatabase2);
            if (common.isEmpty()) {
                insert.prepare(QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(kv::db::sqlIdentifier(w.newName)));
            } else {
                QStringList marks;
                for (int i = 0; i < common.size(); ++i) marks << QStringLiteral("?");
                insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                   .arg(kv::db::sqlIdentifier(w.newName), common.join(u','), marks.join(u',')));
            }
            Statement select(IBDatabase1);
            select.prepare(common.isEmpty() ? QStringLiteral("SELECT 1 FROM %1").arg(kv::db::sqlIdentifier(w.oldName))
                                            : QStringLiteral("SELECT %1 FROM %2").arg(common.join(u','), kv::db::sqlIdentifier(w.oldName)));
            select.execute();
            QVector<QVariant> row;
            qint64 copied = 0;
            while (select.fetch(row)) {
                if (common.isEmpty()) insert.execute();
                else insert.execute(QVariantList(row.begin(), row.end()));
                ++copied;
            }
            expected.insert(w.newName, keptRows + copied);
        }

        IBDatabase2.commit();
        IBDatabase1.rollback();
        // A unique index that the old rows break is reported, not fatal.
        for (const Index &idx : switchedOff) {
            if (idx.unique) expected[idx.table] -= activateUnique(IBDatabase2, idx, QDir::toNativeSeparators(oldFolder));
            else IBDatabase2.execute(QStringLiteral("ALTER INDEX %1 ACTIVE").arg(kv::db::sqlIdentifier(idx.name)));
        }

        // Every old row must be in the new table before the new file is used.
        for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
            const qint64 have = rowCount(IBDatabase2, it.key());
            if (have != it.value())
                throw DbError(QStringLiteral("The upgrade of %1 copied %2 rows where %3 were expected")
                                  .arg(it.key())
                                  .arg(have)
                                  .arg(it.value()));
        }
    } catch (...) {
        try { IBDatabase2.rollback(); } catch (...) {}
        try { IBDatabase1.rollback(); } catch (...) {}
        detach(IBDatabase2);
        detach(IBDatabase1);
        throw;
    }
    detach(IBDatabase2);
    detach(IBDatabase1);
    status(QString());
}

void RunTableUpgrade(const QString &oldFolder, const QString &newFolder,
                     const std::function<void(const QString &)> &status, const QStringList &onlyTables) {
    TDMUpgrade m;
    m.OnStatus = status;
    m.Upgrade(oldFolder, newFolder, onlyTables);
}
