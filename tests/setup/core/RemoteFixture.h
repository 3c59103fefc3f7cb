#pragma once
// Peers of the remote-access tests: a small directory server on 127.0.0.1
// that records what it was asked, and a data root whose settings point at it.
#include "TestSupport.h"

#include <QString>
#include <QStringList>
#include <httplib.h>
#include <chrono>
#include <mutex>
#include <thread>

namespace kv::test {

class LocalServer {
public:
    // handler answers every GET; the request target ("/path?query") and the
    // HTTP version are recorded.
    explicit LocalServer(std::function<void(const httplib::Request &, httplib::Response &)> handler) {
        server.Get(".*", [this, handler](const httplib::Request &req, httplib::Response &res) {
            {
                std::lock_guard lock(mu);
                targets << QString::fromStdString(req.target);
                versions << QString::fromStdString(req.version);
            }
            handler(req, res);
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LocalServer() {
        server.stop();
        thread.join();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }
    QStringList seen() {
        std::lock_guard lock(mu);
        return targets;
    }
    QStringList httpVersions() {
        std::lock_guard lock(mu);
        return versions;
    }

    httplib::Server server;
    int port = 0;

private:
    std::thread thread;
    std::mutex mu;
    QStringList targets, versions;
};

// Sets an environment variable for the scope; restores the old value after.
class EnvScope {
public:
    EnvScope(const char *name, const QString &value);
    ~EnvScope();

private:
    QByteArray name_, old_;
    bool had_;
};

// Ends (SIGKILL) the web host of the current data root that a test started,
// should the test stop before it stopped it.
struct WebHostGuard {
    ~WebHostGuard();
};

// The whole text of a file; empty when it cannot be read.
QString fileText(const QString &path);

} // namespace kv::test
