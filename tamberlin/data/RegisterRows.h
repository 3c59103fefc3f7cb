#pragma once
// The one writer of register rows: a transaction of PERSONAL with its split
// lines of PERSONALSPLIT. Every unit that adds register rows (the statement
// save, the whole-QIF import, the category-month form, the split editors, the
// desktop) writes them through here, in the caller's transaction. Rows are
// written live (DELETED 0) and dirty (DIRTY 1); a value left unset is stored
// as NULL. Balances are not touched: the caller recomputes them
// (TDM::UpdateEndBalance) as it always does.
#include "Money.h"
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace kv::db { class Connection; }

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

// The text, or unset when it is empty (a column left NULL for "no text").
inline std::optional<QString> textOrUnset(const QString &s) {
    return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
}

// Inserts the transaction and then its lines. Each line belongs to the
// transaction: its ACCOUNTID, TRANS_ID and TRANSDATE are the transaction's,
// whatever the line holds. One prepared statement per table and connection
// (the connection's statement cache), so a caller may write rows in a loop.
void InsertRegisterTransaction(kv::db::Connection &db, const TRegisterRow &row, const QList<TSplitLine> &lines = {});
// Inserts one line as it stands (the split editors add lines to a
// transaction already in the register).
void InsertSplitLine(kv::db::Connection &db, const TSplitLine &line);
