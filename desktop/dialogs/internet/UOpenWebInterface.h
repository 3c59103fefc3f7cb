#pragma once
// The web-interface window "Open from web interface": finds this computer's
// public address through the address-lookup page (WebAddress.h) and builds
// the addresses at which the web host's front page is reached from outside,
// on the web host's configured port: "http://<address>:<port>/kv" for
// tablets and computers, ".../kv/mobi" for phones.
//
// The lookup's reply must be one IP address (surrounding blanks and line
// ends are dropped); anything else, a failed request or an HTTP error status
// gives the error text, and neither box gets an address. "Open URL" opens
// only an http address of its box. An empty lookup page disables the lookup.
#include <QByteArray>
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace kv::desktop {

// The address a lookup reply names: an IPv4 address in dotted form or an
// IPv6 address (written in brackets), or "" when the reply is no such thing.
QString PublicAddressFromReply(const QByteArray &body);
// "http://" + address + ":" + port + "/kv" (phone: "/kv/mobi").
QString WebInterfaceAddress(const QString &address, int port, bool phone);
// "Error: No connection to " + the product site's host.
QString LookupErrorText();

// GetIP: GET of the lookup page (redirects followed, at most 15 s without
// data); the public address it names, or LookupErrorText().
QString GetIP(const QString &lookupPage);

class TfrmWebInterface : public QDialog {
    Q_OBJECT
public:
    explicit TfrmWebInterface(QWidget *parent = nullptr);

    // "Get connect URL from the internet".
    void Button1Click();
    // "Open URL" of box 0 (tablets, computers) or 1 (phones); false when the
    // box holds no address to open.
    bool OpenUrl(int box);

    QPushButton *Button1;
    QLineEdit *Edit1, *Edit2;
    QPushButton *btnOpen1, *btnOpen2;
};

} // namespace kv::desktop
