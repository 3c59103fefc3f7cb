#pragma once
// Ending the program on SIGTERM and SIGINT (a session logging out, a service
// manager, Ctrl+C): the signal is noted and the program then ends through its
// event loop like the Exit command, so that the windows' destruction stores
// what it stores and the data files are closed. The database engine catches
// both signals for itself and would otherwise keep the process running.
#include <functional>

namespace kv::desktop {

// Installs the handlers (again: call it after the database engine has been
// loaded, since the engine installs its own). onSignal runs on the GUI thread;
// by default every top-level window is closed and the event loops end.
void EndOnTermSignals(std::function<void()> onSignal = {});

} // namespace kv::desktop
