#pragma once
#include <memory>
// The loan calculator "Loan Calculator" and the savings calculator "Savings
// Calculator": amount, rate and years as text boxes; every input change
// calculates again, and a refused input blanks the results. Why is told by
// the standard error message when the person leaves the box or presses
// Enter in it, never while typing (TCalcBoxes). The loan calculator's date
// box is hidden and holds today; the savings calculator shows it ("Start
// date") and starts at 8.0 %.
#include "desktop/dialogs/calculators/LoanCalcPanel.h"

#include <QDialog>

class QLineEdit;

namespace kv::desktop {

class TDateBox;

class TfrmLoanCalculator : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLoanCalculator(const TWindowServices &services, QWidget *parent = nullptr);

    // Reads the inputs and calculates; why the results are blank, if they are.
    std::optional<QString> Calculate();

    QLineEdit *EdtPrincipal; // "Loan Amount"
    QLineEdit *EdtRate;      // "Interest Rate (%)"
    QLineEdit *EdtYears;     // "Terms, years"
    TDateBox *cxDateEdit1;  // hidden in the loan calculator
    TLoanCalcPanel *Results;
    // Owned here, not by the window: its watching ends with the window's own
    // members, before the base window hides and its boxes are left.
    std::unique_ptr<TCalcBoxes> Boxes;

protected:
    TfrmLoanCalculator(const TWindowServices &services, TScheduleKind kind, QWidget *parent);

private:
    void Build(const TWindowServices &services, TScheduleKind kind);
};

class TfrmSavingsCalculator : public TfrmLoanCalculator {
    Q_OBJECT
public:
    explicit TfrmSavingsCalculator(const TWindowServices &services, QWidget *parent = nullptr);
};

} // namespace kv::desktop
