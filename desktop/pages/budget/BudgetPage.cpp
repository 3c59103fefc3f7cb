#include "desktop/pages/budget/BudgetPage.h"
#include "desktop/widgets/GroupedGrid.h"

#include "desktop/data/DeskDatamod.h"
#include "desktop/pages/PageHost.h"
#include "desktop/platform/Translation.h"
#include "desktop/pages/budget/Budget.h"

#include "data/LiveRows.h"

#include <QVBoxLayout>

#include <exception>

namespace kv::desktop {

TBudgetPage::TBudgetPage(TPageHost &host, const TPageEntry &entry, QWidget *parent)
    : TPageBase(host, entry.ObjectName, entry.Caption, entry.HelpPage, parent) {
    MakeWindow = [](TPageHost &h, QWidget *page) -> QWidget * { return new TfrmBudget(h, page); };
    // A click on "Budget" reloads its window (a second reload right after the
    // page's showing costs little: an unchanged data file is not read again).
    ReloadWindow = [](QWidget *w) {
        if (auto *b = qobject_cast<TfrmBudget *>(w)) b->Reload();
    };
}

void TBudgetPage::CheckWindowCreated() {
    if (window_ || !MakeWindow) return;
    window_ = MakeWindow(Host(), this);
    if (!window_) return;
    // Made after the main window was translated: its texts in the language too.
    TranslateComponent(window_);
    if (!layout()) (new QVBoxLayout(this))->setContentsMargins(0, 0, 0, 0);
    layout()->addWidget(window_);
    window_->show();
}

void TBudgetPage::Entering() {
    TDM &dm = Host().Data();
    kv::db::Table &cat = dm.TableCategory;
    if (!dm.IBDatabase1.connected() || cat.editing()) return;
    try {
        cat.close();
        cat.setFilter(QStringLiteral("TYPEMAIN = ? AND " KV_LIVE_ROWS), {QStringLiteral("Expenses")});
        cat.setFiltered(true);
        cat.open();
    } catch (const std::exception &e) {
        Host().ReportError(QString::fromUtf8(e.what()));
    }
}

void TBudgetPage::GroupClicked() {
    if (window_ && ReloadWindow) ReloadWindow(window_);
}

void TBudgetPage::Shown() {
    if (Host().OpenDataFile().isEmpty()) return;
    if (auto *b = qobject_cast<TfrmBudget *>(window_)) b->Reload();
}

QAbstractItemView *TBudgetPage::CountedGrid() const {
    const TGroupedGrid *grid = window_ ? window_->findChild<TGroupedGrid *>() : nullptr;
    return grid ? grid->View() : nullptr;
}

} // namespace kv::desktop
