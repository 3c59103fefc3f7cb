#pragma once
// One running desktop program per data root: the first instance holds a lock
// file and listens on a local socket under the data root; a later start hands
// its command line to the first instance over that socket and ends, unless it
// is asked to run as a second instance.
#include <QLockFile>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

class QLocalServer;

namespace kv::desktop {

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // root: the folder of the lock file and the socket (the data root by default).
    explicit TSingleInstance(const QString &root = QString(), QObject *parent = nullptr);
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

// The application title the question names.
QString ApplicationTitle(); // "Kes-Trova"
// The question asked when another instance runs.
QString SecondInstanceQuestion();
// Whether a start that found another instance goes on: without asking when the
// first argument is exactly "IgnoreMultiple", otherwise as the user answers.
bool GoOnAsSecondInstance(const QStringList &arguments, const std::function<bool(const QString &)> &askYesNo);

// The start's decision: true when this process goes on (the first instance,
// or a second one allowed by GoOnAsSecondInstance); otherwise the command line
// has been handed to the first instance, which comes to the front, and this
// process is to end.
bool GoOnWithThisStart(TSingleInstance &single, const QStringList &arguments,
                       const std::function<bool(const QString &)> &askYesNo);

} // namespace kv::desktop
