/*
 * Implements the shared test fixtures: a data root set through KESTROVA_HOME, databases and whole
 * data roots copied from per-build seeds, a barrier that orders threads racing on row locks, and
 * raw HTTP helpers over loopback sockets. seedFolder builds a seed once per build of the test
 * program, under a lock file, with KESTROVA_HOME pointed at a scratch root while build runs;
 * seedDataRoot and makeDatabase then copy from it unless KV_TEST_FRESH_ROOTS is set.
 * FirstLockBarrier installs a lock observer on Statement whose calls, on the writers' own threads,
 * update one shared State under its mutex. The HTTP helpers send a whole request, then read with
 * SO_RCVTIMEO as the deadline.
 */
#include "TestSupport.h"
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include "DBFuncs.h"
#include "Statement.h"
#include "DataFolder.h"
#include "Script.h"
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLockFile>
#include <arpa/inet.h>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kv::test {

// dir_ is a member, so the temporary folder already exists here; whether KESTROVA_HOME was set is
// kept apart from its value so the destructor can tell unset from set-but-empty.
TempRoot::TempRoot() {
    hadHome_ = qEnvironmentVariableIsSet("KESTROVA_HOME");
    oldHome_ = qgetenv("KESTROVA_HOME");
    qputenv("KESTROVA_HOME", dir_.path().toLocal8Bit());
}

// Runs before dir_ is destroyed, so the variable is put back while the folder still exists.
TempRoot::~TempRoot() {
    if (hadHome_) qputenv("KESTROVA_HOME", oldHome_);
    else qunsetenv("KESTROVA_HOME");
}

// The parent folder is made first, then the database as SYSDBA, then the script runs on a new
// connection that is destroyed on return.
void makeDatabaseWith(const QString &path, const QString &sql) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    kv::db::Connection::createDatabase(path, QStringLiteral("SYSDBA"), kv::db::adminPassword());
    auto c = connectTo(path);
    kv::db::runSqlScript(*c, sql);
}

namespace {

// Copies every file under from into to, keeping relative paths.
void copyTree(const QString &from, const QString &to) {
    // QDir::Hidden also takes dot files; e.g. from "/s/x" and file "/s/x/a/DATA.FDB" give to +
    // "/a/DATA.FDB". QFile::copy does not overwrite, hence the remove first.
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + file.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::remove(target);
        if (!QFile::copy(file, target)) throw std::runtime_error(("cannot copy " + file + " to " + target).toStdString());
    }
}

// The running test program, by name and by its build (size and time).
QString programKey(QString *name) {
    // The real path of the running executable; a rebuild changes its size or modification time, so
    // the key (first 16 hex digits of a SHA-1) changes and old seeds stop matching.
    const QFileInfo exe(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    *name = exe.fileName();
    const QByteArray id = (exe.absoluteFilePath() + u'|' + QString::number(exe.size()) + u'|' +
                           QString::number(exe.lastModified().toMSecsSinceEpoch())).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(id, QCryptographicHash::Sha1).toHex().left(16));
}

// The folder of the seed name for this build of the test program, made by
// build (run in it as the data root) when missing.
QString seedFolder(const QString &name, const std::function<void()> &build) {
    // Kept so KESTROVA_HOME can be restored after build runs; a seed lives at
    // KV_TEST_SEED_DIR/<program>/<name>-<key>.
    const QString root = qEnvironmentVariable("KESTROVA_HOME");
    QString program;
    const QString key = programKey(&program);
    const QString folder = QStringLiteral(KV_TEST_SEED_DIR "/") + program;
    const QString seed = folder + u'/' + name + u'-' + key;
    if (QFileInfo::exists(seed)) return seed;
    QDir().mkpath(folder);
    QLockFile lock(folder + QStringLiteral("/.lock"));
    lock.setStaleLockTime(0); // a builder that died left its lock to the next one
    if (!lock.lock()) throw std::runtime_error("cannot lock the seed folder " + folder.toStdString());
    // Checked again under the lock: another process may have finished the same seed while this one
    // waited.
    if (QFileInfo::exists(seed)) return seed;
    // Seeds of an earlier build of this program go.
    for (const QString &old : QDir(folder).entryList({name + QStringLiteral("-*")}, QDir::Dirs))
        QDir(folder + u'/' + old).removeRecursively();
    // The scratch folder sits beside the seed so the rename below stays on one file system;
    // QTemporaryDir removes whatever is left of it on return or throw.
    QTemporaryDir scratch(folder + QStringLiteral("/build-XXXXXX"));
    const QString made = scratch.path() + QStringLiteral("/root");
    QDir().mkpath(made);
    // build sees the scratch root as its data root.
    qputenv("KESTROVA_HOME", made.toLocal8Bit());
    const auto restore = [&] {
        if (root.isEmpty()) qunsetenv("KESTROVA_HOME");
        else qputenv("KESTROVA_HOME", root.toLocal8Bit());
    };
    // The data root is restored whether build returns or throws.
    try {
        build();
    } catch (...) {
        restore();
        throw;
    }
    restore();
    // The seed appears only after build returned, so a failed build leaves nothing that a later
    // check would take as done.
    if (!QDir().rename(made, seed)) throw std::runtime_error("cannot keep the seed " + seed.toStdString());
    return seed;
}

} // namespace

// Requires a current data root, usually from TempRoot, because the seed's files are copied into
// it.
void seedDataRoot(const QString &name, const std::function<void()> &build) {
    const QString root = qEnvironmentVariable("KESTROVA_HOME");
    if (root.isEmpty()) throw std::runtime_error("seedDataRoot needs a data root (TempRoot)");
    if (qEnvironmentVariableIsSet("KV_TEST_FRESH_ROOTS")) return build(); // every root made afresh
    copyTree(seedFolder(name, build), root);
}

void makeDatabase(const QString &path, const QStringList &scripts) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    // An existing file or fresh mode goes straight to createDatabase. Otherwise the seed is named
    // after the scripts in order, e.g. {"a","b"} gives "db-a+b".
    if (QFileInfo::exists(path) || qEnvironmentVariableIsSet("KV_TEST_FRESH_ROOTS"))
        return kv::db::createDatabase(path, scripts); // refuses an existing file as it says
    const QString seed = seedFolder(QStringLiteral("db-") + scripts.join(u'+'), [&scripts] {
        kv::db::createDatabase(qEnvironmentVariable("KESTROVA_HOME") + QStringLiteral("/DATA.FDB"), scripts);
    });
    if (!QFile::copy(seed + QStringLiteral("/DATA.FDB"), path))
        throw std::runtime_error("cannot copy a new database to " + path.toStdString());
}

std::unique_ptr<kv::db::Connection> connectTo(const QString &path) {
    auto c = std::make_unique<kv::db::Connection>();
    c->setParams(kv::db::connectionParams(path));
    c->connect();
    return c;
}

// registered holds threads inside run, reached those that reported a lock about to be taken, ended
// those whose work returned or threw, and first the thread that took the first lock.
struct FirstLockBarrier::State {
    std::mutex m;
    std::condition_variable changed;
    int writers = 0;
    std::set<std::thread::id> registered, reached, ended;
    std::optional<std::thread::id> first;

    // Calls from threads not inside run are ignored. Only the first taken lock waits; wait
    // releases m meanwhile. With writers 2: X takes a lock and waits, Y registers, then reports
    // false or ends, and X goes on. Fewer run calls than writers keeps X waiting.
    void observe(bool taken) {
        std::unique_lock lock(m);
        const auto me = std::this_thread::get_id();
        if (!registered.count(me)) return;
        if (!taken) {
            reached.insert(me);
            changed.notify_all();
            return;
        }
        if (first) return;
        first = me;
        changed.notify_all();
        changed.wait(lock, [&] {
            if (int(registered.size()) < writers) return false;
            for (const auto &id : registered)
                if (id != me && !reached.count(id) && !ended.count(id)) return false;
            return true;
        });
    }
};

// The observer lambda holds its own shared_ptr to State; the destructor clears the observer.
FirstLockBarrier::FirstLockBarrier(int writers) : state_(std::make_shared<State>()) {
    state_->writers = writers;
    kv::db::Statement::setLockObserver([s = state_](bool taken) { s->observe(taken); });
}

FirstLockBarrier::~FirstLockBarrier() { kv::db::Statement::setLockObserver({}); }

// Registering before work lets a waiting first writer count this thread.
void FirstLockBarrier::run(const std::function<void()> &work) {
    {
        std::lock_guard lock(state_->m);
        state_->registered.insert(std::this_thread::get_id());
        state_->changed.notify_all();
    }
    // The destructor marks the thread ended even when work throws, so a first writer waiting on it
    // is released.
    struct End {
        State &s;
        ~End() {
            std::lock_guard lock(s.m);
            s.ended.insert(std::this_thread::get_id());
            s.changed.notify_all();
        }
    } end{*state_};
    work();
}

// Waits for a taken lock, or for every other registered writer to have ended without one, then
// runs work with the mutex released.
void FirstLockBarrier::runSecond(const std::function<void()> &work) {
    run([&] {
        {
            std::unique_lock lock(state_->m);
            // Or once every other writer has ended without a lock.
            const auto me = std::this_thread::get_id();
            state_->changed.wait(lock, [&] {
                if (state_->first) return true;
                if (int(state_->registered.size()) < state_->writers) return false;
                for (const auto &id : state_->registered)
                    if (id != me && !state_->ended.count(id)) return false;
                return true;
            });
        }
        work();
    });
}

int closedPort() {
    // Below the range the system draws the local ports of outgoing
    // connections from: a port drawn from that range may be taken by another
    // test's client connection before the test's own server listens on it.
    int low = 32768;
    if (FILE *f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(f, "%d", &low) != 1) low = 32768;
        std::fclose(f);
    }
    // With low 32768 the first port is 20768, and ports are drawn from 20768 to 32767.
    const int first = std::max(1024, std::min(low, 32768) - 12000);
    thread_local std::mt19937 draw(std::random_device{}());
    for (int tries = 0; tries < 200; ++tries) {
        const int port = first + int(draw() % unsigned(std::min(low, 32768) - first));
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(uint16_t(port));
        // Binding on INADDR_ANY succeeds only when nothing holds the port on any address; the
        // socket is closed straight away.
        const bool free = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        ::close(fd);
        if (free) return port;
    }
    // A port the system draws, as a last resort.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // sin_port stays 0, so bind lets the system pick a port and getsockname reads it back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), len);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// The bound source address lets the server see each test client as a distinct peer; SOCK_CLOEXEC
// keeps the socket out of programs the test starts.
int connectFrom(const char *from, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &me.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&me), sizeof me) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A failed send stops sending but the read still runs. MSG_NOSIGNAL turns a closed peer into an
// error instead of SIGPIPE. waitMs 1500 gives a timeout of {1 s, 500000 µs}.
std::string sendAndReadToEnd(int fd, const std::string &bytes, bool &closed, int waitMs) {
    closed = false;
    std::string got;
    if (fd < 0) return got;
    for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    timeval tv{waitMs / 1000, (waitMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[16384];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            got.append(buf, size_t(n));
            continue;
        }
        // An end, or a reset of what was sent and not read: closed either way.
        closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        return got;
    }
}

// Searches again from one past each hit, so a status line inside a body counts too.
int answersIn(const std::string &text) {
    int n = 0;
    for (size_t at = text.find("HTTP/1.1 "); at != std::string::npos; at = text.find("HTTP/1.1 ", at + 1)) ++n;
    return n;
}

RawAnswer exchangeRaw(int fd, const std::string &request, int waitMs) {
    RawAnswer a;
    if (fd < 0) return a;
    for (size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    timeval tv{waitMs / 1000, (waitMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // A recv that times out returns -1, which readAnswer takes as the end.
    return readAnswer([fd](char *buf, size_t size) { return ::recv(fd, buf, size, 0); });
}

// The head ends at the first CRLFCRLF; 15 is the length of "content-length:", and with no such
// header length is 0, so only the head is awaited. E.g. "HTTP/1.1 200 OK\r\nContent-Length:
// 2\r\n\r\nhi" gives bodyAt 38, length 2.
RawAnswer readAnswer(const std::function<ssize_t(char *buf, size_t size)> &receive) {
    std::string got;
    char buf[16384];
    size_t bodyAt = std::string::npos, length = 0;
    for (;;) {
        if (bodyAt == std::string::npos && (bodyAt = got.find("\r\n\r\n")) != std::string::npos) {
            bodyAt += 4;
            std::string head = got.substr(0, bodyAt);
            for (char &c : head) c = char(std::tolower(static_cast<unsigned char>(c)));
            const size_t cl = head.find("content-length:");
            length = cl == std::string::npos ? 0 : size_t(std::strtoull(head.c_str() + cl + 15, nullptr, 10));
        }
        if (bodyAt != std::string::npos && got.size() >= bodyAt + length) break;
        const ssize_t n = receive(buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, size_t(n));
    }
    RawAnswer a;
    if (bodyAt == std::string::npos) return a;
    // The status is read after "HTTP/1.1 " (9 bytes); the body is clipped when fewer than length
    // bytes came.
    if (got.size() > 12) a.status = std::atoi(got.c_str() + 9);
    a.body = got.substr(bodyAt, length);
    return a;
}

RawAnswer requestFrom(const char *from, int port, const std::string &method, const std::string &path,
                      const std::string &body, const std::string &headers) {
    const int fd = connectFrom(from, port);
    std::string r = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers;
    // Only POST gets a Content-Type and Content-Length; other methods send body bare.
    if (method == "POST")
        r += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    r += "\r\n" + body;
    // With fd -1 exchangeRaw sends nothing and returns status 0.
    const RawAnswer a = exchangeRaw(fd, r);
    if (fd >= 0) ::close(fd);
    return a;
}

} // namespace kv::test
