#pragma once
#include <functional>
// Paths of the installation and of a data file, the settings store, INI
// helpers, languages, waiting for a program, and value conversions, as every
// desktop window and data module uses them.
//
// Paths: a path may arrive in Windows form ("\" separators, "\\server\share"
// network folders, as stored in QSITE.PATHNAME) or in local form ("/"). The
// data-file path routines keep a path's own form: a separator they add is "\"
// when the path holds a "\" and no "/", else "/". Local paths they make
// themselves use "/". "DATA.FDB" is looked for in the upper-cased path.
// GetAppPath and AddBackSlash are the shared ones of tamberlin/data/Funcs.h,
// also reachable here as kv::desktop::GetAppPath and kv::desktop::AddBackSlash.
#include <QColor>
#include <QString>
#include <QVariant>

#include "FieldValue.h"
#include "data/Funcs.h"

class QObject;

namespace kv::platform { class IniFile; }

namespace kv::desktop {

// --- paths ---
// <CommonAppData>/Kestrova/ + sub; GetAppPath("") ends with "/".
using ::GetAppPath;
// Trimmed, with "/" appended unless empty or already ending with a separator.
using ::AddBackSlash;
// The common documents folder (no trailing separator); first creates its
// "Kes-Trova" and "Kestrova/Addrbooks" folders when missing.
QString GetMyDocumentsFolder();
// The running program's folder with a trailing "/".
QString GetExePath();
// A data folder as stored: ".\X" or "./X" is relative to the program's folder;
// the result is trimmed and ends with a separator (empty stays empty).
QString GetDataPath(const QString &path);
// Trimmed, with a separator of the path's own form appended unless empty or already there.
QString AddPathSeparator(const QString &path);
// Trimmed, without one trailing separator.
QString RemBackSlash(const QString &path);
// The folder part (up to and including the last separator) when the path names DATA.FDB.
QString StripDATAFDB(const QString &path);
// The path unchanged when it names DATA.FDB, else AddPathSeparator(path) + "DATA.FDB".
QString AddDATAFDB(const QString &path);
// The database to connect to for a data folder: for a network folder
// (\\SERVER\... or //SERVER/...) with an AbsFolder, SERVER:AbsFolder\DATA.FDB.
QString GetDataRemote(const QString &path, const QString &absFolder);
// AddPathSeparator(StripDATAFDB(dbPath)).
QString GetRemotePath(const QString &dbPath);
// GetRemotePath(dbPath) + iniName; an empty dbPath stands for the installation folder.
QString GetRemoteIni(const QString &dbPath, const QString &iniName);
// Writes [Path] AbsFolder=folder into <folder>/KVBudget.ini when folder is an
// existing local folder; a network path or a missing folder writes nothing.
void WriteAbsPath(const QString &folder);
// The computer's name (at most 15 characters), trimmed.
QString GetMyComputername();

// --- settings store: <CommonAppData>/Kestrova/Kestrova.ini, sections
// "SOFTWARE\KVBudgetEditor\Version 2.1\" + section ---
QString SettingsStorePath();
QString SettingsSection(const QString &section);
void SetRegString(const QString &section, const QString &key, const QString &value);
// Trimmed value, or def when missing or unreadable.
QString GetRegString(const QString &section, const QString &key, const QString &def);

// --- INI helpers on a file the caller opened ---
void WriteString(kv::platform::IniFile &ini, const QString &section, const QString &key, const QString &value);
void WriteInteger(kv::platform::IniFile &ini, const QString &section, const QString &key, int value);
QString ReadString(const kv::platform::IniFile &ini, const QString &section, const QString &key,
                   const QString &def);
int ReadInteger(const kv::platform::IniFile &ini, const QString &section, const QString &key, int def);

// --- languages ---
constexpr int kEnglishLanguage = 17;
constexpr int kLanguageCount = 71;
// The language name (also its catalogue name) of a number 0..70; "" otherwise.
QString LanguageName(int number);
// Process-wide values: the language number (default 17) and the catalogue in
// force ("" until one is chosen).
int LanguageNumber();
void SetLanguageNumber(int number);
QString CurrentLanguage();
// ChangeLanguage(LanguageName(number)) for 0..70; other numbers do nothing.
void ChangeLanguageI(int number);
// Makes name the current language and its catalogue the one in force.
void ChangeLanguage(const QString &name);
// Reads the language number of this computer from Datamain/Kestrova.ini
// [Languages] (default 17) into LanguageNumber(); returns it.
int LoadLanguageMain();
// Writes LanguageNumber() back under this computer's name.
void SaveLanguageMain();
// Translates a window or data module with the language in force, keeping the
// language the user chose (English when none was chosen yet).
void SetLanguage(QObject *form);
// Clears both language values (program end, tests).
void ResetLanguage();

// --- programs ---
// Starts fileName with parameters (split like a command line) and waits for it
// to end while window events go on, without polling. A program named with
// ".exe" that exists only without that suffix is started without it. False when it cannot be
// started; true once it ended or the application is quitting (the program
// then goes on running by itself). *exitCode gets the program's exit code
// (-1 when it crashed or was left running).
bool ExecAndWait(const QString &fileName, const QString &parameters, int *exitCode = nullptr);
// The same with the arguments as a list. With OnLine set, each line the
// program writes to its standard output goes to it as it comes, and its error
// output is kept in Errors; otherwise both go to this program's own. Input,
// when not empty, is written to the program's standard input, which is then
// closed (the way to hand over a secret: never on its command line).
struct TExecWait {
    std::function<void(const QString &)> OnLine;
    QByteArray Input;
    int ExitCode = -1;  // as above
    QString Errors;     // the program's error output (with OnLine)
    QString StartError; // why it could not be started
};
bool ExecAndWait(const QString &fileName, const QStringList &arguments, TExecWait &how);
// Hourglass cursor when on, the default one otherwise; then pending events run.
void ShowWaitCursor(bool on);

// --- conversions ---
int GetIntFromVariant(const QVariant &v);
// A column value as text, NULL as "" (the readers of db/FieldValue.h).
inline QString GetStrFromVariant(const QVariant &v) { return kv::db::text(v); }
double GetFloatFromVariant(const QVariant &v);
// Per channel: step * (c2 - c1) / steps + c1, rounded; steps <= 0 gives c1.
QColor ColorGradient(const QColor &c1, const QColor &c2, int steps, int step);

} // namespace kv::desktop
