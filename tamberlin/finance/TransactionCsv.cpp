/*
 * Builds the transaction export in two steps. TransactionRows runs one UNION query: the first
 * branch returns non-split transactions, the second returns the live lines of split transactions.
 * Its columns come back in the order CsvColumnNames gives. TransactionCsv takes the columns the
 * caller chose by index into that same order, writes a header, and formats each row. The column
 * list, the TCsvColumn values and the query's select list have to stay in the same order, because
 * every step indexes by column number.
 */
#include "finance/TransactionCsv.h"
#include "Connection.h"
#include "Escape.h"
#include "Money.h"
#include "data/LiveRows.h"

namespace kv::finance {

const QStringList &CsvColumnNames() {
    // Built once, on the first call. Its order is the one the query's outer SELECT and TCsvColumn
    // use.
    static const QStringList names = {"ACCOUNTID", "NAME", "ACCOUNTS_TYPE", "MAIN_CATEGORY", "SUB_CATEGORY",
                                      "TRANSDATE", "NUM",  "PAYEE",         "MEMO",          "AMOUNT"};
    return names;
}

QVector<QVariantList> TransactionRows(kv::db::Connection &db, const QDate &start, const QDate &end,
                                      const QStringList &accountIds) {
    // As the reports count them: a split transaction is written as its live
    // lines, each in its own category (a line without a date takes the
    // transaction's date, without a payee or memo the transaction's), never
    // as itself; the lines follow one another under the transaction's number.
    QString accounts;
    QVariantList ids;
    // An empty list adds no account filter. Otherwise each ID gets one "?" mark, and the same IN
    // clause is appended to both branches of the union.
    if (!accountIds.isEmpty()) {
        QStringList marks;
        for (const QString &id : accountIds) {
            marks << QStringLiteral("?");
            ids << id;
        }
        accounts = QStringLiteral(" AND P.ACCOUNTID IN (") + marks.join(u',') + u')';
    }
    // The L column is empty in the first branch and holds SPLITID in the second. Sorting by T and
    // then L keeps the lines of one split transaction together, in split-ID order.
    const QString sql =
        QStringLiteral("SELECT U.ACCOUNTID, U.NAME, U.ATYPE, C.TYPE, C.CATEGORY, U.D, U.NUM, U.PAYEE, U.MEMO, U.AMOUNT FROM ("
                       "SELECT P.ACCOUNTID AS ACCOUNTID, A.NAME AS NAME, A.TYPE AS ATYPE, P.CATID AS CATID, P.TRANSDATE AS D, "
                       "P.NUM AS NUM, P.PAYEE AS PAYEE, P.MEMO AS MEMO, P.AMOUNT AS AMOUNT, P.TRANS_ID AS T, "
                       "CAST('' AS VARCHAR(18)) AS L "
                       "FROM PERSONAL P JOIN ACCOUNTS A ON A.ACCOUNTID = P.ACCOUNTID AND " KV_LIVE("A") " "
                       "WHERE " KV_LIVE("P") " AND P.CATID IS DISTINCT FROM '--split--' AND P.TRANSDATE >= ? AND "
                       "P.TRANSDATE < ?") +
        accounts +
        QStringLiteral(" UNION ALL SELECT P.ACCOUNTID, A.NAME, A.TYPE, S.CATID, COALESCE(S.TRANSDATE, P.TRANSDATE), P.NUM, "
                       "COALESCE(NULLIF(S.PAYEE, ''), P.PAYEE), COALESCE(NULLIF(S.MEMO, ''), P.MEMO), S.AMOUNT, "
                       "P.TRANS_ID, S.SPLITID "
                       "FROM PERSONALSPLIT S JOIN PERSONAL P ON P.TRANS_ID = S.TRANS_ID AND P.ACCOUNTID = S.ACCOUNTID "
                       "JOIN ACCOUNTS A ON A.ACCOUNTID = P.ACCOUNTID AND " KV_LIVE("A") " "
                       "WHERE " KV_LIVE("S") " AND " KV_LIVE("P") " AND P.CATID = '--split--' AND "
                       "COALESCE(S.TRANSDATE, P.TRANSDATE) >= ? AND COALESCE(S.TRANSDATE, P.TRANSDATE) < ?") +
        accounts +
        QStringLiteral(") U LEFT JOIN CATEGORY C ON C.CATID = U.CATID AND " KV_LIVE("C") " "
                       "ORDER BY U.NAME, U.D, U.NUM, U.T, U.L");
    // Parameters are bound in placeholder order: the first branch's two dates, its IDs, then the
    // same again for the second branch. The end date plus one day, compared with "<", includes the
    // whole end day.
    QVariantList params{start, end.addDays(1)};
    params += ids;
    params << start << end.addDays(1);
    params += ids;
    return db.rows(sql, params);
}

QByteArray TransactionCsv(kv::db::Connection &db, const TCsvOptions &o) {
    const QStringList &names = CsvColumnNames();
    QList<int> chosen;
    // QList::value gives false past the list's end, so a columns list shorter than ten drops the
    // columns that are missing.
    for (int i = 0; i < kCsvColumnCount; ++i)
        if (o.columns.value(i)) chosen << i;
    QStringList head;
    for (int i : chosen) head << names[i];
    QString out = head.join(u',') + QStringLiteral("\r\n");
    const auto quoted = [](const QString &s) { return u'"' + s + u'"'; };
    for (const QVariantList &r : TransactionRows(db, o.start, o.end, o.accountIds)) {
        QStringList line;
        for (int i : chosen) {
            // The row holds every column, so the file's column number indexes it directly.
            const QVariant &v = r[i];
            // A null amount is written as an empty quoted field, "".
            if (i == int(TCsvColumn::Amount))
                line << quoted(v.isNull() ? QString() : v.value<kv::Money>().toFixed(2, o.decimalSeparator));
            else if (i == int(TCsvColumn::TransDate))
                line << quoted(v.toDate().toString(QStringLiteral("yyyy-MM-dd")));
            else
                line << kv::csvTextField(v.isNull() ? QString() : v.toString());
        }
        out += line.join(u',') + QStringLiteral("\r\n");
    }
    // The text is built as a QString and converted to UTF-8 once, at the end.
    return out.toUtf8();
}

} // namespace kv::finance
