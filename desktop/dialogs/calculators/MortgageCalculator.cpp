#include "desktop/dialogs/calculators/MortgageCalculator.h"

#include "desktop/platform/DeskFuncs.h"
#include "desktop/shell/WindowServices.h"
#include "Clock.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kv::desktop {

TfrmMortgageCalculator::TfrmMortgageCalculator(const TWindowServices &services, QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmMortgageCalculator"));
    setWindowTitle(QStringLiteral("Mortgage Calculator"));
    auto *v = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    EdtPrincipal = NewAmountBox(services, this);
    EdtRate = NewRateBox(this);
    EdtYears = NewYearsBox(this);
    EdtYears->setValue(30);
    cxDateEdit1 = NewDateBox(QStringLiteral("cxDateEdit1"), kv::Clock::today(), services, this);
    form->addRow(QStringLiteral("Loan Amount"), EdtPrincipal);
    form->addRow(QStringLiteral("Interest Rate (%)"), EdtRate);
    form->addRow(QStringLiteral("Terms, years"), EdtYears);
    form->addRow(QStringLiteral("Closing Date"), cxDateEdit1);
    v->addLayout(form);
    LblError = NewErrorLine(this);
    v->addWidget(LblError);
    Results = new TLoanCalcPanel(TScheduleKind::Mortgage, true, services, this);
    v->addWidget(Results, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(buttons);
    resize(1100, 720);

    connect(EdtPrincipal, &QLineEdit::textChanged, this, &TfrmMortgageCalculator::Calculate);
    connect(EdtRate, &QLineEdit::textChanged, this, &TfrmMortgageCalculator::Calculate);
    connect(EdtYears, &QSpinBox::valueChanged, this, &TfrmMortgageCalculator::Calculate);
    connect(cxDateEdit1, &QDateEdit::dateChanged, this, &TfrmMortgageCalculator::Calculate);
    SetLanguage(this);
    Calculate();
}

void TfrmMortgageCalculator::Calculate() {
    const std::optional<QString> refusal =
        Results->Calculate({EdtPrincipal->text(), EdtRate->text(), QString::number(EdtYears->value()), cxDateEdit1->date()});
    // An empty rate box waits for its value; anything else refused says why.
    LblError->setText(EdtRate->text().trimmed().isEmpty() ? QString() : refusal.value_or(QString()));
}

} // namespace kv::desktop
