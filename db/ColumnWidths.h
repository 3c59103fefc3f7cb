#pragma once
// Text values and the widths of the columns they are bound to.
#include "Connection.h"
#include "DbError.h"
#include <QHash>
#include <QString>

namespace kv::db {

// Whether a statement failed because a bound text is longer than the column
// it is stored in or compared with (the engine's string truncation). Such a
// value cannot be in the column: a lookup with it finds nothing.
bool isValueTooLong(const DbError &e);

// The widths in characters of the text columns (CHAR, VARCHAR) of a table,
// by column name, read from the database's own description.
QHash<QString, int> textColumnWidths(Connection &db, const QString &table);

} // namespace kv::db
