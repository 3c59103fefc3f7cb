/*
 * Turns SIGTERM and SIGINT into a call on the event-loop thread. The handler writes one byte into
 * a non-blocking pipe, and a QSocketNotifier on its read end runs the stored callback. The pipe
 * and notifier are made on the first call only; later calls replace the callback and reinstall the
 * handlers.
 */
#include "StopSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kv::platform {

namespace {

int g_pipe[2] = {-1, -1};

extern "C" void NoteStopSignal(int sig) {
    const char c = char(sig);
    // Only async-signal-safe calls here; a full pipe means one is pending.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &c, 1);
}

} // namespace

bool CatchStopSignals(std::function<void()> onStop) {
    static std::function<void()> handler;
    handler = std::move(onStop);
    if (g_pipe[0] < 0) {
        if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, [] {
            char buf[16];
            // Draining every byte turns a burst of signals into one call.
            while (::read(g_pipe[0], buf, sizeof buf) > 0) {
            }
            if (handler) handler();
        });
    }
    struct sigaction sa = {};
    sa.sa_handler = NoteStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    return true;
}

} // namespace kv::platform
