#pragma once
// A folder the system writes into, kept inside an owner folder (a data
// file's Exports or Invoices): opened once, never through a link, and
// written through its descriptor, so that whatever is later put at its path
// (a link in its place) changes nothing of what is written or removed.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kv::platform {

class HeldFolder {
public:
    // Opens owner/sub relative to owner's descriptor (O_DIRECTORY |
    // O_NOFOLLOW), making it first when missing; sub may name folders below
    // folders ("ImportFiles/A1/final"), each opened so from the one above.
    // Throws std::runtime_error with refusal when one cannot be made or
    // opened or is not a real folder (a link to one).
    HeldFolder(const QString &owner, const QString &sub, const QString &refusal);
    ~HeldFolder();
    HeldFolder(const HeldFolder &) = delete;
    HeldFolder &operator=(const HeldFolder &) = delete;

    // The folder's path when it was opened (for messages and links).
    const QString &path() const { return path_; }
    // A path to name inside this very folder, for writers that take a path
    // (it goes through the descriptor: /proc/self/fd/N/name); valid while
    // this object lives.
    QString pathOf(const QString &name) const;
    // Makes name a new empty file of the folder (O_CREAT | O_EXCL |
    // O_NOFOLLOW); false when the name is taken or the file cannot be made.
    bool createNew(const QString &name) const;
    // The names of the folder's entries (no "." or "..").
    QStringList names() const;
    // Removes name when it is a regular file of one name (no link, no other
    // name of a file kept elsewhere) last modified before `before`.
    bool removeIfOlder(const QString &name, const QDateTime &before) const;
    // Removes name when it is a regular file or a link (never what a link
    // leads to).
    bool remove(const QString &name) const;
    // Whether name is a regular file of this folder with no other name (not
    // a link, not a hard link of a file kept elsewhere); its last change in
    // *modified when given.
    bool isOwnFile(const QString &name, QDateTime *modified = nullptr) const;
    // Removes name when it is such a file of its own (isOwnFile).
    bool removeOwn(const QString &name) const;
    // Opens name to be read: a regular file of one name, opened without
    // following a link or blocking on a FIFO; -1 when it is not. The caller
    // closes it.
    int openOwn(const QString &name) const;
    // Reads name whole (openOwn) when it holds at most maxBytes; nothing
    // otherwise.
    std::optional<QByteArray> readOwn(const QString &name, qint64 maxBytes) const;
    // Opens name as a new file to write (openNew's O_EXCL | O_NOFOLLOW); -1
    // when the name is taken. The caller closes it.
    int openNew(const QString &name) const;
    // Renames the folder's entry from to `to` (replacing an entry `to`
    // itself, never what a link there leads to) and flushes the folder.
    bool rename(const QString &from, const QString &to) const;
    // Moves the file at path (a path of its own, on the same file system)
    // into this folder as name, and flushes the folder.
    bool takeFile(const QString &path, const QString &name) const;

    // Tests only: called with the folder's path each time one has been
    // opened (to put a link in its place).
    static void setOpenedHook(std::function<void(const QString &path)> hook);

private:
    int fd_ = -1;
    QString path_;
};

} // namespace kv::platform
