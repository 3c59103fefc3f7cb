#pragma once
// The web host's HTTPS certificate: a self-signed certificate (OpenSSL, P-256
// key, SHA-256, valid 825 days) made at set-up for the names a browser will
// use (the remote address's host, the LAN address, localhost, 127.0.0.1).
// Files: platform's webCertificateFile() and webCertificateKeyFile() (by
// default <data root>/tls/web.crt and web.key; the key owner-only), which the
// web host serves HTTPS with.
#include <QString>
#include <QStringList>

namespace kv::remote {

QString certificatePath();
QString certificateKeyPath();

// Makes a new key and certificate for names (DNS names or IP addresses, the
// first also the subject's CN) and puts both files in place whole. False with
// error on failure (the old files stay).
bool makeSelfSignedCertificate(const QStringList &names, QString *error = nullptr,
                               const QString &certPath = certificatePath(),
                               const QString &keyPath = certificateKeyPath());

// The subject alternative names of a PEM certificate file ("DNS:x", "IP:y");
// empty when it cannot be read.
QStringList certificateNames(const QString &certPath = certificatePath());

} // namespace kv::remote
