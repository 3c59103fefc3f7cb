#pragma once
// Logon passwords and the server administrator's settings, shared by the
// users, logon and locale methods (uUsers.cpp), the web host and the data-root
// preparation.
#include <QString>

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
// (once normalized) or an empty stored value never matches.
TPasswordMatch CheckLogonPassword(const QString &typed, const QString &stored);

// The server administrator: settings "ServerAdminName" (default "admin") and
// "ServerAdminPassword" (default empty: no server administrator; the value may
// be a hash made by HashLogonPassword). Both compared without regard to letter
// case; an empty password never matches.
bool IsServerAdminLogon(const QString &username, const QString &password);
// The profile administrator's data file: setting "ProfileAdminDataFile"
// (default empty: none).
QString ProfileAdminDataFile();
