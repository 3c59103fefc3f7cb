/*
 * Holds the ordered list of main-window pages, which is built once on first use. Each entry pairs
 * a key, caption and help page with a factory that makes the page for a host. placeholder and
 * selectedBy build entries that also carry a walkthrough key. MainWindowPages, AddPage and
 * RemovePage all work on the same static list.
 */
#include "desktop/pages/Pages.h"

#include "desktop/pages/PlaceholderPage.h"
#include "desktop/pages/accounts/AccountGuidePages.h"
#include "desktop/pages/budget/BudgetPage.h"
#include "desktop/pages/calendar/SchedulePage.h"
#include "desktop/pages/home/HomePage.h"
#include "desktop/pages/register/RegisterPage.h"
#include "desktop/pages/reports/ReportsPage.h"

namespace kv::desktop {

namespace {

// The placeholder page is handed the entry itself, so it takes its key, caption and help page from
// it.
TPageEntry placeholder(const char *name, const char *caption, const char *help, const char *walkthroughKey) {
    TPageEntry e{QString::fromLatin1(name), QString::fromLatin1(caption), QString::fromLatin1(help),
                 [](TPageHost &host, const TPageEntry &e, QWidget *parent) -> TPageBase * {
                     return new TPlaceholderPage(host, e, parent);
                 }};
    e.WalkthroughKey = QString::fromLatin1(walkthroughKey);
    return e;
}

// Takes the entry by value and returns the copy with the key set.
TPageEntry selectedBy(TPageEntry e, const char *walkthroughKey) {
    e.WalkthroughKey = QString::fromLatin1(walkthroughKey);
    return e;
}

} // namespace

static QList<TPageEntry> &PageTable() {
    // Function-local static: it is built on the first call only, and C++ makes that first build
    // thread-safe. Entries use TPageEntry's field order: key, caption, help page, factory, then
    // follow topic, follow title and walkthrough key. For example, TabPersonal's last three fields
    // are "allaccounts", "All Accounts" and "NavCashFlow".
    static QList<TPageEntry> pages = {
        selectedBy({QStringLiteral("TabHome"), QStringLiteral("Home"), QStringLiteral("Home.html"),
                    [](TPageHost &host, const TPageEntry &e, QWidget *parent) -> TPageBase * {
                        return new THomePage(host, e, parent);
                    }},
                   "NavHome"),
        NoAccountsPageEntry(),
        MoreAccountsPageEntry(),
        {QStringLiteral("TabPersonal"), QStringLiteral("Personal Cash Flow"), QStringLiteral("Accounts.html"),
         [](TPageHost &host, const TPageEntry &e, QWidget *parent) -> TPageBase * {
             return new TRegisterPage(host, e, parent);
         },
         QStringLiteral("allaccounts"), QStringLiteral("All Accounts"), QStringLiteral("NavCashFlow")},
        {QStringLiteral("TabSchedule"), QStringLiteral("Schedule"), QStringLiteral("Reminders.html"),
         [](TPageHost &host, const TPageEntry &e, QWidget *parent) -> TPageBase * {
             return new TSchedulePage(host, e, parent);
         }},
        placeholder("TabBusiness", "Business", "Home.html", "NavBusiness"),
        placeholder("TabInvestments", "Investments", "Home.html", "NavInvesting"),
        placeholder("TabPropDebt", "Property and Debt", "Home.html", "NavPropDebt"),
        placeholder("TabOverview", "Financial Overview", "Home.html", "NavFinOverview"),
        {QStringLiteral("TabReports"), QStringLiteral("Reports"), QStringLiteral("Reports.html"),
         [](TPageHost &host, const TPageEntry &e, QWidget *parent) -> TPageBase * {
             return new TReportsPage(host, e, parent);
         },
         QStringLiteral("reports"), QStringLiteral("Reports")},
        {QStringLiteral("TabBudget"), QStringLiteral("Budget"), QStringLiteral("Budget.html"),
         [](TPageHost &host, const TPageEntry &e, QWidget *parent) -> TPageBase * {
             return new TBudgetPage(host, e, parent);
         },
         QStringLiteral("budget"), QStringLiteral("Budget")},
    };
    return pages;
}

// Returns a reference to the same list, so later AddPage and RemovePage calls show up in it.
const QList<TPageEntry> &MainWindowPages() { return PageTable(); }

// Appended after TabBudget, so the new page comes last.
void AddPage(const TPageEntry &entry) { PageTable() << entry; }

void RemovePage(const QString &objectName) {
    // Every entry with this key is removed; an unknown key leaves the list as it is.
    PageTable().removeIf([&](const TPageEntry &e) { return e.ObjectName == objectName; });
}

} // namespace kv::desktop
