#pragma once
// The register's period filter ("Period"): which transactions a period shows.
#include <QDate>
#include <QStringList>
#include <QVariant>

namespace kv::desktop {

enum class TRegisterPeriod { AllDates, ThisMonth, ThisYear, LastYear, LastMonth };

// The texts of the period combo, in the order of TRegisterPeriod.
const QStringList &RegisterPeriodTexts();

// Whether a row passes: a row whose DELETED is 1 never does; a missing date
// counts as today and day zero (30 December 1899) always passes; "This year"
// passes every date less than the day number of today within its year before
// today, so later dates too.
bool RegisterPeriodPasses(TRegisterPeriod period, const QVariant &transDate, const QVariant &deleted, const QDate &today);

// The period as a condition on PERSONAL.TRANSDATE that passes exactly the
// live rows RegisterPeriodPasses passes, so that a period reads only its
// rows; empty for All Dates. The parameters follow in the order of the "?".
struct TPeriodCondition {
    QString Sql;
    QVariantList Params;
};
TPeriodCondition RegisterPeriodCondition(TRegisterPeriod period, const QDate &today);

// The text of the grid while no row passes the period; hasRows: the account
// has rows at all.
QString RegisterEmptyText(TRegisterPeriod period, bool hasRows);

} // namespace kv::desktop
