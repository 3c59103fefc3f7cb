/*
 * Compares account names through AccountNameKey. liveNames reads every live account once,
 * gathering the keys and, on request, the first ID holding each key. AccountNameHolder locks the
 * GLOBALS row before that read, and NextAccountName counts upward past the taken keys.
 */
#include "data/AccountNames.h"
#include "data/LiveRows.h"
#include "Connection.h"
#include "FieldValue.h"
#include <QSet>

QString AccountNameKey(const QString &name) { return name.trimmed().toCaseFolded(); }

namespace {

// exceptAccountId is left out, and for a shared key the first ID read is kept.
QSet<QString> liveNames(kv::db::Connection &db, const QString &exceptAccountId, QHash<QString, QString> *holders) {
    QSet<QString> keys;
    for (const QVariantList &r : db.rows(QStringLiteral("SELECT ACCOUNTID, NAME FROM ACCOUNTS WHERE " KV_LIVE_ROWS))) {
        const QString id = kv::db::text(r[0]);
        if (!exceptAccountId.isEmpty() && id == exceptAccountId) continue;
        const QString key = AccountNameKey(kv::db::text(r[1]));
        keys.insert(key);
        if (holders && !holders->contains(key)) holders->insert(key, id);
    }
    return keys;
}

} // namespace

QString AccountNameHolder(kv::db::Connection &db, const QString &name, const QString &exceptAccountId) {
    // The lock is taken only inside a transaction. Outside one, the check runs unlocked.
    if (db.inTransaction()) db.rows(QStringLiteral("SELECT FITID FROM GLOBALS WITH LOCK"));
    QHash<QString, QString> holders;
    liveNames(db, exceptAccountId, &holders);
    return holders.value(AccountNameKey(name));
}

// With "Checking 1" and "checking 2" taken, "Checking" gives "Checking 3". The set is finite, so
// the loop ends.
QString NextAccountName(kv::db::Connection &db, const QString &type) {
    const QSet<QString> taken = liveNames(db, QString(), nullptr);
    for (int n = 1;; ++n) {
        const QString name = type + u' ' + QString::number(n);
        if (!taken.contains(AccountNameKey(name))) return name;
    }
}
