/*
 * Keeps one help window for the whole program. ShowHelpPage checks that the page file exists,
 * reuses the viewer held in a guarded pointer or builds a new one, loads the page and brings the
 * window forward. The viewer deletes itself on close, so the guarded pointer then turns null and
 * the next call builds a fresh one. The window title follows the loaded page's document title, or
 * "Help" when it has none.
 */
#include "desktop/shell/HelpViewer.h"

#include "desktop/platform/Dialogs.h"
#include "desktop/shell/FuncGlob.h"

#include <QFile>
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

THelpViewer::THelpViewer(QWidget *parent) : QDialog(parent, Qt::Window) {
    setObjectName(QStringLiteral("HelpViewer"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Help"));
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("HelpBrowser"));
    browser_->setOpenExternalLinks(true);
    l->addWidget(browser_);
    connect(browser_, &QTextBrowser::sourceChanged, this, [this](const QUrl &) {
        const QString title = browser_->documentTitle();
        setWindowTitle(title.isEmpty() ? QStringLiteral("Help") : title);
    });
}

bool THelpViewer::ShowFile(const QString &path) {
    // The trial open catches a file that exists but cannot be read, so the caller reports it
    // rather than showing an empty page.
    if (!QFileInfo(path).isFile() || !QFile(path).open(QIODevice::ReadOnly)) return false;
    path_ = path;
    browser_->setSource(QUrl::fromLocalFile(path));
    return true;
}

QString HelpPageMissingText(const QString &page) {
    return QStringLiteral("The help page %1 is not installed.").arg(page);
}

THelpViewer *ShowHelpPage(QWidget *owner, const QString &folder, const QString &page, QSize size) {
    const QString path = HelpPagePath(folder, page);
    if (!QFileInfo(path).isFile()) {
        ShowMessage(HelpPageMissingText(page), owner);
        return nullptr;
    }
    THelpViewer *v = viewer();
    if (!v) {
        // Parented to the owner's top-level window, so the viewer stays beside that window.
        v = new THelpViewer(owner ? owner->window() : nullptr);
        viewer() = v;
    }
    if (!v->ShowFile(path)) {
        ShowMessage(HelpPageMissingText(page), owner);
        return nullptr;
    }
    v->resize(size);
    v->show();
    v->raise();
    v->activateWindow();
    return v;
}

THelpViewer *CurrentHelpViewer() { return viewer(); }

} // namespace kv::desktop
