/*
 * Helpers for the web servers. They build the HTML of an alert box and of a page head. They list,
 * copy and empty the files of a folder, and remove all but the newest of some files. They also
 * find a file's creation time and report the path and version of the running module. Folder paths
 * go through listingFolder, which turns "\" into "/" and matches existing parts whatever their
 * letter case, and then through filesOf. Deletions only touch a path for which isOwnFile holds.
 */
#include "data/FuncsWeb.h"
#include "DataFolder.h"
#include "FileReplace.h"
#include "Paths.h"
#include "Text.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

QString GetAlertHTML(const QString &colour, const QString &text) {
    QString open;
    // Any colour other than "red" or "green" gets the warning style.
    if (colour == QLatin1String("red")) open = QStringLiteral("<div class=\"alert alert-danger\" role=\"alert\">");
    else if (colour == QLatin1String("green")) open = QStringLiteral("<div class=\"alert alert-success\" role=\"alert\">");
    else open = QStringLiteral("<div class=\"alert alert-warning\" role=\"alert\">");
    return open + text + QStringLiteral("</div>");
}

namespace {

// The folder a listing works on: one trailing separator dropped, "\" as "/",
// existing components found whatever their letter case. Empty when blank.
QString listingFolder(const QString &folder, bool trimFirst) {
    QString f = trimFirst ? folder.trimmed() : folder;
    // A lone "/" is kept, so the root stays a folder; "/data/" becomes "/data", while a trailing
    // "\" is always dropped.
    if (f.endsWith(u'\\') || (f.endsWith(u'/') && f.size() > 1)) f.chop(1);
    // Checked trimmed even when the folder was not, so blanks alone give an empty result.
    if (f.trimmed().isEmpty()) return {};
    return kv::platform::resolveCaseInsensitive(kv::platform::nativePath(f));
}

// The files directly in the folder (every entry that is not a folder), full
// paths, in the file system's order.
QStringList filesOf(const QString &folder) {
    QStringList out;
    if (folder.isEmpty()) return out;
    QFileInfo fi(folder);
    if (!fi.isDir()) return out;
    const QString base = fi.absoluteFilePath();
    QDir dir(base);
    // Hidden and system entries are included. The order is the file system's own.
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    // At the root the base already ends with "/", so no "//" is built.
    for (const QString &n : names) out << (base == QLatin1String("/") ? base + n : base + u'/' + n);
    return out;
}

// Whether path is a regular file of its own: not a link, and no other name
// of a file kept elsewhere (a hard link). A clean-up removes nothing else.
bool isOwnFile(const QString &path) {
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link fails S_ISREG. A link count above one
    // means the data also has another name, and the file is left alone.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

bool removeFile(const QString &path) {
    if (QFile::remove(path)) return true;
    // A failed removal is retried once, after the owner is given read and write permission.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    return QFile::remove(path);
}

} // namespace

void LoadFilesIntoList(const QString &folder, QStringList &list) {
    // Appends to the list without clearing it. The folder is not trimmed here.
    list << filesOf(listingFolder(folder, false));
}

void DeleteAllFilesFromDir(const QString &folder) {
    // A folder that is a link is not emptied: what it leads to is not ours.
    const QString f = listingFolder(folder, true);
    struct stat st {};
    // A blank or missing folder returns quietly. A link to a folder is not S_ISDIR under lstat, so
    // it is skipped too.
    if (f.isEmpty() || ::lstat(QFile::encodeName(f).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    for (const QString &file : filesOf(f))
        if (isOwnFile(file)) removeFile(file);
}

bool CopyAllFiles(const QString &source, const QString &dest, bool keepExisting) {
    const QString src = listingFolder(source, false);
    // A missing source counts as success, with nothing copied.
    if (src.isEmpty() || !QFileInfo(src).isDir()) return true;
    const QString target = listingFolder(dest, false);
    // A destination that cannot be created fails the whole copy.
    if (target.isEmpty() || !QDir().mkpath(target)) return false;
    QStringList files = filesOf(src);
    // Copies are made in case-insensitive name order.
    std::sort(files.begin(), files.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    bool all = true;
    for (const QString &f : files) {
        const QString to = target + u'/' + QFileInfo(f).fileName();
        // With keepExisting, a name already in the destination is skipped and counts as no
        // failure.
        if (keepExisting && QFileInfo::exists(to)) continue;
        if (keepExisting) {
            // The copy itself refuses to overwrite a file that appeared meanwhile.
            if (!QFile::copy(f, to)) all = false;
        } else if (!kv::platform::copyFileReplacing(f, to)) {
            // A failed copy does not stop the rest; it only makes the result false.
            all = false;
        }
    }
    return all;
}

// 30 December 1899 at midnight, the value returned when no time can be found.
QDateTime ZeroDateTime() { return QDateTime(QDate(1899, 12, 30), QTime(0, 0)); }

QDateTime GetFileCreationTime(const QString &path) {
    const QString p = kv::platform::nativePath(path);
    QFileInfo match;
    const QString name = QFileInfo(p).fileName();
    // A wildcard in the last part takes the first match in the file system's order, which is
    // unsorted.
    if (name.contains(u'*') || name.contains(u'?')) {
        QDir dir(QFileInfo(p).absolutePath());
        const QStringList found = dir.entryList(QStringList{name},
                                                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                QDir::Unsorted);
        if (found.isEmpty()) return ZeroDateTime();
        match = QFileInfo(dir.absoluteFilePath(found.first()));
    } else {
        match = QFileInfo(p);
        if (!match.exists()) return ZeroDateTime();
    }
    QDateTime t = match.birthTime();
    // birthTime is invalid where the file system keeps no creation time; the last modification
    // then stands in.
    if (!t.isValid()) t = match.lastModified();
    if (!t.isValid()) return ZeroDateTime();
    // The result is given in local time.
    return t.toLocalTime();
}

// Each file whose time is strictly older than the newest is removed, so files that share the
// newest time all stay. For example, times 1, 2 and 2 remove only the first.
void DeleteAllButNewest(const QStringList &files, const std::function<QDateTime(const QString &)> &timeOf) {
    const QDateTime zero = ZeroDateTime();
    QDateTime newest(QDate(1900, 1, 1), QTime(0, 0));
    QList<QDateTime> times;
    for (const QString &f : files) {
        QDateTime t = timeOf(f);
        // Invalid times, or times at or before the zero date-time, are never removed and never
        // count as newest.
        if (!t.isValid() || t <= zero) t = QDateTime();
        times << t;
        if (t.isValid() && t > newest) newest = t;
    }
    // The path is made native before the own-file check and the removal.
    for (int i = 0; i < files.size(); ++i)
        if (times[i].isValid() && times[i] < newest && isOwnFile(kv::platform::nativePath(files[i])))
            removeFile(kv::platform::nativePath(files[i]));
}

// Uses each file's creation time, as GetFileCreationTime finds it.
void DeleteAllButNewest(const QStringList &files) { DeleteAllButNewest(files, GetFileCreationTime); }

QString ServerModuleFileName() {
    Dl_info info{};
    // dladdr on this function's own address names the executable or shared object that holds it;
    // the canonical path resolves links.
    if (dladdr(reinterpret_cast<void *>(&ServerModuleFileName), &info) && info.dli_fname && *info.dli_fname) {
        const QString name = QFile::decodeName(info.dli_fname);
        const QString canonical = QFileInfo(name).canonicalFilePath();
        if (!canonical.isEmpty()) return canonical;
    }
    // Falls back to the running executable.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

void GetProductVersion(const QString &fileName, QString &productVersion, QString &fileVersion) {
    const QString wanted = QFileInfo(kv::platform::nativePath(fileName)).canonicalFilePath();
    // Only the file that is this module gets a version; for any other name the outputs are left as
    // the caller passed them.
    if (wanted.isEmpty() || wanted != ServerModuleFileName()) return;
    productVersion = kv::db::productVersion();
    fileVersion = kv::db::productVersion();
}

QString ShortenText(const QString &text) {
    // Texts of up to 22 characters come back unchanged. Longer ones become kv::leftChars(text, 19)
    // followed by "...".
    if (text.size() <= 22) return text;
    return kv::leftChars(text, 19) + QStringLiteral("...");
}

QString GetServerGroupPageHead() {
    static const char *const lines[] = {
        "<html><head>",
        "<script language=\"JavaScript\">",
        "function Formsubmit() {",
        "  document.MyForm.submit();",
        "}",
        "</script> ",
        "<script language=\"JAVASCRIPT\">",
        "function jumpLeftPage(newLoc) {",
        "  newPage = newLoc.options[newLoc.selectedIndex].value;",
        "  if (newPage != \"\") {",
        "    window.location = \"./LeftBottom.asp?ServerGrp=\" + newPage;",
        "  }",
        "}",
        "</script>",
        "<style>",
        ".Site { color: #8B8CB6; font-family: Arial,Verdana; font-size: 11px; background-color: #DEDEEB; "
        "border-style: single; border-width: 1}",
        ".MenuSub { font-family: Arial; font-size: 10px}",
        ".OutSideTable { color: #FFFFFF; font-family: Arial, Verdana; font-size: 11px; background-color: #F7F7F7; "
        "border: 1 solid #59A5C1}",
        ".InsideTable { font-family: Arial, Verdana; font-size: 10px; color: #FFFFFF; background-color: #D5E1F2; "
        "border: 1 solid #DDDDEE}",
        ".Site2 { color: #8B8CB6; font-family: Arial, Verdana; font-size: 11px; background-color: #DEDEEB; "
        "border-left-style: single; border-left-width: 1; border-top-style: single; border-top-width: 1; "
        "border-bottom-style: single; border-bottom-width: 1}",
        ".Site3 { color: #333333; font-family: Arial, Verdana; font-size: 10px; background-color: #DEDEEB; "
        "border-style: single; border-width: 1}",
        "a:link { font-family: Verdana, Arial; font-size: 11px; color: #000080; text-decoration: underline}",
        "a:visited { color: #000080; text-decoration: underline}",
        "a:active { color: #FF0000; text-decoration: none}",
        "td { font-family: Verdana, Arial; font-size: 11px; color: #000080; border-color: #C4E8FF; "
        "background-color: #F7F7F7}",
        ".Watch { font-family: Arial; font-size: 11px; color: #333333}",
        ".Profile { color: #808080; font-size: 11px; font-family: Arial}",
        ".HeaderText { color: #5E5F97; font-family: Arial, Verdana; font-size: 12px; background-color: #DEDEEB; "
        "border-style: single; border-width: 1; padding-left: 2; padding-right: 2; padding-top: 3; padding-bottom: 3}",
        // The .SubmitText rule and the .Warning rule after it share one line.
        ".SubmitText { font-size: 11px; color: #333333; font-family: Arial, \"Verdana\"; background-color: #ffffff; "
        "text-align: left}.Warning { font-family: Arial; font-size: 11px; color: #FF0000}",
        "</style>",
        "</head>",
    };
    QString out;
    for (const char *l : lines) {
        out += QString::fromLatin1(l);
        // Each line ends with "\r\n", the last one too.
        out += QStringLiteral("\r\n");
    }
    return out;
}
