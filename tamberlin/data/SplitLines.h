#pragma once
// A transaction's split lines as one editor saves them, for both programs:
// the lines are read as a whole, and saved or cleared as a whole together
// with what the parent transaction takes from them, in one transaction.
#include "Money.h"
#include <QDate>
#include <QString>
#include <QVector>
#include <stdexcept>

class TDM;
namespace kv::db { class Connection; class DataSet; }

// The category of a transaction that has split lines, and of one whose lines
// were cleared.
inline const QString kSplitCategory = QStringLiteral("--split--");
inline const QString kUncategorized = QStringLiteral("--uncategorized--");

struct TSplitEditLine {
    QString SplitID; // empty for a line not yet stored
    QDate TransDate;
    QString Num, Payee, CatID, Category, Memo;
    kv::Money Amount;
};

// The live lines of the live transaction transID of accountID, in their
// order of entry (date, then ID).
QVector<TSplitEditLine> ReadSplitLines(TDM &dm, const QString &accountID, const QString &transID);

// The exact sum of the lines' amounts.
kv::Money SplitLinesSum(const QVector<TSplitEditLine> &lines);

// The desktop split editor's save, made once its lines agree with the
// transaction or the user chose to adjust the transaction to them. Makes
// lines the transaction's whole set of lines, in one transaction on the data
// file: lines no longer in the set are removed, the others stored (a new one
// gets a new SPLITID; each carries the parent's ACCOUNTID, TRANS_ID and FITID,
// DIRTY 1 and MODIFIED now); with lines the transaction takes their exact sum
// as its AMOUNT (the end balance following), and its category follows them
// (SettleSplitParent); without lines its amount stays. Raises, writing
// nothing, when the transaction is not a live row of the account, or a line
// names a coded category or one that is not live (the categories named are
// locked, after the accounts, before they are read).
void SaveSplitLines(TDM &dm, const QString &accountID, const QString &transID, const QVector<TSplitEditLine> &lines);

// The rule of a split, which every writer follows: a transaction with live
// lines is "--split--"; one without lines is never "--split--"; no line names
// a coded category. Its AMOUNT is what the bank or the user said: no writer
// changes it on its own (the lines may leave a remainder while the user
// works); only the desktop editor's save, on the user's word, gives it the
// lines' sum.

// After a writer changed the lines of transaction transID of accountID, in
// its transaction once the transaction is locked: the parent's category
// follows them. With live lines it becomes "--split--" (CATID and CATEGORY);
// without any, a parent marked "--split--" becomes "--uncategorized--". Its
// AMOUNT is never changed.
void SettleSplitParent(TDM &dm, const QString &accountID, const QString &transID);

// Why a writer that does not write lines may not store the live transaction
// transID with catId and amount, in plain words; empty when it may. With live
// lines the row stays "--split--" and keeps its amount (or takes its lines'
// sum); without lines it does not become "--split--" (unless it was already).
// An empty transID, or one of no live row, is a new row: it has no lines.
// Read in the caller's transaction; locks the transaction (LockTransaction).
QString SplitRowRefusal(kv::db::Connection &db, const QString &transID, const QString &catId, kv::Money amount);
// SplitRowRefusal for the PERSONAL row a dataset is about to post (its
// TRANS_ID, CATID and AMOUNT): raises std::invalid_argument with the words.
void CheckSplitRowPost(kv::db::Connection &db, kv::db::DataSet &ds);

// Locks the live rows of transaction transID until the caller's transaction
// on db ends. Every writer of a transaction's lines, and every move of a
// transaction to another account, locks it first and reads it (its account)
// only after the lock, in the same transaction: so no line is added to, or
// left in, an account the transaction is leaving. A writer that came first
// makes this wait; then the caller either fails with a write conflict (and
// its retrying frame runs it again) or goes on seeing what that writer
// committed. Outside a transaction of the caller's it holds nothing.
void LockTransaction(kv::db::Connection &db, const QString &transID);

// A transaction moved from oldAccount to account takes its lines along
// (marked changed, in the caller's transaction); nothing when oldAccount is
// empty or the same.
void MoveSplitLines(TDM &dm, const QString &transID, const QString &oldAccount, const QString &account);

// A transaction given the date date takes its lines along: each live line
// of transID on another date gets it (marked changed, in the caller's
// transaction, which has locked the transaction). Reports and budgets read a
// split by its lines' dates.
void MoveSplitLinesDate(kv::db::Connection &db, const QString &transID, const QDate &date);

// Removes every line of the transaction and makes it "--uncategorized--",
// keeping its amount; one transaction. Raises, writing nothing, when the
// transaction is not a live row of the account.
void ClearSplitLines(TDM &dm, const QString &accountID, const QString &transID);

// A transaction's amount and lines as an editor read them.
struct TSplitEditRead {
    kv::Money Amount;
    QVector<TSplitEditLine> Lines;
};
// The live transaction's AMOUNT and its lines as ReadSplitLines reads them;
// an amount of 0 when it is no live row of the account.
TSplitEditRead ReadSplitEdit(TDM &dm, const QString &accountID, const QString &transID);

// Raised by SaveSplitLinesAsRead when the transaction is no longer as its
// editor read it; what() is kv::db::RowChangedElsewhereMessage.
class ESplitChangedElsewhere : public std::runtime_error {
public:
    ESplitChangedElsewhere();
};

// SaveSplitLines for an editor that read asRead: in the same transaction,
// once the account and the transaction are locked, the stored amount and
// lines are compared with asRead; when another writer changed, added or
// removed a line, changed the amount or removed the transaction, nothing is
// written and ESplitChangedElsewhere is raised.
void SaveSplitLinesAsRead(TDM &dm, const QString &accountID, const QString &transID, const TSplitEditRead &asRead,
                          const QVector<TSplitEditLine> &lines);
