/*
 * Tests the path helpers. They turn backslashes into slashes and match a path to the disk's
 * spelling regardless of letter case. They also check that a name is one safe path component and
 * join it under a folder, find the data and program folders from environment variables, and locate
 * another program of the installation. The case test builds a real folder tree in a temporary
 * directory. The environment tests set the variables they need and afterwards restore or clear
 * them.
 */
#include "KnownFolders.h"
#include "Paths.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kv::platform;

TEST(Paths, NativePath) {
    // Backslashes become "/" and a trailing separator is kept, while a path already using "/"
    // comes back unchanged.
    EXPECT_EQ(nativePath(QStringLiteral("C:\\ProgramData\\Kestrova\\")), QStringLiteral("C:/ProgramData/Kestrova/"));
    EXPECT_EQ(nativePath(QStringLiteral("/a/b")), QStringLiteral("/a/b"));
}

TEST(Paths, ResolveCaseInsensitive) {
    QTemporaryDir tmp;
    const QString root = tmp.path();
    // The names on disk use mixed case, so lower-case inputs must be corrected to the disk's
    // spelling.
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("Addrbooks/Family")));
    QFile f(root + QStringLiteral("/Addrbooks/Family/DATA.FDB"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    struct Case {
        QString in, out;
    } cases[] = {
        {"/Addrbooks/Family/DATA.FDB", "/Addrbooks/Family/DATA.FDB"},     // exact
        {"/ADDRBOOKS/family/data.fdb", "/Addrbooks/Family/DATA.FDB"},     // every component in another case
        {"/addrbooks/Family/", "/Addrbooks/Family/"},                     // trailing "/" kept
        {"/addrbooks//family", "/Addrbooks/Family"},                      // doubled "/" folded
        {"/addrbooks/Nobody/data.fdb", "/Addrbooks/Nobody/data.fdb"},     // missing part kept as given
        {"/addrbooks/family/Kestrova.ini", "/Addrbooks/Family/Kestrova.ini"},
    };
    // Existing components take the disk's spelling and a missing one is kept as given. In
    // "/addrbooks/Nobody/data.fdb", only the first component is corrected.
    for (const Case &c : cases) EXPECT_EQ(resolveCaseInsensitive(root + c.in), root + c.out) << c.in.toStdString();
    EXPECT_EQ(resolveCaseInsensitive(QStringLiteral("/")), QStringLiteral("/"));
    // "/" and an empty path come back unchanged.
    EXPECT_EQ(resolveCaseInsensitive(QString()), QString());
}

TEST(Paths, SafeNames) {
    struct Case {
        QString name;
        bool safe;
    } cases[] = {
        {"Family", true}, {"DATA.FDB", true}, {"My Budget 2024", true}, {".hidden", true},
        {"", false}, {".", false}, {"..", false}, {"a/b", false}, {"a\\b", false},
        {"..\\x", false}, {"x..y", false}, {"/etc", false}, {QString(QChar(0)), false},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false},
    };
    // A name is safe only as one component. It must not be empty, "." or "..", and must contain no
    // "/", "\", ".." or NUL. A leading dot alone is allowed.
    for (const Case &c : cases) EXPECT_EQ(isSafeName(c.name), c.safe) << c.name.toStdString();
}

TEST(Paths, ChildPath) {
    EXPECT_EQ(childPath(QStringLiteral("/data"), QStringLiteral("Family")), QStringLiteral("/data/Family"));
    // A trailing "/" on the folder does not produce a doubled separator.
    EXPECT_EQ(childPath(QStringLiteral("/data/"), QStringLiteral("Family")), QStringLiteral("/data/Family"));
    // Names isSafeName refuses make childPath throw invalid_argument instead of building a path
    // that leaves the folder.
    EXPECT_THROW(childPath(QStringLiteral("/data"), QStringLiteral("..")), std::invalid_argument);
    EXPECT_THROW(childPath(QStringLiteral("/data"), QStringLiteral("../etc")), std::invalid_argument);
    EXPECT_THROW(childPath(QStringLiteral("/data"), QString()), std::invalid_argument);
}

TEST(KnownFolders, FollowTheEnvironment) {
    // A null QByteArray means the variable was unset, which the restore below relies on.
    const QByteArray oldHome = qgetenv("KESTROVA_HOME");
    const QByteArray oldProg = qgetenv("KESTROVA_PROGRAM_DIR");

    qputenv("KESTROVA_HOME", "/srv/kv/");
    qputenv("KESTROVA_PROGRAM_DIR", "/opt/kestrova");
    // The trailing "/" of the root is dropped, and the application-data and both documents folders
    // are built under it.
    EXPECT_EQ(dataRoot(), QStringLiteral("/srv/kv"));
    EXPECT_EQ(commonAppDataFolder(), QStringLiteral("/srv/kv/ProgramData"));
    EXPECT_EQ(commonDocumentsFolder(), QStringLiteral("/srv/kv/Documents"));
    EXPECT_EQ(myDocumentsFolder(), QStringLiteral("/srv/kv/Documents"));
    EXPECT_EQ(programFolder(), QStringLiteral("/opt/kestrova"));

    qunsetenv("KESTROVA_HOME");
    qunsetenv("KESTROVA_PROGRAM_DIR");
    // Without the variable, the data root lies under the home folder's .local/share.
    EXPECT_EQ(dataRoot(), QDir::homePath() + QStringLiteral("/.local/share/kestrova"));
    // Without its variable, the program folder is the folder holding this test binary.
    EXPECT_TRUE(QFile::exists(programFolder() + QStringLiteral("/kv_platform_tests")));

    // Only variables that existed before are put back, and the others stay unset.
    if (!oldHome.isNull()) qputenv("KESTROVA_HOME", oldHome);
    if (!oldProg.isNull()) qputenv("KESTROVA_PROGRAM_DIR", oldProg);
}

// Another program of the installation: beside this one, else in its build-tree
// folder, else named beside this one (its start then says why).
TEST(Paths, SiblingProgramBesideOrInItsBuildFolder) {
    QTemporaryDir tmp;
    // The canonical path lets the expected strings compare equal to paths built from the real
    // folders.
    const QString root = QDir(tmp.path()).canonicalPath();
    // Makes an empty file the owner may execute, creating its folders first.
    auto program = [&](const QString &path) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(root + path).absolutePath()));
        QFile f(root + path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };
    ASSERT_TRUE(QDir().mkpath(root + "/build/desktop"));
    ASSERT_TRUE(QDir().mkpath(root + "/build/setup/win/wexlan")); // a folder of that name is no program
    qputenv("KESTROVA_PROGRAM_DIR", (root + "/build/desktop").toUtf8());
    const QStringList folders{"setup/win"};
    // Neither place holds a program, so the name beside the program folder comes back.
    EXPECT_EQ(siblingProgram("wexlan", folders), root + "/build/desktop/wexlan"); // none: named beside
    program("/build/setup/win/launcher");
    // Found under build/setup/win, the listed folder taken relative to the program folder's
    // parent.
    EXPECT_EQ(siblingProgram("launcher", folders), root + "/build/setup/win/launcher");
    program("/build/desktop/launcher");
    EXPECT_EQ(siblingProgram("launcher", folders), root + "/build/desktop/launcher"); // beside wins
    qunsetenv("KESTROVA_PROGRAM_DIR");
}
