/*
 * Holds the fixed navigation tables. These are the seven nav bar groups with their visibility rule
 * and page, the lookups from walkthrough keys and follow topics into MainWindowPages, and the
 * calendar tag numbers 0-3 with their tab captions and print periods.
 */
#include "desktop/shell/Navigation.h"

#include "desktop/pages/Pages.h"

#include <QStringList>

namespace kv::desktop {

const QList<TNavGroup> &NavigationGroups() {
    // Other code indexes this list by position (NavHome, NavAccounts), so reordering changes which
    // entry those names select. Groups shown Never have an empty page, which
    // NavigationGroupChanged then ignores.
    static const QList<TNavGroup> groups = {
        {QStringLiteral("dxNavBar1GroupHome"), QStringLiteral("Home"), TGroupShown::Always, QStringLiteral("TabHome"), true, true},
        {QStringLiteral("dxNavBar1GroupAccounts"), QStringLiteral("Accounts"), TGroupShown::WithAccounts,
         QStringLiteral("TabPersonal"), true, true},
        {QStringLiteral("dxNavBar1GroupBudgets"), QStringLiteral("Budget"), TGroupShown::WithAccounts, QStringLiteral("TabBudget"),
         true, true},
        {QStringLiteral("dxNavBar1GroupPropertyAndDebt"), QStringLiteral("Property and Debt"), TGroupShown::Never, QString(), false,
         false},
        {QStringLiteral("dxNavBar1GroupInvestments"), QStringLiteral("Investments"), TGroupShown::Never, QString(), false, false},
        {QStringLiteral("dxNavBar1GroupCalendar"), QStringLiteral("Reminders"), TGroupShown::WithAccounts,
         QStringLiteral("TabSchedule"), true, false},
        {QStringLiteral("dxNavBar1GroupReports2"), QStringLiteral("Reports"), TGroupShown::WithAccounts, QStringLiteral("TabReports"),
         false, true},
    };
    return groups;
}

QString PageOfNavigationKey(const QString &key) {
    // Returning early means an empty key never matches pages whose WalkthroughKey is empty.
    // Otherwise the first matching page wins.
    if (key.isEmpty()) return {};
    for (const TPageEntry &e : MainWindowPages())
        if (e.WalkthroughKey == key) return e.ObjectName;
    return {};
}

// Pages without a FollowTopic are skipped, so such a page yields nullopt.
std::optional<TFollowTopic> FollowTopicOfPage(const QString &page) {
    for (const TPageEntry &e : MainWindowPages())
        if (e.ObjectName == page && !e.FollowTopic.isEmpty()) return TFollowTopic{e.FollowTopic, e.FollowTitle};
    return std::nullopt;
}

namespace {
const QStringList &tagCaptions() {
    static const QStringList captions = {QStringLiteral("Week"), QStringLiteral("Month"), QStringLiteral("Year"),
                                         QStringLiteral("List")};
    return captions;
}
} // namespace

// QStringList::value gives an empty caption out of range, e.g. tag 4 gives "".
QString CalendarTabCaption(int tag) { return tagCaptions().value(tag); }

// An unknown caption gives -1, e.g. "Day", which callers treat as no tag.
int CalendarTagOf(const QString &caption) { return int(tagCaptions().indexOf(caption)); }

QString PrintPeriodOfTag(int tag) {
    if (tag == 0) return QStringLiteral("Weekly");
    if (tag == 1) return QStringLiteral("Monthly");
    // Tag 2, tag 3 ("List") and any other value all give "Yearly".
    return QStringLiteral("Yearly");
}

} // namespace kv::desktop
