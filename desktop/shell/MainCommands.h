#pragma once
// The main window's commands that open other windows and programs: the menu
// bar barMenu (File, Tools, Calculators, Help; one table row per command),
// the ribbon bar "Tools" ("Export to CSV File", "Web Services", "Import
// Rules": the rules list, "Calculator", "Connect to bank Website") and the Help menu
// ("&Contents", the community links, "About"); and the commands the window
// carries but never shows: "Cloud Synchronization" and "Sync now" (the cloud
// sync window), "Open from web interface", "Edit Advertisements" and "Search"
// (the search window). A window that is not built yet answers that it is not
// available here. Programs start through a starter that tests replace.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;

namespace kv::desktop {

class TMainForm;
class TMainCommands;

// Starts program with args, detached; false when it could not be started.
using TProgramStarter = std::function<bool(const QString &program, const QStringList &args)>;
// Puts starter in place (an empty one restores QProcess::startDetached);
// returns the previous one.
TProgramStarter SetProgramStarter(TProgramStarter starter);

// Starts program with the argument "SHOW" when param is not empty (none
// otherwise). There is no elevation: the program asks for privileges itself
// where it needs them. Answers "started", or why it did not start.
QString RunMeAsAdmin(const QString &program, const QString &param);

// The settings of the community pages, in menu order: "CommunityForumAddress",
// "CommunityFacebookAddress", "CommunityTwitterAddress" (empty by default).
QStringList CommunitySettingNames();

// One command of the menu bar. The item is the window's action named
// <Name>"Action" when one exists when the menu bar is built (a ribbon
// button's, so both share visibility and state); else a new action that runs
// Run, or says that its window is not available here when Run is null.
struct TMenuCommand {
    const char *Menu;    // "File", "File/Export", "Tools", ...
    const char *Caption;
    const char *Name;    // the command's object name ("btnEditBudget")
    void (TMainCommands::*Run)();
};
// The menu bar's commands in menu order.
const QList<TMenuCommand> &MenuCommands();

class TMainCommands : public QObject {
    Q_OBJECT
public:
    // Adds the commands to bar and the Help items to help.
    TMainCommands(TMainForm &form, QToolBar *bar, QMenu *help);

    // The menu bar over MenuCommands(); its Help menu is the one given above.
    // Built once every other command of the window exists.
    QMenuBar *BuildMenuBar(QWidget *parent);
    QMenuBar *MenuBar() const { return menuBar_; }

    void ExportCsv();
    // "Web Services": needs an account; starts the remote-access program
    // (wexlan beside this program or in its build folder) with "SHOW" and
    // says in a message box when it cannot be started or ends with a failure
    // within WebServicesWatchMs.
    void WebServices();
    int WebServicesWatchMs = 5000;
    // Whether a started remote-access program is still being watched.
    bool WatchingWebServices() const { return webServicesWatches_ > 0; }
    // Opens community page `which` (0-2) when its setting is an http(s) address.
    void OpenCommunity(int which);
    void ShowContents();
    // "Edit File": the open data file's locale through the "Edit File"
    // dialog; Save applies the new locale at once, Cancel changes nothing.
    void EditFile();
    // "Import transactions from your bank": the import window on the current account.
    void ImportIntoCurrentAccount();
    // "Calculator": the calculator window over exact amounts.
    void ShowCalculator();
    // "Options": has no effect.
    void Options() {}
    // "The window "<caption>" is not available here."
    void NotAvailable(const QString &caption);
    // Hides the community items whose setting is empty (read again each call).
    void UpdateCommunityItems();
    // The small windows, each run by the window's ExecDialog ("About" and
    // "Connect to bank Website" among them).
    void ShowAbout();
    void ConnectToInstitution();
    // The cloud sync window on the open data file; this program's attachments
    // to it are closed while the sync program runs and reopened after, and
    // the window then follows the data file (TMainForm::FollowOpenFile).
    void CloudSync();
    void OpenFromWebInterface();
    void EditAdvertisements();
    void ShowSearch();

    QList<QAction *> CommunityActions;

private:
    QAction *commandAction(const TMenuCommand &c);
    TMainForm &form_;
    QMenu *help_;
    QMenuBar *menuBar_ = nullptr;
    int webServicesWatches_ = 0;
};

} // namespace kv::desktop
