#include "desktop/pages/register/RegisterRows.h"

#include "data/Datamod.h"
#include "Clock.h"

namespace kv::desktop {

QString AddRegisterTransaction(TDM &dm, const QString &accountID, const QDate &date) {
    const QString id = dm.GetNewUniqueID();
    dataFile(dm).execute(QStringLiteral("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, FITID, TRANSDATE, AMOUNT, FLAG,"
                                        " ATTACHMENTS, PAYTYPE, AUTOMATIC, DIRTY, MODIFIED, DELETED)"
                                        " VALUES (?, ?, ?, ?, 0, 0, 0, 0, 0, 1, ?, 0)"),
                         {accountID, id, dm.GetNewUniqueID(), date, kv::Clock::now()});
    return id;
}

} // namespace kv::desktop
