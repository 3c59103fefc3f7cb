#pragma once
// Path helpers: Windows-style separators, names that may arrive in another
// letter case, and names taken from requests.
#include <QString>

namespace kv::platform {

// Every "\" turned into "/".
QString nativePath(const QString &path);

// path (with "/" separators) with each component that does not exist in the
// given spelling replaced by the real spelling of an entry of its parent folder
// whose name differs only in letter case. From the first component that does
// not exist in any case on, the rest stays as given.
QString resolveCaseInsensitive(const QString &path);

// A single folder or file name: not empty, not "." or "..", and holding no "/",
// "\", NUL or "..".
bool isSafeName(const QString &name);

// The real path (links followed) of path when it is a regular file whose real
// path lies inside the real path of the folder root; empty otherwise (no such
// file, a folder, a device or pipe, a link leading out of root).
QString regularFileInside(const QString &root, const QString &path);

// root + "/" + name; throws std::invalid_argument when name is not a safe name.
QString childPath(const QString &root, const QString &name);

} // namespace kv::platform
