#pragma once
// The category file import "Import Categories" (TfrmImportCat): adds the
// categories of a QIF category list (ImportQIFCategoryFile) and tells how
// many records were imported, were there already and lacked data. The file
// box is the account's QIFFILECAT; a chosen file is stored with the account
// only when there is one.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace kv::desktop {

class TDM;

class TfrmImportCat : public QDialog {
    Q_OBJECT
public:
    // accountId: the current account ("" for none).
    TfrmImportCat(TDM &dm, const QString &accountId, QWidget *parent = nullptr);

    void btnBrowseClick();
    // Imports the file named in the box; the counts message, or the error.
    void cxButton1Click();

    QLineEdit *QIFFile;
    QPushButton *btnBrowse, *btnImport;

private:
    TDM &dm_;
    QString accountId_;
};

} // namespace kv::desktop
