#pragma once
// Ending a Qt program on SIGTERM and SIGINT (a service manager, a session
// logging out, Ctrl+C): the signal handler only notes the signal in a pipe,
// and onStop runs later on the thread of the application's event loop, where
// it may do anything.
#include <functional>

namespace kv::platform {

// Installs the handlers, with onStop as what a signal calls (signals that
// arrive together call it once). Call it again after a library that installs
// its own handlers (the database engine) has been loaded; the last onStop
// counts. Needs the QCoreApplication; false when the pipe cannot be made.
bool CatchStopSignals(std::function<void()> onStop);

} // namespace kv::platform
