#pragma once
// The Windows known folders of the system, as settings with Linux defaults.
// The environment is read on every call, so a changed setting takes effect at once.
// Paths are absolute, use "/" and have no trailing "/".
#include <QString>
#include <QList>
#include <QStringList>

namespace kv::platform {

// KESTROVA_HOME, by default ~/.local/share/kestrova.
QString dataRoot();
// Common application data (CSIDL_COMMON_APPDATA): dataRoot() + "/ProgramData".
QString commonAppDataFolder();
// Common documents (CSIDL_COMMON_DOCUMENTS): dataRoot() + "/Documents".
QString commonDocumentsFolder();
// The user's documents (CSIDL_PERSONAL): the common documents folder.
QString myDocumentsFolder();
// One folder or file that the data root keeps for itself.
struct DataRootEntry {
    QString name;            // its name in the data root (compared without letter case)
    bool folder;
    // Routes of the system serve folders inside it to their own users (a
    // data file's exports and invoices, the advertisers' pictures); the
    // served-file rule opens such a folder's files for its route alone.
    bool holdsServedFolders;
};
// Every folder and file the data root keeps for itself: the settings file and
// its lock, the computer identifier, the TLS certificate and key (tls/), the
// programs' PID files (run/), Ostmere's web data (WebData/), the common
// application data (the global database, the advertisement database and
// pictures, the desktop's settings) and the common documents (the data files).
// Anything the data root keeps later is added here, and nowhere else.
const QList<DataRootEntry> &dataRootEntries();
// Whether realPath (a real path, links resolved) is the data root's own data:
// the data root itself, a file lying directly in it (whatever it is: the
// settings, their lock, a program's lock or socket), or anything in an entry
// of dataRootEntries(). Other folders of the data root (the site folder by
// default) are not. The entry of such a path is set when entry is given.
bool isDataRootData(const QString &realPath, const DataRootEntry **entry = nullptr);
// The data root's real path (links resolved); empty when it does not exist.
QString dataRootRealPath();
// The install folder (program files): KESTROVA_PROGRAM_DIR, by default the
// folder of the running executable.
QString programFolder();
// Another program of the installation: programFolder()/name when it is an
// executable there; in a build tree, where each program lands in its own
// folder, the first executable <programFolder()>/../<folder>/name or
// ../../<folder>/name of buildFolders (e.g. "webhost", "setup/win");
// programFolder()/name when none is found (its start then reports why).
QString siblingProgram(const QString &name, const QStringList &buildFolders);

} // namespace kv::platform
