#pragma once
// The web host's method slots: at most `total` calls run at once, and at most
// `perOwner` of them for one owner (one session's user), so that one user's
// slow calls leave slots to everyone else. A call that may not take a slot
// waits until it may; slots are given in no particular order.
#include <QHash>
#include <QString>
#include <condition_variable>
#include <mutex>

namespace kv::webhost {

class CallSlots {
public:
    // total at least 1; perOwner from 1 to total.
    CallSlots(int total, int perOwner);
    CallSlots(const CallSlots &) = delete;
    CallSlots &operator=(const CallSlots &) = delete;

    void acquire(const QString &owner);
    void release(const QString &owner);

    int total() const { return total_; }
    int perOwner() const { return perOwner_; }
    // Calls waiting for a slot now.
    int waiting() const;
    // Slots the owner holds now.
    int heldBy(const QString &owner) const;

private:
    const int total_, perOwner_;
    mutable std::mutex mu_;
    std::condition_variable freed_;
    int used_ = 0, waiting_ = 0;
    QHash<QString, int> held_;
};

// One call's slot: taken on construction, given back on destruction. A call
// that waits on another host lends it out (lend), and takes one again
// (retake) before it goes on.
class CallSlot {
public:
    CallSlot(CallSlots &pool, QString owner);
    ~CallSlot();
    CallSlot(const CallSlot &) = delete;
    CallSlot &operator=(const CallSlot &) = delete;

    void lend();
    void retake();

private:
    CallSlots &pool_;
    const QString owner_;
    bool held_ = false;
};

} // namespace kv::webhost
