// The main window's navigation: the groups of the navigation bar and the
// pages they show, the pages that stand in for Home around the first
// account, the ribbon caption and the calendar tab numbers.
#include "desktop/shell/Main.h"

#include "desktop/platform/Translation.h"
#include "desktop/dialogs/categories/CatList.h"
#include "desktop/pages/accounts/AccountList.h"
#include "desktop/pages/Pages.h"
#include "desktop/pages/calendar/Scheduler.h"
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
    for (TPageBase *p : pages_) p->AccountsPresent(any);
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
    emit DM.Notices.AccountsChanged();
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
    // The Accounts group's page brings that group forward.
    if (name == NavigationGroups()[NavAccounts].Page && navBar_->ActiveGroup() != NavAccounts)
        navBar_->SetActiveGroup(NavAccounts);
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

void TMainForm::ShowPage(const QString &key) {
    if (key == NavigationGroups()[NavHome].Page) SetTabHome();
    else SetActivePage(key);
}

void TMainForm::SelectTheTab(const QString &key) {
    const QString page = PageOfNavigationKey(key);
    if (!page.isEmpty()) ShowPage(page);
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
    // The group's page shows itself (TPageBase::ShowByGroup); the Home
    // group's key stands for the Home page or the no-account page.
    if (index >= 0 && index < NavigationGroups().size()) {
        const QString key = NavigationGroups()[index].Page;
        if (TPageBase *page = Page(key)) page->ShowByGroup();
        else if (!key.isEmpty()) ShowPage(key);
    }
    if (const auto topic = FollowTopicOfPage(ActivePage() ? ActivePage()->objectName() : QString()))
        emit FollowHelpTopic(topic->Name, topic->Title);
    if (frmCatList && frmCatList->isVisible()) frmCatList->Reload();
    SetPanelCaption(navBar_->GroupCaption(index));
    if (accountList_) accountList_->Grid()->View()->expandAll();
}

void TMainForm::NavigationGroupClicked(int index) {
    // A click on a group's header shows its page again; the page hears of it.
    if (index < 0 || index >= NavigationGroups().size() || !NavigationGroups()[index].ShowsOnClick) return;
    const QString key = NavigationGroups()[index].Page;
    ShowPage(key);
    if (TPageBase *page = Page(key)) page->GroupClicked();
}

void TMainForm::PageChanged(int index) {
    auto *page = qobject_cast<TPageBase *>(cxPageControl1->widget(index));
    if (!page) return;
    // What the page needs before it shows (the category table it reads, a
    // report run again), then its activation.
    page->Entering();
    if (isVisible()) page->Activate();
    // The status bar counts the records of the page's grid.
    services_.ShowPageCount(page->CountedGrid(), page);
}

TScheduler *TMainForm::ActiveCalendar() const {
    if (const auto *shown = qobject_cast<const TPageBase *>(ActivePage()); shown && shown->Calendar()) return shown->Calendar();
    for (auto p = pages_.crbegin(); p != pages_.crend(); ++p)
        if (TScheduler *calendar = (*p)->Calendar()) return calendar;
    return nullptr;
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
    for (const TPageBase *page : pages_) {
        TScheduler *calendar = page->Calendar();
        if (!calendar) continue;
        // A tab with a number sets it on its own calendar; "Day" has none.
        connect(calendar->Tabs(), &QTabBar::tabBarClicked, this, [this, calendar](int i) {
            if (const int n = CalendarTagOf(TabSourceText(calendar->Tabs(), i)); n >= 0) ApplyTag(calendar, n);
        });
    }
}

} // namespace kv::desktop
