#pragma once
#include <QString>

namespace kv::db {

// Points the client library at the project's own Firebird root (embedded
// engine, SuperClassic) unless FIREBIRD is set already, and names the local
// time zone in TZ when it is unset (the same zone, read once instead of at
// every date conversion). Runs once, before the
// first call into the client library; every entry point of this layer calls it.
void ensureFirebirdEnvironment();

// The Firebird root in use.
QString firebirdRoot();

} // namespace kv::db
