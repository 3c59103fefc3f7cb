#pragma once
// The institution window "Connect to institution": the current account's
// institution web address (ACCOUNTS.HOMEPAGE), stored when changed, and
// "Open", which opens it in the browser. Only a web address opens: one
// without a scheme is taken as http, any other scheme is refused.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace kv::desktop {

class TDM;

class TfrmConnect : public QDialog {
    Q_OBJECT
public:
    // The account is the current row of dm's ACCOUNTS table.
    explicit TfrmConnect(TDM &dm, QWidget *parent = nullptr);

    // "Open" (cxButton1Click); true when the page was opened.
    bool cxButton1Click();

    QLineEdit *edInstitution;
    QPushButton *btnOpen, *btnCancel;

private:
    bool StoreHomePage();
    TDM &dm_;
    bool hasAccount_ = false;
};

} // namespace kv::desktop
