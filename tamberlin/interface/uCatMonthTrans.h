#pragma once
// One category in one month, from the budget pages: the list of its
// transactions and split lines, the edit form of one transaction, and the
// post of that form.
//
// The category-month key is 24 characters: the CATID (18), the month (2
// digits) and the year (4 digits). A key whose month or year is no whole
// number, or names no month, fails the call (std::invalid_argument).
#include <QString>

class TDM;
class TMethodBinder;

// The text up to, not including, its first "&" (the whole text without one).
QString CutAtAmpersand(const QString &text);

// The month's live transactions and split lines of the category as an HTML
// table with outflow and inflow totals.
QString BuildCategoryMonthTable(TDM &dm, const QString &key);
// The edit form of transaction transID ("new" for a new one) in the
// category's month; the transaction's own account is the selected option.
QString BuildCategoryMonthForm(TDM &dm, const QString &key, const QString &transID);
// Stores the posted form (transdate "mm/dd/yyyy", amountout or amountin,
// accounttype, transid, catid, PAYEE, MEMO) as a PERSONAL row and recomputes
// the end balance of its account, and of its former account when it moved;
// its split lines move with it. One transaction. Replies "Post success", or
// an "Error:" text when no existing account is chosen or transid names no
// live row (nothing is written then). A date or amount that is none fails
// the call (std::invalid_argument) and writes nothing.
QString PostCategoryTransaction(TDM &dm, const QString &MyFrmVars);

void RegisterCatMonthMethods(TMethodBinder &b);
