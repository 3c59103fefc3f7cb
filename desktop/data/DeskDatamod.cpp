#include "desktop/data/DeskDatamod.h"
#include "data/BudgetEngine.h"
#include "data/Funcs.h"
#include "data/LiveRows.h"
#include "Paths.h"
#include <QFileInfo>

using namespace kv::db;

namespace kv::desktop {

namespace {
TDMHost &noHost() {
    static TDMHost none;
    return none;
}
} // namespace

TDM::TDM(TDMHost *host) : Host(host ? host : &noHost()) {
    for (DataSet *ds : {static_cast<DataSet *>(&TablePersonal), static_cast<DataSet *>(&TablePersonalSplit)}) {
        DataSet::Event before = ds->afterPost;
        ds->afterPost = [this, before](DataSet &d) {
            if (before) before(d);
            emit Notices.RegisterRowPosted();
        };
    }
    SetBudgetHandlers(true);
}

void TDM::SetBudgetHandlers(bool attached) {
    budgetHandlers_ = attached;
    for (int k = 1; k <= 6; ++k)
        TableMem.setFieldChangeHandler(QStringLiteral("BUDGET%1").arg(k),
                                       attached ? std::function<void(Field)>([this, k](Field) { UpdateBudgetVars(k); })
                                                : std::function<void(Field)>());
}

void TDM::OpenTables() {
    ::TDM::OpenTables();
    Host->SetLocaleId();
}

QString TDM::DataFolder() const {
    const QString path = kv::platform::nativePath(DataFilePath);
    if (!path.toLower().contains(QStringLiteral("data.fdb"))) return AddBackSlash(path);
    return AddBackSlash(QFileInfo(path).path());
}

void TDM::UpdateBudgetVars(int column) {
    if (column < 1 || column > 6) return;
    const QString catId = TableMem.fieldByName(QStringLiteral("CATID")).asString();
    const QDateTime when(kv::budget::monthStart(BudgetStartMonth.addMonths(column - 1)), QTime(0, 0));
    // What the month held: every live row of it, whatever its time of day.
    const QVariant old = dataFile(*this).scalar(
        QStringLiteral("SELECT SUM(AMOUNT) FROM BUDGET WHERE CATID = ? AND TRANSDATE >= ? AND TRANSDATE < ? AND " KV_LIVE_ROWS),
        {catId, when, when.addMonths(1)});
    const kv::Money newValue = TableMem.fieldByName(QStringLiteral("BUDGET%1").arg(column)).asCurrency();
    StoreBudgetEdit(column);
    emit Notices.BudgetAmountStored(newValue - (old.isNull() ? kv::Money() : old.value<kv::Money>()));
}

} // namespace kv::desktop
