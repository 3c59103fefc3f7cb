/*
 * Serves a web front end over HTTP, and over HTTPS when a certificate and key are present. It
 * offers a front page, public site files, per-session export and invoice downloads, uploads,
 * session endpoints and remote calls to served methods. configure installs the same pre-routing
 * handler and POST routes on each listener. GET requests are answered in the pre-routing handler.
 * POST bodies pass through readBody and answeredBodyFailure before handleCall or
 * handleSessionPost. A cookie token ties requests to SessionStore entries, and currentSession
 * checks each entry against its user again. Calls run under a CallSlot, and a streamed reply hands
 * its parts from the call pool to the response through StreamedCall. bind must come before
 * listening; run and start call it, and stop halts both listeners.
 */
#include "WebHost.h"
#include "CallSlots.h"
#include "Connection.h"
#include "Escape.h"
#include "FileReplace.h"
#include "HostProgram.h"
#include "HttpServe.h"
#include "finance/ExportFiles.h"
#include "finance/InvoicePDF.h"
#include "data/Funcs.h"
#include "KnownFolders.h"
#include "Paths.h"
#include "ServedClasses.h"
#include "RequestVars.h"
#include "Settings.h"
#include "pages/uDialogs.h"
#include "interface/uImportPages.h"
#include "data/UserLogon.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <httplib.h>
#include <list>
#include <stdexcept>
#include <thread>
#include <array>
#include <arpa/inet.h>
#include <fcntl.h>
#include <limits>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kv::webhost {

namespace {

// The cookie that carries the session token: cookieToken reads it and setCookie writes it, so the
// two stay paired.
const char *const CookieName = "KVSESSION";
// The upper bound every thread count option is clamped to: WebThreads, the logon threads and the
// warm thread count of each listener.
constexpr int MaxThreads = 1024;

// Every log line of this file carries the tag "kestrova-web".
void logLine(const QString &text) { kv::webhost::logLine("kestrova-web", text); }

// The token sent in the KVSESSION cookie of the request, looked up in the SessionStore by each
// handler.
QString cookieToken(const httplib::Request &req) { return cookieValue(req, CookieName); }

// A value from a request as an answer shows it: its first 40 characters, and
// "..." when it is longer.
QString shownValue(const QString &value) { return value.size() > 40 ? value.left(40) + QStringLiteral("...") : value; }

// Called with an empty token by /logout and with a freshly created token after a logon.
void setCookie(httplib::Response &res, const QString &token) { setSessionCookie(res, CookieName, token, "Strict"); }

// The methods that check a password; their failures are slowed.
bool checksPassword(const TMethodInfo &m) {
    // The comparison is exact and case-sensitive. These three names are also the only ones
    // afterLogon reacts to, and they are kept off the streamed path.
    return m.Name == QLatin1String("IsValidPassword") || m.Name == QLatin1String("IsServerAdministrator") ||
           m.Name == QLatin1String("IsValidProfAdmin");
}

// The content type a file is sent with, by its suffix.
const char *contentTypeOf(const QString &name) {
    // Searched in order, one entry at a time; the first suffix that matches decides.
    static const std::pair<const char *, const char *> types[] = {
        {"html", "text/html; charset=utf-8"}, {"htm", "text/html; charset=utf-8"},
        {"txt", "text/plain; charset=utf-8"}, {"csv", "text/csv; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},   {"js", "text/javascript; charset=utf-8"},
        {"json", "application/json"},         {"xml", "application/xml"},
        {"png", "image/png"},                 {"gif", "image/gif"},
        {"jpg", "image/jpeg"},                {"jpeg", "image/jpeg"},
        {"svg", "image/svg+xml"},             {"ico", "image/x-icon"},
        {"pdf", "application/pdf"},           {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    };
    // The suffix is the text after the last dot, lowercased: "Report.PDF" gives "pdf", and
    // "a.tar.gz" gives "gz".
    const QString suffix = QFileInfo(name).suffix().toLower();
    for (const auto &[ext, type] : types)
        if (suffix == QLatin1String(ext)) return type;
    // A name with no suffix, or with one not in the table, is sent as plain bytes.
    return "application/octet-stream";
}

// A call whose reply goes out as the method writes it (TBudget::ReplySink):
// the call runs on a thread of the host's call pool and hands its parts
// through a bounded queue to the response. Until the first part the call is
// answered like any other (a failure is a 500); after it, a failure cuts the
// response short. A call whose client has gone ends at its next part; the
// response waits for its end (waitForEnd), so that a connection has at most
// one call on the pool.
class StreamedCall : public std::enable_shared_from_this<StreamedCall> {
public:
    // 4 << 20 is 4194304 bytes. put waits only while the queue is at or over this. One part taken
    // while the queue is below it still goes in whole, so queued_ can pass the limit by up to one
    // part.
    static constexpr qsizetype QueueLimit = 4 << 20; // bytes waiting for the client

    // Runs work (returning the reply's rest, or throwing) on a thread of pool.
    void start(httplib::TaskQueue &pool, std::function<QString(StreamedCall &)> work) {
        // The task holds a shared_ptr to the call, so the call outlives the handler and the
        // response while the work runs. The object must therefore be owned by a shared_ptr, as
        // make_shared does in handleCall.
        pool.enqueue([self = shared_from_this(), work = std::move(work)] {
            QString rest, error;
            // Stays Unexpected unless an EBudgetError supplies its own code; a std::exception
            // keeps it.
            unsigned code = EBudgetError::Unexpected;
            bool ok = false;
            try {
                // While it runs, work may hand out any number of parts through put before it
                // returns the reply's rest.
                rest = work(*self);
                ok = true;
            } catch (const EBudgetError &e) {
                error = e.message();
                code = e.code();
            } catch (const std::exception &e) {
                error = QString::fromUtf8(e.what());
            }
            // The whole outcome is published under one lock before the notify, so any waiter that
            // sees finished_ also sees ok_, rest_, error_ and code_.
            std::lock_guard lock(self->m_);
            self->rest_ = std::move(rest);
            self->error_ = std::move(error);
            self->code_ = code;
            self->ok_ = ok;
            self->finished_ = true;
            self->cv_.notify_all();
        });
    }
    // The sink: waits while the queue is full; throws once the client is gone.
    void put(const QByteArray &part) {
        std::unique_lock lock(m_);
        // Wakes when next frees room or when cancel is called.
        cv_.wait(lock, [&] { return queued_ < QueueLimit || cancelled_; });
        // The throw leaves through the method's ReplySink and is caught in start as a
        // std::exception, so the call then ends with ok_ false.
        if (cancelled_) throw std::runtime_error("the client stopped reading the reply");
        queued_ += part.size();
        parts_.push_back(part);
        // From the first part on, waitForStart answers true, and the handler streams even if the
        // call fails later.
        started_ = true;
        cv_.notify_all();
    }
    // Waits for the first part or the end; true when the reply streams.
    bool waitForStart() {
        std::unique_lock lock(m_);
        // When the call ends without writing any part, started_ stays false and the handler
        // answers the whole reply at once.
        cv_.wait(lock, [&] { return started_ || finished_; });
        return started_;
    }
    // Waits until the call has ended.
    void waitForEnd() {
        std::unique_lock lock(m_);
        // Used by the response's releaser, so the pool thread is free before the connection goes
        // on to another request.
        cv_.wait(lock, [&] { return finished_; });
    }
    // After waitForStart() answered false: the finished call's outcome.
    bool ok() {
        // Like rest(), error() and code() below, this is meaningful only once finished_ is set.
        std::lock_guard lock(m_);
        return ok_;
    }
    QString rest() {
        std::lock_guard lock(m_);
        return rest_;
    }
    QString error() {
        std::lock_guard lock(m_);
        return error_;
    }
    unsigned code() {
        std::lock_guard lock(m_);
        return code_;
    }
    // The next part for the client; last is set with the reply's rest, or
    // false is returned when the call failed after it began streaming.
    bool next(QByteArray &part, bool &last, QString &error) {
        std::unique_lock lock(m_);
        // Queued parts are handed out before the end is reported, so every part written before the
        // call ended reaches the client first.
        cv_.wait(lock, [&] { return !parts_.empty() || finished_; });
        if (!parts_.empty()) {
            part = std::move(parts_.front());
            parts_.pop_front();
            // Freeing room wakes a put waiting on QueueLimit.
            queued_ -= part.size();
            cv_.notify_all();
            last = false;
            return true;
        }
        last = true;
        error = error_;
        // On success the rest goes out as the final part. On failure part is left as it was, and
        // false tells the provider to cut the response short.
        if (ok_) part = rest_.toUtf8();
        return ok_;
    }
    // Called when the response ends, whether it completed or the client went away. Any put waiting
    // or still to come then throws.
    void cancel() {
        std::lock_guard lock(m_);
        cancelled_ = true;
        cv_.notify_all();
    }

private:
    // Guards every field below; every access to them takes it.
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<QByteArray> parts_;
    // Bytes currently in parts_. put adds to it and next subtracts from it.
    qsizetype queued_ = 0;
    // started_: a part has been queued. finished_: the work has returned or thrown. cancelled_:
    // the response has ended. ok_: the work returned.
    bool started_ = false, finished_ = false, cancelled_ = false, ok_ = false;
    QString rest_, error_;
    unsigned code_ = EBudgetError::Unexpected;
};

// A request body read by the host.
struct Body {
    // Name and value pairs in the order the body gave them.
    VarList form;
    // tooLarge is answered with 413 and failed with 400 by answeredBodyFailure.
    bool tooLarge = false;
    bool failed = false; // malformed or cut short
};

} // namespace

// Each setting is read with its default and clamped to its range. HTTPS is turned on only when
// both the certificate file and the key file exist; otherwise httpsPort keeps its default.
HostOptions HostOptions::fromSettings() {
    HostOptions o;
    o.address = kv::platform::setting(QStringLiteral("WebAddress"), o.address).trimmed();
    o.port = WholeNumberSetting(QStringLiteral("WebPort"), o.port, 1, 65535);
    o.siteFolder = kv::platform::webSiteFolder();
    o.certificateFile = kv::platform::webCertificateFile();
    o.keyFile = kv::platform::webCertificateKeyFile();
    if (QFileInfo(o.certificateFile).isFile() && QFileInfo(o.keyFile).isFile())
        o.httpsPort = WholeNumberSetting(QStringLiteral("WebHttpsPort"), 44300, 1, 65535);
    o.threads = WholeNumberSetting(QStringLiteral("WebThreads"), o.threads, 1, MaxThreads);
    // 7 * 24 * 60 = 10080 minutes, so a session lasts one week at most.
    o.sessionMinutes = WholeNumberSetting(QStringLiteral("WebSessionMinutes"), o.sessionMinutes, 1, 7 * 24 * 60);
    // Between 8192 bytes and UploadMaxBytes, since a form body is bounded separately from an
    // upload.
    o.formMaxBytes = WholeNumberSetting(QStringLiteral("WebFormMaxBytes"), int(o.formMaxBytes), 8192, int(UploadMaxBytes));
    // 1 << 30 is 1073741824 bytes, the largest upload that can be configured.
    o.uploadMaxBytes = WholeNumberSetting(QStringLiteral("WebUploadMaxBytes"), int(o.uploadMaxBytes), 1, 1 << 30);
    return o;
}

// Decides whether a call may run. An empty string allows it; any other text is the 403 answer.
// Checks go in order: not logged on, then the wrong data file, then not an administrator.
QString RefusalOf(const TMethodInfo &m, const QStringList &args, const Session *s) {
    switch (m.Access) {
    case TAccess::Public: return {};
    case TAccess::ServerAdmin:
        // Without a session, or in one without the server administrator flag, the call is refused.
        return s && s->serverAdministrator ? QString() : QStringLiteral("%1: server administrators only").arg(m.Name);
    case TAccess::Session:
    case TAccess::FileAdmin: {
        if (!s || s->dataFile.isEmpty()) return QStringLiteral("%1: not logged on").arg(m.Name);
        // DataFileParam is the index of the argument that names a data file. That argument must
        // equal the session's data file exactly, case included. An index past the end gives an
        // empty string, which never matches a logged-on session's non-empty data file.
        if (m.DataFileParam >= 0) {
            const QString file = args.value(m.DataFileParam);
            if (file != s->dataFile)
                return QStringLiteral("%1: not logged on to the data file \"%2\"").arg(m.Name, file);
        }
        if (m.Access == TAccess::FileAdmin && !s->administrator)
            return QStringLiteral("%1: administrators only").arg(m.Name);
        return {};
    }
    }
    // Reached only for an Access value the switch does not list.
    return QStringLiteral("refused");
}

// ---- the host ----

namespace {

// The frame's object context for one request: a wait on another host lends
// the call's slot out.
class RequestContext : public TObjectContext {
public:
    // Holds a reference, so the CallSlot must outlive the context. Both handleCall paths declare
    // the slot first.
    explicit RequestContext(CallSlot &slot) : slot_(slot) {}
    // Counts SetComplete calls made on this request's context.
    void SetComplete() override { ++completed; }
    void WaitOutside(const std::function<void()> &wait) override {
        // Lending the slot while a wait elsewhere blocks lets other calls of the same owner use it
        // meanwhile. Retake's destructor takes it back even when wait throws.
        slot_.lend();
        struct Retake {
            CallSlot &s;
            ~Retake() { s.retake(); }
        } retake{slot_};
        wait();
    }
    int completed = 0;

private:
    CallSlot &slot_;
};

} // namespace

struct WebHost::Impl {
    // Sessions last sessionMinutes * 60000 ms. Connections per client are the smaller of
    // connectionsPerClient and half of maxConnections, at least one: maxConnections 10 with
    // connectionsPerClient 8 gives 5. The pool is sized at two threads per connection.
    explicit Impl(HostOptions o)
        : opts(std::move(o)), sessions(qint64(opts.sessionMinutes) * 60000),
          throttle({}, opts.logonThrottleKeys),
          svr(qint64(opts.keepAliveSeconds) * 1000, qint64(opts.requestSeconds) * 1000,
              std::min(opts.connectionsPerClient, std::max(1, opts.maxConnections / 2)), qint64(opts.connectionSeconds) * 1000),
          callSlots(std::clamp(opts.threads, 1, MaxThreads), std::clamp(opts.threads, 1, MaxThreads) / 2),
          publicSlots(std::clamp(opts.logonThreads, 1, MaxThreads), std::clamp(opts.logonThreads, 1, MaxThreads)),
          callThreads(2 * size_t(std::max(opts.maxConnections, 2)), size_t(std::clamp(opts.threads, 1, MaxThreads))) {}

    HostOptions opts;
    SessionStore sessions;
    LogonThrottle throttle;
    Server svr;
    std::unique_ptr<Server> tls; // the HTTPS listener, when there is one: svr's rules, svr's client share
    CallSlots callSlots, publicSlots; // public calls are all one owner's
    // The threads of the streamed calls, kept between calls: at most one call
    // per connection of either listener, and the slots bound how many run.
    ConnectionPool callThreads;
    // thread runs the HTTP listener when start is used. tlsThread runs the HTTPS listener under
    // both run and start.
    std::thread thread, tlsThread;
    // Held by stop for its whole run.
    std::mutex stopMutex;
    // Stays -1 until bind succeeds. bind returns at once once it is set, and resets it to -1 when
    // HTTPS fails to bind.
    int port = -1;
    int tlsPort = -1;
    // Makes configure run at most once, so routes are never installed twice.
    bool configured = false;
    QStringList ownNames; // names a Host header may give
    // Passed to the guards with each request.
    bool beyondLoopback = false; // listening on more than loopback: remote access is set up

    void configure();
    void configureServer(Server &server);
    // Requests are told apart by the local port they arrived on. Without an HTTPS listener tlsPort
    // is not positive, so no request counts as HTTPS.
    bool onTls(const httplib::Request &req) const { return tlsPort > 0 && req.local_port == tlsPort; }
    // The body of a form route, read up to its bound (tooLarge past it).
    Body readBody(const httplib::Request &req, const httplib::ContentReader &reader) const;
    // Answers a body too large (413) or unreadable (400); false when it is neither.
    bool answeredBodyFailure(const Body &body, httplib::Response &res) const;
    std::optional<Session> currentSession(const QString &token);
    void handleCall(const httplib::Request &req, const Body &body, httplib::Response &res);
    void handleSessionGet(const httplib::Request &req, httplib::Response &res);
    void handleFileGet(const httplib::Request &req, httplib::Response &res, const char *prefix,
                       std::optional<kv::platform::ServedFile> (*open)(const QString &dataFile, const QString &name));
    void handleUpload(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader);
    void handleSiteFile(const httplib::Request &req, httplib::Response &res) const;
    void handleSessionPost(const httplib::Request &req, const Body &body, httplib::Response &res);
    QStringList buildArgs(const TMethodInfo &m, const httplib::Request &req, const VarList &form,
                          const std::optional<Session> &s) const;
    void afterLogon(const TMethodInfo &m, const QStringList &args, const QString &text, const VarList &form,
                    const QString &oldToken, const std::optional<Session> &old, httplib::Response &res);
};

// Runs once from bind. It works out the names a Host header may carry, whether the listen address
// goes beyond loopback, and sets up each listener; the HTTPS one is created only when httpsPort is
// not negative.
void WebHost::Impl::configure() {
    if (configured) return;
    configured = true;
    ownNames = OwnHostNames(opts.address);
    const QString a = opts.address.trimmed().toLower();
    beyondLoopback = !(a.startsWith(QLatin1String("127.")) || a == QLatin1String("localhost") ||
                       a == QLatin1String("::1") || a == QLatin1String("[::1]"));

    configureServer(svr);
    if (opts.httpsPort >= 0) {
        // The HTTPS listener gets the same keep-alive, request, per-client and connection timings
        // as the HTTP one.
        tls = std::make_unique<Server>(qint64(opts.keepAliveSeconds) * 1000, qint64(opts.requestSeconds) * 1000,
                                       std::min(opts.connectionsPerClient, std::max(1, opts.maxConnections / 2)),
                                       qint64(opts.connectionSeconds) * 1000);
        // An unreadable certificate or key stops bind here, before any port is taken.
        if (!tls->serveTls(opts.certificateFile, opts.keyFile))
            throw std::runtime_error(QStringLiteral("Cannot serve HTTPS: the certificate %1 or its key %2 cannot be read")
                                         .arg(opts.certificateFile, opts.keyFile)
                                         .toStdString());
        tls->shareClientsWith(svr);
        configureServer(*tls);
        // The HTTPS listener's sockets are opened with SO_REUSEADDR.
        tls->set_socket_options([](socket_t sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
    }
}

// The routes and policies, the same for the HTTP and the HTTPS listener.
void WebHost::Impl::configureServer(Server &svr) {
    // At least 2, so each listener can hold two connections whatever the setting.
    const size_t maxConnections = size_t(std::max(opts.maxConnections, 2));
    const size_t warm = size_t(std::clamp(opts.threads, 1, MaxThreads));
    svr.setThreads(maxConnections, warm);
    svr.set_tcp_nodelay(true); // answers go out at once, not after a delayed acknowledgement
    // httplib's own limit is the largest of the three bounds, so it never stops a body the file's
    // own checks would accept. If uploadMaxBytes plus its envelope is larger than UploadMaxBytes,
    // the limit follows it.
    svr.set_payload_max_length(
        size_t(std::max({UploadMaxBytes, opts.formMaxBytes, opts.uploadMaxBytes + UploadEnvelopeBytes})));
    // Sent on every response of the listener, the front page and file downloads included.
    svr.set_default_headers({{"X-Content-Type-Options", "nosniff"}, {"X-Frame-Options", "DENY"},
                             {"Cache-Control", "no-store"}});
    // The text that goes with httplib's own too-large refusals.
    AnswerFailures(svr, "kestrova-web", [] {
        return QStringLiteral("The request is too large: this host takes bodies of up to %1 bytes").arg(UploadMaxBytes).toUtf8();
    });
    // Runs before routing; Handled ends the request there. The order is guards, alias redirect,
    // /kv and /kvs redirects, front page, /session, /files/, /invoices/, and then every other GET
    // or HEAD as a site file. So only POST requests reach the routes below.
    svr.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        LeaveRangesToServedFiles(req);
        // The guards get the port of the listener the request came in on, and whether that
        // listener is HTTPS.
        if (RefusedByGuards(req, res, ownNames, onTls(req) ? tlsPort : port, onTls(req), beyondLoopback))
            return httplib::Server::HandlerResponse::Handled;
        if (req.method == "GET" || req.method == "HEAD") {
            // An empty target means the path is no alias, and handling goes on.
            const QByteArray to = FrontPageAliasTarget(qs(req.path), qs(req.get_param_value("data")));
            if (!to.isEmpty()) {
                res.set_redirect(to.toStdString(), 302);
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        const bool get = req.method == "GET" || req.method == "HEAD";
        // The site's addresses under /kv (the desktop's) and /kvs (the local
        // network's) are the site's own: sent on to the same path under "/".
        if (get) {
            // "/kv/app.js?x=1" is redirected to "/app.js?x=1", and "/kv" alone to "/". "/kvx"
            // matches neither the bare prefix nor the prefix plus "/", so it is left alone.
            for (const std::string prefix : {"/kv", "/kvs"}) {
                if (req.path != prefix && req.path.rfind(prefix + "/", 0) != 0) continue;
                const size_t query = req.target.find('?');
                std::string to = req.path.size() > prefix.size() ? req.path.substr(prefix.size()) : "/";
                // req.path carries no query, so the query is taken from the raw target and kept on
                // the redirect.
                if (query != std::string::npos) to += req.target.substr(query);
                res.set_redirect(to, 302);
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        if (get && req.path == "/") {
            const QByteArray page = FrontPage();
            res.set_content(std::string(page.constData(), size_t(page.size())), "text/html; charset=utf-8");
            // The front page may load nothing from elsewhere. Only its inline scripts and styles
            // run, it may connect and frame only its own origin, and no page may frame it.
            res.set_header("Content-Security-Policy",
                           "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                           "connect-src 'self'; form-action 'none'; frame-src 'self'; frame-ancestors 'none'");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (get && req.path == "/session") {
            handleSessionGet(req, res);
            return httplib::Server::HandlerResponse::Handled;
        }
        if (get && req.path.rfind("/files/", 0) == 0) {
            handleFileGet(req, res, "/files/", OpenExportFile);
            return httplib::Server::HandlerResponse::Handled;
        }
        if (get && req.path.rfind("/invoices/", 0) == 0) {
            handleFileGet(req, res, "/invoices/", OpenInvoicePDF);
            return httplib::Server::HandlerResponse::Handled;
        }
        // Every GET or HEAD not matched above, unknown paths included, is answered from the site
        // folder or with 404.
        if (get) {
            handleSiteFile(req, res);
            return httplib::Server::HandlerResponse::Handled;
        }
        // Any other method goes on to httplib's routes.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Two path segments: the first names the served class and the second the method, as read from
    // matches[1] and matches[2] in handleCall.
    svr.Post(R"(/rpc/([^/]+)/([^/]+))",
             [this](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
                 const Body body = readBody(req, reader);
                 // The whole body is read and bounded before any session or method check.
                 if (!answeredBodyFailure(body, res)) handleCall(req, body, res);
             });
    // The upload reads its own body, so the file can go to disk part by part instead of into
    // memory.
    svr.Post("/upload", [this](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
        handleUpload(req, res, reader);
    });
    svr.Post("/session",
             [this](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
                 const Body body = readBody(req, reader);
                 if (!answeredBodyFailure(body, res)) handleSessionPost(req, body, res);
             });
    svr.Post("/logout", [this](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
        // Its body says nothing; one cut short ends the connection.
        const Body body = readBody(req, reader);
        // Whatever is left of a body that was too large or broken would otherwise be read as the
        // next request.
        if (body.tooLarge || body.failed) res.set_header("Connection", "close");
        // The session ends and the cookie is cleared even when the body failed.
        sessions.remove(cookieToken(req));
        setCookie(res, QString());
        answer(res, 200, "ok");
    });
}

// A multipart body is kept part by part, each content becoming its part's value, and bounded by
// UploadMaxBytes across all parts. Any other body is bounded by formMaxBytes and parsed only when
// it is URL-encoded. Any other content type leaves the form empty.
Body WebHost::Impl::readBody(const httplib::Request &req, const httplib::ContentReader &reader) const {
    Body body;
    bool ok = true;
    if (req.is_multipart_form_data()) {
        // A part's content is its value; files come as their contents.
        std::vector<std::pair<std::string, std::string>> parts;
        qint64 total = 0;
        ok = reader(
            [&](const httplib::MultipartFormData &part) {
                // A new part starts with an empty value; the content that follows is appended to
                // it.
                parts.emplace_back(part.name, std::string());
                return true;
            },
            [&](const char *data, size_t n) {
                // Counts the content of all parts together, not of each part.
                total += qint64(n);
                if (total > UploadMaxBytes) {
                    body.tooLarge = true;
                    return false; // read no further: the answer ends the connection
                }
                // Content that comes before any part header is dropped.
                if (!parts.empty()) parts.back().second.append(data, n);
                return true;
            });
        // Runs even after a stop, so a body too large keeps the parts read so far. The caller
        // answers 413 whatever they hold.
        for (const auto &[name, value] : parts) body.form.append({qs(name), qs(value)});
    } else {
        std::string text;
        ok = reader([&](const char *data, size_t n) {
            // Checked before appending, so text never grows past formMaxBytes: with a bound of
            // 8192, 8000 bytes held and a 300-byte chunk, 8300 > 8192 stops the read.
            if (qint64(text.size() + n) > opts.formMaxBytes) {
                body.tooLarge = true;
                return false; // read no further: the answer ends the connection
            }
            text.append(data, n);
            return true;
        });
        // rfind at 0 tests for a prefix, so "application/x-www-form-urlencoded; charset=UTF-8"
        // matches too.
        if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
            body.form = ParseUrlEncoded(QByteArray::fromStdString(text));
    }
    // The reader stopped without either of the bounds above.
    if (!ok && !body.tooLarge) {
        // The host's bound on every body also ends a read.
        if (BodyReadPastBound()) body.tooLarge = true;
        else body.failed = true;
    }
    return body;
}

// Answers 413 for a body past its bound or 400 for a broken one. Only the 400 sets Connection:
// close here.
bool WebHost::Impl::answeredBodyFailure(const Body &body, httplib::Response &res) const {
    if (body.tooLarge) {
        answer(res, 413,
               QStringLiteral("The form is too large: this host takes forms of up to %1 bytes (setting "
                              "WebFormMaxBytes) and uploads of up to %2 bytes")
                   .arg(opts.formMaxBytes)
                   .arg(UploadMaxBytes)
                   .toUtf8());
        return true;
    }
    if (!body.failed) return false;
    // What is left of the body is not read as another request.
    res.set_header("Connection", "close");
    answer(res, 400, "The request body cannot be read");
    return true;
}

// The session of a token, its user looked up again: none when there is no
// session, or when its user has been deleted or has a new password (the
// session then ends); a changed user type is taken over.
std::optional<Session> WebHost::Impl::currentSession(const QString &token) {
    // A session without a data file, one only a server administrator holds, is returned without a
    // user lookup.
    std::optional<Session> s = sessions.find(token);
    if (!s || s->dataFile.isEmpty()) return s;
    const std::optional<TLogonUser> user = FindLogonUser(s->dataFile, s->userId);
    if (!user || user->PasswordStamp != s->passwordStamp) {
        // A server administrator keeps that right and the page variables, but loses the data file
        // and user the session had.
        if (s->serverAdministrator) {
            Session admin;
            admin.serverAdministrator = true;
            admin.pageVars = s->pageVars;
            sessions.update(token, admin);
            return admin;
        }
        sessions.remove(token);
        return std::nullopt;
    }
    // The store is written only when the type or name actually changed.
    if (user->UserType != s->userType || user->UserName != s->userName) {
        s->userType = user->UserType;
        s->userName = user->UserName;
        s->administrator = user->administrator();
        sessions.update(token, *s);
    }
    return s;
}

// Builds each argument in the order of m.Params. The first source that applies wins: IP, the
// session's UserID for the methods listed, the session's Username for a sync copy, a form field, a
// query field, and then the request text RequestStringOf names. Field names match without regard
// to case.
QStringList WebHost::Impl::buildArgs(const TMethodInfo &m, const httplib::Request &req, const VarList &form,
                                     const std::optional<Session> &s) const {
    const std::string &target = req.target;
    const size_t q = target.find('?');
    // The query is parsed from the raw target, the text after the first '?'.
    const QByteArray queryText = q == std::string::npos ? QByteArray() : QByteArray::fromStdString(target.substr(q + 1));
    const VarList query = ParseUrlEncoded(queryText);

    // The first field of that name wins. A field given with an empty value still counts as given.
    auto given = [](const VarList &list, const QString &name) -> std::optional<QString> {
        for (const auto &[n, v] : list)
            if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
        return std::nullopt;
    };

    QStringList args;
    // The record dialogs and the phone's, and the calendar methods, decide by
    // their UserID who is calling (whose rows and which columns a save may
    // write, whose calendars and events are shown or changed): it is always
    // the session's user.
    static const QStringList userIDIsCaller{
        QStringLiteral("DialogGet"),          QStringLiteral("DialogSet"),         QStringLiteral("MobGetDialog"),
        QStringLiteral("MobSetDialog"),       QStringLiteral("LoadEventsSources"), QStringLiteral("LoadCalendarSettings"),
        QStringLiteral("GetGoogleCalendars"), QStringLiteral("GetBadges"),         QStringLiteral("GetCalendars"),
        QStringLiteral("LoadJSONEventsData"), QStringLiteral("UpdateCalendar"),    QStringLiteral("SetCalendarActive"),
        QStringLiteral("GetSubscribeCalendars")};
    // Matched exactly, case included.
    const bool callerIsUserID = userIDIsCaller.contains(m.Name);
    for (const QString &param : m.Params) {
        // Checked first, so no form or query field named IP can replace the client's address.
        if (param == QLatin1String("IP")) {
            args << qs(req.remote_addr);
            continue;
        }
        // Without a session a UserID falls through to the form and the query.
        if (callerIsUserID && param == QLatin1String("UserID") && s) {
            args << s->userId;
            continue;
        }
        // A sync copy belongs to one user: the session's.
        if (m.Session == TSessionKind::SyncCopy && param == QLatin1String("Username") && s) {
            args << s->userName;
            continue;
        }
        if (auto v = given(form, param)) {
            args << *v;
            continue;
        }
        if (auto v = given(query, param)) {
            args << *v;
            continue;
        }
        // The parameter was not given by name: its kind decides what text it gets, and None gives
        // an empty string.
        switch (RequestStringOf(param)) {
        case RequestString::None: args << QString(); break;
        case RequestString::Query: args << AspVarString(JoinRepeated(query)); break;
        case RequestString::Form: args << AspVarString(JoinRepeated(form)); break;
        case RequestString::QueryAndForm:
            args << AspVarString(JoinRepeated(query)) + AspVarString(JoinRepeated(form));
            break;
        case RequestString::Session:
            if (s) {
                // The session's own identity comes first, then its page variables.
                VarList vars{{QStringLiteral("profile"), s->dataFile},
                             {QStringLiteral("userid"), s->userId},
                             {QStringLiteral("username"), s->userName},
                             {QStringLiteral("usertype"), s->userType}};
                vars.append(s->pageVars);
                args << AspVarString(vars);
            } else {
                args << QString();
            }
            break;
        case RequestString::Server: {
            // The server variables are built from the request's line, its headers, both ends of
            // the connection and the site folder.
            RequestInfo r;
            r.method = qs(req.method);
            r.path = qs(req.path);
            r.queryString = QString::fromUtf8(queryText);
            r.protocol = qs(req.version);
            r.host = qs(req.get_header_value("Host"));
            r.userAgent = qs(req.get_header_value("User-Agent"));
            r.referer = qs(req.get_header_value("Referer"));
            r.acceptLanguage = qs(req.get_header_value("Accept-Language"));
            r.contentType = qs(req.get_header_value("Content-Type"));
            r.contentLength = qs(req.get_header_value("Content-Length"));
            r.remoteAddr = qs(req.remote_addr);
            r.remotePort = req.remote_port;
            r.localAddr = qs(req.local_addr);
            r.localPort = req.local_port;
            r.siteFolder = opts.siteFolder;
            args << AspVarString(ServerVariables(r));
            break;
        }
        }
    }
    return args;
}

// Finds the method, or answers 404. It then reads the session, builds the arguments and checks
// access, or answers 403. A password method is throttled before it runs. A session's Plain reply
// is streamed from the call pool; every other call runs on this thread, and afterLogon may set a
// new session cookie.
void WebHost::Impl::handleCall(const httplib::Request &req, const Body &body, httplib::Response &res) {
    // matches[1] is the class segment and matches[2] the method segment of the /rpc route.
    const QString name = qs(req.matches[2]);
    const TMethodInfo *m = FindServedMethod(qs(req.matches[1]), name);
    if (!m) return answer(res, 404, QStringLiteral("Unknown method: %1").arg(name).toUtf8());

    const QString token = cookieToken(req);
    const QString client = qs(req.remote_addr);
    // A bad argument or an over-long value is the request's fault and gets 400 with the detail.
    // Other failures get 500; a public call hides its detail and logs it instead.
    auto fail = [&](const QString &detail, unsigned code) {
        // A value longer than its field is the request's fault, said in plain words.
        if (code == EBudgetError::InvalidArg || detail == ValueTooLongMessage) return answer(res, 400, detail.toUtf8());
        // Only inside a session of the data file does the caller see the detail.
        if (m->Access != TAccess::Public) return answer(res, 500, detail.toUtf8());
        logLine(QStringLiteral("%1 from %2 failed: %3").arg(m->Name, client, logValue(detail)));
        answer(res, 500, "The call failed");
    };

    // A public call is not decided by the session: its user is not looked up.
    std::optional<Session> session;
    try {
        // A public call uses the stored session as is. Any other call goes through currentSession,
        // which may end the session or refresh its user.
        session = m->Access == TAccess::Public ? sessions.find(token) : currentSession(token);
    } catch (const std::exception &e) {
        logLine(QStringLiteral("%1 from %2: the session cannot be checked: %3").arg(m->Name, client, logValue(QString::fromUtf8(e.what()))));
        return answer(res, 500, "The session cannot be checked");
    }
    const QStringList args = buildArgs(*m, req, body.form, session);
    const QString refusal = RefusalOf(*m, args, session ? &*session : nullptr);
    if (!refusal.isEmpty()) return answer(res, 403, refusal.toUtf8());

    // Only a wrong password of a real user counts toward the throttle: its
    // key is the user's stored row (or the server administrator), never the
    // name as sent. What the request got wrong before any password is
    // checked is refused in words and counts nothing.
    QString userKey, addressKey;
    if (checksPassword(*m)) {
        // A parameter the method does not have gives index -1, and args.value(-1) is an empty
        // string.
        auto arg = [&](const char *p) { return args.value(m->Params.indexOf(QLatin1String(p))); };
        const bool toDataFile = m->Name == QLatin1String("IsValidPassword");
        const QString dataFile = arg("DataFromPath");
        bool realUser = false;
        if (toDataFile) {
            // These refusals come before the throttle check, so they never count as failed logons.
            if (dataFile.trimmed().isEmpty()) return answer(res, 400, "No data file was named (DataFromPath is empty)");
            if (!IsLogonDataFile(dataFile))
                return answer(res, 400, QStringLiteral("There is no data file \"%1\"").arg(shownValue(dataFile)).toUtf8());
            // A name no user can have is refused unchecked and uncounted.
            if (arg("Username").trimmed().size() > UserNameMaxChars)
                return answer(res, 400,
                              QStringLiteral("The user name is longer than any user's (%1 characters at most)").arg(UserNameMaxChars).toUtf8());
            std::optional<TLogonUser> user;
            try {
                user = FindLogonUserByName(dataFile, arg("Username"));
            } catch (const std::exception &e) {
                logLine(QStringLiteral("%1 from %2: the user cannot be looked up: %3").arg(m->Name, client, logValue(QString::fromUtf8(e.what()))));
                return answer(res, 500, "The call failed");
            }
            if (user) {
                realUser = true;
                // Keyed by data file and user id, so different spellings of one user's name share
                // one count.
                userKey = LogonThrottle::userKey(QStringLiteral("file:") + dataFile, QStringLiteral("id:") + user->UserID);
            }
        } else {
            // Only the server administrator's name counts as a real user. For IsValidProfAdmin the
            // named data file must also equal the profile admin data file, case aside, and that
            // file must be set.
            realUser = IsServerAdminName(arg("Username")) &&
                       (m->Name != QLatin1String("IsValidProfAdmin") ||
                        (!ProfileAdminDataFile().trimmed().isEmpty() && dataFile.toLower() == ProfileAdminDataFile().toLower()));
            if (realUser) userKey = LogonThrottle::userKey(QStringLiteral("server"), QStringLiteral("administrator"));
        }
        // The wait is checked on the address even for a name that is no real user. Only afterwards
        // is the address dropped from counting.
        addressKey = LogonThrottle::addressKey(client);
        const int wait = throttle.waitSeconds(userKey, addressKey);
        if (wait > 0) {
            res.set_header("Retry-After", std::to_string(wait));
            return answer(res, 429, QStringLiteral("Too many failed logons: try again in %1 seconds").arg(wait).toUtf8());
        }
        // userKey stays empty for such a name as well, so no success or failure is recorded after
        // the call.
        if (!realUser) addressKey.clear(); // nothing of it is counted
    }

    // A session's calls count as its user's (a server administrator's
    // session without a data file as its own).
    const bool isPublic = m->Access == TAccess::Public;
    // Public calls and calls without a session get an empty owner. A server administrator without
    // a data file gets "session:" and the token. Any other session gets the data file, a newline
    // and the user id, so all sessions of one user share one owner.
    const QString owner = isPublic || !session ? QString()
                          : session->dataFile.isEmpty() ? QStringLiteral("session:") + token
                                                        : session->dataFile + u'\n' + session->userId;
    // A session's Plain reply may go out in parts as the method writes it.
    if (!isPublic && m->Result == TResultForm::Plain && !checksPassword(*m)) {
        auto call = std::make_shared<StreamedCall>();
        const QString userId = session ? session->userId : QString();
        // args, userId and owner are captured by value, because the work can go on after
        // handleCall has returned and the response is streaming.
        call->start(callThreads, [this, m, args, userId, owner](StreamedCall &c) {
            // The slot is taken on the pool thread and held until the work returns, so the slots,
            // not the pool size, bound how many calls run.
            CallSlot slot(callSlots, owner);
            RequestContext context(slot);
            TBudget budget(&context);
            budget.CallerUserID = userId;
            // Each part the method writes may block this pool thread in put while the client reads
            // slowly.
            budget.ReplySink = [&c](const QByteArray &part) { c.put(part); };
            return budget.Call(*m, args);
        });
        // No part came before the end, so the call is answered whole, like a normal call, with
        // fail on error.
        if (!call->waitForStart()) {
            if (!call->ok()) return fail(call->error(), call->code());
            return answer(res, 200, ResultBytes(m->Result, call->rest()));
        }
        res.status = 200;
        // httplib calls the provider again and again, and each call sends one part. The releaser
        // runs once the response is over, complete or not.
        res.set_chunked_content_provider(
            "text/plain; charset=utf-8",
            [call, m, client](size_t, httplib::DataSink &sink) {
                QByteArray part;
                bool last = false;
                QString error;
                // Returning false cuts the chunked response short, so the client sees an
                // incomplete reply rather than an error status.
                if (!call->next(part, last, error)) {
                    logLine(QStringLiteral("%1 from %2 failed after its reply began: %3").arg(m->Name, client, logValue(error)));
                    return false;
                }
                // An empty part writes nothing. A failed write means the client has gone, and the
                // releaser will cancel the call.
                if (!part.isEmpty() && !sink.write(part.constData(), size_t(part.size()))) return false;
                // The rest has been written just above, so done closes the chunked body after it.
                if (last) sink.done();
                return true;
            },
            [call](bool) {
                // The call is cancelled and then awaited, so its pool thread is free before this
                // connection can start another call.
                call->cancel();
                call->waitForEnd();
            });
        return;
    }

    // Public calls use their own slots, so logons do not compete with logged-on users' calls.
    CallSlot slot(isPublic ? publicSlots : callSlots, owner);
    try {
        RequestContext context(slot);
        TBudget budget(&context);
        if (session) budget.CallerUserID = session->userId;
        const QString text = budget.Call(*m, args);
        // Only a password method naming a real user sets userKey. "true" in any case counts as a
        // success; any other text counts as a failure.
        if (!userKey.isEmpty()) {
            if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) throttle.succeeded(userKey);
            else throttle.failed(userKey, addressKey);
        }
        // Runs before the answer so a new session cookie goes out with the 200. If it throws, fail
        // answers instead and no cookie is kept.
        afterLogon(*m, args, text, body.form, token, session, res);
        answer(res, 200, ResultBytes(m->Result, text));
    } catch (const EBudgetError &e) {
        // A call that failed checked no password wrong: nothing is counted.
        fail(e.message(), e.code());
    } catch (const std::exception &e) {
        fail(QString::fromUtf8(e.what()), EBudgetError::Unexpected);
    }
}

// Creates a session after a successful logon and sets its cookie. IsValidPassword must reply
// exactly "true", and the two administrator checks exactly "True". Form fields become page
// variables of the new session.
void WebHost::Impl::afterLogon(const TMethodInfo &m, const QStringList &args, const QString &text, const VarList &form,
                               const QString &oldToken, const std::optional<Session> &old,
                               httplib::Response &res) {
    auto arg = [&](const char *p) { return args.value(m.Params.indexOf(QLatin1String(p))); };
    auto takePageVars = [&](Session &s) {
        for (const auto &[name, value] : form) SetPageSessionVar(s, name, value);
    };
    if (m.Name == QLatin1String("IsValidPassword") && text == QLatin1String("true")) {
        // The user is looked up again by name, to fill the session from the stored row.
        const std::optional<TLogonUser> user = FindLogonUserByName(arg("DataFromPath"), arg("Username"));
        if (!user) throw std::runtime_error("the user is gone since the logon");
        Session s;
        s.dataFile = arg("DataFromPath");
        s.userName = user->UserName;
        s.userId = user->UserID;
        s.userType = user->UserType;
        s.administrator = user->administrator();
        s.passwordStamp = user->PasswordStamp;
        // A server administrator who logs on to a data file keeps that right, along with the page
        // variables.
        s.serverAdministrator = old && old->serverAdministrator;
        if (old) s.pageVars = old->pageVars;
        takePageVars(s);
        // The token create returns becomes the new cookie.
        setCookie(res, sessions.create(s, oldToken));
    } else if ((m.Name == QLatin1String("IsServerAdministrator") || m.Name == QLatin1String("IsValidProfAdmin")) &&
               text == QLatin1String("True")) {
        // An administrator logon keeps whatever data file and user the session already had and
        // adds the flag.
        Session s = old ? *old : Session{};
        s.serverAdministrator = true;
        takePageVars(s);
        setCookie(res, sessions.create(s, oldToken));
    }
}

// Answers the current session as JSON, or "{}" when there is none. A failed session check is
// logged and answered as "{}" too, with status 200.
void WebHost::Impl::handleSessionGet(const httplib::Request &req, httplib::Response &res) {
    std::optional<Session> s;
    try {
        s = currentSession(cookieToken(req));
    } catch (const std::exception &e) {
        logLine(QStringLiteral("GET /session from %1: the session cannot be checked: %2")
                    .arg(qs(req.remote_addr), logValue(QString::fromUtf8(e.what()))));
    }
    QString json = QStringLiteral("{}");
    if (s) {
        // Each value is quoted and escaped, so a name with a quote or backslash stays valid JSON.
        auto str = [](const QString &v) { return u'"' + kv::jsonEscape(v) + u'"'; };
        QStringList vars;
        for (const auto &[name, value] : s->pageVars) vars << str(name) + u':' + str(value);
        // The user id and the password stamp are left out of the answer.
        json = QStringLiteral("{\"dataFile\":%1,\"userName\":%2,\"userType\":%3,\"serverAdministrator\":%4,\"pageVars\":{%5}}")
                   .arg(str(s->dataFile), str(s->userName), str(s->userType),
                        s->serverAdministrator ? QStringLiteral("true") : QStringLiteral("false"),
                        vars.join(u','));
    }
    const QByteArray bytes = json.toUtf8();
    res.status = 200;
    res.set_content(std::string(bytes.constData(), size_t(bytes.size())), "application/json; charset=utf-8");
}

// GET /files/<name> and GET /invoices/<name>: an export file or an invoice
// PDF of the session's own data file (`open` opens it in that data file's
// folder by the served-file rule), as an attachment, streamed. Anything else
// (no session, another data file's name, a name that is no plain file name of
// that folder, a file the rule refuses) is not found.
void WebHost::Impl::handleFileGet(const httplib::Request &req, httplib::Response &res, const char *prefix,
                                  std::optional<kv::platform::ServedFile> (*open)(const QString &dataFile,
                                                                                  const QString &name)) {
    std::optional<Session> s;
    try {
        s = currentSession(cookieToken(req));
    } catch (const std::exception &e) {
        logLine(QStringLiteral("GET %1 from %2: the session cannot be checked: %3")
                    .arg(QString::fromLatin1(prefix), qs(req.remote_addr), logValue(QString::fromUtf8(e.what()))));
        return answer(res, 500, "The session cannot be checked");
    }
    // "/files/report.csv" gives "report.csv". Matching the prefix in the pre-routing handler
    // ensures the path is at least that long.
    const QString name = qs(req.path.substr(std::strlen(prefix)));
    std::optional<kv::platform::ServedFile> f =
        s && !s->dataFile.isEmpty() ? open(s->dataFile, name) : std::nullopt;
    if (!f) return answer(res, 404, "Not found");

    const char *type = contentTypeOf(name);
    // The name goes into the header only when it is plain ASCII.
    bool plain = true;
    // isLetterOrNumber also accepts non-ASCII letters, hence the check below 0x80. "Jan
    // report.csv" has a space, so it is sent as a bare "attachment".
    for (QChar c : name)
        plain = plain && (c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_') && c.unicode() < 0x80;
    res.set_header("Content-Disposition",
                   plain ? ("attachment; filename=\"" + name.toStdString() + "\"") : std::string("attachment"));
    sendServedFile(req, res, std::move(*f), type);
}

// GET /<path>: a file of the site folder, public, by the served-file rule
// (OpenSiteFile); anything else is not found.
void WebHost::Impl::handleSiteFile(const httplib::Request &req, httplib::Response &res) const {
    // mid(1) drops the leading "/". With no site folder set, every site path is not found.
    std::optional<kv::platform::ServedFile> f =
        opts.siteFolder.isEmpty() ? std::nullopt : OpenSiteFile(opts.siteFolder, qs(req.path).mid(1));
    if (!f) return answer(res, 404, "Not found");
    // The type follows the path of the opened file rather than the request.
    const char *type = contentTypeOf(f->path());
    sendServedFile(req, res, std::move(*f), type);
}

// Checks the session, the body type and the declared length. It streams the one file part to a
// temporary file in the data folder and checks what arrived. It then works out the target and
// renames the file into the held folder. Every return before the rename removes the temporary
// file.
void WebHost::Impl::handleUpload(const httplib::Request &req, httplib::Response &res,
                                  const httplib::ContentReader &reader) {
    // Every refusal before the body is read ends the connection with it.
    auto refuse = [&](int status, const QString &why) {
        // The body may not have been read yet, and what is left of it must not be read as the next
        // request.
        res.set_header("Connection", "close");
        answer(res, status, why.toUtf8());
    };
    std::optional<Session> s;
    try {
        s = currentSession(cookieToken(req));
    } catch (const std::exception &e) {
        logLine(QStringLiteral("POST /upload from %1: the session cannot be checked: %2")
                    .arg(qs(req.remote_addr), logValue(QString::fromUtf8(e.what()))));
        return refuse(500, QStringLiteral("The session cannot be checked"));
    }
    if (!s || s->dataFile.isEmpty()) return refuse(403, QStringLiteral("Upload: not logged on to a data file"));
    if (!req.is_multipart_form_data()) return refuse(400, QStringLiteral("Upload: the body must be multipart/form-data"));
    const QString tooLarge = QStringLiteral("The file is too large: uploads take files of up to %1 bytes (setting "
                                            "WebUploadMaxBytes)")
                                 .arg(opts.uploadMaxBytes);
    // A missing or non-numeric Content-Length converts to 0 and passes. The byte count while
    // streaming still bounds the file.
    if (qs(req.get_header_value("Content-Length")).toLongLong() > opts.uploadMaxBytes + UploadEnvelopeBytes)
        return refuse(413, tooLarge);

    const QString dataFolder = kv::platform::resolveCaseInsensitive(GetAddrBooksPath() + s->dataFile);
    if (!QFileInfo(dataFolder).isDir()) return refuse(404, QStringLiteral("The data file \"%1\" does not exist").arg(s->dataFile));

    // The file is written beside its folder first, and renamed into place
    // only when it has arrived whole and the upload has been checked.
    const QString part = dataFolder + QStringLiteral("/.upload-") + SessionStore::newToken().left(16) + QStringLiteral(".part");
    QFile file(part);
    // Runs on every return. After a successful rename the temporary path no longer exists, so
    // nothing is removed.
    struct Cleanup {
        QFile &f;
        ~Cleanup() {
            if (f.isOpen()) f.close();
            if (f.exists()) f.remove();
        }
    } cleanup{file};
    VarList fields;
    QString fileName;
    bool inFile = false, sawFile = false, extraFile = false, over = false, writeFailed = false;
    qint64 fileBytes = 0;
    const bool ok = reader(
        [&](const httplib::MultipartFormData &p) {
            // A new header ends the previous part, so later content goes to a field or nowhere.
            inFile = false;
            if (!p.filename.empty()) {
                // A second file part stops the read and is answered 400.
                if (sawFile) {
                    extraFile = true;
                    return false;
                }
                sawFile = inFile = true;
                fileName = qs(p.filename);
                if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                    writeFailed = true;
                    return false;
                }
            } else {
                // A plain field starts with an empty value, filled by the content that follows.
                fields.append({qs(p.name), QString()});
            }
            return true;
        },
        [&](const char *data, size_t n) {
            if (inFile) {
                fileBytes += qint64(n);
                // With uploadMaxBytes 1000, chunks of 600 and 500 bytes reach 1100 > 1000 and stop
                // the read. The 600 bytes already written are removed by Cleanup.
                if (fileBytes > opts.uploadMaxBytes) {
                    over = true;
                    return false;
                }
                if (file.write(data, qint64(n)) != qint64(n)) {
                    writeFailed = true;
                    return false;
                }
            } else if (!fields.isEmpty()) {
                QString &v = fields.last().second;
                // The field's current length plus the chunk's byte count may not pass 1024. Past
                // it the read stops and is answered as an unreadable body.
                if (v.size() + qsizetype(n) > 1024) return false;
                v += QString::fromUtf8(data, qsizetype(n));
            }
            return true;
        });
    // These are tested before ok, because each of them also made the reader return false and needs
    // its own answer.
    if (over) return refuse(413, tooLarge);
    if (writeFailed) {
        logLine(QStringLiteral("POST /upload from %1: %2 cannot be written").arg(qs(req.remote_addr), logValue(part)));
        return refuse(500, QStringLiteral("The upload cannot be written"));
    }
    if (extraFile) return refuse(400, QStringLiteral("Upload: one file per request"));
    if (!ok) return refuse(400, QStringLiteral("The request body cannot be read"));
    if (!sawFile) return refuse(400, QStringLiteral("Upload: no file was sent"));
    // The data is flushed and synced before the rename, so a file that appears under its name is
    // complete on disk.
    if (!file.flush() || ::fsync(file.handle()) != 0) return refuse(500, QStringLiteral("The upload cannot be written"));
    file.close();

    // A form field of that name comes first, then the query string, both matched without regard to
    // case.
    auto field = [&](const char *name) {
        for (const auto &[n, v] : fields)
            if (n.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return v;
        const std::string &target = req.target;
        const size_t q = target.find('?');
        if (q != std::string::npos)
            for (const auto &[n, v] : ParseUrlEncoded(QByteArray::fromStdString(target.substr(q + 1))))
                if (n.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return v;
        return QString();
    };
    QString target;
    std::unique_ptr<kv::platform::HeldFolder> folder;
    try {
        // std::invalid_argument means the request named a target that is not allowed, answered 400
        // with its text. Anything else is logged and answered 500.
        target = UploadTarget(s->dataFile, field("SubDir"), field("accountid"), fileName);
    } catch (const std::invalid_argument &e) {
        return answer(res, 400, QByteArray("Upload refused: ") + e.what());
    } catch (const std::exception &e) {
        logLine(QStringLiteral("POST /upload from %1 failed: %2").arg(qs(req.remote_addr), logValue(QString::fromUtf8(e.what()))));
        return answer(res, 500, "The upload cannot be checked");
    }
    try {
        // Put into place through the folder held open: never through a link.
        folder = HeldUploadFolder(s->dataFile, field("SubDir"), field("accountid"));
    } catch (const std::exception &e) {
        return answer(res, 500, QByteArray("The upload cannot be stored: ") + e.what()); // the folder's refusal
    }
    // Renames the temporary file into the held folder under the target's file name.
    if (!folder->takeFile(part, QFileInfo(target).fileName())) {
        logLine(QStringLiteral("POST /upload from %1: %2 cannot be renamed to %3").arg(qs(req.remote_addr), logValue(part), logValue(target)));
        return answer(res, 500, "The upload cannot be stored");
    }
    // The answer is the stored file's name alone, with no folder.
    answer(res, 200, QFileInfo(target).fileName().toUtf8());
}

// Sets page variables of the session from the form. Each field is checked in order, and the first
// one SetPageSessionVar refuses answers 400. The store is written only after all fields pass, so a
// refused form changes nothing.
void WebHost::Impl::handleSessionPost(const httplib::Request &req, const Body &body, httplib::Response &res) {
    const QString token = cookieToken(req);
    std::optional<Session> s;
    try {
        s = currentSession(token);
    } catch (const std::exception &e) {
        logLine(QStringLiteral("POST /session from %1: the session cannot be checked: %2")
                    .arg(qs(req.remote_addr), logValue(QString::fromUtf8(e.what()))));
        return answer(res, 500, "The session cannot be checked");
    }
    if (!s) return answer(res, 403, "Not logged on");
    for (const auto &[name, value] : body.form) {
        if (!SetPageSessionVar(*s, name, value))
            return answer(res, 400, QStringLiteral("The session keeps only %1 (ScreenWidth a whole number): not \"%2\"")
                                        .arg(PageSessionVarNames().join(QStringLiteral(", ")), name)
                                        .toUtf8());
    }
    sessions.update(token, *s);
    answer(res, 200, "ok");
}

WebHost::WebHost(HostOptions options) : d(std::make_unique<Impl>(std::move(options))) {}

// Stopping in the destructor joins any listener thread before the members are destroyed.
WebHost::~WebHost() { stop(); }

// Binds both listeners once; later calls return the port already bound. An HTTPS port of 0 takes
// any free port, and any other must differ from the HTTP port. If HTTPS cannot bind, the HTTP
// listener is stopped, both ports go back to -1 and the error is thrown.
int WebHost::bind() {
    if (d->port >= 0) return d->port;
    d->configure();
    const std::string host = d->opts.address.toStdString();
    if (d->opts.port < 0 || d->opts.port > 65535)
        throw std::runtime_error(QStringLiteral("Cannot listen on port %1: a port is a whole number from 1 to 65535")
                                     .arg(d->opts.port).toStdString());
    d->port = BindListener(d->svr, d->opts.address, d->opts.port, " (another web host?)");
    if (d->tls) {
        // Cleared so an earlier call's errno is not mistaken for this bind's cause.
        errno = 0;
        if (d->opts.httpsPort == 0) d->tlsPort = d->tls->bind_to_any_port(host);
        else if (d->opts.httpsPort <= 65535 && d->opts.httpsPort != d->port && d->tls->bind_to_port(host, d->opts.httpsPort))
            d->tlsPort = d->opts.httpsPort;
        if (d->tlsPort <= 0) {
            const int err = errno;
            d->tlsPort = -1;
            d->port = -1;
            d->svr.stop();
            throw std::runtime_error(QStringLiteral("Cannot listen for HTTPS on %1:%2%3")
                                         .arg(d->opts.address)
                                         .arg(d->opts.httpsPort)
                                         .arg(err == EADDRINUSE ? QStringLiteral(": the port is in use by another program")
                                                                : QString())
                                         .toStdString());
        }
    }
    return d->port;
}

// Blocks the calling thread on the HTTP listener until it stops, with HTTPS on a thread of its
// own.
void WebHost::run() {
    bind();
    // Turned on before either listener serves a request.
    kv::db::Connection::setPooling(true);
    if (d->tls) d->tlsThread = std::thread([this] { d->tls->listen_after_bind(); });
    d->svr.listen_after_bind();
}

// Like run, but both listeners run on threads. It returns once each is running, or after about 5
// seconds of waiting for each.
void WebHost::start() {
    bind();
    kv::db::Connection::setPooling(true);
    d->thread = std::thread([this] { d->svr.listen_after_bind(); });
    if (d->tls) d->tlsThread = std::thread([this] { d->tls->listen_after_bind(); });
    // Polls every millisecond, up to 5000 times.
    for (int i = 0; i < 5000 && !d->svr.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int i = 0; d->tls && i < 5000 && !d->tls->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void WebHost::stop() {
    // The signal's thread and the destructor may stop the host at once: one
    // after the other, so that no listener thread is joined twice.
    std::lock_guard lock(d->stopMutex);
    // Halting first makes listen return, so the join below can finish.
    d->svr.halt();
    if (d->thread.joinable()) d->thread.join();
    if (d->tls) {
        // A listener that has not begun yet would miss the stop: wait for it first.
        for (int i = 0; d->tlsThread.joinable() && i < 5000 && !d->tls->is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        d->tls->halt();
    }
    // Joined outside the tls check, since run starts this thread only when tls exists.
    if (d->tlsThread.joinable()) d->tlsThread.join();
}

// The bound HTTP port, or -1 before bind and after a failed one.
int WebHost::port() const { return d->port; }
// How much memory the logon throttle's counts take, as its bytes() reports.
qint64 WebHost::logonThrottleBytes() const { return d->throttle.bytes(); }

// Built from the configured address as written and the bound HTTP port.
QString WebHost::url() const { return QStringLiteral("http://%1:%2/").arg(d->opts.address).arg(d->port); }

// -1 when there is no HTTPS listener or it has not been bound.
int WebHost::httpsPort() const { return d->tlsPort; }

// Empty when no HTTPS port has been bound.
QString WebHost::httpsUrl() const {
    return d->tlsPort > 0 ? QStringLiteral("https://%1:%2/").arg(d->opts.address).arg(d->tlsPort) : QString();
}

} // namespace kv::webhost
