/*
 * Edits one row of the bank data set in a modal dialog. The constructor fills each box from the
 * row's current column values. OK runs Store, which copies the boxes back into the row and posts
 * it, and accepts only when nothing threw. The caller must have the data set on the row to edit
 * before the dialog is made. "Open" hands the website text to OpenWebAddress and never touches the
 * row.
 */
#include "desktop/dialogs/accounts/EditBank.h"

#include "desktop/platform/Dialogs.h"
#include "desktop/platform/WebAddress.h"

#include "DataSet.h"
#include "FieldValue.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace kv::desktop {

TfrmEditBank::TfrmEditBank(kv::db::DataSet &banks, const QString &caption, QWidget *parent)
    : QDialog(parent), banks_(banks) {
    setObjectName(QStringLiteral("frmEditBank"));
    setWindowTitle(caption);
    auto *form = new QFormLayout(this);
    // Reads one column of the current row as text. The lambda captures by reference and is used
    // only while the constructor runs.
    auto text = [&](const char *column) { return kv::db::text(banks_.fieldByName(QLatin1String(column)).value()); };
    EdtName = new QLineEdit(text("NAME"), this);
    EdtName->setMaxLength(50);
    EdtWebsite = new QLineEdit(text("WEBSITE"), this);
    EdtWebsite->setMaxLength(100);
    btnOpen = new QPushButton(tr("Open"), this);
    auto *site = new QHBoxLayout;
    site->addWidget(EdtWebsite, 1);
    site->addWidget(btnOpen);
    EdtPhone = new QLineEdit(text("PHONE"), this);
    EdtPhone->setMaxLength(30);
    EdtAddress = new QPlainTextEdit(text("ADDRESS"), this);
    EdtComment = new QPlainTextEdit(text("MCOMMENT"), this);
    form->addRow(tr("Name"), EdtName);
    form->addRow(tr("Website"), site);
    form->addRow(tr("Phone"), EdtPhone);
    form->addRow(tr("Address"), EdtAddress);
    form->addRow(tr("Comment"), EdtComment);
    auto *buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    btnCancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    btnOK->setDefault(true);
    form->addRow(buttons);
    connect(btnOpen, &QPushButton::clicked, this, &TfrmEditBank::btnOpenClick);
    // Closing waits on Store: a failed post leaves the dialog open with the error shown, so the
    // user can correct the fields and press OK again.
    connect(btnOK, &QPushButton::clicked, this, [this] {
        if (Store()) accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TfrmEditBank::Store() {
    try {
        // An edit is started only when the data set is not already editing, so a row the caller
        // has already put into an editing state keeps that state.
        if (!banks_.editing()) banks_.edit();
        // The three single-line fields are trimmed. Address and comment are stored exactly as
        // typed, surrounding whitespace included.
        banks_.fieldByName(QStringLiteral("NAME")).setString(EdtName->text().trimmed());
        banks_.fieldByName(QStringLiteral("WEBSITE")).setString(EdtWebsite->text().trimmed());
        banks_.fieldByName(QStringLiteral("PHONE")).setString(EdtPhone->text().trimmed());
        banks_.fieldByName(QStringLiteral("ADDRESS")).setString(EdtAddress->toPlainText());
        banks_.fieldByName(QStringLiteral("MCOMMENT")).setString(EdtComment->toPlainText());
        banks_.post();
        return true;
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
        return false;
    }
}

void TfrmEditBank::btnOpenClick() {
    // When OpenWebAddress refuses the text, only the message is shown and nothing is opened.
    if (!OpenWebAddress(EdtWebsite->text()))
        ShowMessage(tr("Only http and https addresses are opened."), this);
}

} // namespace kv::desktop
