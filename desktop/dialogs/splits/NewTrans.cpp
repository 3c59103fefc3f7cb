/*
 * Edits one PERSONAL row through a form of line edits, one per column in FieldNames. The row is
 * held by reference: ReadRow copies its values into the edits (at construction and after the
 * category button), and btnOKClick converts the edits back into the row. The caller owns the row
 * and posts it. An empty edit writes null, AMOUNT is read as a money expression rounded to 2
 * places, TRANSDATE as an ISO date, and every other column as plain text.
 */
#include "desktop/dialogs/splits/NewTrans.h"

#include "desktop/platform/Dialogs.h"

#include "DataSet.h"
#include "DateText.h"
#include "MoneyExpression.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace kv::desktop {

// Built once on first use; this order sets the order of the form's rows and of the reads and
// writes.
const QStringList &TfrmNewTrans::FieldNames() {
    static const QStringList names = {"ACCOUNTID", "TRANS_ID", "TRANSDATE", "NUM", "CATID", "PAYEE", "CATEGORY", "TAG",
                                      "MEMO", "DIRTY", "MODIFIED", "DELETED", "FITID", "PAYTYPE", "AMOUNT", "AUTOMATIC"};
    return names;
}

// btnOKClick skips these columns, and the constructor makes their edits read-only.
const QStringList &TfrmNewTrans::ReadOnlyFields() {
    static const QStringList names = {"TRANS_ID", "DIRTY", "DELETED", "FITID"};
    return names;
}

TfrmNewTrans::TfrmNewTrans(kv::db::DataSet &row, QWidget *parent) : QDialog(parent), row_(row) {
    setObjectName(QStringLiteral("frmNewTrans"));
    setWindowTitle(QStringLiteral("New Transaction"));
    auto *form = new QFormLayout;
    for (const QString &f : FieldNames()) {
        auto *e = new QLineEdit(this);
        e->setObjectName(f);
        e->setReadOnly(ReadOnlyFields().contains(f));
        edits_.insert(f, e);
        // Only CATEGORY gets the "..." button. After the caller's choice, every edit is read again
        // from the row, since the callback may change any column. With no callback set, the click
        // only reads the row again.
        if (f == u"CATEGORY") {
            auto *line = new QHBoxLayout;
            line->addWidget(e, 1);
            auto *dots = new QToolButton(this);
            dots->setObjectName(QStringLiteral("btnCategory"));
            dots->setText(QStringLiteral("..."));
            connect(dots, &QToolButton::clicked, this, [this] {
                if (ChooseCategory) ChooseCategory();
                ReadRow();
            });
            line->addWidget(dots);
            form->addRow(f, line);
        } else {
            form->addRow(f, e);
        }
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &TfrmNewTrans::btnOKClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *l = new QVBoxLayout(this);
    l->addLayout(form);
    l->addWidget(buttons);
    ReadRow();
}

void TfrmNewTrans::ReadRow() {
    for (const QString &f : FieldNames()) {
        // A column the row does not have shows an empty edit, and btnOKClick skips it.
        const int i = row_.fieldIndex(f);
        const QVariant v = i < 0 ? QVariant() : row_.value(i);
        QString text = v.isNull() ? QString() : kv::db::valueToString(v);
        // Dates are shown as ISO text (yyyy-MM-dd) so that kv::isoDate in btnOKClick reads them
        // back.
        if (f == u"TRANSDATE" && v.isValid() && !v.isNull()) text = v.toDate().toString(Qt::ISODate);
        edits_[f]->setText(text);
    }
}

void TfrmNewTrans::btnOKClick() {
    try {
        for (const QString &f : FieldNames()) {
            // Read-only and absent columns are never written.
            if (ReadOnlyFields().contains(f) || row_.fieldIndex(f) < 0) continue;
            const QString text = edits_[f]->text().trimmed();
            QVariant v;
            // A blank edit stores null, whatever the column's type.
            if (text.isEmpty()) v = QVariant();
            else if (f == u"AMOUNT") {
                const auto m = kv::evaluateMoneyExpression(text);
                if (!m) throw std::invalid_argument(QStringLiteral("'%1' is not a valid amount").arg(text).toStdString());
                // The amount is kept to 2 decimal places.
                v = QVariant::fromValue(m->rounded(2));
            } else if (f == u"TRANSDATE") {
                const std::optional<QDate> d = kv::isoDate(text);
                if (!d) throw std::invalid_argument(QStringLiteral("'%1' is not a date").arg(text).toStdString());
                v = *d;
            } else {
                v = text;
            }
            // Values are written column by column. When a later column throws, the columns before
            // it have already been set in the row, and the form stays open.
            row_.fieldByName(f).setValue(v);
        }
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
        return;
    }
    // The dialog closes only after every column has been written.
    accept();
}

} // namespace kv::desktop
