/*
 * Holds the desktop program's path, settings, language and process helpers. The path functions
 * keep a path's own separator style, add or strip the DATA.FDB file name, and build a
 * server-prefixed data path. Settings go to ini files or to a prefixed registry-style section. Two
 * globals hold the language: a number stored per computer in an ini file, and the applied name.
 * SetLanguage applies that name, installs the access-key filter and translates a form. ExecAndWait
 * runs a program inside a local event loop until the program ends or the application quits.
 */
#include "desktop/platform/DeskFuncs.h"

#include "desktop/platform/AccessKeys.h"
#include "desktop/platform/Translation.h"
#include "desktop/platform/UHSecurity.h"
#include "IniFile.h"
#include "KnownFolders.h"
#include "Paths.h"

#include <cmath>

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <algorithm>
#include <memory>
#include <QSysInfo>

namespace kv::desktop {

namespace {

// Indexed by language number; LanguageName range-checks the index before reading it.
const char *const kLanguageNames[kLanguageCount] = {
    "Afrikaans", "Albanian", "Arabic", "Armenian", "Azerbaijani", "Basque", "Belarusian", "Bengali",
    "Bosnian", "Bulgarian", "Catalan", "Cebuano", "Chinese", "Croatian", "Czech", "Danish",
    "Dutch", "English", "Esperanto", "Estonian", "Filipino", "Finnish", "French", "Galician",
    "Georgian", "German", "Greek", "Gujarati", "Haitian Creole", "Hewbrew", "Hindi", "Hmong",
    "Hungarian", "Icelandic", "Indonesian", "Irish", "Italian", "Japanese", "Javanese", "Kannada",
    "Khmer", "Korean", "Lao", "Latin", "Latvian", "Lithuanian", "Macedonian", "Malay",
    "Maltese", "Marathi", "Norwegian", "Persian", "Polish", "Portuguese", "Romanian", "Russian",
    "Serbian", "Slovak", "Slovenian", "Spanish", "Swahili", "Swedish", "Tamil", "Telugu",
    "Thai", "Turkish", "Ukranian", "Urdu", "Vietnamese", "Welsh", "Yiddish"};

const QString kDataFdb = QStringLiteral("DATA.FDB");
// SettingsSection puts this prefix before every section passed to SetRegString and GetRegString.
const QString kRegPrefix = QStringLiteral("SOFTWARE\\KVBudgetEditor\\Version 2.1\\");

// An empty g_currentLanguage means no language has been applied yet; SetLanguage then falls back
// to English.
int g_languageNumber = kEnglishLanguage;
QString g_currentLanguage;

// The separator a path of this form uses.
QChar SeparatorOf(const QString &path) {
    // A path with only backslashes keeps '\\'; a mixed path, a slash-only path or an empty one
    // gets '/'. For example, "C:\Data" gives '\\' and "C:\Data/x" gives '/'.
    return path.contains(u'\\') && !path.contains(u'/') ? u'\\' : u'/';
}

bool IsSeparator(QChar c) { return c == u'\\' || c == u'/'; }

QString LanguagesIni() { return GetAppPath(QStringLiteral("Datamain/Kestrova.ini")); }

} // namespace

QString GetMyDocumentsFolder() {
    const QString docs = kv::platform::commonDocumentsFolder();
    // mkpath also succeeds when the folder already exists. The returned documents folder has no
    // trailing separator.
    QDir().mkpath(kv::platform::resolveCaseInsensitive(docs + QStringLiteral("/Kes-Trova")));
    QDir().mkpath(kv::platform::resolveCaseInsensitive(docs + QStringLiteral("/Kestrova/Addrbooks")));
    return docs;
}

QString GetExePath() { return kv::platform::programFolder() + u'/'; }

QString GetDataPath(const QString &path) {
    QString p = path;
    // A leading '.' makes the path relative to the program folder, and mid(2) drops the first two
    // characters. For example, "./Data" becomes the program folder plus "Data", and a separator is
    // added afterwards.
    if (p.startsWith(u'.')) p = GetExePath() + kv::platform::nativePath(p.mid(2));
    return AddPathSeparator(p);
}

QString AddPathSeparator(const QString &path) {
    const QString t = path.trimmed();
    // The result is trimmed and empty stays empty. For example, "C:\Data" becomes "C:\Data\",
    // while "/srv/x/" is left as it is.
    if (t.isEmpty() || IsSeparator(t.back())) return t;
    return t + SeparatorOf(t);
}

QString RemBackSlash(const QString &path) {
    QString t = path.trimmed();
    if (!t.isEmpty() && IsSeparator(t.back())) t.chop(1);
    return t;
}

QString StripDATAFDB(const QString &path) {
    // The name matches case-insensitively anywhere in the path. The path is cut after the last
    // separator of either kind, so "C:/x/data.fdb" gives "C:/x/". With no separator, last is -1
    // and the result is empty.
    if (!path.toUpper().contains(kDataFdb)) return path;
    const qsizetype last = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
    return path.left(last + 1);
}

QString AddDATAFDB(const QString &path) {
    // For example, "C:\x" becomes "C:\x\DATA.FDB".
    if (path.toUpper().contains(kDataFdb)) return path;
    return AddPathSeparator(path) + kDataFdb;
}

QString GetDataRemote(const QString &path, const QString &absFolder) {
    const QString result = AddDATAFDB(path);
    // Without an absolute folder, or without a server prefix and a separator after it, the result
    // is the given path plus DATA.FDB.
    if (absFolder.trimmed().isEmpty()) return result;
    // A network folder: two separators, the server name, a separator, the rest.
    qsizetype start = path.indexOf(QLatin1String("\\\\"));
    if (start < 0) start = path.indexOf(QLatin1String("//"));
    if (start < 0) return result;
    qsizetype end = -1;
    for (qsizetype i = start + 2; i < path.size(); ++i)
        if (IsSeparator(path[i])) {
            end = i;
            break;
        }
    if (end < 0) return result;
    const QString server = path.mid(start + 2, end - start - 2);
    // For example, path "\\srv\share" with absFolder "D:\Data" gives server "srv", and the result
    // is "srv:D:\Data\DATA.FDB".
    return AddDATAFDB(server + u':' + absFolder);
}

QString GetRemotePath(const QString &dbPath) { return AddPathSeparator(StripDATAFDB(dbPath)); }

QString GetRemoteIni(const QString &dbPath, const QString &iniName) {
    // With no database path, the ini file is looked for in the application folder.
    if (dbPath.trimmed().isEmpty()) return GetAppPath(QString()) + iniName;
    return GetRemotePath(dbPath) + iniName;
}

void WriteAbsPath(const QString &folder) {
    // Network folders, empty input and folders that don't exist are skipped. Otherwise the
    // folder's own path is written to KVBudget.ini inside it, under [Path] AbsFolder.
    if (folder.contains(QLatin1String("\\\\")) || folder.trimmed().startsWith(QLatin1String("//"))) return;
    if (folder.trimmed().isEmpty() || !QFileInfo(kv::platform::nativePath(folder.trimmed())).isDir()) return;
    try {
        kv::platform::IniFile ini(kv::platform::nativePath(AddPathSeparator(folder)) + QStringLiteral("KVBudget.ini"));
        ini.WriteString(QStringLiteral("Path"), QStringLiteral("AbsFolder"), folder);
    } catch (const std::exception &) {
        // An unwritable data folder keeps its old stamp.
    }
}

QString GetMyComputername() {
    QString name = QSysInfo::machineHostName().trimmed();
    // The first dot-separated label is kept, at most 15 characters long. For example, "desk7.lan"
    // gives "desk7".
    name = name.section(u'.', 0, 0);
    return name.left(15).trimmed();
}

QString SettingsStorePath() { return GetAppPath(QStringLiteral("Kestrova.ini")); }

QString SettingsSection(const QString &section) { return kRegPrefix + section; }

void SetRegString(const QString &section, const QString &key, const QString &value) {
    UHSetRegString(SettingsSection(section), key, value);
}

QString GetRegString(const QString &section, const QString &key, const QString &def) {
    // Every value read through here comes back trimmed.
    return UHGetRegString(SettingsSection(section), key, def).trimmed();
}

void WriteString(kv::platform::IniFile &ini, const QString &section, const QString &key, const QString &value) {
    ini.WriteString(section, key, value);
}

void WriteInteger(kv::platform::IniFile &ini, const QString &section, const QString &key, int value) {
    ini.WriteInteger(section, key, value);
}

QString ReadString(const kv::platform::IniFile &ini, const QString &section, const QString &key,
                   const QString &def) {
    return ini.ReadString(section, key, def);
}

int ReadInteger(const kv::platform::IniFile &ini, const QString &section, const QString &key, int def) {
    return ini.ReadInteger(section, key, def);
}

QString LanguageName(int number) {
    // An out-of-range number gives an empty name, and ChangeLanguageI ignores an empty name.
    if (number < 0 || number >= kLanguageCount) return QString();
    return QString::fromLatin1(kLanguageNames[number]);
}

int LanguageNumber() { return g_languageNumber; }
void SetLanguageNumber(int number) { g_languageNumber = number; }
QString CurrentLanguage() { return g_currentLanguage; }

void ChangeLanguageI(int number) {
    const QString name = LanguageName(number);
    if (!name.isEmpty()) ChangeLanguage(name);
}

void ChangeLanguage(const QString &name) {
    g_currentLanguage = name;
    UseLanguage(name);
}

int LoadLanguageMain() {
    try {
        kv::platform::IniFile ini(LanguagesIni());
        // The key is this computer's name. A missing key, or a failure to open the file, gives
        // English.
        g_languageNumber = ini.ReadInteger(QStringLiteral("Languages"), GetMyComputername(), kEnglishLanguage);
    } catch (const std::exception &) {
        g_languageNumber = kEnglishLanguage;
    }
    return g_languageNumber;
}

void SaveLanguageMain() {
    try {
        // The folder is created first so that the ini file can be written on a first run.
        QDir().mkpath(QFileInfo(LanguagesIni()).absolutePath());
        kv::platform::IniFile ini(LanguagesIni());
        ini.WriteInteger(QStringLiteral("Languages"), GetMyComputername(), g_languageNumber);
    } catch (const std::exception &) {
        // The number is read again with its default next time.
    }
}

void SetLanguage(QObject *form) {
    // The first call applies English. Later calls re-apply the stored name only when the
    // translation in use differs from it.
    if (g_currentLanguage.isEmpty()) ChangeLanguage(QStringLiteral("English"));
    else if (UsedLanguage() != g_currentLanguage) UseLanguage(g_currentLanguage);
    UseAccessKeys();
    if (!form) return;
    TranslateComponent(form);
    // Captions in another language take keys of their own letters.
    if (auto *d = qobject_cast<QDialog *>(form); d && d->isVisible()) GiveAccessKeys(d);
}

void ResetLanguage() {
    g_languageNumber = kEnglishLanguage;
    g_currentLanguage.clear();
    UseLanguage(QString());
}

bool ExecAndWait(const QString &fileName, const QString &parameters, int *exitCode) {
    TExecWait how;
    // splitCommand splits the parameters as a shell would, honouring quotes. The exit code stays
    // -1 when the program didn't start or ended abnormally.
    const bool started = ExecAndWait(fileName, QProcess::splitCommand(parameters), how);
    if (exitCode) *exitCode = how.ExitCode;
    return started;
}

bool ExecAndWait(const QString &fileName, const QStringList &arguments, TExecWait &how) {
    how.ExitCode = -1;
    how.Errors.clear();
    how.StartError.clear();
    // Held by pointer: a program still running when the application quits is
    // left running, so its process object is never destroyed (which would end it).
    auto owned = std::make_unique<QProcess>();
    QProcess &proc = *owned;
    QString program = kv::platform::nativePath(fileName);
    // Programs named with their Windows suffix are installed without it.
    if (!QFileInfo::exists(program) && program.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive) &&
        QFileInfo::exists(program.chopped(4)))
        program.chop(4);
    proc.setProgram(program);
    proc.setArguments(arguments);
    // Without a line callback, the program's output and errors go to this process's own channels.
    // With a callback, both are captured.
    if (!how.OnLine) proc.setProcessChannelMode(QProcess::ForwardedChannels);
    QByteArray pending;
    // Partial reads are buffered in pending, and only newline-terminated lines are handed on. Each
    // line is trimmed first, and empty lines are skipped.
    const auto lines = [&] {
        pending += proc.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (!line.isEmpty()) how.OnLine(line);
        }
    };
    if (how.OnLine) QObject::connect(&proc, &QProcess::readyReadStandardOutput, &proc, lines);
    QEventLoop loop;
    QObject::connect(&proc, &QProcess::finished, &loop, &QEventLoop::quit);
    // Only a start failure quits here. A crash still ends the loop through finished.
    QObject::connect(&proc, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) loop.quit();
    });
    QMetaObject::Connection quitting;
    if (QCoreApplication *app = QCoreApplication::instance())
        quitting = QObject::connect(app, &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    proc.start();
    // A timeout of -1 means waitForStarted waits indefinitely.
    if (!proc.waitForStarted(-1)) {
        QObject::disconnect(quitting);
        how.StartError = proc.errorString();
        return false;
    }
    if (!how.Input.isEmpty()) {
        proc.write(how.Input);
        // Closing the write channel lets the program see the end of its input.
        proc.closeWriteChannel();
    }
    // The loop sleeps until the program ends or the application quits.
    if (proc.state() != QProcess::NotRunning) loop.exec();
    QObject::disconnect(quitting);
    if (proc.state() == QProcess::NotRunning) {
        // Output that arrived after the last readyRead signal is drained here. The exit code is
        // kept only for a normal exit.
        if (how.OnLine) lines();
        if (proc.exitStatus() == QProcess::NormalExit) how.ExitCode = proc.exitCode();
        if (how.OnLine) how.Errors = QString::fromLocal8Bit(proc.readAllStandardError()).trimmed();
    } else {
        // The application is quitting and the program is still running: it
        // goes on by itself (a synchroniser or converter finishes its work).
        proc.disconnect();
        // Kept to the very end (never destroyed): destroying one ends its program.
        static auto *leftRunning = new QList<QProcess *>;
        *leftRunning << owned.release();
    }
    // The function also returns true when the program was left running at quit.
    return true;
}

void ShowWaitCursor(bool on) {
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    }
    // processEvents runs pending events so that the cursor change shows before long work begins.
    QCoreApplication::processEvents();
}

// A null variant reads as 0 here and as 0.0 in the next function.
int GetIntFromVariant(const QVariant &v) { return v.isNull() ? 0 : v.toInt(); }
double GetFloatFromVariant(const QVariant &v) { return v.isNull() ? 0.0 : v.toDouble(); }

QColor ColorGradient(const QColor &c1, const QColor &c2, int steps, int step) {
    if (steps <= 0) return c1;
    step = std::clamp(step, 0, steps); // beyond either end: that end's colour
    // Each channel is interpolated and rounded, and alpha is not carried over. For example, red 0
    // to 255 with steps 4 and step 1 gives lround(63.75) = 64.
    auto channel = [&](int a, int b) { return int(std::lround(double(step) * (b - a) / steps + a)); };
    return QColor(channel(c1.red(), c2.red()), channel(c1.green(), c2.green()), channel(c1.blue(), c2.blue()));
}

} // namespace kv::desktop
