#pragma once
// The user editor: one USERS row's details, type and password.
#include "Connection.h"
#include <QDialog>
#include <QMap>
#include <QVariant>

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace kv::desktop {

class TfrmEditUser : public QDialog {
    Q_OBJECT
public:
    // Edits the live USERS row with this USERID of db, for the user
    // callerUserId, who must be a live administrator at each write.
    TfrmEditUser(kv::db::Connection &db, const QString &userId, const QString &callerUserId, QWidget *parent = nullptr);

    // OK: an empty user name, a name the users' rule refuses (UserChangeRefusal:
    // "/", "\\", "..", control characters, a name another user has), the
    // last administrator made a "User", a caller who is no longer a live
    // administrator, a "Dept ID" that is not a number, a
    // row deleted meanwhile and a database error are refused with a message
    // and the dialog stays, nothing written. Otherwise the
    // columns changed in the dialog (only those) are stored and the dialog
    // closes. The password box is never filled from the row: left empty, the
    // stored password stays; typed, its logon hash is stored.
    void btnOKClick();
    void btnCancelClick();

    QLineEdit *edUserName = nullptr, *edPassword = nullptr;
    QRadioButton *rbAdministrator = nullptr, *rbUser = nullptr;
    QCheckBox *cbAllUserAcc = nullptr, *cbAllSelOth = nullptr, *cbAllUserSel = nullptr;
    // The text columns edited, by column name.
    QLineEdit *edit(const QString &column) const;

private:
    // The dialog's values by column (texts, flags, USERTYPE).
    QMap<QString, QVariant> values() const;

    kv::db::Connection &db_;
    QMap<QString, QVariant> read_;
    QString userId_, callerId_;
    QList<QPair<QString, QLineEdit *>> texts_;
};

} // namespace kv::desktop
