/*
 * Holds one process-wide restart flag that can be set, read and cleared.
 */
#include "desktop/platform/Restart.h"

#include <atomic>

namespace kv::desktop {

namespace {
// Atomic, so it can be set and read from any thread.
std::atomic<bool> restartRequested{false};
} // namespace

void RequestRestart() { restartRequested = true; }
bool RestartRequested() { return restartRequested; }
void ForgetRestart() { restartRequested = false; }

} // namespace kv::desktop
