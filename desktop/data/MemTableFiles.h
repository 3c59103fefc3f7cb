#pragma once
// The desktop's memory-table files (Currency.bin, User.bin, Admin.bin):
// loading that never loses a file it cannot read.
#include "MemTable.h"
#include <QStringList>

namespace kv::desktop {

// Loads the file at path into table and returns true. When the file is
// missing, or damaged, or lacks one of fields, the table is opened empty with
// fields and false is returned; a damaged file is first moved aside (path +
// ".damaged", then ".damaged1", ...) and a clear message is appended to
// errors. A damaged file that cannot be moved aside raises DbError, so that no
// later save writes over it.
bool LoadTableFile(kv::db::MemTable &table, const QString &path, const QVector<kv::db::FieldDef> &fields,
                   QStringList &errors);

// Saves the table to path, making the folder when it is missing.
void SaveTableFile(const kv::db::MemTable &table, const QString &path);

} // namespace kv::desktop
