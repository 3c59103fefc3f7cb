#pragma once
// The one rule for a window the desktop places by hand (a pop-up at the
// mouse, a list at its stored place, a window centred or grown): its frame
// lies wholly on the free area of its screen (QScreen::availableGeometry),
// shrunk first where it is larger than that area.
#include <QPoint>
#include <QRect>

class QWidget;

namespace kv::desktop {

// A dragged window's rectangle kept inside the work area: shifted right when
// its left edge is left of it, down when its top is above it, left when its
// right edge is beyond it, up when its bottom is below it, in that order.
QRect KeepInWorkArea(QRect moving, const QRect &workArea);
// The rectangle no larger than area and wholly inside it (KeepInWorkArea).
QRect KeepOnScreen(QRect frame, const QRect &area);
// The free area of the screen that holds `at`, else of w's screen, else of
// the primary screen; an empty rectangle without any screen.
QRect AvailableArea(const QWidget *w, const QPoint &at);
// Moves the window w so that its frame's top left corner is at frameTopLeft
// (global), kept wholly on the free area of that point's screen (KeepOnScreen;
// w is made smaller when it does not fit). A window whose frame is not known
// yet (never shown) is placed again once it shows, with its frame.
void PlaceOnScreen(QWidget *w, const QPoint &frameTopLeft);
// Centres the window w on the free area of its screen, kept wholly on it.
void CentreOnScreen(QWidget *w);

} // namespace kv::desktop
