// The data file's stamp of the budget's tables.
#include "data/BudgetStamp.h"

namespace kv::budget {

namespace {

// The triggers that stamp every write (db/sql/data.sql): one per table and
// the one that adds the row as the transaction commits.
const QString kFitsSql = QStringLiteral(
    "SELECT RDB$GET_CONTEXT('USER_TRANSACTION', 'BUDGETSTAMP'), (SELECT COUNT(*) FROM RDB$TRIGGERS WHERE "
    "RDB$TRIGGER_NAME IN ('ACCOUNTS_BUDGETSTAMP', 'BUDGET_BUDGETSTAMP', 'CATEGORY_BUDGETSTAMP', "
    "'PERSONAL_BUDGETSTAMP', 'PERSONALSPLIT_BUDGETSTAMP', 'BUDGETSTAMP_COMMIT') AND "
    "COALESCE(RDB$TRIGGER_INACTIVE, 0) = 0) FROM RDB$DATABASE");
constexpr int kStampTriggers = 6;
constexpr int kTokenSize = 16;

} // namespace

bool snapshotFits(kv::db::Connection &conn) {
    if (conn.inSnapshot()) return false;
    const auto rows = conn.rows(kFitsSql);
    // A mark of its own: this transaction wrote to the stamped tables.
    return !rows.isEmpty() && rows[0].value(0).isNull() && rows[0].value(1).toInt() == kStampTriggers;
}

Stamp readStamp(kv::db::Connection &conn, int *rows) {
    Stamp s;
    s.token = QByteArray(kTokenSize, '\0');
    int n = 0;
    for (const auto &r : conn.rows(QStringLiteral("SELECT WRITES, TOKEN FROM BUDGETSTAMP"))) {
        s.writes += r.value(0).toLongLong();
        const QByteArray t = r.value(1).toByteArray();
        for (int i = 0; i < kTokenSize && i < t.size(); ++i) s.token[i] = char(s.token[i] ^ t[i]);
        ++n;
    }
    if (rows) *rows = n;
    return s;
}

void foldStamp(kv::db::Connection &conn, const Stamp &stamp) {
    // In the snapshot, the delete reaches exactly the rows it shows; one that
    // another reader deleted meanwhile fails it at once.
    conn.execute(QStringLiteral("DELETE FROM BUDGETSTAMP"));
    conn.execute(QStringLiteral("INSERT INTO BUDGETSTAMP (WRITES, TOKEN) VALUES (?, ?)"), {stamp.writes, stamp.token});
}

} // namespace kv::budget
