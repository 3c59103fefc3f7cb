#pragma once
// Datasets over SQL: a Table names one table and turns edits into INSERT,
// UPDATE and DELETE statements through the table's key map; a Query runs the
// caller's SQL (and may be edited when it names the table to write to).
#include "Connection.h"
#include "DataSet.h"
#include "Statement.h"
#include <map>
#include <memory>

namespace kv::db {

// The refusal of an edit whose row another writer changed or deleted since it
// was read; the same sentence whatever the table.
extern const QString RowChangedElsewhereMessage;

class SqlDataSet : public DataSet {
public:
    SqlDataSet(Connection *conn, QString name);
    ~SqlDataSet() override;
    Connection *connection() const { return conn_; }
    void setConnection(Connection *c);

    // A filter: an SQL condition written by the program (never request text)
    // with its values bound as parameters.
    void setFilter(const QString &condition, const QVariantList &params = {});
    QString filter() const { return filter_; }
    QVariantList filterParams() const { return filterParams_; }
    void setFiltered(bool on);
    bool filtered() const { return filtered_; }

    // The table that edits are written to; empty for a read-only dataset.
    QString updateTable() const { return updateTable_; }
    // When on, an edited row is read again from the update table once it is
    // written, so that it shows what is stored, also the columns another
    // writer changed meanwhile. Every field must be a column of that table.
    void setRereadAfterPost(bool on) { rereadAfterPost_ = on; }

    void releaseStatements() override;

protected:
    virtual QString selectSql() const = 0;
    virtual QVariantList selectParams() const { return {}; }
    void doOpen() override;
    bool fetchMore(int n) override;
    void doClose() override;
    bool allFetched() const override { return done_; }
    bool canModify() const override { return !updateTable_.isEmpty(); }
    void doPostInsert(Row &row, const QVector<bool> &assigned) override;
    void doPostEdit(const Row &oldRow, Row &row, const QVector<bool> &changed) override;
    void doDelete(const Row &row) override;
    void reopenIfActive();

    QString updateTable_;
    QString filter_;
    QVariantList filterParams_;
    bool filtered_ = false;

private:
    void checkWritable() const;
    // The write statement of this text, prepared once and kept.
    Statement &prepared(const QString &sql);
    QString whereForRow(const Row &row, const QVector<bool> *onlyChanged, QVariantList &params) const;
    void rereadRow(Row &row);
    Connection *conn_;
    bool rereadAfterPost_ = false;
    std::unique_ptr<Statement> select_;
    std::map<QString, std::unique_ptr<Statement>> cache_;
    bool done_ = true;
};

class Table : public SqlDataSet {
public:
    Table(Connection *conn, const QString &tableName, QString name = {});
    QString tableName() const { return table_; }
    void setTableName(const QString &t);
    // Orders the rows by the columns of a named index of the database.
    void setIndexName(const QString &index);
    QString indexName() const { return indexName_; }
    // Orders the rows by columns given as "A;B"; only the table's own columns.
    void setIndexFieldNames(const QString &fields);

    // Runs a select of the rows the dataset shows (its filter and order) that
    // also meet condition (SQL written by the program, never request text,
    // with its values bound as params), and returns the statement for the
    // caller to fetch the rows one at a time: nothing is buffered, and the
    // dataset itself is neither opened nor moved.
    std::unique_ptr<Statement> select(const QString &condition, const QVariantList &params = {});

protected:
    QString selectSql() const override;
    QVariantList selectParams() const override;
    void doOpen() override;

private:
    // The columns of the order, checked against the database.
    QStringList orderColumns();
    QString selectSqlWhere(const QString &condition) const;

    QString table_;
    QString indexName_;
    QStringList order_;
};

class Query : public SqlDataSet {
public:
    explicit Query(Connection *conn, QString name = {});
    void setSQL(const QString &sql);
    QString sql() const { return sql_; }
    void prepare();
    void unprepare();
    // Closes and unprepares the query, sets new SQL, and prepares it when asked.
    void reset(const QString &sql, bool prepareIt);
    bool prepared() const { return prepared_; }
    // Parameters by name (":NAME" in the SQL, case-insensitive) or, for "?",
    // by position through setParams.
    void setParam(const QString &name, const QVariant &value);
    QVariant param(const QString &name) const;
    void setParams(const QVariantList &values);
    QStringList paramNames() const;
    // Runs a statement that returns no rows.
    void execSQL();
    int rowsAffected() const { return rowsAffected_; }
    // Lets edits of the rows be written to this table.
    void setUpdateTable(const QString &table) { updateTable_ = table.toUpper(); }

protected:
    QString selectSql() const override { return sql_; }
    QVariantList selectParams() const override;

private:
    QString sql_;
    bool prepared_ = false;
    QStringList names_;
    QHash<QString, QVariant> named_;
    QVariantList positional_;
    int rowsAffected_ = 0;
};

} // namespace kv::db
