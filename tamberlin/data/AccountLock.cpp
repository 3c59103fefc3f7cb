#include "data/AccountLock.h"
#include "Connection.h"
#include "FieldValue.h"
#include "Transaction.h"
#include "data/Categories.h"
#include "data/Datamod.h"
#include "data/DeleteTransactions.h"
#include "data/LiveRows.h"
#include <algorithm>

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
    std::sort(ids.begin(), ids.end());
    QStringList missing;
    for (const QString &id : ids)
        if (!LockLiveAccount(db, id)) missing << id;
    return missing;
}

bool DeleteAccountWithRows(TDM &dm, const QString &accountId) {
    kv::db::Connection &db = dataFile(dm);
    return kv::db::runInTransaction(db, [&] {
        if (!LockLiveAccount(db, accountId)) return false;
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
        if (!name.trimmed().isEmpty()) kv::categories::RemoveTransferCategory(db, name, accountId);
        db.execute(QStringLiteral("DELETE FROM ACCOUNTS WHERE ACCOUNTID = ?"), {accountId});
        return true;
    });
}
