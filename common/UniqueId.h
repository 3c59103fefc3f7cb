#pragma once
// Unique row keys: 18 characters, the local time as "yymmddhhmmsszzz" followed
// by a random number from 000 to 998.
#include <QString>
#include <memory>

namespace kv {

// A source of unique IDs. Thread-safe, and threads draw IDs at once without
// waiting for each other; one generator never returns the same ID twice,
// whatever the wall clock does. Within one millisecond the random parts
// differ; when all 999 of them are taken the time part moves on to the next
// millisecond. The time part is never behind the local time, and never goes
// back from one ID to the next that a thread draws: when the local time does
// (the clocks turn back an hour, the clock is set back) it stays at the last
// time shown, one millisecond per 999 IDs, until the local time has caught up
// with it. Between threads the time parts follow the order of the draws too
// while the wall clock runs forward and no millisecond is used up (threads
// take a millisecond's parts in blocks as their own rate of IDs grows); under
// a load that uses up milliseconds a thread may still hand out IDs of a
// millisecond that another thread has already left.
class UniqueIdGenerator {
public:
    // A machine-wide generator shares its state with the machine-wide
    // generators of the other programs of the same user on this machine (the
    // desktop program, the web host, the command-line caller), so that two
    // programs drawing IDs in one millisecond take different random parts of
    // it, never the same ID. It works alone while the clock of this process is
    // pinned or shifted (Clock::isReal), or where the shared state cannot be
    // had; programs on other machines are not reached (the retrying frame
    // answers a clash there).
    enum class Scope { Process, Machine };
    explicit UniqueIdGenerator(Scope scope = Scope::Process);
    ~UniqueIdGenerator();
    UniqueIdGenerator(const UniqueIdGenerator &) = delete;
    UniqueIdGenerator &operator=(const UniqueIdGenerator &) = delete;

    QString next();

private:
    struct State;
    std::unique_ptr<State> d;
};

// A new unique ID from the process's one generator, machine-wide: never the
// same ID twice in one process, nor in two programs of this machine.
QString newUniqueId();

// A uniform random integer from 0 to n - 1 (0 when n <= 1). Thread-safe.
int randomBelow(int n);

} // namespace kv
