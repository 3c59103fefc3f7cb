#include "desktop/platform/ScreenPlace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace kv::desktop {

QRect KeepInWorkArea(QRect r, const QRect &work) {
    if (r.left() < work.left()) r.moveLeft(work.left());
    if (r.top() < work.top()) r.moveTop(work.top());
    if (r.right() > work.right()) r.moveRight(work.right());
    if (r.bottom() > work.bottom()) r.moveBottom(work.bottom());
    return r;
}

QRect KeepOnScreen(QRect frame, const QRect &area) {
    if (!area.isValid()) return frame;
    frame.setWidth(std::min(frame.width(), area.width()));
    frame.setHeight(std::min(frame.height(), area.height()));
    return KeepInWorkArea(frame, area);
}

QRect AvailableArea(const QWidget *w, const QPoint &at) {
    const QScreen *s = QGuiApplication::screenAt(at);
    if (!s && w) s = w->screen();
    if (!s) s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect();
}

namespace {

// Places its window once more when it first shows, when the window system
// has given it its frame; then goes.
class PlaceWhenShown : public QObject {
public:
    static constexpr const char *Name = "kvPlaceWhenShown";
    explicit PlaceWhenShown(QWidget *w) : QObject(w) {
        setObjectName(QLatin1String(Name));
        w->installEventFilter(this);
    }
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Show) {
            QWidget *w = static_cast<QWidget *>(o);
            QTimer::singleShot(0, w, [w] {
                if (w->isVisible()) PlaceOnScreen(w, w->frameGeometry().topLeft());
            });
            deleteLater();
        }
        return false;
    }
};

} // namespace

void PlaceOnScreen(QWidget *w, const QPoint &frameTopLeft) {
    if (!w) return;
    // The frame the window system adds: unknown (none) before the first showing.
    const QSize extra = w->frameGeometry().size() - w->geometry().size();
    if (!w->isVisible() && extra.isEmpty() && !w->findChild<QObject *>(QLatin1String(PlaceWhenShown::Name), Qt::FindDirectChildrenOnly))
        new PlaceWhenShown(w);
    const QRect area = AvailableArea(w, frameTopLeft);
    const QRect wanted(frameTopLeft, w->size() + extra);
    const QRect kept = KeepOnScreen(wanted, area);
    if (kept.size() != wanted.size()) w->resize(kept.size() - extra);
    QRect frame(kept.topLeft(), w->size() + extra);
    if (area.isValid()) {
        frame = KeepInWorkArea(frame, area);
        // Larger than the area even so (its minimum size): the top left
        // corner, with the title and the first controls, stays on it.
        frame.moveTopLeft(QPoint(std::max(frame.left(), area.left()), std::max(frame.top(), area.top())));
    }
    w->move(frame.topLeft());
}

void CentreOnScreen(QWidget *w) {
    if (!w) return;
    const QRect area = AvailableArea(w, w->frameGeometry().center());
    if (!area.isValid()) return;
    QRect r = w->frameGeometry();
    r.moveCenter(area.center());
    PlaceOnScreen(w, r.topLeft());
}

} // namespace kv::desktop
