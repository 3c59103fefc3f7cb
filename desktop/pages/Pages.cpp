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

TPageEntry placeholder(const char *name, const char *caption, const char *help) {
    return {QString::fromLatin1(name), QString::fromLatin1(caption), QString::fromLatin1(help),
            [](TMainForm &form, const TPageEntry &e, QWidget *parent) -> TPageBase * {
                return new TPlaceholderPage(form, e, parent);
            }};
}

} // namespace

const QList<TPageEntry> &MainWindowPages() {
    static const QList<TPageEntry> pages = {
        {QStringLiteral("TabHome"), QStringLiteral("Home"), QStringLiteral("Home.html"),
         [](TMainForm &form, const TPageEntry &e, QWidget *parent) -> TPageBase * {
             return new THomePage(form, e, parent);
         }},
        NoAccountsPageEntry(),
        MoreAccountsPageEntry(),
        {QStringLiteral("TabPersonal"), QStringLiteral("Personal Cash Flow"), QStringLiteral("Accounts.html"),
         [](TMainForm &form, const TPageEntry &e, QWidget *parent) -> TPageBase * {
             return new TRegisterPage(form, e, parent);
         }},
        {QStringLiteral("TabSchedule"), QStringLiteral("Schedule"), QStringLiteral("Reminders.html"),
         [](TMainForm &form, const TPageEntry &e, QWidget *parent) -> TPageBase * {
             return new TSchedulePage(form, e, parent);
         }},
        placeholder("TabBusiness", "Business", "Home.html"),
        placeholder("TabInvestments", "Investments", "Home.html"),
        placeholder("TabPropDebt", "Property and Debt", "Home.html"),
        placeholder("TabOverview", "Financial Overview", "Home.html"),
        {QStringLiteral("TabReports"), QStringLiteral("Reports"), QStringLiteral("Reports.html"),
         [](TMainForm &form, const TPageEntry &e, QWidget *parent) -> TPageBase * {
             return new TReportsPage(form, e, parent);
         }},
        {QStringLiteral("TabBudget"), QStringLiteral("Budget"), QStringLiteral("Budget.html"),
         [](TMainForm &form, const TPageEntry &e, QWidget *parent) -> TPageBase * {
             return new TBudgetPage(form, e, parent);
         }},
    };
    return pages;
}

} // namespace kv::desktop
