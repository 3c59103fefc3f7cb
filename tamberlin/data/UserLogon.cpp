// The user and password service both programs stand on: logon password
// hashing and checks, the user-name rule, the lookup of a data file's users
// and the server administrator's settings.
#include "data/UserLogon.h"
#include "data/LiveRows.h"
#include "data/Funcs.h"
#include "DBFuncs.h"
#include "DbError.h"
#include "Paths.h"
#include "Settings.h"
#include <QFileInfo>
#include <atomic>
#include <mutex>
#include <semaphore>
#include <sodium.h>
#include <stdexcept>

// ---- passwords ----

namespace {

void ensureSodium() {
    static const int ready = sodium_init();
    if (ready < 0) throw std::runtime_error("the password library cannot be initialised");
}

// Equal texts, compared in time independent of where they differ.
bool sameSecret(const QString &a, const QString &b) {
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    if (x.size() != y.size()) return false;
    return x.isEmpty() || sodium_memcmp(x.constData(), y.constData(), size_t(x.size())) == 0;
}

// Each hash check or hashing takes tens of megabytes and a good part of a
// processor: only a few run at once.
std::counting_semaphore<LogonHashChecksAtOnce> g_hashSlots(LogonHashChecksAtOnce);
std::atomic<quint64> g_hashChecks{0};
std::atomic<int> g_hashRunning{0}, g_hashMostAtOnce{0};

class HashSlot {
public:
    HashSlot() {
        g_hashSlots.acquire();
        const int running = ++g_hashRunning;
        int most = g_hashMostAtOnce.load();
        while (running > most && !g_hashMostAtOnce.compare_exchange_weak(most, running)) {
        }
        ++g_hashChecks;
    }
    ~HashSlot() {
        --g_hashRunning;
        g_hashSlots.release();
    }
    HashSlot(const HashSlot &) = delete;
    HashSlot &operator=(const HashSlot &) = delete;
};

QString hashNormalized(const QString &normalized) {
    ensureSodium();
    const QByteArray p = normalized.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    int rc;
    {
        HashSlot slot;
        rc = crypto_pwhash_str(out, p.constData(), quint64(p.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                               crypto_pwhash_MEMLIMIT_INTERACTIVE);
    }
    if (rc != 0) throw std::runtime_error("out of memory while hashing a password");
    return QString::fromLatin1(out);
}

bool verifyHash(const QString &normalized, const QString &hash) {
    ensureSodium();
    const QByteArray h = hash.toLatin1(), p = normalized.toUtf8();
    HashSlot slot;
    return crypto_pwhash_str_verify(h.constData(), p.constData(), quint64(p.size())) == 0;
}

// The hash that checks stand in for when there is no stored hash: made once,
// of a random password nobody knows, with the parameters of every new hash.
const QString &dummyHash() {
    static const QString hash = [] {
        ensureSodium();
        unsigned char random[24];
        randombytes_buf(random, sizeof random);
        char hex[sizeof random * 2 + 1];
        sodium_bin2hex(hex, sizeof hex, random, sizeof random);
        return hashNormalized(QString::fromLatin1(hex));
    }();
    return hash;
}

} // namespace

QString NormalizeLogonPassword(const QString &typed) { return typed.trimmed().toLower(); }

QString HashLogonPassword(const QString &typed) {
    const QString normalized = NormalizeLogonPassword(typed);
    if (normalized.isEmpty()) throw std::invalid_argument("an empty password cannot be stored");
    return hashNormalized(normalized);
}

bool IsPasswordHash(const QString &stored) { return stored.startsWith(QLatin1String("$argon2")); }

TPasswordMatch CheckLogonPassword(const QString &typed, const QString &stored) {
    const QString normalized = NormalizeLogonPassword(typed);
    if (normalized.isEmpty()) return TPasswordMatch::No;
    if (IsPasswordHash(stored)) return verifyHash(normalized, stored) ? TPasswordMatch::Yes : TPasswordMatch::No;
    // No stored hash: the same work against the dummy, so that an unknown
    // user, a user without a password and an old clear-text password take as
    // long as a wrong password.
    verifyHash(normalized, dummyHash());
    if (stored.trimmed().isEmpty()) return TPasswordMatch::No;
    return sameSecret(normalized, NormalizeLogonPassword(stored)) ? TPasswordMatch::YesClearText : TPasswordMatch::No;
}

namespace {
const QLatin1String ExactMark("$exact");
}

QString HashExactPassword(const QString &typed) {
    if (typed.isEmpty()) throw std::invalid_argument("an empty password cannot be stored");
    return ExactMark + hashNormalized(typed);
}

TPasswordMatch CheckExactPassword(const QString &typed, const QString &stored) {
    if (typed.isEmpty()) return TPasswordMatch::No;
    if (stored.startsWith(ExactMark) && IsPasswordHash(stored.mid(ExactMark.size())))
        return verifyHash(typed, stored.mid(ExactMark.size())) ? TPasswordMatch::Yes : TPasswordMatch::No;
    return CheckLogonPassword(typed, stored) == TPasswordMatch::No ? TPasswordMatch::No : TPasswordMatch::YesClearText;
}

TLogonHashStats LogonHashStats() { return {g_hashChecks.load(), g_hashMostAtOnce.load()}; }

bool IsServerAdminLogon(const QString &username, const QString &password) {
    const QString name = kv::platform::setting(QStringLiteral("ServerAdminName"), QStringLiteral("admin"));
    const QString secret = kv::platform::setting(QStringLiteral("ServerAdminPassword"));
    const bool nameMatches = !name.trimmed().isEmpty() && username.toLower() == name.toLower();
    // The password is checked also for a wrong name, so that the time taken
    // does not tell the name.
    return CheckLogonPassword(password, nameMatches ? secret : QString()) != TPasswordMatch::No && nameMatches;
}

bool IsServerAdminName(const QString &username) {
    const QString name = kv::platform::setting(QStringLiteral("ServerAdminName"), QStringLiteral("admin"));
    return !name.trimmed().isEmpty() && username.toLower() == name.toLower() &&
           !kv::platform::setting(QStringLiteral("ServerAdminPassword")).isEmpty();
}

bool IsLogonDataFile(const QString &dataFile) {
    if (dataFile.trimmed().isEmpty() || dataFile.contains(u':') || !kv::platform::isSafeName(dataFile) ||
        IsSyncCopyFolder(dataFile))
        return false;
    const QString folder = GetAddrBooksPath() + dataFile;
    return QFileInfo(folder).isDir() && QFileInfo(DataFileDatabase(folder)).isFile();
}

// ---- the users of the web host's sessions ----

namespace {

const QString LogonUserColumns = QStringLiteral("SELECT FIRST 1 USERID, USERNAME, USERTYPE, MPASSWORD FROM USERS WHERE ");

std::optional<TLogonUser> findLogonUser(const QString &dataFile, const QString &condition, const QString &value) {
    if (!kv::platform::isSafeName(dataFile) || dataFile.contains(u':'))
        throw std::invalid_argument("not a data file name");
    // A sync copy holds the USERS rows of its data file as they were last
    // synced: nobody logs on to it.
    if (IsSyncCopyFolder(dataFile)) return std::nullopt;
    const QString path = DataFileDatabase(GetAddrBooksPath() + dataFile);
    kv::db::Connection db;
    SetParams(db, path);
    if (!db.connected()) db.connect();
    const auto rows = db.rows(LogonUserColumns + condition + QStringLiteral(" AND " KV_LIVE_ROWS), {value});
    db.disconnect();
    if (rows.isEmpty()) return std::nullopt;
    TLogonUser u;
    u.UserID = rows[0][0].toString();
    u.UserName = rows[0][1].toString();
    u.UserType = rows[0][2].toString();
    const QByteArray stored = rows[0][3].toString().toUtf8();
    unsigned char digest[16];
    ensureSodium();
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char *>(stored.constData()),
                       size_t(stored.size()), nullptr, 0);
    u.PasswordStamp = QByteArray(reinterpret_cast<const char *>(digest), sizeof digest);
    return u;
}

} // namespace

std::optional<TLogonUser> FindLogonUser(const QString &dataFile, const QString &userId) {
    return findLogonUser(dataFile, QStringLiteral("USERID = ?"), userId);
}

std::optional<TLogonUser> FindLogonUserByName(const QString &dataFile, const QString &userName) {
    return findLogonUser(dataFile, QStringLiteral(KV_LOGON_NAME_MATCHES), LogonNameKey(userName));
}

QString LogonNameKey(const QString &name) { return name.trimmed().toLower(); }

QString LogonNameTakenBy(kv::db::Connection &db, const QString &name, const QString &exceptUserId) {
    const auto rows = db.rows(QStringLiteral("SELECT FIRST 1 USERID FROM USERS WHERE " KV_LOGON_NAME_MATCHES
                                             " AND USERID <> ? AND ") +
                                  kv::live::rows(),
                              {LogonNameKey(name), exceptUserId});
    return rows.isEmpty() ? QString() : rows[0][0].toString();
}

QString LogonNameTakenText() { return QStringLiteral("This user name is already taken by another user"); }

QString UserNameRefusal(const QString &name) {
    if (name.trimmed().isEmpty()) return QStringLiteral("The user name cannot be empty");
    for (QChar c : name)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return QStringLiteral("A user name cannot hold a line break or another control character");
    if (name.contains(u'/') || name.contains(u'\\') || name.contains(QLatin1String("..")))
        return QStringLiteral("A user name cannot hold \"/\", \"\\\" or \"..\"");
    // A user's name also names his folder of synchronised files.
    if (name.trimmed() == QLatin1String(".") || name.contains(u':'))
        return QStringLiteral("A user name cannot be \".\" or hold \":\"");
    return QString();
}

QString UserTypeRefusal(const QString &userType) {
    if (userType == AdministratorUserType() || userType == PlainUserType()) return QString();
    return QStringLiteral("A user type is \"%1\" or \"%2\"").arg(AdministratorUserType(), PlainUserType());
}

QString AdministratorUserType() { return QStringLiteral("Administrator"); }
QString PlainUserType() { return QStringLiteral("User"); }

void LockUserSet(kv::db::Connection &db) {
    if (!db.inTransaction()) throw std::logic_error("the user set is locked in a write transaction");
    db.rows(QStringLiteral("SELECT USERID FROM USERS WHERE " KV_LIVE_ROWS " ORDER BY USERID WITH LOCK"));
}

QString UserChangeRefusal(kv::db::Connection &db, const TUserChange &c) {
    if (!db.inTransaction()) throw std::logic_error("a change to the users is checked in its write transaction");
    const bool isNew = c.UserID.isEmpty();
    if (!c.Delete && (isNew || c.Retyped))
        if (QString why = UserTypeRefusal(c.UserType); !why.isEmpty()) return why;
    if (!c.Delete && (isNew || c.Renamed)) {
        if (QString why = UserNameRefusal(c.UserName); !why.isEmpty()) return why;
        if (!LogonNameTakenBy(db, c.UserName, c.UserID).isEmpty()) return LogonNameTakenText();
        // The user's sync copy would lie where another data file is.
        if (const QString dataFile = DataFileNameOfDatabase(db.databasePath()); !dataFile.isEmpty())
            if (QString why = SyncCopyUserClash(dataFile, c.UserName.trimmed()); !why.isEmpty()) return why;
    }
    if (isNew) {
        if (!c.PasswordGiven) return QStringLiteral("A new user needs a password");
        return QString();
    }
    // The last live administrator stays one. The user set is locked first
    // (LockUserSet) and the administrators are read after it, so that of two
    // such changes made at once the later one sees the earlier.
    const bool losesAdmin = c.Delete || (c.Retyped && !IsAdministratorType(c.UserType));
    if (!losesAdmin) return QString();
    LockUserSet(db);
    if (!UserIsAdministrator(db, c.UserID)) return QString();
    // The engine's comparison ignores trailing blanks: what counts is what
    // the sessions count (IsAdministratorType).
    bool another = false;
    for (const QVariantList &r : db.rows(QStringLiteral("SELECT USERID, USERTYPE FROM USERS WHERE USERTYPE = 'Administrator' AND " KV_LIVE_ROWS)))
        another = another || (r[0].toString() != c.UserID && IsAdministratorType(r[1].toString()));
    if (!another)
        return c.Delete ? QStringLiteral("This user is the data file's only administrator and cannot be deleted: "
                                         "make another user an administrator first")
                        : QStringLiteral("This user is the data file's only administrator and stays one: make "
                                         "another user an administrator first");
    return QString();
}

QString ProfileAdminDataFile() { return kv::platform::setting(QStringLiteral("ProfileAdminDataFile")); }

bool IsAdministratorType(const QString &userType) { return userType == AdministratorUserType(); }

bool UserIsAdministrator(kv::db::Connection &db, const QString &userID) {
    if (userID.isEmpty()) return false;
    return IsAdministratorType(
        db.scalar(QStringLiteral("SELECT FIRST 1 USERTYPE FROM USERS WHERE USERID = ? AND " KV_LIVE_ROWS), {userID})
            .toString());
}

QString NoLongerAdministratorText() {
    return QStringLiteral("Only an administrator changes the users, and you are no longer one: nothing was saved");
}

QString LogonUserId(kv::db::Connection &db, const QString &userName) {
    const auto rows = db.rows(QStringLiteral("SELECT FIRST 1 USERID FROM USERS WHERE " KV_LOGON_NAME_MATCHES " AND " KV_LIVE_ROWS
                                             " ORDER BY USERID"),
                              {LogonNameKey(userName)});
    return rows.isEmpty() ? QString() : rows[0][0].toString();
}
