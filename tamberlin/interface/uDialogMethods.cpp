// The record dialog methods: DialogGet, DialogSet, DeleteRecord and
// DeleteRecordAjax (the engine: pages/uDialogs.h).
//
// Templates come only from the web site's folder (the setting WebSiteFolder,
// the folder the web host serves and passes as APPL_PHYSICAL_PATH) or its
// "mobi" folder; an APPL_PHYSICAL_PATH naming another folder is refused, so a
// request can never choose where a template is read from.
#include "data/AspVars.h"
#include "data/Datamod.h"
#include "KnownFolders.h"
#include "Settings.h"
#include "pages/uDialogs.h"
#include "interface/uInterface.h"
#include <QDir>
#include <QFileInfo>
#include <stdexcept>

namespace {

// The site folder of a call: the setting; a given APPL_PHYSICAL_PATH must be it.
QString siteFolder(const QString &sesVars) {
    const QString folder = kv::platform::webSiteFolder();
    bool hadComma = false;
    QString given;
    GetFormVar(QStringLiteral("APPL_PHYSICAL_PATH"), sesVars, hadComma, given, true);
    if (!given.isEmpty()) {
        const QString a = QFileInfo(QDir::fromNativeSeparators(given)).canonicalFilePath();
        const QString b = QFileInfo(folder).canonicalFilePath();
        if (a.isEmpty() || a != b) throw std::invalid_argument("APPL_PHYSICAL_PATH is not the site folder");
    }
    return folder;
}

bool inSiteRoot(const QString &htmlFile) {
    return htmlFile.contains(u"PageCalendar") || htmlFile.contains(u"PageTasks");
}

QString doDialogGet(TMethodCall &call, const TDialogGetArgs &a) {
    const QString localID = a.Operation == u"New" ? QString() : a.LocalID;
    return call.Framed([&](TDM &dm) {
        if (a.MyVars.contains(u"fstart") && a.HTMLFile.contains(u"EditEvent.htm")) SetNewEventRange(dm, a.MyVars);
        const QString operation = a.HTMLFile.contains(u"SettingsCalendar") ? QStringLiteral("Edit") : a.Operation;
        const QString path = DialogTemplatePath(siteFolder(a.MySesVars), a.HTMLFile, !inSiteRoot(a.HTMLFile));
        return GetDialogHTML(dm, path, a.MyVars, a.Unique_ID, localID, a.TheAction, a.TheType, operation,
                             a.SelectedTab, a.Skin, a.Language, a.UserID, a.readonly, a.Issue_id);
    });
}

QString doDialogSet(TMethodCall &call, const TDialogSetArgs &a) {
    QString uid;
    if (!a.TheType.contains(u"Item"))
        uid = !a.Unique_ID.isEmpty() && a.Unique_ID != u"undefined" ? a.Unique_ID
                                                                      : GetSplitVarValue(a.MyVars, QStringLiteral("unique_id"));
    const QString reply = call.Framed([&](TDM &dm) {
        TDialogSaveRules rules;
        rules.CallerID = a.UserID;
        rules.DataFile = a.DataFromPath;
        // The dialog's own template, when HTMLFile names one: only what it shows is written.
        try {
            const QString path = DialogTemplatePath(kv::platform::webSiteFolder(), a.HTMLFile, !inSiteRoot(a.HTMLFile));
            const QString word = GetDialogTable(dm, a.TheType, a.Operation, uid, a.LocalID, a.UserID).TableName;
            rules.Shown = TemplateFieldColumns(path, word);
            rules.TemplateKnown = true;
        } catch (const std::invalid_argument &) {
            rules.TemplateKnown = false;
        }
        return SaveDialogRecord(dm, a.MyVars, uid, a.LocalID, a.TheType, a.Operation, a.UserID, rules);
    });
    if (reply.contains(u"\"replyText\":\"Ok\"") || reply.contains(u"203")) {
        if (a.HTMLFile == u"closeparentifok")
            return QStringLiteral("<html><body bgcolor=#FFFFFF onload = \"setTimeout('parent.window.close()',10)\"></body></html>");
        if (a.HTMLFile == u"scloseifok" || a.HTMLFile == u"closeifok")
            return QStringLiteral("<html><body bgcolor=#FFFFFF onload = \"Javascript:window.close();\"></body></html>");
    }
    return reply;
}

// The deletes name no user: the caller is the one the call is made for.
QString doDeleteRecord(TMethodCall &call, const TDeleteRecordArgs &a) {
    return call.Framed([&](TDM &dm) {
        return DeleteDialogRecord(dm, a.TheTable, a.LocalID, a.DataFromPath, call.Budget().CallerUserID);
    });
}

QString doDeleteRecordAjax(TMethodCall &call, const TDeleteRecordAjaxArgs &a) {
    return call.Framed([&](TDM &dm) {
        return DeleteDialogRecord(dm, a.TheTable, a.LocalID, a.DataFromPath, call.Budget().CallerUserID);
    });
}

} // namespace

void RegisterDialogMethods(TMethodBinder &b) {
    b.Bind<TDialogGetArgs>(doDialogGet);
    b.Bind<TDialogSetArgs>(doDialogSet);
    b.Bind<TDeleteRecordArgs>(doDeleteRecord);
    b.Bind<TDeleteRecordAjaxArgs>(doDeleteRecordAjax);
}
