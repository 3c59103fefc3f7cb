/*
 * Keeps a page current without reading needlessly: ReadAgain marks it stale, and Activate
 * refreshes only a stale page before giving the focus to DefaultFocus and calling Shown.
 */
#include "desktop/shell/PageBase.h"

namespace kv::desktop {

TPageBase::TPageBase(TMainForm &form, const QString &objectName, const QString &caption, const QString &helpPage,
                     QWidget *parent)
    : QWidget(parent), form_(form), helpPage_(helpPage) {
    setObjectName(objectName);
    setWindowTitle(caption);
    setFocusPolicy(Qt::StrongFocus);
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
    // A hidden page is only marked here; its next Activate does the reading.
    stale_ = true;
    if (isVisible()) Activate();
}

} // namespace kv::desktop
