#pragma once
// The budget methods of the browser interface: the envelope budget page with
// its saves and fills, the calendar pages of a month, the monthly summary, the
// budget dashboard, the start-fresh action and the tablet overview.
//
// Each worker takes the session's data module (opened by the per-call frame)
// and the method's texts, and returns the method's answer. Answers that join
// fields use "|" in a fixed order, with every data value in them escaped by
// kv::pipeFieldEscape (or pipeFieldJsEscape), so that no value adds a field:
//   GetBudgetDetails, BudgetGet: page | month | year | ScreenWidth
//   GetCalendarTransactions:     calendar |
//   GetMonthlySummary(List):     14 fields (see BuildMonthlySummary)
//   GetBudgetIndex:              8 fields (see GetBudgetIndex)
// RegisterBudgetMethods binds them to the Budget method table.
#include "Money.h"
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantList>

class TDM;
class TMethodBinder;

// ---- the budget page ----

// The budget page answer for GetBudgetDetails (View "all") and BudgetGet
// (View "updateonly"). Before the page is built: a posted `action` fills the
// month the page was showing (txtmonth/txtyear); a form posted for the month
// it shows with `myaction=update` in the query stores the typed budgets
// (never on the data file "demo"). A refused save puts an alert above the page.
QString BudgetPage(TDM &dm, const QString &DataFromPath, const QString &QryVars, const QString &FrmVars,
                   const QString &SesVars, const QString &Device, const QString &Envelope, const QString &View);
QString GetBudgetDetails(TDM &dm, const QString &DataFromPath, const QString &QryVars, const QString &FrmVars,
                         const QString &SesVars, const QString &SerVars, const QString &TheMonth,
                         const QString &TheYear, const QString &Device, const QString &Envelope);
QString BudgetGet(TDM &dm, const QString &DataFromPath, const QString &MyQryVars, const QString &MyFrmVars,
                  const QString &MySesVars, const QString &MySerVars, const QString &TheMonth, const QString &TheYear,
                  const QString &Overview, const QString &Envelope);
// The budget page alone for the month TheMonth/TheYear of the form (today's
// when empty); a non-empty form stores its budget fields first.
QString GetCalendarDetails(TDM &dm, const QString &DataFromPath, const QString &QryVars, const QString &FrmVars,
                           const QString &SesVars, const QString &Device, const QString &Envelope);

// ---- budget fills ----

// The fill types offered by the page.
bool IsFillType(const QString &FillType);
// Replaces the budgets of Month/Year, in one transaction: "prevmonth" copies
// the month before's budgets, "prevacc" and "curmonth" budget what the month
// before or this month actually moved per category (as the budget page counts
// it; money spent becomes a positive budget), "delbudget" only empties the
// month. Any other type changes nothing and answers false.
bool FillBudget(TDM &dm, const QString &FillType, int Year, int Month);
// Stores one budget per (CATID, amount) for the month of FirstDay through
// TDM::StoreBudget (one row per category and month). Runs inside the
// caller's transaction.
void FillBudgetFromActuals(TDM &dm, const QString &FillType, const QDate &FirstDay,
                           const QList<QPair<QString, kv::Money>> &Amounts);
// month and year of the query (whole numbers, else the call fails), moved by
// thecolumn months; answers Filltype as received.
QString MyFillBudget(TDM &dm, const QString &DataFromPath, const QString &Filltype, const QString &MyQryVars,
                     const QString &MyFrmVars, const QString &MySesVars, const QString &MySerVars);

// ---- calendar and overview ----

// One account's month: a day grid with markers for income and expenses.
QString GetCalendarTransactions(TDM &dm, const QString &DataFromPath, const QString &Theme, const QString &mOption,
                                const QString &MyMonth, const QString &MyYear, const QString &FrmVars,
                                const QString &SesVars);
QString PadGetOverview(TDM &dm, const QString &DataFromPath, const QString &Theme, const QString &mOption,
                       const QString &MyMonth, const QString &MyYear);

// ---- monthly summary ----

// Fourteen fields: summary HTML | inflow | outflow (positive) | net flow |
// balances at the period's end | expense budget | actual expenses (positive)
// | budget - actual | income series | expense series | series of all
// transactions | expense-category pie | expense-payee pie | first ACCOUNTID.
QString BuildMonthlySummary(TDM &dm, const QString &QryVars, const QString &FrmVars, const QString &SesVars,
                            const QString &SerVars, const QString &TheMonth, const QString &TheYear,
                            const QString &Device, const QString &mOption);
// The summary reads in one snapshot of the data file and keeps what it read
// of the budget's tables (everything but the import counts) under the data
// file's stamp (BudgetStamp.h), per period; ForgetMonthlySummaries drops it.
void ForgetMonthlySummaries();
// [[ms of the month's first day, amount], ...] from (MYMONTH, amount) points,
// MYMONTH being 100 * year + month as text.
QString BuildMonthSeries(const QList<QPair<QString, kv::Money>> &Points);
// [{ label: "name", data: n}, ...] from (name, amount) items.
QString BuildPieData(const QList<QPair<QString, kv::Money>> &Items);

// ---- budget dashboard ----

// "Budget for <month yyyy>" | budget income | actual income | budget expenses
// | actual expenses | "No data" | progress bars | month and year selects.
QString GetBudgetIndex(TDM &dm, const QString &DataFromPath, const QString &UserID, const QString &Language,
                       const QString &MyQryVars, const QString &MySesVars, const QString &MyFrmVars);

// ---- start fresh ----

// The actions chosen in the form, in the order they run: a field named
// exactly by the action word ("resetall", "deleteallaccounts",
// "deletealltrans", "deleteallbudget", "deleteallrules",
// "deleteallcategories") with a value that is not empty, "undefined", "off",
// "false" or "0". "resetall" comes alone.
QStringList StartFreshActions(const QString &MyFrmVars);
// Puts the template database in place of the data file's DATA.FDB through
// ReplaceDataFile (DataFileReplace.h: durable, only while no connection has
// the data file open, everything put back on failure); the old file stays
// beside it as DATA.FDB.<time>.bak. The old file's USERS rows (every user,
// with the logons) are carried into the new one, so that the administrator
// who reset it can still log on; a file that does not open as a database
// leaves the original's users. "<br>Database reset to original", or a text
// beginning "Error:" that says why nothing was changed. DataFromPath must be
// one folder name (else it raises); its folder is made when missing.
QString ResetDataFile(const QString &DataFromPath);
// The deletions of the chosen actions, in one transaction; their messages.
QString DeleteChosenData(TDM &dm, const QStringList &Actions);

// Binds the methods above to the Budget method table.
void RegisterBudgetMethods(TMethodBinder &b);
