#pragma once
// The user and password service both programs stand on: logon passwords,
// the user-name rule, the data file's users as a session knows them and the
// server administrator's settings. The users, logon and locale methods
// (interface/uUsers.cpp), the web host, the desktop program and the data-root
// preparation use it.
#include <QByteArray>
#include <QString>
#include <optional>

namespace kv::db {
class Connection;
}

// The typed password as it is hashed and checked: trimmed and lower-cased,
// since logons ignore surrounding blanks and letter case.
QString NormalizeLogonPassword(const QString &typed);

// A salted hash of the normalized password (libsodium crypto_pwhash_str, an
// Argon2id string of the form "$argon2id$..."). Throws std::invalid_argument
// when the password is empty once normalized.
QString HashLogonPassword(const QString &typed);

// True for a stored value made by HashLogonPassword.
bool IsPasswordHash(const QString &stored);

enum class TPasswordMatch {
    No,
    Yes,
    // The stored value is an old clear-text password that matches; the caller
    // replaces it by its hash.
    YesClearText,
};
// Checks a typed password against the stored value. An empty typed password
// (once normalized) or an empty stored value never matches. Every check of a
// non-empty typed password costs one hash check, also when there is no stored
// hash (an unknown user: pass an empty stored value), so that the time taken
// does not tell whether a user exists. At most LogonHashChecksAtOnce hash
// checks or hashings run at once in the process; the others wait.
TPasswordMatch CheckLogonPassword(const QString &typed, const QString &stored);
constexpr int LogonHashChecksAtOnce = 2;

// Passwords compared exactly as typed, blanks and letter case included (the
// advertisers'). Their hashes are those of HashLogonPassword made of the
// typed text itself, marked "$exact" in front so that a hash of the older,
// normalizing rule is told apart. Throws std::invalid_argument for an empty
// password.
QString HashExactPassword(const QString &typed);
// Yes: stored is an exact hash of typed. YesClearText: stored was made under
// the older rule (a HashLogonPassword hash, or a clear text) and typed
// matches it by that rule; the caller then stores HashExactPassword(typed) in
// its place, so that from then on the password as typed at that sign-in is
// the one compared exactly. No otherwise, and for an empty typed password.
// Costs one hash check whatever stored holds, as CheckLogonPassword does.
TPasswordMatch CheckExactPassword(const QString &typed, const QString &stored);

// What the hash checks and hashings of this process have done so far.
struct TLogonHashStats {
    quint64 Checks = 0; // hash checks and hashings done
    int MostAtOnce = 0; // the most that ran at the same time
};
TLogonHashStats LogonHashStats();

// User names: two names are the same user when they are equal trimmed and
// lower-cased, on the web and the desktop alike. LogonNameKey is the form
// bound to KV_LOGON_NAME_MATCHES, the condition on USERS that finds it.
QString LogonNameKey(const QString &name);
// The longest user name a USERS row holds (USERNAME); a longer name, trimmed,
// is no user's.
constexpr int UserNameMaxChars = 40;
#define KV_LOGON_NAME_MATCHES "LOWER(TRIM(USERNAME)) = ?"
// The USERID of a live USERS row of db whose name is the same as name, other
// than the row exceptUserId (empty: any row); empty when the name is free.
// Runs on db's current transaction when one is open.
QString LogonNameTakenBy(kv::db::Connection &db, const QString &name, const QString &exceptUserId = QString());
// The refusal of a name already taken by another user.
QString LogonNameTakenText();

// The refusal of a user name, in plain words; empty when the name may be
// stored. A name is not empty (blanks alone count as empty) and holds no
// "/", "\\", "..", ":", line break or other control character, and is not
// "." (it names the user's folders and sync copies: the one name rule of
// the logon, the users' pages and the sync folders).
QString UserNameRefusal(const QString &name);
// The two user types the system knows, as stored.
QString AdministratorUserType();
QString PlainUserType();
// Why a USERTYPE may not be stored (anything but the two, exactly), in plain
// words; empty when it may.
QString UserTypeRefusal(const QString &userType);

// One change to a data file's users, as the web's user pages and the
// desktop's user editor make it.
struct TUserChange {
    QString UserID;          // the user changed or deleted; empty: a new user
    bool Delete = false;     // the user is deleted
    bool Renamed = false;    // UserName is stored (always for a new user)
    QString UserName;
    bool Retyped = false;    // UserType is stored (always for a new user)
    QString UserType;
    bool PasswordGiven = false; // a password is stored (a new user needs one)
};
// The one rule of both programs for a change to USERS: the refusal in plain
// words, empty when the change may be made. Refused: a name UserNameRefusal
// refuses or another live user has (LogonNameTakenText); a type stored that
// UserTypeRefusal refuses; a name whose sync copy would lie in a folder
// that is no such copy (SyncCopyUserClash); a new user without a
// password; and a change that would leave the data file with no live
// administrator (the last one demoted or deleted). Runs in the caller's
// write transaction, which must be open: a change that may take an
// administrator away locks the user set first (LockUserSet) and reads the
// administrators after it, so that two changes made at once (in either
// program) never both take the last two administrators away; the later one
// waits and is refused. The caller makes the change in the same
// transaction, after this.
QString UserChangeRefusal(kv::db::Connection &db, const TUserChange &change);

// Locks every live USERS row, in USERID order, until the caller's write
// transaction (which must be open) ends: the first statement of a writer
// that decides on the users (UserChangeRefusal, a user's delete).
void LockUserSet(kv::db::Connection &db);

// Whether a USERS row's USERTYPE makes its user the data file's administrator.
bool IsAdministratorType(const QString &userType);
// Whether the live USERS row of userID in db is an administrator's; false for
// an empty userID or no such user.
bool UserIsAdministrator(kv::db::Connection &db, const QString &userID);
// The refusal of a change to the users by a caller who is no longer a live
// administrator.
QString NoLongerAdministratorText();
// The USERID of the live user of that logon name (LogonNameKey); empty when none.
QString LogonUserId(kv::db::Connection &db, const QString &userName);

// A user of a data file as the web host's session knows it.
struct TLogonUser {
    QString UserID, UserName, UserType;
    QByteArray PasswordStamp; // a digest of the stored password value
    bool administrator() const { return IsAdministratorType(UserType); }
};
// The USERS row (not DELETED) with this USERID of the data file, by one
// indexed lookup on an attachment of the pool; none when there is no such
// user. Throws when the data file cannot be opened.
std::optional<TLogonUser> FindLogonUser(const QString &dataFile, const QString &userId);
// The same for the first USERS row whose user name is the same as userName
// (LogonNameKey).
std::optional<TLogonUser> FindLogonUserByName(const QString &dataFile, const QString &userName);

// The server administrator: settings "ServerAdminName" (default "admin") and
// "ServerAdminPassword" (default empty: no server administrator; the value may
// be a hash made by HashLogonPassword). Both compared without regard to letter
// case; an empty password never matches.
bool IsServerAdminLogon(const QString &username, const QString &password);
// Whether username is the server administrator's name (compared as
// IsServerAdminLogon compares it) and there is a server administrator (a
// password is set).
bool IsServerAdminName(const QString &username);
// Whether dataFile names a data file users log on to: a plain name of a
// folder of the profiles root that holds its database, not a sync copy.
bool IsLogonDataFile(const QString &dataFile);
// The profile administrator's data file: setting "ProfileAdminDataFile"
// (default empty: none).
QString ProfileAdminDataFile();
