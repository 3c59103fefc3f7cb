/*
 * Deletes a set of transactions inside one database transaction. The IDs are first trimmed and
 * deduplicated. They are then looked up in chunks to find which live PERSONAL rows exist and which
 * account each belongs to, optionally limited to one account. The found IDs are grouped per
 * account, and each group is removed from PERSONAL, PERSONALSPLIT and NOTES. The account is then
 * touched on a TRegisterWrite, whose Settle runs once before the commit so that the balances land
 * in the same transaction as the deletions.
 */
#include "data/DeleteTransactions.h"
#include "data/Datamod.h"
#include "data/LiveRows.h"
#include "data/RegisterRows.h"
#include "FieldValue.h"
#include "Transaction.h"
#include <QHash>
#include <QSet>

using kv::db::text;

namespace {

// Caps the IDs bound in one IN list; longer lists go as several statements, e.g. 450 IDs as 200,
// 200 and 50.
constexpr int kIdsPerStatement = 200;

// "?, ?, ..." for n parameters.
QString marks(qsizetype n) {
    // For n = 3 the result is "?, ?, ?"; callers never pass 0, since every chunk taken from a
    // non-empty list holds at least one ID.
    QString s;
    s.reserve(n * 3);
    for (qsizetype i = 0; i < n; ++i) s += i ? QStringLiteral(", ?") : QStringLiteral("?");
    return s;
}

QVariantList asParams(const QStringList &ids) {
    QVariantList p;
    p.reserve(ids.size());
    for (const QString &id : ids) p << id;
    return p;
}

} // namespace

TDeletedTransactions DeleteTransactions(TDM &dm, const QStringList &transIds, const QString &onlyAccount) {
    TDeletedTransactions done;
    QStringList ids;
    QSet<QString> seen;
    // Keeps each trimmed ID only at its first occurrence, so " a1", "a1" and "" reduce to one
    // "a1", and ids keeps the order of first naming.
    for (const QString &raw : transIds) {
        const QString id = raw.trimmed();
        if (!id.isEmpty() && !seen.contains(id)) {
            seen.insert(id);
            ids << id;
        }
    }
    // With nothing left, no transaction is opened and done stays at 0 rows and no accounts.
    if (ids.isEmpty()) return done;

    kv::db::Connection &db = dataFile(dm);
    kv::db::TransactionScope tx(db);
    // The account of every live row named.
    QHash<QString, QString> accountOf;
    for (qsizetype at = 0; at < ids.size(); at += kIdsPerStatement) {
        const QStringList chunk = ids.mid(at, kIdsPerStatement);
        QVariantList params = asParams(chunk);
        QString sql = QStringLiteral("SELECT TRANS_ID, ACCOUNTID FROM PERSONAL WHERE TRANS_ID IN (") + marks(chunk.size()) +
                      QStringLiteral(") AND ACCOUNTID IS NOT NULL AND " KV_LIVE_ROWS);
        // The test is isNull, not isEmpty: an empty onlyAccount still filters, matching only rows
        // whose ACCOUNTID is that empty text.
        if (!onlyAccount.isNull()) {
            sql += QStringLiteral(" AND ACCOUNTID = ?");
            params << onlyAccount;
        }
        // An ID whose row is missing, not live, without account or of another account never enters
        // accountOf and is skipped below.
        for (const QVariantList &r : db.rows(sql, params)) accountOf.insert(text(r[0]), text(r[1]));
    }
    // Per account, in the order its first row was named.
    QHash<QString, QStringList> byAccount;
    // Walks ids rather than the hash so the grouping follows the caller's order: b1 (X), c1 (Y),
    // b2 (X) give Accounts X, Y and X's list b1, b2.
    for (const QString &id : ids) {
        const auto it = accountOf.constFind(id);
        if (it == accountOf.constEnd()) continue;
        if (!byAccount.contains(*it)) done.Accounts << *it;
        byAccount[*it] << id;
    }
    TRegisterWrite balances(dm); // the register's gate keeps the end balances
    for (const QString &account : done.Accounts) {
        const QStringList &rows = byAccount[account];
        for (qsizetype at = 0; at < rows.size(); at += kIdsPerStatement) {
            const QStringList chunk = rows.mid(at, kIdsPerStatement);
            // The account is bound first because the WHERE text names ACCOUNTID before the IN
            // list.
            QVariantList params{account};
            params << asParams(chunk);
            const QString in = QStringLiteral(" WHERE ACCOUNTID = ? AND TRANS_ID IN (") + marks(chunk.size()) + u')';
            // The transactions first: a writer of their lines holds them
            // (uSplits), so this waits for it, or it waits for this.
            done.Rows += db.execute(QStringLiteral("DELETE FROM PERSONAL") + in + QStringLiteral(" AND " KV_LIVE_ROWS), params);
            // Only the PERSONAL delete counts toward done.Rows; splits and notes go by the same
            // account and IDs without the live-row filter.
            db.execute(QStringLiteral("DELETE FROM PERSONALSPLIT") + in, params);
            db.execute(QStringLiteral("DELETE FROM NOTES") + in, params);
        }
        // Touched once, after all of the account's chunks are deleted.
        balances.Touch(account);
    }
    balances.Settle();
    tx.commit();
    return done;
}

