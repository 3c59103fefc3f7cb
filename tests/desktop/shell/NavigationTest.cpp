// The main window's navigation: each group's page, walkthrough topic, help
// page and ribbon caption; the no-account and guidance pages around the first
// account; the walkthrough keys; the calendar tab numbers; the size rules.
#include "desktop/dialogs/files/NewDataFile.h"
#include "desktop/pages/accounts/AccountList.h"
#include "desktop/pages/budget/BudgetPage.h"
#include "desktop/pages/calendar/SchedulePage.h"
#include "desktop/pages/calendar/Scheduler.h"
#include "desktop/pages/home/HomePage.h"
#include "desktop/pages/register/RegisterPage.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/widgets/HelpViewer.h"
#include "desktop/shell/NavBar.h"
#include "desktop/widgets/GroupingModel.h"

#include "MainFormFixture.h"

#include "data/Funcs.h"
#include "KnownFolders.h"
#include "data/LiveRows.h"

#include <QCalendarWidget>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

using namespace kv::desktop;
using namespace kv::desktop::test;

namespace {

// The header is looked up by object name, so a renamed group fails here with its name rather than
// with a null pointer. ASSERT_NE in a void helper ends only this helper, and the calling test goes
// on. processEvents lets the page switch, help topic and caption change that the click queues
// finish before the caller checks them.
void clickGroup(TMainForm &form, const QString &name) {
    QToolButton *header = form.NavBar()->findChild<QToolButton *>(name);
    ASSERT_NE(header, nullptr) << name.toStdString();
    header->click();
    QApplication::processEvents();
}

// Pages are compared by object name, so a failure prints a readable name instead of a pointer.
QString activePage(const TMainForm &form) { return form.ActivePage()->objectName(); }

// findChildren searches the whole tree, so labels inside nested layouts and frames are collected
// too. The texts are compared whole, with no trimming.
QStringList labelTexts(QWidget *page) {
    QStringList out;
    for (QLabel *l : page->findChildren<QLabel *>()) out << l->text();
    return out;
}

// These captions are compared as a whole list, so both their order and their count matter whenever
// at least one account exists.
const QStringList kAllGroups{"Home", "Accounts", "Budget", "Reminders", "Reports"};

} // namespace

TEST_F(MainFormTest, EachGroupGivesItsPageWalkthroughHelpPageAndCaption) {
    TScriptedDialogs boxes;
    TScopedDialogs scoped(boxes);
    Road road;
    auto form = startedForm(road);
    ASSERT_TRUE(form);
    // The help viewer builds its page paths from this variable, so it must be set before the first
    // F1. It is removed at the end of the test so later tests do not see it.
    qputenv("KESTROVA_PROGRAM_DIR", QFileInfo(QStringLiteral(KV_KESTROVA)).absolutePath().toUtf8());
    // Each emission is stored as a list of arguments: [0] is the walkthrough topic and [1] its
    // title.
    QSignalSpy topics(form.get(), &TMainForm::FollowHelpTopic);
    TNavBar *nav = form->NavBar();
    // With the fixture's data these two groups start hidden, so the cases below cover only the
    // visible groups.
    EXPECT_FALSE(nav->IsGroupVisible("dxNavBar1GroupPropertyAndDebt"));
    EXPECT_FALSE(nav->IsGroupVisible("dxNavBar1GroupInvestments"));

    // The cases run in this order and each builds on the one before. Reports expects the Reminders
    // caption because it leaves the caption set by the previous click.
    const struct {
        int index;
        const char *group, *page, *topic, *title, *help, *caption;
    } cases[] = {
        {1, "dxNavBar1GroupAccounts", "TabPersonal", "allaccounts", "All Accounts", "Accounts.html", " Accounts - demo"},
        {2, "dxNavBar1GroupBudgets", "TabBudget", "budget", "Budget", "Budget.html", " Budget - demo"},
        {5, "dxNavBar1GroupCalendar", "TabSchedule", nullptr, nullptr, "Reminders.html", " Reminders - demo"},
        // "Reports" leaves the caption as it was.
        {6, "dxNavBar1GroupReports2", "TabReports", "reports", "Reports", "Reports.html", " Reminders - demo"},
        {0, "dxNavBar1GroupHome", "TabHome", nullptr, nullptr, "Home.html", " Home - demo"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.group);
        // The spy is cleared so each case counts only the topics its own click emitted.
        topics.clear();
        clickGroup(*form, QString::fromLatin1(c.group));
        // index is the group's place in the nav bar, not its place in this table: Reminders is 5
        // and Reports is 6.
        EXPECT_EQ(nav->ActiveGroup(), c.index);
        EXPECT_EQ(activePage(*form), c.page);
        // A null topic marks a group that must emit no walkthrough topic at all.
        if (c.topic) {
            ASSERT_EQ(topics.size(), 1);
            EXPECT_EQ(topics[0][0].toString(), c.topic);
            EXPECT_EQ(topics[0][1].toString(), c.title);
        } else {
            EXPECT_TRUE(topics.isEmpty());
        }
        EXPECT_EQ(form->RibbonCaption(), c.caption);
        // The status bar keeps its hint; the caption has a place of its own.
        EXPECT_EQ(form->PanelStatus(0), "Press F1 for Help");
        // The account list travels with the groups that carry it.
        if (c.index != 6) {
            // The account list is reparented into the active group's control. Reports (6) is left
            // out because the list is not expected there.
            EXPECT_EQ(form->AccountList()->parentWidget(), nav->GroupControl(c.index));
        }
        // F1 opens the help page of the active page. Only the file name is checked, because the
        // folder depends on KESTROVA_PROGRAM_DIR.
        QTest::keyClick(form.get(), Qt::Key_F1);
        ASSERT_NE(CurrentHelpViewer(), nullptr);
        EXPECT_EQ(QFileInfo(CurrentHelpViewer()->PagePath()).fileName(), c.help);
    }
    // The register came up on an account and shows it; a click on the list
    // in the Home group opens another with the Accounts group and the
    // account's caption.
    auto *reg = qobject_cast<TRegisterPage *>(form->Page("TabPersonal"));
    // The Accounts case opened the register, so it already holds an account before the click
    // below.
    EXPECT_FALSE(reg->CurrentAccountID().isEmpty());
    // This picks the live account that sorts last by name, so it is likely not the account already
    // shown. Ids are trimmed here and in every comparison below, so padding cannot spoil a match.
    const QString other = userValue("SELECT FIRST 1 ACCOUNTID FROM ACCOUNTS WHERE " KV_LIVE_ROWS " ORDER BY NAME DESC")
                              .toString()
                              .trimmed();
    const QString otherName = userValue("SELECT NAME FROM ACCOUNTS WHERE ACCOUNTID = '" + other + "'").toString();
    int row = 0;
    while (form->AccountList()->AccountIdOf(row).trimmed() != other) ASSERT_LT(++row, 1000);
    TGroupedGrid *grid = form->AccountList()->Grid();
    // Grouping reorders the rows, so the source row is mapped to its index in the grouped view, in
    // the name column, before its rectangle is taken.
    const QModelIndex at = grid->Grouping()->IndexOfSourceRow(row, TAccountList::ColName);
    // The click lands at the centre of the cell, as a user's would, so the view's own click
    // handling selects the account.
    QTest::mouseClick(grid->View()->viewport(), Qt::LeftButton, {}, grid->View()->visualRect(at).center());
    QApplication::processEvents();
    // The click was made while Home was active, yet it brings the Accounts group (1) forward along
    // with the register.
    EXPECT_EQ(nav->ActiveGroup(), 1);
    EXPECT_EQ(reg->CurrentAccountID().trimmed(), other);
    // The caption is built as a leading space, then the account name, then " - demo", the same
    // shape as the group captions in the table above.
    EXPECT_EQ(form->RibbonCaption(), u' ' + otherName + " - demo");
    CurrentHelpViewer()->close();
    qunsetenv("KESTROVA_PROGRAM_DIR");
    // No message box was asked during the whole walk.
    EXPECT_TRUE(boxes.asked.empty());
    // road.errors collects what went wrong during start-up and navigation. It is joined into the
    // failure message so any error shows in full.
    EXPECT_TRUE(road.errors.isEmpty()) << road.errors.join(u'\n').toStdString();
}

TEST_F(MainFormTest, AnEmptyDataFileShowsOnlyHomeUntilItsFirstAccount) {
    TScriptedDialogs boxes;
    TScopedDialogs scoped(boxes);
    Road road;
    auto form = startedForm(road);
    ASSERT_TRUE(form);
    // CreateDataFile returns an error text, which is empty on success.
    ASSERT_TRUE(CreateDataFile(dmMain, GetAddrBooksPath(), QStringLiteral("Empty"), 1033).isEmpty());
    // road.file makes the next File Open pick the new, empty file.
    road.file = QStringLiteral("Empty");
    // Budget is made active before the open, to show that opening an empty file falls back to Home
    // whatever was active.
    form->NavBar()->SetActiveGroup(2);
    ASSERT_TRUE(form->FileOpen1Execute());

    QToolBar *registerBar = form->Page("TabPersonal")->findChild<QToolBar *>("RegisterBar");
    // With no account, only the Home group stays visible.
    EXPECT_EQ(form->NavBar()->VisibleGroupCaptions(), QStringList{"Home"});
    EXPECT_EQ(activePage(*form), "cxTabSheetNoAccounts");
    EXPECT_TRUE(registerBar->isHidden());
    // Clicking Home shows the no-account page, not TabHome, and F1 still gives Home's help page.
    clickGroup(*form, "dxNavBar1GroupHome");
    EXPECT_EQ(activePage(*form), "cxTabSheetNoAccounts");
    EXPECT_EQ(form->ActiveHelpPage(), "Home.html");

    // Without an account editor the button says so and nothing changes.
    form->NewAccountCommand = nullptr;
    auto *create = form->Page("cxTabSheetNoAccounts")->findChild<QPushButton *>("btnCreateAccount");
    // The double space is part of the text as shown, and the comparison is literal.
    EXPECT_EQ(create->text(), "Click here to create  a bank account");
    create->click();
    EXPECT_EQ(boxes.Messages(), QStringList{"The window \"New Account\" is not available here."});
    EXPECT_EQ(activePage(*form), "cxTabSheetNoAccounts");

    // The editor's OK writes the first account: every group and the guidance page.
    form->NewAccountCommand = [this] {
        dm.IBDatabase1.execute(QStringLiteral("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, BUDGETACC, DELETED) "
                                              "VALUES ('ACC1', 'Checking', 'Checking', 12.5, 1, 0)"));
    };
    create->click();
    // After the first account exists, all five groups return in the order of kAllGroups.
    EXPECT_EQ(form->NavBar()->VisibleGroupCaptions(), kAllGroups);
    EXPECT_EQ(activePage(*form), "cxTabSheetMoreAccounts");
    QWidget *guide = form->Page("cxTabSheetMoreAccounts");
    for (const char *text : {"You have created one or more accounts", "What now?",
                             "click on one of the accounts on the left to display the details",
                             "You can create another account by clicking on the button below or"})
        EXPECT_TRUE(labelTexts(guide).contains(QString::fromLatin1(text))) << text;
    // The guidance page has a button of its own with the same object name. Its wording drops
    // "bank".
    EXPECT_EQ(guide->findChild<QPushButton *>("btnCreateAccount")->text(), "Click here to create  an account");
    EXPECT_FALSE(registerBar->isHidden());
    EXPECT_EQ(form->AccountList()->AccountIdOf(0).trimmed(), "ACC1");
    // SetTabHome shows the Home page again, so the guidance page does not stick once it has been
    // left.
    form->SetTabHome();
    EXPECT_EQ(activePage(*form), "TabHome");

    // A cancelled editor on the guidance page: it stays, the groups too.
    form->NewAccountCommand = [] {};
    guide->findChild<QPushButton *>("btnCreateAccount")->click();
    EXPECT_EQ(activePage(*form), "cxTabSheetMoreAccounts");
    EXPECT_EQ(form->NavBar()->VisibleGroupCaptions(), kAllGroups);

    // The last account goes while its group is shown: Home alone again.
    clickGroup(*form, "dxNavBar1GroupAccounts");
    // Accounts are soft-deleted through the DELETED flag. The update goes straight to the
    // database, so the test announces it with AccountsChanged.
    dm.IBDatabase1.execute(QStringLiteral("UPDATE ACCOUNTS SET DELETED = 1"));
    form->AccountsChanged();
    EXPECT_EQ(form->NavBar()->VisibleGroupCaptions(), QStringList{"Home"});
    // With no account left, the active group falls back to Home (0), even though Accounts was
    // active.
    EXPECT_EQ(form->NavBar()->ActiveGroup(), 0);
    EXPECT_EQ(activePage(*form), "cxTabSheetNoAccounts");
    EXPECT_TRUE(registerBar->isHidden());
    // The only box asked is the "not available" message from the null-command click.
    EXPECT_EQ(boxes.asked.size(), 1u);
    EXPECT_TRUE(road.errors.isEmpty()) << road.errors.join(u'\n').toStdString();
}

TEST_F(MainFormTest, WalkthroughKeysSelectTheirPages) {
    Road road;
    auto form = startedForm(road);
    ASSERT_TRUE(form);
    // Each key that does not match keeps the page before it. That is why the rejected keys expect
    // TabHome, left by NavHome. The match is exact and case-sensitive, so "navhome" and the empty
    // key change nothing.
    const struct { const char *key, *page; } cases[] = {
        {"NavBusiness", "TabBusiness"},     {"NavInvesting", "TabInvestments"}, {"NavPropDebt", "TabPropDebt"},
        {"NavFinOverview", "TabOverview"},  {"NavHome", "TabHome"},
        // Exact keys only: these change nothing.
        {"navhome", "TabHome"},             {"NavAddressbook", "TabHome"},      {"", "TabHome"},
        {"NavCashFlow", "TabPersonal"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        form->SelectTheTab(QString::fromLatin1(c.key));
        EXPECT_EQ(activePage(*form), c.page);
    }
    // The register brings its group forward.
    EXPECT_EQ(form->NavBar()->ActiveGroup(), 1);
    // A page with a ribbon tab brings that tab forward.
    form->SetActivePage(QStringLiteral("TabReports"), QStringLiteral("Tools"));
    EXPECT_EQ(form->RibbonTabs()->tabText(form->RibbonTabs()->currentIndex()), "Tools");
}

TEST_F(MainFormTest, CalendarTabsSwitchTheirOwnCalendarAndSetThePrintPeriod) {
    Road road;
    auto form = startedForm(road);
    ASSERT_TRUE(form);
    TScheduler *home = qobject_cast<THomePage *>(form->Page("TabHome"))->Calendar();
    TScheduler *schedule = qobject_cast<TSchedulePage *>(form->Page("TabSchedule"))->Calendar();
    // The form starts with a weekly print period, anchored at the date selected in the home
    // calendar.
    EXPECT_EQ(form->PrintPeriod, "Weekly");
    EXPECT_EQ(form->AnchorDate, home->Navigator()->selectedDate());

    // "Month" above the home calendar: that calendar only.
    home->Navigator()->setSelectedDate(QDate(2026, 3, 18));
    // Tab 1 of the home calendar is Month. Choosing it sets the form's print period and anchor,
    // but not the Schedule calendar.
    QTest::mouseClick(home->Tabs(), Qt::LeftButton, {}, home->Tabs()->tabRect(1).center());
    EXPECT_EQ(home->View()->Kind(), TViewKind::Month);
    EXPECT_EQ(form->PrintPeriod, "Monthly");
    EXPECT_EQ(form->AnchorDate, QDate(2026, 3, 18));
    // The Schedule calendar keeps its Week view and its Week tab.
    EXPECT_EQ(schedule->View()->Kind(), TViewKind::Week);
    EXPECT_EQ(schedule->Tabs()->tabText(schedule->Tabs()->currentIndex()), "Week");

    // SetTheTag on the Schedule page sets the Schedule calendar.
    form->SetActivePage(QStringLiteral("TabSchedule"));
    // A List tag gives a yearly print period. A tag beyond the tabs falls back to the first
    // numbered tab, Week.
    const struct { int tag; TViewKind kind; const char *tab, *period; } cases[] = {
        {2, TViewKind::Year, "Year", "Yearly"},
        {3, TViewKind::List, "List", "Yearly"},
        {1, TViewKind::Month, "Month", "Monthly"},
        {11, TViewKind::Week, "Week", "Weekly"}, // beyond the tabs: the first
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tag);
        form->SetTheTag(c.tag);
        EXPECT_EQ(schedule->View()->Kind(), c.kind);
        EXPECT_EQ(schedule->Tabs()->tabText(schedule->Tabs()->currentIndex()), c.tab);
        EXPECT_EQ(form->PrintPeriod, c.period);
    }
    // Tags given on the Schedule page leave the home calendar on Month.
    EXPECT_EQ(home->View()->Kind(), TViewKind::Month);
    // "Day" has no number: its view shows, the print period stays.
    QTest::mouseClick(schedule->Tabs(), Qt::LeftButton, {}, schedule->Tabs()->tabRect(0).center());
    EXPECT_EQ(schedule->View()->Kind(), TViewKind::Day);
    EXPECT_EQ(form->PrintPeriod, "Weekly");
}

TEST_F(MainFormTest, TheBudgetGroupReloadsItsWindowAndCategoriesFollowThePage) {
    Road road;
    // The form is built by hand instead of through startedForm, so the budget hooks can be set
    // before FormCreate builds and loads the pages.
    TMainForm form(dm, dmMain, dmUser, road.steps());
    road.wire(form);
    auto *budget = qobject_cast<TBudgetPage *>(form.Page(QStringLiteral("TabBudget")));
    ASSERT_TRUE(budget);
    // The window is a plain label, so the test needs no real budget window. Reloads are recorded
    // instead of run.
    budget->MakeWindow = [](TPageHost &, QWidget *page) { return new QLabel(QStringLiteral("budget"), page); };
    QList<QWidget *> reloads;
    budget->ReloadWindow = [&reloads](QWidget *w) { reloads << w; };
    ASSERT_TRUE(form.FormCreate());
    form.show();
    QApplication::processEvents();

    // This walks the shared category table through the data module. With expensesOnly set, every
    // row must have the main type Expenses.
    auto countRows = [this](bool expensesOnly) {
        int n = 0;
        kv::db::Table &cat = dm.TableCategory;
        for (cat.first(); !cat.eof(); cat.next()) {
            ++n;
            if (expensesOnly) EXPECT_EQ(cat.fieldByName(QStringLiteral("TYPEMAIN")).asString(), "Expenses");
        }
        return n;
    };
    // A click on "Budget" reloads the window, also when the group is active.
    clickGroup(form, "dxNavBar1GroupBudgets");
    // The second click on the already active group still reloads, so the list ends with two
    // entries for the same window.
    clickGroup(form, "dxNavBar1GroupBudgets");
    EXPECT_EQ(activePage(form), "TabBudget");
    EXPECT_EQ(reloads, (QList<QWidget *>{budget->Window(), budget->Window()}));
    // While Budget is shown, the category table holds only live expense categories.
    EXPECT_EQ(countRows(true), userValue("SELECT COUNT(*) FROM CATEGORY WHERE TYPEMAIN = 'Expenses' AND " KV_LIVE_ROWS).toInt());
    // The register reads every category again.
    clickGroup(form, "dxNavBar1GroupAccounts");
    // This count has no KV_LIVE_ROWS filter, so deleted categories count too. The register must
    // read all of them again.
    const int all = userValue("SELECT COUNT(*) FROM CATEGORY").toInt();
    // This check guards the test itself: if every category were an expense, the two counts could
    // match by chance.
    EXPECT_GT(all, userValue("SELECT COUNT(*) FROM CATEGORY WHERE TYPEMAIN = 'Expenses'").toInt());
    EXPECT_EQ(countRows(false), all);
    EXPECT_TRUE(road.errors.isEmpty()) << road.errors.join(u'\n').toStdString();
}

TEST_F(MainFormTest, TheWindowAndItsLeftPanelKeepTheirLeastSizes) {
    Road road;
    auto form = startedForm(road);
    ASSERT_TRUE(form);
    // Resizing below the minimum size leaves the window at 640 by 480.
    form->resize(300, 200);
    EXPECT_EQ(form->size(), QSize(640, 480));
    auto *split = form->findChild<QSplitter *>("Splitter1");
    ASSERT_TRUE(split);
    // Asking the splitter for a zero-width left panel leaves the nav bar 30 pixels wide and still
    // shown.
    split->setSizes({0, 2000});
    QApplication::processEvents();
    EXPECT_EQ(form->NavBar()->width(), 30);
    EXPECT_FALSE(form->NavBar()->isHidden());
}
