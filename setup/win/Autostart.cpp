/*
 * Writes, removes and checks a desktop entry in the user's XDG autostart folder that runs a given
 * program with "-tray". AutostartFile derives the path from XDG_CONFIG_HOME on every call, so the
 * other functions all act on that same location.
 */
#include "setup/win/Autostart.h"

#include "FileReplace.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace kv::setup {

namespace {
// A value of the Exec key: quoted, with the characters the desktop-entry
// format escapes inside quotes escaped.
QString execArgument(const QString &arg) {
    QString q;
    for (QChar ch : arg) {
        if (ch == u'"' || ch == u'`' || ch == u'$' || ch == u'\\') q += u'\\';
        q += ch;
    }
    q.replace(u'%', QStringLiteral("%%"));
    return u'"' + q + u'"';
}
} // namespace

QString AutostartFile() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An empty or relative XDG_CONFIG_HOME is ignored, and ~/.config is used instead.
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/kestrova-wexlan.desktop");
}

bool EnableAutostart(const QString &program, QString *error) {
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Kes-Trova Web Services\n"
                                        "Comment=Kes-Trova IP Update\n"
                                        "Exec=") +
                         execArgument(program) + QStringLiteral(" -tray\n"
                                                                "Terminal=false\n"
                                                                "X-GNOME-Autostart-enabled=true\n");
    const QString file = AutostartFile();
    QDir().mkpath(QFileInfo(file).absolutePath());
    // The text goes to file.new first and only then replaces the entry through moveIntoPlace. A
    // failed open, write or flush returns before the existing entry is touched.
    const QString temp = file + QStringLiteral(".new");
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text.toUtf8()) < 0 || !out.flush()) {
        if (error) *error = out.errorString();
        return false;
    }
    out.close();
    if (kv::platform::moveIntoPlace(temp, file)) return true;
    // The move failing is reported as the entry not being writable.
    if (error) *error = QStringLiteral("%1 cannot be written").arg(file);
    return false;
}

bool DisableAutostart(QString *error) {
    QFile f(AutostartFile());
    // A missing file counts as success, so disabling twice is not an error.
    if (!f.exists() || f.remove()) return true;
    if (error) *error = f.errorString();
    return false;
}

// Only the file's presence counts; its content is not checked.
bool AutostartEnabled() { return QFile::exists(AutostartFile()); }

QString AutostartErrorText(bool enable, const QString &reason) {
    return QStringLiteral("The option to ") + (enable ? QStringLiteral("run ") : QStringLiteral("not run ")) +
           QStringLiteral("Kes-Trova_IP at Startup could not be set: ") + reason;
}

} // namespace kv::setup
