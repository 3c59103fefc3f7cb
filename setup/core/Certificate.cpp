/*
 * Makes a self-signed server certificate with OpenSSL, stores its key and certificate as PEM
 * files, and reads the alternative names back from such a file. makeSelfSignedCertificate builds
 * and signs the certificate, renders both objects through pemOf and writes each one with
 * writeWhole. certificateNames reports names in the same "DNS:"/"IP:" form the maker writes.
 * Freer-based unique pointers release the key, the certificates and the BIOs on every return path.
 */
#include "Certificate.h"

#include "FileReplace.h"
#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <memory>

namespace kv::remote {

namespace {

// Applied in seconds below: 825 * 24 * 3600 = 71,280,000 seconds after the moment of signing.
constexpr long ValidDays = 825;

// Turns an OpenSSL free function into a stateless deleter type, so each unique pointer frees its
// object with the matching function and carries nothing extra.
template <typename T, void (*F)(T *)>
struct Freer {
    void operator()(T *p) const { F(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Freer<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;

// Runs write on a memory BIO and copies out what it produced, because that buffer dies with the
// BIO on return. A missing BIO or a write result other than 1 gives an empty array, which callers
// treat as failure.
QByteArray pemOf(const std::function<int(BIO *)> &write) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1) return {};
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, int(n));
}

// Writes to target plus ".part" and only then has moveIntoPlace put that file at target, so target
// never holds a half-written file. A short write removes the part file and leaves target as it
// was.
bool writeWhole(const QString &target, const QByteArray &data, QFileDevice::Permissions perms) {
    const QString part = target + QStringLiteral(".part");
    QFile f(part);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // Access is narrowed before any byte is written, so the data never sits in a file with wider
    // access.
    f.setPermissions(perms);
    if (f.write(data) != data.size()) {
        f.close();
        QFile::remove(part);
        return false;
    }
    f.close();
    return kv::platform::moveIntoPlace(part, target);
}

} // namespace

QString certificatePath() { return kv::platform::webCertificateFile(); }
QString certificateKeyPath() { return kv::platform::webCertificateKeyFile(); }

bool makeSelfSignedCertificate(const QStringList &names, QString *error, const QString &certPath, const QString &keyPath) {
    auto fail = [error](const QString &why) {
        if (error) *error = why;
        return false;
    };
    if (names.isEmpty()) return fail(QStringLiteral("No name for the certificate"));
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key) return fail(QStringLiteral("The certificate's key could not be made"));
    CertPtr cert(X509_new());
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the 128-bit serial positive, so its DER encoding needs no extra
    // sign byte.
    serial[0] &= 0x7F;
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Starting an hour in the past lets a client whose clock is up to an hour behind still accept
    // the certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), ValidDays * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME *subject = X509_get_subject_name(cert.get());
    // Capped at 64 characters, the X.509 limit for a common name; only the first name is used,
    // untrimmed.
    const QByteArray cn = names.first().left(64).toUtf8();
    X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("Kestrova"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(cn.constData()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), subject);
    QStringList alt;
    for (const QString &n : names) {
        const QString t = n.trimmed();
        if (t.isEmpty() || t.contains(u',') || (t.contains(u':') && QHostAddress(t).isNull())) continue;
        alt << (QHostAddress(t).isNull() ? QStringLiteral("DNS:") : QStringLiteral("IP:")) + t;
    }
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    const std::pair<int, QByteArray> exts[] = {
        {NID_subject_alt_name, alt.join(u',').toLatin1()},
        {NID_basic_constraints, "critical,CA:FALSE"},
        {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
        {NID_ext_key_usage, "serverAuth"},
    };
    for (const auto &[nid, value] : exts) {
        // Only the names entry can be empty, when every name was skipped; that extension is then
        // left out.
        if (value.isEmpty()) continue;
        X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.constData());
        if (!ext) return fail(QStringLiteral("The certificate's names could not be set"));
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return fail(QStringLiteral("The certificate could not be signed"));
    const QByteArray keyPem = pemOf([&](BIO *b) {
        return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    const QByteArray certPem = pemOf([&](BIO *b) { return PEM_write_bio_X509(b, cert.get()); });
    if (keyPem.isEmpty() || certPem.isEmpty()) return fail(QStringLiteral("The certificate could not be written"));
    QDir().mkpath(QFileInfo(certPath).absolutePath());
    QDir().mkpath(QFileInfo(keyPath).absolutePath());
    // The key is owner-only; the certificate is also readable by group and others.
    if (!writeWhole(keyPath, keyPem, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        !writeWhole(certPath, certPem, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                           QFileDevice::ReadOther))
        return fail(QStringLiteral("The certificate files could not be written in ") + QFileInfo(certPath).absolutePath());
    return true;
}

QStringList certificateNames(const QString &certPath) {
    QFile f(certPath);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray pem = f.readAll();
    BioPtr bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    CertPtr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) return {};
    QStringList out;
    // The decoded copy belongs to the caller, hence the free below; it is null when the extension
    // is absent, which ends the loop at once.
    auto *sans = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(cert.get(), NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; sans && i < sk_GENERAL_NAME_num(sans); ++i) {
        const GENERAL_NAME *g = sk_GENERAL_NAME_value(sans, i);
        if (g->type == GEN_DNS) {
            out << QStringLiteral("DNS:") + QString::fromLatin1(reinterpret_cast<const char *>(ASN1_STRING_get0_data(g->d.dNSName)));
        } else if (g->type == GEN_IPADD) {
            const ASN1_OCTET_STRING *ip = g->d.iPAddress;
            const QByteArray raw(reinterpret_cast<const char *>(ASN1_STRING_get0_data(ip)), ASN1_STRING_length(ip));
            QHostAddress a;
            if (raw.size() == 4) a.setAddress(quint32((uchar(raw[0]) << 24) | (uchar(raw[1]) << 16) | (uchar(raw[2]) << 8) | uchar(raw[3])));
            else if (raw.size() == 16) a.setAddress(reinterpret_cast<const quint8 *>(raw.constData()));
            out << QStringLiteral("IP:") + a.toString();
        }
    }
    if (sans) GENERAL_NAMES_free(sans);
    return out;
}

} // namespace kv::remote
