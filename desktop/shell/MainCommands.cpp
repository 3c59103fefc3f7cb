#include "desktop/shell/MainCommands.h"

#include "desktop/dialogs/about/About.h"
#include "desktop/dialogs/ads/UEditAds.h"
#include "desktop/dialogs/export/UExport.h"
#include "desktop/dialogs/internet/UConnect.h"
#include "desktop/dialogs/internet/UOpenWebInterface.h"
#include "desktop/dialogs/search/USearhTop.h"
#include "desktop/dialogs/sync/UCloudSync.h"
#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/platform/Shell.h"
#include "desktop/platform/WebAddress.h"
#include "desktop/shell/FuncGlob.h"
#include "desktop/shell/Main.h"
#include "KnownFolders.h"
#include "Settings.h"
#include "data/LiveRows.h"

#include <QMenu>
#include <QProcess>
#include <QToolBar>
#include <QUrl>

namespace kv::desktop {

namespace {

TProgramStarter &starter() {
    static TProgramStarter s;
    return s;
}

} // namespace

TProgramStarter SetProgramStarter(TProgramStarter s) {
    TProgramStarter prev = starter();
    starter() = std::move(s);
    return prev;
}

QString RunMeAsAdmin(const QString &program, const QString &param) {
    const QStringList args = param.isEmpty() ? QStringList() : QStringList{QStringLiteral("SHOW")};
    const bool ok = starter() ? starter()(program, args) : QProcess::startDetached(program, args);
    return ok ? QStringLiteral("started") : QObject::tr("The program %1 could not be started").arg(program);
}

QStringList CommunitySettingNames() {
    return {QStringLiteral("CommunityForumAddress"), QStringLiteral("CommunityFacebookAddress"),
            QStringLiteral("CommunityTwitterAddress")};
}

TMainCommands::TMainCommands(TMainForm &form, QToolBar *bar, QMenu *help) : QObject(&form), form_(form) {
    auto add = [&](const QString &name, const QString &caption, std::function<void()> run) {
        QAction *a = bar->addAction(tr(caption.toUtf8().constData()));
        a->setObjectName(name + QStringLiteral("Action"));
        connect(a, &QAction::triggered, this, std::move(run));
        return a;
    };
    add(QStringLiteral("btnExport"), QStringLiteral("Export to CSV File"), [this] { ExportCsv(); });
    add(QStringLiteral("btnUpdateIP"), QStringLiteral("Web Services"), [this] { WebServices(); });
    // The loan, mortgage and VAT calculators are on the Calculators bar.
    add(QStringLiteral("btnImportRules"), QStringLiteral("Import Rules"), [this] { form_.ShowImportRules(); });
    for (const char *caption : {"Calculator"})
        add(QStringLiteral("btn") + QString::fromLatin1(caption).remove(u' '), QString::fromLatin1(caption),
            [this, caption] { NotAvailable(QString::fromLatin1(caption)); });
    add(QStringLiteral("btnWebSite"), QStringLiteral("Connect to bank Website"), [this] { ConnectToInstitution(); });
    // Carried with the visibility "never": nothing shows them.
    const std::pair<const char *, void (TMainCommands::*)()> never[] = {
        {"btnCloudSync", &TMainCommands::CloudSync}, {"btnSyncNowLarge", &TMainCommands::CloudSync},
        {"dxBarButton14", &TMainCommands::OpenFromWebInterface}, {"btnEditAds", &TMainCommands::EditAdvertisements},
        {"btnSearchTop", &TMainCommands::ShowSearch}};
    const char *const neverCaptions[] = {"Cloud Synchronization", "Sync now", "Open from web interface",
                                         "Edit Advertisements", "Search"};
    for (int i = 0; i < 5; ++i)
        add(QString::fromLatin1(never[i].first), QString::fromLatin1(neverCaptions[i]),
            [this, run = never[i].second] { (this->*run)(); })
            ->setVisible(false);

    QAction *contents = help->addAction(tr("&Contents"));
    contents->setObjectName(QStringLiteral("actContents"));
    connect(contents, &QAction::triggered, this, &TMainCommands::ShowContents);
    const char *const community[] = {"Kes-Trova Community Forum", "Kes-Trova on Facebook", "Kes-Trova on Twitter"};
    for (int i = 0; i < 3; ++i) {
        QAction *a = help->addAction(tr(community[i]));
        a->setObjectName(QStringLiteral("actCommunity%1").arg(i));
        connect(a, &QAction::triggered, this, [this, i] { OpenCommunity(i); });
        CommunityActions << a;
    }
    QAction *about = help->addAction(tr("About"));
    about->setObjectName(QStringLiteral("actAbout"));
    connect(about, &QAction::triggered, this, &TMainCommands::ShowAbout);
    connect(help, &QMenu::aboutToShow, this, &TMainCommands::UpdateCommunityItems);
    UpdateCommunityItems();
}

void TMainCommands::UpdateCommunityItems() {
    const QStringList names = CommunitySettingNames();
    for (int i = 0; i < CommunityActions.size(); ++i)
        CommunityActions[i]->setVisible(!kv::platform::setting(names[i]).trimmed().isEmpty());
}

void TMainCommands::ExportCsv() {
    TfrmExport w(dataFile(form_.DM), form_.Services().Formats().DecimalSeparator, &form_);
    w.exec();
}

void TMainCommands::WebServices() {
    if (dataFile(form_.DM).scalar(QStringLiteral("SELECT COUNT(*) FROM ACCOUNTS WHERE " KV_LIVE_ROWS)).toInt() == 0) {
        ShowMessage(tr("Please create an account first before selecting this option"), &form_);
        return;
    }
    const QString answer = RunMeAsAdmin(kv::platform::programFolder() + QStringLiteral("/wexlan"), QStringLiteral("SHOW"));
    if (answer != u"started") ShowError(answer, &form_);
}

void TMainCommands::OpenCommunity(int which) {
    if (const auto url = WebPageUrl(kv::platform::setting(CommunitySettingNames().value(which)))) ShellOpen(*url);
}

void TMainCommands::ShowAbout() {
    TAboutBox w(&form_);
    form_.ExecDialog(w);
}

void TMainCommands::ConnectToInstitution() {
    TfrmConnect w(form_.DM, &form_);
    form_.ExecDialog(w);
}

void TMainCommands::CloudSync() {
    TfrmSyncSettings w(form_.DMMain, form_.DataFileName, AddDATAFDB(form_.DM.DataFilePath), &form_);
    // Every attachment of this program to the data file: the main data
    // module's and the user module's.
    bool userOpen = false;
    w.CloseDataFile = [this, &userOpen] {
        userOpen = form_.DMUser.CBDataBase1.connected();
        form_.DM.CloseTables();
        form_.DMUser.CloseTables(); // its connections stay open: closed here
        form_.DMUser.CBDataBase1.disconnect();
        form_.DMUser.CBDataBase2.disconnect();
    };
    w.ReopenDataFile = [this, &userOpen] {
        form_.DM.OpenTables();
        if (userOpen) form_.DMUser.OpenTables(form_.DMUser.DatabasePath1);
        form_.FollowOpenFile();
    };
    form_.ExecDialog(w);
}

void TMainCommands::OpenFromWebInterface() {
    TfrmWebInterface w(&form_);
    form_.ExecDialog(w);
}

void TMainCommands::EditAdvertisements() {
    TfrmEditAds w(form_.DMMain.IBDatabase1, &form_.Services(), &form_);
    form_.ExecDialog(w);
}

void TMainCommands::ShowSearch() {
    TfrmSearhTop w(&form_);
    form_.ExecDialog(w);
}

void TMainCommands::ShowContents() { ShowMyHelp(&form_, QStringLiteral("Home.html")); }

void TMainCommands::NotAvailable(const QString &caption) {
    ShowMessage(tr("The window \"%1\" is not available here.").arg(tr(caption.toUtf8().constData())), &form_);
}

} // namespace kv::desktop
