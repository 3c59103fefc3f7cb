#pragma once
// Help pages: <program folder>/htmlhelp/<page>, opened in the desktop's browser.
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
// Opens HelpPagePath(program folder, page); nothing is reported when it is missing.
void ShowMyHelp(QWidget *owner, const QString &page);

} // namespace kv::desktop
