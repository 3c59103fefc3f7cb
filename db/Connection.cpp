#include "Connection.h"
#include "DataSet.h"
#include "FirebirdEnv.h"
#include "Statement.h"
#include "Transaction.h"
#include <ibase.h>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace kv::db {

struct Connection::StatementCache {
    struct Entry {
        QString sql;
        std::unique_ptr<Statement> st;
        bool busy = false; // running now: a nested use prepares its own
    };
    static constexpr size_t Max = 64;
    std::list<Entry> entries; // the most recently used first
};

// A statement of the attachment's cache for the length of one call of
// execute, scalar or rows; one that is busy already, or that is not kept
// (DDL), is prepared for the call alone.
class Connection::CachedStatement {
public:
    CachedStatement(Connection &conn, const QString &sql) {
        if (!conn.cache_) conn.cache_ = std::make_unique<StatementCache>();
        auto &entries = conn.cache_->entries;
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->sql != sql) continue;
            if (it->busy) break;
            entries.splice(entries.begin(), entries, it);
            it->busy = true;
            entry_ = &*it;
            st_ = it->st.get();
            return;
        }
        auto st = std::make_unique<Statement>(conn);
        st->prepare(sql);
        if (st->isDdl() || std::any_of(entries.begin(), entries.end(), [&](const auto &e) { return e.sql == sql; })) {
            own_ = std::move(st);
            st_ = own_.get();
            return;
        }
        entries.push_front({sql, std::move(st), true});
        entry_ = &entries.front();
        st_ = entry_->st.get();
        // The least recently used idle ones go beyond the bound.
        for (auto it = std::prev(entries.end()); entries.size() > StatementCache::Max && it != entries.begin();) {
            auto victim = it--;
            if (!victim->busy) entries.erase(victim);
        }
    }
    ~CachedStatement() {
        try { st_->closeCursor(); } catch (...) {}
        if (entry_) entry_->busy = false;
    }
    CachedStatement(const CachedStatement &) = delete;
    CachedStatement &operator=(const CachedStatement &) = delete;
    Statement &operator*() { return *st_; }
    Statement *operator->() { return st_; }

private:
    StatementCache::Entry *entry_ = nullptr;
    std::unique_ptr<Statement> own_;
    Statement *st_ = nullptr;
};

namespace {
std::atomic<long long> g_writeTransactions{0};

struct Pool {
    std::mutex mu;
    bool on = false;
    struct Idle {
        QString key, path;
        isc_db_handle handle;
        isc_tr_handle readOnly;
        std::unique_ptr<Connection::StatementCache> cache;
    };
    std::vector<Idle> idle;
};
Pool &pool() {
    static Pool *p = new Pool; // outlives every static Connection
    return *p;
}
QString poolKey(const QStringList &params) { return params.join(u'\n'); }
} // namespace

void Connection::setPooling(bool on) {
    {
        std::lock_guard<std::mutex> g(pool().mu);
        pool().on = on;
    }
    if (!on) releasePooled();
}

bool Connection::pooling() {
    std::lock_guard<std::mutex> g(pool().mu);
    return pool().on;
}

void Connection::releasePooled(const QString &databasePath) {
    std::vector<Pool::Idle> drop;
    {
        std::lock_guard<std::mutex> g(pool().mu);
        auto &idle = pool().idle;
        for (auto it = idle.begin(); it != idle.end();) {
            if (databasePath.isEmpty() || it->path == databasePath) {
                drop.push_back(std::move(*it));
                it = idle.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Pool::Idle &d : drop) {
        d.cache.reset(); // its statements go before their attachment
        ISC_STATUS_ARRAY st;
        if (d.readOnly) isc_commit_transaction(st, &d.readOnly);
        isc_detach_database(st, &d.handle);
    }
}

long long Connection::writeTransactionsStarted() { return g_writeTransactions.load(std::memory_order_relaxed); }

void Connection::metadataChanged() {
    if (!cache_) return;
    cache_->entries.remove_if([](const StatementCache::Entry &e) { return !e.busy; });
}

void Connection::dropStatementCache() {
    // Only called while no statement of it runs (disconnect).
    cache_.reset();
}

Connection::Connection() { ensureFirebirdEnvironment(); }

Connection::~Connection() {
    try { disconnect(); } catch (...) {}
}

void Connection::setParams(const QStringList &lines) { params_ = lines; }

QString Connection::param(const QString &name) const {
    for (const QString &l : params_) {
        int eq = l.indexOf(u'=');
        if (eq > 0 && l.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0) return l.mid(eq + 1);
    }
    return {};
}

namespace {

void addDpbString(std::vector<char> &dpb, char tag, const QByteArray &value) {
    dpb.push_back(tag);
    dpb.push_back(char(std::min<qsizetype>(value.size(), 255)));
    dpb.insert(dpb.end(), value.constData(), value.constData() + std::min<qsizetype>(value.size(), 255));
}

// A database address with a host ("host:path", "host/port:path") goes to a
// server; anything else is a local file opened by the embedded engine.
bool isRemoteAddress(const QString &path) {
    int colon = path.indexOf(u':');
    return colon > 1 && !path.startsWith(u'/');
}

std::vector<char> buildDpb(const QString &user, const QString &password, const QString &charset) {
    std::vector<char> dpb;
    dpb.push_back(isc_dpb_version1);
    addDpbString(dpb, isc_dpb_user_name, user.toUtf8());
    if (!password.isEmpty()) addDpbString(dpb, isc_dpb_password, password.toUtf8());
    addDpbString(dpb, isc_dpb_lc_ctype, charset.isEmpty() ? QByteArray("UTF8") : charset.toUtf8());
    // Texts of metadata (names, messages) in UTF-8 as well.
    dpb.push_back(isc_dpb_utf8_filename);
    dpb.push_back(0);
    return dpb;
}

} // namespace

void Connection::connectOnFirstUse() {
    if (!connected()) pending_ = true;
}

void Connection::connectIfPending() {
    if (pending_ && !connected()) connect();
}

void Connection::connect() {
    if (connected()) return;
    QString path = databasePath();
    if (path.isEmpty()) throw DbError(QStringLiteral("No database file is set"));
    if (!isRemoteAddress(path)) {
        // Say plainly which file is missing; the engine never creates one here.
        QFileInfo fi(path);
        if (!fi.exists()) throw DbError(QStringLiteral("The database file %1 does not exist").arg(path));
        if (!fi.isFile()) throw DbError(QStringLiteral("The database file %1 is not a file").arg(path));
    }
    {
        std::lock_guard<std::mutex> g(pool().mu);
        auto &idle = pool().idle;
        const QString key = poolKey(params_);
        for (auto it = idle.rbegin(); it != idle.rend(); ++it) {
            if (it->key == key) {
                db_ = it->handle;
                ro_ = it->readOnly;
                cache_ = std::move(it->cache);
                if (cache_)
                    for (auto &e : cache_->entries) e.st->conn_ = this;
                idle.erase(std::next(it).base());
                pending_ = false;
                return;
            }
        }
    }
    QString user = param(QStringLiteral("User_Name"));
    if (user.isEmpty()) user = QStringLiteral("SYSDBA");
    auto dpb = buildDpb(user, param(QStringLiteral("Password")), param(QStringLiteral("CharacterSet")));
    QByteArray p = path.toUtf8();
    ISC_STATUS_ARRAY st;
    isc_db_handle h = 0;
    isc_attach_database(st, short(p.size()), p.constData(), &h, short(dpb.size()), dpb.data());
    if (st[0] == 1 && st[1] > 0) {
        try {
            checkStatus(st);
        } catch (const DbError &e) {
            throw DbError(QStringLiteral("Cannot open the database %1: %2").arg(path, e.message()), e.sqlCode(), e.gdsCode());
        }
    }
    db_ = h;
    pending_ = false;
}

void Connection::disconnect() {
    if (!connected()) {
        // A connection still waiting for its first statement: the wait and a
        // transaction started meanwhile end here, with nothing done.
        pending_ = false;
        explicit_ = false;
        rollbackOnly_.clear();
        return;
    }
    endSnapshot(false);
    // Datasets on this connection close with it, and free the statements
    // they keep prepared on the attachment.
    auto copy = datasets_;
    for (DataSet *ds : copy) {
        try { ds->close(); } catch (...) {}
        try { ds->releaseStatements(); } catch (...) {}
    }
    if (tr_) {
        // Unfinished explicit work is rolled back, never committed by accident.
        try { endTransaction(!explicit_); } catch (...) {
            ISC_STATUS_ARRAY st;
            if (tr_) isc_rollback_transaction(st, &tr_);
            tr_ = 0;
        }
    }
    openCursors_ = 0;
    explicit_ = false;
    rollbackOnly_.clear();
    if (!tr_) {
        std::lock_guard<std::mutex> g(pool().mu);
        if (pool().on && pool().idle.size() < 64) {
            pool().idle.push_back({poolKey(params_), databasePath(), db_, ro_, std::move(cache_)});
            db_ = 0;
            ro_ = 0;
            return;
        }
    }
    dropStatementCache();
    endReadOnly();
    ISC_STATUS_ARRAY st;
    if (tr_) isc_rollback_transaction(st, &tr_);
    tr_ = 0;
    isc_detach_database(st, &db_);
    db_ = 0;
}

namespace {
std::atomic<int> lockTimeoutSeconds{10};
} // namespace

namespace {
std::atomic<int> statementAttemptsCap{0};
} // namespace

int Connection::setStatementAttemptsCap(int attempts) { return statementAttemptsCap.exchange(std::max(0, attempts)); }

int Connection::setLockTimeoutSeconds(int seconds) {
    return lockTimeoutSeconds.exchange(std::clamp(seconds, 1, 127));
}

unsigned int *Connection::trHandle(bool forWrite) {
    connectIfPending();
    if (!connected()) throw DbError(QStringLiteral("The database is not connected"));
    if (snapshot_) return &snapshot_;
    if (tr_) return &tr_;
    ISC_STATUS_ARRAY st;
    if (!forWrite) {
        // Read committed, as the read-write one: each statement sees what was
        // committed when it began. The engine commits such a transaction as
        // it starts: it holds back no garbage collection, and so it lives as
        // long as the attachment (the pool's too), sparing each unit of work
        // the start of a transaction, which writes the database header.
        if (!ro_) {
            static const char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                       isc_tpb_nowait};
            isc_start_transaction(st, &ro_, 1, &db_, short(sizeof tpb), tpb);
            checkStatus(st);
        }
        return &ro_;
    }
    // Read committed, waiting up to the lock time-out for a row another
    // writer holds.
    const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                        isc_tpb_wait, isc_tpb_lock_timeout, 1, char(lockTimeoutSeconds.load(std::memory_order_relaxed))};
    isc_start_transaction(st, &tr_, 1, &db_, short(sizeof tpb), tpb);
    checkStatus(st);
    g_writeTransactions.fetch_add(1, std::memory_order_relaxed);
    return &tr_;
}

void Connection::endReadOnly() {
    if (!ro_) return;
    ISC_STATUS_ARRAY st;
    isc_commit_transaction(st, &ro_);
    // It wrote nothing: a failed end is finished by a rollback.
    if (st[0] == 1 && st[1] > 0) isc_rollback_transaction(st, &ro_);
    ro_ = 0;
}

void Connection::beginSnapshot() {
    connectIfPending();
    if (!connected()) throw DbError(QStringLiteral("The database is not connected"));
    if (snapshot_) throw DbError(QStringLiteral("A snapshot is already active"));
    static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_concurrency, isc_tpb_nowait};
    ISC_STATUS_ARRAY st;
    isc_tr_handle h = 0;
    isc_start_transaction(st, &h, 1, &db_, short(sizeof tpb), tpb);
    checkStatus(st);
    snapshot_ = h;
}

void Connection::endSnapshot(bool commitIt) {
    if (!snapshot_) return;
    ISC_STATUS_ARRAY st;
    if (commitIt) {
        isc_commit_transaction(st, &snapshot_);
        if (st[0] == 1 && st[1] > 0) {
            ISC_STATUS_ARRAY ignored;
            isc_rollback_transaction(ignored, &snapshot_);
            snapshot_ = 0;
            checkStatus(st);
        }
    } else {
        isc_rollback_transaction(st, &snapshot_);
    }
    snapshot_ = 0;
}

void Connection::endTransaction(bool commitIt) {
    // The read-only transaction saw committed work only: it goes on.
    if (!tr_) return;
    ISC_STATUS_ARRAY st;
    if (commitIt) {
        // Keep the cursors of open datasets alive when there are any.
        if (openCursors_ > 0) isc_commit_retaining(st, &tr_);
        else isc_commit_transaction(st, &tr_);
        checkStatus(st);
        if (openCursors_ == 0) tr_ = 0;
    } else {
        if (openCursors_ > 0) {
            isc_rollback_retaining(st, &tr_);
        } else {
            isc_rollback_transaction(st, &tr_);
            tr_ = 0;
        }
        checkStatus(st);
    }
}

void Connection::startTransaction() {
    if (explicit_) throw DbError(QStringLiteral("A transaction is already active"));
    if (!connected() && !pending_) throw DbError(QStringLiteral("The database is not connected"));
    // The engine's transaction starts with the first statement (trHandle).
    explicit_ = true;
    rollbackOnly_.clear();
}

void Connection::commit() {
    if (!connected() && !pending_) throw DbError(QStringLiteral("The database is not connected"));
    if (explicit_ && rollbackOnly()) {
        const QString why = rollbackOnly_;
        rollback();
        throw DbError(QStringLiteral("Nothing was saved: %1").arg(why));
    }
    explicit_ = false;
    rollbackOnly_.clear();
    // Still waiting for its first statement: nothing ran, nothing to commit.
    if (!connected()) return;
    endTransaction(true);
}

void Connection::rollback() {
    explicit_ = false;
    rollbackOnly_.clear();
    if (!connected()) return;
    endTransaction(false);
}

void Connection::setRollbackOnly(const QString &why) {
    if (explicit_ && rollbackOnly_.isNull()) rollbackOnly_ = why.isNull() ? QStringLiteral("") : why;
}

void Connection::afterWrite() {
    if (!explicit_ && !snapshot_) endTransaction(true);
}

int Connection::execute(const QString &sql, const QVariantList &params) {
    connectIfPending();
    int n = 0;
    bool select = false;
    {
        CachedStatement s(*this, sql);
        try {
            s->execute(params);
        } catch (...) {
            if (!explicit_ && !snapshot_) { try { endTransaction(false); } catch (...) {} }
            throw;
        }
        n = s->rowsAffected();
        select = s->isSelect();
    }
    if (!select) afterWrite();
    return n;
}

bool Connection::isWriteConflict(const DbError &e) {
    switch (e.gdsCode()) {
    case isc_deadlock: // update conflicts with concurrent update
    case isc_lock_conflict:
    case isc_update_conflict:
    case isc_unique_key_violation: // a unique index met a key stored meanwhile
    case isc_no_dup:
    // What a read-committed insert-or-update meets when the row it found was
    // changed by a writer that committed meanwhile.
    case isc_no_cur_rec:
        return true;
    case isc_random:
        // What an insert-or-update meets when a concurrent writer erased the
        // row it found.
        return e.message().contains(QLatin1String("erased record"));
    default:
        return false;
    }
}

int Connection::executeRetrying(const QString &sql, const QVariantList &params, int attempts) {
    if (const int cap = statementAttemptsCap.load(std::memory_order_relaxed); cap > 0) attempts = std::min(attempts, cap);
    for (int attempt = 1;; ++attempt) {
        try {
            return execute(sql, params);
        } catch (const DbError &e) {
            if (attempt >= attempts || !isWriteConflict(e)) throw;
            // Inside a transaction of several statements a deadlock or a lock
            // wait that timed out is not repeated: the other writer waits for
            // this transaction's locks, which only its end releases.
            if (explicit_ && e.gdsCode() == isc_deadlock && !e.message().contains(QLatin1String("update conflicts")))
                throw;
            // A deadlock victim gives the other writer a moment to finish.
            std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt));
        }
    }
}

QVariant Connection::scalar(const QString &sql, const QVariantList &params) {
    connectIfPending();
    CachedStatement s(*this, sql);
    s->execute(params);
    QVector<QVariant> row;
    QVariant r;
    if (s->fetch(row) && !row.isEmpty()) r = row[0];
    return r;
}

QVector<QVariantList> Connection::rows(const QString &sql, const QVariantList &params) {
    connectIfPending();
    CachedStatement s(*this, sql);
    s->execute(params);
    QVector<QVariantList> out;
    QVector<QVariant> row;
    while (s->fetch(row)) out.append(QVariantList(row.begin(), row.end()));
    return out;
}

QStringList Connection::tableNames() {
    QStringList out;
    for (const auto &r : rows(QStringLiteral(
             "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS "
             "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$VIEW_BLR IS NULL ORDER BY 1")))
        out << r.value(0).toString().toUpper();
    return out;
}

QStringList Connection::columnNames(const QString &table) {
    QStringList out;
    for (const auto &r : rows(QStringLiteral(
             "SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS "
             "WHERE RDB$RELATION_NAME = ? ORDER BY RDB$FIELD_POSITION"), {table.toUpper()}))
        out << r.value(0).toString();
    return out;
}

bool Connection::hasTable(const QString &table) {
    return scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?"),
                  {table.toUpper()}).toLongLong() > 0;
}

QStringList Connection::indexColumns(const QString &indexName) {
    QStringList out;
    for (const auto &r : rows(QStringLiteral(
             "SELECT TRIM(RDB$FIELD_NAME) FROM RDB$INDEX_SEGMENTS WHERE RDB$INDEX_NAME = ? "
             "ORDER BY RDB$FIELD_POSITION"), {indexName.toUpper()}))
        out << r.value(0).toString();
    return out;
}

void Connection::createDatabase(const QString &path, const QString &user, const QString &password, int pageSize) {
    ensureFirebirdEnvironment();
    if (!isRemoteAddress(path) && QFileInfo::exists(path))
        throw DbError(QStringLiteral("The database file %1 exists already").arg(path));
    auto quote = [](QString s) { return u'\'' + s.replace(u'\'', QStringLiteral("''")) + u'\''; };
    QString sql = QStringLiteral("CREATE DATABASE %1 USER %2 PASSWORD %3 PAGE_SIZE %4 DEFAULT CHARACTER SET UTF8")
                      .arg(quote(path), quote(user), quote(password.isEmpty() ? QStringLiteral("masterkey") : password))
                      .arg(pageSize);
    QByteArray q = sql.toUtf8();
    ISC_STATUS_ARRAY st;
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    isc_dsql_execute_immediate(st, &db, &tr, 0, q.constData(), SQL_DIALECT_V6, nullptr);
    if (st[0] == 1 && st[1] > 0) {
        try {
            checkStatus(st);
        } catch (const DbError &e) {
            throw DbError(QStringLiteral("Cannot create the database %1: %2").arg(path, e.message()), e.sqlCode(), e.gdsCode());
        }
    }
    isc_detach_database(st, &db);
}

QString refusedUniqueKey(const DbError &e) {
    // The engine's text names the index and the key value ("Problematic key
    // value is ..."), and nothing that changes from one try to the next.
    if (e.gdsCode() != isc_unique_key_violation && e.gdsCode() != isc_no_dup) return {};
    return e.message();
}

bool isWriteConflict(const DbError &e) {
    // A lock wait that timed out counts only here: the whole transaction is
    // run again, its locks gone; a statement repeated inside its transaction
    // would wait for the same lock again.
    return Connection::isWriteConflict(e) || e.gdsCode() == isc_lock_timeout;
}

} // namespace kv::db
