#pragma once
// Opening a document or page with the program the desktop associates with it
// (QDesktopServices). Tests put their own opener in place to see what would
// be opened.
#include <QString>
#include <QUrl>
#include <functional>

namespace kv::platform {

using TShellOpener = std::function<bool(const QUrl &)>;

// The one rule for web pages the programs open: a web page address as a
// person types it, trimmed; "https://" put in front when it names no scheme
// ("www.bank.com", "bank.com:8080/x"; without schemeOptional such a text is
// refused); an empty URL unless the result is a valid http or https address
// with a host (so no file, mail or program link is opened).
QUrl WebPageUrl(const QString &address, bool schemeOptional = true);
// Opens WebPageUrl(address); false when refused or not opened.
bool OpenWebPage(const QString &address);

// Opens url; false when nothing could open it.
bool ShellOpen(const QUrl &url);
// Opens the file at path with its program.
bool ShellOpen(const QString &path);
// Puts opener in place (an empty one restores QDesktopServices); returns the previous one.
TShellOpener SetShellOpener(TShellOpener opener);

} // namespace kv::platform
