#pragma once
// What the program sets up before its first window: the title, the default
// font of every window and the texts the translation layer leaves alone.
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

} // namespace kv::desktop
