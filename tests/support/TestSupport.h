#pragma once
// Shared fixtures: a temporary data root and databases built from the
// schema scripts in it.
#include "Connection.h"
#include "TimeZoneScope.h"
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <sys/types.h>

// GoogleTest prints QString values as text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace kv::test {

// A fresh data root (KESTROVA_HOME) in a temporary folder, removed afterwards.
class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    QString path() const { return dir_.path(); }
    QString file(const QString &rel) const { return dir_.path() + u'/' + rel; }

private:
    QTemporaryDir dir_;
    QByteArray oldHome_;
    bool hadHome_;
};

// Creates a database at path from the named built-in scripts (a copy of the
// one database of those scripts made for this build of the test program).
void makeDatabase(const QString &path, const QStringList &scripts);
// Creates a database at path and runs the given SQL script text in it.
void makeDatabaseWith(const QString &path, const QString &sql);
// A connection to the database at path, connected.
std::unique_ptr<kv::db::Connection> connectTo(const QString &path);

// Fills the current data root (KESTROVA_HOME) with what build leaves in an
// empty one. build runs once per build of this test program, in a scratch data
// root under the build tree; every later call copies its files (databases made
// from the schema scripts cost far more to make than to copy). build must make
// nothing that names its own folder (paths stored in a database), and must end
// with every database it opened closed. With KV_TEST_FRESH_ROOTS set, build
// runs in the current data root instead.
void seedDataRoot(const QString &name, const std::function<void()> &build);

// Writers racing on rows they lock: the first writer to take a row lock
// (a select WITH LOCK) is held just after it until every other writer is
// about to run a locking select of its own, or has ended; the others thus
// make their reads and start their locks while the first holds its lock.
// Each writer runs its work through run(), on a thread of its own.
class FirstLockBarrier {
public:
    explicit FirstLockBarrier(int writers);
    ~FirstLockBarrier();
    FirstLockBarrier(const FirstLockBarrier &) = delete;
    FirstLockBarrier &operator=(const FirstLockBarrier &) = delete;
    void run(const std::function<void()> &work);
    // As run(), but work starts only once another writer has taken the first
    // lock: the order of the two is then fixed, this one second.
    void runSecond(const std::function<void()> &work);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A request-variable string (name=value entries, each ended by U+00FF).
inline QString vars(std::initializer_list<const char *> entries) {
    QString s;
    for (const char *e : entries) s += QString::fromUtf8(e) + QChar(0xFF);
    return s;
}

// How long a test waits for a program it started to answer or end: as long
// as a loaded machine running the sanitizer build may need. A program that
// fails ends early, so this costs time only when something hangs.
constexpr int ChildWaitMs = 120000;

// A port that nobody listens on (bound and let go on every address), drawn
// below the range of the local ports of outgoing connections, so that no
// client connection of another test takes it before a server listens there.
int closedPort();

// A connection to 127.0.0.1:port made from the loopback address `from` (any
// of 127.0.0.0/8, so that one test plays several clients); -1 when it fails.
int connectFrom(const char *from, int port);
// Sends request (a whole HTTP request) on fd and reads one answer: its status
// (0 when none came within waitMs) and body.
struct RawAnswer {
    int status = 0;
    std::string body;
};
RawAnswer exchangeRaw(int fd, const std::string &request, int waitMs = ChildWaitMs);
// Reads one answer (status 0 when no head came whole) through receive, which
// reads what comes next into buf: > 0 the bytes read, else the end.
RawAnswer readAnswer(const std::function<ssize_t(char *buf, size_t size)> &receive);
// Sends bytes on fd and reads what comes back until the other side closes
// (closed) or nothing more comes within waitMs (not closed).
std::string sendAndReadToEnd(int fd, const std::string &bytes, bool &closed, int waitMs = ChildWaitMs);
// How many answers (status lines "HTTP/1.1 ") a text holds.
int answersIn(const std::string &text);
// One request from `from` on a connection of its own ("Connection: close").
RawAnswer requestFrom(const char *from, int port, const std::string &method, const std::string &path,
                      const std::string &body = {}, const std::string &headers = {});

} // namespace kv::test
