#pragma once
// tamberlin/data: the data modules and their routines, the budget engine and the utilities they share.
// The main data module: one data file's connection, a dataset for each of its
// tables, the global database's lookup tables, the free queries of the page
// builders and the memory tables of the envelope budget and the reports.
// The web server makes one per call and frees it before the call returns.
#include "Connection.h"
#include "data/BudgetEngine.h"
#include "data/FormatSettings.h"
#include "MemTable.h"
#include "Money.h"
#include "Regional.h"
#include "SqlDataSet.h"
#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>
#include <stdexcept>

// A setting worked out on its first read: whoever fills the module names how
// (a look-up in the global database), so that a call that never reads it
// never pays for it. A value assigned before that read wins. A look-up that
// raises fails the read, and the next read tries it again.
template <class T>
class TSettingOnFirstRead {
public:
    TSettingOnFirstRead &operator=(T value) {
        value_ = std::move(value);
        lookUp_ = nullptr;
        return *this;
    }
    // lookUp gets the value as it stands and sets it.
    void lookUpOnFirstRead(std::function<void(T &)> lookUp) { lookUp_ = std::move(lookUp); }
    bool lookUpPending() const { return bool(lookUp_); }
    T &get() {
        if (lookUp_) {
            lookUp_(value_);
            lookUp_ = nullptr;
        }
        return value_;
    }
    T *operator->() { return &get(); }
    T &operator*() { return get(); }

private:
    T value_{};
    std::function<void(T &)> lookUp_;
};

// One budget amount to store: a category and a month (any day of it).
struct TBudgetAmount {
    QString CatID;
    QDate Month;
    kv::Money Amount;
};

// A budget amount refused because the budget's sums would leave the range of
// amounts; what() says so in plain words, naming the amount.
class EBudgetOutOfRange : public std::runtime_error {
public:
    explicit EBudgetOutOfRange(kv::Money amount);
};

class TDM {
public:
    TDM();   // DataModuleCreate
    ~TDM();  // DataModuleDestroy
    TDM(const TDM &) = delete;
    TDM &operator=(const TDM &) = delete;

    // ---- connections ----
    kv::db::Connection IBDatabase1; // the data file's DATA.FDB
    kv::db::Connection IBDatabase2; // DATAMAIN.FDB (nothing reads through it; the frame
                                    // lets it connect on its first statement)
    kv::db::Connection IBDatabase3; // DATAMAIN.FDB: global lookup tables

    // ---- table datasets, in component order ----
    kv::db::Table TablePersonal{&IBDatabase1, QStringLiteral("PERSONAL"), QStringLiteral("TablePersonal")};
    kv::db::Table TableAccounts{&IBDatabase1, QStringLiteral("ACCOUNTS"), QStringLiteral("TableAccounts")};
    kv::db::Table TableAccType{&IBDatabase1, QStringLiteral("ACCTYPE"), QStringLiteral("TableAccType")};
    kv::db::Table TableNum{&IBDatabase1, QStringLiteral("NUM"), QStringLiteral("TableNum")};
    kv::db::Table TableCategory{&IBDatabase1, QStringLiteral("CATEGORY"), QStringLiteral("TableCategory")};
    kv::db::Table TablePayee{&IBDatabase1, QStringLiteral("PAYEE"), QStringLiteral("TablePayee")};
    kv::db::Table TableQIF{&IBDatabase1, QStringLiteral("QIF"), QStringLiteral("TableQIF")};
    kv::db::Table TablePersMem{&IBDatabase1, QStringLiteral("PERSMEM"), QStringLiteral("TablePersMem")};
    kv::db::Table TableGlobals{&IBDatabase1, QStringLiteral("GLOBALS"), QStringLiteral("TableGlobals")};
    kv::db::Table TableReports{&IBDatabase1, QStringLiteral("REPORTS"), QStringLiteral("TableReports")};
    kv::db::Table TableBudget{&IBDatabase1, QStringLiteral("BUDGET"), QStringLiteral("TableBudget")};
    kv::db::Table TableBanks{&IBDatabase3, QStringLiteral("BANKS"), QStringLiteral("TableBanks")};
    kv::db::Table TableQsite{&IBDatabase3, QStringLiteral("QSITE"), QStringLiteral("TableQsite")};
    kv::db::Table TableLanguage{&IBDatabase3, QStringLiteral("LANGUAGE"), QStringLiteral("TableLanguage")};
    kv::db::Table TableNumlog{&IBDatabase1, QStringLiteral("NUMLOG"), QStringLiteral("TableNumlog")};
    kv::db::Table TableCATAGORYADS{&IBDatabase3, QStringLiteral("CATAGORYADS"), QStringLiteral("TableCATAGORYADS")};
    kv::db::Table TableLoans{&IBDatabase1, QStringLiteral("LOANS"), QStringLiteral("TableLoans")};
    kv::db::Table TableInvestments{&IBDatabase1, QStringLiteral("INVESTMENTS"), QStringLiteral("TableInvestments")};
    kv::db::Table TableEvents{&IBDatabase1, QStringLiteral("EVENTS"), QStringLiteral("TableEvents")};
    kv::db::Table TableResource{&IBDatabase1, QStringLiteral("RESOURCE"), QStringLiteral("TableResource")};
    kv::db::Table TablePersonalSplit{&IBDatabase1, QStringLiteral("PERSONALSPLIT"), QStringLiteral("TablePersonalSplit")};
    kv::db::Table TableImportRules{&IBDatabase1, QStringLiteral("IMPORTRULES"), QStringLiteral("TableImportRules")};
    kv::db::Table TableImport{&IBDatabase1, QStringLiteral("IMPORT"), QStringLiteral("TableImport")};
    kv::db::Table TableUsers{&IBDatabase1, QStringLiteral("USERS"), QStringLiteral("TableUsers")};
    kv::db::Table TableTasks{&IBDatabase1, QStringLiteral("TASKPAD"), QStringLiteral("TableTasks")};
    kv::db::Table TableScans{&IBDatabase1, QStringLiteral("SCANS"), QStringLiteral("TableScans")};
    kv::db::Table TableNotes{&IBDatabase1, QStringLiteral("NOTES"), QStringLiteral("TableNotes")};
    kv::db::Table TableMenu{&IBDatabase3, QStringLiteral("MENU"), QStringLiteral("TableMenu")};
    kv::db::Table TableADDRBOOK{&IBDatabase1, QStringLiteral("ADDRBOOK"), QStringLiteral("TableADDRBOOK")};
    kv::db::Table TableOrders{&IBDatabase1, QStringLiteral("ORDERS"), QStringLiteral("TableOrders")};
    kv::db::Table TableCreditCards{&IBDatabase1, QStringLiteral("CREDITCARDS"), QStringLiteral("TableCreditCards")};
    kv::db::Table TableItems{&IBDatabase1, QStringLiteral("ITEMS"), QStringLiteral("TableItems")};

    // ---- queries ----
    kv::db::Query Query1{&IBDatabase1, QStringLiteral("Query1")};
    kv::db::Query Query2{&IBDatabase1, QStringLiteral("Query2")};
    kv::db::Query Query4{&IBDatabase1, QStringLiteral("Query4")};
    kv::db::Query Query5{&IBDatabase1, QStringLiteral("Query5")};
    kv::db::Query Query6{&IBDatabase1, QStringLiteral("Query6")};
    kv::db::Query TableAccounts2{&IBDatabase1, QStringLiteral("TableAccounts2")};
    kv::db::Query TableTeams{&IBDatabase1, QStringLiteral("TableTeams")};
    kv::db::Query QueryDirty{&IBDatabase1, QStringLiteral("QueryDirty")};
    kv::db::Query TableLocale{&IBDatabase3, QStringLiteral("TableLocale")};
    kv::db::Query QryLanguage{&IBDatabase3, QStringLiteral("QryLanguage")};
    kv::db::Query Query3{&IBDatabase3, QStringLiteral("Query3")};
    kv::db::Query QueryPers{&IBDatabase1, QStringLiteral("QueryPers")};
    kv::db::Query QryPayee{&IBDatabase1, QStringLiteral("QryPayee")};
    kv::db::Query TableReport{&IBDatabase1, QStringLiteral("TableReport")};
    kv::db::Query TableReport3{&IBDatabase1, QStringLiteral("TableReport3")};
    kv::db::Query QryCategories{&IBDatabase1, QStringLiteral("QryCategories")};
    kv::db::Query QryOverTime{&IBDatabase1, QStringLiteral("QryOverTime")};

    // ---- memory tables ----
    kv::db::MemTable TableMem{QStringLiteral("TableMem")};
    kv::db::MemTable TableMemTot{QStringLiteral("TableMemTot")};
    kv::db::MemTable ReportSum{QStringLiteral("ReportSum")};
    kv::db::MemTable TableReport2{QStringLiteral("TableReport2")};

    // ---- fields ----
    QString DataFilePath;
    QString DataMainPath;
    // The data file's formats (QSITE.LOCALEID) and the session language's
    // names (LOCALE), looked up when first read (the frame sets the look-ups).
    TSettingOnFirstRead<TFormatSettings> FormatSettings;
    TSettingOnFirstRead<TgtRegionalSettings> RegionalSettings;
    std::unique_ptr<QStringList> SessionList;
    bool NewEventRangeSet = false;
    QDateTime NewEventStart, NewEventEnd;
    QDate BudgetStartMonth;
    bool BudgetUpdatesOff = true;
    kv::Money AmountBeforeEdit;

    // ---- lifecycle and helpers ----
    // Connects both databases (raising when either cannot be reached) and
    // opens every table dataset, each on its first use
    // (DataSet::openOnFirstUse): a call pays only for the tables it touches.
    // CATEGORY gets the two standard categories at its first use; PERSONAL
    // and PERSONALSPLIT read in the order of their key indexes. A table the
    // database lacks raises at its first use and is closed then. A connection
    // already open on its file is kept as it is (with the transaction on it).
    void OpenTables();
    // Closes every dataset, posting pending edits, then disconnects. Raises
    // the first failed post once everything is closed.
    void CloseTables();
    // CloseTables without the disconnect: the connections and their
    // transactions stay open.
    void CloseDataSets();
    void CloseQueries();
    void OpenTable(kv::db::DataSet &ds);
    QString GetNewUniqueID();
    void QueryPrep(kv::db::Query &query, const QString &sql, bool prepare);
    void QueryOpen(kv::db::Query &query, const QString &sql, bool prepare);
    void QueryExec(kv::db::Query &query, const QString &sql, bool prepare);
    kv::db::Table *GetTableByName(const QString &name);
    kv::db::Table *GetTableForType(const QString &word);
    kv::db::Table *GetTableKeyForType(const QString &word, QString &keyField);
    void AddCat(const QString &name);
    void AddSplitNone();
    void InsertNewRecord(kv::db::Query &query, const QString &tableName, QString &key);
    void CreateLogFilesFolder();
    void TableUsersAfterInsert(kv::db::DataSet &ds);
    // Every table dataset, in component order; every query; every memory table.
    QList<kv::db::Table *> tables();
    QList<kv::db::Query *> queries();
    QList<kv::db::MemTable *> memTables();

    // ---- record events ----
    void AfterEdit(kv::db::DataSet &ds); // the change markers
    // The change handler of BUDGET1..6: StoreBudgetEdit unless
    // BudgetUpdatesOff.
    void UpdateBudgetVars(int column);
    // The amount of BUDGET<column> (1..6) of the current TableMem row, being
    // edited: stored by StoreBudget under the row's CATID and the month
    // BudgetStartMonth + column - 1, then the row's balances and the totals
    // follow and the row is posted. A store that fails raises with the row
    // still unposted.
    void StoreBudgetEdit(int column);

    // ---- domain routines ----
    // (the routines shared by the page builders are declared in this block)
    // The account a new PERSONAL row belongs to. When set it wins; when empty
    // the row takes the ACCOUNTID of the current ACCOUNTS row (if ACCOUNTS is
    // open and stands on a row), and otherwise stays empty for the caller to fill.
    QString NewTransAccountID;
    // Period conditions on ACTIVEDATE for the invoice and order lists: the
    // days of the period (kv::DateRange, every time of day), its two bounds
    // appended to params.
    QString GetActiveDateFilter(const QString &prefix, const QString &period, QVariantList &params);
    QString GetActiveDateFilter2(const QString &prefix, const QString &period, QVariantList &params);
    // The transfer category "[<account name>]" of the current ACCOUNTS row,
    // added to CATEGORY when missing. Without a current account, or for an
    // account without a name, raises std::runtime_error and adds nothing.
    QString AddTransferCat();
    // The opening rows of the current ACCOUNTS row, in one transaction: the
    // account's own "Opening balance" and "Balance adjustment" rows (NUM "1",
    // PAYTYPE 1 and 2, a Transfers category) are updated where they exist and
    // added where they do not; an adjustment no longer wanted is deleted. The
    // rows go through the register's gate (RegisterRows.h), the account's end
    // balance following in the same transaction.
    void UpdateOpeningBalance(const QString &catID, const QDate &date, kv::Money amount, kv::Money oldValue,
                              kv::Money newValue);
    // ACCOUNTS.ENDBALANCE := the sum of the account's PERSONAL amounts (deleted
    // rows skipped), summed and written by one statement in one transaction
    // (run again when a concurrent writer clashes), so that no interleaving
    // leaves a stale balance; returns that sum. Called by the register's gate
    // (RegisterRows.h) and by the owner of deletes (DeleteTransactions.h).
    kv::Money UpdateEndBalance(const QString &accountID);
    void SetImportFilter(const QString &accountID);
    // Money texts. FormatMoney reads GLOBALS.LOCALEID once per module and keeps
    // the formats; ResetMoneyFormat makes the next call read them again.
    QString MyFormat(int lcid, kv::Money amount);
    QString FormatMoney(bool zeroDash, kv::Money amount);
    // The formats FormatMoney writes with: those of the data file's locale.
    // Forms read amounts typed in them through ReadFormAmount (FormatSettings.h).
    const TFormatSettings &MoneyFormat();
    void ResetMoneyFormat();
    QString FormatMyFloat(double x);
    QString FormatAmount(kv::Money amount);
    QString FormatSQLDateTime(const QDateTime &x);
    QString Translate(const QString &text, const QString &language);
    QString GetCalendarLocale(const QString &language);
    // Calendar reminders of an EVENTS row (REMINDERS rows, at most one per
    // event and reminder type), both in one transaction: for the event's
    // owner (its USERID; userID when it has none), at its next occurrence.
    // Both programs write reminders through it.
    void SaveEventReminders(kv::db::DataSet &events, const QString &userID);
    void SaveReminder(kv::db::DataSet &events, const QString &keyColumn, const QString &userID, int minutes, bool on,
                      const QString &remType, const QString &transType);
    QString GetCategorySelect(const QString &catID);
    QString GetStatusLabel(const QString &status);

private:
    // The parts of creation: the fields of the memory tables; the design SQL
    // of the free queries; the record events of the table datasets.
    void DefineMemoryTables();
    void DefineQueries();
    void BindRecordEvents();

    std::optional<int> moneyLcid_;          // GLOBALS.LOCALEID, read once
    std::optional<TFormatSettings> moneyFormat_; // formats of moneyFormatLcid_
    int moneyFormatLcid_ = 0;

public:

    // ---- sync table text ----
    // (declared in this block)
    // Stores the records of a split sync table text (uSync.h) in the table named
    // by its line 0 (Name, when not empty, must name the same table): a record
    // whose key matches a row updates that row unless the stored MODIFIED is
    // later, otherwise it is appended without insert defaults; DIRTY := 0. The
    // key is the table's own (db/TableKeys.h: SPLITID of a split line, TRANS_ID
    // of a transaction, FITID where the table is keyed by it), FITID for a
    // table without one or a text that lacks a key column. All records
    // land in one transaction or none does. Count grows by one per record line.
    // OnSyncCopy: the module is on a sync copy, which stamps when it stored
    // each row (uSync.h SyncStoredColumn); a data file's balances are
    // recomputed instead.
    // Documents (ORDERS): a record whose number in its series this file gave
    // another document keeps it, and this file's document takes the next
    // free number (stamped, so that the other computers take it; one line of
    // SyncNotes says so); a recurring document's schedule keeps the later of
    // the stored and the received dates; on a data file each document the
    // text touched gets its totals from its lines and its balance from its
    // payments (DocumentRows.h). A stored MODIFIED later than now counts as
    // none, and a received one later than now as now.
    void ApplyTableChanges(const QString &Name, const QStringList &Lines, int &Count, bool OnSyncCopy = false);
    // What the applies of this module did beyond storing rows, in words (a
    // document renumbered), for the sync's caller to show.
    QStringList SyncNotes;

    // ---- envelope budget ----
    // (declared in this block)
    // DatamodBudget.cpp. The figures come from BudgetEngine.h (the same
    // computation as the desktop's); TableMem holds one row per category with
    // BUDGETk, OUTFLOWk, BALANCEk of the seven columns, TableMemTot the rows
    // "notbudget", "overspent", "income", "incomeexp" (kept 0), "budget",
    // "available".

    // The budget page: `view` of QueryVars goes into the Actions links; the
    // page is FillBudget2. DataFromPath, FormVars and ViewMode are not read.
    QString GetBudgetPage(const QString &DataFromPath, const QString &QueryVars, const QString &FormVars,
                          const QString &SessionVars, int Year, int Month, const QString &Device,
                          const QString &Envelope, const QString &ScreenWidth, const QString &ViewMode);
    // Computes the window whose column 1 is Month/Year into TableMem and
    // TableMemTot and renders the page: envelope, or variance when Envelope is
    // "variance"; with `line` in QueryVars the line answer. ScreenWidth must be
    // a whole number (else std::invalid_argument).
    QString FillBudget2(int Year, int Month, const QString &SessionVars, const QString &Device,
                        const QString &Envelope, const QString &View, const QString &QueryVars,
                        const QString &ScreenWidth);
    // Stores the posted fields "1_", "2_", "3_" + CATID of FormVars as the
    // budgets of Month/Year and of the two months after it (StoreBudget), all
    // in one transaction. An empty value counts as 0 (written only over a
    // row that exists); a value that is no amount, or a CATID that is no live
    // category, refuses the whole save. Returns "" when stored, else the
    // reason (plain text; nothing was written). DataFromPath, QueryVars,
    // Envelope not read.
    QString SaveBudgetFromVars(const QString &DataFromPath, const QString &QueryVars, const QString &FormVars,
                               int Year, int Month, bool HadComma, const QString &Envelope);
    // The one store of budget amounts that people type, for both programs
    // (the web's budget form and fills, the desktop's budget cell): each
    // amount is rounded to cents once; amounts that would take a month, a
    // carry or a total of any window showing their months outside the range
    // of amounts are refused with EBudgetOutOfRange, nothing stored; then
    // each is stored by StoreBudget (in category, then month order), all in
    // one transaction (the caller's when one is open). Returns the amounts as
    // stored, in the order given.
    QVector<kv::Money> StoreBudgetAmounts(QVector<TBudgetAmount> amounts, const QDateTime &Modified,
                                          const QVariant &Dirty, bool ZeroOnlyUpdates);
    // The budget of one category and month (Month: any day of it), in one
    // transaction (the caller's when one is open): the row of that CATID and
    // month (TRANSDATE = the first day at midnight; one row per category and
    // month, held by the unique index IDX_BUDGET1) takes Amount through one
    // insert-or-update; a new row gets a new FITID, a deleted one comes back
    // (DELETED := 0). Live rows of the month at any other time of day are
    // marked deleted, so that the month holds Amount alone. Modified and
    // Dirty (invalid: null) stamp every row written. ZeroOnlyUpdates: an
    // amount of 0 only updates a live row that exists. A write that meets a
    // concurrent writer of the same row is run again.
    void StoreBudget(const QString &CatID, const QDate &Month, kv::Money Amount, const QDateTime &Modified,
                     const QVariant &Dirty, bool ZeroOnlyUpdates);
    // Deletes the BUDGET rows of every category in the month of Month (any
    // day of it), in one transaction (the caller's when one is open), after
    // taking the data file's budget lock as StoreBudgetAmounts does.
    // Returns the number of rows deleted.
    int DeleteBudgetMonth(const QDate &Month);
    // Adds the rows of an open dataset (CATID, TRANSDATE, AMOUNT; a row with
    // TYPEMAIN "Transfers" only when its PAYEE is "Opening balance") to the
    // OUTFLOW fields of TableMem, for the window whose column 1 is FirstMonth.
    void InsertOutflow(kv::db::DataSet &Rows, const QDate &FirstMonth);
    // One envelope balance of the current TableMem row, by field names.
    void CalcBalanceOverFlow(const QString &BudgetField, const QString &OutflowField,
                             const QString &PreviousBalanceField, const QString &BalanceField);
    // Rebuilds TableMemTot from TableMem; TableMem stays on its row. Totals
    // that leave the range of amounts are all 0 and BudgetOutOfRange is set.
    void RecalcTot();
    // TableMemTot from a computed window, and BudgetOutOfRange with it.
    void SetBudgetTotals(const kv::budget::Result &r);
    // The window last computed has sums outside the range of amounts: its
    // balances and totals are 0, not figures (kv::budget::BudgetOutOfRangeNote).
    bool BudgetOutOfRange = false;
    // "available" and the carry into the next column, for column "0".."6".
    void Adjust(const QString &Column);
    void AddTableMemTot(const QString &CatID);
    QString GetBalanceLabel(kv::Money Amount);
    QString GetBudgetActionsMenu(int ColumnOffset, const QString &Tab2, const QString &View, int Month, int Year);
    QString GetMonthYearNav(const QString &SessionVars, const QString &QueryVars, int Month, int Year,
                            const QString &Device, const QString &Prefix, const QString &Suffix, bool ShowSelects,
                            bool SubmitOnChange);
    // The tablet navigation bar; a non-empty MonthText/YearText (a whole
    // number, else std::invalid_argument) replaces Month/Year.
    QString GetMonthYear(const QString &MonthText, const QString &YearText, const QString &SessionVars,
                         const QString &QueryVars, int Month, int Year, const QString &Device,
                         const QString &Envelope);
    // The all-time budget list of the phone search.
    QString GetBudgetSummaryTable();
};

// The colour word of an invoice status ("paid" -> "blue", ...).
QString GetStatusColor(const QString &status);

// The data module's data file, attached first when it is not yet.
kv::db::Connection &dataFile(TDM &dm);
