/*
 * Changes the database administrator password on a configured server by attaching as SYSDBA with
 * the current password and running ALTER USER. When that fails, a second attach with the new
 * password shows whether the change was already made. Error text that reaches the caller has both
 * passwords masked.
 */
#include "DbAdminPassword.h"

#include "Connection.h"
#include "DBFuncs.h"
#include "Settings.h"

namespace kv::remote {

namespace {

// A Firebird string literal: the text between single quotes, quotes doubled.
QString literal(const QString &text) {
    // Example: O'Brien becomes 'O''Brien'.
    QString t = text;
    t.replace(u'\'', QStringLiteral("''"));
    return u'\'' + t + u'\'';
}

// Attaches and detaches at once; success means the password opens the database, otherwise why
// receives the error text.
bool canAttach(const QString &database, const QString &password, QString *why) {
    try {
        kv::db::Connection c;
        c.setParams({QStringLiteral("Database=") + database, QStringLiteral("User_Name=SYSDBA"),
                     QStringLiteral("Password=") + password, QStringLiteral("CharacterSet=utf8"),
                     QStringLiteral("DriverID=IB")});
        c.connect();
        c.disconnect();
        return true;
    } catch (const std::exception &e) {
        if (why) *why = QString::fromUtf8(e.what());
        return false;
    }
}

// msg without any of the secrets in it.
QString withoutSecrets(QString msg, const QStringList &secrets) {
    // An empty secret is skipped because it would match between every character. Whitespace is
    // then collapsed so the message stays on one line.
    for (const QString &s : secrets)
        if (!s.isEmpty()) msg.replace(s, QStringLiteral("***"));
    return msg.simplified();
}

} // namespace

QString databaseServer() { return kv::platform::setting(QStringLiteral("DbServer")).trimmed(); }

PasswordChange changeDbAdminPassword(const QString &currentPassword, const QString &newPassword) {
    PasswordChange r;
    const QString server = databaseServer();
    if (server.isEmpty()) return r; // the embedded engine: no server, nothing to change
    r.attempted = true;
    const QStringList secrets{currentPassword, newPassword};
    // E.g. DbServer "dbhost/3050" with the default database gives "dbhost/3050:security.db".
    const QString database =
        server + u':' + kv::platform::setting(QStringLiteral("DbServerDatabase"), QStringLiteral("security.db")).trimmed();
    // Refused before connecting, yet still reported as attempted because a server is configured.
    if (newPassword.isEmpty()) {
        r.message = QStringLiteral("The new database administrator password is empty");
        return r;
    }
    QString why;
    try {
        kv::db::Connection c;
        c.setParams({QStringLiteral("Database=") + database, QStringLiteral("User_Name=SYSDBA"),
                     QStringLiteral("Password=") + currentPassword, QStringLiteral("CharacterSet=utf8"),
                     QStringLiteral("DriverID=IB")});
        c.connect();
        // A password cannot be a parameter of ALTER USER: it goes as a quoted literal.
        c.execute(QStringLiteral("ALTER USER SYSDBA PASSWORD ") + literal(newPassword));
        c.disconnect();
        r.ok = true;
        return r;
    } catch (const std::exception &e) {
        why = QString::fromUtf8(e.what());
    }
    // Changed before: the new password already opens the server.
    if (currentPassword != newPassword && canAttach(database, newPassword, nullptr)) {
        r.ok = true;
        return r;
    }
    r.message = QStringLiteral("The database administrator password could not be changed on %1: %2")
                    .arg(server, withoutSecrets(why, secrets));
    return r;
}

PasswordChange setDatabaseAdminPassword() {
    // Changes from the server's initial password to the system's own one.
    return changeDbAdminPassword(kv::platform::setting(QStringLiteral("DbServerInitialPassword"), QStringLiteral("masterkey")),
                                 kv::db::adminPassword());
}

} // namespace kv::remote
