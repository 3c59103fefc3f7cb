/*
 * Builds the register's new transaction row and its pick lists on the web side's data module.
 * AddRegisterTransaction fills a TRegisterRow and passes it to AddRegisterRow, while both choice
 * lists each run one query through firstColumn.
 */
#include "desktop/data/DeskRegisterRows.h"

#include "data/Datamod.h"
#include "FieldValue.h"
#include "data/LiveRows.h"
#include "data/RegisterRows.h"

namespace kv::desktop {

QString AddRegisterTransaction(::TDM &dm, const QString &accountID, const QDate &date) {
    TRegisterRow row;
    row.AccountID = accountID;
    row.Date = date;
    // Flag, Attachments, PayType and Automatic start at zero; the other columns are left as
    // TRegisterRow holds them.
    row.Flag = 0;
    row.Attachments = 0;
    row.PayType = 0;
    row.Automatic = 0;
    return AddRegisterRow(dm, row).TransID;
}

namespace {

QStringList firstColumn(::TDM &dm, const QString &sql) {
    QStringList items;
    // Each result row's first column becomes one text item, in query order.
    for (const QVariantList &r : dataFile(dm).rows(sql)) items << kv::db::text(r[0]);
    return items;
}

} // namespace

QStringList RegisterNumChoices(::TDM &dm) {
    return firstColumn(dm, QStringLiteral("SELECT DESCRIPT FROM NUM WHERE " KV_LIVE_ROWS " ORDER BY DESCRIPT"));
}

QStringList RegisterPayeeChoices(::TDM &dm) {
    return firstColumn(dm, QStringLiteral("SELECT DISTINCT PAYEE FROM PERSONAL WHERE " KV_LIVE_ROWS
                                          " AND PAYEE IS NOT NULL ORDER BY PAYEE"));
}

} // namespace kv::desktop
