#pragma once
// Deleting transactions, for both programs: the one routine that removes
// PERSONAL rows with what hangs on them and brings the balances in line.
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
// account that lost a row to the sum of its live rows (through the register's
// gate, RegisterRows.h), once per account. Blank IDs are skipped and each ID counts once. With
// onlyAccount not null (an empty text too), rows of every other account are
// left alone; a null onlyAccount acts on rows of any account. An ID that
// names no (such) live row acts on nothing. A failure raises and, the
// transaction being rolled back, leaves everything as it was.
TDeletedTransactions DeleteTransactions(TDM &dm, const QStringList &transIds, const QString &onlyAccount = QString());
