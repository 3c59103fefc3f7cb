#include "finance/TransactionCsv.h"
#include "Connection.h"
#include "Escape.h"
#include "Money.h"
#include "data/LiveRows.h"

namespace kv::finance {

const QStringList &CsvColumnNames() {
    static const QStringList names = {"ACCOUNTID", "NAME", "ACCOUNTS_TYPE", "MAIN_CATEGORY", "SUB_CATEGORY",
                                      "TRANSDATE", "NUM",  "PAYEE",         "MEMO",          "AMOUNT"};
    return names;
}

QVector<QVariantList> TransactionRows(kv::db::Connection &db, const QDate &start, const QDate &end,
                                      const QStringList &accountIds) {
    QString sql = QStringLiteral(
        "SELECT P.ACCOUNTID, A.NAME, A.TYPE, C.TYPE, C.CATEGORY, P.TRANSDATE, P.NUM, P.PAYEE, P.MEMO, P.AMOUNT "
        "FROM PERSONAL P JOIN ACCOUNTS A ON A.ACCOUNTID = P.ACCOUNTID AND " KV_LIVE("A") " "
        "LEFT JOIN CATEGORY C ON C.CATID = P.CATID AND " KV_LIVE("C") " "
        "WHERE " KV_LIVE("P") " AND P.TRANSDATE >= ? AND P.TRANSDATE < ?");
    QVariantList params{start, end.addDays(1)};
    if (!accountIds.isEmpty()) {
        QStringList marks;
        for (const QString &id : accountIds) {
            marks << QStringLiteral("?");
            params << id;
        }
        sql += QStringLiteral(" AND P.ACCOUNTID IN (") + marks.join(u',') + u')';
    }
    return db.rows(sql + QStringLiteral(" ORDER BY A.NAME, P.TRANSDATE, P.NUM, P.TRANS_ID"), params);
}

QByteArray TransactionCsv(kv::db::Connection &db, const TCsvOptions &o) {
    const QStringList &names = CsvColumnNames();
    QList<int> chosen;
    for (int i = 0; i < kCsvColumnCount; ++i)
        if (o.columns.value(i)) chosen << i;
    QStringList head;
    for (int i : chosen) head << names[i];
    QString out = head.join(u',') + QStringLiteral("\r\n");
    const auto quoted = [](const QString &s) { return u'"' + s + u'"'; };
    for (const QVariantList &r : TransactionRows(db, o.start, o.end, o.accountIds)) {
        QStringList line;
        for (int i : chosen) {
            const QVariant &v = r[i];
            if (i == int(TCsvColumn::Amount))
                line << quoted(v.isNull() ? QString() : v.value<kv::Money>().toFixed(2, o.decimalSeparator));
            else if (i == int(TCsvColumn::TransDate))
                line << quoted(v.toDate().toString(QStringLiteral("yyyy-MM-dd")));
            else
                line << kv::csvTextField(v.isNull() ? QString() : v.toString());
        }
        out += line.join(u',') + QStringLiteral("\r\n");
    }
    return out.toUtf8();
}

} // namespace kv::finance
