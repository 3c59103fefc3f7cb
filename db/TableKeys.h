#pragma once
// The table names of both databases and the key map: which column(s)
// identify one row of a table, so that an edit or a delete of a dataset row
// becomes UPDATE/DELETE ... WHERE key = :old.
#include <QString>
#include <QStringList>

namespace kv::db {

// Key columns of a table of DATA.FDB or DATAMAIN.FDB (name in any letter
// case, surrounding blanks ignored). An empty list means that the table has
// no column that is unique per row, or that the name is not one of ours: the
// caller then matches a row on all of its original values. In DATA.FDB each
// key has a unique index.
QStringList keyColumnsFor(const QString &table);

// The tables of a data file (DATA.FDB), in the order in which the main data
// module opens them; the tables that no table dataset carries come last.
QStringList dataFileTables();

// The tables of the global database (DATAMAIN.FDB).
QStringList globalTables();

} // namespace kv::db
