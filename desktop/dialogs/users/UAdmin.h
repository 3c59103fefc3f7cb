#pragma once
// The users window of administrators: the data file's users, opened one by
// one in the user editor. Passwords are never shown.
#include "Connection.h"
#include <QDialog>

class QLabel;
class QStandardItemModel;
class QTableView;

namespace kv::desktop {

class TDMUser;

class TfrmAdmin : public QDialog {
    Q_OBJECT
public:
    // The users of db; currentUserName is the logged-on user, selected again
    // whenever the list is read.
    TfrmAdmin(kv::db::Connection &db, const QString &currentUserName, QWidget *parent = nullptr);

    // Reads the live users into the grid.
    void LoadUsers();
    // Opens the user editor on the grid's row; the grid is read again after OK.
    void EditUser(int row);
    // The USERID of the grid's row.
    QString userIdAt(int row) const;

    QTableView *cxGrid1 = nullptr;
    QStandardItemModel *model = nullptr;
    QLabel *lblNoData = nullptr;

private:
    kv::db::Connection &db_;
    QString currentUser_;
    QString callerId_; // the logged-on user's USERID, read when the window opens
};

// The main window's "Setup users": the users window over dmUser's data file,
// shown modally; then dmUser's USERS is read again (LoadUsers) and set on the
// logged-on user currentUserName (without regard to letter case). Database
// errors reach the caller.
void ShowUsersWindow(QWidget *parent, TDMUser &dmUser, const QString &currentUserName);

} // namespace kv::desktop
