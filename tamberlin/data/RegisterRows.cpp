/*
 * Writes register rows (PERSONAL) and their split lines (PERSONALSPLIT) and keeps account end
 * balances in step with them. TRegisterWrite works inside one database transaction. Add locks the
 * row's account, fills in defaults and inserts the row with its lines, Touch queues accounts, and
 * Settle recomputes each queued account's end balance through TDM::UpdateEndBalance.
 * AddRegisterRow and RegisterRowsChanged wrap this in runInTransaction, so a balance that falls
 * out of range rolls back every insert. CheckRegisterRowPost checks a row posted through a data
 * set before it is saved.
 */
#include "data/RegisterRows.h"
#include "data/SplitLines.h"
#include "data/AccountLock.h"
#include "data/Categories.h"
#include "DataSet.h"
#include "Clock.h"
#include "Connection.h"
#include "Transaction.h"
#include "data/Datamod.h"
#include "data/LiveRows.h"
#include "DbError.h"
#include <ibase.h>
#include <QVariant>
#include <stdexcept>

namespace {

// Empty optionals and invalid dates or times are written as SQL NULL.
QVariant value(const std::optional<QString> &s) { return s ? QVariant(*s) : QVariant(); }
QVariant value(const std::optional<int> &i) { return i ? QVariant(*i) : QVariant(); }
QVariant value(const QDate &d) { return d.isValid() ? QVariant(d) : QVariant(); }
QVariant value(const QDateTime &t) { return t.isValid() ? QVariant(t) : QVariant(); }

void insertTransaction(kv::db::Connection &db, const TRegisterRow &r) {
    // New rows are written with DIRTY 1 and DELETED 0, so they count as live under KV_LIVE.
    db.execute(QStringLiteral("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, FITID, TRANSDATE, PAYEE, MEMO, NUM, TAG, CATID, "
                              "CATEGORY, SPLITID, AMOUNT, AUTOMATIC, PAYTYPE, FLAG, ATTACHMENTS, DIRTY, MODIFIED, DELETED) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, 0)"),
               {r.AccountID, r.TransID, value(r.FitID), value(r.Date), value(r.Payee), value(r.Memo), value(r.Num),
                value(r.Tag), value(r.CatID), value(r.Category), value(r.SplitID), QVariant::fromValue(r.Amount),
                value(r.Automatic), value(r.PayType), value(r.Flag), value(r.Attachments), value(r.Modified)});
}

// Settles an account's end balance from its live rows (TDM::UpdateEndBalance,
// one sum), refusing in plain words a write that would leave them summing
// beyond the range of amounts: the end balance could be neither stored as an
// amount nor shown. The caller's transaction, with the rows that led to it,
// is then rolled back.
kv::Money settleEndBalance(TDM &dm, const QString &accountID) {
    try {
        return dm.UpdateEndBalance(accountID);
    } catch (const kv::db::AmountOutOfRange &) {
        // The sum was stored but lies outside what an amount can hold.
    } catch (const kv::db::DbError &e) {
        // The engine's own sum overflowed: further out still.
        if (e.sqlCode() != -802 && e.gdsCode() != isc_arith_except) throw;
    }
    throw kv::MoneyOverflow(BalanceOutOfRangeMessage().toStdString());
}

} // namespace

QString BalanceOutOfRangeMessage() {
    return QStringLiteral("The account's balance would be outside the range of amounts (%1 to %2); nothing was saved.")
        .arg(kv::Money::min().toString(), kv::Money::max().toString());
}

void NewRegisterRowDefaults(TDM &dm, TRegisterRow &row) {
    // Only missing values are filled in; TransID and FitID each take their own GetNewUniqueID
    // call.
    if (row.TransID.isEmpty()) row.TransID = dm.GetNewUniqueID();
    if (!row.FitID || row.FitID->isEmpty()) row.FitID = dm.GetNewUniqueID();
    if (!row.Date.isValid()) row.Date = kv::Clock::today();
    if (!row.Modified.isValid()) row.Modified = kv::Clock::now();
}

TRegisterWrite::TRegisterWrite(TDM &dm) : dm_(dm) {}

TRegisterRow TRegisterWrite::Add(TRegisterRow row, const QList<TSplitLine> &lines) {
    kv::db::Connection &db = dataFile(dm_);
    // live_ remembers the accounts this writer has already locked, so a second Add to the same
    // account does not lock it again.
    if (!live_.contains(row.AccountID)) {
        // Locked until the transaction ends: an account being deleted is
        // waited for and then found gone (AccountLock.h).
        if (!LockLiveAccount(db, row.AccountID))
            throw std::invalid_argument("The chosen account does not exist; nothing was saved.");
        live_ << row.AccountID;
    }
    // A transaction is split by its lines (SplitLines.h).
    if (lines.isEmpty() && row.CatID == kSplitCategory)
        throw std::invalid_argument("A transaction is split by its split lines, never by its category; nothing was saved.");
    // Defaults are filled in before the insert, so the split lines below copy the final TransID,
    // Date and FitID.
    NewRegisterRowDefaults(dm_, row);
    insertTransaction(db, row);
    // Each line is a copy, so the caller's list keeps its values; a line's own FitID wins over the
    // row's.
    for (TSplitLine line : lines) {
        line.AccountID = row.AccountID;
        line.TransID = row.TransID;
        line.Date = row.Date;
        if (!line.FitID) line.FitID = row.FitID;
        InsertSplitLine(db, line);
    }
    Touch(row.AccountID);
    return row;
}

void TRegisterWrite::Touch(const QString &accountID) {
    // Empty IDs and repeats are ignored; the first Touch fixes an account's place in the order.
    if (!accountID.isEmpty() && !touched_.contains(accountID)) touched_ << accountID;
}

kv::Money TRegisterWrite::Settle() {
    kv::Money first;
    // Returns the balance of the first account touched, or a default-constructed Money when none
    // was touched; the list is cleared only after every account has settled.
    for (qsizetype i = 0; i < touched_.size(); ++i) {
        const kv::Money balance = settleEndBalance(dm_, touched_[i]);
        if (i == 0) first = balance;
    }
    touched_.clear();
    return first;
}

TRegisterRow AddRegisterRow(TDM &dm, TRegisterRow row, const QList<TSplitLine> &lines) {
    return kv::db::runInTransaction(dataFile(dm), [&] {
        TRegisterWrite write(dm);
        TRegisterRow written = write.Add(row, lines);
        write.Settle();
        return written;
    });
}

// Example: with accountID empty and leftAccountID "B", only B is settled and B's balance is
// returned.
kv::Money RegisterRowsChanged(TDM &dm, const QString &accountID, const QString &leftAccountID) {
    return kv::db::runInTransaction(dataFile(dm), [&] {
        TRegisterWrite write(dm);
        write.Touch(accountID);
        write.Touch(leftAccountID);
        return write.Settle();
    });
}

void InsertSplitLine(kv::db::Connection &db, const TSplitLine &s) {
    db.execute(QStringLiteral("INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, FITID, TRANSDATE, CATID, CATEGORY, "
                              "PAYEE, MEMO, NUM, AMOUNT, DIRTY, MODIFIED, DELETED) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, 0)"),
               {s.AccountID, s.TransID, s.SplitID, value(s.FitID), value(s.Date), value(s.CatID), value(s.Category),
                value(s.Payee), value(s.Memo), value(s.Num), QVariant::fromValue(s.Amount), value(s.Modified)});
}

void CheckRegisterRowPost(kv::db::Connection &db, kv::db::DataSet &ds) {
    const bool edited = ds.state() == kv::db::DataSet::State::Edit;
    const int cat = ds.fieldIndex(QStringLiteral("CATID"));
    // On insert the category is always checked; on edit, only when CATID changed. Blank IDs and
    // coded names are not looked up.
    if (cat >= 0 && (!edited || ds.fieldModified(cat))) {
        const QString catId = ds.fieldByName(QStringLiteral("CATID")).asString().trimmed();
        if (!catId.isEmpty() && !kv::categories::IsCodedName(catId)) {
            const int account = ds.fieldIndex(QStringLiteral("ACCOUNTID"));
            // The account and the category are locked before the category is read; a data set
            // without ACCOUNTID passes an empty ID.
            LockWriteAccounts(db, {account < 0 ? QString() : ds.fieldByName(QStringLiteral("ACCOUNTID")).asString()}, {catId});
            kv::categories::LockLiveCategories(db, {catId});
            QString why;
            if (!kv::categories::LiveCategoryName(db, catId, &why))
                throw std::invalid_argument((why + QStringLiteral("; nothing was saved")).toStdString());
        }
    }
    CheckSplitRowPost(db, ds);
    const int date = ds.fieldIndex(QStringLiteral("TRANSDATE")), trans = ds.fieldIndex(QStringLiteral("TRANS_ID"));
    // Only an edit that changed TRANSDATE moves the dates of the split lines, and the transaction
    // is locked first.
    if (edited && date >= 0 && trans >= 0 && ds.fieldModified(date)) {
        const QString transID = ds.fieldByName(QStringLiteral("TRANS_ID")).asString();
        LockTransaction(db, transID);
        MoveSplitLinesDate(db, transID, ds.fieldByName(QStringLiteral("TRANSDATE")).asDate());
    }
}
