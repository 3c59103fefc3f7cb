#pragma once
// The data file's settings row: its one live GLOBALS row. It is written in
// parts by many writers of both programs (the business and mail settings, the
// locale, the settings record dialog, the document counters' reset, the
// desktop's own choices), often at once; each writes only the columns it was
// given, and every other column keeps what another writer stored. They all
// write through StoreSettingsFields.
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace kv::db {
class Connection;
}

// Columns (any letter case) and their values, in the order given.
using TSettingsFields = QList<QPair<QString, QVariant>>;

// Whether a write marks the row as changed for the sync (DIRTY 1, MODIFIED
// now). Unstamped: a value that goes with this computer, not with the file.
enum class TSettingsStamp { Stamped, Unstamped };

// Writes exactly the given columns of the live settings row, in db's
// transaction (one of its own when none runs), and no other column. Each
// value is stored as its column takes it (kv::db::coerceValue); a value the
// column cannot take, a name that is no column of the row and the row's own
// markers (DIRTY, MODIFIED, SYNCSTORED, DELETED, FITID) are skipped; a column
// given twice takes its last value. When every given column already holds its
// value nothing is written (no markers either). A data file without a live
// row gets one (a new FITID) holding the given values. True when it wrote.
bool StoreSettingsFields(kv::db::Connection &db, const TSettingsFields &fields,
                         TSettingsStamp stamp = TSettingsStamp::Stamped);
