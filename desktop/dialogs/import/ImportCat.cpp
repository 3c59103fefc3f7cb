/*
 * Imports categories from a QIF file. The constructor fills the file box from the account's
 * QIFFILECAT. Browse writes the chosen path back to that account, cut to 255 characters. Import
 * runs ImportQIFCategoryFile, shows its counts message or its error, and then refreshes the
 * category table. With no account id, ACCOUNTS is neither read nor written.
 */
#include "desktop/dialogs/import/ImportCat.h"
#include "desktop/data/DeskDatamod.h"
#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Dialogs.h"
#include "finance/ImportStaging.h"
#include "FieldValue.h"
#include "Text.h"
#include "Transaction.h"
#include "data/WriteTries.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kv::desktop {

// A failed read of the stored file name is shown to the user, but the dialog is still built and
// the box stays empty.
TfrmImportCat::TfrmImportCat(TDM &dm, const QString &accountId, QWidget *parent)
    : QDialog(parent), dm_(dm), accountId_(accountId) {
    setObjectName(QStringLiteral("frmImportCat"));
    setWindowTitle(tr("Import Categories"));
    auto *g = new QGridLayout(this);
    g->addWidget(new QLabel(tr("QIF file which contains categories"), this), 0, 0, 1, 2);
    QIFFile = new QLineEdit(this);
    QIFFile->setObjectName(QStringLiteral("QIFFile"));
    g->addWidget(QIFFile, 1, 0);
    btnBrowse = new QPushButton(tr("Browse"), this);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    g->addWidget(btnBrowse, 1, 1);
    btnImport = new QPushButton(tr("Import"), this);
    btnImport->setObjectName(QStringLiteral("cxButton1"));
    btnImport->setDefault(true);
    g->addWidget(btnImport, 2, 1);
    // The width is fixed at 520 and the height comes from the layout's size hint.
    resize(520, sizeHint().height());
    SetLanguage(this);
    if (!accountId_.isEmpty()) {
        try {
            QIFFile->setText(kv::db::text(
                dm_.IBDatabase1.scalar(QStringLiteral("SELECT QIFFILECAT FROM ACCOUNTS WHERE ACCOUNTID = ?"), {accountId_})));
        } catch (const std::exception &e) {
            ShowError(QString::fromUtf8(e.what()), this);
        }
    }
    connect(btnBrowse, &QPushButton::clicked, this, &TfrmImportCat::btnBrowseClick);
    connect(btnImport, &QPushButton::clicked, this, &TfrmImportCat::cxButton1Click);
}

void TfrmImportCat::btnBrowseClick() {
    const QString file = Dialogs().OpenFile(this, tr("Open"), QIFFile->text().trimmed(),
                                            QStringLiteral("QIF Files (*.qif);;All Files (*)"));
    // A cancelled file dialog returns empty and leaves both the box and the stored value
    // unchanged.
    if (file.isEmpty()) return;
    QIFFile->setText(file);
    if (accountId_.isEmpty()) return; // nowhere to keep it
    try {
        kv::db::Connection &db = dm_.IBDatabase1;
        // leftChars keeps the first 255 characters of the path before it is stored.
        RunShortWrite(db, [&] {
            // unstamped: this computer's file of the last import
            db.execute(QStringLiteral("UPDATE ACCOUNTS SET QIFFILECAT = ? WHERE ACCOUNTID = ?"), {kv::leftChars(file, 255), accountId_});
        });
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
    }
}

void TfrmImportCat::cxButton1Click() {
    // The wait cursor is restored in both branches before any message box, so neither message
    // appears under the busy cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        const TQIFCategoryCounts counts = ImportQIFCategoryFile(dm_, QIFFile->text().trimmed());
        QApplication::restoreOverrideCursor();
        ShowMessage(counts.message(), this);
    } catch (const std::exception &e) {
        QApplication::restoreOverrideCursor();
        ShowError(QString::fromUtf8(e.what()), this);
    }
    // The category table is refreshed and moved to its first row whether the import succeeded or
    // not, but only while it is active; errors from the refresh are ignored.
    try {
        kv::db::Table &cat = dm_.TableCategory;
        if (cat.active()) {
            cat.refresh();
            cat.first();
        }
    } catch (const std::exception &) {
    }
}

} // namespace kv::desktop
