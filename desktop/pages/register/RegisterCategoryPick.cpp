#include "desktop/pages/register/RegisterCategoryPick.h"

#include "desktop/dialogs/categories/CatList.h"

#include <QTableView>

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>
#include <QEventLoop>
#include <QPointer>

#include <memory>

namespace kv::desktop {

namespace {

// Quits the loop when the watched window hides.
class THideWatch : public QObject {
public:
    explicit THideWatch(QEventLoop &loop) : loop_(loop) {}
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Hide) loop_.quit();
        return false;
    }

private:
    QEventLoop &loop_;
};

// While the list is open, the keys that still reach the caller's window (the
// list is shown and asked for the focus, which a window manager grants a
// little later) go on to the list: a name typed fast is found whole, never
// started again on the caller's cell.
class TKeysToList : public QObject {
public:
    TKeysToList(QWidget *from, TfrmCatList *list) : from_(from), list_(list) {}
    bool eventFilter(QObject *watched, QEvent *e) override {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
        auto *w = qobject_cast<QWidget *>(watched);
        if (!w || !from_ || !list_ || !list_->isVisible() || w->window() != from_ || list_->isAncestorOf(w)) return false;
        auto *k = static_cast<QKeyEvent *>(e);
        QKeyEvent copy(k->type(), k->key(), k->modifiers(), k->text(), k->isAutoRepeat(), ushort(k->count()));
        QCoreApplication::sendEvent(list_->Grid, &copy);
        return true;
    }

private:
    QPointer<QWidget> from_;
    QPointer<TfrmCatList> list_;
};

} // namespace

std::optional<TCategoryChoice> PickCategory(TfrmCatList *list, QWidget *caller, const QPoint &mouse,
                                            const QString &currentCatID, bool inSplit) {
    if (!list) return std::nullopt;
    QPointer<TfrmCatList> kept(list);
    // Shared with the target, which the list may keep after this call returns.
    auto picked = std::make_shared<std::optional<TCategoryChoice>>();
    std::weak_ptr<std::optional<TCategoryChoice>> into = picked;
    list->Popup(caller, mouse, currentCatID, [into](const QString &catId, const QString &category) {
        if (auto p = into.lock()) *p = TCategoryChoice{catId, category};
    }, inSplit);
    if (!list->isVisible()) return *picked;
    QEventLoop loop;
    THideWatch watch(loop);
    list->installEventFilter(&watch);
    TKeysToList keys(caller ? caller->window() : nullptr, list);
    if (caller && caller->window() != list->window()) qApp->installEventFilter(&keys);
    QObject::connect(list, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
    qApp->removeEventFilter(&keys);
    if (kept) kept->removeEventFilter(&watch);
    // The keys go back to the caller's window, where they came from.
    if (caller && caller->window()->isVisible() && !caller->window()->isActiveWindow()) caller->window()->activateWindow();
    return *picked;
}

} // namespace kv::desktop
