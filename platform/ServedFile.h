#pragma once
// The one rule by which a server hands out a file of a folder: the web host's
// site folder, its /files/ and /invoices/ routes, the advertisement server's
// pictures.
#include <QString>
#include <optional>

namespace kv::platform {

// A file opened to be served; closes it when dropped.
class ServedFile {
public:
    ServedFile(int fd, qint64 size, QString path) : fd_(fd), size_(size), path_(std::move(path)) {}
    ServedFile(ServedFile &&o) noexcept : fd_(o.fd_), size_(o.size_), path_(std::move(o.path_)) { o.fd_ = -1; }
    ServedFile &operator=(ServedFile &&) = delete;
    ServedFile(const ServedFile &) = delete;
    ~ServedFile();
    int fd() const { return fd_; }
    qint64 size() const { return size_; }
    // The file's real path.
    const QString &path() const { return path_; }
    // Hands the descriptor over: the caller closes it.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
    qint64 size_;
    QString path_;
};

// What a served folder is to the data root's own data (KnownFolders.h).
enum class ServedFolder {
    // A folder whose files anyone may ask for, wherever it is set (the web
    // host's site folder): nothing of the data root's own data is served from
    // it, even when it is the data root or lies inside its own data.
    Public,
    // A folder the system keeps inside an entry of the data root that holds
    // served folders (a data file's Exports or Invoices, the advertisers'
    // pictures), handed by the one route that serves it: its own files are
    // served. Set anywhere else, it is a Public folder.
    Route,
};

// Opens path to be served from the folder root, or nothing. Served is only a
// regular file whose real path (links followed) lies inside root's real path,
// checked again on the opened file; opened without blocking, so a FIFO or a
// device is refused and never holds the caller; with exactly one link, since
// a hard link is another name of a file that may be anything (a database or
// settings file of the data root); never a database (*.FDB) or settings file
// (Kestrova.ini) anywhere; and never the data root's own data
// (isDataRootData), but for a Route folder's own files.
std::optional<ServedFile> openServedFile(const QString &root, const QString &path,
                                         ServedFolder kind = ServedFolder::Public);

// Whether path is a folder itself, not a link to one (nor anything else).
bool isRealFolder(const QString &path);

// A file of a folder the system keeps inside an owner folder (a data file's
// Exports or Invoices): opened by openServedFile with owner as the root, as a
// Route folder's, and only when owner/sub is a real folder (isRealFolder) and
// the file lies directly in it. A sub-folder that is a link serves nothing.
std::optional<ServedFile> openServedFileIn(const QString &owner, const QString &sub, const QString &name);

} // namespace kv::platform
