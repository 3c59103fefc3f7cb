/*
 * Builds the mortgage calculator window: amount, rate, years and closing-date boxes sit above an
 * error line and a results panel with charts. A TCalcBoxes watches all the boxes, and its tell
 * callback writes the reason into LblError rather than raising a message. Calculate checks the
 * date first, then lets the panel compute, and withholds the panel's reason while the rate box is
 * blank.
 */
#include "desktop/dialogs/calculators/MortgageCalculator.h"

#include "desktop/platform/DeskFuncs.h"
#include "desktop/widgets/WindowServices.h"
#include "Clock.h"

#include "desktop/widgets/DateBox.h"
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::desktop {

TfrmMortgageCalculator::TfrmMortgageCalculator(const TWindowServices &services, QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmMortgageCalculator"));
    setWindowTitle(QStringLiteral("Mortgage Calculator"));
    auto *v = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    EdtPrincipal = NewAmountBox(services, this);
    // No starting text: the rate box opens empty.
    EdtRate = NewRateBox(this);
    EdtYears = NewYearsTextBox(this, QStringLiteral("30"));
    cxDateEdit1 = NewDateBox(QStringLiteral("cxDateEdit1"), kv::Clock::today(), services, this);
    form->addRow(QStringLiteral("Loan Amount"), EdtPrincipal);
    form->addRow(QStringLiteral("Interest Rate (%)"), EdtRate);
    form->addRow(QStringLiteral("Terms, years"), EdtYears);
    form->addRow(QStringLiteral("Closing Date"), cxDateEdit1);
    v->addLayout(form);
    LblError = NewErrorLine(this);
    v->addWidget(LblError);
    // true: this panel also draws the payoff line chart and the details pie chart.
    Results = new TLoanCalcPanel(TScheduleKind::Mortgage, true, services, this);
    v->addWidget(Results, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Enter finishes a box (and says what is wrong with it); it does not close.
    buttons->button(QDialogButtonBox::Close)->setAutoDefault(false);
    v->addWidget(buttons);
    resize(1100, 720);

    // An empty reason sets an empty text, which is how the label is cleared.
    Boxes = std::make_unique<TCalcBoxes>(nullptr, [this] { return Calculate(); }, [this](const QString &reason) { LblError->setText(reason); });
    Boxes->Watch(EdtPrincipal);
    Boxes->Watch(EdtRate);
    Boxes->Watch(EdtYears);
    Boxes->Watch(cxDateEdit1);
    SetLanguage(this);
    // The rate box is empty here, so whatever the panel refuses at opening is withheld.
    Calculate();
}

std::optional<QString> TfrmMortgageCalculator::Calculate() {
    QString why;
    const std::optional<QDate> start = CalcDate(cxDateEdit1, &why);
    if (!start) {
        Results->Blank();
        return why;
    }
    // The panel runs even with a blank rate and fills or blanks its results itself; only its
    // reason is judged below.
    const std::optional<QString> refusal = Results->Calculate({EdtPrincipal->text(), EdtRate->text(), EdtYears->text(), *start});
    // An empty rate box waits for its value.
    if (EdtRate->text().trimmed().isEmpty()) return std::nullopt;
    return refusal;
}

} // namespace kv::desktop
