/*
 * Ends the desktop program on a stop signal, either with the caller's handler or by closing its
 * windows and leaving the event loop.
 */
#include "desktop/platform/TermSignals.h"

#include "StopSignals.h"

#include <QApplication>
#include <QWidget>

namespace kv::desktop {

namespace {

void EndProgramNow() {
    // Only windows that are visible are closed before the loop is told to exit.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible()) w->close();
    QCoreApplication::exit(0); // also ends a modal dialog's loop
}

} // namespace

void EndOnTermSignals(std::function<void()> onSignal) {
    // An empty onSignal falls back to EndProgramNow.
    kv::platform::CatchStopSignals(onSignal ? std::move(onSignal) : std::function<void()>(EndProgramNow));
}

} // namespace kv::desktop
