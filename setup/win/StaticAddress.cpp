/*
 * Drives nmcli as a child process with argument lists. It lists the active NetworkManager
 * connections and switches one of them between a fixed IPv4 address and DHCP. Every call goes
 * through run, which finds the program, starts it, enforces the timeout and collects its output
 * and exit status. Connections splits the terse listing with SplitTerse and then asks nmcli again
 * for each connection's IPv4 address and gateway. SetStatic and SetDhcp build the settings and
 * hand them to modifyAndUp, which modifies the connection and then brings it up.
 */
#include "setup/win/StaticAddress.h"

#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>

namespace kv::setup {

QString NoNetworkManagerText() {
    return QStringLiteral("NetworkManager is not running on this computer: Kes-Trova cannot change its network address.");
}

// The top prefixLength bits are set and printed as an address: 24 gives 0xFFFFFF00, which is
// 255.255.255.0. Zero is handled apart because a 32-bit shift by 32 is undefined. Out of range,
// including the unknown -1, gives an empty string.
QString TNetConnection::mask() const {
    if (prefixLength < 0 || prefixLength > 32) return QString();
    const quint32 bits = prefixLength == 0 ? 0 : quint32(0xFFFFFFFFu << (32 - prefixLength));
    return QHostAddress(bits).toString();
}

// A backslash takes the next character literally, so "a\:b:eth0" gives ["a:b", "eth0"]. A
// backslash at the very end is kept as itself, and an empty line gives one empty field.
QStringList SplitTerse(const QString &line) {
    QStringList parts;
    QString cur;
    for (int i = 0; i < line.size(); ++i) {
        const QChar ch = line[i];
        if (ch == u'\\' && i + 1 < line.size()) {
            cur += line[++i];
        } else if (ch == u':') {
            parts << cur;
            cur.clear();
        } else {
            cur += ch;
        }
    }
    parts << cur;
    return parts;
}

TNetworkManager::TNetworkManager(QString program, int timeoutMs) : program_(std::move(program)), timeoutMs_(timeoutMs) {}

TNetworkManager::Run TNetworkManager::run(const QStringList &args) const {
    Run r;
    // A name that contains "/" is used as a path; any other name is looked up on PATH. If nothing
    // is found, nothing is started.
    const QString exe = program_.contains(u'/') ? program_ : QStandardPaths::findExecutable(program_);
    if (exe.isEmpty()) {
        r.err = program_ + QStringLiteral(" was not found");
        return r;
    }
    QProcess p;
    p.start(exe, args);
    // Fails, for example, when the file cannot be executed. errorString carries the reason.
    if (!p.waitForStarted(timeoutMs_)) {
        r.err = p.errorString();
        return r;
    }
    // On timeout the process is killed and given up to one second to finish, so no running child
    // is left behind.
    if (!p.waitForFinished(timeoutMs_)) {
        p.kill();
        p.waitForFinished(1000);
        r.err = program_ + QStringLiteral(" did not answer in time");
        return r;
    }
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError()).trimmed();
    // Only a normal exit with code 0 counts as success; a crash is a failure even when its code is
    // 0.
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    // Gives a failure a message even when nmcli wrote nothing to stderr.
    if (!r.ok && r.err.isEmpty()) r.err = program_ + QStringLiteral(" ended with code ") + QString::number(p.exitCode());
    return r;
}

QString TNetworkManager::Unavailable() const {
    // Terse output of the RUNNING field alone; any answer but exactly "running", or a failed run,
    // yields the refusal text.
    const Run r = run({QStringLiteral("-t"), QStringLiteral("-f"), QStringLiteral("RUNNING"), QStringLiteral("general")});
    if (r.ok && r.out.trimmed() == QLatin1String("running")) return QString();
    return NoNetworkManagerText();
}

QList<TNetConnection> TNetworkManager::Connections(QString *error) const {
    QList<TNetConnection> list;
    const Run r = run({QStringLiteral("-t"), QStringLiteral("-f"), QStringLiteral("UUID,NAME,DEVICE"),
                       QStringLiteral("connection"), QStringLiteral("show"), QStringLiteral("--active")});
    if (!r.ok) {
        if (error) *error = r.err;
        return list;
    }
    // Lines with fewer than three fields, no device, or the loopback device lo are skipped.
    for (const QString &line : r.out.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = SplitTerse(line);
        if (f.size() < 3 || f[2].isEmpty() || f[2] == QLatin1String("lo")) continue;
        TNetConnection c;
        c.uuid = f[0];
        c.name = f[1];
        c.device = f[2];
        // One more nmcli call per connection. If it fails, the connection is still listed, with an
        // empty ip and prefixLength -1.
        const Run d = run({QStringLiteral("-t"), QStringLiteral("-f"), QStringLiteral("IP4.ADDRESS,IP4.GATEWAY"),
                           QStringLiteral("connection"), QStringLiteral("show"), QStringLiteral("uuid"), c.uuid});
        if (d.ok) {
            for (const QString &dl : d.out.split(u'\n', Qt::SkipEmptyParts)) {
                const int colon = dl.indexOf(u':');
                if (colon < 0) continue;
                const QString key = dl.left(colon), value = dl.mid(colon + 1).trimmed();
                if (key.startsWith(QLatin1String("IP4.ADDRESS")) && c.ip.isEmpty()) {
                    const int slash = value.indexOf(u'/');
                    c.ip = slash < 0 ? value : value.left(slash);
                    if (slash >= 0) c.prefixLength = value.mid(slash + 1).toInt();
                } else if (key == QLatin1String("IP4.GATEWAY") && value != QLatin1String("--")) {
                    c.gateway = value;
                }
            }
        }
        list.append(c);
    }
    return list;
}

// "up" runs only after "modify" succeeded. Each failure line starts with the connection's name.
TNetResult TNetworkManager::modifyAndUp(const TNetConnection &c, const QStringList &settings) const {
    TNetResult result;
    QStringList failures;
    const Run m = run(QStringList{QStringLiteral("connection"), QStringLiteral("modify"), QStringLiteral("uuid"), c.uuid} +
                      settings);
    if (!m.ok) {
        failures << c.name + QStringLiteral(": ") + m.err;
    } else {
        const Run u = run({QStringLiteral("connection"), QStringLiteral("up"), QStringLiteral("uuid"), c.uuid});
        if (!u.ok) failures << c.name + QStringLiteral(": ") + u.err;
    }
    result.ok = failures.isEmpty();
    result.message = failures.join(u'\n');
    return result;
}

TNetResult TNetworkManager::SetStatic(const TNetConnection &c) const {
    if (c.ip.trimmed().isEmpty())
        return {false, QStringLiteral("The selected connection has no IP address to keep.")};
    // The current prefix is kept. An unknown one (-1) or one outside 0..32 falls back to 24.
    const int prefix = c.prefixLength >= 0 && c.prefixLength <= 32 ? c.prefixLength : 24;
    return modifyAndUp(c, {QStringLiteral("ipv4.method"), QStringLiteral("manual"), QStringLiteral("ipv4.addresses"),
                           c.ip.trimmed() + u'/' + QString::number(prefix), QStringLiteral("ipv4.gateway"),
                           c.gateway.trimmed()});
}

// Empty values leave no fixed address or gateway once the method is auto.
TNetResult TNetworkManager::SetDhcp(const TNetConnection &c) const {
    return modifyAndUp(c, {QStringLiteral("ipv4.method"), QStringLiteral("auto"), QStringLiteral("ipv4.addresses"),
                           QString(), QStringLiteral("ipv4.gateway"), QString()});
}

} // namespace kv::setup
