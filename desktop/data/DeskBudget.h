#pragma once
// The desktop's envelope budget: the data module's TableMem (one row per
// budget category, seven month columns of BUDGETn, OUTFLOWn, BALANCEn) and
// TableMemTot (the rows "notbudget", "overspent", "income", "incomeexp",
// "budget", "available", fields MONTH0..MONTH6), filled for the budget view.
//
// The figures come from the budget engine the web page uses
// (BudgetEngine.h, BudgetLoader.h) by the web page's rule: TableMem holds
// the transfer categories too, whose opening balances count as income, so
// one data file shows one budget in both programs; like the web page, the
// budget view lists none of them (kv::budget::isListed). The category rows
// of TableMem are loaded once and reused until TableMemReopen().
//
// GUI thread only; the data module's budget change handlers are detached
// while these routines write TableMem, so that only a person's edits are
// stored, and every one of them.
//
// The first month of the window (CurrentMonth) is TDM::BudgetStartMonth.
#include "data/BudgetEngine.h"
#include "desktop/data/DeskDatamod.h"
#include <QDate>
#include <QString>
#include <QVector>

namespace kv::desktop {

// The categories a fill lists for a view: every category the loader gives;
// view "income" keeps the Income and Transfers categories (what counts as
// income), "expenses" Expenses only (case-sensitive: any other text keeps all).
QVector<kv::budget::Category> BudgetCategories(const QVector<kv::budget::Category> &all, const QString &view);

// Fills TableMem and TableMemTot for the six months from the first day of
// nMonth/nYear (column 0: everything before it). Reconnects the data file and
// reopens the module's tables first (the desktop OpenTables: the file found
// in any letter case, then the host's SetLocaleId), so the fill reads what is
// committed now.
// Loads the category rows only when TableMem is empty. Sets the module's
// BudgetStartMonth (the month under which an edit of BUDGET1 is stored).
// std::invalid_argument for a month that does not exist; database errors
// reach the caller.
void FillBudget2(TDM &dm, int nYear, int nMonth, const QString &view);

// Reads the shown window (BudgetStartMonth) again, as the data file holds it
// now, into the money fields of TableMem's rows and into TableMemTot;
// TableMem stays on its row. What another program stored since the last
// read is shown with what this one stored.
void RefreshBudgetWindow(TDM &dm);

// Adds amounts to the OUTFLOWn fields of TableMem for the window whose first
// month is CurDate's month: before it to OUTFLOW0, within it to its column,
// after month 6 nowhere; an amount of a category not in TableMem is skipped.
// Balances and totals are left as they were.
void InsertOutflow(TDM &dm, const QVector<kv::budget::Entry> &rows, const QDate &CurDate);

// Rebuilds TableMemTot from TableMem (the six rows, in order; "incomeexp"
// stays 0); TableMem stays on its row.
void RecalcTot(TDM &dm);

// Empties TableMem when it is open, so that the next fill reloads the
// categories.
void TableMemReopen(TDM &dm);

// The rows of a data module's TableMem as the engine's rows, in table order
// (the web's module too, so that both programs' rows compare alike).
QVector<kv::budget::Row> BudgetRows(::TDM &dm);
// The totals of a data module's TableMemTot.
kv::budget::Totals BudgetTotals(::TDM &dm);

} // namespace kv::desktop
