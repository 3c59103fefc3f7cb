#pragma once
#include "Connection.h"

namespace kv::db {
// Splits an SQL script into statements at ";" outside quotes and comments;
// "SET TERM x ;" changes the terminator to x, as isql does.
QStringList splitSqlScript(const QString &script);
// Runs every statement of a script inside one transaction; all or nothing.
void runSqlScript(Connection &conn, const QString &script);
// Runs a script file (UTF-8).
void runSqlFile(Connection &conn, const QString &path);
} // namespace kv::db
