#pragma once
// The reconciliation window "Reconcile": the live transactions of one
// account, payments (AMOUNT 0 or less) on the left and deposits (0 or more)
// on the right, each pane read by the window's own query. A click in the "C"
// column toggles the row's PAYTYPE (1 becomes 0, 0 and 2 become 1) in the
// data file at once and recomputes the account's balance. Under each pane
// the cleared (PAYTYPE 1) and uncleared sums; in the bottom bar the
// beginning balance (0: every row of the account is listed), the current
// balance (beginning plus cleared deposits less cleared payments), the
// target balance typed by the user and the difference (target less
// current). "New", "Edit", "Delete", "Unmark all", "Finish later" and "Done"
// have no behaviour and stay disabled.
#include "Money.h"

#include <QDialog>
#include <QList>

class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTableWidget;

namespace kv::desktop {

class TDM;
class TWindowServices;

class TfrmReconcile : public QDialog {
    Q_OBJECT
public:
    TfrmReconcile(TDM &dm, const QString &accountID, const TWindowServices &services, QWidget *parent = nullptr);

    // Reads both panes again, keeping each pane's current row.
    void Refresh();
    // Toggles the cleared mark of a transaction of the account; false when
    // the row is gone or not the account's (nothing written then).
    bool Toggle(const QString &transID);

    // One pane's rows and sums.
    struct TPane {
        QTableWidget *Grid = nullptr;
        QLabel *Cleared = nullptr;
        QLabel *Uncleared = nullptr;
        kv::Money ClearedSum, UnclearedSum; // of the shown amounts (payments as positive values)
        bool Payments = false;
    };
    TPane Payments, Deposits;
    QLabel *LblBeginning, *LblCurrent, *LblDifference;
    QLineEdit *EdtTarget;
    QPushButton *BtnNew, *BtnEdit, *BtnDelete, *BtnUnmarkAll, *BtnFinishLater, *BtnDone;
    QSplitter *Splitter;

    kv::Money Current() const { return current_; }
    // Empty while the target is no amount.
    std::optional<kv::Money> Difference() const;

protected:
    void resizeEvent(QResizeEvent *e) override; // Panel1Resize

private:
    void Fill(TPane &pane);
    void ShowTotals();
    QWidget *BuildPane(TPane &pane, const QString &caption);

    TDM &dm_;
    QString accountID_;
    const TWindowServices &services_;
    kv::Money current_;
};

} // namespace kv::desktop
