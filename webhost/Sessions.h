#pragma once
// The logon sessions of the web host, each known by an unguessable token that
// the browser keeps in a cookie.
#include <QHash>
#include <QString>
#include <mutex>
#include <optional>

namespace kv::webhost {

struct Session {
    QString dataFile;                 // the data file logged on to; empty: none
    QString userName, userId, userType;
    bool administrator = false;       // USERTYPE "Administrator" of the data file
    bool serverAdministrator = false; // logged on as the server administrator
    qint64 lastUsedMs = 0;
};

class SessionStore {
public:
    explicit SessionStore(int idleMinutes) : idleMs_(qint64(idleMinutes) * 60000) {}
    // The session of a token, its idle time restarted; none when the token is
    // unknown or the session has been idle too long.
    std::optional<Session> find(const QString &token);
    // Stores the session under a new token and returns the token; the old
    // token, when given, is dropped (a logon never keeps its old token).
    QString create(Session s, const QString &oldToken = {});
    void remove(const QString &token);

    // 32 random bytes from libsodium, as 64 hexadecimal digits.
    static QString newToken();

private:
    void dropExpired(qint64 now);
    std::mutex mu_;
    QHash<QString, Session> sessions_;
    qint64 idleMs_;
};

} // namespace kv::webhost
