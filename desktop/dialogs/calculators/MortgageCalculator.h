#pragma once
#include <memory>
// The mortgage calculator "Mortgage Calculator": amount, rate, years (30 at
// start, at most 100; "2.5" is thirty months, a text that is no number is
// refused in words) and closing date (today at start); every change
// of an input calculates again, and a refused input blanks the results. Why
// is said beside them when the person leaves the box or presses Enter in it,
// never while typing (TCalcBoxes); an empty rate box is not told.
#include "desktop/dialogs/calculators/LoanCalcPanel.h"

#include <QDialog>

class QLabel;
class QLineEdit;

namespace kv::desktop {

class TDateBox;

class TfrmMortgageCalculator : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMortgageCalculator(const TWindowServices &services, QWidget *parent = nullptr);

    // Reads the inputs and calculates (FormCreate and every input change);
    // why the results are blank, if they are and the rate box is not empty.
    std::optional<QString> Calculate();

    QLineEdit *EdtPrincipal; // "Loan Amount"
    QLineEdit *EdtRate;      // "Interest Rate (%)"
    QLineEdit *EdtYears;     // "Terms, years"
    TDateBox *cxDateEdit1;  // "Closing Date"
    QLabel *LblError;        // why the results are blank
    TLoanCalcPanel *Results;
    // Owned here, not by the window: its watching ends with the window's own
    // members, before the base window hides and its boxes are left.
    std::unique_ptr<TCalcBoxes> Boxes;
};

} // namespace kv::desktop
