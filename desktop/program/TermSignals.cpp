/*
 * Turns SIGTERM and SIGINT into an orderly exit through a self-pipe. The signal handler only
 * writes one byte to a non-blocking pipe, and a socket notifier on the read end runs the chosen
 * handler later on the Qt event loop. By default that handler closes every visible top-level
 * window and ends the application with code 0.
 */
#include "desktop/program/TermSignals.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kv::desktop {

namespace {

int g_pipe[2] = {-1, -1};

extern "C" void NoteSignal(int sig) {
    const char c = char(sig);
    // Only async-signal-safe calls here; a full pipe means one is pending.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &c, 1);
}

void EndProgramNow() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible()) w->close();
    QCoreApplication::exit(0); // also ends a modal dialog's loop
}

} // namespace

void EndOnTermSignals(std::function<void()> onSignal) {
    static QSocketNotifier *notifier = nullptr;
    static std::function<void()> handler;
    handler = onSignal ? std::move(onSignal) : std::function<void()>(EndProgramNow);
    if (g_pipe[0] < 0) {
        // The pipe and notifier are made on the first call only; a later call just replaces the
        // handler.
        if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, qApp);
        QObject::connect(notifier, &QSocketNotifier::activated, [] {
            char buf[16];
            while (::read(g_pipe[0], buf, sizeof buf) > 0) {
            }
            if (handler) handler();
        });
    }
    struct sigaction sa = {};
    sa.sa_handler = NoteSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

} // namespace kv::desktop
