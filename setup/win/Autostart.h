#pragma once
// Starting Wexlan when the user logs in: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/kestrova-wexlan.desktop (~/.config by default),
// that starts the program with "-tray".
#include <QString>

namespace kv::setup {

QString AutostartFile();
// Writes the entry for program (replacing an older one whole). False with
// error when it cannot be written.
bool EnableAutostart(const QString &program, QString *error = nullptr);
// Removes the entry; true when none is left.
bool DisableAutostart(QString *error = nullptr);
bool AutostartEnabled();
// The check box's error: "The option to" + " run "/" not run " + "Kes-Trova_IP
// at Startup could not be set" + the reason.
QString AutostartErrorText(bool enable, const QString &reason);

} // namespace kv::setup
