/*
 * Register helpers on the data file: one adds a blank transaction, and two read the choice lists
 * for the Num and Payee fields.
 */
#include "desktop/pages/register/RegisterRows.h"

#include "data/Datamod.h"
#include "Clock.h"
#include "FieldValue.h"
#include "data/LiveRows.h"

namespace kv::desktop {

// Inserts a zero-amount live row, marked dirty and stamped with the current time. TRANS_ID and
// FITID each take a fresh unique ID, and the returned ID is the TRANS_ID.
QString AddRegisterTransaction(TDM &dm, const QString &accountID, const QDate &date) {
    const QString id = dm.GetNewUniqueID();
    dataFile(dm).execute(QStringLiteral("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, FITID, TRANSDATE, AMOUNT, FLAG,"
                                        " ATTACHMENTS, PAYTYPE, AUTOMATIC, DIRTY, MODIFIED, DELETED)"
                                        " VALUES (?, ?, ?, ?, 0, 0, 0, 0, 0, 1, ?, 0)"),
                         {accountID, id, dm.GetNewUniqueID(), date, kv::Clock::now()});
    return id;
}

namespace {

// Collects the first column of each result row as text, in the query's order.
QStringList firstColumn(TDM &dm, const QString &sql) {
    QStringList items;
    for (const QVariantList &r : dataFile(dm).rows(sql)) items << kv::db::text(r[0]);
    return items;
}

} // namespace

QStringList RegisterNumChoices(TDM &dm) {
    return firstColumn(dm, QStringLiteral("SELECT DESCRIPT FROM NUM WHERE " KV_LIVE_ROWS " ORDER BY DESCRIPT"));
}

// Gives each payee once, sorted, from the live rows that have a payee set. The query has no
// account filter.
QStringList RegisterPayeeChoices(TDM &dm) {
    return firstColumn(dm, QStringLiteral("SELECT DISTINCT PAYEE FROM PERSONAL WHERE " KV_LIVE_ROWS
                                          " AND PAYEE IS NOT NULL ORDER BY PAYEE"));
}

} // namespace kv::desktop
