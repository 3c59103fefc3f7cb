#pragma once
// One unit of work on a connection, for every write of more than one row.
//
//     TransactionScope tx(db);   // starts a transaction unless db is in one
//     ... writes ...
//     tx.commit();               // commits, when this scope started it
//
// A scope that finds the connection already in a transaction joins it: it
// neither commits nor rolls back, the owner of the outer one decides. A scope
// that started its transaction and is left without commit() (an exception, an
// early return) rolls it back.
#include "Connection.h"

namespace kv::db {

class TransactionScope {
public:
    explicit TransactionScope(Connection &conn) : conn_(conn), owns_(!conn.inTransaction()) {
        if (!conn_.connected()) conn_.connect();
        if (owns_) conn_.startTransaction();
    }
    ~TransactionScope() {
        rollback();
    }
    TransactionScope(const TransactionScope &) = delete;
    TransactionScope &operator=(const TransactionScope &) = delete;

    // Commits the work when this scope started the transaction; raises when
    // the commit fails (the work is then rolled back on leaving the scope).
    void commit() {
        if (owns_ && !done_) {
            conn_.commit();
            done_ = true;
        }
    }
    // Rolls the work back now, when this scope started the transaction. Never
    // raises (a rollback that fails is finished by the disconnect), so it may
    // be called while another exception is on its way.
    void rollback() noexcept {
        if (owns_ && !done_) {
            done_ = true;
            try { conn_.rollback(); } catch (...) {}
        }
    }
    bool owns() const { return owns_; }

private:
    Connection &conn_;
    bool owns_;
    bool done_ = false;
};

} // namespace kv::db
