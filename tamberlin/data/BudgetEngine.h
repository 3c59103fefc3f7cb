#pragma once
// The envelope budget, computed apart from any page and any database.
//
// Seven month columns: column 1 is the first shown month, columns 2..6 the
// five months after it, and column 0 everything dated before column 1 (all
// earlier months together). Per category and column: the amount budgeted, the
// net transaction amount ("outflow", negative for spending) and the envelope
// balance. A positive balance carries into the next column; an overspent
// envelope starts the next column empty and its overspending is counted in
// the totals instead.
//
// The web budget page and the desktop budget view both compute through here,
// so that the two show the same figures.
#include "Money.h"
#include <QDate>
#include <QHash>
#include <QString>
#include <QVector>
#include <array>

namespace kv::budget {

inline constexpr int Columns = 7;
using Amounts = std::array<kv::Money, Columns>;

// TYPEMAIN values, as the program writes them.
inline const QString Income = QStringLiteral("Income");
inline const QString Expenses = QStringLiteral("Expenses");
inline const QString Transfers = QStringLiteral("Transfers");

// The kind of a category by its TYPEMAIN, compared without the blanks around
// it (older data files and imports store "Expenses " and the like).
bool isIncome(const QString &typeMain);
bool isExpenses(const QString &typeMain);
bool isTransfers(const QString &typeMain);

struct Category {
    QString catId;
    QString name;     // CATEGORY.CATEGORY, the sub-category
    QString typeMain; // "Income", "Expenses", "Transfers"
    QString type;     // the main category; rows are grouped by it
};

// An amount of one category at a date (any day of its month). A null date
// counts as before every month.
struct Entry {
    QString catId;
    QDate date;
    kv::Money amount;
};

struct Input {
    // In the order the rows are wanted (the page uses TYPE, then CATEGORY).
    QVector<Category> categories;
    QVector<Entry> budgets;
    // The transactions that count: those of on-budget accounts, split
    // transactions through their lines, transfers only as opening balances.
    // The loader (BudgetLoader.h) selects them.
    QVector<Entry> outflows;
};

struct Row {
    Category category;
    Amounts budget{}, outflow{}, balance{};
};

// The totals rows of the page, per column.
struct Totals {
    Amounts notBudget{}; // carried in from the column before (column 0: 0)
    Amounts overspent{}; // the negative envelope balances of the column
    Amounts income{};    // income of the column (and opening balances)
    Amounts budget{};    // minus what was budgeted into expense envelopes
    Amounts available{}; // still available to budget after the column
};

struct Result {
    QDate firstMonth; // first day of column 1
    QVector<Row> rows;
    Totals totals;
    // Some sum of the window (a category's month or carry, a total) lies
    // outside the range of amounts: the balances and totals are then all 0,
    // not figures, and a page says so in words (BudgetOutOfRangeNote).
    bool outOfRange = false;

    // The first day of the month of column k (1..6).
    QDate monthOf(int column) const { return firstMonth.addMonths(column - 1); }
    // The row of a category, or -1 (the first row when a CATID repeats).
    int indexOf(const QString &catId) const { return index.value(catId, -1); }
    QHash<QString, int> index;
};

// The first day of the month of a date.
QDate monthStart(const QDate &date);
// The first day of a month given as numbers; std::invalid_argument when there
// is no such month.
QDate firstOfMonth(int year, int month);
// The column of a date for a page whose column 1 starts at firstMonth:
// 0 before it, 1..6 within the window, -1 after month 6 (not counted).
int columnOf(const QDate &firstMonth, const QDate &date);

// True for envelope rows: every TYPEMAIN but "Income" and "Transfers".
bool hasEnvelope(const QString &typeMain);
// True for the rows a budget lists (the web page and the desktop grid alike):
// every category but the transfer categories, which count only through
// their opening balances, as income in the totals.
bool isListed(const QString &typeMain);

// One envelope balance: budget + outflow, plus the previous balance when that
// is above 0.
kv::Money calcBalanceOverflow(kv::Money budget, kv::Money outflow, kv::Money previousBalance);
// The balances of one row by the envelope rule, whatever its kind: column 0
// is budget + outflow, each later column calcBalanceOverflow.
void carryBalances(Row &row);
// The balances of one row from its budgets and outflows (zero for income and
// transfer rows).
void recalcBalances(Row &row);
// The amount available after column k, from what was carried into it and its
// overspent, income and budget totals; it is carried into column k + 1.
void adjust(Totals &totals, int column);
// The totals of a set of computed rows.
Totals recalcTotals(const QVector<Row> &rows);

// The whole computation. Never raises for amounts whose sums leave the range
// of amounts: the result is then marked outOfRange.
Result compute(const Input &input, const QDate &firstMonth);

// Whether every window that shows the month of `month` (as any of its columns
// 1..6) computes without leaving the range of amounts. input holds what such
// windows read: everything before the month five months earlier (summed or
// not) up to five months after it.
bool windowsFit(const Input &input, const QDate &month);
// Whether every window whose sums include the month of `month` computes
// without leaving the range of amounts: those that show it, and every later
// one (it is in their column 0) through the window that begins the month
// after lastMonth (later windows compute as that one does when nothing is
// dated after lastMonth). input holds everything such windows read:
// everything before the month five months earlier (summed or not), and
// every month from there through lastMonth.
bool laterWindowsFit(const Input &input, const QDate &month, const QDate &lastMonth);

// The words a page shows for a window whose sums leave the range.
extern const QString BudgetOutOfRangeNote;

} // namespace kv::budget
