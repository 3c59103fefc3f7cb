/*
 * Shows and edits the loan columns of one ACCOUNTS row (original balance, rate, term in years,
 * opening date) and recalculates the payment, schedule and charts through a TLoanCalcPanel.
 * SetAccount and Cancel both go through Load. Load reads the row, decides from TYPE whether it is
 * a loan, fills the boxes with loading_ raised, and then calculates once. TCalcBoxes watches the
 * four boxes and calls calculate on each change, while the edited signals mark the page modified;
 * Save is enabled only when the page is modified and a result exists. Post recalculates, writes
 * the inputs and the payment in one UPDATE, and clears the modified state.
 */
#include "desktop/dialogs/calculators/HomePayoff.h"

#include "desktop/data/DeskDatamod.h"
#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/widgets/WindowServices.h"
#include "data/LiveRows.h"
#include "data/WriteTries.h"
#include "Clock.h"
#include "Transaction.h"

#include "desktop/widgets/DateBox.h"
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace kv::desktop {

using kv::Money;

THomePayoff::THomePayoff(TDM &dm, const TWindowServices &services, QWidget *parent)
    : QWidget(parent), dm_(dm), services_(services) {
    setObjectName(QStringLiteral("HomePayoff"));
    auto *v = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    EdtPrincipal = NewAmountBox(services, this);
    EdtRate = NewRateBox(this);
    EdtYears = NewYearsBox(this);
    EdtStart = NewDateBox(QStringLiteral("EdtStart"), QDate(), services, this);
    EdtPayment = new QLineEdit(this);
    EdtPayment->setObjectName(QStringLiteral("EdtPayment"));
    EdtPayment->setReadOnly(true);
    EdtPayment->setAlignment(Qt::AlignRight);
    form->addRow(QStringLiteral("Original balance"), EdtPrincipal);
    form->addRow(QStringLiteral("Current interest rate"), EdtRate);
    form->addRow(QStringLiteral("Total length of loan"), EdtYears);
    form->addRow(QStringLiteral("Opening date"), EdtStart);
    form->addRow(QStringLiteral("Monthly payment"), EdtPayment);
    auto *top = new QHBoxLayout;
    top->addLayout(form);
    auto *buttons = new QVBoxLayout;
    BtnSave = new QPushButton(QStringLiteral("Save"), this);
    BtnSave->setObjectName(QStringLiteral("BtnSave"));
    BtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    buttons->addWidget(BtnSave);
    buttons->addWidget(BtnCancel);
    buttons->addStretch();
    top->addLayout(buttons);
    top->addStretch();
    v->addLayout(top);
    LblError = NewErrorLine(this);
    v->addWidget(LblError);
    Results = new TLoanCalcPanel(TScheduleKind::Mortgage, true, services, this);
    v->addWidget(Results, 1);

    // Any change to the years box after loading lifts the refusal of a stored term above the box's
    // maximum, since the box now holds a value in range.
    connect(EdtYears, &QSpinBox::valueChanged, this, [this] {
        if (!loading_) termRefused_ = false;
    });
    // Only user edits mark the page modified; Load's own setText and setValue calls run with
    // loading_ raised.
    auto edited = [this] {
        if (!loading_) SetModified(true);
    };
    connect(EdtPrincipal, &QLineEdit::textEdited, this, edited);
    connect(EdtRate, &QLineEdit::textEdited, this, edited);
    connect(EdtYears, &QSpinBox::valueChanged, this, edited);
    connect(EdtStart, &TDateBox::dateChanged, this, edited);
    // Boxes has no Qt parent because the unique_ptr member owns it. Its calculate refreshes the
    // results, and its tell puts the refusal, or an empty text, on the error line.
    Boxes = std::make_unique<TCalcBoxes>(nullptr, [this] { return calculate(); }, [this](const QString &reason) { LblError->setText(reason); });
    Boxes->Watch(EdtPrincipal);
    Boxes->Watch(EdtRate);
    Boxes->Watch(EdtYears);
    Boxes->Watch(EdtStart);
    // A refusal of the data file is told; the row keeps what it held.
    auto guarded = [this](auto work) {
        return [this, work] {
            try {
                work();
            } catch (const std::exception &e) {
                ShowError(QString::fromUtf8(e.what()), this);
            }
        };
    };
    connect(BtnSave, &QPushButton::clicked, this, guarded([this] { Post(); }));
    connect(BtnCancel, &QPushButton::clicked, this, guarded([this] { Cancel(); }));
    SetLanguage(this);
    SetAccount(QString());
}

void THomePayoff::SetModified(bool on) {
    modified_ = on;
    // Save needs both an unsaved change and a current result; Cancel needs only the change.
    BtnSave->setEnabled(on && Results->Result().has_value());
    BtnCancel->setEnabled(on);
}

void THomePayoff::SetAccount(const QString &accountID) {
    accountID_ = accountID;
    Load();
}

void THomePayoff::Cancel() { Load(); }

void THomePayoff::Load() {
    loading_ = true;
    QVector<QVariantList> rows;
    if (!accountID_.isEmpty())
        rows = dm_.IBDatabase1.rows(QStringLiteral("SELECT TYPE, LOANPURCHASEPRICE, INTRATE, LOANLENGTH, STARTDATE FROM ACCOUNTS "
                                                   "WHERE ACCOUNTID = ? AND " KV_LIVE_ROWS),
                                    {accountID_});
    // No account, or no row matched by the query, gives an empty type and with it the blank,
    // disabled page.
    const QString type = rows.isEmpty() ? QString() : rows[0][0].toString().trimmed();
    loan_ = type == u"Mortgage" || type == u"Loan or Liability";
    for (QWidget *w : std::initializer_list<QWidget *>{EdtPrincipal, EdtRate, EdtYears, EdtStart}) w->setEnabled(loan_);
    if (loan_) {
        const QVariantList &r = rows[0];
        const TFormatSettings &fs = services_.Formats();
        // Values use the format's decimal separator, and a null column shows as an empty box. The
        // rate uses 'g' with 15 significant digits, so a stored 4.5 shows as 4,5 under a comma
        // separator.
        EdtPrincipal->setText(r[1].isNull() ? QString() : r[1].value<Money>().toFixed(2, fs.DecimalSeparator));
        EdtRate->setText(r[2].isNull() ? QString() : QString::number(r[2].toDouble(), 'g', 15).replace(u'.', fs.DecimalSeparator));
        // A stored length beyond the cap shows as the cap and is refused until changed.
        const qint64 years = r[3].isNull() ? 0 : r[3].toLongLong();
        EdtYears->setValue(int(std::min<qint64>(years, EdtYears->maximum())));
        EdtStart->setDate(r[4].toDate());
        // This is set after setValue, whose valueChanged is ignored while loading_ is raised. For
        // example, a stored 150 years shows as the maximum and is refused until the user changes
        // the box.
        termRefused_ = years > EdtYears->maximum();
        // loading_ is lowered before Recalc because calculate returns nothing while loading.
        loading_ = false;
        Recalc();
    } else {
        EdtPrincipal->clear();
        EdtRate->clear();
        EdtYears->setValue(0);
        EdtStart->setDate(QDate());
        Results->Blank();
        EdtPayment->clear();
        LblError->clear();
        loading_ = false;
    }
    // Load always ends unmodified, so Save and Cancel stay disabled until the next edit.
    SetModified(false);
}

// Told validates and reports on the error line, unlike the quiet recalculation that follows each
// change.
void THomePayoff::Recalc() { Boxes->Told(); }

std::optional<QString> THomePayoff::calculate() {
    // Load calculates once, when every box holds the account's value.
    if (!loan_ || loading_) return std::nullopt;
    std::optional<QString> refusal;
    QString why;
    // The checks run in order and stop at the first refusal: refused term, empty rate, empty date,
    // unreadable date, and then the panel's own calculation.
    if (termRefused_) refusal = QStringLiteral("The term of the loan must be 100 years or less");
    else if (EdtRate->text().trimmed().isEmpty()) refusal = QStringLiteral("The interest rate is empty");
    else if (EdtStart->text().trimmed().isEmpty()) refusal = QStringLiteral("The opening date is empty");
    else if (!CalcDate(EdtStart, &why)) refusal = why;
    else refusal = Results->Calculate({EdtPrincipal->text(), EdtRate->text(), QString::number(EdtYears->value()), EdtStart->date()});
    // Refusals found before the panel calculates still need the panel blanked, so the payment box
    // below also empties.
    if (refusal) Results->Blank();
    EdtPayment->setText(Results->Result() ? AmountText(Results->Result()->Payment, services_.Formats()) : QString());
    BtnSave->setEnabled(modified_ && Results->Result().has_value());
    return refusal;
}

bool THomePayoff::Post() {
    Recalc();
    // A non-loan account, or a calculation that was refused, writes nothing.
    if (!loan_ || !Results->Result()) return false;
    // The texts are read again so the written values match the ones just calculated; if either
    // cannot be read, nothing is written.
    const std::optional<Money> amount = CalcAmount(EdtPrincipal->text(), services_);
    const std::optional<double> rate = CalcNumber(EdtRate->text(), services_);
    if (!amount || !rate) return false;
    // The principal is stored rounded to 2 decimals, and DIRTY and MODIFIED are set with it. Only
    // the row matched by the id and the live-row condition is updated.
    const int written = RunShortWrite(dm_.IBDatabase1, [&] {
        return dm_.IBDatabase1.execute(
            QStringLiteral("UPDATE ACCOUNTS SET LOANPURCHASEPRICE = ?, INTRATE = ?, LOANLENGTH = ?, STARTDATE = ?, "
                           "LOANMONTHLYPAY = ?, DIRTY = 1, MODIFIED = ? WHERE ACCOUNTID = ? AND " KV_LIVE_ROWS),
            {QVariant::fromValue(amount->rounded(2)), *rate, EdtYears->value(), EdtStart->date(),
             QVariant::fromValue(Results->Result()->Payment), kv::Clock::now(), accountID_});
    });
    // Zero rows updated means the row is gone. The page stays modified so the edits are kept on
    // screen.
    if (written == 0) return false;
    SetModified(false);
    return true;
}

} // namespace kv::desktop
