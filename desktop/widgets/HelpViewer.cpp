/*
 * Keeps one help window for the whole program and loads pages into it. ShowHelpPage and
 * ShowHoverHelpAt both go through OpenPage, which checks the page file, reuses or creates the
 * viewer, moves it under a running modal dialog and loads the page. Each caller then sizes, places
 * and raises the viewer. The dialog deletes itself on close, so the static QPointer reads null
 * afterwards and the next request builds a fresh viewer.
 */
#include "desktop/widgets/HelpViewer.h"
#include "desktop/platform/ScreenPlace.h"

#include "desktop/platform/Dialogs.h"
#include "desktop/widgets/FuncGlob.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace kv::desktop {

namespace {
QPointer<THelpViewer> &viewer() {
    static QPointer<THelpViewer> v;
    return v;
}
} // namespace

THelpViewer::THelpViewer(QWidget *parent) : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("HelpViewer"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Help"));
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("HelpBrowser"));
    browser_->setOpenExternalLinks(true);
    l->addWidget(browser_);
    // Runs after each new source, including links followed inside the browser; an untitled page
    // falls back to "Help".
    connect(browser_, &QTextBrowser::sourceChanged, this, [this](const QUrl &) {
        const QString title = browser_->documentTitle();
        setWindowTitle(title.isEmpty() ? QStringLiteral("Help") : title);
    });
}

bool THelpViewer::ShowFile(const QString &path) {
    // path_ changes only when the page opens, so a failed call leaves PagePath on the earlier
    // page.
    if (!QFileInfo(path).isFile() || !QFile(path).open(QIODevice::ReadOnly)) return false;
    path_ = path;
    browser_->setSource(QUrl::fromLocalFile(path));
    return true;
}

QString HelpPageMissingText(const QString &page) {
    return QStringLiteral("The help page %1 is not installed.").arg(page);
}

namespace {
// The viewer with the page loaded, made when there is none; nullptr (and the
// user told) when the page cannot be shown.
THelpViewer *OpenPage(QWidget *owner, const QString &folder, const QString &page) {
    const QString path = HelpPagePath(folder, page);
    // Checked before any viewer exists, so a missing page never opens an empty window.
    if (!QFileInfo(path).isFile()) {
        ShowMessage(HelpPageMissingText(page), owner);
        return nullptr;
    }
    THelpViewer *v = viewer();
    if (!v) {
        v = new THelpViewer(owner ? owner->window() : nullptr);
        viewer() = v;
    }
    // A modal dialog that runs keeps the viewer usable only as its child.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != v && v->parentWidget() != modal)
        v->setParent(modal, v->windowFlags());
    if (!v->ShowFile(path)) {
        ShowMessage(HelpPageMissingText(page), owner);
        return nullptr;
    }
    return v;
}

void Front(THelpViewer *v) {
    v->show();
    v->raise();
    v->activateWindow();
}
} // namespace

THelpViewer *ShowHelpPage(QWidget *owner, const QString &folder, const QString &page, QSize size) {
    THelpViewer *v = OpenPage(owner, folder, page);
    if (!v) return nullptr;
    v->resize(size);
    Front(v);
    return v;
}

// Example with screen 0,0 1920x1080 and size 400x300: pointer (900,100) gives left 500, and
// 900+400 does not pass 1920, so the rect stays. Pointer (1700,100) fits at left 1300, but 2100
// passes 1920, so the rect is centred with top-left (760,390).
QRect HoverHelpRect(const QPoint &pointer, const QSize &size, const QRect &screen) {
    QRect r(pointer.x() - size.width(), pointer.y(), size.width(), size.height());
    // The right edge counts from the pointer: a page that would not also fit
    // right of the pointer is centred.
    if (!screen.contains(r) || pointer.x() + size.width() > screen.right() + 1) r.moveCenter(screen.center());
    return r;
}

THelpViewer *ShowHoverHelpAt(QWidget *owner, const QString &folder, const QString &page, QSize size,
                             const QPoint &pointer) {
    THelpViewer *v = OpenPage(owner, folder, page);
    if (!v) return nullptr;
    const QRect area = AvailableArea(owner, pointer);
    // With no valid area, the screen is taken as a rect of the page's size at the origin. Pointer
    // x plus width then passes its right edge, so the page is centred in it, at (0,0).
    const QRect place = HoverHelpRect(pointer, size, area.isValid() ? area : QRect(QPoint(0, 0), size));
    v->resize(place.size());
    PlaceOnScreen(v, place.topLeft());
    // Set after ShowFile, so it replaces the document title taken from the load.
    v->setWindowTitle(QFileInfo(v->PagePath()).fileName());
    Front(v);
    return v;
}

THelpViewer *CurrentHelpViewer() { return viewer(); }

} // namespace kv::desktop
