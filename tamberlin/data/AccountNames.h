#pragma once
// The one rule for account names, for both programs: a name is in use when a
// live account carries it, blanks at either end and letter case aside (two
// such accounts would share one "[name]" transfer category).
#include <QString>

namespace kv::db {
class Connection;
}

// The name as compared: trimmed, case-folded.
QString AccountNameKey(const QString &name);

// The ACCOUNTID of a live account other than exceptAccountId whose name is
// name by AccountNameKey; empty when the name is free. Inside the caller's
// transaction it first locks the naming of accounts on this data file (the
// GLOBALS row), so that two writers that check the same name one after the
// other never both find it free: the second waits for the first to commit
// and then clashes (a write conflict, which a transaction run again by
// runInTransaction passes).
QString AccountNameHolder(kv::db::Connection &db, const QString &name, const QString &exceptAccountId = QString());

// The first name made of type + " " + n (n = 1, 2, ...) that no live
// account holds by AccountNameHolder.
QString NextAccountName(kv::db::Connection &db, const QString &type);
