#include "RemoteFixture.h"

#include "WebHostControl.h"

#include <QFile>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kv::test {

int closedPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr *>(&a), len);
    ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

EnvScope::EnvScope(const char *name, const QString &value)
    : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
    qputenv(name, value.toUtf8());
}

EnvScope::~EnvScope() {
    if (had_) qputenv(name_.constData(), old_);
    else qunsetenv(name_.constData());
}

WebHostGuard::~WebHostGuard() {
    if (const qint64 pid = kv::remote::runningWebHostPid()) ::kill(pid_t(pid), SIGKILL);
}

QString fileText(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace kv::test
