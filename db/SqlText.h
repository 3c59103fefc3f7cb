#pragma once
#include <QString>

namespace kv::db {
// When a quoted literal, a quoted identifier or a comment starts at position i
// of sql, the position of its last character; otherwise -1. An unterminated
// one runs to the end of the text.
int sqlSkipQuotedOrComment(const QString &sql, int i);

// name as a quoted SQL identifier: in double quotes, each double quote in it
// doubled. The name keeps its case.
QString sqlIdentifier(const QString &name);
} // namespace kv::db
