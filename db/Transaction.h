#pragma once
// One unit of work on a connection, for every write of more than one row.
//
//     TransactionScope tx(db);   // starts a transaction unless db is in one
//     ... writes ...
//     tx.commit();               // commits, when this scope started it
//
// A scope that finds the connection already in a transaction joins it: its
// commit() leaves the decision to the owner of the outer one. A joined scope
// left without commit() (an exception, an early return) marks the outer
// transaction rollback-only, so that its part of the work can never be
// committed half done, even when its failure is caught on the way out; the
// outer commit then answers with the failure's reason when the scope was
// given it (fail(), as runInTransaction does), else with a general one. A
// scope that started its transaction and is left without commit() rolls it
// back.
#include "Connection.h"
#include <type_traits>

namespace kv::db {

class TransactionScope {
public:
    explicit TransactionScope(Connection &conn) : conn_(conn), owns_(!conn.inTransaction()) {
        if (!conn_.connected()) conn_.connect();
        if (owns_) conn_.startTransaction();
    }
    ~TransactionScope() { rollback(); }
    TransactionScope(const TransactionScope &) = delete;
    TransactionScope &operator=(const TransactionScope &) = delete;

    // Commits the work when this scope started the transaction; raises when
    // the commit fails (the work is then rolled back on leaving the scope).
    void commit() {
        if (done_) return;
        if (owns_) conn_.commit();
        done_ = true;
    }
    // Rolls the work back now, when this scope started the transaction; a
    // joined scope marks the outer transaction rollback-only. Never raises (a
    // rollback that fails is finished by the disconnect), so it may be called
    // while another exception is on its way.
    void rollback() noexcept {
        if (done_) return;
        done_ = true;
        try {
            if (owns_) conn_.rollback();
            else if (conn_.connected())
                conn_.setRollbackOnly(QStringLiteral("a part of the work failed and was not finished"));
        } catch (...) {
        }
    }
    // Rolls the work back because of a failure that is on its way out: a
    // joined scope gives `why` (the failure's own text) as the reason the
    // outer transaction cannot be committed. The first reason given to a
    // transaction is the one its commit answers with. Never raises.
    void fail(const QString &why) noexcept {
        if (done_) return;
        if (owns_) {
            rollback();
            return;
        }
        done_ = true;
        try {
            if (conn_.connected()) conn_.setRollbackOnly(why);
        } catch (...) {
        }
    }
    bool owns() const { return owns_; }

private:
    Connection &conn_;
    bool owns_;
    bool done_ = false;
};

// True for the errors of a write that clashed with a concurrent writer, when
// the whole transaction is run again: Connection::isWriteConflict's (an
// update or lock conflict, a deadlock, a unique key that another transaction
// stored meanwhile, a row erased under an insert-or-update) and a lock wait
// that timed out.
bool isWriteConflict(const DbError &e);

// The key a unique index refused, as the engine names it (index and value),
// when e is such a refusal; empty otherwise. Two refusals of the same key
// give the same text.
QString refusedUniqueKey(const DbError &e);

// Runs work() in one transaction and commits it; returns what work returns.
// A read-then-write that must not interleave with another writer's (a sum
// written back, a check followed by an insert) runs this way. When this call
// started the transaction and the work clashes with a concurrent writer
// (isWriteConflict), the work is rolled back and run again, up to `attempts`
// times in all, each time seeing what the others committed. Inside the
// caller's transaction the error goes to the caller, whose whole unit of
// work then fails.
template <class Work>
auto runInTransaction(Connection &conn, Work &&work, int attempts = 10) -> std::invoke_result_t<Work &> {
    for (int attempt = 1;; ++attempt) {
        TransactionScope tx(conn);
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Work &>>) {
                work();
                tx.commit();
                return;
            } else {
                auto result = work();
                tx.commit();
                return result;
            }
        } catch (const DbError &e) {
            if (!tx.owns() || attempt >= attempts || !isWriteConflict(e)) {
                tx.fail(e.message());
                throw;
            }
        } catch (const std::exception &e) {
            // Inside the caller's transaction the failure's reason stays with
            // it, also when the caller catches the failure and goes on.
            tx.fail(QString::fromUtf8(e.what()));
            throw;
        }
    }
}

} // namespace kv::db
