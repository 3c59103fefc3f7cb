#pragma once
// What the account editor writes, apart from its window: the edit buffer of
// one ACCOUNTS row, the route of the editor's pages by account type, saving
// an account with its transfer category and opening rows, and deleting an
// account with everything that hangs on it. Every write is one transaction:
// all of it lands or none of it.
#include "Money.h"

#include <QDate>
#include <QString>
#include <QVariantMap>

namespace kv::desktop {

class TDM;

// The account types of the editor's list, in order (item index 0-12; "Merchant "
// carries a trailing blank).
const QStringList &AccountTypes();
// The page digits of the editor's route for a type index (-1 counts as 0):
// "012" for 0-6, "0135" for 7-10, "014" for 11-12.
QString AccountRoute(int typeIndex);
// The type index of a TYPE text, -1 when it is none of the list.
int AccountTypeIndex(const QString &type);

// One ACCOUNTS row as the editor holds it until Finish: the ACCOUNTID (empty
// for an account not yet written) and the columns it edits.
struct TAccountEdit {
    QString AccountID;
    QVariantMap Values;
    QVariant Value(const QString &column) const { return Values.value(column); }
    QString Text(const QString &column) const;
    kv::Money Amount(const QString &column) const;
    void Set(const QString &column, const QVariant &value) { Values.insert(column, value); }
};

// A new account: TYPE "Checking", BUDGETACC 1, STARTDATE today, STARTBALANCE 0.
TAccountEdit NewAccountEdit();
// The live account's editable columns; raises when there is no such account.
TAccountEdit LoadAccountEdit(TDM &dm, const QString &accountID);

// Writes the account in one transaction: the ACCOUNTS row (a new one with
// the data layer's defaults), its transfer category "[name]" (renamed with
// the account, RenameTransferCategory), its opening
// rows (updated where they exist) and its end balance. A type whose route
// has no opening-balance page opens with the purchase price (assets) or the
// original balance (loans). Refuses an empty name and a name another live
// account holds (AccountNameHolder). On any failure raises and nothing is
// written. Sets edit.AccountID and returns it.
QString SaveAccount(TDM &dm, TAccountEdit &edit);

// Deletes the account through the one account delete of both programs
// (DeleteAccountWithRows: the account's row locked first, then its
// transactions with their split lines and notes, its staged statement rows,
// its events, its transfer category and the ACCOUNTS row). Raises "The
// account no longer exists." when it is gone; on any failure raises and
// nothing changes.
void DeleteAccount(TDM &dm, const QString &accountID);

} // namespace kv::desktop
