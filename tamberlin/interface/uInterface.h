#pragma once
// tamberlin/interface: the request interface: the Budget class, its method table and the method units.
// The Budget class: every request method of the browser interface, the method
// table through which callers reach them by name, the per-call frame around
// the data module, the readers of the request-variable strings and the result
// forms.
//
// A page (the web host, kestrova-call, a test) makes one TBudget per request,
// calls one method and drops the object. Nothing survives from one call to the
// next; concurrent calls each own their object, data module and connections.
//
// Request-variable strings and their readers: AspVars.h.
//
// Plugging in method handlers: every row of the method table has a struct of
// its arguments, T<Method>Args, one QString member per parameter named as in
// the row. A unit that implements methods writes
//     static QString doMyMethod(TMethodCall &c, const TMyMethodArgs &a) { ... a.DataFromPath ... }
//     void RegisterMyUnitMethods(TMethodBinder &b) { b.Bind<TMyMethodArgs>(doMyMethod); }
// and lists its registration function in uMethodUnits.cpp, so that a handler
// reads its arguments by name, checked when it is compiled. A row without a
// handler fails every call with "<name> is not implemented".
#include "data/AspVars.h"
#include "data/MethodAccess.h"
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class TDM;
class TDMGlob;
class TBudget;
struct TOFXResult;

// ---- the method table ----

// How a method reaches the data.
enum class TSessionKind {
    None,             // opens no data module
    Empty,            // session module on DataFromPath, empty session language
    English,          // ... with the session language "English"
    Language,         // ... with the method's own Language argument
    Glob,             // a TDMGlob over DATAMAIN.FDB, closed with CloseGlobModule
    Main,             // a TDMMain over DATAMAIN.FDB
    MainThenLanguage, // a TDMMain first, then the session module with Language
    GlobalModule,     // a TDM connected only to DATAMAIN.FDB
    SyncCopy,         // the data file's per-user sync copy
};
// Whether the frame opens every table dataset up front (TDM::OpenTables).
enum class TTables { Some, All };
// How the worker's text is handed back.
enum class TResultForm {
    Plain,    // unchanged
    Safe,     // through SafeResultText
    Utf8,     // the UTF-8 page form
    SafeUtf8, // SafeResultText, then the UTF-8 page form
};
// Who may call a method through the web host: TAccess (data/MethodAccess.h).

// The answer of a call whose every try clashed with a concurrent writer.
extern const QString ConcurrentChangeMessage;
// Turns ConcurrentChangeMessage into a method's own error answer.
using TConflictAnswer = std::function<QString(const QString &message)>;

// How often the retrying frame tries a call, and the longest pause between
// two tries. Settable for tests; returns the policy it replaced.
struct TFrameRetry {
    int Attempts = 20;
    int MaxPauseMs = 25;
};
TFrameRetry SetFrameRetry(const TFrameRetry &policy);

class TMethodCall;
// A bound handler: takes the call, reads the row's arguments from it.
using TMethodHandler = std::function<QString(TMethodCall &call)>;

// A parameter whose value the method takes not from its argument (which it
// then does not read) but from a field of one of its request strings: the
// query string (MyQryVars) or the posted form (MyFrmVars), under the name the
// method's reader matches, letter case kept. A caller that offers a box for
// the parameter (the web host's page) sends what is typed there as that field.
enum class TRequestField { Query, Form };
struct TParamField {
    int Param = -1; // in Params
    TRequestField From = TRequestField::Form;
    QString Name;
};

struct TMethodInfo {
    int DispID = 0;
    QString Name;
    QStringList Params; // in order; the result parameter is not listed
    TSessionKind Session = TSessionKind::None;
    TTables Tables = TTables::Some;
    TResultForm Result = TResultForm::Plain;
    TAccess Access = TAccess::Session;
    TMethodHandler Handler; // none: the method is not implemented yet
    // The parameter naming the data file (DataFromPath and its spellings), or -1.
    int DataFileParam = -1;
    // The Language parameter, or -1; rows whose session module takes the
    // language (Language, MainThenLanguage) always have one.
    int LanguageParam = -1;
    // The parameters read as a field of a request string (TParamField); every
    // other one is read as its argument.
    QList<TParamField> Fields;
    // The field of the parameter at index param; null when it is read as its argument.
    const TParamField *FieldOf(int param) const;
};

// Every method, in the order the interface declares them (DISPIDs 202 to 222,
// 201, 223 to 390 ascending but 333, 332, 335, 334). Built once, then read-only.
const std::vector<TMethodInfo> &MethodTable();
// The row of a method, its name compared without regard to letter case; null
// when there is none.
const TMethodInfo *FindMethod(const QString &name);
const TMethodInfo *FindMethodByDispID(int dispid);

// Given to the registration functions while the table is being built.
class TMethodBinder {
public:
    explicit TMethodBinder(std::vector<TMethodInfo> &rows) : rows_(rows) {}
    // Binds a handler to the row of its argument struct A (T<Method>Args); a
    // row bound twice is a programming error (std::logic_error).
    template <class A>
    void Bind(QString (*handler)(TMethodCall &, const A &));
    // Notes that the method of A reads its parameter param as the field name
    // of the request string from (TParamField); a parameter the row lacks, or
    // one noted twice, is a programming error (std::logic_error).
    template <class A>
    void ReadsField(const char *param, TRequestField from, const QString &name) {
        BindField(A::kDispID, QLatin1String(param), from, name);
    }

private:
    void BindRow(int dispid, TMethodHandler handler);
    void BindField(int dispid, const QString &param, TRequestField from, const QString &name);
    std::vector<TMethodInfo> &rows_;
};
// Binds every unit's handlers (uMethodUnits.cpp).
void RegisterMethodUnits(TMethodBinder &b);

// ---- failures ----

// The plain-words failure of a call that bound a value longer than its
// column: nothing was written, and the request itself was at fault.
extern const QString ValueTooLongMessage;

// A failed call: the message that a late-bound caller sees, and the HRESULT
// the COM server answered with.
class EBudgetError : public std::runtime_error {
public:
    static constexpr unsigned Unexpected = 0x8000FFFFu;     // E_UNEXPECTED
    static constexpr unsigned NotImplemented = 0x80004001u; // E_NOTIMPL
    static constexpr unsigned UnknownName = 0x80020006u;    // DISP_E_UNKNOWNNAME
    static constexpr unsigned BadParamCount = 0x8002000Eu;  // DISP_E_BADPARAMCOUNT
    // The request's own value was refused (longer than its field): nothing
    // was written, and the caller, not the system, is at fault.
    static constexpr unsigned InvalidArg = 0x80070057u;     // E_INVALIDARG

    explicit EBudgetError(const QString &message, unsigned code = Unexpected)
        : std::runtime_error(message.toStdString()), message_(message), code_(code) {}
    const QString &message() const { return message_; }
    unsigned code() const { return code_; }

private:
    QString message_;
    unsigned code_;
};

// ---- the object context ----

// Stands in for the COM+ object context: the frame tells it, once per framed
// call, that the work is complete.
class TObjectContext {
public:
    virtual ~TObjectContext() = default;
    virtual void SetComplete() = 0;
    // Runs wait, a wait on another host (the network) that uses nothing the
    // caller bounds, with the caller's bounded resources lent out meanwhile
    // (the web host's method slot), and takes them back before returning,
    // also when wait raises. By default it only runs wait.
    virtual void WaitOutside(const std::function<void()> &wait) { wait(); }
};

// ---- one call ----

// What a handler gets: the object, its table row and the arguments.
class TMethodCall {
public:
    TMethodCall(TBudget &budget, const TMethodInfo &method, const QStringList &args)
        : budget_(budget), method_(method), args_(args) {}
    TBudget &Budget() const { return budget_; }
    const TMethodInfo &Method() const { return method_; }
    // The arguments in the row's order; handlers read them through their
    // T<Method>Args struct.
    const QStringList &Args() const { return args_; }
    // The data file argument (empty when the method has none).
    QString DataFile() const;
    // The session language of the row: "", "English" or the Language argument.
    QString SessionLanguage() const;
    // Runs worker inside the per-call frame that the row names: the session
    // module on the data file with the row's language and tables (for a
    // SyncCopy row, the module on the sync copy of the data file for the
    // call's Username, with all its tables). The frame's
    // transaction holds the whole call, so a call that failed has written
    // nothing; one that clashed with a concurrent writer (IsConcurrentChange)
    // runs again in a fresh frame, a bounded number of times with a short
    // random pause between. When the last try clashes too, the call fails with
    // EBudgetError(ConcurrentChangeMessage), or answers
    // answer(ConcurrentChangeMessage) where the method answers its errors as
    // text. The worker may run more than once: it must start from the
    // arguments alone (no counters or lists carried over from a failed try).
    QString Framed(const std::function<QString(TDM &)> &worker) const;
    QString Framed(const std::function<QString(TDM &)> &worker, const TConflictAnswer &answer) const;
    // The frame for a worker with an effect outside the database (a message
    // sent, a request to a bank, a file fetched): it runs once, never
    // repeating the effect; a clash is answered as Framed's last one is.
    QString FramedOnce(const std::function<QString(TDM &)> &worker) const;
    QString FramedOnce(const std::function<QString(TDM &)> &worker, const TConflictAnswer &answer) const;
    // Framed, but the object context is not told that the work is complete
    // (a method whose close reports nothing: SyncSetServer).
    QString FramedUnreported(const std::function<QString(TDM &)> &worker) const;
    // Whether the caller takes the reply in parts (TBudget::ReplySink) and the
    // row's result form allows it (Plain: the parts are the reply's UTF-8).
    bool Streams() const;
    // Hands text to the reply sink as the next part of the reply and empties
    // it (its capacity kept); nothing when the call does not stream. text ends
    // on a whole character.
    void Flush(QString &text) const;

private:
    QString RunTries(const std::function<QString(TDM &)> &worker, const TConflictAnswer &answer, bool once,
                     bool report = true) const;

    TBudget &budget_;
    const TMethodInfo &method_;
    const QStringList &args_;
};

template <class A>
void TMethodBinder::Bind(QString (*handler)(TMethodCall &, const A &)) {
    BindRow(A::kDispID, [handler](TMethodCall &c) { return handler(c, A::From(c.Args())); });
}

// ---- the method list ----
// X(DISPID, Name, session, tables, result, access, parameters...), in interface order.
#define KV_IBUDGET_METHODS(X) \
    X(202, GetTest, None, Some, Plain, Public) \
    X(203, MobGetAddrSearchResults, Language, Some, SafeUtf8, Session, DataFromPath, SearchOn, SearchFor, SessionID, Language, UserID) \
    X(204, Translate, None, Some, Plain, Public, DataFromPath, Language, LangString, SessionID) \
    X(205, MobGetTableSearchResults, Language, All, Safe, Session, DataFromPath, TheType, Unique_ID, SessionID, Language, Folder, UserID, SearchOn, LocalID, Theme, MySerVars) \
    X(206, MobGetDialog, Language, All, SafeUtf8, Session, DataFromPath, HTMLFile, MyVars, Unique_ID, Local_id, TheAction, Skin, Language, SessionID, UserID, mdevice, PhysPath) \
    X(207, MobSetDialog, Language, All, Plain, Session, DataFromPath, HTMLFile, MyVars, Unique_ID, SessionID, Language, Local_id, TheType, Operation, UserID, mdevice) \
    X(208, MobGetFooterButtons, Glob, Some, SafeUtf8, Session, DataFromPath, SessionID, Language) \
    X(209, TranslateNoSplit, Language, All, Utf8, Session, DataFromPath, Language, LangString, SessionID) \
    X(210, IsValidSession, None, Some, Plain, Public, DataFromPath, UserID, SessionID, Language) \
    X(211, DeleteRecord, Empty, Some, Plain, Session, DataFromPath, TheTable, MyVars, Unique_ID, ounique_id, LocalID, SessionID, ReloadURL) \
    X(212, GetEmailViewSubj, None, Some, Plain, Public) \
    X(213, GetMapLink, None, Some, Plain, Session, GetMapLink, Unique_ID, SessionID, Language) \
    X(214, GetMobEmailFromList, None, Some, Plain, Session, DataFromPath, SessionID, Default, Language, UserID) \
    X(215, GetMobFox, None, Some, Plain, Session, DataFromPath) \
    X(216, IsValidPassword, MainThenLanguage, Some, Plain, Public, DataFromPath, Username, MyPassword, IP, SessionID, Language) \
    X(217, GetUserIDFromUsername, Language, Some, Plain, Session, DataFromPath, Username, Password, IP, SessionID, Language) \
    X(218, IsValidProfAdmin, None, Some, Plain, Public, DataFromPath, Username, Password, IP, SessionID) \
    X(219, SyncSetServer, SyncCopy, Some, Plain, Session, DataFromPath, Username, TheData) \
    X(220, SyncGetServer, SyncCopy, Some, Plain, Session, DataFromPath, Tablename, Username, LastSync) \
    X(221, GetNextAd, Glob, Some, Plain, Session, Adnum) \
    X(222, AdClick, Glob, Some, Plain, Session, ad) \
    X(201, PadGetAccounts, Empty, Some, Plain, Session, DataFromPath, Theme, mOption, Device, QryVars, FrmVars, SesVars, SerVars) \
    X(223, PadGetTransactions, Empty, Some, Plain, Session, DataFromPath, Theme, mOption, MyMonth, MyYear, mdevice, MySesVars, View, MyQryVars, MyFrmVars) \
    X(224, PadGetReport, None, Some, Plain, Session, DataDromPath, Theme) \
    X(225, PadGetGraphScript, Empty, Some, Plain, Session, DataFromPath, Report, mdevice, MySerVars, Period, MyFrmVars) /* frame as PadGetGraphScriptNew */ \
    X(226, GetDataPath, None, Some, Plain, Session, Profile) \
    X(227, GetDataMainPath, None, Some, Plain, Session, Profile) \
    X(228, GetBudgetDetails, Empty, All, Plain, Session, DataFromPath, QryVars, FrmVars, SesVars, SerVars, TheMonth, TheYear, Device, Envelope) \
    X(229, GetCalendarDetails, Empty, All, Plain, Session, DataFromPath, QryVars, FrmVars, SesVars, Device, Envelope) \
    X(230, GetCalendarTransactions, Empty, Some, Plain, Session, DataFromPath, Theme, mOption, MyMonth, MyYear, FrmVars, SesVars) \
    X(231, GetMortgageLoan, Empty, Some, Plain, Session, DataFromPath, QryVars, FrmVars) \
    X(232, PadGetOverview, Empty, Some, Plain, Session, DataFromPath, Theme, mOption, MyMonth, MyYear) \
    X(233, GetMobileAd, Empty, Some, Plain, Session, DataFromPath, Theme, Device, QryVars, FrmVars, SesVars, SerVars) \
    X(234, GetAds, None, Some, Plain, Session, WindowHeight, Profile, Theme, Country, City, Categories, degLength, degBreed, Device, MachID, MySerVars) \
    X(235, PadGetReportList, None, Some, Plain, Public) \
    X(236, PadGetGraphScriptNew, Empty, Some, Plain, Session, DataFromPath, Report, mdevice, MySerVars, Period, MyFrmVars) \
    X(237, GetFilesPath, None, Some, Plain, Session, DataFromPath, accountid, SessionID, PathType, SubDir) \
    X(238, PadGetImportTransactions, Empty, Some, Plain, Session, DataFromPath, View, accountid, MyFrmVars, ShowTrans) \
    X(239, PadGetCategories, Empty, Some, Plain, Session, DataFromPath, ImportID) \
    X(240, PadGetFirstAccount, English, Some, Plain, Session, DataFromPath, mOption) \
    X(241, PadGetBankname, English, Some, Plain, Session, DataFromName, accountid) \
    X(242, PadGetUnassignedTable, English, Some, Plain, Session, DataFromPath, ImportID, accountid) \
    X(243, PadSetCategory, English, Some, Plain, Session, DataFromPath, FrmVars, accountid) \
    X(244, PadGetMainCatSelect, English, Some, Plain, Session, DataFromPath) \
    X(245, PadNewCategory, English, Some, Plain, Session, DataFromPath, MyFrmVars) \
    X(246, PadgetRules, Empty, Some, Plain, Session, DataFromPath, MyQryVars) \
    X(247, PadSaveImportTransactions, Empty, Some, Plain, Session, DataFromPath, accountid) \
    X(248, NewAccount, English, Some, Plain, Session, DataFromPath, accountname, bankname, accounttype, onbudget, startbal, opendate, estvalue) \
    X(249, GetBankDetails, English, Some, Plain, Session, DataFromPath, accountid) \
    X(250, DeleteBank, English, Some, Plain, Session, DataFromPath, accountid, verifydelete) \
    X(251, UpdateAccount, English, Some, Plain, Session, DataFromPath, accountid, accountname, bankname, accounttype, onbudget, MyFrmVars, accno, bankid) \
    X(252, GetAccountDetails, None, Some, Plain, Session, DataFromPath, accountid) \
    X(253, PadDeleteTrans, English, Some, Plain, Session, DataFromPath, MyFrmVars, accountid) \
    X(254, GetLocaleID, English, Some, Plain, Session, DataFromPath, LocaleID) \
    X(255, SetLocaleID, English, Some, Plain, FileAdmin, DataFromPath, LocaleID, MyFrmVars) \
    X(256, PadGetUsers, Empty, Some, Plain, FileAdmin, DataFromPath, MyQryVars) \
    X(257, PadGetUserDetails, English, Some, Plain, FileAdmin, DataFromPath, UserID) \
    X(258, PadSetUser, English, Some, Plain, FileAdmin, DataFromPath, UserID, Username, usertype, Password, password2) \
    X(259, GetMessageAccounts, English, Some, Plain, Session, DataFromPath) \
    X(260, GetUserType, English, Some, Plain, Session, DataFromPath, UserID) \
    X(261, NewAccountNameSuggest, English, Some, Plain, Session, DataFromPath, accounttype) \
    X(262, GetDateToday, None, Some, Plain, Public) \
    X(263, PadGetAccountname, English, Some, Plain, Session, DataFromPath, accountid) \
    X(267, GetNumAccounts, English, Some, Plain, Session, DataFromPath) \
    X(268, PadGetCategoriesList, Empty, Some, Plain, Session, DataFromPath, MyQryVars) \
    X(269, PadExport, English, Some, Plain, Session, DataFromPath, MyFrmVars, MySerVars) \
    X(270, PadExportGet, English, Some, Plain, Session, DataFromPath) \
    X(271, PadGetImportCategories, Empty, Some, Plain, Session, DataFromPath, CatView, accountid) \
    X(272, GetQRCodes, Empty, All, Plain, Session, DataFromPath, accountid, Username, Password, Host, MySerVars) \
    X(273, GetImportFields, None, Some, Plain, Session, DataFromPath) \
    X(274, PadDiscardImportTransactions, Empty, Some, Plain, Session, DataFromPath, accountid) \
    X(275, GetMonthlySummary, Empty, Some, Plain, Session, DataFromPath, MyQryVars, MyFrmVars, MySesVars, MySerVars, TheMonth, TheYear, Device, mOption) \
    X(276, PadGetCategory, Empty, All, Plain, Session, DataFromPath, Catid) \
    X(277, PadUpdateCategory, Empty, All, Plain, Session, DataFromPath, Catid, MyFrmVars) \
    X(278, GetImportAccounts, Empty, All, Plain, Session, DataFromPath, accountid) \
    X(279, PadCatExport, English, Some, Plain, Session, DataFromPath, MyFrmVars, MySerVars) \
    X(280, PadAccExport, English, Some, Plain, Session, DataFromPath, MyFrmVars, MySerVars) \
    X(281, PadAccExportDirect, English, Some, Plain, Session, DataFromPath, MyFrmVars, MySerVars, MyQryVars) \
    X(282, GetBankFile, English, Some, Plain, Session, DataFromPath, accountid) \
    X(283, LoadEventsSources, English, Some, SafeUtf8, Session, DataFromPath, SessionID, calStart, calEnd, UserID, Language, Users) \
    X(284, LoadDraggableEvents, English, Some, SafeUtf8, Session, DataFromPath, SessionID, TheLanguage) \
    X(285, LoadDraggableContacts, English, Some, SafeUtf8, Session, DataFromPath, SessionID, TheLanguage) \
    X(286, LoadCalendarSettings, English, Some, SafeUtf8, Session, DataFromPath, SessionID, UserID, Language) \
    X(287, LoadLocale, English, Some, SafeUtf8, Session, DataFromPath, SessionID, UserID, TheLanguage) \
    X(288, GetGoogleCalendars, English, Some, Utf8, Session, DataFromPath, SessionID, UserID, calStart, calEnd, Language) \
    X(289, GetBadges, English, Some, SafeUtf8, Session, DataFromPath, UserID, Language) \
    X(290, GetCalendars, English, Some, SafeUtf8, Session, DataFromPath, Skin, TheLanguage, SessionID, Users, UserID) \
    X(291, DialogGet, English, Some, SafeUtf8, Session, DataFromPath, HTMLFile, MyVars, Unique_ID, LocalID, TheAction, TheType, Operation, SelectedTab, Skin, Language, SessionID, UserID, readonly, Issue_id, MySesVars) \
    X(292, GetToolbar, English, Some, SafeUtf8, Session, DataFromPath, Toolbarname, Skin, Language, UserID, SessionID) \
    X(293, DialogSet, Language, Some, SafeUtf8, Session, DataFromPath, HTMLFile, MyVars, Unique_ID, LocalID, TheType, Operation, SessionID, UserID, Language) \
    X(294, LoadJSONEventsData, Language, Some, SafeUtf8, Session, DataFromPath, SessionID, calStart, calEnd, MyVar, UserID, Language, Users) \
    X(295, UpdateCalendar, Language, Some, Plain, Session, DataFromPath, id, title, dayDelta, minuteDelta, SessionID, Action, UserID, Language) \
    X(296, DeleteRecordAjax, Empty, Some, Plain, Session, DataFromPath, TheTable, MyVars, Unique_ID, LocalID, SessionID) \
    X(297, SetCalendarActive, Language, Some, SafeUtf8, Session, DataFromPath, Calid, Skin, Language, SessionID, Users, UserID) \
    X(298, GetSubscribeCalendars, Language, Some, SafeUtf8, Session, DataFromPath, MyVars, UserID, SessionID, Language) \
    X(299, LoadJSONPage, Language, Some, SafeUtf8, Session, DataFromPath, SortOn, SortValue, SortDirection, PageStart, RowsPerPage, Unique_ID, Session_ID, Local_id, Operation, LocalTablename, Users, Status, IdStatus, TransFilter, ounique_id, Language, ContactType, SearchVal) \
    X(300, GetBankTrans, Empty, Some, Plain, Session, DataFromPath, accountid) \
    X(301, PadDeleteRule, Empty, Some, Plain, Session, DataFromPath, ImportID) \
    X(302, PadGetImportAccounts, Empty, Some, Plain, Session, DataFromPath, CatView, accountid) \
    X(303, GoToPage, None, Some, Plain, Public, DataFromPath) \
    X(306, GetQRMain, None, Some, Plain, Session, MySerVars, DataFromPath) \
    X(307, GetDBFilename, None, Some, Plain, Session, DataFromPath) \
    X(308, GetDBRemotePath, None, Some, Plain, Session, DataFromPath) \
    X(309, DownloadDB, Empty, Some, Plain, FileAdmin, DataFromPath, MyFrmVars) \
    X(310, GetRemoteInfo, Empty, Some, Plain, Session, DataFromPath) \
    X(311, GetDBFilenameOnServer, None, Some, Plain, Session, DataFromPath, MyQryVars) \
    X(312, GetImages, Empty, Some, Plain, Session, DataFromPath, MyQryVars) \
    X(313, GetFlagSelect, Empty, Some, Plain, Session, DataFromPath, MyQryVars) \
    X(314, PadUpdateNote, Empty, All, Plain, Session, DataFromPath, Trans_id, MyFrmVars) \
    X(315, GetPassData, None, Some, Plain, Public, DataFromPath, Username, id) \
    X(316, PadDelAllCategories, Empty, All, Plain, FileAdmin, DataFromPath, MyQryVars) \
    X(317, GetSplitDetails, Empty, All, Plain, Session, DataFromPath, accountid, TransID) \
    X(318, PadGetItem, Empty, All, Plain, Session, DataFromPath, accountid, TransID, splitid) \
    X(319, PadSetItem, Empty, All, Plain, Session, DataFromPath, MyFrmVars) \
    X(320, PadDeleteItem, Empty, All, Plain, Session, DataFromPath, splitid, MyQryVars) \
    X(321, IsServerAdministrator, None, Some, Plain, Public, Username, Password) \
    X(322, GetServerGroups, GlobalModule, Some, Plain, ServerAdmin, ServerGrp, StartAt, ShowCount, EditType, Groups, SessionID, edtSearch) \
    X(323, GetRegValue, None, Some, Plain, Public, TheVar) \
    X(324, GetTheComputerName, None, Some, Plain, Session) \
    X(325, EditSite, GlobalModule, Some, Plain, ServerAdmin, GroupName, SiteName, EditType) \
    X(326, SaveSite, GlobalModule, Some, Plain, ServerAdmin, GroupName, SiteName, NumAllowed, SessionID) \
    X(327, SiteSuspended, GlobalModule, Some, Plain, ServerAdmin, SiteName) \
    X(328, DeleteSite, GlobalModule, Some, Plain, ServerAdmin, GroupName, SiteName) \
    X(329, SuspendSite, GlobalModule, Some, Plain, ServerAdmin, GroupName, SiteName) \
    X(330, GetQRCodesOnly, Empty, All, Plain, Session, DataFromPath, accountid, Username, Password, Host, MySerVars) \
    X(331, PadGetAccountsShort, Empty, Some, Plain, Session, DataFromPath, mOption, QryVars, FrmVars, SesVars, SerVars) \
    X(333, GetBudgetIndex, Language, Some, Plain, Session, DataFromPath, UserID, Language, MyQryVars, MySesVars, MyFrmVars) \
    X(332, StartFresh, Empty, Some, Plain, FileAdmin, DataFromPath, MyFrmVars) \
    X(335, LeftMenu, None, Some, Plain, Session, DataFromPath, MySerVars) \
    X(334, GetOFX, English, Some, Plain, Session, DataFromPath, MyFrmVars, MySerVars, accountid) \
    X(336, NumOfAccounts, English, Some, Plain, Session, DataFromPath) \
    X(337, GetAutoDownloadStatus, English, Some, Plain, Session, DataFromPath, accountid) \
    X(338, PadGetBanks, Main, Some, Plain, Session, DataFromPath) \
    X(339, ClearError, English, Some, Plain, Session, DataFromPath, accountid) \
    X(340, MyFillBudget, English, Some, Plain, Session, DataFromPath, Filltype, MyQryVars, MyFrmVars, MySesVars, MySerVars) \
    X(341, LeftMenuNew, Empty, Some, Plain, Session, DataFromPath, MySerVars, GroupName, mOption) \
    X(342, SetBulk, Empty, Some, Plain, Session, DataFromPath, accountid, MyFrmVars) \
    X(343, SaveCust, Empty, Some, Plain, Session, DataFromPath, MyFrmVars) \
    X(344, SaveProduct, Empty, Some, Plain, Session, DataFromPath, MyFrmVars) \
    X(345, SaveOrder, Empty, Some, Plain, Session, DataFromPath, MyFrmVars, MyQryVars, ounique_id, Unique_ID) \
    X(346, GetCustList, Empty, Some, Plain, Session, DataFromPath, MyFrmVars, MyQryVars, ScreenWidth) \
    X(347, GetProductList, Empty, Some, Plain, Session, DataFromPath, MyFrmVars) \
    X(348, GetOrderList, Empty, Some, Plain, Session, DataFromPath, MyFrmVars, MyQryVars, Unique_ID, ScreenWidth, Period) \
    X(349, GetCust, Empty, Some, Plain, Session, DataFromPath, MyFrmVars, id) \
    X(350, GetProduct, Empty, Some, Plain, Session, DataFromPath, MyFrmVars, id) \
    X(351, GetOrder, Empty, Some, Plain, Session, DataFromPath, MyFrmVars, MyQryVars, ounique_id) \
    X(352, SearchCust, Empty, Some, Plain, Session, DataFromPath, MyFrmVars) \
    X(353, GetCustFromSelect, Empty, Some, Plain, Session, DataFromPath, MyFrmVars, MyQryVars) \
    X(354, GetPrintTrans, Empty, Some, Plain, Session, DataFromPath, MyFrmVars, MyQryVars) \
    X(355, GetGlobalSettings, Empty, Some, Plain, Session, DataFromPath) \
    X(356, GetPayment, Empty, Some, Plain, Session, DataFromPath, MyFrmVars, MyQryVars, ounique_id, Trans_id) \
    X(357, SetPayment, Empty, Some, Plain, Session, DataFromPath, MyFrmVars, MyQryVars, ounique_id, Trans_id) \
    X(358, StartupPage, Empty, Some, Plain, Session, DataFromPath, UserID) \
    X(359, GetInvList, Empty, Some, Plain, Session, DataFromPath, MyFrmVars, MyQryVars) \
    X(360, SetCredit, Empty, Some, Plain, Session, DataFromPath, MyFrmVars, MyQryVars, ounique_id, Trans_id) \
    X(361, GetCredit, Empty, Some, Plain, Session, DataFromPath, MyFrmVars, MyQryVars, ounique_id, Trans_id) \
    X(362, LoadInvAjax, Empty, Some, Plain, Session, DataFromPath, ounique_id) \
    X(363, CalculateAging, Empty, Some, Plain, Session, DataFromPath) \
    X(364, GetCustListAge, Empty, Some, Plain, Session, DataFromPath, MyFrmVars, MyQryVars, ScreenWidth) \
    X(365, CreatePDF, Empty, Some, Plain, Session, DataFromPath, ounique_id, MyFrmVars, MyQryVars) \
    X(366, SendEmail, Empty, Some, Plain, Session, DataFromPath, ounique_id, MyFrmVars, MyQryVars) \
    X(367, StartFreshBusiness, Empty, Some, Plain, FileAdmin, DataFromPath, MyFrmVars) \
    X(368, DeleteVoid, Empty, Some, Plain, Session, DataFromPath, ounique_id, Action, Trans_id, otrans_id) \
    X(369, ImportContacts, Empty, Some, Plain, Session, DataFromPath) \
    X(370, SetEmailSettings, English, Some, Plain, FileAdmin, DataFromPath, MyFrmVars) \
    X(371, HasData, Empty, Some, Plain, Session, DataFromPath, Tablename) \
    X(372, GetMonthlySummaryList, Empty, Some, Plain, Session, DataFromPath, MyQryVars, MyFrmVars, MySesVars, MySerVars, TheMonth, TheYear, Device, mOption) \
    X(373, PinPage, None, Some, Plain, Session, DataFromPage, UserID, PageURL) \
    X(374, IsAwake, Empty, Some, Plain, Session, DataFromPath) \
    X(375, GetSplitItem, Empty, Some, Plain, Session, DataFromPath, accountid, TransID, splitid) \
    X(376, SetSplitItem, Empty, Some, Plain, Session, DataFromPath, MyFrmVars) \
    X(377, SetRule, Empty, Some, Plain, Session, DataFromPath, MyFrmVars) \
    X(378, GetCategoriesSelect2, Empty, Some, Plain, Session, DataFromPath, Catid) \
    X(379, SaveTransaction, Empty, Some, Plain, Session, DataFromPath, MyFrmVars) \
    X(380, GetTransaction, Empty, Some, Plain, Session, DataFromPath, MyFrmVars, TransID) \
    X(381, GetCatMonthTrans, Empty, Some, Plain, Session, DataFromPath, MyFrmVars, MyQryVars) \
    X(382, GetEditCatMonthTrans, Empty, Some, Plain, Session, DataFromPath, MyFrmVars, MyQryVars) \
    X(383, PostTransaction, Empty, Some, Plain, Session, DataFromPath, MyFrmVars, MyQryVars) \
    X(384, BudgetGet, Empty, All, Plain, Session, DataFromPath, MyQryVars, MyFrmVars, MySesVars, MySerVars, TheMonth, TheYear, Overview, Envelope) \
    X(385, ImportCategories, Empty, Some, Plain, Session, DataFromPath) \
    X(386, GetDelete, Empty, Some, Plain, Session, DataFromPath, MyFrmVars, MyQryVars, ounique_id, Trans_id, otrans_id) \
    X(387, InvoiceFromRecur, Empty, Some, Plain, Session, DataFromPath, ounique_id) \
    X(388, EstToInvoice, Empty, Some, Plain, Session, DataFromPath, MyFrmVars, MyQryVars, ounique_id, Unique_ID) \
    X(389, Newrecurring, Empty, Some, Plain, Session, DataFromPath) \
    X(390, isGlobalSetup, Empty, Some, Plain, Session, DataFromPath)

// f(a), f(b), ... for the arguments a, b, ... (none: nothing).
#define KV_PP_PARENS ()
#define KV_PP_EXPAND(...) KV_PP_EXPAND3(KV_PP_EXPAND3(KV_PP_EXPAND3(KV_PP_EXPAND3(__VA_ARGS__))))
#define KV_PP_EXPAND3(...) KV_PP_EXPAND2(KV_PP_EXPAND2(KV_PP_EXPAND2(KV_PP_EXPAND2(__VA_ARGS__))))
#define KV_PP_EXPAND2(...) KV_PP_EXPAND1(KV_PP_EXPAND1(KV_PP_EXPAND1(KV_PP_EXPAND1(__VA_ARGS__))))
#define KV_PP_EXPAND1(...) __VA_ARGS__
#define KV_PP_MAP_LIST(f, ...) __VA_OPT__(KV_PP_EXPAND(KV_PP_MAP_LIST_H(f, __VA_ARGS__)))
#define KV_PP_MAP_LIST_H(f, a, ...) f(a) __VA_OPT__(, KV_PP_MAP_LIST_AGAIN KV_PP_PARENS(f, __VA_ARGS__))
#define KV_PP_MAP_LIST_AGAIN() KV_PP_MAP_LIST_H

// f(a) f(b) ... for the arguments a, b, ... (none: nothing).
#define KV_PP_MAP_SEQ(f, ...) __VA_OPT__(KV_PP_EXPAND(KV_PP_MAP_SEQ_H(f, __VA_ARGS__)))
#define KV_PP_MAP_SEQ_H(f, a, ...) f(a) __VA_OPT__(KV_PP_MAP_SEQ_AGAIN KV_PP_PARENS(f, __VA_ARGS__))
#define KV_PP_MAP_SEQ_AGAIN() KV_PP_MAP_SEQ_H

// ---- the argument structs: T<Method>Args for every row ----
#define KV_BUDGET_ARGS_FIELD(p) QString p;
#define KV_BUDGET_ARGS_TAKE(p) a.p = v.value(i++);
#define KV_BUDGET_DECLARE_ARGS(dispid, name, session, tables, result, access, ...) \
    struct T##name##Args { \
        static constexpr int kDispID = dispid; \
        static constexpr const char *kName = #name; \
        KV_PP_MAP_SEQ(KV_BUDGET_ARGS_FIELD, __VA_ARGS__) \
        /* The arguments in the row's order (missing ones empty). */ \
        static T##name##Args From([[maybe_unused]] const QStringList &v) { \
            T##name##Args a; \
            [[maybe_unused]] int i = 0; \
            KV_PP_MAP_SEQ(KV_BUDGET_ARGS_TAKE, __VA_ARGS__) \
            return a; \
        } \
    };
KV_IBUDGET_METHODS(KV_BUDGET_DECLARE_ARGS)

#define KV_BUDGET_PARAM_DECL(p) const QString &p
#define KV_BUDGET_DECLARE_METHOD(dispid, name, session, tables, result, access, ...) \
    QString name(KV_PP_MAP_LIST(KV_BUDGET_PARAM_DECL, __VA_ARGS__));

// ---- the class ----

class TBudget {
public:
    // The context is told SetComplete at the end of every framed call; none:
    // nothing is told (an object without a context).
    explicit TBudget(TObjectContext *context = nullptr) : Context(context) {}
    TBudget(const TBudget &) = delete;
    TBudget &operator=(const TBudget &) = delete;

    // Calls a method as a late-bound caller: the name without regard to letter
    // case, the argument count checked. The result text in the row's form;
    // a failure raises EBudgetError with its message.
    QString CallByName(const QString &name, const QStringList &args);
    QString CallByDispID(int dispid, const QStringList &args);
    // Calls the method of a table row (or of a row made like one).
    QString Call(const TMethodInfo &method, const QStringList &args);

    // The data-file version check and upgrade of a profile folder
    // (ProfileVersion.h): true when the data file may be opened.
    bool CheckProfileVersion(const QString &folder);

    // The per-call frame. A call is one unit of work: the frame starts a
    // transaction on each of the module's connections (the data file's and
    // the global database's) when it opens the module, and commits them only
    // when the worker and the close succeeded; otherwise all the call wrote is
    // rolled back, so a call that fails has written nothing. Workers write
    // inside it (a TransactionScope joins it) and never commit, roll back or
    // disconnect those connections themselves; a connection found out of its
    // transaction at the close fails the call. Work that must not run inside
    // it runs outside the module: the data-file version check and upgrade
    // (before the module opens) and StartFresh's reset (no module at all).
    // The data file's work is committed before the global database's; the
    // two commits are not one atomic step.
    //
    // Opens the session data module for the data file DataFromPath, or returns
    // none when DataFromPath names no folder directly under the profiles root
    // (before any file is touched). A failure after the module exists frees it
    // (rolling back) and raises.
    std::unique_ptr<TDM> OpenSessionModule(const QString &Language, const QString &DataFromPath, bool OpenAll);
    // Closes and frees the module (accepts none): posts pending edits, tells
    // the object context that the work is complete, then commits the call's
    // work when commit is set and all of that succeeded, else rolls it back.
    // Raises the first failure (a post, SetComplete, the commit); the work is
    // then rolled back.
    // report false: the object context is not told.
    void CloseSessionModule(std::unique_ptr<TDM> &module, bool commit = true, bool report = true);
    // Opens the module, runs worker and closes the module in every case,
    // committing only when the worker succeeded; a data file that cannot be
    // opened fails the call cleanly.
    QString RunFramed(const QString &Language, const QString &DataFromPath, bool OpenAll,
                      const std::function<QString(TDM &)> &worker);
    // The module on a sync copy (SyncCopyDatabase; the copy must exist): its
    // datasets, all open, on the copy, the global database's connections as
    // the session module has them, each in the call's transaction. The copy
    // is first brought to this build's layout like a data file (a failed
    // upgrade raises). No regional settings are looked up.
    std::unique_ptr<TDM> OpenSyncCopyModule(const QString &copyDatabase);
    // RunFramed on the sync copy; report as CloseSessionModule's.
    QString RunFramedOnSyncCopy(const QString &copyDatabase, const std::function<QString(TDM &)> &worker, bool report);

    // Posts the statement request of the live account accountId (OFXRequest.h)
    // to its OFXURL and stores the outcome in its ACCOUNTS row: OFXERRORCODE
    // and OFXERRORMSG, and OFXMSGSENT (the address, two CR LF and the request
    // with the password left out). A refused account type or address is
    // stored the same way, without anything being sent.
    TOFXResult RequestOFX(TDM &dm, const QString &accountId);
    // Runs wait through the object context's WaitOutside (without a context:
    // runs it). For waits on other hosts only.
    void WaitOutside(const std::function<void()> &wait);

    // One member per interface method, each reaching its table row.
    KV_IBUDGET_METHODS(KV_BUDGET_DECLARE_METHOD)

    // The USERID of the logged-on user the calls are made for (the web host
    // sets its session's), for methods that name no user of their own (the
    // record deletes); empty when it is not known, and such a caller owns no
    // calendar, event or task.
    QString CallerUserID;

    // A caller that sends the reply as it comes (the web host) sets this: a
    // method of the Plain result form may then hand the leading parts of its
    // reply here as UTF-8, in order, and return the rest. Unset: every method
    // returns its whole reply. A sink that throws ends the call with that error.
    std::function<void(const QByteArray &part)> ReplySink;

private:
    TObjectContext *Context;
};
using Budget = TBudget;

// TDMGlob::CloseTables, then frees the module (also when closing fails).
void CloseGlobModule(std::unique_ptr<TDMGlob> &module);

// ---- request-variable readers ----
// GetFormVar, GetFormVarList, GetValFromVars, ExtractVarValue, WholeNumberVar
// and the free-text rule live in the unit of the request-variable format,
// AspVars.h (included above).

// ---- result forms ----

// The text itself, or "Error" when it cannot be copied.
QString SafeResultText(const QString &text);
// The UTF-8 page form: the UTF-8 bytes of text, each read back as one
// character of the ANSI code page (Windows-1252). ASCII stays as it is.
QString Utf8PageForm(const QString &text);
// The text in the row's result form.
QString ApplyResultForm(TResultForm form, const QString &text);
// The bytes a page writes for a result: the UTF-8 of the text, or for the
// UTF-8 page form the bytes it carries (so the page sends the UTF-8 of the
// text before the conversion).
QByteArray ResultBytes(TResultForm form, const QString &text);

// The positional arguments of a method from named values (parameter names
// without regard to case); parameters not given are empty. Names that are no
// parameter of the method are added to unknown.
QStringList ArgsFromNamed(const TMethodInfo &method, const QList<QPair<QString, QString>> &named,
                          QStringList *unknown = nullptr);
