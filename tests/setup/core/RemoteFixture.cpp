#include "RemoteFixture.h"

#include "WebHostControl.h"

#include <QFile>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kv::test {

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
