#pragma once
// Secrets at rest: the passwords the system must send on (a bank's OFX
// password, the SMTP passwords, a sync password) as the data files keep them.
//
// The stored form is "SB1:" followed by the Base64 of a fresh random 24-byte
// nonce and the libsodium secretbox (XSalsa20-Poly1305) of the text's UTF-8,
// under the key of the setting "SecretKey" (32 bytes written as 64 hexadecimal
// digits; made at random once and kept in the settings file, which only its
// owner can read; never logged). A text of 25 characters takes at most 92
// characters. Two values never share a key stream, and a stored value that was
// changed, or sealed under another key, is refused rather than read.
//
// Values stored before this form are read too: 50 hexadecimal digits are an
// encoded text field (RC4DecodeText), anything else a password kept as typed.
// Every save of a row that holds such a value writes it in the sealed form
// (ResealSecret).
#include <QByteArray>
#include <QString>
#include <stdexcept>

// A stored value that cannot be opened (changed, or sealed under another key).
class ESecretRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The key (32 bytes) from the "SecretKey" setting, made and stored when
// missing. Throws std::runtime_error when the setting does not hold 64
// hexadecimal digits.
QByteArray StoredSecretKey();

// The sealed form of text; an empty text is stored empty.
QString SealSecret(const QString &text);
QString SealSecret(const QString &text, const QByteArray &key);
// The text of a stored value in any of its forms (above); empty gives empty.
// Throws ESecretRefused for a sealed value that does not open.
QString OpenSecret(const QString &stored);
QString OpenSecret(const QString &stored, const QByteArray &key);
// Whether stored is in the sealed form.
bool IsSealedSecret(const QString &stored);
// stored in the sealed form: itself when it already is (or is empty),
// otherwise its text sealed afresh.
QString ResealSecret(const QString &stored);
// The columns that hold stored secrets (names upper-case): GLOBALS
// EMAILPASSWORD and EMAILAUTHPASS, ACCOUNTS OFXUSERPASS, QSITE SYNCPASS.
bool IsSecretColumn(const QString &table, const QString &column);
