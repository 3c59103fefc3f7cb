/*
 * Implements DataSet over a database Connection. Reads go through one select statement whose rows
 * fetchMore takes on demand. Writes are INSERT, UPDATE and DELETE statements built against
 * updateTable_ and cached by their SQL text. UPDATE and DELETE find their row with whereForRow,
 * which matches the key columns and, for an update, the old values of the changed columns, so a
 * row that another writer changed matches nothing. Table builds its SELECT from a table name, an
 * optional filter and an order checked against the database. Query runs given SQL and fills its
 * named and positional parameters in the order they appear.
 */
#include "SqlDataSet.h"
#include "SqlText.h"
#include "TableKeys.h"
#include <QSet>

namespace kv::db {

const QString RowChangedElsewhereMessage =
    QStringLiteral("The record was changed or deleted by another user; nothing was saved.");

namespace {
// Columns that can be matched exactly against the value read back.
bool matchable(FieldType t) {
    // whereForRow compares columns of these types only when they are key columns; otherwise it
    // leaves them out of the condition.
    return t != FieldType::TextBlob && t != FieldType::Blob && t != FieldType::Double &&
           t != FieldType::Timestamp && t != FieldType::Time && t != FieldType::Null;
}
} // namespace

SqlDataSet::SqlDataSet(Connection *conn, QString name) : DataSet(std::move(name)), conn_(conn) {
    // Registering lets the connection reach this dataset. The destructor and setConnection undo
    // it.
    if (conn_) conn_->registerDataSet(this);
}

SqlDataSet::~SqlDataSet() {
    // Errors from close are swallowed here because a destructor must not throw. The statements are
    // freed while the connection is still registered.
    try { close(); } catch (...) {}
    cache_.clear();
    select_.reset();
    if (conn_) conn_->unregisterDataSet(this);
}

void SqlDataSet::setConnection(Connection *c) {
    // Close the dataset and free its statements first, because they were prepared on the old
    // connection.
    close();
    cache_.clear();
    select_.reset();
    if (conn_) conn_->unregisterDataSet(this);
    conn_ = c;
    if (conn_) conn_->registerDataSet(this);
}

void SqlDataSet::releaseStatements() {
    close();
    cache_.clear();
    select_.reset();
}

Statement &SqlDataSet::prepared(const QString &sql) {
    auto it = cache_.find(sql);
    // The cache key is the exact SQL text. When it reaches 32 entries, the whole cache is dropped,
    // so a reference returned earlier is valid only until a later call.
    if (it != cache_.end()) return *it->second;
    // Writes of many different shapes: keep only the recent ones.
    if (cache_.size() >= 32) cache_.clear();
    auto st = std::make_unique<Statement>(*conn_);
    st->prepare(sql);
    return *(cache_[sql] = std::move(st));
}

void SqlDataSet::reopenIfActive() {
    // A dataset still to be opened takes the change at its first use.
    if (active() && !openPending()) {
        // Closing and reopening runs selectSql again, so the new filter or order takes effect at
        // once.
        close();
        open();
    }
}

void SqlDataSet::setFilter(const QString &condition, const QVariantList &params) {
    filter_ = condition;
    filterParams_ = params;
    // The condition is always stored, but the dataset reopens only while filtering is on.
    if (filtered_) reopenIfActive();
}

void SqlDataSet::setFiltered(bool on) {
    if (filtered_ == on) return;
    filtered_ = on;
    reopenIfActive();
}

// Connects on demand. select_ is kept across opens but prepared again each time, because selectSql
// can change between opens. A statement that returns no rows is unprepared and refused. done_ is
// reset so fetchMore reads again.
void SqlDataSet::doOpen() {
    if (!conn_) throw DbError(QStringLiteral("%1: no connection").arg(name()));
    if (!conn_->connected()) conn_->connect();
    if (!select_) select_ = std::make_unique<Statement>(*conn_);
    select_->prepare(selectSql());
    if (!select_->isSelect()) {
        select_->unprepare();
        throw DbError(QStringLiteral("%1: the statement returns no rows").arg(name()));
    }
    setFieldDefs(select_->columns());
    select_->execute(selectParams());
    done_ = false;
}

// Appends up to n rows. It returns true whenever at least one row came, even if the end was
// reached in the same call: with n = 50 and 20 rows left, it appends 20, sets done_ and returns
// true, and the next call returns false.
bool SqlDataSet::fetchMore(int n) {
    if (done_ || !select_) return false;
    int got = 0;
    Row row;
    while (got < n) {
        if (!select_->fetch(row)) {
            done_ = true;
            break;
        }
        rows_.append(row);
        ++got;
    }
    return got > 0;
}

void SqlDataSet::doClose() {
    if (select_) select_->closeCursor();
    // With done_ set, fetchMore reads nothing more after a close.
    done_ = true;
}

void SqlDataSet::checkWritable() const {
    if (updateTable_.isEmpty()) throw DbError(QStringLiteral("%1: Cannot modify a read-only dataset").arg(name()));
}

// Conditions are built in order, with their values appended to params after whatever the caller
// put there. For an UPDATE, the SET values therefore come before the WHERE values, matching the
// placeholder order. Key columns missing from the dataset are skipped. A null compares with IS
// NULL and takes no parameter.
QString SqlDataSet::whereForRow(const Row &row, const QVector<bool> *onlyChanged, QVariantList &params) const {
    QStringList keys = keyColumnsFor(updateTable_);
    QStringList conds;
    QSet<int> used;
    for (const QString &k : keys) {
        int i = fieldIndex(k);
        if (i < 0) continue;
        used.insert(i);
        if (row[i].isNull() || !row[i].isValid()) conds << sqlIdentifier(defs_[i].name) + QStringLiteral(" IS NULL");
        else {
            conds << sqlIdentifier(defs_[i].name) + QStringLiteral(" = ?");
            params << row[i];
        }
    }
    // Besides the key, the values the edit changes must still be what was read
    // (without a key: every value), so another writer's change is never overwritten.
    bool keyFound = !used.isEmpty();
    for (int i = 0; i < defs_.size(); ++i) {
        if (used.contains(i) || !matchable(defs_[i].type)) continue;
        // With a key, only the columns flagged in onlyChanged are compared. A null onlyChanged,
        // used by delete and re-read, means the key alone. Without a key, every matchable column
        // is compared.
        if (keyFound && (!onlyChanged || !onlyChanged->value(i))) continue;
        if (row[i].isNull() || !row[i].isValid()) conds << sqlIdentifier(defs_[i].name) + QStringLiteral(" IS NULL");
        else {
            conds << sqlIdentifier(defs_[i].name) + QStringLiteral(" = ?");
            params << row[i];
        }
    }
    if (conds.isEmpty()) throw DbError(QStringLiteral("%1: no column identifies the row").arg(name()));
    return conds.join(QStringLiteral(" AND "));
}

void SqlDataSet::doPostInsert(Row &row, const QVector<bool> &assigned) {
    checkWritable();
    QStringList cols, marks;
    QVariantList params;
    for (int i = 0; i < defs_.size(); ++i) {
        // Unassigned and null columns are left out of the INSERT, so the database fills them
        // itself. When none is left, the statement is INSERT … DEFAULT VALUES.
        if (!assigned.value(i) || row[i].isNull() || !row[i].isValid()) continue;
        cols << sqlIdentifier(defs_[i].name);
        marks << QStringLiteral("?");
        params << row[i];
    }
    QString sql = cols.isEmpty()
                      ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(sqlIdentifier(updateTable_))
                      : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(sqlIdentifier(updateTable_), cols.join(u','), marks.join(u','));
    try {
        prepared(sql).execute(params);
    } catch (const DbError &e) {
        // The message is prefixed with the table name; the SQL and engine codes are kept.
        throw DbError(QStringLiteral("%1: %2").arg(updateTable_, e.message()), e.sqlCode(), e.gdsCode());
    }
    conn_->afterWrite();
}

void SqlDataSet::doPostEdit(const Row &oldRow, Row &row, const QVector<bool> &changed) {
    checkWritable();
    QStringList sets;
    QVariantList params;
    for (int i = 0; i < defs_.size(); ++i) {
        if (!changed.value(i)) continue;
        sets << sqlIdentifier(defs_[i].name) + QStringLiteral(" = ?");
        params << row[i];
    }
    // An edit that changed no column sends no statement and does not check the row.
    if (sets.isEmpty()) return;
    QString where = whereForRow(oldRow, &changed, params);
    // ROWS 1 limits the write to a single row even when the condition matches several rows, as it
    // can for a keyless table with duplicate rows.
    QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 ROWS 1").arg(sqlIdentifier(updateTable_), sets.join(u','), where);
    int rows = 0;
    try {
        Statement &st = prepared(sql);
        st.execute(params);
        rows = st.rowsAffected();
    } catch (const DbError &e) {
        throw DbError(QStringLiteral("%1: %2").arg(updateTable_, e.message()), e.sqlCode(), e.gdsCode());
    }
    // No row affected means that the row's key or old values no longer match what is stored. This
    // is reported as RowChangedElsewhereMessage before afterWrite runs.
    if (rows == 0) throw DbError(RowChangedElsewhereMessage);
    conn_->afterWrite();
    if (rereadAfterPost_) rereadRow(row);
}

// Loads the stored row into row, matching it by the values just written. Values the database set
// itself, on write, replace the ones in the edit buffer.
void SqlDataSet::rereadRow(Row &row) {
    QStringList names;
    for (const FieldDef &d : defs_) names << sqlIdentifier(d.name);
    QVariantList params;
    const QString where = whereForRow(row, nullptr, params);
    const auto read = conn_->rows(
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 ROWS 1").arg(names.join(u','), sqlIdentifier(updateTable_), where), params);
    if (read.isEmpty()) return; // keyless rows are found by their values: those are the stored ones
    // Copies only as many columns as both the definitions and the result row hold.
    for (int i = 0; i < defs_.size() && i < read.first().size(); ++i) row[i] = read.first()[i];
}

void SqlDataSet::doDelete(const Row &row) {
    checkWritable();
    QVariantList params;
    QString where = whereForRow(row, nullptr, params);
    // ROWS 1 removes at most one row, even when the condition matches duplicates.
    prepared(QStringLiteral("DELETE FROM %1 WHERE %2 ROWS 1").arg(sqlIdentifier(updateTable_), where)).execute(params);
    conn_->afterWrite();
}

// ---- Table ------------------------------------------------------------------

Table::Table(Connection *conn, const QString &tableName, QString name)
    : SqlDataSet(conn, name.isEmpty() ? QStringLiteral("Table") + tableName : name), table_(tableName.toUpper()) {
    // Writes go to the same table the dataset reads.
    updateTable_ = table_;
}

void Table::setTableName(const QString &t) {
    close();
    // The dataset is closed and not reopened; the new table is read at the next open.
    table_ = t.toUpper();
    updateTable_ = table_;
}

void Table::setIndexName(const QString &index) {
    // An index name and a field list exclude each other; setting one clears the other.
    indexName_ = index.toUpper();
    order_.clear();
    reopenIfActive();
}

void Table::setIndexFieldNames(const QString &fields) {
    indexName_.clear();
    // "code; name" becomes CODE, NAME. Empty parts are dropped.
    order_ = fields.split(u';', Qt::SkipEmptyParts);
    for (QString &f : order_) f = f.trimmed().toUpper();
    reopenIfActive();
}

// An index name is resolved to that index's columns by the database, and a missing index raises an
// error. A field list is checked against the table's columns, and the first name that is not found
// raises an error. With neither, there is no ORDER BY.
QStringList Table::orderColumns() {
    if (!connection()) throw DbError(QStringLiteral("%1: no connection").arg(name()));
    if (!connection()->connected()) connection()->connect();
    // Column names for the order come from the database itself.
    if (!indexName_.isEmpty()) {
        const QStringList cols = connection()->indexColumns(indexName_);
        if (cols.isEmpty()) throw DbError(QStringLiteral("%1: index %2 not found").arg(name(), indexName_));
        return cols;
    }
    if (!order_.isEmpty()) {
        QStringList cols = connection()->columnNames(table_);
        for (const QString &f : order_)
            if (!cols.contains(f)) throw DbError(QStringLiteral("%1: Field '%2' not found").arg(name(), f));
    }
    return order_;
}

void Table::doOpen() {
    // The order is worked out at every open, so an index's columns are read from the database each
    // time.
    order_ = orderColumns();
    SqlDataSet::doOpen();
}

// Runs on a statement of its own, which the caller owns, without touching the dataset's cursor.
// The filter parameters come before the caller's, as the filter comes first in the WHERE clause.
std::unique_ptr<Statement> Table::select(const QString &condition, const QVariantList &params) {
    order_ = orderColumns();
    auto st = std::make_unique<Statement>(*connection());
    st->prepare(selectSqlWhere(condition));
    if (!st->isSelect()) throw DbError(QStringLiteral("%1: the statement returns no rows").arg(name()));
    st->execute(selectParams() + params);
    return st;
}

QString Table::selectSql() const { return selectSqlWhere({}); }

QString Table::selectSqlWhere(const QString &condition) const {
    QString sql = QStringLiteral("SELECT * FROM %1").arg(sqlIdentifier(table_));
    QStringList conds;
    if (filtered_ && !filter_.trimmed().isEmpty()) conds << filter_;
    if (!condition.trimmed().isEmpty()) conds << condition;
    // With both a filter A > ? and a condition B = ?, the result is "… WHERE (A > ?) AND (B = ?)".
    // The parentheses keep an OR in either part from binding across the AND.
    if (conds.size() == 1) sql += QStringLiteral(" WHERE ") + conds.first();
    else if (conds.size() == 2) sql += QStringLiteral(" WHERE (%1) AND (%2)").arg(conds[0], conds[1]);
    if (!order_.isEmpty()) {
        QStringList q;
        for (const QString &f : order_) q << sqlIdentifier(f);
        sql += QStringLiteral(" ORDER BY ") + q.join(u',');
    }
    return sql;
}

// The filter parameters are passed only while filtering is on, matching selectSqlWhere, which adds
// the filter only then.
QVariantList Table::selectParams() const { return filtered_ ? filterParams_ : QVariantList{}; }

// ---- Query ------------------------------------------------------------------

Query::Query(Connection *conn, QString name) : SqlDataSet(conn, name.isEmpty() ? QStringLiteral("Query") : name) {}

void Query::setSQL(const QString &sql) {
    close();
    unprepare();
    sql_ = sql;
    names_.clear();
    // names_ receives one entry per placeholder, in order, with an empty entry for a positional
    // one.
    Statement::convertNamedParams(sql_, &names_);
}

void Query::prepare() {
    if (!connection()) throw DbError(QStringLiteral("%1: no connection").arg(name()));
    if (!connection()->connected()) connection()->connect();
    Statement s(*connection());
    // The statement is thrown away; prepared_ only records that the SQL prepared without error.
    s.prepare(sql_); // proves the SQL
    prepared_ = true;
}

void Query::unprepare() { prepared_ = false; }

void Query::reset(const QString &sql, bool prepareIt) {
    close();
    unprepare();
    setSQL(sql);
    if (prepareIt) prepare();
}

// Names are upper-cased both here and in param(), so :Id and :ID are the same parameter.
void Query::setParam(const QString &name, const QVariant &value) { named_.insert(name.toUpper(), value); }
QVariant Query::param(const QString &name) const { return named_.value(name.toUpper()); }
void Query::setParams(const QVariantList &values) { positional_ = values; }
QStringList Query::paramNames() const { return names_; }

// With names_ ["", "ID", ""], positional values [1, 2] and ID set to 9, the result is [1, 9, 2]. A
// value that was never set binds as a null QVariant.
QVariantList Query::selectParams() const {
    QVariantList out;
    int pos = 0;
    for (const QString &n : names_) {
        if (n.isEmpty()) out << positional_.value(pos++);
        else out << named_.value(n);
    }
    return out;
}

void Query::execSQL() {
    // The dataset is closed first, and the statement runs on its own Statement, apart from
    // select_. afterWrite runs only for a statement that is not a select.
    close();
    if (!connection()) throw DbError(QStringLiteral("%1: no connection").arg(name()));
    if (!connection()->connected()) connection()->connect();
    Statement s(*connection());
    s.prepare(sql_);
    s.execute(selectParams());
    rowsAffected_ = s.rowsAffected();
    bool select = s.isSelect();
    s.unprepare();
    if (!select) connection()->afterWrite();
}

} // namespace kv::db
