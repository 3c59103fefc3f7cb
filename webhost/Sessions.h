#pragma once
// The logon sessions of the web host, each known by an unguessable token that
// the browser keeps in a cookie.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <mutex>
#include <optional>

namespace kv::webhost {

struct Session {
    QString dataFile;                 // the data file logged on to; empty: none
    QString userName, userId, userType;
    bool administrator = false;       // USERTYPE "Administrator" of the data file
    bool serverAdministrator = false; // logged on as the server administrator
    QByteArray passwordStamp;         // of the user's stored password at logon
    // Values the page keeps in its session (PageSessionVarNames()), given to
    // the methods in the session request string.
    QList<QPair<QString, QString>> pageVars;
    qint64 lastUsedMs = 0;
};

// The page-session values a client may set (at logon or through POST
// /session): ScreenWidth, mdevice, mmenu.
const QStringList &PageSessionVarNames();
// Sets the named value when its name is one of PageSessionVarNames() (without
// regard to case) and the value is short (64 characters at most); ScreenWidth
// must be a whole number from 1 to 100000. False when refused.
bool SetPageSessionVar(Session &s, const QString &name, const QString &value);

class SessionStore {
public:
    using Clock = std::function<qint64()>; // milliseconds
    // Sessions idle longer than idleMs end. now: the clock (default: the
    // system's wall clock).
    explicit SessionStore(qint64 idleMs, Clock now = {});
    // The session of a token, its idle time restarted; none when the token is
    // unknown or the session has been idle too long.
    std::optional<Session> find(const QString &token);
    // Stores the session under a new token and returns the token; the old
    // token, when given, is dropped (a logon never keeps its old token).
    QString create(Session s, const QString &oldToken = {});
    // Replaces the values of a live session (its idle time is kept); false
    // when the token is unknown.
    bool update(const QString &token, const Session &s);
    void remove(const QString &token);

    // 32 random bytes from libsodium, as 64 hexadecimal digits.
    static QString newToken();

private:
    void dropExpired(qint64 now);
    std::mutex mu_;
    QHash<QString, Session> sessions_;
    qint64 idleMs_;
    Clock now_;
};

} // namespace kv::webhost
