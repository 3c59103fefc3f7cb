#pragma once
// The bank dialog: one row of the bank list (BANKS, in the global database,
// shared by all data files) with "Name", "Website" (and "Open"), "Phone",
// "Address" and "Comment". OK stores the row; a failing store is shown and
// the dialog stays open. The caller cancels the row after Cancel.
#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kv::db {
class DataSet;
}

namespace kv::desktop {

class TfrmEditBank : public QDialog {
    Q_OBJECT
public:
    // banks stands on the row to edit, in edit or insert.
    TfrmEditBank(kv::db::DataSet &banks, const QString &caption, QWidget *parent = nullptr);

    // OK: the fields into the row, the row stored; true when stored.
    bool Store();
    // "Open": the website, an http(s) page only.
    void btnOpenClick();

    QLineEdit *EdtName, *EdtWebsite, *EdtPhone;
    QPlainTextEdit *EdtAddress, *EdtComment;
    QPushButton *btnOpen, *btnOK, *btnCancel;

private:
    kv::db::DataSet &banks_;
};

} // namespace kv::desktop
