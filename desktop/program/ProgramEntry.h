#pragma once
// What the program sets up before its first window: the title, the default
// font of every window and the texts the translation layer leaves alone.
#include "desktop/platform/Restart.h"

#include <QStringList>

class QApplication;

namespace kv::desktop {

// The application title "Kes-Trova", the default font and the translation
// exclusions.
void PrepareApplication(QApplication &app);
// The default font's family: "MS Dialog 2", falling back to the desktop's own
// font where that family is not installed.
inline constexpr const char *kDefaultFontName = "MS Dialog 2";
// Registers the classes and properties that are never translated: grids, spin
// and combo boxes, the help browser and the network layer as a whole, and the
// help keywords and data-field names of any control.
void RegisterTranslationExclusions();

// The restart request (RequestRestart, Restart.h): once the window has gone
// and the single-instance lock is free, the program starts itself again with
// the same arguments (StartAgain).
// Starts program with arguments as a process of its own; false when it could
// not be started.
bool StartAgain(const QString &program, const QStringList &arguments);

} // namespace kv::desktop
