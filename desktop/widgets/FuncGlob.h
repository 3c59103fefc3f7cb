#pragma once
// Help pages: the file of a help page, <program folder>/htmlhelp/<page>, and
// its opening in the program's help viewer (HelpViewer.h).
#include <QString>

class QWidget;

namespace kv::desktop {

namespace FuncGlob {
// A separator appended unless text already ends with one (no trimming); "" gives "/".
QString AddBackSlash(const QString &text);
} // namespace FuncGlob

// The file a help page name opens: <folder>/htmlhelp/<page>, a name ending in
// ".htm" (any name not ending in "l") gets an "l"; when no such file exists,
// <folder>/htmlhelp/KVBudget.html. Always with "/" separators.
QString HelpPagePath(const QString &folder, const QString &page);
// The hover help of a page: HelpPagePath(program folder, page) in the help
// viewer, width by height, at the mouse pointer (ShowHoverHelpAt); a page that
// is not installed is told in a message.
void ShowHoverHelp(QWidget *owner, const QString &page, int width, int height);
// The page help of a window: ShowHoverHelp at 800 by 600.
void ShowMyHelp(QWidget *owner, const QString &page);

} // namespace kv::desktop
