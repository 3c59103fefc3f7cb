/*
 * Carries out the account lock order with row locks that SELECT ... WITH LOCK takes on ACCOUNTS
 * inside the caller's transaction. Several accounts are locked one at a time in sorted ID order. A
 * category is mapped to its accounts by matching TYPE to "[" + trimmed account name + "]".
 * LockWriteAccounts combines the named accounts with those categories' accounts, and
 * DeleteAccountWithRows takes the lock before it removes anything.
 */
#include "data/AccountLock.h"
#include "Connection.h"
#include "FieldValue.h"
#include "Transaction.h"
#include "data/Categories.h"
#include "data/Datamod.h"
#include "data/DeleteTransactions.h"
#include "data/LiveRows.h"
#include <algorithm>

// An empty ID is refused without a query. A row comes back only when the account is live.
bool LockLiveAccount(kv::db::Connection &db, const QString &accountId) {
    if (accountId.isEmpty()) return false;
    return !db.rows(QStringLiteral("SELECT ACCOUNTID FROM ACCOUNTS WHERE ACCOUNTID = ? AND " KV_LIVE_ROWS " WITH LOCK"),
                    {accountId})
                .isEmpty();
}

QStringList LockLiveAccounts(kv::db::Connection &db, const QStringList &accountIds) {
    QStringList ids;
    for (const QString &id : accountIds)
        if (!id.isEmpty() && !ids.contains(id)) ids << id;
    // Sorting gives every writer the same order: {"B", "A"} and {"A", "B"} both lock A and then B.
    std::sort(ids.begin(), ids.end());
    QStringList missing;
    // Locking goes on past a missing ID, so the others are still held.
    for (const QString &id : ids)
        if (!LockLiveAccount(db, id)) missing << id;
    return missing;
}

QStringList TransferCategoryAccounts(kv::db::Connection &db, const QString &catId) {
    QStringList ids;
    if (catId.isEmpty()) return ids;
    for (const QVariantList &r :
         db.rows(QStringLiteral("SELECT A.ACCOUNTID FROM CATEGORY C JOIN ACCOUNTS A ON C.TYPE = '[' || TRIM(A.NAME) || ']' "
                                "WHERE C.CATID = ? AND " KV_LIVE("C") " AND " KV_LIVE("A") " ORDER BY A.ACCOUNTID"),
                 {catId}))
        ids << kv::db::text(r[0]);
    return ids;
}

namespace {

// The accounts whose transfer category is one of catIds, read for many
// categories at once.
QStringList transferCategoryAccounts(kv::db::Connection &db, const QStringList &catIds) {
    // 64 placeholders per statement: 130 IDs take three statements (64, 64 and 2), and an empty
    // list runs none. The same account can come back from two batches.
    constexpr qsizetype kBatch = 64;
    QStringList ids;
    for (qsizetype at = 0; at < catIds.size(); at += kBatch) {
        const QStringList batch = catIds.mid(at, kBatch);
        const QStringList marks(batch.size(), QStringLiteral("?"));
        QVariantList params;
        for (const QString &id : batch) params << id;
        for (const QVariantList &r :
             db.rows(QStringLiteral("SELECT A.ACCOUNTID FROM CATEGORY C JOIN ACCOUNTS A ON C.TYPE = '[' || TRIM(A.NAME) || ']' "
                                    "WHERE C.CATID IN (%1) AND " KV_LIVE("C") " AND " KV_LIVE("A") " ORDER BY A.ACCOUNTID")
                         .arg(marks.join(u',')),
                     params))
            ids << kv::db::text(r[0]);
    }
    return ids;
}

} // namespace

QStringList LockWriteAccounts(kv::db::Connection &db, const QStringList &accountIds, const QStringList &catIds) {
    QStringList all = accountIds;
    // First lookup, before any lock is held.
    all += transferCategoryAccounts(db, catIds);
    QStringList locked;
    for (const QString &id : all)
        if (!id.isEmpty() && !locked.contains(id)) locked << id;
    const QStringList missing = LockLiveAccounts(db, locked);
    // Renamed meanwhile: an account that took the category's name is held too.
    QStringList later;
    // A second lookup once the locks are held catches an account renamed to a category's name in
    // between. Such accounts are locked too, but whether they are missing is not reported.
    for (const QString &id : transferCategoryAccounts(db, catIds))
        if (!locked.contains(id) && !later.contains(id)) later << id;
    LockLiveAccounts(db, later);
    QStringList gone;
    // Only the caller's own accountIds are reported gone, never the accounts found through
    // categories.
    for (const QString &id : accountIds)
        if (!id.isEmpty() && missing.contains(id) && !gone.contains(id)) gone << id;
    return gone;
}

bool DeleteAccountWithRows(TDM &dm, const QString &accountId) {
    kv::db::Connection &db = dataFile(dm);
    // When the lock fails, the lambda returns false before any row is touched.
    return kv::db::runInTransaction(db, [&] {
        if (!LockLiveAccount(db, accountId)) return false;
        // The name is read while the row still exists, because the transfer category is removed by
        // name at the end.
        const QString name =
            kv::db::text(db.scalar(QStringLiteral("SELECT NAME FROM ACCOUNTS WHERE ACCOUNTID = ?"), {accountId}));
        QStringList transIds;
        for (const QVariantList &r :
             db.rows(QStringLiteral("SELECT TRANS_ID FROM PERSONAL WHERE ACCOUNTID = ? AND " KV_LIVE_ROWS), {accountId}))
            transIds << kv::db::text(r[0]);
        DeleteTransactions(dm, transIds, accountId);
        // Lines of the account's transactions filed under another account go
        // too, and rows marked deleted.
        db.execute(QStringLiteral("DELETE FROM PERSONALSPLIT WHERE ACCOUNTID = ? OR TRANS_ID IN "
                                  "(SELECT TRANS_ID FROM PERSONAL WHERE ACCOUNTID = ?)"),
                   {accountId, accountId});
        for (const char *table : {"PERSONAL", "IMPORT", "EVENTS"})
            db.execute(QStringLiteral("DELETE FROM %1 WHERE ACCOUNTID = ?").arg(QLatin1String(table)), {accountId});
        // A blank name skips the removal of the transfer category.
        if (!name.trimmed().isEmpty()) kv::categories::RemoveTransferCategory(db, name, accountId);
        // The ACCOUNTS row goes last, after every row that names it.
        db.execute(QStringLiteral("DELETE FROM ACCOUNTS WHERE ACCOUNTID = ?"), {accountId});
        return true;
    });
}
