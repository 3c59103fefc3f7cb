/*
 * Seals short secrets with libsodium's secretbox under a 32-byte key held as hexadecimal in a
 * setting, and opens them again. StoredSecretKey reads that key and creates it on first use. The
 * one-argument SealSecret and OpenSecret fetch the key, call the overloads that take a key, then
 * wipe their copy. A sealed value is Prefix followed by the Base64 of nonce, MAC and ciphertext.
 * Any value without Prefix is read by openOldForm, and ResealSecret moves such a value into the
 * sealed form.
 */
#include "data/StoredSecret.h"
#include "data/RC4.h"
#include "Settings.h"
#include <QRegularExpression>
#include <QStringList>
#include <sodium.h>

namespace {

const QString KeySetting = QStringLiteral("SecretKey");
const QString Prefix = QStringLiteral("SB1:");

void initSodium() {
    // The static is initialised once per process, so sodium_init runs once; a failed result is
    // kept, and every later call throws again.
    static const int ready = sodium_init();
    if (ready < 0) throw std::runtime_error("libsodium cannot be initialised");
}

QByteArray parseKey(const QString &text) {
    const QString t = text.trimmed();
    // The length test seeds the flag and the loop can only clear it, so 63 digits, or 64 with one
    // non-hex character, both throw before fromHex runs.
    bool hexOnly = t.size() == 2 * int(crypto_secretbox_KEYBYTES);
    for (QChar c : t) hexOnly = hexOnly && ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'));
    if (!hexOnly) throw std::runtime_error("The SecretKey setting must hold 64 hexadecimal digits (a 32-byte key)");
    return QByteArray::fromHex(t.toLatin1());
}

void checkKey(const QByteArray &key) {
    // Both key-taking overloads check this first, so libsodium is never handed a key buffer of
    // another size.
    if (key.size() != int(crypto_secretbox_KEYBYTES)) throw std::invalid_argument("A secret key has 32 bytes");
}

// A value stored before the sealed form.
QString openOldForm(const QString &stored) {
    // Exactly 50 hexadecimal digits, in either case, go to RC4DecodeText; anything else, the empty
    // string included, comes back unchanged.
    static const QRegularExpression encoded(QStringLiteral("^[0-9A-Fa-f]{50}$"));
    return encoded.match(stored).hasMatch() ? RC4DecodeText(stored) : stored;
}

} // namespace

QByteArray StoredSecretKey() {
    initSodium();
    // The lambda makes a random key, writes it as 64 upper-case digits (parseKey accepts either
    // case) and wipes both buffers before returning the text.
    const QString text = kv::platform::settingMadeOnce(KeySetting, [] {
        unsigned char key[crypto_secretbox_KEYBYTES];
        crypto_secretbox_keygen(key);
        char hex[2 * crypto_secretbox_KEYBYTES + 1];
        // sodium_bin2hex writes a terminating zero too, hence the extra byte in hex.
        sodium_bin2hex(hex, sizeof hex, key, sizeof key);
        const QString value = QString::fromLatin1(hex).toUpper();
        sodium_memzero(key, sizeof key);
        sodium_memzero(hex, sizeof hex);
        return value;
    });
    // A key just made passes through parseKey as well, so every source of the setting is checked
    // alike.
    return parseKey(text);
}

QString SealSecret(const QString &text, const QByteArray &key) {
    // Empty text returns empty before the key is touched; OpenSecret gives it back empty through
    // openOldForm.
    if (text.isEmpty()) return QString();
    initSodium();
    checkKey(key);
    QByteArray plain = text.toUtf8();
    // Layout: 24-byte nonce, 16-byte MAC, then ciphertext. A 25-byte UTF-8 text gives 65 bytes,
    // which is 88 Base64 characters, or 92 with Prefix.
    QByteArray box(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(box.data());
    // A fresh random nonce per call makes two seals of one text differ.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char *>(plain.constData()),
                          size_t(plain.size()), nonce, reinterpret_cast<const unsigned char *>(key.constData()));
    // Only the UTF-8 copy is wiped; text belongs to the caller.
    sodium_memzero(plain.data(), size_t(plain.size()));
    return Prefix + QString::fromLatin1(box.toBase64());
}

QString SealSecret(const QString &text) {
    QByteArray key = StoredSecretKey();
    const QString r = SealSecret(text, key);
    sodium_memzero(key.data(), size_t(key.size()));
    return r;
}

bool IsSealedSecret(const QString &stored) { return stored.startsWith(Prefix); }

QString OpenSecret(const QString &stored, const QByteArray &key) {
    if (!IsSealedSecret(stored)) return openOldForm(stored);
    initSodium();
    checkKey(key);
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(Prefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray box = decoded.decoded;
    const qsizetype head = qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
    // Strict decoding fails on any stray character, and a box under 40 bytes cannot hold nonce and
    // MAC; exactly 40 bytes opens to an empty text.
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok || box.size() < head)
        throw ESecretRefused("A stored password is damaged and cannot be read; enter it again");
    const auto *nonce = reinterpret_cast<const unsigned char *>(box.constData());
    QByteArray plain(box.size() - head, '\0');
    // The length passed counts MAC and ciphertext; a nonzero result means the MAC did not match,
    // from altered bytes or another key.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   size_t(box.size()) - crypto_secretbox_NONCEBYTES, nonce,
                                   reinterpret_cast<const unsigned char *>(key.constData())) != 0)
        throw ESecretRefused("A stored password was changed, or stored under another key, and cannot be read; "
                             "enter it again");
    const QString text = QString::fromUtf8(plain);
    sodium_memzero(plain.data(), size_t(plain.size()));
    return text;
}

QString OpenSecret(const QString &stored) {
    // Checked before StoredSecretKey, so old-form values open without reading or creating the key
    // setting.
    if (!IsSealedSecret(stored)) return openOldForm(stored);
    QByteArray key = StoredSecretKey();
    const QString r = OpenSecret(stored, key);
    sodium_memzero(key.data(), size_t(key.size()));
    return r;
}

bool IsSecretColumn(const QString &table, const QString &column) {
    static const QStringList columns{QStringLiteral("GLOBALS.EMAILPASSWORD"), QStringLiteral("GLOBALS.EMAILAUTHPASS"),
                                     QStringLiteral("ACCOUNTS.OFXUSERPASS"), QStringLiteral("QSITE.SYNCPASS")};
    // Both names are trimmed and upper-cased, so (" accounts", "ofxUserPass") matches
    // ACCOUNTS.OFXUSERPASS.
    return columns.contains(table.trimmed().toUpper() + u'.' + column.trimmed().toUpper());
}

QString ResealSecret(const QString &stored) {
    // Empty and already sealed values return unchanged, so repeated calls reseal nothing; others
    // are opened through openOldForm and sealed under the stored key.
    if (stored.isEmpty() || IsSealedSecret(stored)) return stored;
    return SealSecret(OpenSecret(stored));
}
