/*
 * Path helpers: one string rewrite, a case-insensitive walk over directory listings, and checks
 * for names and paths taken from outside. resolveCaseInsensitive reaches the disk once with lstat,
 * and only when that fails does it list each folder along the path.
 */
#include "Paths.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>
#include <sys/stat.h>

namespace kv::platform {

// Only backslashes change; doubled slashes and "." or ".." components stay.
QString nativePath(const QString &path) {
    QString p = path;
    p.replace(u'\\', u'/');
    return p;
}

namespace {
bool existsNoFollow(const QString &path) {
    const QFileInfo fi(path);
    // exists follows links, so a link whose target is gone reports false; isSymLink still counts
    // it.
    return fi.exists() || fi.isSymLink(); // a dangling link is an entry too
}
} // namespace

QString resolveCaseInsensitive(const QString &path) {
    if (path.isEmpty()) return path;
    const bool absolute = path.startsWith(u'/');
    const bool trailingSlash = path.size() > 1 && path.endsWith(u'/');
    // SkipEmptyParts collapses repeated slashes, so the result is rebuilt with single ones:
    // "a//b/" comes back as "a/b/".
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);

    // An entry that exists as spelled was reached through folders that exist
    // as spelled: every component stays as given.
    struct stat st {};
    // lstat does not follow a final link, so a dangling link as the last component still counts as
    // existing.
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
        QString result = absolute ? QStringLiteral("/") : QString();
        result += parts.join(u'/');
        if (!parts.isEmpty() && trailingSlash) result += u'/';
        return result;
    }

    QString result = absolute ? QStringLiteral("/") : QString();
    bool resolving = true;
    for (const QString &part : parts) {
        QString name = part;
        // "." and ".." are kept as given and never looked up.
        if (resolving && part != QLatin1String(".") && part != QLatin1String("..")) {
            const QString candidate = result + part;
            if (!existsNoFollow(candidate)) {
                // A relative path with nothing resolved yet lists the current directory.
                const QDir parent(result.isEmpty() ? QStringLiteral(".") : result);
                const QStringList entries = parent.entryList(
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
                bool found = false;
                for (const QString &e : entries) {
                    // Entries come sorted by name, so when several differ only in case, the first
                    // in that order wins.
                    if (e.compare(part, Qt::CaseInsensitive) == 0) {
                        name = e;
                        found = true;
                        break;
                    }
                }
                // Once a component is found in no case, later ones are not looked up, since their
                // parent does not exist.
                if (!found) resolving = false;
            }
        }
        result += name;
        result += u'/';
    }
    // Example: with /tmp present and no X in it, "/Tmp/X" gives "/tmp/X". A path of "/" alone
    // stays "/".
    if (!parts.isEmpty() && !trailingSlash) result.chop(1);
    return result;
}

bool isSafeName(const QString &name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    // Any "..", even inside a name such as "a..b", is rejected.
    if (name.contains(QLatin1String(".."))) return false;
    for (QChar c : name) {
        if (c == u'/' || c == u'\\' || c.unicode() == 0) return false;
    }
    return true;
}

QString regularFileInside(const QString &root, const QString &path) {
    const QString canonRoot = QFileInfo(root).canonicalFilePath();
    const QFileInfo fi(path);
    const QString canon = fi.canonicalFilePath();
    // canonicalFilePath is empty for a missing path, and isFile then checks the link's target.
    if (canonRoot.isEmpty() || canon.isEmpty() || !QFileInfo(canon).isFile()) return {};
    // The added "/" keeps a sibling folder whose name starts with the root's from matching.
    if (!canon.startsWith(canonRoot == u"/" ? canonRoot : canonRoot + u'/')) return {};
    return canon;
}

QString childPath(const QString &root, const QString &name) {
    if (!isSafeName(name))
        throw std::invalid_argument("not a plain file or folder name");
    // An empty root gives the bare name, a relative path.
    if (root.isEmpty()) return name;
    return root.endsWith(u'/') ? root + name : root + u'/' + name;
}

} // namespace kv::platform
