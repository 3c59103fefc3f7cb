#include "desktop/pages/register/RegisterCategoryPick.h"

#include "desktop/dialogs/categories/CatList.h"

#include <QEvent>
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
    QObject::connect(list, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
    if (kept) kept->removeEventFilter(&watch);
    // The keys go back to the caller's window, where they came from.
    if (caller && caller->window()->isVisible() && !caller->window()->isActiveWindow()) caller->window()->activateWindow();
    return *picked;
}

} // namespace kv::desktop
