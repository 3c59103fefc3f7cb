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
#include <regex>
#include <vector>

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
// A value from a request as a log shows it: control characters (and line
// and paragraph separators) as \xNN, and no more than
// its first `most` characters, followed by "... (N characters in all)".
QString logValue(const QString &value, qsizetype most = 200);
// The longest text of one log line (logLine).
constexpr qsizetype MaxLogLineChars = 2000;
// One line "program: text" of a host's log (standard error): the text as
// logValue shows it, cut at MaxLogLineChars, so that no request writes more
// than a bounded line.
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

// Whether the body of the request being served went past the host's bound on
// every body (Server) while it was read, which then failed: for a route that
// reads its body itself.
bool BodyReadPastBound();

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

// Threads for tasks, up to a bound (tasks beyond it wait their turn); threads
// beyond keepWarm end after a while without work. A Server serves requests
// on one; the web host runs its streamed calls on another.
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

class ServerConnections;

// The library's server with a connection loop of the host's own. The
// listener admits each connection (its client's share) before any thread
// serves it, and one thread holds every connection that waits: for a TLS
// handshake, for the next request (idle, up to the keep-alive time), for the
// rest of a request's head. A connection takes a serving thread only once its
// head has come whole, for that request, and is handed back after it: no
// idle, silent or slow client holds a thread. Each request must arrive whole
// within the request time from its first byte; stopping the host ends every
// waiting connection at once.
//
// No client holds every connection: a client address has at most perClient
// connections at once (one more is answered 503 and closed, unread); the
// connections waiting for a serving thread are at most four times the
// threads (one more is answered 503); the connections held at once are
// bounded (setMaxHeld; a new one past the bound closes the longest idle one,
// or is answered 503 when none is idle). A connection takes no new request
// once it has lived connectionMs (an answer under way goes on).
//
// A request head is read whole before the library sees it: a head that does
// not end within MaxHeadBytes is answered 431, a header line longer than the
// library takes 431 (a request line 414), and a head the library refuses
// (400) is answered so; each of them ends the connection after its one
// answer, nothing of it read as another request.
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
//
// Every request body, on every route, is read up to one bound, the payload
// length (set_payload_max_length), and no further. The POST routes (Post) are
// the routes that read a body; a request that announces one (Transfer-Encoding,
// or a Content-Length other than 0) to any other route, or a Content-Length
// over the bound to any route, is answered 413 before routing, its body
// unread. A route that reads a body gets no byte past the bound (and the
// chunk framing of a chunked body, BodyFramingBytes): the read fails there and
// is answered 413 (AnswerFailures). A request of a method whose body the
// library would read (POST, PUT, PATCH) that announces no length has none, as
// HTTP has it, never a body read until the client closes. An answer with
// status 413 or "Connection: close" ends the connection after it: nothing
// left of the request is read as another.
class Server : public httplib::Server {
public:
    static constexpr int DefaultPerClient = 64;
    static constexpr qint64 DefaultConnectionMs = 120 * 1000;
    // The longest request head taken.
    static constexpr size_t MaxHeadBytes = 64 * 1024;

    // Throws std::runtime_error when the pipe that wakes the holding thread
    // cannot be made.
    Server(qint64 keepAliveMs, qint64 requestMs, int perClient = DefaultPerClient,
           qint64 connectionMs = DefaultConnectionMs);
    ~Server() override;
    // The threads that serve requests: at most maxThreads at once, keepWarm
    // kept between requests (256 and 8 unless told). Before listening.
    void setThreads(size_t maxThreads, size_t keepWarm);
    // The connections held at once (a quarter of the process's descriptors
    // unless told, 64 to 16,384). Before listening.
    void setMaxHeld(size_t connections);
    // Serves HTTPS with the PEM certificate (chain) and key files; false when
    // they cannot be read or do not match. Before listening.
    bool serveTls(const QString &certificateFile, const QString &keyFile);
    // Counts client addresses with other's share, so that a client's
    // connections to both listeners of a host count together. Before listening.
    void shareClientsWith(const Server &other) { clients_ = other.clients_; }
    // Ends every waiting connection at once and the listening (httplib's
    // stop); any thread, any number of times. The listening returns once
    // every connection has been closed.
    void halt();

    // The library's POST routes, noted as the routes that read a request body.
    Server &Post(const std::string &pattern, Handler handler);
    Server &Post(const std::string &pattern, HandlerWithContentReader handler);
    // The host's own handler before routing: it runs after the body rule.
    Server &set_pre_routing_handler(HandlerWithResponse handler);

protected:
    bool process_and_close_socket(socket_t sock) override;

private:
    friend class ServerConnections;
    // What a chunked body may carry beyond the bound in its framing (chunk
    // sizes and line ends) before its read fails: an eighth of the bound.
    static size_t BodyFramingBytes(size_t bound) { return bound / 8 + 4096; }
    // Whether a route of the request reads a body: a POST to a POST route.
    bool readsBody(const httplib::Request &req) const;
    // Answers 413 a request whose body no route may read (see above); true
    // when it did.
    bool refusedBody(const httplib::Request &req, httplib::Response &res) const;

    std::vector<std::regex> bodyRoutes_;
    HandlerWithResponse hostPreRouting_;
    qint64 keepAliveMs_, requestMs_;
    qint64 connectionMs_;
    std::shared_ptr<ClientShare> clients_;
    std::shared_ptr<SSL_CTX> tls_; // the HTTPS context; none for plain HTTP
    std::unique_ptr<ServerConnections> conns_;
};
} // namespace kv::webhost
