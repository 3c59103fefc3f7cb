/*
 * Builds the file path of a help page under the program folder, falling back to the main page, and
 * opens pages in the help viewer at the mouse pointer.
 */
#include "desktop/widgets/FuncGlob.h"

#include "desktop/platform/DeskFuncs.h"
#include "desktop/widgets/HelpViewer.h"
#include "Paths.h"

#include <QCursor>
#include <QFileInfo>

namespace kv::desktop {

QString FuncGlob::AddBackSlash(const QString &text) {
    if (text.endsWith(u'\\') || text.endsWith(u'/')) return text;
    return text + u'/';
}

QString HelpPagePath(const QString &folder, const QString &page) {
    const QString helpFolder = FuncGlob::AddBackSlash(folder) + QStringLiteral("htmlhelp/");
    QString path = helpFolder + page;
    // "Tax.htm" becomes "Tax.html"; "Tax.html" stays as it is.
    if (!path.endsWith(u'l')) path += u'l';
    path = kv::platform::nativePath(path);
    // Collapses a doubled slash, such as one from a page name that begins with "/".
    path.replace(QLatin1String("//"), QLatin1String("/"));
    // Pages are named as on Windows, where letter case does not count.
    path = kv::platform::resolveCaseInsensitive(path);
    // A missing page opens the main help page instead.
    if (!QFileInfo(path).isFile())
        path = kv::platform::resolveCaseInsensitive(kv::platform::nativePath(helpFolder + QStringLiteral("KVBudget.html")));
    return path;
}

void ShowHoverHelp(QWidget *owner, const QString &page, int width, int height) {
    ShowHoverHelpAt(owner, GetExePath(), page, QSize(width, height), QCursor::pos());
}

// Window help always opens 800 by 600 pixels.
void ShowMyHelp(QWidget *owner, const QString &page) { ShowHoverHelp(owner, page, 800, 600); }

} // namespace kv::desktop
