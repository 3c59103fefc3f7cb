/*
 * Holds what the host programs share around serving: the constructor blocks SIGINT and SIGTERM so
 * that only a waiting thread takes them. parse walks the command line in option/value pairs, serve
 * runs the host on the calling thread while a second thread waits for a stop signal, and
 * WholeNumber checks a number's text against a range.
 */
#include "HostProgram.h"
#include "Connection.h"
#include "Settings.h"
#include <atomic>
#include <cstdio>
#include <pthread.h>
#include <stdexcept>
#include <thread>

namespace kv::webhost {

HostProgram::HostProgram(const char *name, const char *usage) : name_(name), usage_(usage) {
    sigemptyset(&stopSignals_);
    sigaddset(&stopSignals_, SIGINT);
    sigaddset(&stopSignals_, SIGTERM);
    // Threads inherit this mask, so it must be set before any thread starts; otherwise a signal
    // could land on a thread that is not in sigwait.
    pthread_sigmask(SIG_BLOCK, &stopSignals_, nullptr);
}

bool HostProgram::parse(const QStringList &arguments, const std::vector<HostOption> &options) const {
    // Index 0 is the program name. Each option takes the next argument as its value; if two
    // options share a name, the later one in options wins.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const HostOption *option = nullptr;
        for (const HostOption &o : options)
            if (arguments[i] == QLatin1String(o.name)) option = &o;
        if (!option || i + 1 >= arguments.size()) {
            std::fprintf(stderr, "usage: %s %s\n", name_, usage_);
            return false;
        }
        option->take(arguments[++i]);
    }
    return true;
}

int HostProgram::fail(const QString &what, int status) const {
    std::fprintf(stderr, "%s: %s\n", name_, what.toUtf8().constData());
    return status;
}

int HostProgram::fail(const std::exception &e, int status) const { return fail(QString::fromUtf8(e.what()), status); }

int HostProgram::serve(const QStringList &lines, const std::function<void()> &run, const std::function<void()> &stop,
                       const QString &stoppedLine) {
    for (const QString &line : lines) std::printf("%s\n", line.toUtf8().constData());
    std::printf("Press Ctrl+C to stop it.\n");
    std::fflush(stdout);

    // The waiter is woken by a stop signal, or by the signal sent to it once
    // run() has returned; only the first calls stop(), and the host is never
    // stopped while it is being destroyed.
    std::atomic<bool> served{false};
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&stopSignals_, &sig);
        if (!served) stop();
    });
    run();
    served = true;
    // The waiter sits in sigwait on a blocked SIGTERM, so this wakes it; without it, join would
    // hang until a real stop signal came.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    kv::db::Connection::releasePooled();
    std::printf("%s\n", stoppedLine.toUtf8().constData());
    return 0;
}

int WholeNumber(const QString &text, int min, int max, const QString &what) {
    bool ok = false;
    // Example: " 8080 " with the range 1 to 65535 gives 8080, while "80x" or "0" throws.
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < min || v > max)
        throw std::invalid_argument(
            QStringLiteral("%1 must be a whole number from %2 to %3, not \"%4\"").arg(what).arg(min).arg(max).arg(text).toStdString());
    return v;
}

int WholeNumberSetting(const QString &name, int def, int min, int max) {
    // The default goes in as text, so it passes the same range check as a set value.
    return WholeNumber(kv::platform::setting(name, QString::number(def)), min, max,
                       QStringLiteral("The setting %1 (%2)").arg(name, kv::platform::settingEnvName(name)));
}

} // namespace kv::webhost
