#pragma once
// The one door into the register: every new transaction of PERSONAL, with its
// split lines of PERSONALSPLIT, is checked and written here (the web's quick
// and phone forms, the opening-balance rows, the statement save, the whole-QIF
// import, the category-month form, the split editors, the desktop). A row is
// written live (DELETED 0) and dirty (DIRTY 1) with the one set of new-row
// defaults (NewRegisterRowDefaults); any other value left unset is stored as
// NULL. The gate keeps ACCOUNTS.ENDBALANCE (the exact sum of the account's live
// rows, TDM::UpdateEndBalance) in the same transaction, once per account a
// write touched; a caller that changes rows in place names their accounts to
// RegisterRowsChanged instead of recomputing balances itself. Rows carried in
// from another data file by a sync, or copied by a data-file upgrade, are
// stored as they stand, not through here.
#include "Money.h"
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class TDM;
namespace kv::db { class Connection; class DataSet; }

// One transaction of the register (PERSONAL).
struct TRegisterRow {
    QString AccountID, TransID;
    std::optional<QString> FitID; // the row's own sync ID
    QDate Date;                   // TRANSDATE; an invalid date is NULL
    std::optional<QString> Payee, Memo, Num, Tag, CatID, Category, SplitID;
    kv::Money Amount;
    std::optional<int> Automatic, PayType, Flag, Attachments;
    QDateTime Modified;
};

// One split line (PERSONALSPLIT) of a transaction.
struct TSplitLine {
    QString AccountID, TransID, SplitID;
    std::optional<QString> FitID, CatID, Category, Payee, Memo, Num;
    QDate Date; // TRANSDATE; an invalid date is NULL
    kv::Money Amount;
    QDateTime Modified;
};

// The refusal of a write after which an account's balance would lie beyond
// the range of amounts, in plain words.
QString BalanceOutOfRangeMessage();

// The text, or unset when it is empty (a column left NULL for "no text").
inline std::optional<QString> textOrUnset(const QString &s) {
    return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
}

// The new-row defaults, the only ones: a new TRANS_ID and a new FITID (each
// its own unique ID) where unset, today's date where the date is unset, and
// now as MODIFIED where unset. The dataset TablePersonal gives a row it
// appends the same (TDM's record events).
void NewRegisterRowDefaults(TDM &dm, TRegisterRow &row);

// One write through the gate, in the caller's transaction on the data file
// (which the caller opens, and commits after Settle). Rows are checked and
// written as they are added; Settle then sets the end balance of every account
// touched, each once. Nothing is settled by leaving the write without Settle:
// the caller's transaction is then to be rolled back.
class TRegisterWrite {
public:
    explicit TRegisterWrite(TDM &dm);

    // Checks the row, gives it the new-row defaults and inserts it and then
    // its lines; returns the row as written. Each line belongs to the
    // transaction: its ACCOUNTID, TRANS_ID and TRANSDATE are the
    // transaction's, whatever the line holds, and so is its FITID when the
    // line has none. Locks the row's account first (AccountLock.h), and
    // refuses with std::invalid_argument, writing nothing, a row whose
    // account is not a live account. One prepared statement per table and connection (the
    // connection's statement cache), so a caller may add rows in a loop.
    TRegisterRow Add(TRegisterRow row, const QList<TSplitLine> &lines = {});
    // Rows of accountID were changed in place or removed by their owner: its
    // end balance is set with the others. An empty ID is no account.
    void Touch(const QString &accountID);
    // Sets the end balance of each account touched, in order of first touch,
    // and returns the first one's (zero when none was touched). A balance
    // beyond the range of amounts is refused with kv::MoneyOverflow
    // (BalanceOutOfRangeMessage), nothing set.
    kv::Money Settle();

private:
    TDM &dm_;
    QStringList touched_;
    QStringList live_; // accounts checked live in this write
};

// Adds one transaction with its lines through the gate, its account's end
// balance included, in one transaction on the data file (the caller's when
// one is open); returns the row as written.
TRegisterRow AddRegisterRow(TDM &dm, TRegisterRow row, const QList<TSplitLine> &lines = {});

// After the caller changed rows of accountID in place (an edit, a move from
// leftAccountID, a cleared mark): the end balance of accountID, and of
// leftAccountID when that is another account, in the caller's transaction
// (or one of its own). Returns the balance of the first account named that is
// not empty (accountID's when given). Empty IDs are skipped.
kv::Money RegisterRowsChanged(TDM &dm, const QString &accountID, const QString &leftAccountID = QString());

// The checks of every post of a PERSONAL row through a dataset (the
// register's grid, the forms' table), in the caller's transaction, before the
// row is written: a category chosen (a CATID set on a new row, or changed on
// an edited one) is locked after its accounts (the row's, a transfer
// category's) and must be a live category a user may choose, refused in
// plain words (std::invalid_argument) otherwise; coded ones are left to the
// split rule (CheckSplitRowPost), which follows; an edited row given another
// date takes its split lines to that date (MoveSplitLinesDate).
void CheckRegisterRowPost(kv::db::Connection &db, kv::db::DataSet &ds);

// Inserts one line as it stands (the split editors add lines to a
// transaction already in the register; lines do not count in a balance).
void InsertSplitLine(kv::db::Connection &db, const TSplitLine &line);
