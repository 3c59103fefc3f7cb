#pragma once
#include <memory>
// The home payoff of the register's "Loan" page: one account's loan values
// ("Original balance", "Current interest rate", "Total length of loan" in
// years up to 100, "Opening date") with the payment, the schedule and the two
// payoff charts. It works on its own copy of the account's ACCOUNTS row:
// edits calculate again at once and reach the row only through "Save" (one
// UPDATE of the loan columns and the payment), "Cancel" reads the row again.
// Accounts whose TYPE is not "Mortgage" or "Loan or Liability" show nothing.
#include "desktop/dialogs/calculators/LoanCalcPanel.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kv::desktop {

class TDateBox;

class TDM;

class THomePayoff : public QWidget {
    Q_OBJECT
public:
    THomePayoff(TDM &dm, const TWindowServices &services, QWidget *parent = nullptr);

    // Shows the account (re-read); the page calls it when it becomes active.
    void SetAccount(const QString &accountID);
    QString AccountID() const { return accountID_; }
    // True when the account is a loan whose values are shown.
    bool IsLoan() const { return loan_; }
    // Calculates from the inputs and says why the results are blank, if
    // they are. A change in a box calculates quietly; leaving the box tells
    // (Boxes).
    void Recalc();
    // Writes the inputs and the payment into the account row; false when the
    // inputs are refused or the row is gone (nothing written then).
    bool Post();
    // Reads the account row again, dropping unsaved edits.
    void Cancel();
    bool Modified() const { return modified_; }

    QLineEdit *EdtPrincipal; // "Original balance" (LOANPURCHASEPRICE)
    QLineEdit *EdtRate;      // "Current interest rate" (INTRATE)
    QSpinBox *EdtYears;      // "Total length of loan" (LOANLENGTH)
    TDateBox *EdtStart;     // "Opening date" (STARTDATE)
    QLineEdit *EdtPayment;   // the payment (LOANMONTHLYPAY)
    QLabel *LblError;
    QPushButton *BtnSave, *BtnCancel;
    TLoanCalcPanel *Results;
    // Owned here, not by the window: its watching ends with the window's own
    // members, before the base window hides and its boxes are left.
    std::unique_ptr<TCalcBoxes> Boxes;

private:
    void Load();
    std::optional<QString> calculate();
    void SetModified(bool on);

    TDM &dm_;
    const TWindowServices &services_;
    QString accountID_;
    bool loan_ = false;
    bool loading_ = false;
    bool modified_ = false;
    bool termRefused_ = false; // the stored term is beyond the cap and unchanged
};

} // namespace kv::desktop
