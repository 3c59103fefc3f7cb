#pragma once
// The user data module of the desktop program: the USERS table of the data
// file of the last logon, and two local option tables kept in files beside
// the installation (User.bin: the start-up options; Admin.bin: group rows).
#include "Connection.h"
#include "MemTable.h"
#include "SqlDataSet.h"
#include <QStringList>

namespace kv::desktop {

class TDMUser {
public:
    // Loads User.bin, or starts with the default option row when it is missing
    // or unreadable (see FileErrors).
    TDMUser();
    // CloseTables; a failure cannot be reported from here.
    ~TDMUser();
    TDMUser(const TDMUser &) = delete;
    TDMUser &operator=(const TDMUser &) = delete;

    kv::db::Connection CBDataBase1;
    kv::db::Connection CBDataBase2;
    kv::db::Table TableUsers{&CBDataBase1, QStringLiteral("USERS"), QStringLiteral("TableUsers")};
    // Bound to the users window but never opened (no table name).
    kv::db::Table TableGroups{&CBDataBase1, QString(), QStringLiteral("TableGroups")};
    kv::db::Table TableTeams{&CBDataBase1, QString(), QStringLiteral("TableTeams")};
    // On the second connection; OpenTables leaves it closed.
    kv::db::Table TableResource{&CBDataBase2, QStringLiteral("RESOURCE"), QStringLiteral("TableResource")};
    // One row of Boolean start-up options.
    kv::db::MemTable TableUser{QStringLiteral("TableUser")};
    // GroupID, Username: group membership rows.
    kv::db::MemTable TableAdmin{QStringLiteral("TableAdmin")};

    QString UserFilePath;  // <CommonAppData>/Kestrova/User.bin
    QString AdminFilePath; // <CommonAppData>/Kestrova/Admin.bin
    QString DatabasePath1, DatabasePath2;
    // One clear message per option file that could not be read. Such a file
    // is never overwritten: it is moved aside (the name + ".damaged", then
    // ".damaged1", ...) before the table starts afresh, so nothing of it is lost.
    QStringList FileErrors;

    // Connects both connections to the data file whose folder or DATA.FDB path
    // is Path (any letter case), opens USERS, loads or creates Admin.bin, adds
    // the first administrator to an empty USERS table, and saves and loads
    // User.bin again (the options in memory are kept).
    // Raises when the database cannot be opened.
    void OpenTables(const QString &Path);
    // When USERS holds no live row: one "admin" row of type "Administrator"
    // with the installation's initial password (setting
    // "AdminInitialPassword", default "vopty"), stored as its hash.
    void AddAdmin();
    // Saves the option row to User.bin and closes every table (pending edits
    // posted). Admin.bin is not saved here. Raises the first failure once
    // everything is closed.
    void CloseTables();
    void LoadUsers() {}
    void SetAllActive() {}

    void TableUsersAfterPost(kv::db::DataSet &) {}
    void TableUsersNewRecord(kv::db::DataSet &) {}

    static QVector<kv::db::FieldDef> UserFields();
    static QVector<kv::db::FieldDef> AdminFields();

private:
    void LoadUserFile();
};

} // namespace kv::desktop
