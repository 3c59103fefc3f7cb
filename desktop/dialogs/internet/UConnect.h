#pragma once
// The institution window "Connect to institution": the institution web
// address (ACCOUNTS.HOMEPAGE) of the account it names, and "Open", which
// stores a changed address and opens it in the browser. The account is the
// one chosen in the main window; without one the window asks for it. Only a
// web address is stored and opened: one without a scheme is taken as https,
// any other scheme is refused, and so is an address longer than the column
// keeps (never cut).
#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace kv::desktop {

class TDM;

class TfrmConnect : public QDialog {
    Q_OBJECT
public:
    // accountId: the live account it opens on; empty (or not found): the
    // user chooses one in the window.
    TfrmConnect(TDM &dm, const QString &accountId, QWidget *parent = nullptr);

    // "Open" (cxButton1Click); true when the page was opened.
    bool cxButton1Click();
    // The account the window edits; empty while none is chosen.
    QString AccountID() const;

    QComboBox *cbAccount;
    QLineEdit *edInstitution;
    QPushButton *btnOpen, *btnCancel;

private:
    void showAccount();
    bool StoreHomePage(const QString &page);
    TDM &dm_;
    int homePageWidth_ = 80; // ACCOUNTS.HOMEPAGE, as the data file describes it
    QString shown_;          // HOMEPAGE of the account as read
};

} // namespace kv::desktop
