#pragma once
// A fixed address or DHCP for one NetworkManager connection, through nmcli
// with an argument list (never a shell); polkit decides whether the user may.
// Only the connection the user selected changes; its prefix (mask) is kept.
#include <QList>
#include <QString>
#include <QStringList>

namespace kv::setup {

struct TNetConnection {
    QString uuid;
    QString name;
    QString device;
    QString ip;           // the first IPv4 address, without its prefix
    int prefixLength = -1;
    QString gateway;
    QString mask() const; // the prefix as a dotted mask, empty when unknown
};

struct TNetResult {
    bool ok = false;
    QString message;      // on failure: every step that failed, with nmcli's own words
};

class TNetworkManager {
public:
    // program: the nmcli to run (the one on PATH by default).
    explicit TNetworkManager(QString program = QStringLiteral("nmcli"), int timeoutMs = 30000);

    // Empty when NetworkManager runs here; otherwise the refusal to show.
    QString Unavailable() const;
    // The active connections with a device (the loopback left out).
    QList<TNetConnection> Connections(QString *error = nullptr) const;
    // The connection's own address as a fixed one: method manual, its address
    // with its current prefix (24 when it has none), its gateway; then the
    // connection is brought up again. An empty address is refused.
    TNetResult SetStatic(const TNetConnection &c) const;
    // The connection back to DHCP (method auto, no fixed address or gateway),
    // then brought up again.
    TNetResult SetDhcp(const TNetConnection &c) const;

private:
    struct Run {
        bool ok = false;
        QString out, err;
    };
    Run run(const QStringList &args) const;
    TNetResult modifyAndUp(const TNetConnection &c, const QStringList &settings) const;

    QString program_;
    int timeoutMs_;
};

// "NetworkManager is not running on this computer: Kes-Trova cannot change
// its network address."
QString NoNetworkManagerText();
// Splits a terse nmcli line at the ":" that nmcli does not escape ("\:").
QStringList SplitTerse(const QString &line);

} // namespace kv::setup
