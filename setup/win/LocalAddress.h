#pragma once
// This computer's address on the local network, as another device of that
// network reaches it: an IPv4 address of an interface that is up and not a
// loopback, preferring the interface of the default route. (Resolving the
// host name is no help: Debian maps it to 127.0.1.1.)
#include <QList>
#include <QString>

namespace kv::setup {

struct TInterfaceAddress {
    QString interfaceName;
    QString address;      // dotted IPv4, or another form for other protocols
    int prefixLength = -1;
    bool up = false;
    bool loopback = false;
    bool ipv4 = false;
};

struct TLocalAddress {
    QString address;      // empty when there is none
    int prefixLength = -1;
};

// The interface of the default IPv4 route with the lowest metric in a
// /proc/net/route table; empty when there is none.
QString defaultRouteInterface(const QString &routeTable = QStringLiteral("/proc/net/route"));

// The choice among the candidates: up, not loopback, IPv4 and not 127.x; one
// of defaultInterface first, else one that is not link-local (169.254.x),
// else any; empty when none qualifies.
TLocalAddress pickLocalAddress(const QList<TInterfaceAddress> &candidates, const QString &defaultInterface);

// The choice among this computer's interfaces (QNetworkInterface).
TLocalAddress localAddress();
// localAddress().address
QString GetLocalIP();
// The local subnet in CIDR form ("192.168.1.0/24"); empty without an address.
QString localSubnet(const TLocalAddress &address);

} // namespace kv::setup
