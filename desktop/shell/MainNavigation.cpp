// The main window's navigation: the groups of the navigation bar and the
// pages they show, the pages that stand in for Home around the first
// account, the ribbon caption and the calendar tab numbers.
#include "desktop/shell/Main.h"

#include "desktop/platform/Translation.h"
#include "desktop/dialogs/categories/CatList.h"
#include "desktop/pages/accounts/AccountList.h"
#include "desktop/pages/calendar/SchedulePage.h"
#include "desktop/pages/calendar/Scheduler.h"
#include "desktop/pages/home/HomePage.h"
#include "desktop/pages/register/RegisterPage.h"
#include "desktop/pages/reports/ReportsPage.h"
#include "desktop/shell/MainCommands.h"
#include "desktop/shell/NavBar.h"
#include "desktop/shell/Navigation.h"

#include "data/LiveRows.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolBar>
#include <QTreeView>

#include <exception>

namespace kv::desktop {

int TMainForm::AccountCount() {
    try {
        return DM.IBDatabase1.scalar(QStringLiteral("SELECT COUNT(*) FROM ACCOUNTS WHERE " KV_LIVE_ROWS)).toInt();
    } catch (const std::exception &) {
        return 0;
    }
}

void TMainForm::SetOptionsVisible() {
    const bool any = AccountCount() > 0;
    for (const TNavGroup &g : NavigationGroups())
        if (g.Shown == TGroupShown::WithAccounts) navBar_->SetGroupVisible(g.Name, any);
    if (TPageBase *reg = Page(QStringLiteral("TabPersonal")))
        if (auto *bar = reg->findChild<QToolBar *>(QStringLiteral("RegisterBar"))) bar->setVisible(any);
}

void TMainForm::AccountsChanged() {
    kv::db::Table &accounts = DM.TableAccounts;
    try {
        if (accounts.editing()) accounts.cancel();
        if (accounts.active()) accounts.refresh();
    } catch (const std::exception &e) {
        ErrorBox(QString::fromUtf8(e.what()));
    }
    SetOptionsVisible();
    if (accountList_) accountList_->Refresh();
    if (TPageBase *reg = Page(QStringLiteral("TabPersonal"))) reg->ReadAgain();
    if (AccountCount() == 0) {
        navBar_->SetActiveGroup(NavHome);
        SetTabHome();
    }
}

void TMainForm::ShowAccountGuidance() {
    AccountsChanged();
    if (AccountCount() > 0) SetActivePage(QString::fromLatin1(kMoreAccountsPage));
}

void TMainForm::NewAccount() {
    if (NewAccountCommand) NewAccountCommand();
    else if (auto *commands = findChild<TMainCommands *>()) commands->NotAvailable(QStringLiteral("New Account"));
    ShowAccountGuidance();
}

void TMainForm::SetActivePage(const QString &name, const QString &ribbonTab) {
    if (QWidget *p = Page(name)) cxPageControl1->setCurrentWidget(p);
    if (name == u"TabPersonal" && navBar_->ActiveGroup() != NavAccounts) navBar_->SetActiveGroup(NavAccounts);
    if (!ribbonTab.isEmpty()) {
        for (int i = 0; i < ribbonTabs_->count(); ++i) {
            if (TabSourceText(ribbonTabs_, i) != ribbonTab) continue;
            ribbonTabs_->setTabVisible(i, true);
            ribbonTabs_->setCurrentIndex(i);
        }
    }
    SetPanelCaption(navBar_->GroupCaption(navBar_->ActiveGroup()));
}

void TMainForm::SetTabHome() {
    SetActivePage(AccountCount() > 0 ? QStringLiteral("TabHome") : QString::fromLatin1(kNoAccountsPage));
}

void TMainForm::SelectTheTab(const QString &key) {
    const QString page = PageOfNavigationKey(key);
    if (page == u"TabHome") SetTabHome();
    else if (!page.isEmpty()) SetActivePage(page);
}

void TMainForm::SetPanelCaption(const QString &text) {
    if (text == u"Reports" || !panelAccount_) return;
    const QString shown = Translate(text);
    panelAccount_->setText(DataFileName.isEmpty() ? shown : u' ' + shown + QStringLiteral(" - ") + DataFileName);
}

QString TMainForm::RibbonCaption() const { return panelAccount_ ? panelAccount_->text() : QString(); }

void TMainForm::MoveAccountList(int group) {
    if (!accountList_ || group < 0 || group >= NavigationGroups().size() || !NavigationGroups()[group].CarriesAccountList) return;
    QWidget *control = navBar_->GroupControl(group);
    if (!control || accountList_->parentWidget() == control) return;
    control->layout()->addWidget(accountList_);
    accountList_->show();
}

void TMainForm::NavigationGroupChanged(int index) {
    MoveAccountList(index);
    switch (index) {
    case NavHome:
        // The home graphs are drawn anew, now or when the page is next shown.
        if (TPageBase *home = Page(QStringLiteral("TabHome")); home && isVisible()) home->ReadAgain();
        SetTabHome();
        break;
    case NavAccounts: {
        auto *reg = qobject_cast<TRegisterPage *>(Page(QStringLiteral("TabPersonal")));
        const QString shown = reg ? reg->CurrentAccountID() : QString();
        SetActivePage(QStringLiteral("TabPersonal"));
        // The register reads its account again, unless the account list is
        // opening another one.
        if (reg && isVisible() && !busyMoving && !shown.isEmpty() && reg->CurrentAccountID() == shown) reg->GotoAccount(shown);
        break;
    }
    case NavBudget: SetActivePage(QStringLiteral("TabBudget")); break;
    case NavReminders: SetActivePage(QStringLiteral("TabSchedule")); break;
    case NavReports: {
        // The first report of the list ("Banking Summary") runs as the page is shown.
        auto *reports = qobject_cast<TReportsPage *>(Page(QStringLiteral("TabReports")));
        if (reports) {
            const QSignalBlocker quiet(reports->ReportList);
            reports->ReportList->setCurrentRow(0);
        }
        if (reports && ActivePage() == reports) reports->ReadAgain();
        else SetActivePage(QStringLiteral("TabReports"));
        break;
    }
    default: break;
    }
    if (const auto topic = FollowTopicOfPage(ActivePage() ? ActivePage()->objectName() : QString()))
        emit FollowHelpTopic(topic->Name, topic->Title);
    if (frmCatList && frmCatList->isVisible()) frmCatList->Reload();
    SetPanelCaption(navBar_->GroupCaption(index));
    if (accountList_) accountList_->Grid()->View()->expandAll();
}

void TMainForm::NavigationGroupClicked(int index) {
    switch (index) {
    case NavHome: SetTabHome(); break;
    case NavAccounts: SetActivePage(QStringLiteral("TabPersonal")); break;
    case NavBudget:
        SetActivePage(QStringLiteral("TabBudget"));
        if (frmBudget && ReloadBudgetWindow) ReloadBudgetWindow(frmBudget);
        break;
    case NavReports: SetActivePage(QStringLiteral("TabReports")); break;
    default: break;
    }
}

void TMainForm::PageChanged(int index) {
    auto *page = qobject_cast<TPageBase *>(cxPageControl1->widget(index));
    if (!page) return;
    const QString name = page->objectName();
    // CATEGORY is read again for the register (all categories) and for the
    // budget (its expense categories).
    kv::db::Table &cat = DM.TableCategory;
    if ((name == u"TabPersonal" || name == u"TabBudget") && DM.IBDatabase1.connected() && !cat.editing()) {
        try {
            cat.close();
            if (name == u"TabBudget") {
                cat.setFilter(QStringLiteral("TYPEMAIN = ? AND " KV_LIVE_ROWS), {QStringLiteral("Expenses")});
                cat.setFiltered(true);
            } else {
                cat.setFiltered(false);
            }
            cat.open();
        } catch (const std::exception &e) {
            ErrorBox(QString::fromUtf8(e.what()));
        }
    }
    // The reports are run again each time their page is shown.
    if (name == u"TabReports") page->ReadAgain();
    else if (isVisible()) page->Activate();
}

TScheduler *TMainForm::ActiveCalendar() const {
    auto *home = qobject_cast<THomePage *>(Page(QStringLiteral("TabHome")));
    if (home && ActivePage() == home) return home->Calendar();
    auto *schedule = qobject_cast<TSchedulePage *>(Page(QStringLiteral("TabSchedule")));
    return schedule ? schedule->Calendar() : nullptr;
}

void TMainForm::SetTheTag(int n) {
    if (TScheduler *calendar = ActiveCalendar()) ApplyTag(calendar, n);
}

void TMainForm::ApplyTag(TScheduler *calendar, int n) {
    if (n < 0 || n > 3) n = 0;
    calendar->ShowTab(CalendarTabCaption(n));
    AnchorDate = calendar->Navigator()->selectedDate();
    PrintPeriod = PrintPeriodOfTag(n);
}

void TMainForm::WireCalendarTabs() {
    auto *home = qobject_cast<THomePage *>(Page(QStringLiteral("TabHome")));
    auto *schedule = qobject_cast<TSchedulePage *>(Page(QStringLiteral("TabSchedule")));
    for (TScheduler *calendar : {home ? home->Calendar() : nullptr, schedule ? schedule->Calendar() : nullptr}) {
        if (!calendar) continue;
        // A tab with a number sets it on its own calendar; "Day" has none.
        connect(calendar->Tabs(), &QTabBar::tabBarClicked, this, [this, calendar](int i) {
            if (const int n = CalendarTagOf(TabSourceText(calendar->Tabs(), i)); n >= 0) ApplyTag(calendar, n);
        });
    }
}

} // namespace kv::desktop
