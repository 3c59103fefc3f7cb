#pragma once
// Connection parameters shared by every program that opens a database.
#include "Connection.h"

// Disconnects the connection, replaces its parameters by the five lines of the
// shared form (database, administrator user, password setting, UTF8, driver)
// and connects. A failed connect is swallowed: the connection stays closed and
// the caller's next connect reports the error.
void SetParams(kv::db::Connection &conn, const QString &databaseFile);

namespace kv::db {
// The five parameter lines for a database file.
QStringList connectionParams(const QString &databaseFile);
// The database administrator password (setting "DbPassword").
QString adminPassword();
// Attachments to a database file other than the one that counts them
// (engine-internal ones not counted), after this process's idle pooled
// attachments to it are closed. Throws DbError when the file does not open.
int otherAttachmentCount(const QString &databaseFile);
} // namespace kv::db
