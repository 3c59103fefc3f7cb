// The main data module's lifecycle, helpers and record events.
#include "data/Datamod.h"
#include "data/LiveRows.h"
#include "data/RegisterRows.h"
#include "data/SplitLines.h"
#include "data/BudgetEngine.h"
#include "Clock.h"
#include "DBFuncs.h"
#include "data/FormatSettings.h"
#include "data/Funcs.h"
#include "UniqueId.h"
#include <QDir>
#include <QFileInfo>
#include <optional>

using namespace kv::db;

namespace {

const QString kDirty = QStringLiteral("DIRTY");
const QString kModified = QStringLiteral("MODIFIED");
const QString kFitid = QStringLiteral("FITID");
const QString kAmount = QStringLiteral("AMOUNT");
const QString kAccountId = QStringLiteral("ACCOUNTID");

// True when the dataset stands on a row (or is building one).
bool hasCurrentRow(const DataSet &ds) { return ds.active() && (ds.editing() || ds.recNo() >= 0); }

// True when the connection is open on the database file at path.
bool connectedTo(const Connection &c, const QString &path) {
    if (!c.connected()) return false;
    const QString a = QFileInfo(c.databasePath()).canonicalFilePath();
    return !a.isEmpty() && a == QFileInfo(path).canonicalFilePath();
}

// Rebuilds the budget totals when the envelope-budget routines provide them.
template <class T>
void recalcTotalsIfAny(T &dm) {
    if constexpr (requires { dm.RecalcTot(); }) dm.RecalcTot();
}

} // namespace

// ---- creation and destruction ---------------------------------------------

TDM::TDM() {
    // DataModuleCreate
    RegionalSettings->SetMyLocaleIDDefault();
    FormatSettings = TFormatSettings::ForLocale(kv::SystemDefaultLcid);
    BudgetUpdatesOff = true;

    DefineMemoryTables();
    DefineQueries();
    BindRecordEvents();
}

// The memory tables of the envelope budget and the reports, open and empty.
void TDM::DefineMemoryTables() {
    TableMem.addField(QStringLiteral("CATEGORY"), FieldType::String, 120);
    TableMem.addField(QStringLiteral("CATID"), FieldType::String, 18);
    TableMem.addField(QStringLiteral("TYPEMAIN"), FieldType::String, 30);
    TableMem.addField(QStringLiteral("TYPE"), FieldType::String, 62); // CATEGORY.TYPE
    for (int n = 0; n <= 6; ++n) {
        TableMem.addField(QStringLiteral("BUDGET%1").arg(n), FieldType::Numeric, 18, 4);
        TableMem.addField(QStringLiteral("OUTFLOW%1").arg(n), FieldType::Numeric, 18, 4);
        TableMem.addField(QStringLiteral("BALANCE%1").arg(n), FieldType::Numeric, 18, 4);
    }
    TableMemTot.addField(QStringLiteral("CATID"), FieldType::String, 18);
    for (int n = 0; n <= 6; ++n) TableMemTot.addField(QStringLiteral("MONTH%1").arg(n), FieldType::Numeric, 18, 4);
    // Report totals are exact amounts (kv::Money), never doubles.
    ReportSum.addField(QStringLiteral("MYMONTH"), FieldType::String, 20);
    ReportSum.addField(QStringLiteral("INCOME"), FieldType::Numeric, 18, 4);
    ReportSum.addField(QStringLiteral("SPENDING"), FieldType::Numeric, 18, 4);
    ReportSum.addField(QStringLiteral("NET"), FieldType::Numeric, 18, 4);
    TableReport2.addField(QStringLiteral("MYMONTH"), FieldType::BigInt);
    TableReport2.addField(QStringLiteral("DELETED"), FieldType::Integer);
    TableReport2.addField(QStringLiteral("AMOUNT"), FieldType::Numeric, 18, 4);
    TableReport2.addField(QStringLiteral("AMOUNT2"), FieldType::Numeric, 18, 4);
    for (MemTable *m : memTables()) m->open();
}

// The design SQL of the free queries (the others get theirs from their
// callers), and the order the calendar reads its events in.
void TDM::DefineQueries() {
    // Readers skip rows marked deleted.
    QueryPers.setSQL(QStringLiteral("SELECT * FROM PERSONAL WHERE " KV_LIVE_ROWS));
    QueryPers.setUpdateTable(QStringLiteral("PERSONAL"));
    QryPayee.setSQL(QStringLiteral("SELECT DISTINCT PAYEE FROM PERSONAL WHERE " KV_LIVE_ROWS " ORDER BY PAYEE "));
    TableReport.setSQL(QStringLiteral(
        "Select * from Personal,accounts where Personal.ACCOUNTID = accounts.ACCOUNTID"
        " and " KV_LIVE("Personal")));
    TableReport3.setSQL(QStringLiteral(
        "Select * from Personal,accounts where Personal.ACCOUNTID = accounts.ACCOUNTID"
        " and Personal.CATID = :catid and " KV_LIVE("Personal")));
    // Expense sums per category.
    QryCategories.setSQL(QStringLiteral(
        "SELECT CATEGORY, SUM(AMOUNT) AS AMOUNT FROM PERSONAL"
        " WHERE AMOUNT < 0 AND " KV_LIVE_ROWS " GROUP BY CATEGORY ORDER BY 2"));
    // Sums per month of one year (:year).
    QryOverTime.setSQL(QStringLiteral(
        "SELECT CAST(EXTRACT(MONTH FROM TRANSDATE) AS BIGINT) AS MYMONTH, CAST(0 AS INTEGER) AS DELETED,"
        " SUM(AMOUNT) AS AMOUNT FROM PERSONAL"
        " WHERE EXTRACT(YEAR FROM TRANSDATE) = :year AND " KV_LIVE_ROWS
        " GROUP BY 1 ORDER BY 1"));

    // The calendar reads events in key order.
    TableEvents.setIndexName(QStringLiteral("EVENTSEVENTID"));
}

// The record events of the table datasets: keys and defaults of new rows, the
// change markers of edited ones, and the memory table's budget handlers.
void TDM::BindRecordEvents() {
    auto markers = [this](DataSet &ds) { AfterEdit(ds); };
    auto newId = [this](DataSet &ds, const QString &field) { ds.fieldByName(field).setString(GetNewUniqueID()); };

    // PERSONAL
    TablePersonal.beforeInsert = [this](DataSet &) { AmountBeforeEdit = kv::Money(); };
    TablePersonal.afterInsert = [this, markers](DataSet &ds) {
        // The account the row belongs to: the one the caller named, else the
        // current account row.
        QVariant account;
        if (!NewTransAccountID.isEmpty()) account = NewTransAccountID;
        else if (hasCurrentRow(TableAccounts)) account = TableAccounts.fieldByName(kAccountId).value();
        if (account.isValid() && !account.isNull()) ds.fieldByName(kAccountId).setValue(account);
        // The register's one set of new-row defaults (RegisterRows.h).
        TRegisterRow defaults;
        NewRegisterRowDefaults(*this, defaults);
        ds.fieldByName(QStringLiteral("TRANS_ID")).setString(defaults.TransID);
        ds.fieldByName(kFitid).setString(*defaults.FitID);
        ds.fieldByName(QStringLiteral("TRANSDATE")).setDate(defaults.Date);
        markers(ds);
    };
    TablePersonal.beforeEdit = [this](DataSet &ds) { AmountBeforeEdit = ds.fieldByName(kAmount).asCurrency(); };
    TablePersonal.beforeDelete = TablePersonal.beforeEdit;
    TablePersonal.afterEdit = markers;
    // A row posted without its lines keeps the rule of a split, names a live
    // category and takes its lines to its date (RegisterRows.h).
    TablePersonal.beforePost = [this](DataSet &ds) { CheckRegisterRowPost(IBDatabase1, ds); };

    // PERSONALSPLIT: a split line of the current PERSONAL row.
    TablePersonalSplit.beforeInsert = [this](DataSet &) { AmountBeforeEdit = kv::Money(); };
    TablePersonalSplit.afterInsert = [this, markers, newId](DataSet &ds) {
        if (hasCurrentRow(TablePersonal)) {
            for (const QString &f : {kAccountId, QStringLiteral("TRANS_ID"), kFitid})
                ds.fieldByName(f).setValue(TablePersonal.fieldByName(f).value());
        }
        newId(ds, QStringLiteral("SPLITID"));
        if (hasCurrentRow(TablePersonal))
            ds.fieldByName(QStringLiteral("TRANSDATE")).setValue(TablePersonal.fieldByName(QStringLiteral("TRANSDATE")).value());
        markers(ds);
    };
    // The amount of the split line itself is the one that changes.
    TablePersonalSplit.beforeEdit = [this](DataSet &ds) { AmountBeforeEdit = ds.fieldByName(kAmount).asCurrency(); };
    TablePersonalSplit.beforeDelete = TablePersonalSplit.beforeEdit;
    TablePersonalSplit.afterEdit = markers;

    // ACCOUNTS
    TableAccounts.afterInsert = [markers, newId](DataSet &ds) {
        if (!ds.editing()) return;
        newId(ds, kAccountId);
        ds.fieldByName(QStringLiteral("TYPE")).setString(QStringLiteral("Checking"));
        newId(ds, kFitid);
        ds.fieldByName(QStringLiteral("BUDGETACC")).setInteger(1);
        markers(ds);
    };

    // CATEGORY
    TableCategory.afterInsert = [markers, newId](DataSet &ds) {
        markers(ds);
        newId(ds, QStringLiteral("CATID"));
        newId(ds, kFitid);
        ds.fieldByName(QStringLiteral("BUDGETTYPE")).setString(QStringLiteral("personal"));
        ds.fieldByName(QStringLiteral("TYPEMAIN")).setString(QStringLiteral("Expenses"));
        ds.fieldByName(QStringLiteral("HIDE")).setInteger(0);
        ds.fieldByName(QStringLiteral("DELETED")).setInteger(0);
    };

    // BUDGET (callers overwrite CATID with the category's)
    TableBudget.afterInsert = [markers, newId](DataSet &ds) {
        newId(ds, QStringLiteral("CATID"));
        newId(ds, kFitid);
        markers(ds);
    };

    // IMPORTRULES
    TableImportRules.afterInsert = [markers, newId](DataSet &ds) {
        newId(ds, QStringLiteral("IMPORTID"));
        newId(ds, kFitid);
        newId(ds, QStringLiteral("RULEID"));
        ds.fieldByName(QStringLiteral("VERIFY")).setInteger(0);
        markers(ds);
    };

    // IMPORT
    TableImport.afterInsert = [newId](DataSet &ds) {
        if (!ds.editing()) return;
        newId(ds, QStringLiteral("IMPORTID"));
    };

    // QIF
    TableQIF.afterInsert = [markers, newId](DataSet &ds) {
        newId(ds, QStringLiteral("TRANS_ID"));
        newId(ds, kFitid);
        markers(ds);
    };

    // PAYEE, PERSMEM, ACCTYPE, NUM, REPORTS, GLOBALS
    for (Table *t : {&TablePayee, &TablePersMem, &TableAccType, &TableNum, &TableReports, &TableGlobals})
        t->afterInsert = [markers, newId](DataSet &ds) {
            newId(ds, kFitid);
            markers(ds);
        };

    // LOANS, INVESTMENTS
    TableLoans.afterInsert = markers;
    TableInvestments.afterInsert = markers;

    // BANKS
    TableBanks.afterInsert = [newId](DataSet &ds) { newId(ds, QStringLiteral("BANKID")); };

    // RESOURCE
    TableResource.onNewRecord = [](DataSet &ds) {
        ds.fieldByName(QStringLiteral("ACTIVE")).setInteger(1);
        ds.fieldByName(QStringLiteral("ALLOWMODS")).setInteger(1);
    };

    // EVENTS, TASKPAD: the events are read in key order.
    auto eventsIndex = [this](DataSet &) {
        if (TableEvents.indexName().isEmpty()) TableEvents.setIndexName(QStringLiteral("EVENTSEVENTID"));
    };
    TableEvents.afterOpen = eventsIndex;
    TableTasks.afterOpen = eventsIndex;

    // After edit: the change markers.
    for (Table *t : {&TableAccounts, &TableAccType, &TableNum, &TableCategory, &TablePayee, &TableQIF, &TablePersMem,
                     &TableGlobals, &TableReports, &TableBudget, &TableLoans, &TableInvestments, &TableImportRules,
                     &TableUsers})
        t->afterEdit = markers;

    // The envelope budget rows: a changed budget amount updates the balances
    // and the BUDGET row of its month.
    for (int k = 1; k <= 6; ++k)
        TableMem.setFieldChangeHandler(QStringLiteral("BUDGET%1").arg(k), [this, k](Field) { UpdateBudgetVars(k); });
}

TDM::~TDM() {
    // DataModuleDestroy. A failed save cannot be reported from here: callers
    // that wrote through the datasets run CloseTables themselves first.
    try { QryPayee.close(); } catch (...) {}
    try { CloseQueries(); } catch (...) {}
    try { CloseTables(); } catch (...) {}
    for (Connection *c : {&IBDatabase1, &IBDatabase2, &IBDatabase3}) {
        try { c->disconnect(); } catch (...) {}
    }
    try { TableMem.close(); } catch (...) {}
}

// ---- component lists --------------------------------------------------------

QList<Table *> TDM::tables() {
    return {&TablePersonal, &TableAccounts, &TableAccType, &TableNum, &TableCategory, &TablePayee, &TableQIF,
            &TablePersMem, &TableGlobals, &TableReports, &TableBudget, &TableBanks, &TableQsite, &TableLanguage,
            &TableNumlog, &TableCATAGORYADS, &TableLoans, &TableInvestments, &TableEvents, &TableResource,
            &TablePersonalSplit, &TableImportRules, &TableImport, &TableUsers, &TableTasks, &TableScans,
            &TableNotes, &TableMenu, &TableADDRBOOK, &TableOrders, &TableCreditCards, &TableItems};
}

QList<Query *> TDM::queries() {
    return {&Query1, &Query2, &Query4, &Query5, &Query6, &TableAccounts2, &TableTeams, &QueryDirty, &TableLocale,
            &QryLanguage, &Query3, &QueryPers, &QryPayee, &TableReport, &TableReport3, &QryCategories, &QryOverTime};
}

QList<MemTable *> TDM::memTables() { return {&TableMem, &TableMemTot, &ReportSum, &TableReport2}; }

// ---- opening and closing ----------------------------------------------------

void TDM::OpenTables() {
    DataFilePath = DataFileDatabase(DataFilePath);
    // A connection already open on the file is kept, with the call's
    // transaction on it.
    if (!connectedTo(IBDatabase1, DataFilePath)) SetParams(IBDatabase1, DataFilePath);
    IBDatabase1.connect();

    DataMainPath = AddBackSlash(GetAppPath(QStringLiteral("Datamain"))) + QStringLiteral("DATAMAIN.FDB");
    if (!connectedTo(IBDatabase3, DataMainPath)) SetParams(IBDatabase3, DataMainPath);
    IBDatabase3.connect();
    // IBDatabase2 keeps its own copy of the path; nothing reads through it.
    IBDatabase2.setParams(connectionParams(DataMainPath));

    // Each table opens on its first use, CATEGORY adding the two standard
    // categories then. A table the database lacks raises at that use and
    // stays closed.
    auto addStandardCategories = [this](DataSet &) { AddSplitNone(); };
    for (Table *t : tables()) {
        if (t->tableName().isEmpty()) continue;
        if (!t->active()) {
            t->openOnFirstUse(t == &TableCategory ? DataSet::Event(addStandardCategories) : DataSet::Event());
        } else if (t == &TableCategory && !t->openPending()) {
            // Opened by the caller before: the categories are added now.
            try {
                AddSplitNone();
            } catch (...) {
                try { t->close(); } catch (...) {}
            }
        }
    }
    TablePersonal.setIndexName(QStringLiteral("IDX_PERSONAL_TRANS_ID"));
    TablePersonalSplit.setIndexName(QStringLiteral("IDX_PERSONALSPLIT_ACCOUNTID"));
    for (Table *t : {&TablePersonal, &TablePersonalSplit})
        if (!t->openPending()) t->first();
}

void TDM::CloseDataSets() {
    // Every dataset is closed whatever happens to the others; a pending change
    // that cannot be saved is reported once everything is closed, never
    // dropped as if it had been saved.
    std::optional<DbError> postError;
    auto closeOne = [&](DataSet &ds) {
        if (!ds.active()) return;
        auto failure = closeSavingEdits(ds);
        if (failure && !postError) postError = failure;
    };
    for (Table *t : tables()) closeOne(*t);
    for (Query *q : queries()) closeOne(*q);
    // The envelope budget tables keep their rows and stay open; the report
    // tables close (and keep their rows for a reopen).
    for (MemTable *m : {&ReportSum, &TableReport2}) {
        try {
            m->post();
            m->close();
        } catch (...) {
        }
    }
    if (postError) throw *postError;
}

void TDM::CloseTables() {
    std::optional<DbError> postError;
    try {
        CloseDataSets();
    } catch (const DbError &e) {
        postError = e;
    }
    std::optional<std::runtime_error> otherError;
    for (Connection *c : {&IBDatabase1, &IBDatabase2, &IBDatabase3}) {
        try {
            c->disconnect();
        } catch (const std::exception &e) {
            if (!otherError) otherError = std::runtime_error(e.what());
        }
    }
    if (postError) throw *postError;
    if (otherError) throw DbError(QString::fromUtf8(otherError->what()));
}

void TDM::CloseQueries() {
    for (Query *q : queries()) {
        try { q->close(); } catch (...) {}
    }
}

void TDM::OpenTable(DataSet &ds) {
    if (!ds.active()) ds.open();
}

QString TDM::GetNewUniqueID() { return kv::newUniqueId(); }

// ---- queries ------------------------------------------------------------------

void TDM::QueryPrep(Query &query, const QString &sql, bool prepare) { query.reset(sql, prepare); }

void TDM::QueryOpen(Query &query, const QString &sql, bool prepare) {
    QueryPrep(query, sql, prepare);
    query.open();
}

void TDM::QueryExec(Query &query, const QString &sql, bool prepare) {
    QueryPrep(query, sql, prepare);
    query.execSQL();
}

// ---- table lookup -------------------------------------------------------------

Table *TDM::GetTableByName(const QString &name) {
    for (Table *t : tables())
        if (t->tableName().compare(name, Qt::CaseInsensitive) == 0) return t;
    return nullptr;
}

Table *TDM::GetTableForType(const QString &word) {
    const QString w = word.trimmed().toLower();
    Table *t = nullptr;
    if (w == u"personal") t = &TablePersonal;
    else if (w == u"events") t = &TableEvents;
    else if (w == u"resource") t = &TableResource;
    else if (w == u"taskpad" || w == u"tasks") t = &TableTasks;
    if (t) OpenTable(*t);
    return t;
}

Table *TDM::GetTableKeyForType(const QString &word, QString &keyField) {
    const QString w = word.toLower();
    if (w == u"taskpad") {
        keyField = QStringLiteral("task_id");
        return &TableTasks;
    }
    if (w == u"events") {
        keyField = QStringLiteral("eventid");
        return &TableEvents;
    }
    return nullptr;
}

// ---- categories -----------------------------------------------------------------

void TDM::AddCat(const QString &name) {
    if (TableCategory.locate(QStringLiteral("CATID"), name)) return;
    TableCategory.append();
    try {
        TableCategory.fieldByName(QStringLiteral("CATID")).setString(name);
        TableCategory.fieldByName(QStringLiteral("CATEGORY")).setString(name);
        TableCategory.post();
    } catch (...) {
        TableCategory.cancel();
        throw;
    }
}

void TDM::AddSplitNone() {
    AddCat(QStringLiteral("--uncategorized--"));
    AddCat(QStringLiteral("--split--"));
}

// ---- new calendar rows ------------------------------------------------------------

void TDM::InsertNewRecord(Query &query, const QString &tableName, QString &key) {
    QString name = tableName.trimmed().toUpper();
    if (name == u"CUSTOMER") name = QStringLiteral("ADDRBOOK");

    QStringList cols;
    if (name == u"EVENTS") cols = {QStringLiteral("EVENTID"), QStringLiteral("FSTART"), QStringLiteral("FINISH"), QStringLiteral("USERID")};
    else if (name == u"TASKPAD") cols = {QStringLiteral("TASK_ID"), QStringLiteral("DUEDATE"), QStringLiteral("USERID")};
    else if (name == u"RESOURCE") cols = {QStringLiteral("CALID"), QStringLiteral("USERID")};
    else throw DbError(QStringLiteral("InsertNewRecord: no column list for the table %1").arg(tableName.left(60)));

    const QString newKey = MakeUniqueID();
    QVariant userId;
    if (hasCurrentRow(TableUsers)) userId = TableUsers.fieldByName(QStringLiteral("USERID")).value();
    const QDateTime now = kv::Clock::now();

    QStringList marks;
    for (const QString &c : cols) marks << u':' + c;
    QueryPrep(query, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(name, cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))), false);
    for (const QString &c : cols) {
        if (c == u"USERID") query.setParam(c, userId);
        else if (c == u"FSTART" || c == u"FINISH" || c == u"DUEDATE") query.setParam(c, now);
        else query.setParam(c, newKey);
    }
    query.execSQL();
    key = newKey;
}

void TDM::CreateLogFilesFolder() {
    const QString folder = QFileInfo(DataFilePath).absolutePath() + QStringLiteral("/LogFiles");
    QDir().mkpath(folder);
}

void TDM::TableUsersAfterInsert(DataSet &ds) {
    AfterEdit(ds);
    ds.fieldByName(QStringLiteral("USERID")).setString(GetNewUniqueID());
    ds.fieldByName(kFitid).setString(GetNewUniqueID());
}

// ---- record events -------------------------------------------------------------

void TDM::AfterEdit(DataSet &ds) {
    if (!ds.editing()) return;
    ds.fieldByName(kDirty).setInteger(1);
    ds.fieldByName(kModified).setDateTime(kv::Clock::now());
}

void TDM::UpdateBudgetVars(int column) {
    if (BudgetUpdatesOff) return;
    StoreBudgetEdit(column);
}

void TDM::StoreBudgetEdit(int column) {
    if (column < 1 || column > 6) return;
    const kv::Money newValue = TableMem.fieldByName(QStringLiteral("BUDGET%1").arg(column)).asCurrency();
    const QString catId = TableMem.fieldByName(QStringLiteral("CATID")).asString();

    // The BUDGET row of the category and month first: a store that fails
    // leaves the row unposted, for the caller to cancel.
    if (TableBudget.indexName() != u"IDX_BUDGET1") TableBudget.setIndexName(QStringLiteral("IDX_BUDGET1"));
    const kv::Money stored =
        StoreBudgetAmounts({{catId, BudgetStartMonth.addMonths(column - 1), newValue}}, kv::Clock::now(), 1, false).front();

    // Balances of the row as a fill computes them (BudgetEngine.h): income
    // and transfer rows keep 0. The row holds the amount as stored.
    TableMem.edit();
    if (stored != newValue) {
        const bool off = BudgetUpdatesOff;
        BudgetUpdatesOff = true;
        TableMem.fieldByName(QStringLiteral("BUDGET%1").arg(column)).setCurrency(stored);
        BudgetUpdatesOff = off;
    }
    kv::budget::Row row;
    row.category.typeMain = TableMem.fieldByName(QStringLiteral("TYPEMAIN")).asString();
    for (int n = 0; n < kv::budget::Columns; ++n) {
        row.budget[n] = TableMem.fieldByName(QStringLiteral("BUDGET%1").arg(n)).asCurrency();
        row.outflow[n] = TableMem.fieldByName(QStringLiteral("OUTFLOW%1").arg(n)).asCurrency();
    }
    kv::budget::recalcBalances(row);
    for (int n = 0; n < kv::budget::Columns; ++n)
        TableMem.fieldByName(QStringLiteral("BALANCE%1").arg(n)).setCurrency(row.balance[n]);
    TableMem.post();
    recalcTotalsIfAny(*this);
    if (TableBudget.active()) TableBudget.refresh();
}

kv::db::Connection &dataFile(TDM &dm) {
    if (!dm.IBDatabase1.connected()) dm.IBDatabase1.connect();
    return dm.IBDatabase1;
}
