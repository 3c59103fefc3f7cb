#pragma once
// The main window's Budget page (TabBudget): the budget window
// (TfrmBudget, Budget.h) is docked into it by the main window when it is
// first shown; every time the page is shown the budget window reloads.
#include "desktop/pages/Pages.h"
#include "desktop/shell/PageBase.h"

namespace kv::desktop {

class TBudgetPage : public TPageBase {
    Q_OBJECT
public:
    TBudgetPage(TMainForm &form, const TPageEntry &entry, QWidget *parent = nullptr);

protected:
    void Shown() override;
};

} // namespace kv::desktop
