#pragma once
// The Windows known folders of the system, as settings with Linux defaults.
// The environment is read on every call, so a changed setting takes effect at once.
// Paths are absolute, use "/" and have no trailing "/".
#include <QString>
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
// Whether realPath (a real path, links resolved) is the data root's own data:
// the data root itself, a file directly in it (the settings, their lock), or
// anything in the common application data or common documents folders (the
// global database, the data files). Other folders of the data root (the
// site folder by default) are not.
bool isDataRootData(const QString &realPath);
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
