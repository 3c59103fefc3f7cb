#pragma once
// Results computed from the tables that the budget and the monthly summary
// read (ACCOUNTS, BUDGET, CATEGORY, PERSONAL, PERSONALSPLIT), kept between
// calls under the name of what they were computed from.
//
// The name is the stamp of the data file (the BUDGETSTAMP rows, see
// db/sql/data.sql): every transaction that writes to those tables adds a row
// with a random token as it commits, visible exactly when its writes are. Read
// in one snapshot with the data, the number of those transactions and their
// tokens combined say which committed writes the snapshot shows; a result
// kept under the same stamp was computed from the same rows, whichever
// program wrote them and whatever happened to the file in between (a copy
// put in its place carries its own tokens). A kept result is therefore never
// stale. The store holds plain values only, no data module or connection.
#include "Connection.h"
#include <QByteArray>
#include <QString>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace kv::budget {

struct Stamp {
    qint64 writes = 0;
    QByteArray token; // 16 bytes
    bool operator==(const Stamp &) const = default;
};

// Whether a snapshot may stand in for conn's own transaction in a read of the
// stamped tables: the data file stamps its writes (a data file of an older
// layout does not), and that transaction has not written to those tables
// itself (a snapshot would not show its own uncommitted writes).
bool snapshotFits(kv::db::Connection &conn);

// The stamp that conn's snapshot (SnapshotScope) shows, and the number of
// rows it is made of.
Stamp readStamp(kv::db::Connection &conn, int *rows = nullptr);

// Folds the rows that make up the snapshot's stamp into one, leaving the
// stamp as it is; part of the snapshot's work. Fails (changing nothing) when
// another reader folded some of them meanwhile.
void foldStamp(kv::db::Connection &conn, const Stamp &stamp);

// Rows of a stamp beyond which a reader folds them.
inline constexpr int FoldStampAt = 32;

// Values kept per key with the stamp they were computed at, the most recently
// used first, up to a number of keys; safe to share between threads.
template <class Value>
class StampedCache {
public:
    explicit StampedCache(int capacity) : capacity_(capacity) {}

    // The value kept under key when it was computed at stamp, else null.
    std::shared_ptr<const Value> find(const QString &key, const Stamp &stamp) {
        std::lock_guard<std::mutex> g(mu_);
        return findLocked(key, stamp);
    }
    void put(const QString &key, const Stamp &stamp, std::shared_ptr<const Value> value) {
        std::lock_guard<std::mutex> g(mu_);
        putLocked(key, stamp, std::move(value));
    }
    // The value of key at stamp: the kept one; else the one another thread is
    // computing for the same key and stamp, waited for; else compute()'s,
    // which is then kept. So calls that miss together compute once. A failed
    // computation is not handed on: it throws in its own thread, and each
    // thread that waited for it computes for itself.
    template <class Compute>
    std::shared_ptr<const Value> get(const QString &key, const Stamp &stamp, Compute &&compute) {
        std::shared_ptr<Flight> flight;
        bool owner = false;
        {
            std::lock_guard<std::mutex> g(mu_);
            if (auto v = findLocked(key, stamp)) return v;
            auto it = flights_.find(key);
            if (it == flights_.end()) {
                flight = std::make_shared<Flight>();
                flight->stamp = stamp;
                flight->result = flight->promise.get_future().share();
                flights_.emplace(key, flight);
                owner = true;
            } else if (it->second->stamp == stamp) {
                flight = it->second;
                ++flight->waiters;
            }
        }
        if (!owner) {
            if (flight) {
                try {
                    return flight->result.get();
                } catch (...) {
                }
            }
            // The computation waited for failed, or another stamp's is under way.
            auto v = std::make_shared<const Value>(compute());
            put(key, stamp, v);
            return v;
        }
        try {
            auto v = std::make_shared<const Value>(compute());
            {
                std::lock_guard<std::mutex> g(mu_);
                putLocked(key, stamp, v);
                flights_.erase(key);
            }
            flight->promise.set_value(v);
            return v;
        } catch (...) {
            {
                std::lock_guard<std::mutex> g(mu_);
                flights_.erase(key);
            }
            flight->promise.set_exception(std::current_exception());
            throw;
        }
    }
    // How many threads wait for the computation of key now under way.
    int waiters(const QString &key) {
        std::lock_guard<std::mutex> g(mu_);
        auto it = flights_.find(key);
        return it == flights_.end() ? 0 : it->second->waiters;
    }
    void clear() {
        std::lock_guard<std::mutex> g(mu_);
        items_.clear();
    }

private:
    struct Item {
        QString key;
        Stamp stamp;
        std::shared_ptr<const Value> value;
    };
    struct Flight {
        Stamp stamp;
        std::promise<std::shared_ptr<const Value>> promise;
        std::shared_future<std::shared_ptr<const Value>> result;
        int waiters = 0;
    };
    std::shared_ptr<const Value> findLocked(const QString &key, const Stamp &stamp) {
        for (auto it = items_.begin(); it != items_.end(); ++it) {
            if (it->key != key) continue;
            if (!(it->stamp == stamp)) return nullptr;
            items_.splice(items_.begin(), items_, it);
            return items_.front().value;
        }
        return nullptr;
    }
    void putLocked(const QString &key, const Stamp &stamp, std::shared_ptr<const Value> value) {
        items_.remove_if([&](const Item &i) { return i.key == key; });
        items_.push_front(Item{key, stamp, std::move(value)});
        while (int(items_.size()) > capacity_) items_.pop_back();
    }
    std::mutex mu_;
    std::list<Item> items_;
    std::map<QString, std::shared_ptr<Flight>> flights_;
    int capacity_;
};

// What read() answers on conn's database, through cache: when a snapshot
// fits (snapshotFits), read() runs in one snapshot and its answer is kept
// under key with the snapshot's stamp, and a later call whose snapshot shows
// the same stamp gets the kept answer without reading; otherwise read() runs
// in conn's own transaction and nothing is kept. key names everything else
// the answer depends on (the database, the month, ...).
template <class Value, class Read>
Value readThrough(kv::db::Connection &conn, StampedCache<Value> &cache, const QString &key, Read &&read) {
    if (!snapshotFits(conn)) return read();
    kv::db::SnapshotScope snapshot(conn);
    int rows = 0;
    const Stamp stamp = readStamp(conn, &rows);
    const std::shared_ptr<const Value> value = cache.get(key, stamp, read);
    if (rows > FoldStampAt) {
        try {
            foldStamp(conn, stamp);
            snapshot.commit();
        } catch (const kv::db::DbError &) {
            // Another reader folds them.
        }
    }
    return *value;
}

} // namespace kv::budget
