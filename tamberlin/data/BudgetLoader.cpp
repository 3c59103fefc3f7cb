// The envelope budget's reads: one statement for the categories, one for the
// on-budget accounts and one for the budget and transaction sums of the window.
#include "data/BudgetLoader.h"
#include "data/LiveRows.h"
#include "data/BudgetStamp.h"
#include <QDateTime>
#include <QSet>
#include <ibase.h>

namespace kv::budget {

namespace {

const QString kCategorySql = QStringLiteral(
    "SELECT CATID, CATEGORY, TYPEMAIN, TYPE FROM CATEGORY "
    "WHERE CATEGORY <> '--uncategorized--' AND CATEGORY <> '--split--' "
    "AND " KV_LIVE_ROWS " "
    "ORDER BY TYPE, CATEGORY");

// Sums per kind, category and month, in one statement (per 500 on-budget
// accounts):
// K 0 budget; 1 a transaction of an on-budget account; 2 an opening balance in
// a transfer category (a second reading of those rows, which are also among
// the 1s); 3 a split line whose payee is "Opening balance" (the other lines
// are 1s). C is the CATID, as bytes: grouped exactly as stored (as text, the
// database takes IDs that differ only in trailing blanks for equal), and with
// the narrowest key that holds the application's IDs; see sums() for longer
// ones. M is 0 for everything before the window (and rows without a date),
// else year * 12 + month - 1. Each "?" of KV_MONTH_OF is the first day of the
// window, each "?" of KV_IN_WINDOW the first day after it: the months after
// the window count nowhere and are left out (the database groups through a
// sort, whose cost goes with the number of rows it takes).
//
// The on-budget accounts come in as a list of values, not as a join: joined,
// the database walks the transactions account by account through the
// ACCOUNTID index and reads every data page once per account; with the list it
// gathers the rows of all of them in one pass over the pages.
#define KV_MONTH_OF(d) \
    "CASE WHEN " d " IS NULL OR " d " < ? THEN 0 ELSE EXTRACT(YEAR FROM " d ") * 12 + EXTRACT(MONTH FROM " d ") - 1 END"
#define KV_IN_WINDOW(d) "(" d " IS NULL OR " d " < ?)"
#define KV_OCTETS(c) "CAST(" c " AS VARCHAR(18) CHARACTER SET OCTETS) AS C"
const QString kBudgetPart = QStringLiteral(
    "SELECT 0 AS K, " KV_OCTETS("B.CATID") ", " KV_MONTH_OF("B.TRANSDATE") " AS M, B.AMOUNT"
    " FROM BUDGET B WHERE " KV_LIVE("B") " AND " KV_IN_WINDOW("B.TRANSDATE"));
// Followed by the account condition.
const QString kTransactionPart = QStringLiteral(
    "SELECT 1 AS K, " KV_OCTETS("P.CATID") ", " KV_MONTH_OF("P.TRANSDATE") " AS M, P.AMOUNT"
    " FROM PERSONAL P WHERE " KV_LIVE("P") " AND " KV_IN_WINDOW("P.TRANSDATE") " AND ");
const QString kOpeningBalancePart = QStringLiteral(
    "SELECT 2 AS K, " KV_OCTETS("P.CATID") ", " KV_MONTH_OF("P.TRANSDATE") " AS M, P.AMOUNT"
    " FROM (SELECT DISTINCT CATID FROM CATEGORY WHERE TYPEMAIN = 'Transfers' AND " KV_LIVE("CATEGORY") ") T"
    " JOIN PERSONAL P ON P.CATID = T.CATID"
    " WHERE P.PAYEE = 'Opening balance' AND " KV_LIVE("P") " AND " KV_IN_WINDOW("P.TRANSDATE")
    " AND EXISTS (SELECT 1 FROM ACCOUNTS A WHERE A.ACCOUNTID = P.ACCOUNTID AND A.BUDGETACC = 1 AND " KV_LIVE("A") ")");
// Followed by the account condition and kSplitLinePartEnd.
const QString kSplitLinePart = QStringLiteral(
    "SELECT K, " KV_OCTETS("CATID") ", " KV_MONTH_OF("D") " AS M, AMOUNT FROM ("
    " SELECT CASE WHEN S.PAYEE = 'Opening balance' THEN 3 ELSE 1 END AS K, S.CATID, S.AMOUNT,"
    // A line without a date is dated as its transaction.
    "  COALESCE(S.TRANSDATE, (SELECT FIRST 1 Q.TRANSDATE FROM PERSONAL Q"
    "   WHERE Q.TRANS_ID = S.TRANS_ID AND Q.ACCOUNTID || '' = S.ACCOUNTID AND Q.CATID || '' = '--split--'"
    "   AND " KV_LIVE("Q") ")) AS D"
    " FROM PERSONALSPLIT S WHERE " KV_LIVE("S") " AND ");
const QString kSplitLinePartEnd = QStringLiteral(
    // The line's transaction: a live split transaction, found by TRANS_ID
    // alone (the other conditions are kept off their indexes, which would read
    // every split transaction for each line).
    " AND EXISTS (SELECT 1 FROM PERSONAL Q WHERE Q.TRANS_ID = S.TRANS_ID AND Q.ACCOUNTID || '' = S.ACCOUNTID"
    "  AND Q.CATID || '' = '--split--' AND " KV_LIVE("Q") ")"
    ") L WHERE " KV_IN_WINDOW("D"));
#undef KV_MONTH_OF
#undef KV_IN_WINDOW
#undef KV_OCTETS
#undef KV_LIVE

// Each ACCOUNTID of an on-budget account once (equal IDs, as the database
// compares them, once).
const QString kOnBudgetAccountsSql = QStringLiteral(
    "SELECT DISTINCT ACCOUNTID FROM ACCOUNTS WHERE BUDGETACC = 1 AND " KV_LIVE_ROWS);

// Accounts per statement: one IN list each (the database takes at most 1,500
// values in a list); a data file with more on-budget accounts is read in
// several statements, each row of an account in exactly one of them.
constexpr qsizetype kAccountsPerStatement = 500;

// "column IN (?, ...)" over the accounts, which are appended to params.
QString inList(const QString &column, const QStringList &accounts, QVariantList &params) {
    QString marks = QStringLiteral("?");
    for (qsizetype k = 1; k < accounts.size(); ++k) marks += QStringLiteral(", ?");
    for (const QString &a : accounts) params << a;
    return column + QStringLiteral(" IN (") + marks + u')';
}

// The statement of the sums and its parameters, for the window from from to
// before end: the transactions and split lines of the given on-budget
// accounts (none: none), and with withRest the budgets and the opening
// balances too.
QString amountSql(const QDateTime &from, const QDateTime &end, const QStringList &accounts, bool withRest,
                  QVariantList &params) {
    QStringList parts;
    if (withRest) {
        parts << kBudgetPart;
        params << from << end;
    }
    if (!accounts.isEmpty()) {
        params << from << end;
        parts << kTransactionPart + inList(QStringLiteral("P.ACCOUNTID"), accounts, params);
    }
    if (withRest) {
        parts << kOpeningBalancePart;
        params << from << end;
    }
    if (!accounts.isEmpty()) {
        params << from;
        parts << kSplitLinePart + inList(QStringLiteral("S.ACCOUNTID"), accounts, params) + kSplitLinePartEnd;
        params << end;
    }
    return QStringLiteral("SELECT K, C, M, SUM(AMOUNT) FROM (") + parts.join(QStringLiteral(" UNION ALL ")) +
           QStringLiteral(") U GROUP BY K, C, M");
}

// The rows of a statement of sums. A CATID of more than 18 bytes (18
// characters of UTF-8 take up to 72) does not fit the narrow key and fails the
// statement; it then runs again with room for any CATID, which costs the
// usual data file nothing (wider keys make the database's sort slower).
QVector<QVariantList> sums(kv::db::Connection &conn, const QString &sql, const QVariantList &params) {
    try {
        return conn.rows(sql, params);
    } catch (const kv::db::DbError &e) {
        if (e.gdsCode() != isc_arith_except) throw;
        const QString narrow = QStringLiteral("AS VARCHAR(18) CHARACTER SET OCTETS");
        const QString wide = QStringLiteral("AS VARCHAR(72) CHARACTER SET OCTETS");
        return conn.rows(QString(sql).replace(narrow, wide), params);
    }
}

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

namespace {

// What the months from firstMonth to before endMonth need, read from the database.
Input readInput(kv::db::Connection &conn, const QDate &firstMonth, const QDate &endMonth) {
    Input in;
    in.categories = loadCategories(conn);
    QSet<QString> transfers;
    for (const Category &c : in.categories)
        if (c.typeMain == Transfers) transfers.insert(c.catId);

    QStringList accounts;
    for (const auto &r : conn.rows(kOnBudgetAccountsSql))
        if (!r.value(0).isNull()) accounts << r.value(0).toString();

    const QDateTime from(monthStart(firstMonth), QTime(0, 0));
    const QDateTime end(monthStart(endMonth), QTime(0, 0));
    QVector<QVariantList> rows;
    qsizetype next = 0;
    do {
        const QStringList chunk = accounts.mid(next, kAccountsPerStatement);
        QVariantList params;
        const QString sql = amountSql(from, end, chunk, next == 0, params);
        rows += sums(conn, sql, params);
        next += kAccountsPerStatement;
    } while (next < accounts.size());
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

// The inputs of recent windows of every data file this process reads.
StampedCache<Input> &inputs() {
    static StampedCache<Input> cache(32);
    return cache;
}

} // namespace

Input load(kv::db::Connection &conn, const QDate &firstMonth) {
    const QString key = conn.databasePath() + u'|' + monthStart(firstMonth).toString(Qt::ISODate);
    return readThrough(conn, inputs(), key, [&] { return readInput(conn, firstMonth, monthStart(firstMonth).addMonths(Columns - 1)); });
}

Input loadSpan(kv::db::Connection &conn, const QDate &firstMonth, const QDate &endMonth) {
    return readInput(conn, firstMonth, std::max(monthStart(endMonth), monthStart(firstMonth).addMonths(1)));
}

void forgetLoaded() { inputs().clear(); }

} // namespace kv::budget
