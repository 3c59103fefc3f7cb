#pragma once
// The tablet register of an account (one month, all months, or one category
// in a month), the deletion of ticked or listed transactions (through
// data/DeleteTransactions.h), and a transaction's flag and note:
// PadGetTransactions, PadDeleteTrans and PadUpdateNote.
//
// Only live rows (LiveRows.h) are shown, counted or acted on. Amounts are
// summed as exact Money. Values go into HTML escaped and into links
// URL-encoded; the register's "|" fields never gain a field from a value.
#include <QString>
#include <QStringList>
#include "data/DeleteTransactions.h"

class TDM;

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
