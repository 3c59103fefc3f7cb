/*
 * Keeps logon sessions in a mutex-guarded hash keyed by random tokens, ending those idle past
 * idleMs when they are looked up and on each create, and checks the few page values a client may
 * store in a session.
 */
#include "Sessions.h"
#include <QDateTime>
#include <QStringList>
#include <sodium.h>
#include <stdexcept>

namespace kv::webhost {

const QStringList &PageSessionVarNames() {
    static const QStringList names{QStringLiteral("ScreenWidth"), QStringLiteral("mdevice"), QStringLiteral("mmenu")};
    return names;
}

bool SetPageSessionVar(Session &s, const QString &name, const QString &value) {
    QString canonical;
    for (const QString &n : PageSessionVarNames())
        if (n.compare(name, Qt::CaseInsensitive) == 0) canonical = n;
    // The length is checked before trimming.
    if (canonical.isEmpty() || value.size() > 64) return false;
    if (canonical == QLatin1String("ScreenWidth")) {
        bool ok = false;
        const int w = value.trimmed().toInt(&ok);
        if (!ok || w < 1 || w > 100000) return false;
    }
    for (auto &entry : s.pageVars) {
        if (entry.first == canonical) {
            // An existing entry is overwritten, so a name never has two entries.
            entry.second = value.trimmed();
            return true;
        }
    }
    s.pageVars.append({canonical, value.trimmed()});
    return true;
}

SessionStore::SessionStore(qint64 idleMs, Clock now) : idleMs_(idleMs), now_(std::move(now)) {
    if (!now_) now_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

QString SessionStore::newToken() {
    // sodium_init may be called again after success; only a negative result is failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    // 32 bytes give 64 hex digits, plus the terminating NUL.
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return QString::fromLatin1(hex);
}

std::optional<Session> SessionStore::find(const QString &token) {
    // An empty token returns before the lock is taken.
    if (token.isEmpty()) return std::nullopt;
    std::lock_guard lock(mu_);
    auto it = sessions_.find(token);
    if (it == sessions_.end()) return std::nullopt;
    const qint64 now = now_();
    // Strictly greater: a session idle exactly idleMs is still live.
    if (now - it->lastUsedMs > idleMs_) {
        sessions_.erase(it);
        return std::nullopt;
    }
    it->lastUsedMs = now;
    // A copy is returned; a change must go back through update.
    return *it;
}

QString SessionStore::create(Session s, const QString &oldToken) {
    // The token is drawn before the lock is taken.
    const QString token = newToken();
    std::lock_guard lock(mu_);
    const qint64 now = now_();
    // The only place idle sessions other than the one looked up are swept.
    dropExpired(now);
    if (!oldToken.isEmpty()) sessions_.remove(oldToken);
    s.lastUsedMs = now;
    sessions_.insert(token, s);
    return token;
}

bool SessionStore::update(const QString &token, const Session &s) {
    std::lock_guard lock(mu_);
    auto it = sessions_.find(token);
    if (it == sessions_.end()) return false;
    // The caller's lastUsedMs is ignored, so update never lengthens a session's life.
    const qint64 used = it->lastUsedMs;
    *it = s;
    it->lastUsedMs = used;
    return true;
}

void SessionStore::remove(const QString &token) {
    std::lock_guard lock(mu_);
    sessions_.remove(token);
}

// The caller holds mu_.
void SessionStore::dropExpired(qint64 now) {
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (now - it->lastUsedMs > idleMs_) it = sessions_.erase(it);
        else ++it;
    }
}

} // namespace kv::webhost
