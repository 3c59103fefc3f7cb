#pragma once
// A restart asked for while the program runs (a new language): the program
// reads it after its window has gone and starts itself again.

namespace kv::desktop {

void RequestRestart();
bool RestartRequested();
void ForgetRestart();

} // namespace kv::desktop
