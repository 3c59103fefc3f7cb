#pragma once
// The help viewer: the program's help pages (<program folder>/htmlhelp/) in a
// tool window of its own that stays on top, a QTextBrowser with the page's
// links followed inside it. One viewer serves the whole program (the page
// help, the hover help); a new page replaces the last one. While a modal
// dialog runs, the viewer is re-parented to it so that it stays usable.
#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class QTextBrowser;

namespace kv::desktop {

class THelpViewer : public QDialog {
    Q_OBJECT
public:
    explicit THelpViewer(QWidget *parent = nullptr);
    // Shows the page file; false when it cannot be read.
    bool ShowFile(const QString &path);
    QTextBrowser *Browser() const { return browser_; }
    QString PagePath() const { return path_; }

private:
    QTextBrowser *browser_;
    QString path_;
};

// The message of a help page that is not installed.
QString HelpPageMissingText(const QString &page);

// Shows the help page named page from folder/htmlhelp/ (HelpPagePath, with its
// fallback to KVBudget.html) in the viewer, size pixels large, beside owner's
// window. When no page can be shown the user is told so (HelpPageMissingText)
// and the result is nullptr.
THelpViewer *ShowHelpPage(QWidget *owner, const QString &folder, const QString &page, QSize size = QSize(800, 600));

// Where the hover help goes on a screen: its top at the pointer's y and its
// right edge at the pointer's x (left = x - width). It is centred on the
// screen instead when it would not lie wholly on it, or when the pointer's x
// plus the width passes the screen's right edge (a pointer near that edge).
QRect HoverHelpRect(const QPoint &pointer, const QSize &size, const QRect &screen);
// The hover help: the page as ShowHelpPage shows it, placed by HoverHelpRect
// on the pointer's screen, captioned with the page's file name, in front.
THelpViewer *ShowHoverHelpAt(QWidget *owner, const QString &folder, const QString &page, QSize size,
                             const QPoint &pointer);

// The viewer now shown, or nullptr.
THelpViewer *CurrentHelpViewer();

} // namespace kv::desktop
