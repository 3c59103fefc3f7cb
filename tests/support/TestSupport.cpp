#include "TestSupport.h"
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
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kv::test {

TempRoot::TempRoot() {
    hadHome_ = qEnvironmentVariableIsSet("KESTROVA_HOME");
    oldHome_ = qgetenv("KESTROVA_HOME");
    qputenv("KESTROVA_HOME", dir_.path().toLocal8Bit());
}

TempRoot::~TempRoot() {
    if (hadHome_) qputenv("KESTROVA_HOME", oldHome_);
    else qunsetenv("KESTROVA_HOME");
}

void makeDatabaseWith(const QString &path, const QString &sql) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    kv::db::Connection::createDatabase(path, QStringLiteral("SYSDBA"), kv::db::adminPassword());
    auto c = connectTo(path);
    kv::db::runSqlScript(*c, sql);
}

namespace {

// Copies every file under from into to, keeping relative paths.
void copyTree(const QString &from, const QString &to) {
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
    const QFileInfo exe(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    *name = exe.fileName();
    const QByteArray id = (exe.absoluteFilePath() + u'|' + QString::number(exe.size()) + u'|' +
                           QString::number(exe.lastModified().toMSecsSinceEpoch())).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(id, QCryptographicHash::Sha1).toHex().left(16));
}

// The folder of the seed name for this build of the test program, made by
// build (run in it as the data root) when missing.
QString seedFolder(const QString &name, const std::function<void()> &build) {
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
    if (QFileInfo::exists(seed)) return seed;
    // Seeds of an earlier build of this program go.
    for (const QString &old : QDir(folder).entryList({name + QStringLiteral("-*")}, QDir::Dirs))
        QDir(folder + u'/' + old).removeRecursively();
    QTemporaryDir scratch(folder + QStringLiteral("/build-XXXXXX"));
    const QString made = scratch.path() + QStringLiteral("/root");
    QDir().mkpath(made);
    qputenv("KESTROVA_HOME", made.toLocal8Bit());
    const auto restore = [&] {
        if (root.isEmpty()) qunsetenv("KESTROVA_HOME");
        else qputenv("KESTROVA_HOME", root.toLocal8Bit());
    };
    try {
        build();
    } catch (...) {
        restore();
        throw;
    }
    restore();
    if (!QDir().rename(made, seed)) throw std::runtime_error("cannot keep the seed " + seed.toStdString());
    return seed;
}

} // namespace

void seedDataRoot(const QString &name, const std::function<void()> &build) {
    const QString root = qEnvironmentVariable("KESTROVA_HOME");
    if (root.isEmpty()) throw std::runtime_error("seedDataRoot needs a data root (TempRoot)");
    if (qEnvironmentVariableIsSet("KV_TEST_FRESH_ROOTS")) return build(); // every root made afresh
    copyTree(seedFolder(name, build), root);
}

void makeDatabase(const QString &path, const QStringList &scripts) {
    QDir().mkpath(QFileInfo(path).absolutePath());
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

struct FirstLockBarrier::State {
    std::mutex m;
    std::condition_variable changed;
    int writers = 0;
    std::set<std::thread::id> registered, reached, ended;
    std::optional<std::thread::id> first;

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

FirstLockBarrier::FirstLockBarrier(int writers) : state_(std::make_shared<State>()) {
    state_->writers = writers;
    kv::db::Statement::setLockObserver([s = state_](bool taken) { s->observe(taken); });
}

FirstLockBarrier::~FirstLockBarrier() { kv::db::Statement::setLockObserver({}); }

void FirstLockBarrier::run(const std::function<void()> &work) {
    {
        std::lock_guard lock(state_->m);
        state_->registered.insert(std::this_thread::get_id());
        state_->changed.notify_all();
    }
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

int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), len);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

} // namespace kv::test
