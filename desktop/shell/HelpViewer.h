#pragma once
// The help viewer: the program's help pages (<program folder>/htmlhelp/) in a
// window of their own, a QTextBrowser with the page's links followed inside
// it. One viewer serves the whole program; a new page replaces the last one.
#include <QDialog>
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

// The viewer now shown, or nullptr.
THelpViewer *CurrentHelpViewer();

} // namespace kv::desktop
