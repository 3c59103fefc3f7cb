/*
 * Keeps one instance per data root through a lock file and a local socket beside it. The
 * constructor only fixes the paths, and IsFirst takes the lock without waiting. When it succeeds,
 * a server turns each connection's bytes into CommandLineReceived. A later process that finds the
 * lock held calls HandOver instead.
 */
#include "FirstInstance.h"

#include "KnownFolders.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

namespace kv::platform {

TSingleInstance::TSingleInstance(const QString &root, QObject *parent, const QString &name) : QObject(parent) {
    const QString folder = root.isEmpty() ? dataRoot() : root;
    QDir().mkpath(folder);
    socket_ = folder + u'/' + name + QStringLiteral(".socket");
    lock_ = std::make_unique<QLockFile>(folder + u'/' + name + QStringLiteral(".lock"));
    lock_->setStaleLockTime(0); // a lock left by a process that died is taken over
}

TSingleInstance::~TSingleInstance() {
    if (server_) server_->close();
}

bool TSingleInstance::IsFirst() {
    if (server_) return true;
    if (!lock_->tryLock(0)) return false;
    QLocalServer::removeServer(socket_); // left behind by a process that died
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->listen(socket_);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readChannelFinished, this, [this, s] {
                const QByteArray data = s->readAll();
                // The message is the arguments, each ended by a NUL, read whole once the sender
                // closes its side: "a\0b\0" splits into "a", "b" and "", and the trailing empty
                // part is dropped, while an empty argument inside is kept.
                QStringList args = QString::fromUtf8(data).split(QChar(0), Qt::KeepEmptyParts);
                if (!args.isEmpty() && args.last().isEmpty()) args.removeLast();
                emit CommandLineReceived(args);
            });
        }
    });
    return true;
}

bool TSingleInstance::HandOver(const QStringList &arguments, int timeoutMs) {
    QLocalSocket s;
    s.connectToServer(socket_);
    if (!s.waitForConnected(timeoutMs)) return false;
    QByteArray data;
    for (const QString &a : arguments) data += a.toUtf8() + '\0';
    s.write(data);
    // waitForBytesWritten is false when nothing was left to write, so an empty send queue also
    // counts as delivered.
    const bool written = s.waitForBytesWritten(timeoutMs) || s.bytesToWrite() == 0;
    s.disconnectFromServer();
    if (s.state() != QLocalSocket::UnconnectedState) s.waitForDisconnected(timeoutMs);
    return written;
}

} // namespace kv::platform
