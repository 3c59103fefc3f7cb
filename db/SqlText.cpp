/*
 * Scans SQL for quoted literals, quoted identifiers and comments, so callers can skip text whose
 * words are not SQL, and quotes identifiers.
 */
#include "SqlText.h"

namespace kv::db {

QString sqlIdentifier(const QString &name) { return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"'; }

int sqlSkipQuotedOrComment(const QString &sql, int i) {
    const int n = sql.size();
    const QChar c = sql[i];
    if (c == u'\'' || c == u'"') {
        int j = i + 1;
        while (j < n) {
            if (sql[j] == c) {
                // A doubled quote is the quote itself inside the literal, so scanning goes on past
                // both: 'it''s' ends at its last quote.
                if (j + 1 < n && sql[j + 1] == c) { j += 2; continue; }
                return j;
            }
            ++j;
        }
        return n - 1;
    }
    if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
        int j = sql.indexOf(u'\n', i);
        return j < 0 ? n - 1 : j;
    }
    if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
        int j = sql.indexOf(QStringLiteral("*/"), i + 2);
        return j < 0 ? n - 1 : j + 1;
    }
    return -1;
}

} // namespace kv::db
