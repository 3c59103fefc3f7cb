#pragma once
// The split lines of a transaction: the tablet editor (GetSplitDetails,
// PadGetItem, PadSetItem, PadDeleteItem) and the desktop-browser editor
// (GetSplitItem, SetSplitItem).
//
// A line belongs to the live PERSONAL row with its ACCOUNTID and TRANS_ID;
// every read and write names all three keys (account, transaction, line), so
// an ID of another account or transaction reaches nothing, and a new line is
// only added to a transaction that exists. Split writes never change the
// parent's AMOUNT (so the account's end balance stays as it is); lines
// written get DIRTY 1 and MODIFIED now, deletions remove the rows.
#include "Money.h"
#include <QString>

class TDM;
class TMethodBinder;

// The transaction's AMOUNT minus the sum of its live lines' AMOUNT (zero for a
// transaction that does not exist).
kv::Money SplitRemainder(TDM &dm, const QString &accountID, const QString &transID);

void RegisterSplitMethods(TMethodBinder &b);
