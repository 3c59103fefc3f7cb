#pragma once
// The category rules both programs follow: when a category is in use, which
// categories the clean-up offers and how it deletes them, renaming, and the
// transfer category that follows its account's name.
//
// Coded rows (a CATEGORY beginning with "--": "--uncategorized--",
// "--split--") and transfer categories (TYPEMAIN "Transfers", or a name in
// brackets, "[account]") belong to the data layer: they are never renamed
// by hand (a transfer category follows its account's name), and the clean-up
// never offers or deletes them, but for a transfer category that no live
// account names any more (left behind by an earlier version's rename or
// delete), which it offers when nothing uses it.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kv::db { class Connection; }

// IsTransfer's negation as an SQL condition on a CATEGORY alias, as a string
// literal: KV_NOT_TRANSFER("C").
#define KV_NOT_TRANSFER(alias) \
    "(" alias ".CATEGORY IS NULL OR " alias ".CATEGORY NOT STARTING WITH '[') AND " \
    "TRIM(COALESCE(" alias ".TYPEMAIN, '')) <> 'Transfers'"

namespace kv::categories {

bool IsCodedName(const QString &category);
bool IsTransfer(const QString &typeMain, const QString &category);

// The uses of every category that has any: live PERSONAL, PERSONALSPLIT and
// BUDGET rows and IMPORTRULES rows naming its CATID.
QHash<QString, qint64> Uses(kv::db::Connection &db);
qint64 UseCount(kv::db::Connection &db, const QString &catId);

struct TUnusedCategory {
    QString CatID;
    QString Category;
};
// The live categories that nothing uses, by name; coded rows and the
// transfer categories of live accounts are never among them.
QList<TUnusedCategory> UnusedCategories(kv::db::Connection &db);
// Deletes the rows (removed, not marked) in one transaction. A row that is in
// use by then, coded, a live account's transfer category or gone is kept. Returns how many
// rows were deleted.
int DeleteUnusedCategories(kv::db::Connection &db, const QStringList &catIds);

enum class TRenameResult { Renamed, NotFound, NotEditable, EmptyName };
// Gives the live category CATID the name (trimmed) and, when given, the main
// category TYPE and the type TYPEMAIN. The PERSONAL, PERSONALSPLIT,
// IMPORTRULES and IMPORT rows of that CATID take the new name in the same
// transaction, so that every reader that shows or groups by the stored name
// agrees with CATEGORY. Refused, writing nothing: an empty name, main
// category or type; a coded row or a transfer category, or a new name, main
// category or group that HandMadeCategoryRefusal refuses (NotEditable).
TRenameResult RenameCategory(kv::db::Connection &db, const QString &catId, const QString &name,
                             const std::optional<QString> &type = std::nullopt,
                             const std::optional<QString> &typeMain = std::nullopt);

// The transfer category of an account: "[" + trimmed account name + "]" as
// TYPE and CATEGORY, TYPEMAIN "Transfers".
QString TransferCategoryName(const QString &accountName);
// An account renamed: its live transfer category takes the new name, and the
// rows that keep the name beside the CATID follow (as RenameCategory). When a
// live transfer category of the new name is there already (left behind by an
// earlier rename), the old one's rows, rules, staged rows and budgets move to
// it and the old row goes. Nothing when the names give the same category.
// When another live account (not accountId) still carries the old name, the
// old category stays theirs: the renamed account gets the category of its
// new name (made when there is none), and only its own rows, lines and staged
// rows that named the old one move to it. In the caller's transaction when it
// has one.
void RenameTransferCategory(kv::db::Connection &db, const QString &oldAccountName, const QString &newAccountName,
                            const QString &accountId);
// An account deleted (accountId, whose row may still be there or be gone):
// its transfer category goes (every row of that TYPE), unless another live
// account carries the same name and so the same category, which then stays
// whole. Other accounts' transactions and split lines that named it keep
// their amounts, uncategorised; staged rows lose it; its budgets and rules
// go. In the caller's transaction when it has one.
void RemoveTransferCategory(kv::db::Connection &db, const QString &accountName, const QString &accountId);

// Locks the rows of the live categories catIds (duplicates and empty IDs
// skipped) in one order, by ID, until the caller's transaction ends; returns
// the IDs that are no live category. Every writer that names a category calls
// it before it reads the category (LiveCategoryName), after it has locked its
// accounts (LockWriteAccounts): accounts first, then categories. A category's
// delete locks its row the same way before it counts its uses. Must run
// inside a transaction.
QStringList LockLiveCategories(kv::db::Connection &db, const QStringList &catIds);

// The CATEGORY text of the live category CATID that a user may choose; none
// when no live category has that CATID, or it is a coded one ("--split--",
// "--uncategorized--": the system's, never a user's choice), *why then
// receiving the refusal in plain words. A row that names a category carries
// this text beside it.
std::optional<QString> LiveCategoryName(kv::db::Connection &db, const QString &catId, QString *why = nullptr);
// The refusal of a coded name chosen or typed by hand.
QString CodedNameRefusal(const QString &name);

// The groups (TYPEMAIN) of categories, as stored.
QString IncomeGroup();
QString ExpensesGroup();
QString TransfersGroup();
// Why a category made by hand (not with its account) may not be made, or an
// empty text when it may: a group other than Income, Expenses and Transfers
// (compared without regard to letter case and blanks at either end; an empty
// group is Expenses); a main or sub category with a coded name (beginning
// with "--"); the Transfers group, or a main or sub category in brackets, which is an account's transfer category and is made only with
// its account. *canonical receives the group as stored.
QString HandMadeCategoryRefusal(const QString &group, const QString &type, const QString &category,
                                QString *canonical = nullptr);

} // namespace kv::categories
