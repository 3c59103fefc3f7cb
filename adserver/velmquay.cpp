// Velmquay, the advertisement and directory server, in the foreground: serves
// until Ctrl+C (SIGINT) or SIGTERM.
//   velmquay [--address A] [--port N]
// Without options the settings AdsAddress and AdsPort apply (defaults
// 127.0.0.1 and 8090). The advertisement database (setting AdsDataPath) is
// made when missing and upgraded when older. A port that is not a whole
// number from 1 to 65535, or in use, ends the program with status 1; a wrong
// option with status 2.
#include "AdsHost.h"
#include "AdsSettings.h"
#include "Connection.h"
#include "DataFolder.h"
#include <QCoreApplication>
#include <QDir>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

int main(int argc, char **argv) {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    kv::adserver::AdsHostOptions opts;
    try {
        opts = kv::adserver::AdsHostOptions::fromSettings();
        const QStringList a = app.arguments();
        for (int i = 1; i < a.size(); ++i) {
            const bool hasValue = i + 1 < a.size();
            if (a[i] == QLatin1String("--address") && hasValue) {
                opts.address = a[++i];
            } else if (a[i] == QLatin1String("--port") && hasValue) {
                bool ok = false;
                opts.port = a[++i].toInt(&ok);
                if (!ok || opts.port < 1 || opts.port > 65535) throw std::invalid_argument("--port must be a whole number from 1 to 65535");
            } else {
                std::fprintf(stderr, "usage: velmquay [--address A] [--port N]\n");
                return 2;
            }
        }
        const TAdsPaths paths = GetRegPaths();
        QDir().mkpath(paths.DataPath);
        QDir().mkpath(paths.ImgPath);
        kv::db::ensureAdsDatabase(AdsDatabaseFile(paths.DataPath));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "velmquay: %s\n", e.what());
        return 1;
    }
    kv::adserver::AdsHost host(opts);
    try {
        host.bind();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "velmquay: %s\n", e.what());
        return 1;
    }
    std::printf("Velmquay advertisement server: %s\n", host.url().toUtf8().constData());
    std::printf("Advertiser pages: %skvweb/ads/default.asp\n", GetRegPaths().DataAdPath.toUtf8().constData());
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
    std::printf("Velmquay stopped.\n");
    return 0;
}
