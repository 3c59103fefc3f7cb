#pragma once
// The main window TMainForm: a ribbon of tool bars over a tab bar, the
// navigation bar on the left and the page control cxPageControl1 whose pages
// are switched by code; from its creation (settings, global database, file
// choice and logon) to its destruction. Also the data-file folder checks and
// the template copy; what other windows ask of it (money texts, grid look,
// status counts) is its TWindowServices (WindowServices.h).
#include "desktop/data/DeskDataModMain.h"
#include "desktop/data/DeskDatamod.h"
#include "desktop/dialogs/users/Logon.h"
#include "desktop/widgets/PropertiesStore.h"
#include "desktop/pages/PageBase.h"
#include "desktop/pages/PageHost.h"
#include "desktop/widgets/WindowServices.h"
#include "desktop/data/UDMUser.h"

#include "data/FormatSettings.h"

#include <QColor>
#include <QDate>
#include <QRect>
#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;
class QTabBar;
class QToolBar;
class QToolButton;
class QAction;
class QAbstractItemView;
class QTableView;
class QMenu;
class QTimer;
class QDialog;
class QComboBox;

namespace kv::desktop {

class TNavBar;
struct TAccountEdit;
class TAccountList;
class TPageBase;
class TfrmCatList;
class TFollowHelpPanel;
class TMainCommands;
class TEventModel;
class TReminderPoller;
class TScheduler;

// What the logon dialog is given.
struct TLogonRequest {
    QString Name;         // the data file's NAME
    QString Folder;       // its folder
    QString DatabasePath; // its DATA.FDB
    QString LastUserName; // the user-name field's starting text
};

// The two dialogs of the road to the first usable window. The program wires
// the file manager and the logon dialog; tests give simple stand-ins.
struct TStartSteps {
    // The file dialog: returns the NAME of the data file the user opened (its
    // QSITE row), or nothing when the dialog was cancelled.
    std::function<std::optional<QString>(class TMainForm &)> ChooseDataFile;
    // The logon dialog: returns the user who logged on with OK (the USERS row
    // that was checked, and the name as typed), or nothing when the logon was
    // cancelled or failed. A result without a USERID is looked up by name.
    std::function<std::optional<TLogonResult>(class TMainForm &, const TLogonRequest &)> LogOn;
};

// A data file's folder from QSITE.PATHNAME: trimmed; a leading "." stands for
// the program folder (".\Files\x" is Files/x inside it); "\" becomes "/";
// ends with "/".
QString DataFolderOf(const QString &pathName);
// <folder>/<computer name>.ini, section [Settings].
QString GetIniComputer(const QString &folder, const QString &key, const QString &defaultValue);
void SetIniComputer(const QString &folder, const QString &key, const QString &value);

// The main window is the main data module's host and its pages' host for its
// whole life.
class TMainForm : public QMainWindow, public TDMHost, public TPageHost {
    Q_OBJECT
public:
    // The data modules are the program's; they outlive the window.
    TMainForm(TDM &dm, TDMMain &dmMain, TDMUser &dmUser, TStartSteps steps, QWidget *parent = nullptr);
    ~TMainForm() override; // FormDestroy

    // FormCreate's work: settings, global database, file choice and logon.
    // False when the program is to end (file choice cancelled, logon failed).
    bool FormCreate();

    // ---- services of other windows ----
    bool PassOK(const QString &name, const QString &folder, bool &isAdministrator);
    void SetExitNow();
    // Also the main data module's call after it opened a data file; the
    // data module's Notices tell the pages (LocaleChanged).
    void SetLocaleId() override;
    // An account chosen in an account list: the page that shows accounts
    // (TPageBase::ShowsAccounts) shows it.
    void GotoAccount(const QString &accountID);
    // The account list opens an account: the page that shows accounts
    // (unless a switch is running), and "Connect to bank Website" takes the account's name.
    void MoveToRecord(const QString &accountID);
    // "Connect to bank Website" takes the name the open data file holds for
    // the account; the plain caption for none or an account not found.
    void NameBankButton(const QString &accountID);
    // Money texts, grid look and status counts for every window.
    TWindowServices &Services() override { return services_; }
    const TWindowServices &Services() const { return services_; }
    void SetPanelStatus(int panel, const QString &text);
    QString PanelStatus(int panel) const;
    void CheckIfPathsExist();
    void CopyAllMyFiles(const QString &targetFolder);
    bool DEPPassed() const { return true; }
    QString _(const QString &text) const { return text; }
    // A new sub-category under the current category's main category, through
    // the category window; posted only on OK with a sub-category name.
    // True when a row was posted.
    bool AddCategory() override;
    // Applies a skin number (Skins.h) to the program and this window, keeps
    // its colours in the window services, shows it in both "Theme" selectors
    // and stores it in FeedbackSkin.ini; then SkinChanged.
    void PaintColor(int number);
    // Where the skin files lie: the program's folder.
    QString GetSkinPath() const;
    // The two "Theme" selectors; their item index is the skin number.
    QComboBox *SkinCombo2() const { return skinCombo2_; }
    QComboBox *SkinCombo3() const { return skinCombo3_; }
    // A walkthrough in the follow-help panel (TFollowHelpPanel::FollowHelp).
    void FollowHelp(const QString &name, const QString &caption);
    // A help page width by height at the mouse pointer (FuncGlob.h).
    void ShowHoverHelp(const QString &page, int width, int height);
    // The Language menu: English first, then every language by number.
    void LoadLanguage();
    // A Language entry: the language is switched and stored for this computer,
    // the user is told to restart, the window closes and the program starts
    // again with the same arguments (RequestRestart).
    void LanguageMenuItemClick(int number);
    // The help page of the active page ("Home.html" for pages without one).
    QString ActiveHelpPage() const;
    // The "Help" button and F1: the active page's help page.
    void ShowActiveHelp();

    // ---- commands ----
    // "Manage Files": the file choice and the logon; false when they ended the program.
    bool FileOpen1Execute();
    void ActionExitExecute();
    // "Setup users": the users window, then the user list read again.
    void btnAdministratorClick();
    // "Edit Categories": a fresh category list in manage mode, modal; the
    // CATEGORY dataset's filter is as before afterwards, on its first row.
    void btnEditCategoriesClick();
    // The Calculators commands "Mortgage Loan Calculator", "Loan Calculator"
    // and "Vat Calculator", and the never-shown "Savings Calculator" and
    // "Reconcile" (the current ACCOUNTS row's account): each window is run by
    // ExecDialog and released (MainCalculators.cpp).
    void btnMortgageCalculatorClick();
    void btnLoanCalculatorClick();
    void btnVatCalculatorClick();
    void btnSavingsCalculatorClick();
    void dxBarButton57Click();
    // After another data file was opened in the shown window, or the open one
    // reopened: everything that depends on the open file follows it (locale,
    // navigation, pages, queries).
    void FollowOpenFile();
    // The statement import window on accountID (the account list's "#"),
    // the rules list ("Import Rules") and the category file import (the
    // category list's "Import Categories"), each run by ExecDialog
    // (MainImport.cpp).
    void ImportStatement(const QString &accountID);
    void ShowImportRules();
    void ImportCategories();
    // The account commands (MainAccounts.cpp): "New Account" (the editor on
    // a new account), "Open" (Ctrl+O) and "Edit/Delete Account" (the editor
    // on the current account); each runs the editor by ExecDialog, then reads
    // the accounts again.
    void ActionNewAccountExecute();
    void ActionEditAccountExecute();
    void btnEditAccountClick();
    // Cancels a pending edit of ACCOUNTS, opens it again and refreshes the list.
    void ReopenTableAccounts();
    // The account the commands act on: the account list's current row, else
    // the register's account; "" for none.
    QString CurrentAccountID() const;
    // The account the user chose: the register's, else the account list's
    // current row; "" when none was chosen (no first-account stand-in).
    QString ChosenAccountID() const;
    // A ribbon or never-shown command by its object name ("btnVatCalculator").
    QAction *CommandAction(const QString &objectName) const;
    // A category list wired to this window (add, split, the category dialog).
    std::unique_ptr<TfrmCatList> NewCatList();
    // The kept category list of the register and the split editor, made
    // when the window is first shown; null before.
    TfrmCatList *CatList() const override { return frmCatList; }

    // ---- TPageHost ----
    QWidget &HostWindow() override { return *this; }
    TDM &Data() override { return DM; }
    void ReportError(const QString &text) override { ErrorBox(text); }
    void RunDialog(QDialog &dialog) override { ExecDialog(dialog); }
    QString OpenDataFile() const override { return DataFileName; }
    QString LoggedOnUser() const override { return UserName; }
    // The page with this key; the Home group's key stands for the Home page
    // or the no-account page (SetTabHome).
    void ShowPage(const QString &key) override;
    bool OpeningAccount() const override { return busyMoving; }
    void ExpandAccountList() override;

    // ---- pages ----
    // The page of cxPageControl1 with this object name (TabHome, ...); the
    // pages come from the page list (pages/Pages.h).
    TPageBase *Page(const QString &name) const;
    const QList<TPageBase *> &Pages() const { return pages_; }
    QWidget *ActivePage() const override;
    // Shows the page; the Accounts group's page brings that group forward. A
    // ribbon tab, when given, is shown and made current. The ribbon caption
    // then follows the active group (SetPanelCaption).
    void SetActivePage(const QString &name, const QString &ribbonTab = QString());
    // The Home page, or the no-account page while the data file has no account.
    void SetTabHome();
    // The page of a walkthrough key (PageOfNavigationKey); other keys do nothing.
    void SelectTheTab(const QString &key);
    // The groups Accounts, Budget, Reminders and Reports and the register's
    // bar are shown exactly when the data file has a live account.
    void SetOptionsVisible();
    // After accounts were added or removed: the groups follow, the account
    // list is read again, and with no account left the no-account page shows.
    void AccountsChanged();
    // After the "New Account" command: AccountsChanged, then the guidance
    // page when the data file has an account.
    void ShowAccountGuidance();
    // "New Account": NewAccountCommand (the account editor), then
    // ShowAccountGuidance. Without an editor, the user is told it is not
    // available here.
    void NewAccount() override;
    std::function<void()> NewAccountCommand;
    // " <text> - <data file>" as the ribbon caption; "Reports" leaves it as it is.
    void SetPanelCaption(const QString &text) override;
    QString RibbonCaption() const;
    // The calendar tab number n (0 "Week", 1 "Month", 2 "Year", 3 "List"; any
    // other counts as 0) on the calendar of the page shown, else on the last
    // page of the page list that has one (TPageBase::Calendar). Sets
    // AnchorDate and PrintPeriod.
    void SetTheTag(int n);
    QStackedWidget *PageControl() const { return cxPageControl1; }
    TNavBar *NavBar() const { return navBar_; }
    // The account list of the navigation bar's Accounts group.
    TAccountList *AccountList() const { return accountList_; }
    QTabBar *RibbonTabs() const { return ribbonTabs_; }
    // The menu bar's and the Tools bar's commands (MainCommands.h).
    TMainCommands *Commands() const { return commands_; }
    QToolButton *RibbonButton(const QString &objectName) const;
    TFollowHelpPanel *FollowHelpPanel() const { return followHelp_; }
    QMenu *LanguageMenu() const { return languageMenu_; }
    QTimer *ReminderTimer() const { return Timer2; }
    // The event model every calendar of the window shows (the open data
    // file's events, for the user logged on), and the reminders, which the
    // default Timer2Timer switches on.
    TEventModel &Events() const override { return *events_; }
    TReminderPoller *Reminders() const { return reminders_; }

    // ---- state ----
    bool bClosing = false;
    // True from the start of the window's destruction (the pages were told
    // by WindowClosing).
    bool Destroying() const { return destroying_; }
    bool bExitNow = false;
    // The account list is opening an account (MoveToRecord).
    bool busyMoving = false;
    QString CurrentEmail;
    // The calendar's print period ("Weekly", "Monthly", "Yearly") and first
    // selected day, set by SetTheTag.
    QString PrintPeriod = QStringLiteral("Weekly");
    QDate AnchorDate;
    int LanguageNumber = 0; // the process-wide number, read at start, written at exit
    QString DataFileName;   // trimmed QSITE.NAME of the file logged on to
    QString DataFileFolder; // its folder
    QString UserName;       // the located user's USERNAME
    QString UserID;         // and USERID
    bool IsAdministrator = false;
    // The footer and group-footer format of the balance columns (SetLocaleId).
    QString BalanceSummaryFormat;
    TDM &DM;
    TDMMain &DMMain;
    TDMUser &DMUser;

    // The error box; tests replace it.
    std::function<void(const QString &)> ErrorBox;
    // Ends the program (after the window was created); tests replace it.
    std::function<void()> Terminate;
    // The category window on a CATEGORY row in insert; true for OK.
    std::function<bool(TMainForm &, kv::db::DataSet &category, const std::function<void()> &store)> ShowCategoryWindow;
    // Runs a command's window modally; tests replace it.
    std::function<void(QDialog &)> ExecDialog;
    // Runs a manage-mode category list modally; tests replace it.
    std::function<void(TfrmCatList &)> ExecCatList;
    // The split action the category list's "Split" runs (the register's);
    // set before the window is first shown, when the kept list is made.
    std::function<void()> SplitAction;
    // Runs once, 200 ms after the window was first shown (the reminders).
    std::function<void()> Timer2Timer;

signals:
    // The data file's locale formats changed: views refresh their money texts.
    void LocaleChanged();
    // A navigation group brought a page with a walkthrough (FollowTopicOfPage):
    // the follow-help panel turns to it.
    void FollowHelpTopic(const QString &name, const QString &caption);
    // A skin was applied: windows repaint with Services().SkinColors.
    void SkinChanged();

protected:
    void showEvent(QShowEvent *e) override; // FormShow
    void keyReleaseEvent(QKeyEvent *e) override;

private:
    void BuildRibbon();
    // The ribbon tab "Calculators" and the never-shown commands.
    void BuildCalculatorBar(QStackedWidget *bars, QTabBar *tabs);
    // The account commands on the Home bar.
    void BuildAccountCommands(QToolBar *bar);
    // Runs the account editor on edit with caption; the accounts are read again.
    void RunAccountEditor(const TAccountEdit &edit, const QString &caption);
    void BuildPages();
    // The "Theme" selectors in the Home and Tools bars (MainAppearance.cpp).
    void BuildAppearance(QToolBar *home, QToolBar *tools);
    // The skin's colours on this window's own controls.
    void ApplySkinColors();
    // The walkthrough menu beside "Follow me"; the panel follows the topic of
    // the page a navigation group shows (FollowHelpTopic).
    void WireFollowHelp();
    void BuildStatusBar();
    void BuildAccountList(QWidget *control);
    void ReadConfiguration(const QString &name);
    void OpenDMTables(const QString &fallbackName);
    // Options of the located user (the current TableUsers row).
    void StelWagwoordOpsies();
    bool LocateSite(const QString &name);
    void EndProgram();
    int AccountCount();
    // The navigation (MainNavigation.cpp): a group became active, a group's
    // header was clicked, the page control shows another page.
    void NavigationGroupChanged(int index);
    void NavigationGroupClicked(int index);
    void PageChanged(int index);
    // The account list into the control of the group (those that carry it).
    void MoveAccountList(int group);
    // The calendar of the page shown (SetTheTag), and its tab number applied.
    TScheduler *ActiveCalendar() const;
    void ApplyTag(TScheduler *calendar, int n);
    void WireCalendarTabs();
    // The window's size: the stored one kept within the screen.
    void PlaceOnScreen();
    void StoreSize();
    void StartPrograms();
    void ShowFollowHelp();
    void StoreNoAdvice();

    TStartSteps steps_;
    QTabBar *ribbonTabs_ = nullptr;
    QLabel *panelAccount_ = nullptr; // the ribbon caption
    QStackedWidget *ribbonBars_ = nullptr;
    TNavBar *navBar_ = nullptr;
    TAccountList *accountList_ = nullptr;
    QStackedWidget *cxPageControl1 = nullptr;
    TFollowHelpPanel *followHelp_ = nullptr;
    TMainCommands *commands_ = nullptr; // child
    QMenu *languageMenu_ = nullptr;
    QComboBox *skinCombo2_ = nullptr, *skinCombo3_ = nullptr;
    QTimer *Timer2 = nullptr;
    bool destroying_ = false;
    QList<QLabel *> panels_;
    QList<TPageBase *> pages_;
    TWindowServices services_{[this](int panel, const QString &text) { SetPanelStatus(panel, text); }};
    bool shownOnce_ = false;
    bool listRead_ = false; // FormCreate opened the global database
    TfrmCatList *frmCatList = nullptr; // owned by the window (child)
    TEventModel *events_ = nullptr;    // child
    TReminderPoller *reminders_ = nullptr; // child
};

} // namespace kv::desktop
