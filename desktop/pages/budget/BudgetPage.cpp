#include "desktop/pages/budget/BudgetPage.h"
#include "desktop/pages/budget/Budget.h"
#include "desktop/shell/Main.h"

namespace kv::desktop {

TBudgetPage::TBudgetPage(TMainForm &form, const TPageEntry &entry, QWidget *parent)
    : TPageBase(form, entry.ObjectName, entry.Caption, entry.HelpPage, parent) {}

void TBudgetPage::Shown() {
    if (Form().DataFileName.isEmpty()) return;
    if (auto *b = qobject_cast<TfrmBudget *>(Form().BudgetWindow())) b->Reload();
}

} // namespace kv::desktop
