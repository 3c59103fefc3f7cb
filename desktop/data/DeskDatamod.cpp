#include "desktop/data/DeskDatamod.h"
#include "desktop/data/DeskBudget.h"
#include "data/WriteTries.h"
#include "Clock.h"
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
    const QString field = QStringLiteral("BUDGET%1").arg(column);
    const QString catId = TableMem.fieldByName(QStringLiteral("CATID")).asString();
    const QDate month = kv::budget::monthStart(BudgetStartMonth.addMonths(column - 1));
    const QDateTime when(month, QTime(0, 0));
    const kv::Money typed = TableMem.fieldByName(field).asCurrency();
    kv::Money old, stored;
    // The one store both programs call, in the desktop's write frame: a
    // refusal or a clash raises with nothing stored, for the cell to cancel.
    RunShortWrite(dataFile(*this), [&] {
        // What the month held: every live row of it, whatever its time of day.
        const QVariant v = IBDatabase1.scalar(
            QStringLiteral("SELECT SUM(AMOUNT) FROM BUDGET WHERE CATID = ? AND TRANSDATE >= ? AND TRANSDATE < ? AND " KV_LIVE_ROWS),
            {catId, when, when.addMonths(1)});
        old = v.isNull() ? kv::Money() : v.value<kv::Money>();
        stored = StoreBudgetAmounts({{catId, month, typed}}, kv::Clock::now(), 1, false).front();
    });
    // The row shows the amount as stored, and the window what the data file
    // holds now, another program's writes with it.
    const bool attached = budgetHandlers_;
    SetBudgetHandlers(false);
    try {
        TableMem.fieldByName(field).setCurrency(stored);
        TableMem.post();
    } catch (...) {
        SetBudgetHandlers(attached);
        throw;
    }
    SetBudgetHandlers(attached);
    RefreshBudgetWindow(*this);
    if (TableBudget.active()) TableBudget.refresh();
    emit Notices.BudgetAmountStored(stored - old);
}

} // namespace kv::desktop
