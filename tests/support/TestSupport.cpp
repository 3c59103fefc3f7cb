#include "TestSupport.h"
#include "DBFuncs.h"
#include "DataFolder.h"
#include "Script.h"
#include <QDir>
#include <QFileInfo>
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

void makeDatabase(const QString &path, const QStringList &scripts) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    kv::db::createDatabase(path, scripts);
}

void makeDatabaseWith(const QString &path, const QString &sql) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    kv::db::Connection::createDatabase(path, QStringLiteral("SYSDBA"), kv::db::adminPassword());
    auto c = connectTo(path);
    kv::db::runSqlScript(*c, sql);
}

std::unique_ptr<kv::db::Connection> connectTo(const QString &path) {
    auto c = std::make_unique<kv::db::Connection>();
    c->setParams(kv::db::connectionParams(path));
    c->connect();
    return c;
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
