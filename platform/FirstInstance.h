#pragma once
// One running instance of a program per data root: the first instance holds a
// lock file and listens on a local socket under the data root; a later start
// hands its command line to the first instance over that socket and ends
// (or runs on as a second instance, when the program allows it).
#include <QLockFile>
#include <QObject>
#include <QStringList>
#include <memory>

class QLocalServer;

namespace kv::platform {

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // root: the folder of the lock file and the socket (the data root by
    // default); name: the program's own base name of both (<name>.lock,
    // <name>.socket), so that different programs have their own instance.
    explicit TSingleInstance(const QString &root = QString(), QObject *parent = nullptr,
                             const QString &name = QStringLiteral("kestrova"));
    ~TSingleInstance() override;

    // True when this process is the first instance; it then listens for the
    // command lines of later starts.
    bool IsFirst();
    // Sends the command line to the first instance; true when it was delivered.
    bool HandOver(const QStringList &arguments, int timeoutMs = 3000);

    QString SocketName() const { return socket_; }

signals:
    // A later start's command line (arguments without the program).
    void CommandLineReceived(const QStringList &arguments);

private:
    QString socket_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer *server_ = nullptr;
};

} // namespace kv::platform
