/*
 * Reads and writes the web host's address, ports and site folder through the settings store, and
 * checks the port rules before any write. Also builds the texts the set-up shows about URL
 * reservations and firewall rules.
 */
#include "HostSettings.h"

#include "KnownFolders.h"
#include "Settings.h"

#include <stdexcept>

namespace kv::remote {

namespace {

// A value that is not an integer falls back to def, so "80a" gives 8080 for WebPort. The range is
// not checked here but by portRefusal.
int portSetting(const QString &name, int def) {
    bool ok = false;
    const int v = kv::platform::setting(name, QString::number(def)).trimmed().toInt(&ok);
    return ok ? v : def;
}

} // namespace

HostSettings readHostSettings() {
    HostSettings s;
    s.address = kv::platform::setting(QStringLiteral("WebAddress"), QStringLiteral("127.0.0.1")).trimmed();
    s.port = portSetting(QStringLiteral("WebPort"), DefaultHttpPort);
    s.httpsPort = portSetting(QStringLiteral("WebHttpsPort"), DefaultHttpsPort);
    s.siteFolder = kv::platform::webSiteFolder();
    return s;
}

QString portRefusal(int port, int httpsPort) {
    if (port < 1024 || port > 65535) return QStringLiteral("The http port must be from 1024 to 65535");
    if (httpsPort < 1024 || httpsPort > 65535) return QStringLiteral("The https port must be from 1024 to 65535");
    if (port == httpsPort) return QStringLiteral("The http and https ports must differ");
    return {};
}

void writeHostSettings(const HostSettings &s) {
    const QString refusal = portRefusal(s.port, s.httpsPort);
    // Checked first, so a refusal writes nothing.
    if (!refusal.isEmpty()) throw std::invalid_argument(refusal.toStdString());
    using kv::platform::setSetting;
    // A blank address is stored as the loopback address 127.0.0.1.
    setSetting(QStringLiteral("WebAddress"), s.address.trimmed().isEmpty() ? QStringLiteral("127.0.0.1") : s.address.trimmed());
    setSetting(QStringLiteral("WebPort"), QString::number(s.port));
    setSetting(QStringLiteral("WebHttpsPort"), QString::number(s.httpsPort));
    // A blank site folder leaves the stored key as it was.
    if (!s.siteFolder.trimmed().isEmpty()) setSetting(QStringLiteral("WebSiteFolder"), s.siteFolder.trimmed());
}

bool remoteAccessSetUp() {
    const QString a = readHostSettings().address;
    return !(a.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || a.startsWith(QLatin1String("127.")) ||
             a == QLatin1String("::1") || a == QLatin1String("[::1]"));
}

QString urlReservationNote(int port, int httpsPort) {
    return QStringLiteral("No URL reservation is needed for ports %1 and %2").arg(port).arg(httpsPort);
}

QStringList firewallCommands(const QString &subnet, int port, int httpsPort) {
    return {
        QStringLiteral("sudo ufw allow from %1 to any port %2,%3 proto tcp").arg(subnet).arg(port).arg(httpsPort),
        QStringLiteral("sudo nft add rule inet filter input ip saddr %1 tcp dport { %2, %3 } accept")
            .arg(subnet)
            .arg(port)
            .arg(httpsPort),
    };
}

} // namespace kv::remote
