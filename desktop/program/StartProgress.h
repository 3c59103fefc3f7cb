#pragma once
// Progress shown while the program prepares something slow before its first
// window (the data root on a first start): the work runs on a worker thread
// while a busy dialog keeps the screen alive.
#include <QString>
#include <functional>

namespace kv::desktop {

// "Preparing the data folder - the first start takes a few seconds..."
QString DataRootProgressText();

// Runs work on a worker thread; when it takes longer than delayMs, a busy
// progress dialog ("StartProgress") with text shows until it ends. The
// work's exception reaches the caller. GUI thread only.
void RunWithProgress(const QString &text, const std::function<void()> &work, int delayMs = 300);

} // namespace kv::desktop
