/*
 * Builds the address strings for reaching the web interface. The remote one comes from the e-mail
 * through remoteConnectionAddress, and the local http and https ones from an address and two
 * ports.
 */
#include "setup/win/ConnectionUrls.h"

#include "AddressReport.h"

namespace kv::setup {

QString InvalidEmailText() { return QStringLiteral("Email address is not valid"); }

// Only an '@' is required, so "a@" passes.
bool IsEmailValid(const QString &email) { return email.contains(u'@'); }

TConnectionUrls ConnectionUrls(const QString &email, const QString &localAddress, int port, int httpsPort) {
    TConnectionUrls u;
    u.remote = IsEmailValid(email) ? kv::remote::remoteConnectionAddress(email) : InvalidEmailText();
    const QString p = QString::number(port), ps = QString::number(httpsPort);
    if (localAddress.isEmpty()) {
        u.local = QStringLiteral("http://localhost:") + p + QStringLiteral("/kv/?data=desktop");
        u.localHttps = QStringLiteral("https://localhost:") + ps;
    } else {
        u.local = QStringLiteral("http://") + localAddress + u':' + p + QStringLiteral("/kvs/?data=desktop");
        u.localHttps = QStringLiteral("https://") + localAddress + u':' + ps;
    }
    return u;
}

QString LocalInterfaceUrl(int port) { return QStringLiteral("http://localhost:") + QString::number(port) + QStringLiteral("/kv"); }

} // namespace kv::setup
