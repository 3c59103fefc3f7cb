#include "UDMUpgrade.h"
#include "DBFuncs.h"
#include "Funcs.h"
#include "Paths.h"
#include "Statement.h"
#include <QHash>
#include <QSet>

using kv::db::Connection;
using kv::db::DbError;
using kv::db::FieldType;
using kv::db::Statement;

namespace {

const QString AddrBook2 = QStringLiteral("ADDRBOOK2");

// A name of the database's own catalog as an SQL identifier.
QString quoted(const QString &name) {
    QString n = name;
    n.replace(u'"', QStringLiteral("\"\""));
    return u'"' + n + u'"';
}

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
    st.prepare(QStringLiteral("SELECT * FROM %1").arg(quoted(table)));
    QList<Column> out;
    for (const auto &d : st.columns()) out << Column{d.name, d.type, d.size};
    st.unprepare();
    return out;
}

// The active indexes of a table that no constraint uses.
QStringList plainIndexes(Connection &c, const QString &table) {
    QStringList out;
    for (const auto &r : c.rows(QStringLiteral(
             "SELECT TRIM(I.RDB$INDEX_NAME) FROM RDB$INDICES I WHERE I.RDB$RELATION_NAME = ? "
             "AND COALESCE(I.RDB$SYSTEM_FLAG, 0) = 0 AND COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0 "
             "AND NOT EXISTS (SELECT 1 FROM RDB$RELATION_CONSTRAINTS RC WHERE RC.RDB$INDEX_NAME = I.RDB$INDEX_NAME)"),
             {table}))
        out << r.value(0).toString();
    return out;
}

qint64 rowCount(Connection &c, const QString &table) {
    return c.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(quoted(table))).toLongLong();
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
        for (const QString &t : IBDatabase2.tableNames())
            if (oldByUpper.contains(t.toUpper()) && (onlyTables.isEmpty() || onlyTables.contains(t, Qt::CaseInsensitive)))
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
                                        .arg(quoted(w.newName), quoted(c.name), AddedColumnType(c.type, c.size)));
            }
        }

        // The indexes of the tables that receive rows are switched off while
        // the rows go in and rebuilt afterwards, which is much faster than
        // keeping them up to date row by row.
        QStringList switchedOff;
        for (const Work &w : work) {
            if (rowCount(IBDatabase1, w.oldName) == 0) continue;
            for (const QString &idx : plainIndexes(IBDatabase2, w.newName)) {
                IBDatabase2.execute(QStringLiteral("ALTER INDEX %1 INACTIVE").arg(quoted(idx)));
                switchedOff << idx;
            }
        }

        IBDatabase1.startTransaction();
        IBDatabase2.startTransaction();
        QHash<QString, qint64> expected;
        for (const Work &w : work) {
            status(QStringLiteral("Upgrading...") + w.newName);
            const bool isAddrBook2 = w.newName.compare(AddrBook2, Qt::CaseInsensitive) == 0;
            const qint64 oldRows = rowCount(IBDatabase1, w.oldName);
            if (oldRows == 0) continue; // the new table keeps its rows
            if (!isAddrBook2) IBDatabase2.execute(QStringLiteral("DELETE FROM %1").arg(quoted(w.newName)));
            const qint64 keptRows = isAddrBook2 ? rowCount(IBDatabase2, w.newName) : 0;

            QSet<QString> oldCols;
            for (const Column &c : columnsOf(IBDatabase1, w.oldName)) oldCols.insert(c.name);
            QStringList common;
            for (const Column &c : columnsOf(IBDatabase2, w.newName))
                if (oldCols.contains(c.name)) common << quoted(c.name);

            Statement insert(IBDatabase2);
            if (common.isEmpty()) {
                insert.prepare(QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoted(w.newName)));
            } else {
                QStringList marks;
                for (int i = 0; i < common.size(); ++i) marks << QStringLiteral("?");
                insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                   .arg(quoted(w.newName), common.join(u','), marks.join(u',')));
            }
            Statement select(IBDatabase1);
            select.prepare(common.isEmpty() ? QStringLiteral("SELECT 1 FROM %1").arg(quoted(w.oldName))
                                            : QStringLiteral("SELECT %1 FROM %2").arg(common.join(u','), quoted(w.oldName)));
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
        for (const QString &idx : switchedOff)
            IBDatabase2.execute(QStringLiteral("ALTER INDEX %1 ACTIVE").arg(quoted(idx)));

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
