#pragma once
// The category list "Category List" (TfrmCatList): the picker that the
// register, the split editor and the import rule window pop up to assign a
// category, and, in manage mode, the place where categories are added,
// edited, cleaned up and imported.
//
// The main window keeps one list for the whole run (picker) and opens a
// fresh modal one for "Edit Categories" (manage mode). The tabs filter on the
// stored TYPEMAIN of their index (0 "Expenses", 1 "Income", 2 "Transfers",
// 3 all), whatever language their captions are in. Coded rows ("--" names)
// and deleted rows are never listed.
#include <QDialog>
#include <QPoint>
#include <QRect>
#include <functional>
#include <memory>

class QPushButton;
class QStandardItemModel;
class QTabBar;
class QTableView;
namespace kv::db { class DataSet; class Table; }
namespace kv::desktop { class TDM; }

namespace kv::desktop {

// The stored place of the list (left, top, height; height 0 = none stored),
// held in memory for the run only.
struct TCatListPlace {
    int Left = 0, Top = 0, Height = 0;
};
TCatListPlace &CatListPlace();
// A text typed on a category cell, for the next Popup to find in its rows
// (the first row it begins); the caller clears it once the pick is over.
QString &CatListTypedSearch();


class TfrmCatList : public QDialog {
    Q_OBJECT
public:
    // Where a pick goes: the picked category's CATID and its CATEGORY as
    // stored at the moment of the pick.
    using TPickTarget = std::function<void(const QString &catId, const QString &category)>;

    TfrmCatList(TDM &dm, QWidget *mainWindow);
    ~TfrmCatList() override;

    // ---- the callers' entry ----
    // The register and the split editor: shows the list (not modal) at the
    // mouse position (global), on the tab and row of catId; a pick of a
    // category calls target, then the list closes. inSplit tells that the
    // pick goes to split lines. A caller that is a dialog holds the list as
    // its own window while it is shown, so that the list stays usable beside
    // a modal dialog; afterwards the list goes back to the main window.
    void Popup(QWidget *caller, const QPoint &mouse, const QString &catId, TPickTarget target, bool inSplit = false);
    // The import rule window borrows the list: a pick writes nothing, locates
    // the main data module's category row and (when the rule window is the
    // caller) leaves the list open and calls setButtonStatus.
    void SetFormImportRule(QWidget *form, std::function<void()> setButtonStatus);

    // ---- operations ----
    void Reload();
    // Selects the tab of the current row's TYPEMAIN, then applies it.
    void SelectTab();
    // A tab click: the tab's filter, the first row.
    void TabClick(int index);
    // A click on a row (the picker's pick); nothing in manage mode.
    void RowClick(int row);
    // Return or a double-click on a row: the pick as a click, in manage
    // mode "Edit".
    void RowChosen(int row);
    void btnAddCatClick();
    void btnEditClick();
    void btnDeleteUnusedClick();
    void btnImportCatClick();
    void btnSplitClick();
    void btnCloseClick();
    // Centres the list on its screen and stores the place.
    void Center();
    // Makes the list's row of catId current; false when it is not shown.
    bool LocateRow(const QString &catId);

    // The rows shown, in order.
    int RowCount() const;
    QString RowCatID(int row) const;
    QString RowCategory(int row) const;
    int CurrentRow() const;

    // ---- state ----
    bool bEditing = false;      // manage mode: a click picks nothing
    bool bInSplit = false;      // the pick goes to split lines
    bool CalledFromRule = false;
    QWidget *CalledFrom = nullptr;
    QWidget *frmImportRule = nullptr;

    // ---- what the main window gives ----
    // The category dialog on a CATEGORY row in edit; true for OK.
    std::function<bool(kv::db::DataSet &category, const std::function<void()> &store)> CategoryWindow;
    // The main window's AddCategory (true when a row was added).
    std::function<bool()> AddCategory;
    // The main window's split action; "Split" is shown only when set.
    std::function<void()> SplitAction;
    // The category file import window; "Import Categories" is shown only when set.
    std::function<void()> ImportCategories;

    QTabBar *Tabs;
    QTableView *Grid;
    QPushButton *btnClose, *btnImportCat, *btnEdit, *btnSplit, *btnDeleteUnused, *btnAddCat;

protected:
    void showEvent(QShowEvent *e) override;  // FormShow
    void hideEvent(QHideEvent *e) override;  // FormCloseQuery, FormClose
    void moveEvent(QMoveEvent *e) override;  // WMMoving
    // The dialog that holds the list closes: the list goes first.
    // Also Return on the rows (RowChosen).
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void fill();
    void storePlace();
    // Back to the stored place (when one is stored), kept on the screen.
    void restorePlace();
    void showMissing();
    // The current row of the main data module's category dataset, located
    // on catId (the filter switched off when it hides the row).
    bool locateMain(const QString &catId);
    // Makes the first row whose name begins with typed_ current.
    void findTyped();

    TDM &dm_;
    QWidget *mainWindow_;
    std::unique_ptr<kv::db::Table> table_;
    QStandardItemModel *model_;
    TPickTarget target_;
    std::function<void()> setButtonStatus_;
    bool placing_ = false;
    QWidget *holder_ = nullptr; // the dialog that holds the list while shown
    QString typed_;             // the name typed so far
};

} // namespace kv::desktop
