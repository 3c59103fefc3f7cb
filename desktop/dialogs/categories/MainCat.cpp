/*
 * Edits one CATEGORY row in a modal form. ReadFrom points the dialog at a DataSet row and copies
 * TYPE, TYPEMAIN and CATEGORY into the three boxes, and WriteTo copies them back trimmed. When a
 * Store callback and a row are both set, OKClick writes the row and calls Store before closing.
 * Otherwise ShowMainCatWindow writes the row itself once the dialog returns with OK.
 * MainCategories and CategoryWidths read the drop-down items and the column widths from the data
 * file.
 */
#include "desktop/dialogs/categories/MainCat.h"

#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Dialogs.h"

#include "ColumnWidths.h"
#include "DataSet.h"
#include "FieldValue.h"
#include "desktop/data/DeskDatamod.h"
#include "desktop/widgets/TextLimit.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

namespace kv::desktop {

namespace {
const QString kType = QStringLiteral("TYPE"), kTypeMain = QStringLiteral("TYPEMAIN"), kCategory = QStringLiteral("CATEGORY");
}

TfrmMainCat::TfrmMainCat(const QStringList &mainCategories, QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmMainCat"));
    setWindowTitle(QStringLiteral("Category"));
    auto *form = new QFormLayout(this);
    cbMainCategory = new QComboBox(this);
    cbMainCategory->setObjectName(QStringLiteral("cbMainCategory"));
    cbMainCategory->setEditable(true);
    cbMainCategory->addItems(mainCategories);
    cbType = new QComboBox(this);
    cbType->setObjectName(QStringLiteral("cbType"));
    cbType->addItems({QStringLiteral("Expenses"), QStringLiteral("Income")});
    edtCategory = new QLineEdit(this);
    edtCategory->setObjectName(QStringLiteral("edtCategory"));
    form->addRow(QStringLiteral("Main category"), cbMainCategory);
    form->addRow(QStringLiteral("Type"), cbType);
    form->addRow(QStringLiteral("Sub category"), edtCategory);
    auto *buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    // OK starts disabled; UpdateOK turns it on, and it runs on every text change and at the end of
    // ReadFrom.
    btnOK->setEnabled(false);
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TfrmMainCat::OKClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(edtCategory, &QLineEdit::textChanged, this, &TfrmMainCat::UpdateOK);
    connect(cbMainCategory, &QComboBox::currentTextChanged, this, &TfrmMainCat::UpdateOK);
    connect(cbType, &QComboBox::currentTextChanged, this, &TfrmMainCat::UpdateOK);
    SetLanguage(this);
}

void TfrmMainCat::UpdateOK() {
    btnOK->setEnabled(!cbMainCategory->currentText().trimmed().isEmpty() && !cbType->currentText().trimmed().isEmpty() &&
                      !edtCategory->text().trimmed().isEmpty());
}

void TfrmMainCat::SetWidths(const QHash<QString, int> &widths) {
    // The main category box is limited by the TYPE column's width. A missing key gives 0 and sets
    // no limit, and lineEdit() exists because the box was made editable.
    if (const int w = widths.value(kType); w > 0 && cbMainCategory->lineEdit()) SetTextLimit(cbMainCategory->lineEdit(), w);
    if (const int w = widths.value(kCategory); w > 0) SetTextLimit(edtCategory, w);
}

void TfrmMainCat::OKClick() {
    // Guards the accepted signal so the dialog is accepted only while all three fields are filled.
    if (!btnOK->isEnabled()) return;
    if (Store && row_) {
        try {
            // The row is written before Store so that Store sees the edited values; on an
            // exception the dialog stays open with the user's text.
            WriteTo(*row_);
            Store();
        } catch (const std::exception &e) {
            ShowError(QString::fromUtf8(e.what()), this);
            return;
        }
    }
    accept();
}

void TfrmMainCat::ReadFrom(kv::db::DataSet &category) {
    row_ = &category;
    cbMainCategory->setCurrentText(category.fieldByName(kType).asString());
    // The stored value, whatever the translated item says.
    const int type = category.fieldByName(kTypeMain).asString().trimmed() == u"Income" ? 1 : 0;
    // Index 1 is "Income" and 0 is "Expenses". A TYPEMAIN of " Income " trims to "Income" and
    // selects 1; any other text, the empty one included, selects 0.
    cbType->setCurrentIndex(type);
    edtCategory->setText(category.fieldByName(kCategory).asString());
    // setCurrentIndex emits nothing when the index is already selected, so OK's state is
    // recomputed here explicitly.
    UpdateOK();
}

void TfrmMainCat::WriteTo(kv::db::DataSet &category) const {
    category.fieldByName(kType).setString(cbMainCategory->currentText().trimmed());
    // The fixed English words are written by index, so a translated item text never reaches the
    // table.
    category.fieldByName(kTypeMain).setString(cbType->currentIndex() == 1 ? QStringLiteral("Income") : QStringLiteral("Expenses"));
    category.fieldByName(kCategory).setString(edtCategory->text().trimmed());
}

void TfrmMainCat::showEvent(QShowEvent *e) {
    QDialog::showEvent(e);
    edtCategory->setFocus();
}

QStringList MainCategories(TDM &dm) {
    QStringList out;
    for (const QVariantList &r : dataFile(dm).rows(QStringLiteral("SELECT TYPE FROM CATEGORY"))) {
        const QString type = kv::db::text(r[0]);
        // Keeps only the first occurrence: TYPE values "Car", "Home", "Car" give ["Car", "Home"].
        if (!out.contains(type)) out << type;
    }
    return out;
}

QHash<QString, int> CategoryWidths(TDM &dm) {
    // Any exception while reading the widths gives an empty map, and SetWidths then sets no
    // limits.
    try {
        return kv::db::textColumnWidths(dataFile(dm), QStringLiteral("CATEGORY"));
    } catch (const std::exception &) {
        return {}; // the store refuses what does not fit, in plain words
    }
}

bool ShowMainCatWindow(QWidget *parent, kv::db::DataSet &category, const QStringList &mainCategories,
                       const QHash<QString, int> &widths, const std::function<void()> &store) {
    TfrmMainCat dlg(mainCategories, parent);
    dlg.SetWidths(widths);
    dlg.ReadFrom(category);
    dlg.Store = store;
    // When store is set it has already run inside OKClick before accept; without it the row is
    // written here, and only after OK.
    if (dlg.exec() != QDialog::Accepted) return false;
    if (!store) dlg.WriteTo(category);
    return true;
}

} // namespace kv::desktop
