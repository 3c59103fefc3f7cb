// kestrova-ipservice: the KestrovaIP service (IpService.h), run by its systemd
// user unit or, where systemd is missing, as a supervised process
// (ServiceControl.h): with --supervised it runs the service as its child and
// starts it again 5 s after a crash, until the service ends by itself (SIGTERM,
// or another instance holding the lock) or the supervisor gets SIGTERM.
// The service holds the PID lock servicePidFile() (or --pid-file FILE) while
// it runs, so a second one ends at once (status 3). SIGTERM or SIGINT stops
// it (Status "Stopped: ..."). The setting ServiceReportSeconds (default 300)
// is the time between reports.
#include "IpService.h"
#include "PidLock.h"
#include "ServiceControl.h"
#include "Settings.h"
#include "StopSignals.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int RestartMs = 5000;
constexpr int AnotherHoldsTheLock = 3;

int supervise(QCoreApplication &app, const QStringList &serviceArgs) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    bool stopping = false;
    const auto start = [&] {
        if (!stopping) child.start(QCoreApplication::applicationFilePath(), serviceArgs);
    };
    QObject::connect(&child, &QProcess::finished, &app, [&](int code, QProcess::ExitStatus status) {
        const bool crashed = status == QProcess::CrashExit || (code != 0 && code != AnotherHoldsTheLock);
        if (stopping || !crashed) return app.quit();
        std::fprintf(stderr, "kestrova-ipservice: the service ended (status %d); starting it again\n", code);
        QTimer::singleShot(RestartMs, &app, start);
    });
    if (!kv::platform::CatchStopSignals([&] {
            stopping = true;
            if (child.state() == QProcess::NotRunning) app.quit();
            else child.terminate();
        }))
        return 1;
    start();
    return app.exec();
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QString pidFile = kv::remote::servicePidFile();
    QStringList serviceArgs;
    bool supervised = false;
    const QStringList a = app.arguments();
    for (int i = 1; i < a.size(); ++i) {
        if (a[i] == QLatin1String("--pid-file") && i + 1 < a.size()) {
            pidFile = a[++i];
            serviceArgs << a[i - 1] << a[i];
        } else if (a[i] == QLatin1String("--supervised")) {
            supervised = true;
        } else {
            std::fprintf(stderr, "usage: kestrova-ipservice [--supervised] [--pid-file FILE]\n");
            return 2;
        }
    }
    if (supervised) return supervise(app, serviceArgs);

    kv::platform::PidLock lock;
    if (!lock.acquire(pidFile)) {
        std::fprintf(stderr, "kestrova-ipservice: another service holds %s\n", pidFile.toUtf8().constData());
        return AnotherHoldsTheLock;
    }

    const int seconds = int(kv::platform::positiveSetting(QStringLiteral("ServiceReportSeconds"), 300, INT_MAX / 1000));
    kv::remote::IpService service(seconds * 1000, 1000);
    if (!kv::platform::CatchStopSignals([&] {
            service.stop();
            app.quit();
        }))
        return 1;
    // The PID is published only once SIGTERM is caught: a stop sent to the
    // published PID is always an orderly stop, never a crash to restart.
    lock.publish();
    service.start();
    return app.exec();
}
