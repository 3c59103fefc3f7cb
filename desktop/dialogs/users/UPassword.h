#pragma once
// The logon dialog of a data file: checks a user name and password against
// the file's USERS and gives an empty table its first administrator.
#include "Connection.h"
#include "data/UserLogon.h"
#include <QDialog>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kv::desktop {

class TfrmPassword : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPassword(QWidget *parent = nullptr);
    ~TfrmPassword() override;

    // Connects to the data file's database (a DATA.FDB path or host:path),
    // then AddAdmin. Throws the database error when it cannot be opened.
    // Always true otherwise.
    bool CheckForPass(const QString &databasePath);
    // An empty USERS (no live row) gets the first administrator: "admin",
    // "Administrator", the initial password's hash. A live "admin"
    // administrator that has no password yet (a data file fresh from the
    // template) gets the same hash.
    void AddAdmin();
    // The logon check of the "Log in" button: closes with OK on a match,
    // otherwise shows why (also a database error) and stays.
    void btnOKClick();
    // The help buttons: the page "Login.html".
    void RzToolButton1Click();

    // The user who logged on (set when the dialog closed with OK).
    const std::optional<TLogonUser> &loggedOnUser() const { return user_; }

    kv::db::Connection IBDatabase1;
    QLabel *lblAddressbook = nullptr;
    QLineEdit *TheUsername = nullptr;
    QLineEdit *ThePassword = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void FormShow();
    std::optional<TLogonUser> user_;
};

} // namespace kv::desktop
