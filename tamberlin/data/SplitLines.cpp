#include "data/SplitLines.h"
#include "data/AccountLock.h"
#include "data/RegisterRows.h"
#include "data/Datamod.h"
#include "data/LiveRows.h"
#include "Clock.h"
#include "FieldValue.h"
#include "Transaction.h"
#include <QSet>
#include <stdexcept>

using kv::db::money;
using kv::db::text;

namespace {

// The parent's FITID, read once it is locked; raises when the transaction is
// no live row of the account.
QString liveParentFitid(kv::db::Connection &db, const QString &accountID, const QString &transID) {
    // The account first, then the transaction (AccountLock.h).
    if (!LockLiveAccount(db, accountID)) throw std::runtime_error("The account no longer exists; nothing was saved");
    LockTransaction(db, transID);
    const auto rows = db.rows(QStringLiteral("SELECT FITID FROM PERSONAL WHERE ACCOUNTID = ? AND TRANS_ID = ? AND " KV_LIVE_ROWS),
                              {accountID, transID});
    if (rows.isEmpty()) throw std::runtime_error("The transaction no longer exists");
    return text(rows[0][0]);
}

} // namespace

void LockTransaction(kv::db::Connection &db, const QString &transID) {
    db.rows(QStringLiteral("SELECT TRANS_ID FROM PERSONAL WHERE TRANS_ID = ? AND " KV_LIVE_ROWS " WITH LOCK"), {transID});
}

QVector<TSplitEditLine> ReadSplitLines(TDM &dm, const QString &accountID, const QString &transID) {
    QVector<TSplitEditLine> lines;
    const auto rows = dataFile(dm).rows(
        QStringLiteral("SELECT S.SPLITID, S.TRANSDATE, S.NUM, S.PAYEE, S.CATID, S.CATEGORY, S.MEMO, S.AMOUNT"
                       " FROM PERSONALSPLIT S JOIN PERSONAL P ON P.ACCOUNTID = S.ACCOUNTID AND P.TRANS_ID = S.TRANS_ID"
                       " WHERE S.ACCOUNTID = ? AND S.TRANS_ID = ? AND " KV_LIVE("S") " AND " KV_LIVE("P")
                       " ORDER BY S.TRANSDATE, S.SPLITID"),
        {accountID, transID});
    for (const QVariantList &r : rows)
        lines.append({text(r[0]), r[1].toDate(), text(r[2]), text(r[3]), text(r[4]), text(r[5]), text(r[6]), money(r[7])});
    return lines;
}

kv::Money SplitLinesSum(const QVector<TSplitEditLine> &lines) {
    kv::Money sum;
    for (const TSplitEditLine &l : lines) sum += l.Amount;
    return sum;
}

void SaveSplitLines(TDM &dm, const QString &accountID, const QString &transID, const QVector<TSplitEditLine> &lines,
                    bool adjustAmount) {
    kv::db::Connection &db = dataFile(dm);
    kv::db::runInTransaction(db, [&] {
        const QString fitid = liveParentFitid(db, accountID, transID);
        const QDateTime now = kv::Clock::now();
        QSet<QString> kept;
        for (const TSplitEditLine &l : lines)
            if (!l.SplitID.isEmpty()) kept.insert(l.SplitID);
        for (const QVariantList &r : db.rows(QStringLiteral("SELECT SPLITID FROM PERSONALSPLIT WHERE ACCOUNTID = ? AND TRANS_ID = ?"),
                                             {accountID, transID})) {
            if (!kept.contains(text(r[0])))
                db.execute(QStringLiteral("DELETE FROM PERSONALSPLIT WHERE ACCOUNTID = ? AND TRANS_ID = ? AND SPLITID = ?"),
                           {accountID, transID, r[0]});
        }
        for (const TSplitEditLine &l : lines) {
            const QVariantList values{l.TransDate.isValid() ? QVariant(l.TransDate) : QVariant(), l.Num, l.Payee, l.CatID,
                                      l.Category, l.Memo, QVariant::fromValue(l.Amount), now};
            int changed = 0;
            if (!l.SplitID.isEmpty()) {
                QVariantList p = values;
                p << accountID << transID << l.SplitID;
                changed = db.execute(QStringLiteral("UPDATE PERSONALSPLIT SET TRANSDATE = ?, NUM = ?, PAYEE = ?, CATID = ?,"
                                                    " CATEGORY = ?, MEMO = ?, AMOUNT = ?, MODIFIED = ?, DIRTY = 1, DELETED = 0"
                                                    " WHERE ACCOUNTID = ? AND TRANS_ID = ? AND SPLITID = ?"),
                                     p);
            }
            if (changed == 0) {
                // A null text stays NULL, an empty one stays empty.
                auto kept = [](const QString &t) { return t.isNull() ? std::optional<QString>() : std::optional<QString>(t); };
                TSplitLine line;
                line.AccountID = accountID;
                line.TransID = transID;
                line.SplitID = l.SplitID.isEmpty() ? dm.GetNewUniqueID() : l.SplitID;
                line.FitID = kept(fitid);
                line.Date = l.TransDate;
                line.Num = kept(l.Num);
                line.Payee = kept(l.Payee);
                line.CatID = kept(l.CatID);
                line.Category = kept(l.Category);
                line.Memo = kept(l.Memo);
                line.Amount = l.Amount;
                line.Modified = now;
                InsertSplitLine(db, line);
            }
        }
        if (lines.isEmpty()) return;
        QVariantList p{kSplitCategory, kSplitCategory, now};
        QString set = QStringLiteral("UPDATE PERSONAL SET CATID = ?, CATEGORY = ?, MODIFIED = ?, DIRTY = 1");
        if (adjustAmount) {
            set += QStringLiteral(", AMOUNT = ?");
            p << QVariant::fromValue(SplitLinesSum(lines));
        }
        p << accountID << transID;
        db.execute(set + QStringLiteral(" WHERE ACCOUNTID = ? AND TRANS_ID = ?"), p);
        if (adjustAmount) RegisterRowsChanged(dm, accountID);
    });
}

void ClearSplitLines(TDM &dm, const QString &accountID, const QString &transID) {
    kv::db::Connection &db = dataFile(dm);
    kv::db::runInTransaction(db, [&] {
        liveParentFitid(db, accountID, transID);
        db.execute(QStringLiteral("DELETE FROM PERSONALSPLIT WHERE ACCOUNTID = ? AND TRANS_ID = ?"), {accountID, transID});
        db.execute(QStringLiteral("UPDATE PERSONAL SET CATID = ?, CATEGORY = ?, MODIFIED = ?, DIRTY = 1"
                                  " WHERE ACCOUNTID = ? AND TRANS_ID = ?"),
                   {kUncategorized, kUncategorized, kv::Clock::now(), accountID, transID});
    });
}

void MoveSplitLines(TDM &dm, const QString &transID, const QString &oldAccount, const QString &account) {
    if (oldAccount.isEmpty() || oldAccount == account) return;
    dm.IBDatabase1.execute(QStringLiteral("UPDATE PERSONALSPLIT SET ACCOUNTID = ?, DIRTY = 1, MODIFIED = ? "
                                          "WHERE ACCOUNTID = ? AND TRANS_ID = ?"),
                           {account, kv::Clock::now(), oldAccount, transID});
}
