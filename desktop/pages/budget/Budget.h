#pragma once
// The envelope budget window TfrmBudget, docked into the main window's Budget
// page: six months side by side over the main data module's TableMem (one row
// per budget category: Budget, Spent and Balance of each month), grouped by
// the category's kind and main category, with a panel per month above the
// grid that adds up what is left to budget (TableMemTot).
//
// The figures are the budget engine's (desktop/data/DeskBudget.h), the same
// as the web budget page's, and so are the rows: no transfer category (TableMem
// holds them for the totals; the grid lists kv::budget::isListed rows). An amount typed into a Budget cell goes through
// the grid's model into TableMem, whose change handler stores it at once
// (TDM::StoreBudget, one row per category and month) under the month of its
// column; nothing suspends the storing of an edit.
//
// Period changes go through ChangeBudgetMonthYear, which calls SetStartPeriod
// and PopulateGrid. A budget amount stored by the data module (its
// Notices.BudgetAmountStored) updates the month panels. Every PopulateGrid reads the
// categories again, so that a category added, renamed or deleted elsewhere
// (the web interface) shows at once.
#include "Money.h"

#include <QDate>
#include <QFrame>
#include <QVector>
#include <array>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QTextBrowser;
class QTimer;
class QToolButton;

namespace kv::desktop {

class TPageHost;
class TDataSetModel;
class TGroupedGrid;

class TfrmBudget : public QFrame {
    Q_OBJECT
public:
    // One month panel (PanPer1..6): its caption and the text and value label
    // pairs, rows in panel order.
    struct TMonthPanel {
        QFrame *Panel = nullptr;
        QLabel *Caption = nullptr;
        QLabel *BalanceFromText = nullptr, *BalanceFrom = nullptr; // "notbudget"
        QLabel *OverspentText = nullptr, *Overspent = nullptr;     // "overspent"
        QLabel *IncomeText = nullptr, *Income = nullptr;           // "income"
        QLabel *BudgetedText = nullptr, *Budgeted = nullptr;       // "budget"
        QLabel *BalanceToText = nullptr, *BalanceTo = nullptr;     // "available"
        QToolButton *MenuButton = nullptr;                         // cxButtonk
    };

    // FormCreate: the lists on today's month, SetStartPeriod(today). Reads no
    // data; the first Reload fills the grid.
    TfrmBudget(TPageHost &host, QWidget *parent = nullptr);
    ~TfrmBudget() override;

    // Full refresh (each visit of the Budget page): formats, PopulateGrid,
    // groups expanded, colours, the toggles applied, the tips page loaded.
    void Reload();
    // Month0..Month6 from the month of TheDate; panel captions and texts.
    void SetStartPeriod(const QDate &TheDate);
    // The categories read again, TableMem and TableMemTot filled for the
    // window, the panels written.
    void PopulateGrid();
    // The month panels' values from TableMemTot.
    void UpdateTopTotals();
    // The change of a stored amount; nothing is done with it.
    void AdjustBudgetTop(kv::Money Diff);
    // The period from the month and year lists (today's month or year where a
    // list has no entry chosen): SetStartPeriod and PopulateGrid under the
    // hourglass, then the host's account list groups expanded.
    void ChangeBudgetMonthYear();
    // The data module's tables reopened, then PopulateGrid.
    void ReloadAfterSync();
    // The panels' and the alternate months' colours from the skin.
    void SetColors();

    // "Delete budget amounts for this month" of panel k (1..6): asks first
    // (OK/Cancel); on OK the BUDGET rows of that month, every category, are
    // deleted in one transaction and the window reloaded. False when nothing
    // was deleted (Cancel or an error, which is shown).
    bool DeleteMonthBudget(int k);
    // "New Category": the main window's AddCategory, then the period again.
    void NewCategory();
    // "Previous month" and "Next month" (stay at the ends of the year list).
    void btnLeftClick();
    void btnRightClick();
    // A click on a cell of the grid: a Budget cell sets the month edits are
    // stored under; a Spent cell opens "Outflow", a Balance cell "Balance".
    void CellClicked(const QModelIndex &index);
    // The months shown for the grid's width (the 20 ms timer's work).
    void ShowBands();
    int MonthsShown() const { return monthsShown_; }

    QDate StartPeriod() const { return month_[1]; }
    // Month0..Month6: first days of the month before the window and of its
    // six months.
    QDate Month(int k) const { return month_[k]; }
    int CurMonth = 1;

    QComboBox *BarMonth = nullptr;
    QComboBox *BarYear = nullptr;
    QAction *btnLeft = nullptr, *btnRight = nullptr, *btnNewCategory = nullptr;
    QAction *btnExpand = nullptr, *CheckGroupTotals = nullptr, *CheckTotals = nullptr;
    QFrame *PanCat = nullptr;
    std::array<TMonthPanel, 7> Panels; // 1..6
    QMenu *MonthMenu = nullptr;
    TGroupedGrid *Grid = nullptr;
    TDataSetModel *Model() const { return model_; }
    // Model columns: the category, then Budget, Spent, Balance of months 1..6.
    static int BudgetColumn(int k) { return 3 * k - 2; }
    static int SpentColumn(int k) { return 3 * k - 1; }
    static int BalanceColumn(int k) { return 3 * k; }
    QTimer *Timer1 = nullptr;
    // The tips panel (cxGroupTips with its browser WebWalk): stays hidden.
    QFrame *cxGroupTips = nullptr;
    QTextBrowser *WebWalk = nullptr;
    // <program folder>/htmlhelp/BudgetTips.htm, which Reload loads.
    static QString TipsPage();

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void buildToolbar();
    void buildPanels();
    void buildGrid();
    void SetWidths();
    // The text of an amount in a cell, a group row or the footer: the main
    // window's FormatNoCurrency, empty for 0.
    QString moneyText(kv::Money m) const;

    TPageHost &host_;
    std::array<QDate, 7> month_;
    TDataSetModel *model_ = nullptr;
    int monthsShown_ = 6;
};

} // namespace kv::desktop
