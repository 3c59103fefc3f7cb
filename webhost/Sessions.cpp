#include "Sessions.h"
#include <QDateTime>
#include <sodium.h>
#include <stdexcept>

namespace kv::webhost {

namespace {
qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }
} // namespace

QString SessionStore::newToken() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return QString::fromLatin1(hex);
}

std::optional<Session> SessionStore::find(const QString &token) {
    if (token.isEmpty()) return std::nullopt;
    std::lock_guard lock(mu_);
    auto it = sessions_.find(token);
    if (it == sessions_.end()) return std::nullopt;
    const qint64 now = nowMs();
    if (now - it->lastUsedMs > idleMs_) {
        sessions_.erase(it);
        return std::nullopt;
    }
    it->lastUsedMs = now;
    return *it;
}

QString SessionStore::create(Session s, const QString &oldToken) {
    const QString token = newToken();
    std::lock_guard lock(mu_);
    const qint64 now = nowMs();
    dropExpired(now);
    if (!oldToken.isEmpty()) sessions_.remove(oldToken);
    s.lastUsedMs = now;
    sessions_.insert(token, s);
    return token;
}

void SessionStore::remove(const QString &token) {
    std::lock_guard lock(mu_);
    sessions_.remove(token);
}

void SessionStore::dropExpired(qint64 now) {
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (now - it->lastUsedMs > idleMs_) it = sessions_.erase(it);
        else ++it;
    }
}

} // namespace kv::webhost
