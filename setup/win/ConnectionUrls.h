#pragma once
// The addresses of the tab "Connection URLS": what another device types to
// reach this computer's web interface.
#include <QString>

namespace kv::setup {

// "Email address is not valid"
QString InvalidEmailText();
// True when the e-mail text contains "@".
bool IsEmailValid(const QString &email);

struct TConnectionUrls {
    QString remote;        // through the directory server, or InvalidEmailText()
    QString local;         // http on the local network
    QString localHttps;    // https on the local network
};

// localAddress empty: the "localhost" forms.
TConnectionUrls ConnectionUrls(const QString &email, const QString &localAddress, int port, int httpsPort);

// The local web interface as this computer's browser opens it:
// "http://localhost:<port>/kv".
QString LocalInterfaceUrl(int port);

} // namespace kv::setup
