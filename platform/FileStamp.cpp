/*
 * Takes a stat snapshot of a path and compares two snapshots field by field; settled tells whether
 * a snapshot's times are old enough to trust.
 */
#include "FileStamp.h"
#include <QFile>
#include <sys/stat.h>

namespace kv::platform {

namespace {
bool same(const timespec &a, const timespec &b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

qint64 ageMs(const timespec &t, const timespec &now) {
    // Milliseconds from t to now: with now at 10.5 s and t at 8.7 s this is 2000 + (-200) = 1800,
    // so that stamp is not yet settled.
    return (qint64(now.tv_sec) - t.tv_sec) * 1000 + (now.tv_nsec - t.tv_nsec) / 1000000;
}
} // namespace

FileStamp FileStamp::of(const QString &path) {
    FileStamp s;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        s.exists = true;
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtime = st.st_mtim;
        s.ctime = st.st_ctim;
    }
    return s;
}

bool FileStamp::operator==(const FileStamp &o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && same(mtime, o.mtime) &&
           same(ctime, o.ctime);
}

bool FileStamp::settled() const {
    if (!exists) return true;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return ageMs(mtime, now) >= 2000 && ageMs(ctime, now) >= 2000;
}

} // namespace kv::platform
