// The envelope budget's reads: one statement for the categories, one for the
// budget and transaction sums of the window.
#include "BudgetLoader.h"
#include <QDateTime>
#include <QSet>

namespace kv::budget {

namespace {

const QString kCategorySql = QStringLiteral(
    "SELECT CATID, CATEGORY, TYPEMAIN, TYPE FROM CATEGORY "
    "WHERE CATEGORY <> '--uncategorized--' AND CATEGORY <> '--split--' "
    "AND (DELETED IS NULL OR DELETED <> 1) "
    "ORDER BY TYPE, CATEGORY");

// Sums per kind, category and month, in one statement:
// K 0 budget; 1 a transaction of an on-budget account; 2 an opening balance in
// a transfer category (a second reading of those rows, which are also among
// the 1s); 3 a split line whose payee is "Opening balance" (the other lines
// are 1s). C is the CATID, as bytes: the database groups bytes several times
// faster than UTF-8 text. M is 0 for everything before the window (and rows
// without a date), else year * 12 + month - 1; the months after the window
// come back too and count nowhere. Each "?" is the first day of the window.
#define KV_MONTH_OF(d) \
    "CASE WHEN " d " IS NULL OR " d " < ? THEN 0 ELSE EXTRACT(YEAR FROM " d ") * 12 + EXTRACT(MONTH FROM " d ") - 1 END"
#define KV_OCTETS(c) "CAST(" c " AS VARCHAR(18) CHARACTER SET OCTETS)"
#define KV_LIVE(t) "(" t ".DELETED IS NULL OR " t ".DELETED <> 1)"
#define KV_ON_BUDGET_ACCOUNTS \
    "(SELECT DISTINCT ACCOUNTID FROM ACCOUNTS WHERE BUDGETACC = 1 AND (DELETED IS NULL OR DELETED <> 1)) A"
const QString kAmountSql = QStringLiteral(
    "SELECT K, C, M, SUM(AMOUNT) FROM ("
    " SELECT 0 AS K, " KV_OCTETS("B.CATID") " AS C, " KV_MONTH_OF("B.TRANSDATE") " AS M, B.AMOUNT"
    " FROM BUDGET B WHERE " KV_LIVE("B")
    " UNION ALL"
    " SELECT 1, " KV_OCTETS("P.CATID") ", " KV_MONTH_OF("P.TRANSDATE") ", P.AMOUNT"
    " FROM " KV_ON_BUDGET_ACCOUNTS " JOIN PERSONAL P ON P.ACCOUNTID = A.ACCOUNTID"
    " WHERE " KV_LIVE("P")
    " UNION ALL"
    " SELECT 2, " KV_OCTETS("P.CATID") ", " KV_MONTH_OF("P.TRANSDATE") ", P.AMOUNT"
    " FROM (SELECT DISTINCT CATID FROM CATEGORY WHERE TYPEMAIN = 'Transfers' AND " KV_LIVE("CATEGORY") ") T"
    " JOIN PERSONAL P ON P.CATID = T.CATID"
    " WHERE P.PAYEE = 'Opening balance' AND " KV_LIVE("P")
    " AND EXISTS (SELECT 1 FROM ACCOUNTS A WHERE A.ACCOUNTID = P.ACCOUNTID AND A.BUDGETACC = 1 AND " KV_LIVE("A") ")"
    " UNION ALL"
    " SELECT K, " KV_OCTETS("CATID") ", " KV_MONTH_OF("D") ", AMOUNT FROM ("
    "  SELECT CASE WHEN S.PAYEE = 'Opening balance' THEN 3 ELSE 1 END AS K, S.CATID, S.AMOUNT,"
    // A line without a date is dated as its transaction.
    "   COALESCE(S.TRANSDATE, (SELECT FIRST 1 Q.TRANSDATE FROM PERSONAL Q"
    "    WHERE Q.TRANS_ID = S.TRANS_ID AND Q.ACCOUNTID || '' = S.ACCOUNTID AND Q.CATID || '' = '--split--'"
    "    AND " KV_LIVE("Q") ")) AS D"
    "  FROM " KV_ON_BUDGET_ACCOUNTS " JOIN PERSONALSPLIT S ON S.ACCOUNTID = A.ACCOUNTID"
    "  WHERE " KV_LIVE("S")
    // The line's transaction: a live split transaction, found by TRANS_ID
    // alone (the other conditions are kept off their indexes, which would read
    // every split transaction for each line).
    "  AND EXISTS (SELECT 1 FROM PERSONAL Q WHERE Q.TRANS_ID = S.TRANS_ID AND Q.ACCOUNTID || '' = S.ACCOUNTID"
    "   AND Q.CATID || '' = '--split--' AND " KV_LIVE("Q") ")"
    " ) L"
    ") U GROUP BY K, C, M");
#undef KV_MONTH_OF
#undef KV_OCTETS
#undef KV_LIVE
#undef KV_ON_BUDGET_ACCOUNTS

const QString kUncategorized = QStringLiteral("--uncategorized--");
const QString kSplit = QStringLiteral("--split--");

QDate monthFromIndex(qint64 m) {
    if (m <= 0) return {};
    return QDate(int(m / 12), int(m % 12) + 1, 1);
}

} // namespace

QVector<Category> loadCategories(kv::db::Connection &conn) {
    QVector<Category> cats;
    const auto rows = conn.rows(kCategorySql);
    cats.reserve(rows.size());
    for (const auto &r : rows)
        cats.push_back(Category{r.value(0).toString(), r.value(1).toString(), r.value(2).toString(),
                                r.value(3).toString()});
    return cats;
}

Input load(kv::db::Connection &conn, const QDate &firstMonth) {
    Input in;
    in.categories = loadCategories(conn);
    QSet<QString> transfers;
    for (const Category &c : in.categories)
        if (c.typeMain == Transfers) transfers.insert(c.catId);

    const QDateTime from(monthStart(firstMonth), QTime(0, 0));
    const auto rows = conn.rows(kAmountSql, {from, from, from, from});
    for (const auto &r : rows) {
        const int kind = r.value(0).toInt();
        Entry e{QString::fromUtf8(r.value(1).toByteArray()), monthFromIndex(r.value(2).toLongLong()),
                r.value(3).value<kv::Money>()};
        // Uncategorized rows and the parent rows of split transactions never
        // count (the lines of a split do).
        if (e.catId == kUncategorized || e.catId == kSplit) continue;
        if (kind == 0) {
            in.budgets.push_back(std::move(e));
            continue;
        }
        // Transfer categories count their opening balances only.
        const bool transfer = transfers.contains(e.catId);
        if (kind == 3 || (kind == 1 && !transfer) || (kind == 2 && transfer)) in.outflows.push_back(std::move(e));
    }
    return in;
}

} // namespace kv::budget
