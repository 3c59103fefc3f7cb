#pragma once
// The main window's Budget page (TabBudget): the budget window (TfrmBudget,
// Budget.h) is made inside it when the host window is first shown; every
// time the page is shown, and on a click on its navigation group, the budget
// window reloads.
#include "desktop/pages/Pages.h"
#include "desktop/pages/PageBase.h"

#include <functional>

namespace kv::desktop {

class TBudgetPage : public TPageBase {
    Q_OBJECT
public:
    TBudgetPage(TPageHost &host, const TPageEntry &entry, QWidget *parent = nullptr);

    // Makes the budget window inside the page (its parent); a TfrmBudget by
    // default, tests give their own.
    std::function<QWidget *(TPageHost &, QWidget *page)> MakeWindow;
    // Reloads the budget window (a click on the "Budget" group).
    std::function<void(QWidget *budgetWindow)> ReloadWindow;
    // The budget window; null until the host window was first shown.
    QWidget *Window() const { return window_; }
    // When the page has no budget window yet, makes it (MakeWindow), filling
    // the page, and shows it; otherwise nothing.
    void CheckWindowCreated();

    void WindowShown() override { CheckWindowCreated(); }
    // The category table holds the expense categories while the page shows.
    void Entering() override;
    void GroupClicked() override;
    QAbstractItemView *CountedGrid() const override;

protected:
    void Shown() override;

private:
    QWidget *window_ = nullptr; // child
};

} // namespace kv::desktop
