#pragma once
// Unique row keys: 18 characters, the local time as "yymmddhhmmsszzz" followed
// by a random number from 000 to 998.
#include <QString>
#include <memory>

namespace kv {

// A source of unique IDs. Thread-safe; one generator never returns the same ID
// twice. Within one millisecond the random parts differ; when all 999 of them
// are used, or the clock steps back, the time part moves on to the next
// millisecond, so the time part never goes back from one ID to the next.
class UniqueIdGenerator {
public:
    UniqueIdGenerator();
    ~UniqueIdGenerator();
    UniqueIdGenerator(const UniqueIdGenerator &) = delete;
    UniqueIdGenerator &operator=(const UniqueIdGenerator &) = delete;

    QString next();

private:
    struct State;
    std::unique_ptr<State> d;
};

// A new unique ID from the process's one generator: never the same ID twice in
// one process.
QString newUniqueId();

// A uniform random integer from 0 to n - 1 (0 when n <= 1). Thread-safe.
int randomBelow(int n);

} // namespace kv
