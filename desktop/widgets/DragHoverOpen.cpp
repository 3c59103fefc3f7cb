/*
 * An event filter, parented to the button, watches drags over it. An accepted drag entering starts
 * a single-shot timer. Leaving or dropping stops it. When the timer fires, the button is clicked
 * if it is still visible and enabled. OpenOnDragHover turns drops on for the button and installs
 * the filter.
 */
#include "desktop/widgets/DragHoverOpen.h"

#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QTimer>

namespace kv::desktop {

namespace {

class DragHoverFilter : public QObject {
public:
    DragHoverFilter(QAbstractButton *button, std::function<bool(const QMimeData *)> accepts, int delayMs)
        : QObject(button), button_(button), accepts_(std::move(accepts)), timer_(this) {
        timer_.setSingleShot(true);
        timer_.setInterval(delayMs);
        // The button is the connection's context, and it also owns the filter and timer, so all of
        // them go together.
        connect(&timer_, &QTimer::timeout, button_, [this] {
            if (button_->isVisible() && button_->isEnabled()) button_->click();
        });
    }

    bool eventFilter(QObject *, QEvent *e) override {
        switch (e->type()) {
        case QEvent::DragEnter: {
            auto *d = static_cast<QDragEnterEvent *>(e);
            // A drag the predicate rejects goes on to the button's own handling.
            if (!accepts_(d->mimeData())) return false;
            d->acceptProposedAction();  // needed to hear the moves and the leave
            timer_.start();
            return true;
        }
        case QEvent::DragMove: {
            auto *d = static_cast<QDragMoveEvent *>(e);
            if (!accepts_(d->mimeData())) return false;
            // Marks this spot as no drop target for the cursor; returning true still keeps the
            // move from the button.
            d->ignore();  // the drop belongs to the page it opens, not here
            return true;
        }
        case QEvent::DragLeave:
        case QEvent::Drop:
            timer_.stop();
            e->ignore();
            // A drop is swallowed, unaccepted, so the button never takes it. A leave passes on.
            return e->type() == QEvent::Drop;
        default:
            return false;
        }
    }

private:
    QAbstractButton *button_;
    std::function<bool(const QMimeData *)> accepts_;
    QTimer timer_;
};

} // namespace

void OpenOnDragHover(QAbstractButton *button, std::function<bool(const QMimeData *)> accepts, int delayMs) {
    button->setAcceptDrops(true);
    button->installEventFilter(new DragHoverFilter(button, std::move(accepts), delayMs));
}

} // namespace kv::desktop
