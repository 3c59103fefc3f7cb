/*
 * Builds the connection parameter list that callers share for a database file, with the
 * administrator password read from the "DbPassword" setting or a built-in default. Also counts the
 * other attachments to a file by querying the engine's monitoring table through a short-lived
 * connection of its own.
 */
#include "DBFuncs.h"
#include "Settings.h"

namespace kv::db {

QString adminPassword() { return kv::platform::setting(QStringLiteral("DbPassword"), QStringLiteral("masterkey")); }

QStringList connectionParams(const QString &databaseFile) {
    return {QStringLiteral("Database=") + databaseFile, QStringLiteral("User_Name=SYSDBA"),
            QStringLiteral("Password=") + adminPassword(), QStringLiteral("CharacterSet=utf8"),
            QStringLiteral("DriverID=IB")};
}

int otherAttachmentCount(const QString &databaseFile) {
    // The first release drops this process's idle pooled attachments so the count does not include
    // them. The second release runs once the counting connection has gone out of scope, so no
    // pooled attachment is left behind either way.
    Connection::releasePooled(databaseFile);
    int n = 0;
    {
        Connection c;
        c.setParams(connectionParams(databaseFile));
        c.connect();
        n = c.scalar(QStringLiteral("SELECT COUNT(*) FROM MON$ATTACHMENTS "
                                    "WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND COALESCE(MON$SYSTEM_FLAG, 0) = 0"))
                .toInt();
        c.disconnect();
    }
    Connection::releasePooled(databaseFile);
    return n;
}

} // namespace kv::db

void SetParams(kv::db::Connection &conn, const QString &databaseFile) {
    conn.disconnect();
    conn.setParams(kv::db::connectionParams(databaseFile));
    try {
        conn.connect();
    } catch (const kv::db::DbError &) {
        // Reported by the caller's own connect.
    }
}
