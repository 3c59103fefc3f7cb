#pragma once
// The system's own settings. A setting "Name" is looked up in
//   1. the environment variable KESTROVA_NAME (upper case, every character other
//      than A-Z and 0-9 turned into "_"), when it is set, even to empty text;
//   2. the key Name of section [Settings] of dataRoot() + "/kestrova.conf";
//   3. the default given by the caller.
// The file may hold secrets (the database password); it is written readable by
// its owner only. A file that other users (group or world) can write is
// refused: reading or writing a setting through it throws std::runtime_error
// saying so; a file they can read gets a warning on standard error. Setting
// values are never to be logged.
#include <QString>
#include <functional>

namespace kv::platform {

QString setting(const QString &name, const QString &defaultValue = QString());
// Writes the setting into the settings file (the environment still comes
// first): this one key, under the lock file beside the settings file that
// every writer of every program holds, so that no other key is lost.
void setSetting(const QString &name, const QString &value);

// The setting; when it is empty, make() is stored in the settings file once and
// the setting read again (an environment variable set to empty text still
// wins, and a caller that needs a value then refuses it). A lock file beside the settings file keeps two processes from
// storing two different values (for keys made at random).
QString settingMadeOnce(const QString &name, const std::function<QString()> &make);
// The web site folder: the setting WebSiteFolder, by default dataRoot() + "/Site".
QString webSiteFolder();
// The web host's HTTPS certificate and its key (PEM): the settings
// WebCertificateFile and WebCertificateKeyFile, by default dataRoot() +
// "/tls/web.crt" and "/tls/web.key".
QString webCertificateFile();
QString webCertificateKeyFile();

// The settings file: dataRoot() + "/kestrova.conf".
QString settingsFilePath();
// "KESTROVA_" + the name upper-cased with other characters than A-Z, 0-9 as "_".
QString settingEnvName(const QString &name);

} // namespace kv::platform
