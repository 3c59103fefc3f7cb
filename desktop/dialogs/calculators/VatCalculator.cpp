/*
 * VAT calculator window: a value and a rate are typed as money expressions, and a Calculate button
 * fills six read-only result boxes. Button1Click parses both inputs with the separators from the
 * services' format settings and computes every VAT result at once. It then writes all six boxes in
 * one pass, with amounts or, on any refusal, empty. Nothing calculates while typing; only the
 * button starts a calculation.
 */
#include "desktop/dialogs/calculators/VatCalculator.h"

#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/platform/Translation.h"
#include "desktop/widgets/WindowServices.h"
#include "finance/VATCalculator.h"
#include "MoneyExpression.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace kv::desktop {

using kv::Money;

TfrmVatCalculator::TfrmVatCalculator(const TWindowServices &services, QWidget *parent)
    : QDialog(parent), services_(services) {
    setObjectName(QStringLiteral("frmVatCalculator"));
    setWindowTitle(QStringLiteral("VAT Calculator"));
    auto *v = new QVBoxLayout(this);
    auto *inputs = new QFormLayout;
    edValue = new QLineEdit(this);
    edValue->setObjectName(QStringLiteral("edValue"));
    edValue->setAlignment(Qt::AlignRight);
    edVat = new QLineEdit(this);
    edVat->setObjectName(QStringLiteral("edVat"));
    auto *rate = new QHBoxLayout;
    rate->addWidget(edVat);
    rate->addWidget(new QLabel(QStringLiteral("%"), this));
    inputs->addRow(QStringLiteral("Value"), edValue);
    inputs->addRow(QStringLiteral("VAT:"), rate);
    v->addLayout(inputs);
    Button1 = new QPushButton(QStringLiteral("Calculate"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    // As the dialog's default button, it is pressed by Enter in either input box.
    Button1->setDefault(true);
    v->addWidget(Button1);
    auto *results = new QFormLayout;
    // Each call adds one named, read-only result row, so the order of the calls below is the order
    // shown.
    auto box = [&](const char *name, const char *caption) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setReadOnly(true);
        e->setAlignment(Qt::AlignRight);
        results->addRow(QString::fromLatin1(caption), e);
        return e;
    };
    ledVat = box("ledVat", "VAT:");
    ledGross = box("ledGross", "Gross");
    ledNet = box("ledNet", "Net");
    ledVatFromGross = box("ledVatFromGross", "VAT from Gross");
    ledNetFromVat = box("ledNetFromVat", "Net from VAT");
    ledGrossFromVat = box("ledGrossFromVat", "Gross from VAT");
    v->addLayout(results);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(buttons);
    // Fixed width; the height follows the layout's size hint.
    resize(380, sizeHint().height());
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    SetLanguage(this);
}

bool TfrmVatCalculator::Button1Click() {
    const TFormatSettings &fs = services_.Formats();
    // Both inputs are evaluated from their trimmed text, while the message quotes the text as
    // typed.
    const std::optional<Money> x = kv::evaluateMoneyExpression(edValue->text().trimmed(), fs.DecimalSeparator, fs.ThousandSeparator);
    const std::optional<Money> v = kv::evaluateMoneyExpression(edVat->text().trimmed(), fs.DecimalSeparator, fs.ThousandSeparator);
    const QString notNumber = Translate(QStringLiteral("'%1' is not a valid number"));
    // A refused input blanks every result before it is told, so that no
    // figure of an earlier input stands beside it.
    QString refusal;
    kv::finance::TVATCalculator::TResults r;
    // The value is checked first: when both inputs are refused, only the value's text is named.
    if (!x) refusal = notNumber.arg(edValue->text());
    else if (!v) refusal = notNumber.arg(edVat->text());
    else {
        try {
            // Results land in a local first, so a throw part-way leaves no box half updated.
            r = kv::finance::TVATCalculator(*v).All(*x); // every result before any box changes
        } catch (const kv::MoneyOverflow &) {
            refusal = Translate(QStringLiteral("The result is too large to be shown"));
        } catch (const std::exception &e) {
            refusal = Translate(QString::fromUtf8(e.what()));
        }
    }
    const bool shown = refusal.isEmpty();
    // A box shows an amount only when nothing was refused and that result holds a value; otherwise
    // it is emptied.
    auto text = [&fs, shown](const std::optional<Money> &m) { return shown && m ? AmountText(*m, fs, false) : QString(); };
    ledVat->setText(text(r.Vat));
    ledGross->setText(text(r.Gross));
    ledNet->setText(text(r.Net));
    ledVatFromGross->setText(text(r.VatFromGross));
    ledNetFromVat->setText(text(r.NetFromVat));
    ledGrossFromVat->setText(text(r.GrossFromVat));
    // True means all six boxes were filled; on false, the error message comes up after the boxes
    // are already blank.
    if (shown) return true;
    ShowError(refusal, this);
    return false;
}

} // namespace kv::desktop
