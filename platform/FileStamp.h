#pragma once
// What identifies one version of a file or folder on disk, for callers that
// keep what they learnt from it until it changes: a rename into place changes
// the inode, an edit in place the size or the times, and an entry made,
// removed or renamed in a folder the folder's times.
#include <QString>
#include <sys/types.h>
#include <time.h>

namespace kv::platform {

struct FileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};

    // The stamp of path (links followed); exists is false when it cannot be read.
    static FileStamp of(const QString &path);
    bool operator==(const FileStamp &o) const;
    // File times come from a coarse clock, so a file changed twice within one
    // tick can keep its size and times (and even get its inode back): a stamp
    // younger than two seconds is not trusted, and the file is read again.
    // A missing file is always trusted.
    bool settled() const;
};

} // namespace kv::platform
