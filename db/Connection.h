#pragma once
// A connection to one Firebird database, embedded (a plain file path) or
// through a server ("host:path"), with one main transaction.
//
// Transactions: outside startTransaction() every write is committed as soon as
// it has run (auto-commit, retaining open cursors). Between startTransaction()
// and commit()/rollback() nothing is committed until commit(); a disconnect in
// the middle rolls the work back. The engine's transaction starts with the
// first statement, so starting one that is never used costs nothing.
#include "DbError.h"
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>
#include <set>

namespace kv::db {

class DataSet;
class Statement;

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Connection parameter text, one "Name=Value" a line (Database, User_Name,
    // Password, CharacterSet, DriverID). Changing it does not reconnect.
    void setParams(const QStringList &lines);
    QStringList params() const { return params_; }
    QString param(const QString &name) const;
    QString databasePath() const { return param(QStringLiteral("Database")); }

    // Rows fetched per block by datasets on this connection.
    int rowSetSize = 200;

    void connect();
    // Connects with the first statement run through this connection (or the
    // first dataset opened on it) instead of now; until then nothing is
    // attached. A transaction started meanwhile starts with that statement;
    // one that ends before any statement ran had nothing to do. connect()
    // and disconnect() end the wait.
    void connectOnFirstUse();
    bool connectPending() const { return pending_; }
    void disconnect();
    bool connected() const { return db_ != 0; }

    void startTransaction();
    // Commits; raises (after rolling the work back) when the transaction was
    // marked rollback-only.
    void commit();
    void rollback();
    bool inTransaction() const { return explicit_; }
    // A part of the work inside the transaction failed without the failure
    // reaching its owner: the transaction can then only be rolled back, and
    // commit() refuses. Ends with the transaction. Does nothing outside one.
    void setRollbackOnly(const QString &why);
    bool rollbackOnly() const { return !rollbackOnly_.isNull(); }

    // A snapshot transaction beside the main one (see SnapshotScope): between
    // beginSnapshot() and endSnapshot() every statement runs in it.
    void beginSnapshot();
    void endSnapshot(bool commitIt);
    bool inSnapshot() const { return snapshot_ != 0; }

    // Runs one statement with positional parameters ("?" or ":name" in order
    // of appearance); returns the count of rows it changed. execute, scalar
    // and rows prepare a text once per attachment and keep it prepared (up to
    // 64 texts, the least recently used dropped first); a statement of the
    // schema (DDL) is never kept, and running one drops those kept.
    int execute(const QString &sql, const QVariantList &params = {});
    // execute, run again when the statement met a concurrent writer of the
    // same rows or unique keys (isWriteConflict), up to attempts times in all.
    // The engine undoes a failed statement alone, so inside a transaction only
    // the statement is repeated; it then sees what the other writer committed.
    // There a deadlock or a lock wait that timed out is not repeated (the
    // other writer waits for this transaction's locks): it is thrown.
    int executeRetrying(const QString &sql, const QVariantList &params = {}, int attempts = 10);
    // True for the failures of a write that met another transaction's change
    // of the same row or unique key (lock conflict, update conflict,
    // deadlock, duplicate key, a row erased under an insert-or-update):
    // running it again may succeed.
    static bool isWriteConflict(const DbError &e);
    // The first column of the first row, or a null QVariant.
    QVariant scalar(const QString &sql, const QVariantList &params = {});
    // Every row of a query, each a list of its values.
    QVector<QVariantList> rows(const QString &sql, const QVariantList &params = {});

    // The user table names of the database, upper case.
    QStringList tableNames();
    QStringList columnNames(const QString &table);
    bool hasTable(const QString &table);
    // The columns of a named index, in order.
    QStringList indexColumns(const QString &indexName);

    // How long a statement waits for a row another writer holds before it
    // fails with a lock time-out (isc_lock_timeout); 10 s unless set. Applies
    // to transactions started afterwards, process-wide; returns the old value.
    static int setLockTimeoutSeconds(int seconds);
    // The most tries executeRetrying gives one statement, whatever its caller
    // asks (at least 1); none unless set. Process-wide; returns the old cap
    // (0: none). A frame that runs the whole transaction again sets 1.
    static int setStatementAttemptsCap(int attempts);

    // Attachment reuse: with pooling on, disconnect() hands a clean attachment
    // to a process-wide pool and connect() takes one with the same parameters
    // from it, which a caller cannot tell from a fresh one but for speed.
    static void setPooling(bool on);
    static bool pooling();
    // Detaches the idle pooled attachments (all, or those of one database
    // file), so that nothing of this process holds the file open.
    static void releasePooled(const QString &databasePath = {});

    // Creates a new database file; fails when the file exists.
    static void createDatabase(const QString &path, const QString &user, const QString &password,
                               int pageSize = 8192);

    // Read-write transactions started by this process so far (for tests and
    // benchmarks).
    static long long writeTransactionsStarted();

    // Internal: handles for statements and datasets of this layer.
    struct StatementCache;
    unsigned int *dbHandle() { return &db_; }
    // The transaction a statement runs in, started when needed: the snapshot
    // inside a SnapshotScope; else the read-write one for a statement that
    // may write (forWrite) and for every statement once that one has begun
    // (its reads see its own writes); else a read-only one. A call that only
    // reads thus never starts a read-write transaction.
    unsigned int *trHandle(bool forWrite);
    void afterWrite();            // auto-commit unless inside startTransaction()
    void registerDataSet(DataSet *ds) { datasets_.insert(ds); }
    void unregisterDataSet(DataSet *ds) { datasets_.erase(ds); }
    void cursorOpened() { ++openCursors_; }
    void cursorClosed() { if (openCursors_ > 0) --openCursors_; }

private:
    // Statements prepared once per SQL text and attachment (see execute); they
    // go with the attachment into the pool and are freed before it detaches.
    class CachedStatement;
    friend class Statement; // tells of a change of metadata
    void metadataChanged();
    void dropStatementCache();
    void endTransaction(bool commitIt);
    void endReadOnly();
    void connectIfPending();
    QStringList params_;
    bool pending_ = false;
    unsigned int db_ = 0;
    unsigned int tr_ = 0; // read-write
    unsigned int ro_ = 0; // read-only, for reads while no read-write one runs
    std::unique_ptr<StatementCache> cache_;
    bool explicit_ = false;
    unsigned int snapshot_ = 0;
    QString rollbackOnly_; // why, when set
    int openCursors_ = 0;
    std::set<DataSet *> datasets_;
};

// One consistent view of a database: while a SnapshotScope is alive, every
// statement of the connection runs in a transaction of its own beside the
// main one, which it neither sees nor ends. Its reads show the database as
// the moment the scope began left it, whatever others commit meanwhile; its
// writes never wait for a row another transaction holds (they fail at once)
// and land only with commit(); leaving the scope otherwise rolls them back.
// No dataset is opened inside it, and scopes do not nest.
class SnapshotScope {
public:
    explicit SnapshotScope(Connection &conn) : conn_(conn) { conn_.beginSnapshot(); }
    ~SnapshotScope() {
        if (!done_) try { conn_.endSnapshot(false); } catch (...) {}
    }
    SnapshotScope(const SnapshotScope &) = delete;
    SnapshotScope &operator=(const SnapshotScope &) = delete;
    void commit() {
        done_ = true;
        conn_.endSnapshot(true);
    }
    void rollback() {
        done_ = true;
        conn_.endSnapshot(false);
    }

private:
    Connection &conn_;
    bool done_ = false;
};

} // namespace kv::db
