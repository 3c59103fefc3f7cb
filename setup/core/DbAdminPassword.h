#pragma once
// Changing the database administrator's password on a Firebird server. With
// the embedded engine (no server configured) there is nothing to change and
// nothing is done. With a server (the setting DbServer names it, "host" or
// "host/port") the change runs over the client API as
// ALTER USER SYSDBA PASSWORD '...' while attached with the current password:
// no password is put on a command line or into a log or message.
// Settings: DbServer (empty: embedded), DbServerInitialPassword (the server's
// initial administrator password, default "masterkey"), DbPassword (the
// system's, db/DBFuncs.h).
#include <QString>

namespace kv::remote {

struct PasswordChange {
    bool attempted = false;  // a server is configured
    bool ok = false;
    QString message;         // on failure: why, never holding a password
};

// The configured server, empty for the embedded engine.
QString databaseServer();

// Changes the administrator password from currentPassword to newPassword;
// already newPassword (the current one is refused but the new one works) is
// success. A failure is reported, never the passwords.
PasswordChange changeDbAdminPassword(const QString &currentPassword, const QString &newPassword);
// The same with the two settings (initial, then the system's).
PasswordChange setDatabaseAdminPassword();

} // namespace kv::remote
