#pragma once
// A button that a drag opens: while a drag the button accepts hovers over it
// for delayMs, the button is clicked (so a dragged register row can reach a
// page that is not showing, e.g. the calendar). The button never takes the
// drop itself.
#include <QMimeData>
#include <functional>

class QAbstractButton;

namespace kv::desktop {

inline constexpr int DragHoverOpenMs = 600;

void OpenOnDragHover(QAbstractButton *button, std::function<bool(const QMimeData *)> accepts,
                     int delayMs = DragHoverOpenMs);

} // namespace kv::desktop
