#include "DBFuncs.h"
#include "Settings.h"

namespace kv::db {

QString adminPassword() { return kv::platform::setting(QStringLiteral("DbPassword"), QStringLiteral("masterkey")); }

QStringList connectionParams(const QString &databaseFile) {
    return {QStringLiteral("Database=") + databaseFile, QStringLiteral("User_Name=SYSDBA"),
            QStringLiteral("Password=") + adminPassword(), QStringLiteral("CharacterSet=utf8"),
            QStringLiteral("DriverID=IB")};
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
