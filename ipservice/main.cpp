// kestrova-ipservice: the KestrovaIP service (IpService.h), run by its systemd
// user unit or as a supervised process (ServiceControl.h). It holds the PID
// lock servicePidFile() (or --pid-file FILE) while it runs, so a second one
// ends at once (status 3). SIGTERM or SIGINT stops it (Status "Stopped: ...").
// The setting ServiceReportSeconds (default 300) is the time between reports.
#include "IpService.h"
#include "PidLock.h"
#include "ServiceControl.h"
#include "Settings.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_signalPipe[2] = {-1, -1};
void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QString pidFile = kv::remote::servicePidFile();
    const QStringList a = app.arguments();
    for (int i = 1; i < a.size(); ++i) {
        if (a[i] == QLatin1String("--pid-file") && i + 1 < a.size()) pidFile = a[++i];
        else {
            std::fprintf(stderr, "usage: kestrova-ipservice [--pid-file FILE]\n");
            return 2;
        }
    }
    kv::platform::PidLock lock;
    if (!lock.acquire(pidFile)) {
        std::fprintf(stderr, "kestrova-ipservice: another service holds %s\n", pidFile.toUtf8().constData());
        return 3;
    }
    lock.publish();

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return 1;
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    bool ok = false;
    int seconds = kv::platform::setting(QStringLiteral("ServiceReportSeconds"), QStringLiteral("300")).toInt(&ok);
    if (!ok || seconds < 1) seconds = 300;
    kv::remote::IpService service(seconds * 1000, 1000);
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char c;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &c, 1);
        service.stop();
        app.quit();
    });
    service.start();
    return app.exec();
}
