/*
 * Limits concurrent calls globally and per owner with one mutex and one condition variable.
 * CallSlot ties acquire and release to an object's lifetime, and lend/retake let a held slot be
 * released and taken again around a wait.
 */
#include "CallSlots.h"
#include <algorithm>

namespace kv::webhost {

CallSlots::CallSlots(int total, int perOwner)
    : total_(std::max(total, 1)), perOwner_(std::clamp(perOwner, 1, std::max(total, 1))) {}

void CallSlots::acquire(const QString &owner) {
    std::unique_lock lock(mu_);
    ++waiting_;
    // Both limits are checked again after every wake-up. An owner absent from held_ counts as
    // holding 0.
    freed_.wait(lock, [&] { return used_ < total_ && held_.value(owner) < perOwner_; });
    --waiting_;
    ++used_;
    ++held_[owner];
}

void CallSlots::release(const QString &owner) {
    {
        std::lock_guard lock(mu_);
        --used_;
        auto it = held_.find(owner);
        // An owner whose count reaches zero is erased, so held_ keeps only current holders.
        if (it != held_.end() && --it.value() <= 0) held_.erase(it);
    }
    // Every waiter looks again: the one an owner's slot frees may be any.
    freed_.notify_all();
}

int CallSlots::waiting() const {
    std::lock_guard lock(mu_);
    return waiting_;
}

int CallSlots::heldBy(const QString &owner) const {
    std::lock_guard lock(mu_);
    return held_.value(owner);
}

CallSlot::CallSlot(CallSlots &pool, QString owner) : pool_(pool), owner_(std::move(owner)) { retake(); }

CallSlot::~CallSlot() { lend(); }

void CallSlot::lend() {
    if (!held_) return;
    pool_.release(owner_);
    held_ = false;
}

void CallSlot::retake() {
    if (held_) return;
    pool_.acquire(owner_);
    held_ = true;
}

} // namespace kv::webhost
