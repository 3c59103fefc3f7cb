#pragma once
// The phone view's pages: the footer menu, the search lists (accounts with
// their balances, one account's transactions, the budget), the address-book
// search, and the phone transaction dialog with its save.
//
// Names and other stored texts go into HTML escaped and into links
// URL-encoded. Row links lead to the phone pages beside the search page.
#include <QList>
#include <QString>
#include <QVariantList>

class TDM;
class TDMGlob;

// The table word of a phone dialog, by its file name: the first of "note" or
// "journal" (notes), "call", "task", "account", "event", "email", "team",
// "user", "options" (global), "issue", "oppor", "order" that the lower-cased
// name contains; "customer" when none does.
QString GetEntityTableName(const QString &name);

// The footer menu of every phone page: five button cells whose captions are
// their names translated by the global database's LANGUAGE table.
QString GetFooterButtons(TDMGlob &glob, const QString &Language);

// A search list by TheType (exact): "Accounts" (the live accounts, names
// descending, with their end balances), "AccountsList" (the live
// transactions of the account "accountid" of LocalID, newest first, amounts
// shown as spending) or "Budget" (TDM::GetBudgetSummaryTable). Links start
// with "../" when Folder is "../../", else "./". An empty list, and any other
// TheType, answers "No data found". Unique_ID, UserID, SearchOn and Theme are
// not read.
QString GetTableSearchResults(TDM &dm, const QString &TheType, const QString &Unique_ID, const QString &Language,
                              const QString &Folder, const QString &UserID, const QString &SearchOn,
                              const QString &LocalID, const QString &Theme);

// The list body of one table word ("accounts": rows of ACCOUNTID, NAME,
// ENDBALANCE; "personal": rows of TRANS_ID, TRANSDATE, AMOUNT, PAYEE), each
// row linked to rowLink + its key: a listview ul, or empty without rows.
QString GetRecordList(TDM &dm, const QString &tableWord, const QList<QVariantList> &rows, const QString &rowLink,
                      const QString &Language, const QString &LocalID);

// The address-book search: no search is made; the "No Contacts found" paragraph.
QString GetAddrSearchResults(TDM &dm, const QString &SearchOn, const QString &SearchFor, const QString &Language,
                             const QString &UserID);

// The filled phone dialog HTMLFile ("Budget\EditTransaction.htm": one
// sub-folder at most, each part a plain name) of the site's "mobi" folder
// siteFolder/mobi. A non-empty PhysPath must name that folder (or the site
// folder); any other is refused (std::invalid_argument) before a file is read.
// An event dialog (table word "events", TheAction not "new") shows the event
// Local_id, and answers DialogRowHiddenText for one the user may not see.
QString GetMobileDialog(TDM &dm, const QString &siteFolder, const QString &HTMLFile, const QString &MyVars,
                        const QString &Unique_ID, const QString &Local_id, const QString &TheAction,
                        const QString &TableWord, const QString &Skin, const QString &Language, const QString &UserID,
                        const QString &PhysPath);

// Saves the phone's transaction form in one transaction: the PERSONAL row of
// "personal_trans_id" (a live row; empty and an EditTransaction dialog: a new
// row of the account "personal_accountid", with new TRANS_ID and FITID) takes
// the posted personal_ fields (TDM field rules, amounts as spending unless
// the field "personal_trans_id" or "trans_id" names an opening-balance row,
// IsOpeningBalanceTransID; the date from its three parts; the category text
// follows a changed catid), then ACCOUNTS.ENDBALANCE of the row's account and,
// when the row moved, of the account it left is recomputed from the rows; a
// moved row takes its split lines along. Every field is read as its own
// entry (AspVars.h): a memo or payee holding "trans_id=BBF" or
// "personal_trans_id=..." is only a memo or payee. The keys and change markers
// (TRANS_ID, FITID, DELETED, DIRTY, MODIFIED) are never taken from the post,
// and a posted account must be a live one. A TRANS_ID that names no live row
// writes no row. Raises (nothing written) on a date part that is not a whole
// number, an impossible date or an unknown account.
void SaveMobileDialog(TDM &dm, const QString &HTMLFile, const QString &MyVars);
