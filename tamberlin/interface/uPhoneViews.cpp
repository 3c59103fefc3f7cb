// The phone-view methods: MobGetAddrSearchResults, MobGetTableSearchResults,
// MobGetDialog, MobSetDialog, MobGetFooterButtons, and the empty
// GetEmailViewSubj, GetMapLink and GetMobEmailFromList (the pages:
// pages/PhonePages.h).
//
// Phone templates come only from the web site's folder (the setting
// WebSiteFolder) and its "mobi" folder.
#include "data/Datamod.h"
#include "data/Funcs.h"
#include "KnownFolders.h"
#include "pages/PhonePages.h"
#include "Settings.h"
#include "data/uDataGlob.h"
#include "interface/uInterface.h"
#include <memory>

namespace {

QString doMobGetAddrSearchResults(TMethodCall &call, const TMobGetAddrSearchResultsArgs &a) {
    return call.Framed([&](TDM &dm) { return GetAddrSearchResults(dm, a.SearchOn, a.SearchFor, a.Language, a.UserID); });
}

QString doMobGetTableSearchResults(TMethodCall &call, const TMobGetTableSearchResultsArgs &a) {
    return call.Framed([&](TDM &dm) {
        return GetTableSearchResults(dm, a.TheType, a.Unique_ID, a.Language, a.Folder, a.UserID, a.SearchOn, a.LocalID,
                                     a.Theme);
    });
}

QString doMobGetDialog(TMethodCall &call, const TMobGetDialogArgs &a) {
    return call.Framed([&](TDM &dm) {
        return GetMobileDialog(dm, kv::platform::webSiteFolder(), a.HTMLFile, a.MyVars, a.Unique_ID, a.Local_id, a.TheAction,
                               GetEntityTableName(a.HTMLFile), a.Skin, a.Language, a.UserID, a.PhysPath);
    });
}

// The reply is this fixed page whatever the framed call returns; an exception from Framed leaves
// before it, so "done" is only sent once Framed has returned.
QString doMobSetDialog(TMethodCall &call, const TMobSetDialogArgs &a) {
    call.Framed([&](TDM &dm) {
        SaveMobileDialog(dm, a.HTMLFile, a.MyVars);
        return QString();
    });
    return QStringLiteral("<html><body>done</body></html>");
}

// Reads the footer from the global database under DataMain rather than from the call's data file.
// Each step's exception is held, not thrown, so the module close and the session close below still
// run. Only the first failure is rethrown, after all three steps.
QString doMobGetFooterButtons(TMethodCall &call, const TMobGetFooterButtonsArgs &a) {
    auto glob = std::make_unique<TDMGlob>();
    QString result;
    std::exception_ptr failure;
    try {
        glob->DatabasePath = GetAppPath(QStringLiteral("DataMain")) + QStringLiteral("/DATAMAIN.FDB");
        // An exception here or in GetFooterButtons skips to the catch, leaving result empty.
        glob->OpenTables();
        result = GetFooterButtons(*glob, a.Language);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        // Runs even when opening the tables failed. Its own error is kept only if nothing failed
        // before it.
        CloseGlobModule(glob);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    // Completed on the object context as every framed call is.
    try {
        // No session module was opened, so an empty pointer is handed over.
        std::unique_ptr<TDM> none;
        call.Budget().CloseSessionModule(none, false);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    // result is returned only when opening, reading and both closes all succeeded.
    if (failure) std::rethrow_exception(failure);
    return result;
}

// These three ignore their arguments and always answer an empty string.
QString doGetEmailViewSubj(TMethodCall &, const TGetEmailViewSubjArgs &) { return QString(); }
QString doGetMapLink(TMethodCall &, const TGetMapLinkArgs &) { return QString(); }
QString doGetMobEmailFromList(TMethodCall &, const TGetMobEmailFromListArgs &) { return QString(); }

} // namespace

// Each argument type is bound to its own handler, including the three empty ones, so none of these
// methods answers that it is not implemented.
void RegisterPhoneMethods(TMethodBinder &b) {
    b.Bind<TMobGetAddrSearchResultsArgs>(doMobGetAddrSearchResults);
    b.Bind<TMobGetTableSearchResultsArgs>(doMobGetTableSearchResults);
    b.Bind<TMobGetDialogArgs>(doMobGetDialog);
    b.Bind<TMobSetDialogArgs>(doMobSetDialog);
    b.Bind<TMobGetFooterButtonsArgs>(doMobGetFooterButtons);
    b.Bind<TGetEmailViewSubjArgs>(doGetEmailViewSubj);
    b.Bind<TGetMapLinkArgs>(doGetMapLink);
    b.Bind<TGetMobEmailFromListArgs>(doGetMobEmailFromList);
}
