#pragma once
// The register page TabPersonal ("Personal Cash Flow"): the transactions of
// one account in a grouped grid, edited in place. The page reads its account
// through its own query, bound to the ACCOUNTID it was given (GotoAccount),
// and writes every change in one transaction with the account's end balance
// (the register's gate, data/RegisterRows.h). Payments are typed positive in "Payment" and
// stored negated by that column; amounts are expressions over exact Money.
#include "desktop/dialogs/categories/CategoryChoice.h"
#include "desktop/pages/Pages.h"
#include "desktop/pages/register/RegisterPeriod.h"
#include "desktop/pages/PageBase.h"
#include "desktop/widgets/DataSetModel.h"
#include "desktop/widgets/PropertiesStore.h"
#include "desktop/widgets/RegisterColumns.h"

#include "SqlDataSet.h"

#include <QHash>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QTabWidget;
class QToolBar;
class QAction;

namespace kv::desktop {

class TGroupedGrid;
class TMoneyDelegate;

class TRegisterPage : public TPageBase {
    Q_OBJECT
public:
    TRegisterPage(TPageHost &host, const TPageEntry &entry, QWidget *parent = nullptr);
    ~TRegisterPage() override;

    // Shows the transactions of the account. An account that cannot be read
    // is told in an error box and leaves the register empty, on no account.
    void GotoAccount(const QString &accountID) override;
    // The account shown, while it is one of the open data file's: none once
    // another file was opened and the register has not read it yet.
    QString CurrentAccountID() const override;
    bool ShowsAccounts() const override { return true; }
    // ACCOUNTS.ENDBALANCE of the register's account := the exact sum of its
    // live rows; returns it (nothing while balance updates are off or busy).
    std::optional<kv::Money> UpdateSummary();
    // " <text> - <data file>" as the ribbon caption; nothing for "Reports".
    void SetPanelCaption(const QString &text);
    // Shows the Loan page beside Payments for a loan or mortgage account.
    void SelectType(const QString &accountType);

    // ---- commands ----
    // A new transaction of the account, dated today, focused on its Date.
    void ActionNewTransactionExecute();
    // "New Transaction": a new row of the account in the new-transaction
    // form; posted on OK, removed again otherwise. Its category button
    // chooses for that row alone.
    void btnNewTransClick();
    // The form's window; tests replace it.
    std::function<int(class TfrmNewTrans &)> ShowNewTrans;
    // Deletes the selected transactions after the question (DeleteTransactions).
    void Deleteselectedentries1Click();
    // The category of the current row: the split editor for a split
    // transaction, else the category list for the current row.
    // typed: a text typed on the cell, which the list finds.
    void PopupCatList(const QString &typed = {});
    // "Category": one choice for every selected row.
    void btnSelectMultiCategoryClick();
    // Writes the category into the current row (justCurrent) or every selected
    // row, all in one transaction; a failure writes none.
    void ReplaceCatList(const TCategoryChoice &choice, bool justCurrent = false);
    // The split editor for the current row; the row changes only when the
    // editor saves its lines.
    void dxBarSplitClick();
    void SetPeriod(TRegisterPeriod period);
    TRegisterPeriod Period() const { return period_; }
    // "Default" or "Sub Category".
    void SetView(const QString &view);
    void RecalculateBalance() { UpdateSummary(); }
    // Escape on the main window: cancels a pending edit or insert of the
    // register's rows and of PERSONAL.
    void AbortPending();

    // ---- what tests and other windows reach ----
    TGroupedGrid *Grid() const { return grid_; }
    TDataSetModel *Model() const { return model_.get(); }
    kv::db::Query &Transactions() { return trans_; }
    QComboBox *AccountCombo() const { return accountCombo_; }
    QComboBox *PeriodCombo() const { return periodCombo_; }
    QComboBox *ViewCombo() const { return viewCombo_; }
    QTabWidget *InnerPages() const { return cxPageControl3; }
    // The Loan page.
    class THomePayoff *HomePayoff() const { return homePayoff_; }
    QLabel *BalanceLabel() const { return balance_; }
    class TRegisterAttachments *Attachments() const { return attachments_; }
    // The ATTACHMENTS button: the attachment panel shows the data file's folder.
    void SetAttachPath();
    // Model columns by caption.
    int Column(const QString &caption) const { return model_->ColumnOf(caption); }
    // The category pick; by default the main window's category list at the
    // mouse (PickCategory), for the split editor too.
    std::function<std::optional<TCategoryChoice>(QWidget *parent, const QString &currentCatID)> ChooseCategory;
    // Opens the split editor on a transaction; true when it saved.
    std::function<bool(QWidget *parent, const QString &accountID, const QString &transID)> EditSplits;

    void Refresh() override;
    QWidget *DefaultFocus() override;
    QAbstractItemView *CountedGrid() const override;
    // The column layout is read from KestrovaMain.ini when the window is
    // first shown and stored there when it closes (only one that was read).
    void WindowShown() override;
    void WindowClosing() override;
    // The register's bar is shown exactly when the data file has an account.
    void AccountsPresent(bool any) override;
    // The Accounts group: the page shown, and its account read again unless
    // the account list is opening another one.
    void ShowByGroup() override;
    // The category table holds every category while the page shows.
    void Entering() override;

    // The register's column layout (KestrovaMain.ini, kRegisterView).
    QList<TStoredColumn> Layout = RegisterViewColumns();

signals:
    // The end balance of an account changed (account lists re-read).
    void BalanceChanged(const QString &accountID);

private:
    QList<TModelColumn> Columns();
    // The column layout kept by the main window: applied once, followed after.
    void ApplyLayout();
    // Keeps Date to Balance inside the view (FitRegisterColumns).
    void FitColumns();
    // Runs work and the end balance in one transaction, then refreshes what
    // follows. A try that meets another writer's rows fails at once and runs
    // again a few times; then EConcurrentChange (plain words). work runs again
    // only when it posted no row of the grid before it failed. Returns the
    // account's end balance when it was brought in line.
    std::optional<kv::Money> Write(const std::function<void()> &work);
    // A cell's write failed or was refused: the grid is read again, its
    // current cell kept, and the reason shown. Runs after the view's commit.
    void ReportFailedWrite(const QString &why);
    // After a write, once the view's commit has returned: a grid that holds
    // every row of its period but not as the file does (another program added,
    // removed or changed rows) reads them again, on the same cell.
    void ReadAgainIfChangedElsewhere();
    void FillAccounts();
    void ReadCategoryTypes();
    // Reads the account's rows of the period (as the grid asks for them).
    void OpenRows();
    // The period's sum as stored, for the footer while rows are still to be read.
    void ReadPeriodTotal();
    void ApplyFilter();
    // The row of a transaction, reading on as far as needed; -1: not in the period.
    int RowOfTransId(const QString &id);
    // Every row of the period, read and selected.
    void SelectAll();
    // The account's balance as stored, or (fromRows) as the sum of its live
    // rows, for a balance that could not be written.
    void ShowBalance(bool fromRows = false);
    QString TransIdOfRow(int row);
    bool IsSplit(int row);
    bool eventFilter(QObject *watched, QEvent *event) override;

    kv::db::Query trans_;
    bool busyGoto_ = false, busyUpdate_ = false;
    bool layoutRead_ = false; // Layout came from the file (or there was none)
    bool closing_ = false;    // the host is being destroyed: the layout is no longer followed
    std::unique_ptr<TDataSetModel> model_;
    TGroupedGrid *grid_ = nullptr;
    QWidget *hostWindow_ = nullptr; // the host's window, whose keys the page filters
    TMoneyDelegate *money_ = nullptr;
    class TRegisterAttachments *attachments_ = nullptr;
    QTabWidget *cxPageControl3 = nullptr;
    class THomePayoff *homePayoff_ = nullptr;
    QComboBox *accountCombo_ = nullptr, *periodCombo_ = nullptr, *viewCombo_ = nullptr;
    QLabel *balance_ = nullptr, *groupBox_ = nullptr;
    QString account_;
    QString accountFile_; // the data file account_ belongs to
    TRegisterPeriod period_ = TRegisterPeriod::ThisMonth;
    QHash<QString, QString> catTypes_; // CATID -> CATEGORY.TYPE
    bool layoutApplied_ = false;
    int posts_ = 0; // rows of the grid posted so far
    bool checkQueued_ = false; // ReadAgainIfChangedElsewhere is on its way
    QString freshRow_; // the row Ctrl+N just made, until the next key
    std::optional<kv::Money> periodTotal_;
    // The stored names of the model's columns (KestrovaMain.ini).
    QStringList storedNames_;
};

} // namespace kv::desktop
