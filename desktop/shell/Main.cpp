#include "desktop/shell/Main.h"
#include "data/WriteTries.h"
#include "data/DataFileLocale.h"
#include "data/SettingsRow.h"
#include "desktop/widgets/ToolBarOverflow.h"

#include "desktop/pages/calendar/EventModel.h"
#include "desktop/pages/calendar/ReminderPoller.h"
#include "desktop/widgets/WindowServices.h"
#include "desktop/pages/PageBase.h"
#include "desktop/pages/Pages.h"

#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/platform/FeedbackSkin.h"
#include "desktop/dialogs/files/FileManager.h"
#include "desktop/shell/FollowHelpPanel.h"
#include "desktop/widgets/FuncGlob.h"
#include "desktop/dialogs/categories/CatList.h"
#include "desktop/dialogs/categories/MainCat.h"
#include "desktop/dialogs/users/UAdmin.h"
#include "desktop/shell/NavBar.h"
#include "desktop/shell/Navigation.h"
#include "desktop/platform/Restart.h"
#include "desktop/platform/Translation.h"
#include "desktop/platform/SingleInstance.h"

#include "DBFuncs.h"
#include "FieldValue.h"
#include "data/Funcs.h"
#include "data/FuncsWeb.h"
#include "IniFile.h"
#include "KnownFolders.h"
#include "data/LiveRows.h"
#include "data/UserLogon.h"
#include "Paths.h"

#include <QAbstractItemView>
#include <QPushButton>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include "desktop/pages/accounts/AccountList.h"
#include "desktop/widgets/GroupedGrid.h"
#include "Clock.h"
#include <QComboBox>
#include <QTreeView>

#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include "desktop/shell/MainCommands.h"
#include <QSignalBlocker>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace kv::desktop {

namespace {

QString LanguagesIniPath() { return GetAppPath(QStringLiteral("Datamain")) + QStringLiteral("/Kestrova.ini"); }

} // namespace

QString DataFolderOf(const QString &pathName) {
    QString p = pathName.trimmed();
    if (p.startsWith(u'.')) p = kv::platform::programFolder() + u'/' + p.mid(2);
    p.replace(u'\\', u'/');
    return AddBackSlash(p);
}

QString GetIniComputer(const QString &folder, const QString &key, const QString &defaultValue) {
    const QString file = AddBackSlash(folder) + GetMyComputername() + QStringLiteral(".ini");
    if (!QFileInfo::exists(file)) return defaultValue;
    return kv::platform::IniFile(file).ReadString(QStringLiteral("Settings"), key, defaultValue);
}

void SetIniComputer(const QString &folder, const QString &key, const QString &value) {
    kv::platform::IniFile(AddBackSlash(folder) + GetMyComputername() + QStringLiteral(".ini"))
        .WriteString(QStringLiteral("Settings"), key, kv::platform::IniFile::Quoted(value));
}

// ---------------------------------------------------------------- TMainForm

TMainForm::TMainForm(TDM &dm, TDMMain &dmMain, TDMUser &dmUser, TStartSteps steps, QWidget *parent)
    : QMainWindow(parent), DM(dm), DMMain(dmMain), DMUser(dmUser), steps_(std::move(steps)) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(ApplicationTitle());
    DM.Host = this;
    LanguageNumber = kv::desktop::LanguageNumber();
    ErrorBox = [this](const QString &text) { ShowError(text, this); };
    Terminate = [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); };
    ShowCategoryWindow = [](TMainForm &form, kv::db::DataSet &category, const std::function<void()> &store) {
        return ShowMainCatWindow(&form, category, MainCategories(form.DM), CategoryWidths(form.DM), store);
    };
    ExecCatList = [](TfrmCatList &list) { list.exec(); };
    ExecDialog = [](QDialog &d) { d.exec(); };
    NewAccountCommand = [this] { ActionNewAccountExecute(); };
    events_ = new TEventModel(DM, [this] { return UserID; }, this);
    connect(events_, &TEventModel::Changed, &DM.Notices, &TDataNotices::EventsChanged);
    setMinimumSize(640, 480); // the window cannot be made smaller
    BuildRibbon();
    BuildPages();
    WireCalendarTabs();
    BuildStatusBar();
    followHelp_ = new TFollowHelpPanel(RibbonButton(QStringLiteral("btnFollowMe")), this);
    addDockWidget(Qt::RightDockWidgetArea, followHelp_);
    followHelp_->hide();
    connect(followHelp_, &TFollowHelpPanel::Closed, this, &TMainForm::StoreNoAdvice);
    WireFollowHelp();
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setSingleShot(true);
    Timer2->setInterval(200);
    reminders_ = new TReminderPoller(*events_, this);
    Timer2Timer = [this] { reminders_->SwitchOn(); };
    connect(Timer2, &QTimer::timeout, this, [this] {
        if (Timer2Timer) Timer2Timer();
    });
    // The menu bar over the ribbon, once every command of the window exists.
    static_cast<QVBoxLayout *>(menuWidget()->layout())->insertWidget(0, commands_->BuildMenuBar(menuWidget()));
    PlaceOnScreen();
}

void TMainForm::PlaceOnScreen() {
    const QSize stored(GetRegString(QStringLiteral("MainWindow"), QStringLiteral("Width"), QString()).toInt(),
                       GetRegString(QStringLiteral("MainWindow"), QStringLiteral("Height"), QString()).toInt());
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s) {
        resize(FitWindow(stored, QRect(0, 0, 1200, 800)).size());
        return;
    }
    // The frame the window system adds is kept within the screen too.
    const QRect available = s->availableGeometry().adjusted(0, 0, -8, -40);
    setGeometry(FitWindow(stored, available));
}

void TMainForm::StoreSize() {
    if (!shownOnce_) return; // a window never shown keeps the stored size
    const QSize size = (isMaximized() || isFullScreen()) ? normalGeometry().size() : this->size();
    if (size.isEmpty()) return;
    SetRegString(QStringLiteral("MainWindow"), QStringLiteral("Width"), QString::number(size.width()));
    SetRegString(QStringLiteral("MainWindow"), QStringLiteral("Height"), QString::number(size.height()));
}

TMainForm::~TMainForm() {
    destroying_ = true;
    StoreSize();
    // FormDestroy. Sites.csv is written only from a list that was read: a
    // start that never reached the global database keeps the last copy.
    try {
        if (listRead_) SaveSitesToIni(DMMain);
    } catch (const std::exception &) {
    }
    // The pages store what they keep (a layout only where one was read).
    for (TPageBase *p : pages_) p->WindowClosing();
    try {
        DM.CloseTables();
    } catch (const std::exception &) {
        // a failed post of a pending edit: the window goes all the same
    }
    bClosing = true;
    SetLanguageNumber(LanguageNumber);
    SaveLanguageMain();
    static TDMHost noHost;
    DM.Host = &noHost;
}

void TMainForm::BuildRibbon() {
    auto *ribbon = new QWidget(this);
    ribbon->setObjectName(QStringLiteral("dxRibbon1"));
    auto *v = new QVBoxLayout(ribbon);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    ribbonTabs_ = new QTabBar(ribbon);
    ribbonTabs_->setObjectName(QStringLiteral("RibbonTabs"));
    ribbonBars_ = new QStackedWidget(ribbon);
    auto *tabRow = new QHBoxLayout;
    tabRow->addWidget(ribbonTabs_);
    panelAccount_ = new QLabel(ribbon);
    panelAccount_->setObjectName(QStringLiteral("PanelAccount"));
    // Shows an account's or a data file's name as it is.
    panelAccount_->setTextFormat(Qt::PlainText);
    tabRow->addWidget(panelAccount_, 1, Qt::AlignCenter);
    v->addLayout(tabRow);
    v->addWidget(ribbonBars_);
    connect(ribbonTabs_, &QTabBar::currentChanged, ribbonBars_, &QStackedWidget::setCurrentIndex);

    auto *bar = new QToolBar(QStringLiteral("Accounts"), ribbonBars_);
    bar->setObjectName(QStringLiteral("dxBarManager1Bar11"));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(32, 32));
    auto addButton = [bar](const QString &name, const QString &caption) {
        QAction *a = bar->addAction(caption);
        auto *b = qobject_cast<QToolButton *>(bar->widgetForAction(a));
        if (b) b->setObjectName(name);
        a->setObjectName(name + QStringLiteral("Action"));
        return a;
    };
    connect(addButton(QStringLiteral("btnManageFiles"), QStringLiteral("Manage Files")), &QAction::triggered, this,
            [this] { FileOpen1Execute(); });
    BuildAccountCommands(bar);
    connect(addButton(QStringLiteral("btnEditCategories"), QStringLiteral("Edit Categories")), &QAction::triggered, this,
            &TMainForm::btnEditCategoriesClick);
    QAction *admin = addButton(QStringLiteral("btnAdministrator"), QStringLiteral("Setup users"));
    admin->setVisible(false);
    connect(admin, &QAction::triggered, this, &TMainForm::btnAdministratorClick);
    QAction *follow = addButton(QStringLiteral("btnFollowMe"), QStringLiteral("Follow me"));
    follow->setCheckable(true);
    connect(follow, &QAction::toggled, this, [this](bool down) {
        if (!followHelp_) return;
        if (down) followHelp_->ShowAll();
        else followHelp_->hide();
    });
    connect(addButton(QStringLiteral("btnHelp"), QStringLiteral("Help")), &QAction::triggered, this,
            &TMainForm::ShowActiveHelp);
    QAction *language = addButton(QStringLiteral("btnLanguage"), QStringLiteral("Language"));
    languageMenu_ = new QMenu(QStringLiteral("Language"), this);
    languageMenu_->setObjectName(QStringLiteral("LanguageMenu"));
    language->setMenu(languageMenu_);
    if (auto *b = qobject_cast<QToolButton *>(bar->widgetForAction(language)))
        b->setPopupMode(QToolButton::InstantPopup);
    // The account list's grouping buttons (one pressed at a time) and toggles.
    auto *grouping = new QActionGroup(bar);
    const std::pair<const char *, TAccountGrouping> groupButtons[] = {
        {"Group by none", TAccountGrouping::None}, {"Group by on/off budget", TAccountGrouping::Budget},
        {"Group by all", TAccountGrouping::All}, {"Group by type", TAccountGrouping::Type}};
    int groupNumber = 0;
    for (const auto &[caption, mode] : groupButtons) {
        QAction *a = addButton(QStringLiteral("btnGroups%1").arg(++groupNumber), QString::fromLatin1(caption));
        a->setCheckable(true);
        a->setChecked(mode == TAccountGrouping::None);
        grouping->addAction(a);
        connect(a, &QAction::triggered, this, [this, mode = mode] {
            if (accountList_) accountList_->SetGrouping(mode);
        });
    }
    QAction *totals = addButton(QStringLiteral("btnShowAccountTotals"), QStringLiteral("Totals"));
    totals->setCheckable(true);
    totals->setChecked(true);
    connect(totals, &QAction::toggled, this, [this](bool on) {
        if (accountList_) accountList_->SetTotalsVisible(on);
    });
    QAction *headers = addButton(QStringLiteral("btnShowAccountHeaders"), QStringLiteral("Headers"));
    headers->setCheckable(true);
    connect(headers, &QAction::toggled, this, [this](bool on) {
        if (accountList_) accountList_->SetHeadersVisible(on);
    });
    connect(addButton(QStringLiteral("btnExit"), QStringLiteral("Exit")), &QAction::triggered, this,
            &TMainForm::ActionExitExecute);
    ribbonBars_->addWidget(bar);
    ribbonTabs_->addTab(QStringLiteral("Home"));
    BuildCalculatorBar(ribbonBars_, ribbonTabs_);

    // Tools: the commands that open other windows and programs, and the Help menu.
    auto *tools = new QToolBar(QStringLiteral("Tools"), ribbonBars_);
    tools->setObjectName(QStringLiteral("dxBarManager1BarTools"));
    tools->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    auto *helpMenu = new QMenu(QStringLiteral("Help"), this);
    helpMenu->setObjectName(QStringLiteral("HelpMenu"));
    commands_ = new TMainCommands(*this, tools, helpMenu);
    QAction *helpItems = tools->addAction(QStringLiteral("Help"));
    helpItems->setMenu(helpMenu);
    if (auto *b = qobject_cast<QToolButton *>(tools->widgetForAction(helpItems))) b->setPopupMode(QToolButton::InstantPopup);
    ribbonBars_->addWidget(tools);
    ribbonTabs_->addTab(QStringLiteral("Tools"));
    BuildAppearance(bar, tools);
    // A bar wider than the window folds its last commands into "»".
    for (QToolBar *b : ribbonBars_->findChildren<QToolBar *>()) UseOverflowMenu(b);
    setMenuWidget(ribbon);
}

QToolButton *TMainForm::RibbonButton(const QString &objectName) const {
    return menuWidget() ? menuWidget()->findChild<QToolButton *>(objectName) : nullptr;
}

void TMainForm::BuildPages() {
    auto *split = new QSplitter(this);
    split->setObjectName(QStringLiteral("Splitter1"));
    navBar_ = new TNavBar(split);
    navBar_->setObjectName(QStringLiteral("dxNavBar1"));
    for (const TNavGroup &g : NavigationGroups()) {
        QWidget *control = navBar_->AddGroup(g.Name, g.Caption);
        (new QVBoxLayout(control))->setContentsMargins(0, 0, 0, 0);
        if (g.Name == u"dxNavBar1GroupAccounts") BuildAccountList(control);
    }
    connect(navBar_, &TNavBar::ActiveGroupChanged, this, &TMainForm::NavigationGroupChanged);
    connect(navBar_, &TNavBar::GroupClicked, this, &TMainForm::NavigationGroupClicked);
    cxPageControl1 = new QStackedWidget(split);
    cxPageControl1->setObjectName(QStringLiteral("cxPageControl1"));
    for (const TPageEntry &entry : MainWindowPages()) {
        TPageBase *page = entry.Make(*this, entry, cxPageControl1);
        cxPageControl1->addWidget(page);
        pages_ << page;
    }
    // A balance a page changed shows in the account list at once.
    if (accountList_) connect(&DM.Notices, &TDataNotices::AccountBalanceChanged, accountList_, &TAccountList::Refresh);
    connect(cxPageControl1, &QStackedWidget::currentChanged, this, &TMainForm::PageChanged);
    // The left panel never becomes narrower than 30 pixels.
    navBar_->setMinimumWidth(30);
    split->setCollapsible(0, false);
    split->setCollapsible(1, false);
    split->setStretchFactor(1, 1);
    split->setSizes({220, 980});
    setCentralWidget(split);
}

void TMainForm::BuildAccountList(QWidget *control) {
    QLayout *layout = control->layout();
    accountList_ = new TAccountList(DM.IBDatabase1, DM.TableAccounts, services_, control);
    accountList_->setObjectName(QStringLiteral("cxGroupAccounts"));
    layout->addWidget(accountList_);
    accountList_->OpenAccount = [this](const QString &id) { MoveToRecord(id); };
    accountList_->ImportInto = [this](const QString &id) { ImportStatement(id); };
    connect(this, &TMainForm::LocaleChanged, accountList_, &TAccountList::Refresh);
}

void TMainForm::BuildStatusBar() {
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("dxStatusBar1"));
    for (int width : {300, 150, 150, 150, 150}) {
        auto *l = new QLabel(bar);
        l->setTextFormat(Qt::PlainText);
        l->setMinimumWidth(width);
        bar->addWidget(l);
        panels_ << l;
    }
}

TPageBase *TMainForm::Page(const QString &name) const {
    for (TPageBase *p : pages_)
        if (p->objectName() == name) return p;
    return nullptr;
}

QWidget *TMainForm::ActivePage() const { return cxPageControl1->currentWidget(); }

void TMainForm::SetPanelStatus(int panel, const QString &text) {
    if (panel >= 0 && panel < panels_.size()) panels_[panel]->setText(text);
}
QString TMainForm::PanelStatus(int panel) const {
    return panel >= 0 && panel < panels_.size() ? panels_[panel]->text() : QString();
}
bool TMainForm::FormCreate() {
    busyMoving = false;
    SetPanelStatus(0, QStringLiteral("Press F1 for Help"));
    LoadLanguage();
    LanguageNumber = kv::platform::IniFile(LanguagesIniPath())
                         .ReadInteger(QStringLiteral("Languages"), GetMyComputername(), LanguageNumber);
    SetLanguageNumber(LanguageNumber);
    ChangeLanguageI(LanguageNumber);
    SetLanguage(this);

    // Navigation defaults: pages are switched by code only; only Home is shown.
    navBar_->SetActiveGroup(0);
    SetActivePage(NavigationGroups()[NavBudget].Page);
    for (int i = 1; i < navBar_->GroupCount(); ++i) navBar_->SetGroupVisible(navBar_->GroupName(i), false);
    SetTabHome();
    bClosing = false;

    services_.CurrentSkin = TFeedbackSkin::ReadCurrentSkin();
    CurrentEmail = TFeedbackSkin::ReadCurrentEmail();
    PaintColor(services_.CurrentSkin);
    try {
        DMMain.OpenTables(GetAppPath(QStringLiteral("Datamain")));
    } catch (const std::exception &e) {
        ErrorBox(QString::fromUtf8(e.what()));
        bExitNow = true;
        return false;
    }
    listRead_ = true;
    try {
        RestoreSitesFromIni(DMMain, this);
    } catch (const std::exception &e) {
        ErrorBox(QString::fromUtf8(e.what()));
    }
    TFeedbackSkin::EnsureExists();
    return FileOpen1Execute();
}

bool TMainForm::LocateSite(const QString &name) {
    if (!DMMain.TableQsite.active()) DMMain.TableQsite.open();
    return DMMain.TableQsite.locate(QStringLiteral("NAME"), name);
}

void TMainForm::EndProgram() {
    if (Terminate) Terminate();
}

bool TMainForm::FileOpen1Execute() {
    // Nothing of a data file shows before its logon: from the file choice on
    // (which opens the chosen file in the data module, and so in every page)
    // the window shows none of its content; a completed logon shows it again.
    QList<QWidget *> hidden;
    if (isVisible())
        for (QWidget *w : {centralWidget(), menuWidget(), static_cast<QWidget *>(findChild<QStatusBar *>())})
            if (w && !w->isHidden()) {
                w->hide();
                hidden << w;
            }
    const auto showAgain = [&hidden] {
        for (QWidget *w : hidden) w->show();
    };
    QString remembered;
    try {
        if (!DMMain.TableQsite.active()) DMMain.TableQsite.open();
        DMMain.PostEdit(DMMain.TableQsite); // a row held elsewhere: told, the edit dropped
        if (!DMMain.TableQsite.eof()) remembered = DMMain.TableQsite.fieldByName(QStringLiteral("NAME")).asString();
        CheckIfPathsExist();
        if (!remembered.isEmpty()) LocateSite(remembered);
    } catch (const std::exception &e) {
        ErrorBox(QString::fromUtf8(e.what()));
        bExitNow = true;
        SetExitNow();
        EndProgram();
        return false;
    }

    const std::optional<QString> chosen = steps_.ChooseDataFile ? steps_.ChooseDataFile(*this) : std::nullopt;
    if (!chosen) {
        bClosing = true;
        if (!remembered.isEmpty()) {
            try {
                LocateSite(remembered);
            } catch (const std::exception &) {
            }
        }
        EndProgram();
        return false;
    }
    bClosing = false;

    try {
        if (!LocateSite(*chosen)) throw std::runtime_error("The data file " + chosen->toStdString() + " is not listed.");
        remembered = DMMain.TableQsite.fieldByName(QStringLiteral("NAME")).asString();
        ReadConfiguration(remembered);
        const QString name = remembered.trimmed();
        const QString folder = DataFolderOf(DMMain.TableQsite.fieldByName(QStringLiteral("PATHNAME")).asString());
        bExitNow = false;
        bool admin = false;
        if (!PassOK(name, folder, admin)) {
            bExitNow = true;
            SetExitNow();
            EndProgram();
            return false;
        }
        DataFileName = name;
        DataFileFolder = folder;
        IsAdministrator = admin;
        // Shown first, so that the page in view (Home, say) reads the new
        // file at once rather than when it is next chosen.
        showAgain();
        if (shownOnce_) FollowOpenFile();
        return true;
    } catch (const std::exception &e) {
        ErrorBox(QString::fromUtf8(e.what()));
        bExitNow = true;
        SetExitNow();
        EndProgram();
        return false;
    }
}

void TMainForm::ReadConfiguration(const QString &name) {
    // The file dialog may have opened the data file already; another file open
    // in the data module is closed and the chosen one opened.
    const QString wanted =
        DataFolderOf(DMMain.TableQsite.fieldByName(QStringLiteral("PATHNAME")).asString()) + QStringLiteral("DATA.FDB");
    if (!DM.TableAccounts.active() || QFileInfo(DM.DataFilePath) != QFileInfo(wanted)) OpenDMTables(name);
    DM.TableGlobals.first();
}

void TMainForm::OpenDMTables(const QString &fallbackName) {
    try {
        DM.CloseTables();
        DM.DataFilePath = DataFolderOf(DMMain.TableQsite.fieldByName(QStringLiteral("PATHNAME")).asString());
        DM.OpenTables();
    } catch (const std::exception &) {
        DM.DataFilePath = DataFolderOf(fallbackName);
        DM.OpenTables();
        ErrorBox(QStringLiteral("Could not open Database2.") + DM.DataFilePath);
    }
    // No account of the data file before is named any more.
    if (QAction *web = CommandAction(QStringLiteral("btnWebSite")))
        web->setText(Translate(QStringLiteral("Connect to bank Website")));
    SetRegString(QStringLiteral("Control"), QStringLiteral("CurrentAddrBook"),
                 DMMain.TableQsite.fieldByName(QStringLiteral("NAME")).asString().trimmed());
}

bool TMainForm::PassOK(const QString &name, const QString &folder, bool &isAdministrator) {
    isAdministrator = false;
    TLogonRequest request;
    request.Name = name;
    request.Folder = folder;
    QString absFolder;
    if (DMMain.TableQsite.active() && !DMMain.TableQsite.eof())
        absFolder = DMMain.TableQsite.fieldByName(QStringLiteral("ABSFOLDER")).asString();
    request.DatabasePath = GetDataRemote(folder, absFolder);
    request.LastUserName = GetIniComputer(folder, QStringLiteral("LastUserName"), QString());
    const std::optional<TLogonResult> logon = steps_.LogOn ? steps_.LogOn(*this, request) : std::nullopt;
    if (!logon) return false;

    // The user data module follows the data file of the last logon.
    const QString wanted = kv::platform::resolveCaseInsensitive(kv::platform::nativePath(request.DatabasePath));
    if (!DMUser.TableUsers.active() || DMUser.DatabasePath1 != wanted) {
        DMUser.CloseTables();
        DMUser.OpenTables(request.DatabasePath);
    }
    // The row whose password was checked: by its USERID, so that two users
    // whose names differ only in letter case or blanks never swap rights.
    kv::db::Table &users = DMUser.TableUsers;
    users.refresh();
    const QString byId = logon->User.UserID;
    const QString byName = LogonNameKey(byId.isEmpty() ? logon->TypedName : logon->User.UserName);
    bool found = false;
    for (users.first(); !users.eof(); users.next()) {
        if (!kv::live::isLive(users.fieldByName(QStringLiteral("DELETED")).value())) continue;
        found = byId.isEmpty()
                    ? LogonNameKey(users.fieldByName(QStringLiteral("USERNAME")).asString()) == byName
                    : users.fieldByName(QStringLiteral("USERID")).asString() == byId;
        if (found) break;
    }
    if (!found) return false; // no such user: the logon is not completed
    const QString userType = users.fieldByName(QStringLiteral("USERTYPE")).asString();
    isAdministrator = IsAdministratorType(userType);
    SetIniComputer(folder, QStringLiteral("LastUserName"), logon->TypedName);
    StelWagwoordOpsies();
    UserName = users.fieldByName(QStringLiteral("USERNAME")).asString();
    UserID = users.fieldByName(QStringLiteral("USERID")).asString().trimmed();
    events_->Reload();
    DMUser.LoadUsers();
    return true;
}

void TMainForm::StelWagwoordOpsies() {
    kv::db::Table &users = DMUser.TableUsers;
    if (QToolButton *b = RibbonButton(QStringLiteral("btnAdministrator")))
        b->defaultAction()->setVisible(IsAdministratorType(users.fieldByName(QStringLiteral("USERTYPE")).asString()));
    if (users.fieldByName(QStringLiteral("USERNAME")).asString() == QLatin1String("admin")) {
        // Through the short write frame: a row another program holds keeps its
        // flags, is told in words after a few seconds, and the logon goes on.
        try {
            RunShortWrite(
                DMUser.CBDataBase1,
                [&] {
                    users.edit();
                    users.fieldByName(QStringLiteral("ALLUSERACC")).setInteger(1);
                    users.fieldByName(QStringLiteral("ALLUSERSEL")).setInteger(1);
                    users.fieldByName(QStringLiteral("DIRTY")).setInteger(1);
                    users.fieldByName(QStringLiteral("MODIFIED")).setDateTime(QDateTime::currentDateTime());
                    users.post();
                },
                [&] {
                    if (users.editing()) users.cancel();
                    return true;
                });
        } catch (const std::exception &e) {
            if (users.editing()) users.cancel();
            ErrorBox(QString::fromUtf8(e.what()));
        }
    }
}

void TMainForm::SetExitNow() {
    // A window placed off the screen is simply not shown.
    if (QScreen *s = screen()) move(s->geometry().width(), y());
    hide();
}

void TMainForm::SetLocaleId() {
    int lcid = 0;
    if (DMMain.TableQsite.active() && !DMMain.TableQsite.eof())
        lcid = DMMain.TableQsite.fieldByName(QStringLiteral("LOCALEID")).asInteger();
    // The file's own value follows the list's: both programs read by one.
    if (lcid != 0 && DM.IBDatabase1.connected()) {
        try {
            RunShortWrite(dataFile(DM), [&] { return AlignDataFileLocale(DM.IBDatabase1, lcid); });
        } catch (const std::exception &) {
            // A file that cannot be written now is put right at its next opening.
        }
    }
    DM.ResetMoneyFormat();
    services_.SetFormats(DataFileFormatSettings(lcid));
    DM.FormatSettings = services_.Formats();
    BalanceSummaryFormat = services_.GetCurrencyFormat(false);
    emit LocaleChanged();
    emit DM.Notices.LocaleChanged();
}

void TMainForm::GotoAccount(const QString &accountID) {
    if (!isVisible()) return;
    TPageBase *target = nullptr;
    for (TPageBase *p : pages_)
        if (p->ShowsAccounts()) {
            target = p;
            break;
        }
    if (!target) return;
    // From a page of another group the Accounts group comes forward; the
    // Budget group's page keeps its group.
    const int group = navBar_->ActiveGroup();
    if (group != NavHome && group != NavAccounts && ActivePage() != Page(NavigationGroups()[NavBudget].Page))
        navBar_->SetActiveGroup(NavAccounts);
    // The page is made current first: its first showing reads the data file
    // and must not replace the account chosen here.
    SetActivePage(target->objectName());
    target->GotoAccount(accountID);
}

void TMainForm::MoveToRecord(const QString &accountID) {
    if (busyMoving) return;
    busyMoving = true;
    GotoAccount(accountID);
    NameBankButton(accountID);
    busyMoving = false;
}

void TMainForm::NameBankButton(const QString &accountID) {
    QString name;
    try {
        if (!accountID.isEmpty())
            name = kv::db::text(DM.IBDatabase1.scalar(QStringLiteral("SELECT NAME FROM ACCOUNTS WHERE ACCOUNTID = ?"), {accountID}));
    } catch (const std::exception &) {
        // no data file: the caption stays
    }
    // The name as it is: an "&" is no shortcut mark. An account not found in
    // this data file names none.
    if (QAction *web = CommandAction(QStringLiteral("btnWebSite")))
        web->setText(name.isEmpty() ? Translate(QStringLiteral("Connect to bank Website"))
                                    : QString(name).replace(u'&', QStringLiteral("&&")));
}

void TMainForm::CheckIfPathsExist() {
    try {
        kv::db::DataSet &q = DMMain.TableQsite;
        if (!q.active()) q.open();
        if (q.editing()) q.post();
        for (q.first(); !q.eof(); q.next()) {
            const QString folder = DataFolderOf(q.fieldByName(QStringLiteral("PATHNAME")).asString());
            try {
                q.edit();
                q.fieldByName(QStringLiteral("PATHEXISTS")).setInteger(QDir(folder).exists() ? 1 : 0);
                q.post();
            } catch (const std::exception &) {
                if (q.editing()) q.cancel();
            }
        }
        q.first();
    } catch (const std::exception &) {
        // the walk ends silently
    }
}

void TMainForm::CopyAllMyFiles(const QString &targetFolder) {
    // The files directly inside the template folder; files already there stay.
    CopyAllFiles(GetAppPath(QStringLiteral("Data")), targetFolder, true);
    // CopyTemplateFiles: nothing more to copy.
}

void TMainForm::FollowOpenFile() {
    SetLocaleId();
    reminders_->Reset();
    events_->Reload();
    for (TPageBase *p : pages_) p->DataFileChanged();
    SetTabHome();
    navBar_->SetActiveGroup(0);
    SetOptionsVisible();
    if (accountList_) accountList_->Refresh();
    StartPrograms();
    // Last: nothing of the file before names the bank button any more; the
    // next account opened names it.
    NameBankButton(QString());
}

void TMainForm::StartPrograms() {
    // The payee list of the register and the category sums of the Home page;
    // the home graphs and calendars come with their pages.
    try {
        if (!DM.QryPayee.active()) DM.QryPayee.open();
        if (!DM.QryCategories.active()) DM.QryCategories.open();
    } catch (const std::exception &e) {
        ErrorBox(QString::fromUtf8(e.what()));
    }
    SetTheTag(0);
}

void TMainForm::ShowFollowHelp() {
    // Shown with "Follow me" down; GLOBALS.SHOWADVISE 1 then hides only the
    // panel. Otherwise all goes and the walkthrough is closed.
    followHelp_->ShowAll();
    int advise = 0;
    try {
        DM.TableGlobals.first();
        if (!DM.TableGlobals.eof()) advise = DM.TableGlobals.fieldByName(QStringLiteral("SHOWADVISE")).asInteger();
    } catch (const std::exception &) {
    }
    if (advise == 1) {
        followHelp_->ActionFollowHelpExecute();
        return;
    }
    {
        const QSignalBlocker quiet(followHelp_->FollowMe());
        followHelp_->FollowMe()->setChecked(false);
    }
    followHelp_->hide();
    followHelp_->btnWalkCloseClick();
}

void TMainForm::StoreNoAdvice() {
    // GLOBALS.SHOWADVISE := 0; a row that holds it already is left alone, so
    // that a start does not mark the settings as changed.
    kv::db::Table &g = DM.TableGlobals;
    try {
        if (!g.active()) return;
        g.first();
        if (g.eof()) return;
        // That one setting: every other keeps what another writer stored.
        if (RunShortWrite(dataFile(DM), [&] { return StoreSettingsFields(DM.IBDatabase1, {{QStringLiteral("SHOWADVISE"), 0}}); }))
            g.refresh();
    } catch (const std::exception &e) {
        ErrorBox(QString::fromUtf8(e.what()));
    }
}

void TMainForm::showEvent(QShowEvent *e) {
    QMainWindow::showEvent(e);
    if (shownOnce_) return;
    shownOnce_ = true;
    // FormShow
    if (bClosing || bExitNow) {
        EndProgram();
        return;
    }
    SetTabHome();
    navBar_->SetActiveGroup(0);
    ShowFollowHelp();
    for (TPageBase *p : pages_) p->WindowShown();
    try {
        DMMain.OpenTables(GetAppPath(QStringLiteral("Datamain")));
        LocateSite(DataFileName);
    } catch (const std::exception &) {
    }
    SetOptionsVisible();
    // The first view lists the accounts as the data file holds them now: the
    // tables open on their first use, without a notice the list could hear,
    // and the file may have changed since the list last read it.
    if (accountList_) accountList_->Refresh();
    StartPrograms();
    try {
        frmCatList = NewCatList().release();
    } catch (const std::exception &e) {
        ErrorBox(QString::fromUtf8(e.what()));
    }
    if (auto *page = qobject_cast<TPageBase *>(ActivePage())) {
        page->Activate();
        services_.ShowPageCount(page->CountedGrid(), page);
    }
    Timer2->start();
}

void TMainForm::ExpandAccountList() {
    if (accountList_) accountList_->Grid()->View()->expandAll();
}

bool TMainForm::AddCategory() {
    kv::db::Table &cat = DM.TableCategory;
    QString mainCategory;
    try {
        if (!cat.active()) DM.OpenTable(cat);
        if (!cat.eof()) mainCategory = cat.fieldByName(QStringLiteral("TYPE")).asString();
        cat.append();
        cat.fieldByName(QStringLiteral("TYPEMAIN")).setString(QStringLiteral("Expenses"));
        cat.fieldByName(QStringLiteral("TYPE")).setString(mainCategory);
    } catch (const std::exception &e) {
        if (cat.editing()) cat.cancel();
        ErrorBox(QString::fromUtf8(e.what()));
        return false;
    }
    // Stored when the dialog's OK is pressed, in the desktop's write frame;
    // a refused store keeps the dialog open with its text.
    bool stored = false;
    auto store = [&] {
        if (cat.fieldByName(QStringLiteral("CATEGORY")).asString().trimmed().isEmpty()) return;
        RunShortWrite(DM.IBDatabase1, [&] { cat.post(); });
        stored = true;
    };
    const bool ok = ShowCategoryWindow && ShowCategoryWindow(*this, cat, store);
    try {
        if (ok && !stored && cat.editing()) store();
    } catch (const std::exception &e) {
        ErrorBox(QString::fromUtf8(e.what()));
    }
    if (cat.editing()) cat.cancel();
    return ok && stored;
}

std::unique_ptr<TfrmCatList> TMainForm::NewCatList() {
    auto list = std::make_unique<TfrmCatList>(DM, this);
    list->AddCategory = [this] { return AddCategory(); };
    list->CategoryWindow = [this](kv::db::DataSet &row, const std::function<void()> &store) {
        return ShowCategoryWindow && ShowCategoryWindow(*this, row, store);
    };
    if (SplitAction) list->SplitAction = [this] { SplitAction(); };
    list->ImportCategories = [this] { ImportCategories(); };
    return list;
}

void TMainForm::btnEditCategoriesClick() {
    kv::db::Table &cat = DM.TableCategory;
    // The filter the page had comes back afterwards, with its values.
    const QString filter = cat.filter();
    const QVariantList filterParams = cat.filterParams();
    const bool filtered = cat.filtered();
    try {
        std::unique_ptr<TfrmCatList> list = NewCatList();
        list->bEditing = true;
        list->btnClose->setDefault(false);
        list->SplitAction = nullptr;
        list->btnSplit->setVisible(false);
        list->Center();
        ExecCatList(*list);
        list->bEditing = false;
    } catch (const std::exception &e) {
        ErrorBox(QString::fromUtf8(e.what()));
    }
    try {
        if (cat.editing()) cat.cancel();
        cat.setFilter(filter, filterParams);
        cat.setFiltered(filtered);
        if (cat.active()) cat.first();
    } catch (const std::exception &e) {
        ErrorBox(QString::fromUtf8(e.what()));
    }
}

void TMainForm::btnAdministratorClick() {
    // Shown to administrators only; asked again in case the button was reached otherwise.
    if (!IsAdministrator) return;
    try {
        ShowUsersWindow(this, DMUser, UserName);
    } catch (const std::exception &e) {
        ErrorBox(QString::fromUtf8(e.what()));
    }
}

void TMainForm::LoadLanguage() {
    LanguageNumber = LoadLanguageMain();
    languageMenu_->clear();
    auto *group = new QActionGroup(languageMenu_);
    group->setExclusive(true);
    auto add = [this, group](int number) {
        QAction *a = languageMenu_->addAction(LanguageName(number));
        a->setCheckable(true);
        a->setData(number);
        a->setChecked(number == LanguageNumber);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, number] { LanguageMenuItemClick(number); });
    };
    add(kEnglishLanguage);
    for (int n = 0; n < kLanguageCount; ++n)
        if (n != kEnglishLanguage) add(n);
}

void TMainForm::LanguageMenuItemClick(int number) {
    ChangeLanguageI(number);
    LanguageNumber = number;
    SetLanguageNumber(number);
    try {
        SaveLanguageMain();
    } catch (const std::exception &e) {
        ErrorBox(QString::fromUtf8(e.what()));
    }
    ShowMessage(QStringLiteral("Language changed - Press OK to restart"), this);
    RequestRestart();
    ActionExitExecute();
}

QString TMainForm::ActiveHelpPage() const {
    const auto *page = qobject_cast<const TPageBase *>(ActivePage());
    return page && !page->HelpPage().isEmpty() ? page->HelpPage() : QStringLiteral("Home.html");
}

void TMainForm::ShowActiveHelp() { ShowHoverHelp(ActiveHelpPage(), 800, 600); }

void TMainForm::keyReleaseEvent(QKeyEvent *e) {
    if (e->key() == Qt::Key_F1 && e->modifiers() == Qt::NoModifier) {
        ShowActiveHelp();
        return;
    }
    QMainWindow::keyReleaseEvent(e);
}

void TMainForm::ActionExitExecute() {
    bClosing = true;
    close();
    EndProgram();
}

} // namespace kv::desktop
