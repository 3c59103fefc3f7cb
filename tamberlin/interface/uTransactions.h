#pragma once
// The tablet register of an account (one month, all months, or one category
// in a month), the deletion of transactions, and a transaction's flag and
// note: PadGetTransactions, PadDeleteTrans and PadUpdateNote.
//
// Only live rows (LiveRows.h) are shown, counted or acted on. Amounts are
// summed as exact Money. Values go into HTML escaped and into links
// URL-encoded; the register's "|" fields never gain a field from a value.
#include <QString>
#include <QStringList>

class TDM;

// What DeleteTransactions removed.
struct TDeletedTransactions {
    int Rows = 0;         // PERSONAL rows deleted
    QStringList Accounts; // the accounts they belonged to, in first-seen order
};

// The one owner of deleting transactions. In one transaction on the data file
// (joining the caller's when there is one): deletes the live PERSONAL rows
// whose TRANS_ID is in transIds, with their PERSONALSPLIT lines and NOTES rows
// (same ACCOUNTID and TRANS_ID), then sets ACCOUNTS.ENDBALANCE of every
// account that lost a row to the sum of its live rows (TDM::UpdateEndBalance),
// once per account. Blank IDs are skipped and each ID counts once. With
// onlyAccount not null (an empty text too), rows of every other account are
// left alone; a null onlyAccount acts on rows of any account. An ID that
// names no (such) live row acts on nothing. A failure raises and, the
// transaction being rolled back, leaves everything as it was.
TDeletedTransactions DeleteTransactions(TDM &dm, const QStringList &transIds, const QString &onlyAccount = QString());

// The transaction IDs of a "del" value: commas and U+00FF separate them; each
// is trimmed; empty ones are left out.
QStringList SplitTransIdList(const QString &list);

// The register's action: only "deleteallselected" acts, deleting the rows
// ticked in MyFrmVars (the variable del) that belong to the account acc.
void RunRegisterAction(TDM &dm, const QString &action, const QString &MyFrmVars, const QString &acc);

// The month summary of the account acc: per calendar month, newest first, the
// sum of its live rows and their count, with links to each month; the
// "no transactions" texts when the month (or the account) has none.
QString BuildAccountMonthList(TDM &dm, const QString &acc, const QString &View, int month, int year);
