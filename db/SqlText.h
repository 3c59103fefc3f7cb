#pragma once
#include <QString>

namespace kv::db {
// When a quoted literal, a quoted identifier or a comment starts at position i
// of sql, the position of its last character; otherwise -1. An unterminated
// one runs to the end of the text.
int sqlSkipQuotedOrComment(const QString &sql, int i);
} // namespace kv::db
