/*
 * Builds the menu bar and the Tools ribbon commands, and runs the commands that no other part of
 * the main window owns. A static list of menu entries maps menu paths to commands. For each entry
 * the menu bar reuses the action already made in the main window under the same object name;
 * failing that, it makes its own action, which calls a TMainCommands method or reports the window
 * as unavailable. Outside programs start through a replaceable starter, and the community Help
 * items show only while their settings hold an address. The commands act on the main window's data
 * modules, its services and its ExecDialog.
 */
#include "desktop/shell/MainCommands.h"

#include "desktop/dialogs/about/About.h"
#include "desktop/dialogs/ads/UEditAds.h"
#include "desktop/dialogs/calculators/MoneyCalculator.h"
#include "desktop/dialogs/export/UExport.h"
#include "desktop/dialogs/files/EditBudget.h"
#include "desktop/dialogs/internet/UConnect.h"
#include "desktop/dialogs/internet/UOpenWebInterface.h"
#include "desktop/dialogs/search/USearhTop.h"
#include "desktop/dialogs/sync/UCloudSync.h"
#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/platform/Shell.h"
#include "desktop/platform/Translation.h"
#include "desktop/platform/WatchedStart.h"
#include "desktop/platform/WebAddress.h"
#include "desktop/widgets/FuncGlob.h"
#include "desktop/shell/Main.h"
#include "KnownFolders.h"
#include "Settings.h"
#include "data/LiveRows.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QToolBar>
#include <QUrl>

namespace kv::desktop {

namespace {

// A function-local static, so it exists on first use. It is empty until set, which sends
// RunMeAsAdmin and WebServices to real process starts.
TProgramStarter &starter() {
    static TProgramStarter s;
    return s;
}

} // namespace

// Swaps in the new starter and returns the previous one, so a caller can put it back.
TProgramStarter SetProgramStarter(TProgramStarter s) {
    TProgramStarter prev = starter();
    starter() = std::move(s);
    return prev;
}

// Any non-empty param passes the single argument "SHOW", whatever its text. The result is the word
// "started" on success, which WebServices compares against, and otherwise a translated error text.
QString RunMeAsAdmin(const QString &program, const QString &param) {
    const QStringList args = param.isEmpty() ? QStringList() : QStringList{QStringLiteral("SHOW")};
    const bool ok = starter() ? starter()(program, args) : QProcess::startDetached(program, args);
    return ok ? QStringLiteral("started") : QObject::tr("The program %1 could not be started").arg(program);
}

// The order matters: index i names the setting of the action "actCommunity<i>", which
// UpdateCommunityItems and OpenCommunity both rely on.
QStringList CommunitySettingNames() {
    return {QStringLiteral("CommunityForumAddress"), QStringLiteral("CommunityFacebookAddress"),
            QStringLiteral("CommunityTwitterAddress")};
}

// Where a command's opener lives when Run is null: the action of that name
// made by its own window part (the ribbon's bars, the account list, ...).
const QList<TMenuCommand> &MenuCommands() {
    using C = TMainCommands;
    // Entries appear in their menus in this order, and "/" in a menu path marks a sub-menu. An
    // entry with a null Run whose action no other part made only reports that it is not available.
    static const QList<TMenuCommand> commands = {
        {"File", "&Manage Files", "btnManageFiles", nullptr},
        {"File", "&Edit File", "btnEditBudget", &C::EditFile},
        {"File", "&New Account", "btnNewAccount", nullptr},
        {"File", "Edit/&Delete Account ", "btnEditAccount", nullptr},
        {"File", "Edit &Categories", "btnEditCategories", nullptr},
        {"File", "&Web Services", "btnUpdateIP", &C::WebServices},
        {"File", "&Import transactions from your bank", "btnImportStatement", &C::ImportIntoCurrentAccount},
        {"File/Export", "&Export to CSV File", "btnExport", &C::ExportCsv},
        {"File/Administration", "&Setup users", "btnAdministrator", nullptr},
        {"File", "E&xit", "btnExit", nullptr},
        {"Tools", "&Options", "btnOptions", &C::Options},
        {"Tools", "&Import Rules", "btnImportRules", nullptr},
        {"Calculators", "&Calculator", "btnCalculator", &C::ShowCalculator},
        {"Calculators", "&Mortgage Loan Calculator", "btnMortgageCalculator", nullptr},
        {"Calculators", "&Loan Calculator", "btnLoanCalculator", nullptr},
        {"Calculators", "&Vat Calculator", "btnVatCalculator", nullptr},
        {"Help", "&Contents", "actContents", &C::ShowContents},
        {"Help", "Kes-Trova Community &Forum", "actCommunity0", nullptr},
        {"Help", "Kes-Trova on Face&book", "actCommunity1", nullptr},
        {"Help", "Kes-Trova on &Twitter", "actCommunity2", nullptr},
        {"Help", "&About", "actAbout", &C::ShowAbout},
    };
    return commands;
}

// help becomes the menu bar's Help menu. Each action made here is a child of this object, which is
// a child of the window.
TMainCommands::TMainCommands(TMainForm &form, QToolBar *bar, QMenu *help) : QObject(&form), form_(form), help_(help) {
    auto make = [&](const QString &name, const QString &caption, std::function<void()> run) {
        auto *a = new QAction(tr(caption.toUtf8().constData()), this);
        a->setObjectName(name + QStringLiteral("Action"));
        connect(a, &QAction::triggered, this, std::move(run));
        return a;
    };
    // The ribbon bar "Tools" (the loan, mortgage and VAT calculators are on
    // the Calculators bar).
    bar->addAction(make(QStringLiteral("btnExport"), QStringLiteral("Export to CSV File"), [this] { ExportCsv(); }));
    bar->addAction(make(QStringLiteral("btnUpdateIP"), QStringLiteral("Web Services"), [this] { WebServices(); }));
    bar->addAction(make(QStringLiteral("btnImportRules"), QStringLiteral("Import Rules"),
                        [this] { form_.ShowImportRules(); }));
    bar->addAction(make(QStringLiteral("btnCalculator"), QStringLiteral("Calculator"), [this] { ShowCalculator(); }));
    bar->addAction(make(QStringLiteral("btnWebSite"), QStringLiteral("Connect to bank Website"),
                        [this] { ConnectToInstitution(); }));
    // Carried with the visibility "never": nothing shows them.
    const std::pair<const char *, void (TMainCommands::*)()> never[] = {
        {"btnCloudSync", &TMainCommands::CloudSync}, {"btnSyncNowLarge", &TMainCommands::CloudSync},
        {"dxBarButton14", &TMainCommands::OpenFromWebInterface}, {"btnEditAds", &TMainCommands::EditAdvertisements},
        {"btnSearchTop", &TMainCommands::ShowSearch}};
    const char *const neverCaptions[] = {"Cloud Synchronization", "Sync now", "Open from web interface",
                                         "Edit Advertisements", "Search"};
    // The five hidden commands pair the two arrays by index, so both arrays must keep the same
    // length and order.
    for (int i = 0; i < 5; ++i) {
        QAction *a = make(QString::fromLatin1(never[i].first), QString::fromLatin1(neverCaptions[i]),
                          [this, run = never[i].second] { (this->*run)(); });
        bar->addAction(a);
        a->setVisible(false);
    }

    // The Help items: the menu bar's Help menu and the ribbon's Help button share them.
    const char *const community[] = {"Kes-Trova Community &Forum", "Kes-Trova on Face&book", "Kes-Trova on &Twitter"};
    // These actions are only collected here. They join the Help menu when BuildMenuBar finds them
    // by name through the window's CommandAction.
    for (int i = 0; i < 3; ++i)
        CommunityActions << make(QStringLiteral("actCommunity%1").arg(i), QString::fromLatin1(community[i]),
                                 [this, i] { OpenCommunity(i); });
    // Visibility is checked again each time the Help menu opens, so a changed setting shows
    // without a restart; the call that follows sets it once at start.
    connect(help, &QMenu::aboutToShow, this, &TMainCommands::UpdateCommunityItems);
    UpdateCommunityItems();
}

// Take "&Vat Calculator" as the caption: its plain text is "Vat Calculator". A ribbon action with
// exactly that text and no access key becomes "&Vat Calculator"; an action whose text differs
// keeps its own.
QAction *TMainCommands::commandAction(const TMenuCommand &c) {
    const QString name = QString::fromLatin1(c.Name);
    if (QAction *a = form_.CommandAction(name)) {
        // The ribbon's own action, with the menu's access key (a tool button
        // shows its text without it).
        const QString caption = QString::fromLatin1(c.Caption).trimmed();
        QString plain = caption;
        if (const int key = AccessKeyAt(plain); key >= 0) plain.remove(key, 1);
        if (AccessKeyAt(a->text()) < 0 && a->text().trimmed() == plain) a->setText(caption);
        return a;
    }
    // The text without its access key serves only for the not-available message.
    QString caption = QString::fromLatin1(c.Caption);
    if (const int key = AccessKeyAt(caption); key >= 0) caption.remove(key, 1);
    auto *a = new QAction(tr(c.Caption), this);
    a->setObjectName(name + QStringLiteral("Action"));
    if (c.Run) connect(a, &QAction::triggered, this, c.Run);
    else connect(a, &QAction::triggered, this, [this, caption] { NotAvailable(caption.trimmed()); });
    return a;
}

// Menus are made on demand from the entry paths. "File/Export" first makes or finds "File" and
// then adds "Export" under it; each menu is cached by its full path, so later entries reuse it.
QMenuBar *TMainCommands::BuildMenuBar(QWidget *parent) {
    menuBar_ = new QMenuBar(parent);
    menuBar_->setObjectName(QStringLiteral("barMenu"));
    QMap<QString, QMenu *> menus;
    std::function<QMenu *(const QString &)> menuOf = [&](const QString &path) {
        if (QMenu *m = menus.value(path)) return m;
        const qsizetype slash = path.lastIndexOf(u'/');
        QMenu *m = nullptr;
        // The menus' titles with their access keys.
        static const QMap<QString, QString> titles = {
            {QStringLiteral("File"), QStringLiteral("&File")},       {QStringLiteral("Tools"), QStringLiteral("&Tools")},
            {QStringLiteral("Calculators"), QStringLiteral("&Calculators")}, {QStringLiteral("Help"), QStringLiteral("&Help")},
            {QStringLiteral("Export"), QStringLiteral("Ex&port")},   {QStringLiteral("Administration"), QStringLiteral("&Administration")}};
        // The last part of the path picks the title with its access key; a name not in the map is
        // its own title.
        const QString name = path.mid(slash + 1);
        const QString title = titles.value(name, name);
        // Help is not created: the shared menu gets the title and is added to the bar, so the menu
        // bar and the ribbon's Help button show the same items.
        if (path == u"Help") {
            m = help_; // shared with the ribbon's Help button
            m->setTitle(title);
            menuBar_->addMenu(m);
        } else {
            m = slash < 0 ? menuBar_->addMenu(tr(title.toUtf8().constData()))
                          : menuOf(path.left(slash))->addMenu(tr(title.toUtf8().constData()));
            m->setObjectName(QStringLiteral("menu") + QString(path).remove(u'/')); // menuFile, menuFileExport, ...
        }
        menus.insert(path, m);
        return m;
    };
    // Items are appended in list order, so a menu's place on the bar follows its first entry.
    for (const TMenuCommand &c : MenuCommands()) menuOf(QString::fromLatin1(c.Menu))->addAction(commandAction(c));
    // A sub-menu whose items are all hidden (Administration for a user who is
    // no administrator) is hidden with them.
    for (QMenu *m : std::as_const(menus)) {
        // The parent re-checks each sub-menu entry only as it opens, using the items' visibility
        // at that moment. A sub-menu with no actions is hidden too.
        connect(m, &QMenu::aboutToShow, m, [m] {
            for (QAction *a : m->actions()) {
                QMenu *sub = a->menu();
                if (!sub) continue;
                bool any = false;
                for (QAction *s : sub->actions()) any = any || s->isVisible();
                a->setVisible(any);
            }
        });
    }
    return menuBar_;
}

// Each community item shows only while its trimmed setting is not empty.
void TMainCommands::UpdateCommunityItems() {
    const QStringList names = CommunitySettingNames();
    for (int i = 0; i < CommunityActions.size(); ++i)
        CommunityActions[i]->setVisible(!kv::platform::setting(names[i]).trimmed().isEmpty());
}

// The export window runs through its own exec, not through ExecDialog.
void TMainCommands::ExportCsv() {
    TfrmExport w(dataFile(form_.DM), form_.Services().Formats(), &form_);
    w.exec();
}

void TMainCommands::WebServices() {
    // Counts the open data file's live ACCOUNTS rows; with none, no program is started.
    if (dataFile(form_.DM).scalar(QStringLiteral("SELECT COUNT(*) FROM ACCOUNTS WHERE " KV_LIVE_ROWS)).toInt() == 0) {
        ShowMessage(tr("Please create an account first before selecting this option"), &form_);
        return;
    }
    const QString program = kv::platform::siblingProgram(QStringLiteral("wexlan"), {QStringLiteral("setup/win")});
    // With a starter set, the result is reported at once from its answer. Otherwise StartWatched
    // waits WebServicesWatchMs for a missing program or a quick failing exit, and the watch count
    // drops when the watch ends.
    if (starter()) {
        const QString answer = RunMeAsAdmin(program, QStringLiteral("SHOW"));
        if (answer != u"started") ShowError(answer, &form_);
        return;
    }
    // The window opens, or why it did not is said: a program that is missing
    // or ends at once with a failure.
    ++webServicesWatches_;
    StartWatched(program, {QStringLiteral("SHOW")}, WebServicesWatchMs, this,
                 [this](const QString &why) { ShowError(why, &form_); }, [this] { --webServicesWatches_; });
}

void TMainCommands::OpenCommunity(int which) {
    // A setting that WebPageUrl does not accept opens nothing; an index out of range gives an
    // empty setting name through value().
    if (const auto url = WebPageUrl(kv::platform::setting(CommunitySettingNames().value(which)))) ShellOpen(*url);
}

void TMainCommands::ShowAbout() {
    TAboutBox w(&form_);
    form_.ExecDialog(w);
}

void TMainCommands::ConnectToInstitution() {
    TfrmConnect w(form_.DM, form_.ChosenAccountID(), &form_);
    form_.ExecDialog(w);
}

void TMainCommands::CloudSync() {
    TfrmSyncSettings w(form_.DMMain, form_.DataFileName, AddDATAFDB(form_.DM.DataFilePath), &form_);
    // Every attachment of this program to the data file: the main data
    // module's and the user module's.
    bool userOpen = false;
    // The hook records whether the user module was connected before closing, so ReopenDataFile
    // reopens it only in that case. userOpen is captured by reference, so both hooks must run
    // within ExecDialog, while the local still exists.
    w.CloseDataFile = [this, &userOpen] {
        userOpen = form_.DMUser.CBDataBase1.connected();
        form_.DM.CloseTables();
        form_.DMUser.CloseTables(); // its connections stay open: closed here
        form_.DMUser.CBDataBase1.disconnect();
        form_.DMUser.CBDataBase2.disconnect();
        kv::db::Connection::releasePooled(); // and any idle attachment kept for reuse
    };
    w.ReopenDataFile = [this, &userOpen] {
        form_.DM.OpenTables();
        if (userOpen) form_.DMUser.OpenTables(form_.DMUser.DatabasePath1);
        // FollowOpenFile runs last, so the locale, the navigation and the pages follow the
        // reopened tables.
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

void TMainCommands::EditFile() {
    kv::db::Table &site = form_.DMMain.TableQsite;
    try {
        if (!site.active()) site.open();
        if (site.editing()) site.cancel();
        // The open file's own row: of two rows of one name, the one of its folder.
        bool found = false;
        // Walks from the first row. A row matches only when both its trimmed NAME and the folder
        // that DataFolderOf makes from its PATHNAME equal the window's, which tells apart two
        // files of one name. The loop leaves the cursor on the match.
        for (site.first(); !site.eof(); site.next()) {
            found = site.fieldByName(QStringLiteral("NAME")).asString().trimmed() == form_.DataFileName &&
                    DataFolderOf(site.fieldByName(QStringLiteral("PATHNAME")).asString()) == form_.DataFileFolder;
            if (found) break;
        }
        if (!found) {
            form_.ErrorBox(tr("The data file %1 is not listed.").arg(form_.DataFileName));
            return;
        }
        TfrmEditBudget dialog(form_.DMMain, site.fieldByName(QStringLiteral("NAME")).asString(),
                              site.fieldByName(QStringLiteral("LOCALEID")).asInteger(), &form_);
        dialog.Name->setFocusPolicy(Qt::NoFocus); // read-only and out of the tab order
        form_.ExecDialog(dialog);
        // Nothing is stored on cancel or when no locale is chosen. Otherwise the locale is written
        // and SetLocaleId refreshes the window's formats.
        if (dialog.result() != QDialog::Accepted || dialog.Locale->currentIndex() < 0) return;
        StoreSiteLocale(form_.DMMain, dialog.chosenLocale());
        form_.SetLocaleId();
    } catch (const std::exception &e) {
        form_.ErrorBox(QString::fromUtf8(e.what()));
    }
}

// The calculator takes the separators of the open file's formats.
void TMainCommands::ShowCalculator() {
    const TFormatSettings &fs = form_.Services().Formats();
    TfrmCalculator w(fs.DecimalSeparator, fs.ThousandSeparator, &form_);
    form_.ExecDialog(w);
}

// With no current account, an empty ID is passed on.
void TMainCommands::ImportIntoCurrentAccount() { form_.ImportStatement(form_.CurrentAccountID()); }

// The caption is translated again before it goes into the message.
void TMainCommands::NotAvailable(const QString &caption) {
    ShowMessage(tr("The window \"%1\" is not available here.").arg(tr(caption.toUtf8().constData())), &form_);
}

} // namespace kv::desktop
