#pragma once
// What every HTTP program of the system serves through: the connection loop
// over cpp-httplib (a thread per connection up to a bound, idle and slow
// connections closed) and the guards of a request (the Host header and the
// origin of a POST must name this host). The local web host (WebHost.h) and
// the advertisement server (adserver/) stand on it.
#include "ServedFile.h"
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <functional>
#include <httplib.h>
#include <list>
#include <map>
#include <memory>
#include <mutex>

namespace kv::webhost {

// A plain-text answer (UTF-8) with the status.
void answer(httplib::Response &res, int status, const QByteArray &body);
// Answers with a file opened by kv::platform::openServedFile, read in parts
// as the client takes them (never read whole): 200 with the whole file, or,
// for the request's Range header (PlanRanges, ByteRanges.h), 206 with one
// range or multipart/byteranges, or 416; every Content-Range gives the file's
// true size. A Range with If-Range is answered with the whole file.
void sendServedFile(const httplib::Request &req, httplib::Response &res, kv::platform::ServedFile &&file,
                    const char *contentType);
// Byte ranges are answered by sendServedFile alone: the library's own range
// handling (which builds every range of an answer in memory, for any route,
// and gives a streamed answer's size as 0) is turned off for the request.
// Every host calls it first in its pre-routing handler.
void LeaveRangesToServedFiles(const httplib::Request &req);
// The library's text (UTF-8) as a QString.
QString qs(const std::string &s);
// One line "program: text" of a host's log (standard error); control
// characters of the text are shown as blanks.
void logLine(const char *program, const QString &text);

// ---- session cookies ----

// The value of the request's cookie name; empty when it has none.
QString cookieValue(const httplib::Request &req, const char *name);
// Sets the cookie name to token (HttpOnly, Path=/, SameSite as given); an
// empty token ends it (Max-Age=0).
void setSessionCookie(httplib::Response &res, const char *name, const QString &token, const char *sameSite);

// ---- guards ----

// The name and port of a Host header value or of an origin's authority
// (port -1 when none is given); false when it is malformed.
bool splitHostPort(const QString &value, QString &name, int &port);

// An address as a Host header names it: IPv6 addresses in brackets.
QString hostNameOf(const QString &address);
// The names a request to a host listening on address may give in its Host
// header: the address, "localhost", "127.0.0.1", "[::1]" and the machine's
// name (lower case), then the extra names given.
QStringList OwnHostNames(const QString &address, const QStringList &extra = {});
// Whether a Host header's name is an IP address (IPv6 in brackets), not a name.
bool isAddressLiteral(const QString &name);
// Whether the request's Host header names this host: one of ownNames or the
// address the request came to, with no port or with port. With
// addressLiterals (a host listening beyond loopback, where a router may
// forward the computer's public address to it) any IP address is taken too,
// which no DNS rebinding can forge; names are not.
bool AddressedHere(const httplib::Request &req, const QStringList &ownNames, int port, bool addressLiterals = false);
// Whether a POST comes from this host's own pages: no Origin header, or
// "http://" (with https, "https://") one of those names and port; with
// addressLiterals also the very IP address the request's Host header gave.
bool FromOwnOrigin(const httplib::Request &req, const QStringList &ownNames, int port, bool https = false,
                   bool addressLiterals = false);

// The guards every host runs before routing: a request whose Host header is
// not this host's (AddressedHere), or a POST from another site
// (FromOwnOrigin), gets 403 and the connection ends with it, its body never
// read. True when the request was refused so.
bool RefusedByGuards(const httplib::Request &req, httplib::Response &res, const QStringList &ownNames, int port,
                     bool https = false, bool addressLiterals = false);

// The answers of a host's failures: an exception out of a handler is logged
// ("program: METHOD PATH from ADDRESS failed: detail") and answered 500 "The
// request failed"; an error status without a body is answered "Not found"
// (404), tooLarge() (413, when given) or "The request cannot be served".
void AnswerFailures(httplib::Server &svr, const char *program, std::function<QByteArray()> tooLarge = {});

// Binds svr to address and port (0: any free port) with SO_REUSEADDR (a
// restart need not wait for old connections to time out) but never
// SO_REUSEPORT, under which a second host would share the port, and a queue
// of SOMAXCONN waiting connections instead of the library's five. Returns the
// port; throws std::runtime_error "Cannot listen on A:P: the port is in use
// by another program" + inUseNote, or with the system's reason.
int BindListener(httplib::Server &svr, const QString &address, int port, const char *inUseNote = "");

// ---- connections ----

// A thread for every connection, up to a bound; threads beyond keepWarm end
// after a while without work. The web host runs its streamed calls on one too. The library serves a connection on one task for
// its whole keep-alive life, so a fixed pool would let a few idle or slow
// clients hold every thread; the calls themselves are bounded elsewhere.
class ConnectionPool : public httplib::TaskQueue {
public:
    ConnectionPool(size_t maxThreads, size_t keepWarm) : max_(maxThreads), warm_(keepWarm) {}
    ~ConnectionPool() override { shutdown(); }

    void enqueue(std::function<void()> fn) override {
        std::unique_lock lock(mu_);
        jobs_.push_back(std::move(fn));
        if (jobs_.size() > idle_ && live_ < max_) {
            ++live_;
            std::thread([this] { work(); }).detach();
        } else {
            cv_.notify_one();
        }
    }

    void shutdown() override {
        std::unique_lock lock(mu_);
        stopping_ = true;
        cv_.notify_all();
        done_.wait(lock, [this] { return live_ == 0; });
    }

private:
    void work() {
        std::unique_lock lock(mu_);
        for (;;) {
            ++idle_;
            const bool got = cv_.wait_for(lock, std::chrono::seconds(30), [this] { return stopping_ || !jobs_.empty(); });
            --idle_;
            if (jobs_.empty()) {
                if (stopping_ || (!got && live_ > warm_)) break;
                continue;
            }
            std::function<void()> fn = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            fn();
            lock.lock();
        }
        --live_;
        done_.notify_all();
    }

    std::mutex mu_;
    std::condition_variable cv_, done_;
    std::list<std::function<void()>> jobs_;
    size_t max_, warm_;
    size_t live_ = 0, idle_ = 0;
    bool stopping_ = false;
};

// The connections a host serves at once per client address, shared by the
// host's listeners (HTTP and HTTPS): admit() takes one of the address's
// perClient places, false when it has none left; release() gives it back.
class ClientShare {
public:
    explicit ClientShare(int perClient) : perClient_(std::max(1, perClient)) {}
    bool admit(const std::string &client);
    void release(const std::string &client);

private:
    std::mutex mu_;
    std::map<std::string, int> served_;
    int perClient_;
};

// The library's server with a connection loop of the host's own: an idle
// connection is closed after the keep-alive time, each request must arrive
// whole within the request time from its first byte, and stopping the host
// ends every idle connection at once. No client holds every connection: a
// client address has at most perClient connections served at once (one more
// is answered 503 and closed, unread), and a connection takes no new request
// once it has lived connectionMs (an answer under way goes on).
//
// With serveTls() the same loop speaks HTTPS: the TLS handshake must end
// within the request time (the connection counts against its client's share
// while it lasts), and a connection beyond the share is answered 503 once a
// handshake of at most a second has ended, else simply closed.
//
// Range headers are the host's: they are taken out of a request's head before
// the library reads it (which would answer 416 to any it cannot parse, on
// every route) and put back into the request before routing, so the library
// slices no answer and sendServedFile alone plans ranges (PlanRanges).
class Server : public httplib::Server {
public:
    static constexpr int DefaultPerClient = 64;
    static constexpr qint64 DefaultConnectionMs = 120 * 1000;
    // The longest request head whose Range headers are taken out.
    static constexpr size_t MaxHeadBytes = 64 * 1024;

    // Throws std::runtime_error when the pipe that tells the connections of
    // the stop cannot be made.
    Server(qint64 keepAliveMs, qint64 requestMs, int perClient = DefaultPerClient,
           qint64 connectionMs = DefaultConnectionMs);
    ~Server() override;
    // Serves HTTPS with the PEM certificate (chain) and key files; false when
    // they cannot be read or do not match. Before listening.
    bool serveTls(const QString &certificateFile, const QString &keyFile);
    // Counts client addresses with other's share, so that a client's
    // connections to both listeners of a host count together. Before listening.
    void shareClientsWith(const Server &other) { clients_ = other.clients_; }
    // Ends every idle connection at once and the listening (httplib's stop);
    // any thread, any number of times.
    void halt();

protected:
    bool process_and_close_socket(socket_t sock) override;

private:
    // Waits up to the keep-alive time (and no later than endAt) for the first
    // byte of a request; false when none comes, the client has gone or the
    // host stops.
    bool nextRequestComes(int sock, qint64 endAt) const;

    qint64 keepAliveMs_, requestMs_;
    qint64 connectionMs_;
    std::shared_ptr<ClientShare> clients_;
    std::shared_ptr<SSL_CTX> tls_; // the HTTPS context; none for plain HTTP
    int stopPipe_[2] = {-1, -1}; // written once when the host stops
};
} // namespace kv::webhost
