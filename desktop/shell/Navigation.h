#pragma once
// The main window's navigation table: the groups of the navigation bar by
// index (name, caption, when shown, the page each shows, whether the account
// list travels into it), the page keys of the walkthroughs, the follow-help
// topic of a page and the tab numbers of the calendar tab controls.
#include <QList>
#include <QString>
#include <optional>

namespace kv::desktop {

enum class TGroupShown { Always, WithAccounts, Never };

struct TNavGroup {
    QString Name;    // dxNavBar1GroupHome, ...
    QString Caption; // "Home", ...
    TGroupShown Shown;
    // The page the group shows when it becomes active; "" for none. The Home
    // group's TabHome stands for the Home page or the no-account page.
    QString Page;
    // The account list is moved into the group's control when it becomes active.
    bool CarriesAccountList;
    // A click on the group's header shows its page again (TPageBase::GroupClicked).
    bool ShowsOnClick;
};

// The groups in index order (0 Home ... 6 Reports).
const QList<TNavGroup> &NavigationGroups();
enum TNavGroupIndex { NavHome = 0, NavAccounts = 1, NavBudget = 2, NavPropDebt = 3, NavInvestments = 4, NavReminders = 5, NavReports = 6 };

// The page a walkthrough key selects (the page list's WalkthroughKey,
// compared exactly; the Home page's stands for the Home page or the
// no-account page); "" for any other key.
QString PageOfNavigationKey(const QString &key);

// The follow-help walkthrough of a page: its folder name and heading.
struct TFollowTopic {
    QString Name;
    QString Title;
    bool operator==(const TFollowTopic &) const = default;
};
// The page list's FollowTopic and FollowTitle of the page (Pages.h); nothing
// for a page without one.
std::optional<TFollowTopic> FollowTopicOfPage(const QString &page);

// The calendar tabs by number: 0 "Week", 1 "Month", 2 "Year", 3 "List".
QString CalendarTabCaption(int tag);
// The number of a calendar tab's caption; -1 for a tab without one ("Day").
int CalendarTagOf(const QString &caption);
// The print period a tab number sets: "Weekly", "Monthly" or "Yearly".
QString PrintPeriodOfTag(int tag);

} // namespace kv::desktop
