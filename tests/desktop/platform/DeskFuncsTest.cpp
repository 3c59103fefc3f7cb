// Paths of the installation and of data files, the settings store, help pages
// and conversions.
#include "desktop/platform/DeskFuncs.h"
#include "desktop/widgets/FuncGlob.h"
#include "desktop/widgets/HelpViewer.h"
#include "desktop/platform/Shell.h"
#include "IniFile.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kv::desktop;

namespace {

// KESTROVA_PROGRAM_DIR pointed at a folder for the test's lifetime.
class ScopedProgramDir {
public:
    // Saves the variable's earlier value before overwriting it, so the destructor can put it back.
    // A variable that was unset reads back as empty here.
    explicit ScopedProgramDir(const QString &dir) : old_(qgetenv("KESTROVA_PROGRAM_DIR")) {
        qputenv("KESTROVA_PROGRAM_DIR", dir.toUtf8());
    }
    // Restoring on scope exit keeps one test's program folder out of later tests. An earlier value
    // that was set but empty is unset rather than restored, because isEmpty cannot tell the two
    // apart.
    ~ScopedProgramDir() {
        if (old_.isEmpty()) qunsetenv("KESTROVA_PROGRAM_DIR");
        else qputenv("KESTROVA_PROGRAM_DIR", old_);
    }

private:
    // Value of the variable before construction; empty when it was unset.
    QByteArray old_;
};

// Creates an empty file at path, making any missing parent folders first. A failed open returns
// only from this helper, so the calling test goes on and fails later on the missing file.
void touch(const QString &path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

} // namespace

TEST(DeskPaths, DataFilePathForms) {
    // what labels a failing case. got is computed when the array is built, before any expectation
    // runs, and want is the expected string.
    struct Case {
        const char *what;
        QString got;
        QString want;
    };
    // The cases show these rules: blanks around a path are trimmed, and a folder gets one trailing
    // separator of the kind it already uses. DATA.FDB is recognised in any letter case and never
    // added twice. A path starting with two separators with a non-blank absolute folder gives
    // "server:" plus that folder plus DATA.FDB. Otherwise DATA.FDB is appended to the path itself.
    const Case cases[] = {
        {"separator windows", AddPathSeparator(" C:\\Books "), "C:\\Books\\"},
        {"separator local", AddPathSeparator("/srv/books"), "/srv/books/"},
        {"separator kept", AddPathSeparator("C:\\Books\\"), "C:\\Books\\"},
        {"separator empty", AddPathSeparator("  "), ""},
        {"AddBackSlash", AddBackSlash(" /srv/books "), "/srv/books/"},
        {"RemBackSlash", RemBackSlash(" C:\\Books\\ "), "C:\\Books"},
        {"RemBackSlash only one", RemBackSlash("/srv//"), "/srv/"},
        {"AddDATAFDB lower case kept", AddDATAFDB("c:\\books\\data.fdb"), "c:\\books\\data.fdb"},
        {"AddDATAFDB folder", AddDATAFDB("C:\\Books"), "C:\\Books\\DATA.FDB"},
        {"AddDATAFDB local", AddDATAFDB("/srv/books/"), "/srv/books/DATA.FDB"},
        {"StripDATAFDB", StripDATAFDB("C:\\Books\\DATA.FDB"), "C:\\Books\\"},
        {"StripDATAFDB lower case", StripDATAFDB("/srv/books/data.fdb"), "/srv/books/"},
        {"StripDATAFDB none", StripDATAFDB("C:\\Books"), "C:\\Books"},
        {"remote", GetDataRemote("\\\\SERVER\\Books\\Home\\", "C:\\Books\\Home"), "SERVER:C:\\Books\\Home\\DATA.FDB"},
        {"remote no absfolder", GetDataRemote("\\\\SERVER\\Books\\Home\\", ""), "\\\\SERVER\\Books\\Home\\DATA.FDB"},
        {"remote blank absfolder", GetDataRemote("\\\\SERVER\\Books\\Home\\", "   "),
         "\\\\SERVER\\Books\\Home\\DATA.FDB"},
        {"remote local path", GetDataRemote("C:\\Books\\Home\\", "C:\\Books\\Home"), "C:\\Books\\Home\\DATA.FDB"},
        {"remote server only", GetDataRemote("\\\\SERVER", "C:\\Books"), "\\\\SERVER\\DATA.FDB"},
        {"remote slashes", GetDataRemote("//server/books/", "/srv/books"), "server:/srv/books/DATA.FDB"},
        {"remote absfolder with db", GetDataRemote("\\\\S\\B\\", "D:\\B\\DATA.FDB"), "S:D:\\B\\DATA.FDB"},
        {"GetRemotePath", GetRemotePath("C:\\Books\\DATA.FDB"), "C:\\Books\\"},
        {"GetRemotePath folder", GetRemotePath("/srv/books"), "/srv/books/"},
        {"GetRemoteIni", GetRemoteIni("\\\\S\\B\\DATA.FDB", "Kestrova.ini"), "\\\\S\\B\\Kestrova.ini"},
        {"GetDataPath absolute", GetDataPath("C:\\X"), "C:\\X\\"},
        {"GetDataPath empty", GetDataPath(""), ""},
    };
    // EXPECT rather than ASSERT, so every case is checked even after one fails.
    for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// The test expects the installation folder to be ProgramData/Kestrova under the temporary root,
// with the settings file inside it. A data folder starting with ".\\" resolves against the program
// folder, with its backslashes turned into slashes and a trailing separator added.
TEST(DeskPaths, InstallationAndProgramRelativeFolders) {
    kv::test::TempRoot root;
    QTemporaryDir exe;
    // Must be in force before the GetDataPath calls, since ".\\" folders resolve against
    // KESTROVA_PROGRAM_DIR.
    ScopedProgramDir programDir(exe.path());

    const QString app = root.path() + "/ProgramData/Kestrova/";
    EXPECT_EQ(GetAppPath(""), app);
    EXPECT_EQ(GetRemoteIni("", "Kestrova.ini"), app + "Kestrova.ini");
    EXPECT_EQ(SettingsStorePath(), app + "Kestrova.ini");
    EXPECT_EQ(GetDataPath(".\\Data"), exe.path() + "/Data/");
    EXPECT_EQ(GetDataPath(".\\Data\\Home"), exe.path() + "/Data/Home/");

    // Asking for the documents folder is expected to create the Kes-Trova and Kestrova/Addrbooks
    // folders inside it as well.
    const QString docs = GetMyDocumentsFolder();
    EXPECT_EQ(docs, root.path() + "/Documents");
    EXPECT_TRUE(QFileInfo(docs + "/Kes-Trova").isDir());
    EXPECT_TRUE(QFileInfo(docs + "/Kestrova/Addrbooks").isDir());

    EXPECT_FALSE(GetMyComputername().isEmpty());
    EXPECT_LE(GetMyComputername().size(), 15);
}

// WriteAbsPath stores the folder in Path/AbsFolder of KVBudget.ini inside that same folder. The
// "-" default tells a missing key apart from an empty one.
TEST(DeskPaths, WriteAbsPathOnlyForExistingLocalFolders) {
    QTemporaryDir dir;
    WriteAbsPath(dir.path());
    kv::platform::IniFile ini(dir.path() + "/KVBudget.ini");
    EXPECT_EQ(ini.ReadString("Path", "AbsFolder", "-"), dir.path());

    // A folder that does not exist gets no file, and neither does a path starting with two
    // separators in either slash form. Only the forward-slash form is checked on disk.
    WriteAbsPath(dir.path() + "/missing");
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/missing/KVBudget.ini"));
    WriteAbsPath("\\\\SERVER\\Books\\");
    WriteAbsPath("//SERVER/Books/");
    EXPECT_FALSE(QFileInfo::exists("//SERVER/Books/KVBudget.ini"));
}

// Values live under the section "SOFTWARE\\KVBudgetEditor\\Version 2.1\\" plus the given section.
// GetRegString gives the default while the key is absent.
TEST(DeskSettingsStore, KeysUnderTheRegistryPrefixAndFailuresSwallowed) {
    kv::test::TempRoot root;
    EXPECT_EQ(GetRegString("Control", "CurrentAddrBook", "none"), "none");
    SetRegString("Control", "CurrentAddrBook", "  Home Budget  ");
    EXPECT_EQ(GetRegString("Control", "CurrentAddrBook", ""), "Home Budget");
    // Reading the file directly shows that the blanks are stored as given; the trimming happens
    // only when GetRegString reads the value back.
    kv::platform::IniFile store(SettingsStorePath());
    EXPECT_EQ(store.ReadString("SOFTWARE\\KVBudgetEditor\\Version 2.1\\Control", "CurrentAddrBook", ""),
              "  Home Budget  ");
    // A name that is itself in quotes comes back with them.
    for (const char *quoted : {"'Home'", "\"Shop\"", "\"a'"}) {
        // Quotes survive the round trip, including the unbalanced pair in "\"a'".
        SetRegString("Control", "CurrentAddrBook", quoted);
        EXPECT_EQ(GetRegString("Control", "CurrentAddrBook", ""), quoted);
    }

    // A store that cannot be written or read: the write is dropped, reads give the default.
    QFile::remove(SettingsStorePath());
    // A folder made at the store's own path makes the file impossible to open, which drives both
    // the write and the read into their failure paths.
    ASSERT_TRUE(QDir().mkpath(SettingsStorePath()));
    EXPECT_NO_THROW(SetRegString("Control", "CurrentAddrBook", "Other"));
    EXPECT_EQ(GetRegString("Control", "CurrentAddrBook", "dflt"), "dflt");
}

// HelpPagePath looks in htmlhelp under the program folder. It maps .htm to .html, does not double
// a trailing slash, and matches names in any letter case, returning the name on disk. An unknown
// page falls back to KVBudget.html.
TEST(DeskHelp, PageNamesAndFallback) {
    QTemporaryDir exe;
    touch(exe.path() + "/htmlhelp/Login.html");
    touch(exe.path() + "/htmlhelp/KVBudget.html");
    EXPECT_EQ(HelpPagePath(exe.path(), "Login.htm"), exe.path() + "/htmlhelp/Login.html");
    EXPECT_EQ(HelpPagePath(exe.path() + "/", "Login.html"), exe.path() + "/htmlhelp/Login.html");
    EXPECT_EQ(HelpPagePath(exe.path(), "Missing.htm"), exe.path() + "/htmlhelp/KVBudget.html");
    EXPECT_EQ(HelpPagePath(exe.path(), "LOGIN.HTM"), exe.path() + "/htmlhelp/Login.html"); // any letter case

    // ShowMyHelp has no folder argument, so it finds the program folder through
    // KESTROVA_PROGRAM_DIR.
    ScopedProgramDir programDir(exe.path());
    QList<QUrl> opened;
    TShellOpener prev = SetShellOpener([&](const QUrl &u) {
        opened << u;
        return true;
    });
    ShowMyHelp(nullptr, "Login.htm");
    SetShellOpener(prev);
    // Shown in the program's own viewer, never handed to the desktop.
    EXPECT_TRUE(opened.isEmpty());
    // The viewer just opened must point at the resolved page. It is closed so it does not outlive
    // the test.
    ASSERT_NE(CurrentHelpViewer(), nullptr);
    EXPECT_EQ(CurrentHelpViewer()->PagePath(), exe.path() + "/htmlhelp/Login.html");
    CurrentHelpViewer()->close();
}

TEST(DeskConversions, NullsAndGradient) {
    // A null variant converts to 0, "" or 0.0; a numeric string converts to its number.
    EXPECT_EQ(GetIntFromVariant(QVariant()), 0);
    EXPECT_EQ(GetStrFromVariant(QVariant()), "");
    EXPECT_EQ(GetFloatFromVariant(QVariant()), 0.0);
    EXPECT_EQ(GetIntFromVariant(QVariant("42")), 42);

    // Step 0 gives the first colour and step equal to the step count gives the second. Between
    // them each channel moves by (to - from) * step / steps and is rounded to the nearest value.
    EXPECT_EQ(ColorGradient(QColor(0, 0, 0), QColor(255, 100, 10), 4, 0), QColor(0, 0, 0));
    EXPECT_EQ(ColorGradient(QColor(0, 0, 0), QColor(255, 100, 10), 4, 4), QColor(255, 100, 10));
    // 255*1/4 = 63.75 -> 64, 100/4 = 25, 10/4 = 2.5 -> 3; falling channels too.
    EXPECT_EQ(ColorGradient(QColor(0, 0, 0), QColor(255, 100, 10), 4, 1), QColor(64, 25, 3));
    // 200 + (100 - 200) / 3 = 166.67 -> 167, 200 - 200 / 3 = 133.33 -> 133, and blue stays at 200.
    EXPECT_EQ(ColorGradient(QColor(200, 200, 200), QColor(100, 0, 200), 3, 1), QColor(167, 133, 200));
    // Steps beyond either end give that end's colour, never an invalid one.
    EXPECT_EQ(ColorGradient(QColor(0, 0, 0), QColor(255, 100, 10), 4, 9), QColor(255, 100, 10));
    EXPECT_EQ(ColorGradient(QColor(0, 0, 0), QColor(255, 100, 10), 4, -3), QColor(0, 0, 0));
}
