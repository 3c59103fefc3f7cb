/*
 * Builds the loan and savings calculator windows with one shared constructor. The savings window
 * is the loan window built with the Savings schedule kind, which gives it its name and title,
 * starts its rate at 8.0 and shows the start-date row. Build lays out the input boxes above a
 * results panel without charts, then hands the boxes to a TCalcBoxes watcher. The watcher's
 * calculate callback is Calculate, and its tell callback raises an error message for any non-empty
 * reason. Calculate reads the date box first and passes the typed texts to the panel only once a
 * date is read.
 */
#include "desktop/dialogs/calculators/LoanCalculator.h"

#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/widgets/WindowServices.h"
#include "Clock.h"

#include "desktop/widgets/DateBox.h"
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::desktop {

TfrmLoanCalculator::TfrmLoanCalculator(const TWindowServices &services, QWidget *parent)
    : TfrmLoanCalculator(services, TScheduleKind::Loan, parent) {}

// The schedule kind is chosen here, so a subclass decides which columns and defaults it gets.
TfrmLoanCalculator::TfrmLoanCalculator(const TWindowServices &services, TScheduleKind kind, QWidget *parent)
    : QDialog(parent) {
    Build(services, kind);
}

void TfrmLoanCalculator::Build(const TWindowServices &services, TScheduleKind kind) {
    const bool savings = kind == TScheduleKind::Savings;
    setObjectName(savings ? QStringLiteral("frmSavingsCalculator") : QStringLiteral("frmLoanCalculator"));
    setWindowTitle(savings ? QStringLiteral("Savings Calculator") : QStringLiteral("Loan Calculator"));
    auto *v = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    EdtPrincipal = NewAmountBox(services, this);
    EdtRate = NewRateBox(this, savings ? QStringLiteral("8.0") : QStringLiteral("5"));
    EdtYears = NewYearsTextBox(this, QStringLiteral("30"));
    cxDateEdit1 = NewDateBox(QStringLiteral("cxDateEdit1"), kv::Clock::today(), services, this);
    form->addRow(QStringLiteral("Loan Amount"), EdtPrincipal);
    form->addRow(QStringLiteral("Interest Rate (%)"), EdtRate);
    form->addRow(QStringLiteral("Terms, years"), EdtYears);
    form->addRow(QStringLiteral("Start date"), cxDateEdit1);
    // The loan calculator hides this row, but the box is still watched and read, so its schedule
    // starts from today.
    form->setRowVisible(cxDateEdit1, savings);
    v->addLayout(form);
    // false: this panel is built without the two payoff charts.
    Results = new TLoanCalcPanel(kind, false, services, this);
    v->addWidget(Results, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Enter finishes a box (and says what is wrong with it); it does not close.
    buttons->button(QDialogButtonBox::Close)->setAutoDefault(false);
    v->addWidget(buttons);
    resize(820, 640);

    // Made without a Qt parent, so the unique_ptr alone owns the watcher; an empty reason is
    // ignored because a shown message has nothing to clear.
    Boxes = std::make_unique<TCalcBoxes>(nullptr, [this] { return Calculate(); }, [this](const QString &reason) {
        if (!reason.isEmpty()) ShowError(reason, this);
    });
    for (QLineEdit *box : {EdtPrincipal, EdtRate, EdtYears}) Boxes->Watch(box);
    Boxes->Watch(cxDateEdit1);
    SetLanguage(this);
    // Fills the results at opening; the returned reason is dropped, so nothing is told before the
    // person touches a box.
    Calculate();
}

std::optional<QString> TfrmLoanCalculator::Calculate() {
    QString why;
    const std::optional<QDate> start = CalcDate(cxDateEdit1, &why);
    // An unreadable date blanks the panel here, because the panel's own Calculate is never reached
    // on this path.
    if (!start) {
        Results->Blank();
        return why;
    }
    // The texts go over as typed; the panel parses them and blanks itself on a refusal.
    return Results->Calculate({EdtPrincipal->text(), EdtRate->text(), EdtYears->text(), *start});
}

TfrmSavingsCalculator::TfrmSavingsCalculator(const TWindowServices &services, QWidget *parent)
    : TfrmLoanCalculator(services, TScheduleKind::Savings, parent) {}

} // namespace kv::desktop
