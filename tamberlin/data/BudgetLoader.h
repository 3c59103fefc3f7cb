#pragma once
// Reads what the envelope budget needs from a data file's database, with the
// sums already formed by the database: three statements per window (a few
// more for a data file with more than 500 on-budget accounts).
//
// What counts:
// - categories: every CATEGORY row but "--uncategorized--" and "--split--",
//   ordered by TYPE, then CATEGORY;
// - budgets: every BUDGET row;
// - transactions: PERSONAL rows of on-budget accounts (BUDGETACC = 1) with a
//   real category (not "--uncategorized--", not "--split--"), and the
//   PERSONALSPLIT lines of split transactions (parent CATID "--split--") of
//   on-budget accounts; a line without its parent transaction does not count,
//   and a line without a date takes its parent's date;
// - a transaction in a "Transfers" category counts only when its PAYEE is
//   "Opening balance" (an on-budget account's opening balance is money to
//   budget; transfers between accounts are not);
// - rows marked DELETED (1), and rows of deleted accounts, categories and
//   split parents, never count.
// Everything dated before the window is summed into one amount per category;
// everything after month 6 is left out.
#include "data/BudgetEngine.h"
#include "Connection.h"

namespace kv::budget {

// The categories, budgets and transactions of the window whose first month is
// the month of firstMonth, all as one moment of the database left them. What
// is read is kept in the process under the data file's stamp (BudgetStamp.h)
// and given again, without reading, while the data file's budget tables stay
// as they were; reads in a transaction that wrote to them itself, and reads
// of a data file that does not stamp its writes, are never kept.
Input load(kv::db::Connection &conn, const QDate &firstMonth);

// As load, for every month from firstMonth to the one before endMonth (at
// least one), each month apart and everything before firstMonth summed;
// read now, never kept.
Input loadSpan(kv::db::Connection &conn, const QDate &firstMonth, const QDate &endMonth);

// Drops what load() keeps (for measuring reads from the database).
void forgetLoaded();

// The categories alone, in page order.
QVector<Category> loadCategories(kv::db::Connection &conn);

} // namespace kv::budget
