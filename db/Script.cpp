/*
 * Splits SQL scripts into statements and runs them on a Connection. splitSqlScript walks the text
 * one character at a time, steps over quoted text and comments with sqlSkipQuotedOrComment, and
 * cuts a statement wherever the current terminator starts. runSqlScript executes the pieces in
 * order in a transaction, which it commits and restarts after each CREATE or ALTER.
 */
#include "Script.h"
#include "SqlText.h"
#include <QFile>
#include <QRegularExpression>

namespace kv::db {

QStringList splitSqlScript(const QString &s) {
    static const QRegularExpression setTerm(QStringLiteral("^SET\\s+TERM\\s+(\\S+)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    QString cur;
    // The terminator; "SET TERM ^ ;" makes it "^" (for bodies of triggers and
    // procedures, whose statements end with ";"), "SET TERM ; ^" puts it back.
    QString term = QStringLiteral(";");
    // After trimming, "SET TERM ^ ;" arrives here as "SET TERM ^", so the terminator becomes "^"
    // and no statement is emitted.
    auto finish = [&] {
        const QString st = cur.trimmed();
        cur.clear();
        if (st.isEmpty()) return;
        if (const auto m = setTerm.match(st); m.hasMatch()) term = m.captured(1);
        else out << st;
    };
    int n = s.size();
    for (int i = 0; i < n; ++i) {
        QChar c = s[i];
        if (int j = sqlSkipQuotedOrComment(s, i); j >= 0) {
            // Comments are dropped; quoted texts are kept whole.
            if (c == u'\'' || c == u'"') cur += s.mid(i, j - i + 1);
            else cur += u'\n';
            i = j;
        } else if (QStringView(s).mid(i, term.size()) == term) {
            finish();
            // Skips the rest of a terminator that is longer than one character.
            i += int(term.size()) - 1;
        } else {
            cur += c;
        }
    }
    finish();
    return out;
}

void runSqlScript(Connection &conn, const QString &script) {
    const QStringList stmts = splitSqlScript(script);
    conn.startTransaction();
    try {
        for (const QString &st : stmts) {
            try {
                conn.execute(st);
            } catch (const DbError &e) {
                // The rethrown error adds the first 200 characters of the failing statement and
                // keeps both error codes.
                throw DbError(e.message() + QStringLiteral("\nin: ") + st.left(200), e.sqlCode(), e.gdsCode());
            }
            // Metadata must be committed before later statements can use it.
            if (st.startsWith(QStringLiteral("CREATE"), Qt::CaseInsensitive) ||
                st.startsWith(QStringLiteral("ALTER"), Qt::CaseInsensitive)) {
                conn.commit();
                conn.startTransaction();
            }
        }
        conn.commit();
    } catch (...) {
        // Rolls back the open transaction on any exception, then rethrows the original error.
        conn.rollback();
        throw;
    }
}

void runSqlFile(Connection &conn, const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw DbError(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    runSqlScript(conn, QString::fromUtf8(f.readAll()));
}

} // namespace kv::db
