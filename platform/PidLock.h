#pragma once
// A PID lock: a file that a running program holds locked (flock) for as long
// as it runs, holding its process ID once it is ready. A second instance
// cannot take it; the lock ends with the process however it ends, so a stale
// file never counts.
#include <QString>

namespace kv::platform {

class PidLock {
public:
    PidLock() = default;
    ~PidLock();
    PidLock(const PidLock &) = delete;
    PidLock &operator=(const PidLock &) = delete;

    // Takes the lock of path (creating the file and its folder) and empties
    // the file. False when another process holds it (or it cannot be made).
    bool acquire(const QString &path);
    // Writes this process's ID into the file: the program is ready.
    bool publish();
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The ID in path while a process holds its lock and has published it; 0 when
// the lock is free or the holder is not ready yet.
qint64 pidHoldingLock(const QString &path);

} // namespace kv::platform
