#pragma once
// The account pages: the accounts list view and dropdown, creating, editing
// and deleting an account with its opening balance and transfer category,
// the small account look-ups, the bank list and the download status.
#include <QDate>
#include <QString>
#include <optional>

class TDM;

// The list view of every live account, grouped by TYPE, with the net worth.
QString BuildAccountsList(TDM &dm, const QString &Theme);
// The desktop dropdown of every live account, mOption selected.
QString BuildAccountsDropdown(TDM &dm, const QString &mOption);

// Deletes the account and everything that names it, in one transaction,
// the account's row locked first (DeleteAccountWithRows): its transactions
// with their split lines and notes, its staged rows and scheduled items, its
// transfer category with the budgets and rules of that category (other
// accounts' rows that used it become "--uncategorized--") unless another live
// account of the same name keeps it (RemoveTransferCategory), and the
// ACCOUNTS row. False, deleting nothing, when the account is gone.
bool DeleteAccountRows(TDM &dm, const QString &accountId);
