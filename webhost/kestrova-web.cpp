// The local web host in the foreground: serves until Ctrl+C (SIGINT) or SIGTERM.
//   kestrova-web [--address A] [--port N] [--site FOLDER] [--threads N] [--pid-file FILE]
// Without options the settings WebAddress, WebPort, WebSiteFolder and
// WebThreads apply (defaults 127.0.0.1, 8080, <data root>/Site, 16); HTTPS is
// served beside HTTP on WebHttpsPort (default 44300) once the set-up has made
// the certificate (WebCertificateFile, WebCertificateKeyFile). A port
// or thread count that is not a whole number in its range (1 to 65535, 1 to
// 1024), in a setting or an option, and a port already in use, end the program
// with a message and exit status 1; a wrong option with status 2. With
// --pid-file the host holds that PID lock (platform/PidLock.h) while it runs
// and writes its PID once it listens; when another process holds it the host
// ends at once with status 3 (one host per lock).
#include "Connection.h"
#include "KnownFolders.h"
#include "PidLock.h"
#include "WebHost.h"
#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

int main(int argc, char **argv) {
    // Signals go to the one thread that waits for them, never to a worker.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    kv::webhost::HostOptions opts;
    QString pidFile;
    try {
        opts = kv::webhost::HostOptions::fromSettings();
        const QStringList a = app.arguments();
        for (int i = 1; i < a.size(); ++i) {
            const QString value = i + 1 < a.size() ? a[i + 1] : QString();
            const bool hasValue = i + 1 < a.size();
            using kv::webhost::HostOptions;
            if (a[i] == QLatin1String("--address") && hasValue) opts.address = value, ++i;
            else if (a[i] == QLatin1String("--port") && hasValue)
                opts.port = HostOptions::wholeNumber(value, 1, 65535, QStringLiteral("--port")), ++i;
            else if (a[i] == QLatin1String("--site") && hasValue) opts.siteFolder = value, ++i;
            else if (a[i] == QLatin1String("--pid-file") && hasValue) pidFile = value, ++i;
            else if (a[i] == QLatin1String("--threads") && hasValue)
                opts.threads = HostOptions::wholeNumber(value, 1, 1024, QStringLiteral("--threads")), ++i;
            else {
                std::fprintf(stderr, "usage: kestrova-web [--address A] [--port N] [--site FOLDER] [--threads N] "
                                     "[--pid-file FILE]\n");
                return 2;
            }
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kestrova-web: %s\n", e.what());
        return 1;
    }

    kv::platform::PidLock pidLock;
    if (!pidFile.isEmpty() && !pidLock.acquire(pidFile)) {
        std::fprintf(stderr, "kestrova-web: another web host holds %s\n", pidFile.toUtf8().constData());
        return 3;
    }
    kv::webhost::WebHost host(opts);
    try {
        host.bind();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kestrova-web: %s\n", e.what());
        return 1;
    }
    if (pidLock.held()) pidLock.publish();
    std::printf("Kestrova web host: %s\n", host.url().toUtf8().constData());
    if (host.httpsPort() > 0) std::printf("Kestrova web host (HTTPS): %s\n", host.httpsUrl().toUtf8().constData());
    std::printf("Data root: %s\n", kv::platform::dataRoot().toUtf8().constData());
    std::printf("Press Ctrl+C to stop it.\n");
    std::fflush(stdout);

    std::thread waiter([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        host.stop();
    });
    waiter.detach();
    host.run();
    kv::db::Connection::releasePooled();
    std::printf("Kestrova web host stopped.\n");
    return 0;
}
