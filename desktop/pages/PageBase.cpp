#include "desktop/pages/PageBase.h"

#include "desktop/pages/PageHost.h"

namespace kv::desktop {

TPageBase::TPageBase(TPageHost &host, const QString &objectName, const QString &caption, const QString &helpPage,
                     QWidget *parent)
    : QWidget(parent), host_(host), helpPage_(helpPage) {
    setObjectName(objectName);
    setWindowTitle(caption);
    // Takes the focus when clicked or given it, but is no Tab stop: it shows
    // no focus of its own; its controls are the stops.
    setFocusPolicy(Qt::ClickFocus);
}

void TPageBase::Activate() {
    if (stale_) {
        stale_ = false;
        Refresh();
    }
    if (QWidget *w = DefaultFocus()) w->setFocus(Qt::OtherFocusReason);
    Shown();
}

void TPageBase::ReadAgain() {
    stale_ = true;
    if (isVisible()) Activate();
}

void TPageBase::ShowByGroup() { host_.ShowPage(objectName()); }

} // namespace kv::desktop
