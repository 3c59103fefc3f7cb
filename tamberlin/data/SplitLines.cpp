/*
 * Reads and writes a transaction's split lines in PERSONALSPLIT and keeps the parent PERSONAL row
 * in line with them. Writers lock the account, then the transaction, then the categories their
 * lines name, and read rows only after those locks, inside one transaction. SaveSplitLines
 * replaces the whole set and leaves the parent's category to SettleSplitParent.
 * SaveSplitLinesAsRead first compares what an editor read with what is stored. SplitRowRefusal and
 * CheckSplitRowPost apply the split rule to parent rows posted by other writers, and the move
 * functions carry lines to a new account or date.
 */
#include "data/SplitLines.h"
#include "data/AccountLock.h"
#include "data/RegisterRows.h"
#include "data/Categories.h"
#include "data/Datamod.h"
#include "data/LiveRows.h"
#include "Clock.h"
#include "FieldValue.h"
#include "DataSet.h"
#include "SqlDataSet.h"
#include "Transaction.h"
#include <QSet>
#include <algorithm>
#include <stdexcept>

using kv::db::money;
using kv::db::text;

namespace {

// The parent's FITID, read once it is locked; raises when the transaction is
// no live row of the account.
QString liveParentFitid(kv::db::Connection &db, const QString &accountID, const QString &transID) {
    // The account first, then the transaction (AccountLock.h).
    if (!LockLiveAccount(db, accountID)) throw std::runtime_error("The account no longer exists; nothing was saved");
    // The transaction is locked only after its account, keeping the order every writer of lines
    // uses.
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
    // The join drops the lines of a parent that is no longer live, even when the lines themselves
    // are still live.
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

void SaveSplitLines(TDM &dm, const QString &accountID, const QString &transID, const QVector<TSplitEditLine> &lines) {
    // This check runs before any transaction or lock, so a coded name refuses the whole save. The
    // message shows Category when that one is coded, and CATID otherwise.
    for (const TSplitEditLine &l : lines)
        if (kv::categories::IsCodedName(l.CatID) || kv::categories::IsCodedName(l.Category))
            throw std::invalid_argument(QStringLiteral("\"%1\" is kept by the system: choose a category for each split line; nothing was saved")
                                            .arg(kv::categories::IsCodedName(l.Category) ? l.Category : l.CatID)
                                            .toStdString());
    kv::db::Connection &db = dataFile(dm);
    kv::db::runInTransaction(db, [&] {
        // The accounts (the parent's, a transfer category's), then the
        // categories the lines name, are locked before they are read.
        QStringList catIds;
        // Lines without a category add an empty ID here as well.
        for (const TSplitEditLine &l : lines) catIds << l.CatID;
        LockWriteAccounts(db, {accountID}, catIds);
        kv::categories::LockLiveCategories(db, catIds);
        for (const TSplitEditLine &l : lines) {
            QString why;
            // An empty CATID is allowed, meaning the line has no category. The refusal quotes at
            // most the first 40 characters of the line's category text.
            if (!l.CatID.isEmpty() && !kv::categories::LiveCategoryName(db, l.CatID, &why))
                throw std::invalid_argument((why + QStringLiteral(" (\"%1\"); nothing was saved").arg(l.Category.left(40))).toStdString());
        }
        // This raises, writing nothing, when the parent is not live. It runs after the category
        // checks, so its FITID is read under the locks.
        const QString fitid = liveParentFitid(db, accountID, transID);
        const QDateTime now = kv::Clock::now();
        QSet<QString> kept;
        for (const TSplitEditLine &l : lines)
            if (!l.SplitID.isEmpty()) kept.insert(l.SplitID);
        // The SELECT has no liveness filter, so every stored line whose SPLITID is absent from
        // lines is deleted outright, whether it was live or marked deleted.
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
            // An update by SPLITID also brings a line marked deleted back to life (DELETED 0).
            if (!l.SplitID.isEmpty()) {
                QVariantList p = values;
                p << accountID << transID << l.SplitID;
                changed = db.execute(QStringLiteral("UPDATE PERSONALSPLIT SET TRANSDATE = ?, NUM = ?, PAYEE = ?, CATID = ?,"
                                                    " CATEGORY = ?, MEMO = ?, AMOUNT = ?, MODIFIED = ?, DIRTY = 1, DELETED = 0"
                                                    " WHERE ACCOUNTID = ? AND TRANS_ID = ? AND SPLITID = ?"),
                                     p);
            }
            // Reached for a new line, and for a line whose SPLITID matches no stored row. The
            // second kind is inserted under its given ID.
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
        // The editor saves lines that agree with the transaction, or that the
        // user chose to adjust it to: with lines, it takes their sum.
        if (!lines.isEmpty()) {
            const kv::Money sum = SplitLinesSum(lines);
            const QVariant stored = db.scalar(QStringLiteral("SELECT AMOUNT FROM PERSONAL WHERE ACCOUNTID = ? AND TRANS_ID = ?"),
                                              {accountID, transID});
            // A NULL amount counts as different. For example, lines of 30.00 and 12.50 against a
            // stored 40.00 set AMOUNT to 42.50, and the account's end balance is recomputed.
            if (stored.isNull() || money(stored) != sum) {
                db.execute(QStringLiteral("UPDATE PERSONAL SET AMOUNT = ?, MODIFIED = ?, DIRTY = 1 WHERE ACCOUNTID = ? AND TRANS_ID = ?"),
                           {QVariant::fromValue(sum), now, accountID, transID});
                RegisterRowsChanged(dm, accountID);
            }
        }
        // This runs even when lines is empty, so a parent marked "--split--" whose lines were all
        // removed becomes "--uncategorized--".
        SettleSplitParent(dm, accountID, transID);
    });
}

void SettleSplitParent(TDM &dm, const QString &accountID, const QString &transID) {
    kv::db::Connection &db = dataFile(dm);
    const auto parent = db.rows(QStringLiteral("SELECT FIRST 1 CATID, CATEGORY FROM PERSONAL WHERE ACCOUNTID = ? AND TRANS_ID = ? AND " KV_LIVE_ROWS),
                                {accountID, transID});
    // A parent that is not live is left alone.
    if (parent.isEmpty()) return;
    const auto lines = db.rows(QStringLiteral("SELECT COUNT(*) FROM PERSONALSPLIT WHERE ACCOUNTID = ? AND TRANS_ID = ? AND " KV_LIVE_ROWS),
                               {accountID, transID});
    const bool split = lines[0][0].toLongLong() > 0;
    const QDateTime now = kv::Clock::now();
    if (!split) {
        // Either column holding "--split--" is enough to reset both columns.
        if (text(parent[0][0]) == kSplitCategory || text(parent[0][1]) == kSplitCategory)
            db.execute(QStringLiteral("UPDATE PERSONAL SET CATID = ?, CATEGORY = ?, MODIFIED = ?, DIRTY = 1 WHERE ACCOUNTID = ? AND TRANS_ID = ?"),
                       {kUncategorized, kUncategorized, now, accountID, transID});
        return;
    }
    // When both columns already read "--split--", nothing is written, so the row is not marked
    // DIRTY again.
    if (text(parent[0][0]) == kSplitCategory && text(parent[0][1]) == kSplitCategory) return;
    db.execute(QStringLiteral("UPDATE PERSONAL SET CATID = ?, CATEGORY = ?, MODIFIED = ?, DIRTY = 1 WHERE ACCOUNTID = ? AND TRANS_ID = ?"),
               {kSplitCategory, kSplitCategory, now, accountID, transID});
}

QString SplitRowRefusal(kv::db::Connection &db, const QString &transID, const QString &catId, kv::Money amount) {
    QVector<QVariantList> stored;
    // An empty transID reads no row, so it is judged as a new row without lines.
    if (!transID.isEmpty()) {
        // The row is found by TRANS_ID alone. Its ACCOUNTID is then used to count the lines.
        LockTransaction(db, transID);
        stored = db.rows(QStringLiteral("SELECT FIRST 1 ACCOUNTID, CATID, AMOUNT FROM PERSONAL WHERE TRANS_ID = ? AND " KV_LIVE_ROWS),
                         {transID});
    }
    const QString storedCatId = stored.isEmpty() ? QString() : text(stored[0][1]);
    const auto lines = stored.isEmpty() ? QVector<QVariantList>()
                                        : db.rows(QStringLiteral("SELECT COUNT(*), SUM(AMOUNT) FROM PERSONALSPLIT WHERE ACCOUNTID = ? "
                                                                 "AND TRANS_ID = ? AND " KV_LIVE_ROWS),
                                                  {stored[0][0], transID});
    if (lines.isEmpty() || lines[0][0].toLongLong() == 0) {
        // A row without lines may keep "--split--" only when it is already stored with it.
        if (catId == kSplitCategory && storedCatId != kSplitCategory)
            return QStringLiteral("A transaction is split by its split lines, never by its category");
        return {};
    }
    if (catId != kSplitCategory)
        return QStringLiteral("The transaction is split: its categories are in its split lines (clear them to give it one category)");
    const kv::Money sum = money(lines[0][1]), kept = money(stored[0][2]);
    // Either the stored amount or the lines' sum is accepted. For example, with 50.00 stored and
    // lines summing to 45.00, both 50.00 and 45.00 pass, while 47.00 gets the second message.
    if (amount != sum && amount != kept)
        return kept == sum ? QStringLiteral("The transaction is split: its amount is the sum of its split lines, %1; change the lines to change it")
                                 .arg(sum.toFixed(2))
                           : QStringLiteral("The transaction is split: its amount stays %1, or becomes the sum of its split lines, %2")
                                 .arg(kept.toFixed(2), sum.toFixed(2));
    return {};
}

void CheckSplitRowPost(kv::db::Connection &db, kv::db::DataSet &ds) {
    const int cat = ds.fieldIndex(QStringLiteral("CATID")), amount = ds.fieldIndex(QStringLiteral("AMOUNT"));
    // A dataset that lacks any of the three fields is not checked.
    if (cat < 0 || amount < 0 || ds.fieldIndex(QStringLiteral("TRANS_ID")) < 0) return;
    // An edit that leaves both as they were keeps the rule as it stands.
    if (ds.state() == kv::db::DataSet::State::Edit && !ds.fieldModified(cat) && !ds.fieldModified(amount)) return;
    const QString why = SplitRowRefusal(db, ds.fieldByName(QStringLiteral("TRANS_ID")).asString(),
                                        ds.fieldByName(QStringLiteral("CATID")).asString(),
                                        ds.fieldByName(QStringLiteral("AMOUNT")).asCurrency());
    if (!why.isEmpty()) throw std::invalid_argument((why + QStringLiteral("; nothing was saved")).toStdString());
}

void ClearSplitLines(TDM &dm, const QString &accountID, const QString &transID) {
    kv::db::Connection &db = dataFile(dm);
    kv::db::runInTransaction(db, [&] {
        // The FITID is not needed. The call is made for its locks and its refusal of a parent that
        // is not live.
        liveParentFitid(db, accountID, transID);
        // Every line goes, including lines already marked deleted. The parent's AMOUNT is not
        // touched.
        db.execute(QStringLiteral("DELETE FROM PERSONALSPLIT WHERE ACCOUNTID = ? AND TRANS_ID = ?"), {accountID, transID});
        db.execute(QStringLiteral("UPDATE PERSONAL SET CATID = ?, CATEGORY = ?, MODIFIED = ?, DIRTY = 1"
                                  " WHERE ACCOUNTID = ? AND TRANS_ID = ?"),
                   {kUncategorized, kUncategorized, kv::Clock::now(), accountID, transID});
    });
}

void MoveSplitLines(TDM &dm, const QString &transID, const QString &oldAccount, const QString &account) {
    if (oldAccount.isEmpty() || oldAccount == account) return;
    // Every line of the transaction in oldAccount moves, whether or not it is live, each marked
    // DIRTY with a new MODIFIED.
    dm.IBDatabase1.execute(QStringLiteral("UPDATE PERSONALSPLIT SET ACCOUNTID = ?, DIRTY = 1, MODIFIED = ? "
                                          "WHERE ACCOUNTID = ? AND TRANS_ID = ?"),
                           {account, kv::Clock::now(), oldAccount, transID});
}

TSplitEditRead ReadSplitEdit(TDM &dm, const QString &accountID, const QString &transID) {
    TSplitEditRead read;
    // When no live row matches, the amount is taken from a NULL read.
    read.Amount = money(dataFile(dm).scalar(
        QStringLiteral("SELECT FIRST 1 AMOUNT FROM PERSONAL WHERE ACCOUNTID = ? AND TRANS_ID = ? AND " KV_LIVE_ROWS), {accountID, transID}));
    read.Lines = ReadSplitLines(dm, accountID, transID);
    return read;
}

ESplitChangedElsewhere::ESplitChangedElsewhere() : std::runtime_error(kv::db::RowChangedElsewhereMessage.toStdString()) {}

namespace {

// The vectors are taken by value, so sorting them leaves the caller's order unchanged. Sorting by
// SPLITID makes the comparison independent of the order the lines were read in.
bool sameLines(QVector<TSplitEditLine> a, QVector<TSplitEditLine> b) {
    if (a.size() != b.size()) return false;
    const auto byId = [](const TSplitEditLine &x, const TSplitEditLine &y) { return x.SplitID < y.SplitID; };
    std::sort(a.begin(), a.end(), byId);
    std::sort(b.begin(), b.end(), byId);
    for (qsizetype i = 0; i < a.size(); ++i) {
        const TSplitEditLine &x = a[i], &y = b[i];
        if (x.SplitID != y.SplitID || x.TransDate != y.TransDate || x.Num != y.Num || x.Payee != y.Payee || x.CatID != y.CatID ||
            x.Category != y.Category || x.Memo != y.Memo || x.Amount != y.Amount)
            return false;
    }
    return true;
}

} // namespace

void SaveSplitLinesAsRead(TDM &dm, const QString &accountID, const QString &transID, const TSplitEditRead &asRead,
                          const QVector<TSplitEditLine> &lines) {
    kv::db::Connection &db = dataFile(dm);
    kv::db::runInTransaction(db, [&] {
        // Locked first (the account, then the transaction): every writer of
        // the lines holds the same locks, so what is read next stays as read.
        if (!LockLiveAccount(db, accountID)) throw ESplitChangedElsewhere();
        LockTransaction(db, transID);
        if (db.rows(QStringLiteral("SELECT TRANS_ID FROM PERSONAL WHERE ACCOUNTID = ? AND TRANS_ID = ? AND " KV_LIVE_ROWS), {accountID, transID})
                .isEmpty())
            throw ESplitChangedElsewhere();
        // This reread happens after the locks, so a writer that committed first is seen here.
        const TSplitEditRead now = ReadSplitEdit(dm, accountID, transID);
        if (now.Amount != asRead.Amount || !sameLines(now.Lines, asRead.Lines)) throw ESplitChangedElsewhere();
        // The save repeats its own locks and checks inside this same transaction.
        SaveSplitLines(dm, accountID, transID, lines);
    });
}

void MoveSplitLinesDate(kv::db::Connection &db, const QString &transID, const QDate &date) {
    // An empty ID or an invalid date leaves the lines as they are.
    if (transID.isEmpty() || !date.isValid()) return;
    // Only lines on another date are written, so lines already on the new date keep their DIRTY
    // and MODIFIED. IS DISTINCT FROM also picks up lines with a NULL date. The match is by
    // TRANS_ID alone, whatever the account.
    db.execute(QStringLiteral("UPDATE PERSONALSPLIT SET TRANSDATE = ?, DIRTY = 1, MODIFIED = ? "
                              "WHERE TRANS_ID = ? AND TRANSDATE IS DISTINCT FROM ? AND " KV_LIVE_ROWS),
               {date, kv::Clock::now(), transID, date});
}
