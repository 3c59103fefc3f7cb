#pragma once
// The web host's own settings as the remote-access set-up writes them: the
// keys WebAddress, WebPort, WebHttpsPort and WebSiteFolder of the settings
// file (platform/Settings.h), each written on its own (a missing key is
// created; every other key and line stays as it was; the file is never
// deleted or rewritten from scratch).
//
// Until remote access is set up the host listens on loopback (127.0.0.1); the
// set-up writes the address of all interfaces ("0.0.0.0") or the LAN address.
#include <QString>
#include <QStringList>

namespace kv::remote {

constexpr int DefaultHttpPort = 8080;
constexpr int DefaultHttpsPort = 44300;

struct HostSettings {
    QString address;      // WebAddress
    int port = DefaultHttpPort;       // WebPort
    int httpsPort = DefaultHttpsPort; // WebHttpsPort
    QString siteFolder;   // WebSiteFolder
};

// The current values (defaults: 127.0.0.1, 8080, 44300, <data root>/Site).
HostSettings readHostSettings();

// Port rules of the set-up: both from 1024 to 65535, and different. Empty when
// they hold, else the refusal, e.g. "The http port must be from 1024 to 65535".
QString portRefusal(int port, int httpsPort);

// Writes the four keys one by one. Throws std::invalid_argument with
// portRefusal() when the ports break the rules (nothing is written), and
// std::runtime_error when the file cannot be written.
void writeHostSettings(const HostSettings &settings);

// Whether remote access is set up: WebAddress is not a loopback address.
bool remoteAccessSetUp();

// The log line of the set-up about URL reservations, which ports of 1024 and
// above do not need: "No URL reservation is needed for ports 8080 and 44300".
QString urlReservationNote(int port, int httpsPort);

// The firewall commands the window shows (never runs) to let the local
// subnet (e.g. "192.168.1.0/24") reach both ports: one for ufw, one for nft.
QStringList firewallCommands(const QString &subnet, int port, int httpsPort);

} // namespace kv::remote
