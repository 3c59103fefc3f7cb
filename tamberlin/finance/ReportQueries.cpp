/*
 * Builds and runs the SQL behind eight finance reports and turns each result row into a
 * TReportLine holding a key, a name, an optional group and money values. Most reports start from
 * groupedLines, a derived table of transaction and split lines summed per account, category and
 * optional key. They then join kCategoryJoin and group again. Net Worth instead sums per month and
 * keeps a running balance in C++. Placeholder values go into one params list in the order the SQL
 * text is built, so each builder must be called where its text lands. ReportLines turns any amount
 * overflow into a single AmountOutOfRange with fixed text, and ReportMonthDetail breaks one report
 * row down by month.
 */
#include "finance/ReportQueries.h"
#include "Connection.h"
#include "DbError.h"
#include "FieldValue.h"
#include "data/Categories.h"
#include "data/LiveRows.h"

namespace kv::finance {

namespace {

using kv::db::money;
using kv::db::text;

#define KV_LIVE_ACCOUNT(id) "EXISTS (SELECT 1 FROM ACCOUNTS A WHERE A.ACCOUNTID = " id " AND " KV_LIVE("A") ")"
// Same formula as MonthKey, so keys built in SQL and in C++ agree; a date in March of 2024 gives
// 202403.
#define KV_MONTH_KEY(d) "EXTRACT(YEAR FROM " d ") * 100 + EXTRACT(MONTH FROM " d ")"

// The range as a condition on a date expression, its values appended to
// params; bound so that the date index serves it.
QString rangeCondition(const QString &date, const TReportRange &r, QVariantList &params) {
    // The always-true seed keeps the joined text valid when neither bound is set, so an empty
    // range matches every date.
    QStringList c{QStringLiteral("1 = 1")};
    // from is inclusive and before is exclusive; their values are appended in that order, matching
    // the order of the two placeholders.
    if (r.from) {
        c << date + QStringLiteral(" >= ?");
        params << *r.from;
    }
    if (r.before) {
        c << date + QStringLiteral(" < ?");
        params << *r.before;
    }
    return c.join(QStringLiteral(" AND "));
}

// The counted lines of the range summed per account, category and key as a
// derived table G (ACCOUNTID, CATID, [K,] AMOUNT): live transactions but
// split transactions, and the live lines of live split transactions. The key
// is an expression over the lines' U.D (date) and U.PAYEE, or none; payee,
// when set, keeps the lines of that payee only. Whether the account is live
// is asked of the few groups (kCategoryJoin), not of every line.
QString groupedLines(const TReportRange &r, QVariantList &params, const QString &key = {},
                     const std::optional<QString> &payee = std::nullopt) {
    // Plain transactions: rows whose category is the split marker are left out here because their
    // split lines are counted in the second branch. IS DISTINCT FROM keeps rows with a null
    // category, which a plain <> would drop.
    QString sql = QStringLiteral("(SELECT U.ACCOUNTID AS ACCOUNTID, U.CATID AS CATID, ") +
                  (key.isEmpty() ? QString() : key + QStringLiteral(" AS K, ")) +
                  QStringLiteral("SUM(U.AMOUNT) AS AMOUNT FROM ("
                                 "SELECT P.ACCOUNTID AS ACCOUNTID, P.TRANSDATE AS D, P.CATID AS CATID, P.PAYEE AS PAYEE, "
                                 "P.AMOUNT AS AMOUNT FROM PERSONAL P WHERE " KV_LIVE("P") " AND P.CATID IS DISTINCT FROM '--split--' AND ") +
                  rangeCondition(QStringLiteral("P.TRANSDATE"), r, params);
    // Split lines take their own date if set, else the parent's, and their own payee unless it is
    // null or empty. The range is applied to that effective date, so this branch appends its own
    // copy of the range values after the first branch's.
    sql += QStringLiteral(" UNION ALL SELECT Q.ACCOUNTID, COALESCE(S.TRANSDATE, Q.TRANSDATE), S.CATID, "
                          "COALESCE(NULLIF(S.PAYEE, ''), Q.PAYEE), S.AMOUNT "
                          "FROM PERSONALSPLIT S JOIN PERSONAL Q ON Q.TRANS_ID = S.TRANS_ID AND Q.ACCOUNTID = S.ACCOUNTID "
                          "WHERE " KV_LIVE("S") " AND " KV_LIVE("Q") " AND Q.CATID = '--split--' AND ") +
           rangeCondition(QStringLiteral("COALESCE(S.TRANSDATE, Q.TRANSDATE)"), r, params) + QStringLiteral(") U");
    // The payee filter sits after both branches' range placeholders, so its value must be appended
    // last.
    if (payee) {
        sql += QStringLiteral(" WHERE U.PAYEE = ?");
        params << *payee;
    }
    // Positional grouping: with a key, K is the third column and is grouped too.
    return sql + (key.isEmpty() ? QStringLiteral(" GROUP BY 1, 2) G") : QStringLiteral(" GROUP BY 1, 2, 3) G"));
}

// The live, non-transfer category of each group of a live account.
const QString kCategoryJoin = QStringLiteral(" JOIN CATEGORY C ON C.CATID = G.CATID AND " KV_LIVE("C") " WHERE " KV_LIVE_ACCOUNT(
    "G.ACCOUNTID") " AND " KV_NOT_TRANSFER("C"));
// Starts with AND, so it only works after kCategoryJoin's WHERE.
const QString kExpenses = QStringLiteral(" AND C.TYPEMAIN = 'Expenses'");
const QString kPayee = QStringLiteral("U.PAYEE");
const QString kLineMonth = QStringLiteral(KV_MONTH_KEY("U.D"));
// Gives two columns, income and expense. Expense amounts are negated, so groups of 1000 Income and
// -400 Expenses give 1000 and 400.
const QString kIncomeExpense = QStringLiteral("SUM(CASE WHEN C.TYPEMAIN = 'Expenses' THEN 0 ELSE G.AMOUNT END), "
                                              "-SUM(CASE WHEN C.TYPEMAIN = 'Expenses' THEN G.AMOUNT ELSE 0 END)");

// Every live transaction of a live account by its own amount, per month.
QString netWorthSql(const TReportRange &r, QVariantList &params) {
    // Sums per account and month first, so the live-account check runs once per group, not per
    // row. No category join is used, so every live transaction counts. Only months with
    // transactions yield a row, and the month key serves as both key and name.
    return QStringLiteral("SELECT G.K, G.K, SUM(G.AMOUNT) FROM (SELECT P.ACCOUNTID AS ACCOUNTID, " KV_MONTH_KEY("P.TRANSDATE")
                          " AS K, SUM(P.AMOUNT) AS AMOUNT FROM PERSONAL P WHERE " KV_LIVE("P") " AND ") +
           rangeCondition(QStringLiteral("P.TRANSDATE"), r, params) +
           QStringLiteral(" GROUP BY 1, 2) G WHERE " KV_LIVE_ACCOUNT("G.ACCOUNTID") " GROUP BY G.K ORDER BY 1");
}

Money netWorthBefore(kv::db::Connection &db, const QDate &before) {
    // Balance carried into the range: every live transaction of a live account dated before the
    // given day.
    return money(db.scalar(QStringLiteral("SELECT SUM(G.AMOUNT) FROM (SELECT P.ACCOUNTID AS ACCOUNTID, SUM(P.AMOUNT) AS AMOUNT "
                                          "FROM PERSONAL P WHERE " KV_LIVE("P") " AND P.TRANSDATE < ? GROUP BY 1) G "
                                          "WHERE " KV_LIVE_ACCOUNT("G.ACCOUNTID")),
                           {before}));
}

// Rows of (key, name, values...), or of (key, name, group, value) with group.
QList<TReportLine> readLines(kv::db::Connection &db, const QString &sql, const QVariantList &params, bool withGroup = false) {
    QList<TReportLine> lines;
    for (const QVariantList &r : db.rows(sql, params)) {
        TReportLine l;
        l.key = text(r[0]);
        l.name = text(r[1]);
        int first = 2;
        // The account summary puts its group column third, which shifts the money columns by one.
        if (withGroup) l.group = text(r[first++]);
        for (int i = first; i < r.size(); ++i) l.values << money(r[i]);
        lines << l;
    }
    return lines;
}

} // namespace

TReportKind ReportKindOf(int number) {
    // Numbers outside 1..8, such as 0 or 9, fall back to the account summary.
    return number >= 1 && number <= 8 ? TReportKind(number) : TReportKind::AccountSummary;
}

QString ReportName(TReportKind kind) {
    switch (kind) {
    case TReportKind::AccountSummary: return QStringLiteral("Account Summary");
    case TReportKind::SpendingByCategory: return QStringLiteral("Spending by Category");
    case TReportKind::SpendingByPayee: return QStringLiteral("Spending by Payee");
    case TReportKind::IncomeExpenseByCategory: return QStringLiteral("Income and Expense by Category");
    case TReportKind::IncomeExpenseByPayee: return QStringLiteral("Income and Expense by Payee");
    case TReportKind::NetWorth: return QStringLiteral("Net Worth");
    case TReportKind::SpendingOverTime: return QStringLiteral("Spending over Time");
    case TReportKind::NetIncomeOverTime: return QStringLiteral("Net Income over Time");
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

// These kinds give one row per month key; the others give one row per account, category or payee.
bool IsMonthly(TReportKind kind) {
    return kind == TReportKind::NetWorth || kind == TReportKind::SpendingOverTime || kind == TReportKind::NetIncomeOverTime;
}

bool TakesRange(TReportKind kind) { return kind != TReportKind::AccountSummary; }

int MonthKey(const QDate &date) { return date.year() * 100 + date.month(); }

// With today in month m of year y: 1 is month m; 2 is year y; 3 is the month before m; 4 is year
// y-1. Each range runs from the first day up to the next period's first day, which is excluded.
// Any other index gives no bounds, so all dates.
TReportRange ReportRangeOf(int index, const QDate &today) {
    const QDate month(today.year(), today.month(), 1);
    const QDate year(today.year(), 1, 1);
    switch (index) {
    case 1: return {month, month.addMonths(1)};
    case 2: return {year, year.addYears(1)};
    case 3: return {month.addMonths(-1), month};
    case 4: return {year.addYears(-1), year};
    default: return {};
    }
}

QString SumOutOfRangeText() { return QStringLiteral("Outside the range of amounts"); }

TPageSum &TPageSum::operator+=(const TPageSum &o) noexcept {
    // A missing value is sticky: once either side has none, the sum stays empty.
    if (!value_ || !o.value_) {
        value_.reset();
        return *this;
    }
    // An overflowing sum also becomes empty rather than throwing, as the operator is noexcept.
    try {
        value_ = *value_ + *o.value_;
    } catch (const kv::MoneyOverflow &) {
        value_.reset();
    }
    return *this;
}

TPageSum TPageSum::operator-() const noexcept {
    TPageSum r;
    // Negating Money::min() is treated like an overflow and leaves the result empty.
    if (!value_) r.value_.reset();
    else if (*value_ == kv::Money::min()) r.value_.reset();
    else r.value_ = -*value_;
    return r;
}

namespace {

QList<TReportLine> reportLines(kv::db::Connection &db, TReportKind kind, const TReportRange &r) {
    QVariantList params;
    switch (kind) {
    // Current end balances need no range; key is the account id, name the name, group the account
    // type.
    case TReportKind::AccountSummary:
        return readLines(db,
                         QStringLiteral("SELECT ACCOUNTID, NAME, TYPE, ENDBALANCE FROM ACCOUNTS WHERE " KV_LIVE_ROWS
                                        " ORDER BY TYPE, NAME, ACCOUNTID"),
                         {}, true);
    case TReportKind::SpendingByCategory: {
        // MAX only picks the one name of each grouped CATID. Ordering by name then id keeps equal
        // names stable. Negation shows expense lines of -40 and -10 as 50.
        const QString sql = QStringLiteral("SELECT C.CATID, MAX(C.CATEGORY), -SUM(G.AMOUNT) FROM ") + groupedLines(r, params) +
                            kCategoryJoin + kExpenses + QStringLiteral(" GROUP BY C.CATID ORDER BY 2, 1");
        return readLines(db, sql, params);
    }
    case TReportKind::SpendingByPayee: {
        // Payees are both key and name; lines with the same payee across accounts and categories
        // merge here.
        const QString sql = QStringLiteral("SELECT G.K, G.K, -SUM(G.AMOUNT) FROM ") + groupedLines(r, params, kPayee) +
                            kCategoryJoin + kExpenses + QStringLiteral(" GROUP BY G.K ORDER BY 1");
        return readLines(db, sql, params);
    }
    case TReportKind::IncomeExpenseByCategory: {
        const QString sql = QStringLiteral("SELECT C.CATID, MAX(C.CATEGORY), ") + kIncomeExpense + QStringLiteral(" FROM ") +
                            groupedLines(r, params) + kCategoryJoin + QStringLiteral(" GROUP BY C.CATID ORDER BY 2, 1");
        return readLines(db, sql, params);
    }
    case TReportKind::IncomeExpenseByPayee: {
        const QString sql = QStringLiteral("SELECT G.K, G.K, ") + kIncomeExpense + QStringLiteral(" FROM ") +
                            groupedLines(r, params, kPayee) + kCategoryJoin + QStringLiteral(" GROUP BY G.K ORDER BY 1");
        return readLines(db, sql, params);
    }
    case TReportKind::SpendingOverTime: {
        const QString sql = QStringLiteral("SELECT G.K, G.K, -SUM(G.AMOUNT) FROM ") + groupedLines(r, params, kLineMonth) +
                            kCategoryJoin + kExpenses + QStringLiteral(" GROUP BY G.K ORDER BY 1");
        return readLines(db, sql, params);
    }
    case TReportKind::NetIncomeOverTime: {
        // Unlike kIncomeExpense, the expense column is not negated, so it keeps the sign the
        // amounts are stored with.
        const QString sql = QStringLiteral("SELECT G.K, G.K, SUM(CASE WHEN C.TYPEMAIN = 'Expenses' THEN 0 ELSE G.AMOUNT END), "
                                           "SUM(CASE WHEN C.TYPEMAIN = 'Expenses' THEN G.AMOUNT ELSE 0 END) FROM ") +
                            groupedLines(r, params, kLineMonth) + kCategoryJoin + QStringLiteral(" GROUP BY G.K ORDER BY 1");
        return readLines(db, sql, params);
    }
    case TReportKind::NetWorth: {
        // Each row has one value, the month's net change; a second value, the running balance, is
        // appended below.
        QList<TReportLine> lines = readLines(db, netWorthSql(r, params), params);
        // With no start bound the query already covers all earlier transactions, so the balance
        // starts at zero. An opening 500 followed by months of +100 and -30 gives 600 and 570.
        Money running = r.from ? netWorthBefore(db, *r.from) : Money();
        for (TReportLine &l : lines) {
            // May throw MoneyOverflow, which ReportLines converts.
            running += l.values.value(0);
            l.values << running;
        }
        return lines;
    }
    }
    return {};
}

} // namespace

// Any MoneyOverflow or AmountOutOfRange from building or reading the report is rethrown as one
// AmountOutOfRange carrying SumOutOfRangeText.
QList<TReportLine> ReportLines(kv::db::Connection &db, TReportKind kind, const TReportRange &r) {
    // A sum no amount can hold, formed by the database or here, is said in words.
    try {
        return reportLines(db, kind, r);
    } catch (const kv::MoneyOverflow &) {
    } catch (const kv::db::AmountOutOfRange &) {
    }
    throw kv::db::AmountOutOfRange(SumOutOfRangeText());
}

// Splits one row of a report into months, keyed like MonthKey; key is the row's key from
// ReportLines.
QList<TReportLine> ReportMonthDetail(kv::db::Connection &db, TReportKind kind, const QString &key, const TReportRange &r) {
    QVariantList params;
    QString sql;
    switch (kind) {
    case TReportKind::AccountSummary:
        // For an account, every live transaction of that account is summed per month with no
        // category filter.
        sql = QStringLiteral("SELECT " KV_MONTH_KEY("P.TRANSDATE") ", " KV_MONTH_KEY("P.TRANSDATE") ", SUM(P.AMOUNT) "
                             "FROM PERSONAL P WHERE " KV_LIVE("P") " AND P.ACCOUNTID = ? AND ");
        // The account placeholder comes before the range placeholders in the text, so it is
        // appended first.
        params << key;
        sql += rangeCondition(QStringLiteral("P.TRANSDATE"), r, params) + QStringLiteral(" GROUP BY 1, 2 ORDER BY 1");
        break;
    case TReportKind::SpendingByCategory:
    case TReportKind::IncomeExpenseByCategory: {
        const bool spending = kind == TReportKind::SpendingByCategory;
        // Income-and-expense detail sums one signed column over all categories, not two; spending
        // detail negates and keeps expenses only.
        sql = QStringLiteral("SELECT G.K, G.K, ") + (spending ? QStringLiteral("-SUM(G.AMOUNT)") : QStringLiteral("SUM(G.AMOUNT)")) +
              QStringLiteral(" FROM ") + groupedLines(r, params, kLineMonth) + kCategoryJoin +
              (spending ? kExpenses : QString()) + QStringLiteral(" AND C.CATID = ? GROUP BY G.K ORDER BY 1");
        // C.CATID = ? follows all of groupedLines' placeholders, so the key goes last.
        params << key;
        break;
    }
    case TReportKind::SpendingByPayee:
    case TReportKind::IncomeExpenseByPayee: {
        const bool spending = kind == TReportKind::SpendingByPayee;
        // The key is passed as groupedLines' payee filter, which appends it in the right place.
        sql = QStringLiteral("SELECT G.K, G.K, ") + (spending ? QStringLiteral("-SUM(G.AMOUNT)") : QStringLiteral("SUM(G.AMOUNT)")) +
              QStringLiteral(" FROM ") + groupedLines(r, params, kLineMonth, key) + kCategoryJoin +
              (spending ? kExpenses : QString()) + QStringLiteral(" GROUP BY G.K ORDER BY 1");
        break;
    }
    default:
        // Monthly kinds have no per-month detail; they yield no lines.
        return {};
    }
    return readLines(db, sql, params);
}

#undef KV_MONTH_KEY
#undef KV_LIVE_ACCOUNT

} // namespace kv::finance
