#include "desktop/shell/Navigation.h"

#include <QStringList>

namespace kv::desktop {

const QList<TNavGroup> &NavigationGroups() {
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
    static const QList<QPair<QString, QString>> keys = {
        {QStringLiteral("NavHome"), QStringLiteral("TabHome")},
        {QStringLiteral("NavCashFlow"), QStringLiteral("TabPersonal")},
        {QStringLiteral("NavBusiness"), QStringLiteral("TabBusiness")},
        {QStringLiteral("NavInvesting"), QStringLiteral("TabInvestments")},
        {QStringLiteral("NavPropDebt"), QStringLiteral("TabPropDebt")},
        {QStringLiteral("NavFinOverview"), QStringLiteral("TabOverview")},
    };
    for (const auto &k : keys)
        if (k.first == key) return k.second;
    return {};
}

std::optional<TFollowTopic> FollowTopicOfPage(const QString &page) {
    if (page == u"TabBudget") return TFollowTopic{QStringLiteral("budget"), QStringLiteral("Budget")};
    if (page == u"TabPersonal") return TFollowTopic{QStringLiteral("allaccounts"), QStringLiteral("All Accounts")};
    if (page == u"TabReports") return TFollowTopic{QStringLiteral("reports"), QStringLiteral("Reports")};
    return std::nullopt;
}

namespace {
const QStringList &tagCaptions() {
    static const QStringList captions = {QStringLiteral("Week"), QStringLiteral("Month"), QStringLiteral("Year"),
                                         QStringLiteral("List")};
    return captions;
}
} // namespace

QString CalendarTabCaption(int tag) { return tagCaptions().value(tag); }

int CalendarTagOf(const QString &caption) { return int(tagCaptions().indexOf(caption)); }

QString PrintPeriodOfTag(int tag) {
    if (tag == 0) return QStringLiteral("Weekly");
    if (tag == 1) return QStringLiteral("Monthly");
    return QStringLiteral("Yearly");
}

} // namespace kv::desktop
