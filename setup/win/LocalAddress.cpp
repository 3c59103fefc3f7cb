/*
 * Picks this computer's LAN IPv4 address. defaultRouteInterface reads a kernel route table for the
 * default route's interface, and localAddress gathers every interface address from Qt.
 * pickLocalAddress prefers an address on the default interface, then any non-link-local one, then
 * any at all. localSubnet turns the choice into network/prefix form.
 */
#include "setup/win/LocalAddress.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QRegularExpression>

namespace kv::setup {

// Default routes are rows whose Destination and Mask are both 00000000. The lowest Metric wins and
// the first row wins ties: eth0 at 100 and wlan0 at 600 give eth0. The result is empty when the
// table is unreadable or has no default route.
QString defaultRouteInterface(const QString &routeTable) {
    QFile f(routeTable);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    QString best;
    qint64 bestMetric = -1;
    f.readLine(); // the heading
    while (!f.atEnd()) {
        const QStringList cols = QString::fromLatin1(f.readLine()).split(QRegularExpression(QStringLiteral("\\s+")),
                                                                         Qt::SkipEmptyParts);
        // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
        if (cols.size() < 8 || cols[1] != QLatin1String("00000000") || cols[7] != QLatin1String("00000000")) continue;
        const qint64 metric = cols[6].toLongLong();
        if (bestMetric < 0 || metric < bestMetric) {
            best = cols[0];
            bestMetric = metric;
        }
    }
    return best;
}

TLocalAddress pickLocalAddress(const QList<TInterfaceAddress> &candidates, const QString &defaultInterface) {
    const TInterfaceAddress *onDefault = nullptr, *routable = nullptr, *any = nullptr;
    for (const TInterfaceAddress &c : candidates) {
        // Down interfaces, loopback, non-IPv4 and 127.x addresses are never candidates.
        if (!c.up || c.loopback || !c.ipv4 || c.address.startsWith(QLatin1String("127."))) continue;
        if (!any) any = &c;
        // A 169.254.x link-local address is only taken as the last resort.
        if (!routable && !c.address.startsWith(QLatin1String("169.254."))) routable = &c;
        if (!onDefault && !defaultInterface.isEmpty() && c.interfaceName == defaultInterface) onDefault = &c;
    }
    const TInterfaceAddress *chosen = onDefault ? onDefault : routable ? routable : any;
    // With no candidate left, an empty TLocalAddress is returned.
    if (!chosen) return {};
    return {chosen->address, chosen->prefixLength};
}

TLocalAddress localAddress() {
    QList<TInterfaceAddress> candidates;
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces()) {
        const auto flags = i.flags();
        for (const QNetworkAddressEntry &e : i.addressEntries()) {
            TInterfaceAddress c;
            c.interfaceName = i.name();
            c.address = e.ip().toString();
            c.prefixLength = e.prefixLength();
            // An interface counts as up only when it is both IsUp and IsRunning.
            c.up = flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning);
            c.loopback = flags.testFlag(QNetworkInterface::IsLoopBack) || e.ip().isLoopback();
            c.ipv4 = e.ip().protocol() == QAbstractSocket::IPv4Protocol;
            candidates.append(c);
        }
    }
    return pickLocalAddress(candidates, defaultRouteInterface());
}

QString GetLocalIP() { return localAddress().address; }

QString localSubnet(const TLocalAddress &address) {
    if (address.address.isEmpty() || address.prefixLength < 0 || address.prefixLength > 32) return QString();
    const QPair<QHostAddress, int> net = QHostAddress::parseSubnet(address.address + u'/' +
                                                                   QString::number(address.prefixLength));
    if (net.first.isNull()) return QString();
    return net.first.toString() + u'/' + QString::number(net.second);
}

} // namespace kv::setup
