#pragma once
// One prepared DSQL statement over the classic client API, with conversion
// between Firebird's wire types and QVariant values:
//   strings -> QString, SMALLINT/INTEGER -> int, BIGINT -> qlonglong,
//   NUMERIC/DECIMAL (scale 1..4) -> kv::Money, FLOAT/DOUBLE -> double,
//   DATE -> QDate, TIME -> QTime, TIMESTAMP -> QDateTime, BOOLEAN -> bool,
//   text blobs -> QString, other blobs and OCTETS -> QByteArray, NULL -> QVariant().
#include "DbError.h"
#include "FieldDef.h"
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

namespace kv::db {

class Connection;

class Statement {
public:
    explicit Statement(Connection &conn);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Accepts "?" and ":name" parameters; names are returned by paramNames()
    // in order of appearance (a name may appear more than once).
    void prepare(const QString &sql);
    bool prepared() const { return handle_ != 0; }
    void unprepare();
    const QStringList &paramNames() const { return paramNames_; }
    int paramCount() const;
    const QVector<FieldDef> &columns() const { return columns_; }
    bool isSelect() const;
    // False only for a plain select: anything else may change data (a select
    // WITH LOCK included) and runs in the read-write transaction.
    bool writes() const;
    bool isDdl() const;

    // Binds and runs. For a select, rows are then read with fetch().
    void execute(const QVariantList &params = {});
    // Reads the next row into out; false at the end (the cursor is then closed).
    bool fetch(QVector<QVariant> &out);
    void closeCursor();
    bool cursorOpen() const { return cursorOpen_; }
    int rowsAffected() const { return rowsAffected_; }

    static QString convertNamedParams(const QString &sql, QStringList *names);
    // Statements prepared by this process so far (for tests and benchmarks).
    static long long preparesDone();
    // A race test's view of row locks, none unless set (set it before the
    // writers start, clear it after they end): called on the thread of a
    // locking select (WITH LOCK), with false just before it runs and with
    // true once its rows are read, and so locked.
    static void setLockObserver(std::function<void(bool taken)> observer);

private:
    friend class Connection; // moves cached statements with their attachment
    struct Impl;
    Connection *conn_;
    unsigned int *cursorTr_ = nullptr; // the transaction the open cursor reads in
    unsigned int handle_ = 0;
    std::unique_ptr<Impl> d_;
    QStringList paramNames_;
    QVector<FieldDef> columns_;
    bool cursorOpen_ = false;
    int rowsAffected_ = 0;
    int stmtType_ = 0;
};

// Throws DbError with the engine's message when status holds an error.
void checkStatus(const long *status, const QString &context = {});

} // namespace kv::db
