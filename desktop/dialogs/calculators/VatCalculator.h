#pragma once
// The VAT calculator "VAT Calculator": one value read as net, gross and VAT
// amount for a rate in percent, through TVATCalculator. "Calculate" computes
// all six results before it shows any: a refused value or rate blanks every
// result and shows the standard error message; at a rate of 0 the two boxes
// that start from a VAT amount stay empty.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace kv::desktop {

class TWindowServices;

class TfrmVatCalculator : public QDialog {
    Q_OBJECT
public:
    explicit TfrmVatCalculator(const TWindowServices &services, QWidget *parent = nullptr);

    // "Calculate" (Button1Click). False when an input was refused.
    bool Button1Click();

    QLineEdit *edValue;
    QLineEdit *edVat;
    QPushButton *Button1;
    QLineEdit *ledVat, *ledGross, *ledNet, *ledVatFromGross, *ledNetFromVat, *ledGrossFromVat;

private:
    const TWindowServices &services_;
};

} // namespace kv::desktop
