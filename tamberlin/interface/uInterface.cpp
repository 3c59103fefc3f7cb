// The Budget class: method table, late-bound calls, the per-call frame, the
// request-variable readers and the result forms; and the three methods of the
// frame itself (GetTest, PinPage, IsAwake).
#include "interface/uInterface.h"
#include "Text.h"
#include "UniqueId.h"
#include "data/Datamod.h"
#include "DBFuncs.h"
#include "ColumnWidths.h"
#include "DbError.h"
#include "Transaction.h"
#include "data/DataFileLocale.h"
#include "data/FormatSettings.h"
#include "data/Funcs.h"
#include "Paths.h"
#include "data/ProfileVersion.h"
#include "data/uDataGlob.h"
#include "data/WriteTries.h"
#include "finance/StatementReaders.h"
#include "interface/uSyncMethods.h"
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <initializer_list>
#include <iterator>
#include <thread>

// ---- the method table ----

namespace {

// The table's rows as plain constants: a parameter list is the row's names as
// one text, split when the table is built.
struct RowText {
    int dispid;
    const char *name;
    TSessionKind session;
    TTables tables;
    TResultForm result;
    TAccess access;
    const char *params; // "A, B, C"; empty: none
};
#define KV_BUDGET_TABLE_ROW(dispid, name, session, tables, result, access, ...) \
    {dispid, #name, TSessionKind::session, TTables::tables, TResultForm::result, TAccess::access, "" #__VA_ARGS__},
constexpr RowText kRows[] = {KV_IBUDGET_METHODS(KV_BUDGET_TABLE_ROW)};

// Parameter names that name the data file of a call.
const QStringList &dataFileParamNames() {
    static const QStringList names{QStringLiteral("DataFromPath"), QStringLiteral("DataDromPath"),
                                   QStringLiteral("DataFromName"), QStringLiteral("DataFromPage"),
                                   QStringLiteral("Profile")};
    return names;
}

struct Table {
    std::vector<TMethodInfo> rows;
    QHash<QString, int> byName; // lower-cased name
    QHash<int, int> byDispID;

    Table() {
        rows.reserve(std::size(kRows));
        for (const RowText &r : kRows) {
            QStringList params;
            for (const QString &p : QString::fromLatin1(r.params).split(u',', Qt::SkipEmptyParts))
                params << p.trimmed();
            rows.push_back(TMethodInfo{r.dispid, QString::fromLatin1(r.name), params, r.session, r.tables,
                                       r.result, r.access, nullptr, -1, -1, {}});
        }
        for (TMethodInfo &m : rows) {
            m.LanguageParam = int(m.Params.indexOf(QStringLiteral("Language")));
            for (int i = 0; i < m.Params.size(); ++i) {
                if (dataFileParamNames().contains(m.Params[i])) {
                    m.DataFileParam = i;
                    break;
                }
            }
        }
        TMethodBinder binder(rows);
        RegisterMethodUnits(binder);
        for (int i = 0; i < int(rows.size()); ++i) {
            byName.insert(rows[i].Name.toLower(), i);
            byDispID.insert(rows[i].DispID, i);
        }
    }
};

const Table &table() {
    static const Table t;
    return t;
}

} // namespace

const std::vector<TMethodInfo> &MethodTable() { return table().rows; }

const TMethodInfo *FindMethod(const QString &name) {
    const Table &t = table();
    auto it = t.byName.constFind(name.trimmed().toLower());
    return it == t.byName.constEnd() ? nullptr : &t.rows[*it];
}

const TMethodInfo *FindMethodByDispID(int dispid) {
    const Table &t = table();
    auto it = t.byDispID.constFind(dispid);
    return it == t.byDispID.constEnd() ? nullptr : &t.rows[*it];
}

void TMethodBinder::BindRow(int dispid, TMethodHandler handler) {
    for (TMethodInfo &m : rows_) {
        if (m.DispID == dispid) {
            if (m.Handler) throw std::logic_error("method bound twice: " + m.Name.toStdString());
            m.Handler = std::move(handler);
            return;
        }
    }
    throw std::logic_error("no method with DISPID " + std::to_string(dispid));
}

void TMethodBinder::BindField(int dispid, const QString &param, TRequestField from, const QString &name) {
    for (TMethodInfo &m : rows_) {
        if (m.DispID != dispid) continue;
        const int at = int(m.Params.indexOf(param));
        if (at < 0 || m.FieldOf(at))
            throw std::logic_error(m.Name.toStdString() + ": no parameter " + param.toStdString() + " to read as a field");
        m.Fields.append({at, from, name});
        return;
    }
    throw std::logic_error("no method with DISPID " + std::to_string(dispid));
}

const TParamField *TMethodInfo::FieldOf(int param) const {
    for (const TParamField &f : Fields)
        if (f.Param == param) return &f;
    return nullptr;
}

// ---- one call ----

QString TMethodCall::DataFile() const {
    return method_.DataFileParam < 0 ? QString() : args_.value(method_.DataFileParam);
}

QString TMethodCall::SessionLanguage() const {
    switch (method_.Session) {
    case TSessionKind::Empty: return QString();
    case TSessionKind::English: return QStringLiteral("English");
    case TSessionKind::Language:
    case TSessionKind::MainThenLanguage: {
        // The method's own Language argument: such rows always have one.
        if (method_.LanguageParam < 0) throw std::logic_error(method_.Name.toStdString() + " has no Language parameter");
        return args_.value(method_.LanguageParam);
    }
    default: throw std::logic_error(method_.Name.toStdString() + " opens no session module");
    }
}

namespace {

std::atomic<int> frameAttempts{TFrameRetry{}.Attempts};
std::atomic<int> framePauseMs{TFrameRetry{}.MaxPauseMs};

} // namespace

bool TMethodCall::Streams() const { return budget_.ReplySink && method_.Result == TResultForm::Plain; }

void TMethodCall::Flush(QString &text) const {
    if (!Streams() || text.isEmpty()) return;
    budget_.ReplySink(text.toUtf8());
    text.resize(0);
}

TFrameRetry SetFrameRetry(const TFrameRetry &policy) {
    TFrameRetry old;
    old.Attempts = frameAttempts.exchange(std::max(1, policy.Attempts));
    old.MaxPauseMs = framePauseMs.exchange(std::max(0, policy.MaxPauseMs));
    return old;
}

QString TMethodCall::RunTries(const std::function<QString(TDM &)> &worker, const TConflictAnswer &answer, bool once,
                              bool report) const {
    TWriteTries tries(once ? 1 : frameAttempts.load(std::memory_order_relaxed), framePauseMs.load(std::memory_order_relaxed));
    for (;;) {
        try {
            if (method_.Session == TSessionKind::SyncCopy) {
                QString user;
                for (int i = 0; i < method_.Params.size(); ++i)
                    if (method_.Params[i].compare(QLatin1String("Username"), Qt::CaseInsensitive) == 0) user = args_.value(i);
                return budget_.RunFramedOnSyncCopy(SyncCopyDatabase(DataFile(), user), worker, report);
            }
            if (!report) throw std::logic_error(method_.Name.toStdString() + ": only a sync copy's frame goes unreported");
            return budget_.RunFramed(SessionLanguage(), DataFile(), method_.Tables == TTables::All, worker);
        } catch (const kv::db::DbError &e) {
            // A value longer than its column is no row of it: said in plain
            // words, in the method's own form where it has one.
            if (kv::db::isValueTooLong(e)) {
                if (answer) return answer(ValueTooLongMessage);
                throw EBudgetError(ValueTooLongMessage, EBudgetError::InvalidArg);
            }
            if (!tries.Clashed(e)) throw;
            if (!tries.Next()) break;
        }
    }
    if (answer) return answer(ConcurrentChangeMessage);
    throw EBudgetError(ConcurrentChangeMessage);
}

QString TMethodCall::Framed(const std::function<QString(TDM &)> &worker) const { return RunTries(worker, nullptr, false); }

QString TMethodCall::Framed(const std::function<QString(TDM &)> &worker, const TConflictAnswer &answer) const {
    return RunTries(worker, answer, false);
}

QString TMethodCall::FramedOnce(const std::function<QString(TDM &)> &worker) const { return RunTries(worker, nullptr, true); }

QString TMethodCall::FramedUnreported(const std::function<QString(TDM &)> &worker) const {
    return RunTries(worker, nullptr, false, false);
}

QString TMethodCall::FramedOnce(const std::function<QString(TDM &)> &worker, const TConflictAnswer &answer) const {
    return RunTries(worker, answer, true);
}

// ---- late-bound calls ----

namespace {

[[noreturn]] void failWith(const std::exception_ptr &e) {
    try {
        std::rethrow_exception(e);
    } catch (const EBudgetError &) {
        throw;
    } catch (const StatementError &x) {
        // A statement file refused for what it holds: the upload's fault.
        throw EBudgetError(x.message(), EBudgetError::InvalidArg);
    } catch (const EValueTooLong &x) {
        throw EBudgetError(QString::fromUtf8(x.what()), EBudgetError::InvalidArg);
    } catch (const kv::db::DbError &x) {
        throw EBudgetError(x.message());
    } catch (const std::invalid_argument &x) {
        // A refusal of what the request carried (a typo, a missing row): the
        // request's fault, in its plain words.
        throw EBudgetError(QString::fromUtf8(x.what()), EBudgetError::InvalidArg);
    } catch (const std::exception &x) {
        throw EBudgetError(QString::fromUtf8(x.what()));
    } catch (...) {
        throw EBudgetError(QStringLiteral("Unexpected error"));
    }
}

} // namespace

QString TBudget::Call(const TMethodInfo &m, const QStringList &args) {
    if (args.size() != m.Params.size())
        throw EBudgetError(QStringLiteral("%1: invalid number of parameters (%2 expected, %3 given)")
                               .arg(m.Name).arg(m.Params.size()).arg(args.size()),
                           EBudgetError::BadParamCount);
    if (!m.Handler)
        throw EBudgetError(QStringLiteral("%1 is not implemented").arg(m.Name), EBudgetError::NotImplemented);
    try {
        TMethodCall call(*this, m, args);
        return ApplyResultForm(m.Result, m.Handler(call));
    } catch (...) {
        failWith(std::current_exception());
    }
}

QString TBudget::CallByName(const QString &name, const QStringList &args) {
    const TMethodInfo *m = FindMethod(name);
    if (!m) throw EBudgetError(QStringLiteral("Unknown method: %1").arg(name), EBudgetError::UnknownName);
    return Call(*m, args);
}

QString TBudget::CallByDispID(int dispid, const QStringList &args) {
    const TMethodInfo *m = FindMethodByDispID(dispid);
    if (!m) throw EBudgetError(QStringLiteral("Unknown method: %1").arg(dispid), EBudgetError::UnknownName);
    return Call(*m, args);
}

namespace {
// The typed methods' one body: the arguments by reference, copied once.
QString callWith(TBudget &b, int dispid, std::initializer_list<const QString *> refs) {
    QStringList args;
    args.reserve(qsizetype(refs.size()));
    for (const QString *r : refs) args << *r;
    return b.CallByDispID(dispid, args);
}
} // namespace

#define KV_BUDGET_PARAM_REF(p) &p
#define KV_BUDGET_DEFINE_METHOD(dispid, name, session, tables, result, access, ...) \
    QString TBudget::name(KV_PP_MAP_LIST(KV_BUDGET_PARAM_DECL, __VA_ARGS__)) { \
        return callWith(*this, dispid, {KV_PP_MAP_LIST(KV_BUDGET_PARAM_REF, __VA_ARGS__)}); \
    }
KV_IBUDGET_METHODS(KV_BUDGET_DEFINE_METHOD)

QStringList ArgsFromNamed(const TMethodInfo &method, const QList<QPair<QString, QString>> &named,
                          QStringList *unknown) {
    QStringList args;
    QVector<bool> given(method.Params.size(), false);
    for (int i = 0; i < method.Params.size(); ++i) args << QString();
    for (const auto &[name, value] : named) {
        int at = -1;
        for (int i = 0; i < method.Params.size(); ++i) {
            if (method.Params[i].compare(name, Qt::CaseInsensitive) == 0) {
                at = i;
                break;
            }
        }
        if (at < 0) {
            if (unknown) unknown->append(name);
        } else if (!given[at]) {
            args[at] = value;
            given[at] = true;
        }
    }
    return args;
}

// ---- the per-call frame ----

namespace {

// A data-file name from a request: one folder directly under the profiles root.
bool isDataFileName(const QString &name) {
    return !name.trimmed().isEmpty() && !name.contains(u':') && kv::platform::isSafeName(name);
}

} // namespace

bool TBudget::CheckProfileVersion(const QString &folder) { return ::CheckProfileVersion(folder); }

std::unique_ptr<TDM> TBudget::OpenSessionModule(const QString &Language, const QString &DataFromPath, bool OpenAll) {
    // Decimal separator "." and date separator "/" hold everywhere in the
    // server: every parse and format in it uses them or the module's own
    // FormatSettings; nothing process-wide is set.
    if (!isDataFileName(DataFromPath) || IsSyncCopyFolder(DataFromPath)) return nullptr;
    const QString root = GetAddrBooksPath();
    const QString folder = root + DataFromPath;
    if (!QFileInfo(folder).isDir()) return nullptr;

    // Its answer is not used: a data file it could not bring up to date is
    // opened as it is; a failed upgrade raises.
    CheckProfileVersion(folder);

    auto dm = std::make_unique<TDM>();
    dm->SessionList = std::make_unique<QStringList>();
    dm->NewEventRangeSet = false;

    // The call's work: one transaction per connection, from here to the close;
    // on each connection it starts with the first statement. Both databases
    // are attached now, so that a call on a file that cannot be reached fails
    // here; the second attachment to DATAMAIN.FDB, which nothing reads
    // through, waits for a statement.
    dm->DataFilePath = DataFileDatabase(folder);
    SetParams(dm->IBDatabase1, dm->DataFilePath);
    dm->IBDatabase1.connect();
    dm->IBDatabase1.startTransaction();

    dm->DataMainPath = GetAppPath(QStringLiteral("DataMain\\DATAMAIN.FDB"));
    dm->IBDatabase2.setParams(kv::db::connectionParams(dm->DataMainPath));
    dm->IBDatabase2.connectOnFirstUse();
    dm->IBDatabase2.startTransaction();
    SetParams(dm->IBDatabase3, dm->DataMainPath);
    dm->IBDatabase3.connect();
    dm->IBDatabase3.startTransaction();

    // The data file's formats (its QSITE row, found by the exact name; the
    // formats of 1078 when it has none) and the names of the session language
    // (its first LOCALE row): looked up when first read.
    TDM *m = dm.get();
    dm->FormatSettings.lookUpOnFirstRead([m, DataFromPath](TFormatSettings &fs) {
        int localeId = 0;
        for (const auto &r : m->IBDatabase3.rows(QStringLiteral("SELECT NAME, LOCALEID FROM QSITE"))) {
            if (r.value(0).toString() == DataFromPath) {
                localeId = r.value(1).toInt();
                break;
            }
        }
        fs = TFormatSettings::ForLocale(localeId == 0 ? 1078 : localeId);
        // The file's own value follows the list's, so that money texts and
        // typed amounts read by the same locale.
        if (localeId != 0) {
            try {
                AlignDataFileLocale(m->IBDatabase1, localeId);
            } catch (const kv::db::DbError &) {
                // Held by another writer now: a later call puts it right.
            }
            m->ResetMoneyFormat();
        }
    });
    dm->RegionalSettings.lookUpOnFirstRead([m, Language](TgtRegionalSettings &rs) {
        const auto rows = m->IBDatabase3.rows(QStringLiteral("SELECT LOCALEID FROM LOCALE WHERE LINKEDTO = ?"),
                                              {Language.toUpper()});
        if (!rows.isEmpty()) rs.SetLocaleID(rows.first().value(0).toInt());
    });

    if (OpenAll) dm->OpenTables();
    return dm;
}

namespace {

// The connections of the call's transaction, the data file's first: it holds
// the work that matters most.
QList<kv::db::Connection *> callConnections(TDM &dm) { return {&dm.IBDatabase1, &dm.IBDatabase3, &dm.IBDatabase2}; }

// Commits the call's work on every connection. A connection that is no longer
// in the transaction the frame started (disconnected or ended by a worker)
// fails the call: part of its work may have been lost or saved on its own.
void commitCall(TDM &dm) {
    for (kv::db::Connection *c : callConnections(dm)) {
        // A disconnect ends the transaction (inTransaction() is then false).
        if (!c->inTransaction())
            throw EBudgetError(QStringLiteral("The call's transaction on %1 was ended before the call finished")
                                   .arg(QFileInfo(c->databasePath()).fileName()));
    }
    for (kv::db::Connection *c : callConnections(dm)) c->commit();
}

} // namespace

void TBudget::CloseSessionModule(std::unique_ptr<TDM> &module, bool commit, bool report) {
    std::exception_ptr failure;
    if (module) {
        try {
            module->CloseDataSets();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Told before the commit, so that nothing fails the call after its work
    // is saved but the commit itself.
    try {
        if (Context && report) Context->SetComplete();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (module) {
        if (commit && !failure) {
            try {
                commitCall(*module);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        for (kv::db::Connection *c : callConnections(*module)) {
            try { c->rollback(); } catch (...) {}
            try { c->disconnect(); } catch (...) {}
        }
        try {
            if (module->SessionList) module->SessionList->clear();
            module->SessionList.reset();
            module->TableMem.close();
        } catch (...) {
        }
        try {
            module.reset();
        } catch (...) {
        }
    }
    if (failure) std::rethrow_exception(failure);
}

void TBudget::WaitOutside(const std::function<void()> &wait) {
    if (Context) Context->WaitOutside(wait);
    else wait();
}

namespace {

// Opens a module with open, runs worker and closes the module in every case,
// committing only when the worker succeeded.
QString runModule(TBudget &budget, const std::function<std::unique_ptr<TDM>()> &open,
                  const std::function<QString(TDM &)> &worker, bool report) {
    std::unique_ptr<TDM> dm;
    QString result;
    std::exception_ptr failure;
    try {
        dm = open();
        result = worker(*dm);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        budget.CloseSessionModule(dm, !failure, report);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
    return result;
}

} // namespace

QString TBudget::RunFramed(const QString &Language, const QString &DataFromPath, bool OpenAll,
                           const std::function<QString(TDM &)> &worker) {
    return runModule(
        *this,
        [&] {
            std::unique_ptr<TDM> dm = OpenSessionModule(Language, DataFromPath, OpenAll);
            if (!dm) throw EBudgetError(QStringLiteral("The data file \"%1\" does not exist").arg(DataFromPath));
            return dm;
        },
        worker, true);
}

std::unique_ptr<TDM> TBudget::OpenSyncCopyModule(const QString &copyDatabase) {
    // The sync's door opens a folder the sync made and marked, nothing else.
    if (copyDatabase.isEmpty() || !QFileInfo(copyDatabase).isFile() || !IsSyncCopyPath(QFileInfo(copyDatabase).path()))
        throw EBudgetError(QStringLiteral("The sync copy does not exist"));
    CheckProfileVersion(QFileInfo(copyDatabase).path());
    auto dm = std::make_unique<TDM>();
    dm->SessionList = std::make_unique<QStringList>();
    dm->DataFilePath = copyDatabase;
    SetParams(dm->IBDatabase1, copyDatabase);
    dm->IBDatabase1.connect();
    dm->IBDatabase1.startTransaction();
    dm->DataMainPath = GetAppPath(QStringLiteral("DataMain\\DATAMAIN.FDB"));
    for (kv::db::Connection *c : {&dm->IBDatabase2, &dm->IBDatabase3}) {
        SetParams(*c, dm->DataMainPath);
        c->connectOnFirstUse();
        c->startTransaction();
    }
    dm->OpenTables();
    return dm;
}

QString TBudget::RunFramedOnSyncCopy(const QString &copyDatabase, const std::function<QString(TDM &)> &worker, bool report) {
    return runModule(*this, [&] { return OpenSyncCopyModule(copyDatabase); }, worker, report);
}

void CloseGlobModule(std::unique_ptr<TDMGlob> &module) {
    if (!module) return;
    std::exception_ptr failure;
    try {
        module->CloseTables();
    } catch (...) {
        failure = std::current_exception();
    }
    module.reset();
    if (failure) std::rethrow_exception(failure);
}

// ---- result forms ----

QString SafeResultText(const QString &text) {
    try {
        QString copy(text.constData(), text.size());
        return copy;
    } catch (...) {
        return QStringLiteral("Error");
    }
}

QString Utf8PageForm(const QString &text) {
    return kv::decodeWindows1252(text.toUtf8());
}

QString ApplyResultForm(TResultForm form, const QString &text) {
    switch (form) {
    case TResultForm::Plain: return text;
    case TResultForm::Safe: return SafeResultText(text);
    case TResultForm::Utf8: return Utf8PageForm(text);
    case TResultForm::SafeUtf8: return Utf8PageForm(SafeResultText(text));
    }
    return text;
}

QByteArray ResultBytes(TResultForm form, const QString &text) {
    if (form != TResultForm::Utf8 && form != TResultForm::SafeUtf8) return text.toUtf8();
    QByteArray out;
    out.reserve(text.size());
    for (QChar ch : text) {
        const int b = kv::windows1252Byte(ch.unicode());
        out += char(b < 0 ? '?' : b);
    }
    return out;
}

// ---- the methods of the frame ----

namespace {

QString doGetTest(TMethodCall &, const TGetTestArgs &) { return QString(); }

QString doPinPage(TMethodCall &, const TPinPageArgs &) { return QString(); }

QString doIsAwake(TMethodCall &call, const TIsAwakeArgs &) {
    return call.Framed([](TDM &dm) {
        dm.Query1.close();
        return QStringLiteral("true");
    });
}

} // namespace

void RegisterFrameMethods(TMethodBinder &b) {
    b.Bind<TGetTestArgs>(doGetTest);
    b.Bind<TPinPageArgs>(doPinPage);
    b.Bind<TIsAwakeArgs>(doIsAwake);
}
