/*
 * Serves the advertisement server over HTTP on a Server built from AdsHostOptions. Routes lead to
 * the directory server's UpdateIP report and e-mail redirect, the click counter, the ad block,
 * campaign pictures, the advertiser pages and an /rpc/class/method endpoint that calls TAds
 * methods by name. Impl holds the state the routes share: the cookie session store, the sign-in
 * throttle, and the hourly limits on charged clicks and on mails. It also implements
 * AdsPageServices so the advertiser pages use that same state. bind() configures the routes once
 * and binds. run() then listens on the calling thread, and start() listens on its own thread,
 * which stop() halts and joins.
 */
#include "AdsHost.h"
#include "AdsPages.h"
#include "AdsRules.h"
#include "AdsSettings.h"
#include "ClassRegistry.h"
#include "Connection.h"
#include "HostProgram.h"
#include "HttpServe.h"
#include "LogonThrottle.h"
#include "RequestVars.h"
#include "Sessions.h"
#include "uInterfaceAds.h"
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kv::adserver {

using namespace kv::webhost;

namespace {

// The session cookie's name, read by cookieToken and written by setCookie.
const char *const CookieName = "KVADS";
// One hour: the window in which chargedClicks allows one charge per client address and campaign.
constexpr qint64 ClickWindowMs = 3600 * 1000;
constexpr int MailsPerAddressPerHour = 10;
constexpr int MailsPerEmailPerHour = 3;

// Writes a log line under the "velmquay" tag.
void logLine(const QString &text) { kv::webhost::logLine("velmquay", text); }

// Parses only the part of the raw target after the first '?'. A target without one gives an empty
// list.
VarList queryOf(const httplib::Request &req) {
    const size_t q = req.target.find('?');
    return q == std::string::npos ? VarList() : ParseUrlEncoded(QByteArray::fromStdString(req.target.substr(q + 1)));
}

// Multipart bodies contribute only their fields without a file name; uploads are skipped.
// URL-encoded bodies are recognized by the Content-Type prefix. Any other body yields no form
// variables.
VarList formOf(const httplib::Request &req) {
    VarList form;
    if (req.is_multipart_form_data()) {
        for (const auto &[name, file] : req.files)
            if (file.filename.empty()) form.append({qs(name), qs(file.content)});
    } else if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
        form = ParseUrlEncoded(QByteArray::fromStdString(req.body));
    }
    return form;
}

// Matches names without regard to case and returns the first match, so a repeated name yields its
// first value. An absent name gives nullopt, which is different from a name given with an empty
// value.
std::optional<QString> given(const VarList &list, const QString &name) {
    for (const auto &[n, v] : list)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return std::nullopt;
}

// The methods whose answer (an advertiser's id) signs in.
bool signsIn(const TAdsMethodInfo &m) {
    return m.Name == QLatin1String("CheckCredentials") || m.Name == QLatin1String("IsValidPassword");
}

} // namespace

// Reads the AdsPort setting, passing the built-in port as the fallback and bounds of 1 to 65535.
AdsHostOptions AdsHostOptions::fromSettings() {
    AdsHostOptions o;
    o.address = AdsAddress();
    o.port = WholeNumberSetting(QStringLiteral("AdsPort"), o.port, 1, 65535);
    o.hostNames = AdsHostNames();
    return o;
}

// The constructor converts minutes and seconds to milliseconds. The per-client connection cap is
// limited to half the total, with a minimum of 1; for example, maxConnections 10 and
// connectionsPerClient 8 give min(8, 5) = 5.
struct AdsHost::Impl : AdsPageServices {
    explicit Impl(AdsHostOptions o)
        : opts(std::move(o)), sessions(qint64(opts.sessionMinutes) * 60000),
          svr(qint64(opts.keepAliveSeconds) * 1000, qint64(opts.requestSeconds) * 1000,
              std::min(opts.connectionsPerClient, std::max(1, opts.maxConnections / 2)), qint64(opts.connectionSeconds) * 1000) {}

    // Must stay declared first. Members are initialized in declaration order, and the initializers
    // of sessions, throttle, the limits and svr all read opts.
    AdsHostOptions opts;
    SessionStore sessions;
    LogonThrottle throttle{{}, opts.limitKeys};
    // A click is charged once per client address and campaign an hour.
    ActionLimit chargedClicks{1, ClickWindowMs, {}, opts.limitKeys};
    // Mails sent (sign-up confirmations, temporary passwords): a client
    // address and an e-mail address each have a few an hour.
    ActionLimit mailsPerAddress{MailsPerAddressPerHour, 3600 * 1000, {}, opts.limitKeys};
    ActionLimit mailsPerEmail{MailsPerEmailPerHour, 3600 * 1000, {}, opts.limitKeys};
    Server svr;
    std::thread thread;
    // Stays -1 until bind() succeeds. bind() uses it to tell whether it has already run, and the
    // pre-routing guard reads it on each request.
    int port = -1;
    // Filled by configure() and checked by the guards of every request before routing.
    QStringList ownNames;

    void configure();
    void handleRpc(const httplib::Request &req, httplib::Response &res);
    QStringList buildArgs(const TAdsMethodInfo &m, const httplib::Request &req, const std::optional<Session> &s) const;
    // The picture name of the advertiser adverid by the served-file rule
    // (openServedFile), handed the pictures' root: a picture folder that is
    // a link leading out of it serves nothing.
    void sendPicture(const httplib::Request &req, const QString &adverid, const QString &name, httplib::Response &res) const;

    // ---- AdsPageServices ----
    std::optional<Session> session(const httplib::Request &req) override { return sessions.find(cookieToken(req)); }
    // Hands the request's current token to the store and sets the cookie to the token that create
    // returns.
    void startSession(const httplib::Request &req, httplib::Response &res, const Session &s) override {
        setCookie(res, sessions.create(s, cookieToken(req)));
    }
    // Removes the session and sets an empty cookie token.
    void endSession(const httplib::Request &req, httplib::Response &res) override {
        sessions.remove(cookieToken(req));
        setCookie(res, QString());
    }
    // Lets the advertiser pages call methods marked Page, which handleRpc refuses. Values in extra
    // replace the built argument whose parameter name matches exactly; other names are ignored.
    QString call(const QString &method, const httplib::Request &req, const std::optional<Session> &s,
                 const VarList &extra) override {
        const TAdsMethodInfo *m = FindAdsMethod(method);
        if (!m) throw EAdsError(QStringLiteral("Unknown method: %1").arg(method));
        QStringList args = buildArgs(*m, req, s);
        for (const auto &[name, value] : extra) {
            const qsizetype i = m->Params.indexOf(name);
            if (i >= 0) args[i] = value;
        }
        TAds ads;
        ads.ServerAdministrator = s && s->serverAdministrator;
        return ads.CallByName(m->Name, args);
    }
    // A throttled user or address is refused before the credentials are checked. CheckCredentials
    // answers the string "false" on failure, which is turned into an empty id for the caller.
    QString signIn(const httplib::Request &req, const QString &username, const QString &password, QString &refusal) override {
        const QString userKey = LogonThrottle::userKey(QStringLiteral("advertiser"), username);
        const QString addressKey = LogonThrottle::addressKey(qs(req.remote_addr));
        if (const int wait = throttle.waitSeconds(userKey, addressKey); wait > 0) {
            refusal = QStringLiteral("Too many failed sign-ins: try again in %1 seconds").arg(wait);
            return {};
        }
        TAds ads;
        const QString id = ads.CheckCredentials(QString(), username, password);
        if (id == QLatin1String("false")) throttle.failed(userKey, addressKey);
        else throttle.succeeded(userKey);
        return id == QLatin1String("false") ? QString() : id;
    }
    QString siteUrl() const override { return GetRegPaths().DataAdPath; }
    // Returns 0 once one mail is reserved for both the client address and the e-mail address;
    // otherwise it returns the seconds to wait. If a take fails even though both waits were 0 (a
    // concurrent reservation), it returns at least 1. The address reservation is given back so the
    // two counts stay equal.
    int reserveMail(const httplib::Request &req, const QString &email) override {
        const QStringList client{LogonThrottle::addressKey(qs(req.remote_addr))}, to{mailKey(email)};
        const int wait = std::max(mailsPerAddress.waitSeconds(client), mailsPerEmail.waitSeconds(to));
        if (wait > 0) return wait;
        // Reserved for both or for neither.
        if (!mailsPerAddress.take(client)) return std::max(1, mailsPerAddress.waitSeconds(client));
        if (!mailsPerEmail.take(to)) {
            mailsPerAddress.giveBack(client);
            return std::max(1, mailsPerEmail.waitSeconds(to));
        }
        return 0;
    }
    // Returns the reservation made by reserveMail when the mail could not be sent, so that attempt
    // does not count.
    void mailNotSent(const httplib::Request &req, const QString &email) override {
        mailsPerAddress.giveBack({LogonThrottle::addressKey(qs(req.remote_addr))});
        mailsPerEmail.giveBack({mailKey(email)});
    }
    // Trims and lower-cases the address, so case and blank variants of one address share the
    // hourly count.
    static QString mailKey(const QString &email) { return QStringLiteral("mail\n") + email.trimmed().toLower(); }

    static QString cookieToken(const httplib::Request &req) { return cookieValue(req, CookieName); }
    static void setCookie(httplib::Response &res, const QString &token) { setSessionCookie(res, CookieName, token, "Lax"); }
};

// Builds one argument per entry of m.Params, in order, because CallByName takes them by position.
// Parameters that RequestStringOf classifies receive a whole ASP-style variable string. Other
// parameters receive the named form value, else the query value, else an empty string.
QStringList AdsHost::Impl::buildArgs(const TAdsMethodInfo &m, const httplib::Request &req,
                                     const std::optional<Session> &s) const {
    const VarList query = queryOf(req), form = formOf(req);
    QStringList args;
    for (const QString &param : m.Params) {
        // The client address is always taken from the socket, never from the request's variables.
        if (param == QLatin1String("IP")) {
            args << qs(req.remote_addr);
            continue;
        }
        // The signed-in advertiser is the session's, never the request's.
        if (param == QLatin1String("adverid")) {
            args << (s ? s->userId : QString());
            continue;
        }
        switch (RequestStringOf(param)) {
        case RequestString::Query: args << AspVarString(JoinRepeated(query)); continue;
        case RequestString::Form: args << AspVarString(JoinRepeated(form)); continue;
        case RequestString::QueryAndForm:
            // Query variables come first, followed by form variables, joined in one string.
            args << AspVarString(JoinRepeated(query)) + AspVarString(JoinRepeated(form));
            continue;
        case RequestString::Session:
            // Carries only the session's adverid and username; an empty string is passed without a
            // session.
            args << (s ? AspVarString({{QStringLiteral("adverid"), s->userId}, {QStringLiteral("username"), s->userName}})
                       : QString());
            continue;
        case RequestString::Server: {
            RequestInfo r;
            r.method = qs(req.method);
            r.path = qs(req.path);
            r.host = qs(req.get_header_value("Host"));
            r.userAgent = qs(req.get_header_value("User-Agent"));
            r.remoteAddr = qs(req.remote_addr);
            r.remotePort = req.remote_port;
            r.localAddr = qs(req.local_addr);
            r.localPort = req.local_port;
            args << AspVarString(ServerVariables(r));
            continue;
        }
        case RequestString::None: break;
        }
        // A form value wins over a query value of the same name.
        if (auto v = given(form, param)) args << *v;
        else if (auto q = given(query, param)) args << *q;
        else args << QString();
    }
    return args;
}

void AdsHost::Impl::handleRpc(const httplib::Request &req, httplib::Response &res) {
    // The advertisement server's one class, by coclass or ProgID.
    const kv::platform::ComClass *cls = kv::platform::FindComClass(qs(req.matches[1]));
    if (!cls || cls->Name != QLatin1String("Ads"))
        return answer(res, 404, QStringLiteral("Unknown class: %1").arg(qs(req.matches[1])).toUtf8());
    const QString name = qs(req.matches[2]);
    const TAdsMethodInfo *m = FindAdsMethod(name);
    if (!m) return answer(res, 404, QStringLiteral("Unknown method: %1").arg(name).toUtf8());
    const QString token = cookieToken(req);
    std::optional<Session> s = sessions.find(token);
    // The access rules: Public methods need nothing. Page methods are refused here and are reached
    // only through call(). Advertiser methods need a session with a user id. ServerAdmin methods
    // need the session's administrator flag.
    switch (m->Access) {
    case TAdsAccess::Public: break;
    case TAdsAccess::Page: return answer(res, 403, QStringLiteral("%1: only the server's own pages call it").arg(m->Name).toUtf8());
    case TAdsAccess::Advertiser:
        if (!s || s->userId.isEmpty()) return answer(res, 403, QStringLiteral("%1: not signed in").arg(m->Name).toUtf8());
        break;
    case TAdsAccess::ServerAdmin:
        if (!s || !s->serverAdministrator)
            return answer(res, 403, QStringLiteral("%1: server administrators only").arg(m->Name).toUtf8());
        break;
    }
    const QStringList args = buildArgs(*m, req, s);
    // Returns the argument built for the named parameter. A name that is not a parameter gives
    // index -1, and args.value(-1) then gives an empty string.
    auto arg = [&](const char *p) { return args.value(m->Params.indexOf(QLatin1String(p))); };
    QString userKey, addressKey;
    // The sign-in methods and IsServerAdministrator are throttled per user and address before they
    // run. IsValidPassword takes the user name from the last Username in its session-variables
    // argument; the others take their Username parameter.
    if (signsIn(*m) || m->Name == QLatin1String("IsServerAdministrator")) {
        const QString user = m->Name == QLatin1String("IsValidPassword") ? ReadRequestVarLast(QStringLiteral("Username"), arg("MySesVars"))
                                                                          : arg("Username");
        userKey = LogonThrottle::userKey(signsIn(*m) ? QStringLiteral("advertiser") : QStringLiteral("server"), user);
        addressKey = LogonThrottle::addressKey(qs(req.remote_addr));
        if (const int wait = throttle.waitSeconds(userKey, addressKey); wait > 0) {
            res.set_header("Retry-After", std::to_string(wait));
            return answer(res, 429, QStringLiteral("Too many failed sign-ins: try again in %1 seconds").arg(wait).toUtf8());
        }
    }
    try {
        TAds ads;
        ads.ServerAdministrator = s && s->serverAdministrator;
        const QString text = ads.CallByName(m->Name, args);
        // Any answer other than "false" is taken as the advertiser's id. The new session copies
        // the old one, so an administrator flag survives, and the cookie is reissued.
        if (signsIn(*m)) {
            if (text == QLatin1String("false")) {
                throttle.failed(userKey, addressKey);
            } else {
                throttle.succeeded(userKey);
                Session n = s ? *s : Session{};
                n.userId = text;
                n.userName = arg("Username");
                setCookie(res, sessions.create(n, token));
            }
        } else if (m->Name == QLatin1String("IsServerAdministrator")) {
            // Only the exact answer "True" marks the session as a server administrator; any other
            // answer counts as a failed sign-in.
            if (text == QLatin1String("True")) {
                throttle.succeeded(userKey);
                Session n = s ? *s : Session{};
                n.serverAdministrator = true;
                setCookie(res, sessions.create(n, token));
            } else {
                throttle.failed(userKey, addressKey);
            }
        }
        answer(res, 200, text.toUtf8());
    } catch (const std::exception &e) {
        const QString detail = dynamic_cast<const EAdsError *>(&e) ? static_cast<const EAdsError &>(e).message()
                                                                   : QString::fromUtf8(e.what());
        // A Public method's failure is logged and answered with a fixed message. Other callers
        // receive the error's detail.
        if (m->Access == TAdsAccess::Public) {
            logLine(QStringLiteral("%1 from %2 failed: %3").arg(m->Name, qs(req.remote_addr), logValue(detail)));
            return answer(res, 500, "The call failed");
        }
        answer(res, 500, detail.toUtf8());
    }
}

void AdsHost::Impl::sendPicture(const httplib::Request &req, const QString &adverid, const QString &name,
                                 httplib::Response &res) const {
    // Trailing slashes are trimmed but "/" is kept, so "/srv/img//" becomes "/srv/img".
    QString root = GetRegPaths().ImgPath;
    while (root.size() > 1 && root.endsWith(u'/')) root.chop(1);
    std::optional<kv::platform::ServedFile> f =
        kv::platform::openServedFile(root, root + u'/' + adverid + u'/' + name, kv::platform::ServedFolder::Route);
    if (!f) return answer(res, 404, "Not found");
    const QString lower = name.toLower();
    // The content type follows the extension, ignoring case: .png and .gif have their own types,
    // and every other name is sent as JPEG.
    const char *type = lower.endsWith(QLatin1String(".png"))   ? "image/png"
                       : lower.endsWith(QLatin1String(".gif")) ? "image/gif"
                                                               : "image/jpeg";
    sendServedFile(req, res, std::move(*f), type);
}

void AdsHost::Impl::configure() {
    ownNames = OwnHostNames(opts.address, opts.hostNames);
    // At least two threads are configured even when maxConnections is lower.
    const size_t maxConnections = size_t(std::max(opts.maxConnections, 2));
    svr.setThreads(maxConnections, 8);
    svr.set_tcp_nodelay(true);
    svr.set_payload_max_length(size_t(opts.bodyMaxBytes));
    svr.set_default_headers({{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}});
    // The library takes URL-encoded forms of up to 8 KiB (multipart ones up to bodyMaxBytes).
    AnswerFailures(svr, "velmquay", [max = opts.bodyMaxBytes] {
        return QStringLiteral("The request is too large: this server takes URL-encoded forms of up to %1 bytes and "
                              "other bodies of up to %2 bytes")
            .arg(CPPHTTPLIB_FORM_URL_ENCODED_PAYLOAD_MAX_LENGTH)
            .arg(max)
            .toUtf8();
    });
    // Runs before any route. A request the guards refuse, checked against ownNames and port, is
    // answered here and reaches no handler. Because the lambda reads port through this, it sees
    // the value bind() sets after configure().
    svr.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        LeaveRangesToServedFiles(req);
        return RefusedByGuards(req, res, ownNames, port) ? httplib::Server::HandlerResponse::Handled
                                                         : httplib::Server::HandlerResponse::Unhandled;
    });

    svr.Post(R"(/rpc/([^/]+)/([^/]+))", [this](const httplib::Request &req, httplib::Response &res) { handleRpc(req, res); });

    // The directory server's address may carry a folder ("http://host/ip"):
    // its report page and its redirect are served under any one folder too.
    svr.Get(R"((/[A-Za-z0-9_-]+)?/UpdateIP\.asp)", [this](const httplib::Request &req, httplib::Response &res) {
        const VarList q = queryOf(req);
        auto key = [&](const char *k) { return given(q, QLatin1String(k)).value_or(QStringLiteral("undefined")); };
        TAds ads;
        answer(res, 200, ads.UpdateIP(qs(req.remote_addr), key("e"), key("p"), key("m")).toUtf8());
    });
    svr.Get(R"(/(?:[A-Za-z0-9_-]+/?)?)", [this](const httplib::Request &req, httplib::Response &res) {
        const std::optional<QString> e = given(queryOf(req), QStringLiteral("e"));
        if (!e && req.path == "/") return res.set_redirect("/kvweb/ads/default.asp");
        if (!e) return answer(res, 404, "Not found");
        TAds ads;
        const QString to = ads.RedirectTo(*e);
        if (!to.startsWith(QLatin1String("http://"))) return answer(res, 404, to.toUtf8());
        res.set_redirect(to.toStdString(), 302);
    });
    svr.Get("/kvweb/ads/ads/Update.asp", [this](const httplib::Request &req, httplib::Response &res) {
        const QString id = given(queryOf(req), QStringLiteral("id")).value_or(QString());
        // The hour's limit records only clicks charged, by the campaign as stored.
        auto key = [&](const QString &adid) {
            return LogonThrottle::addressKey(qs(req.remote_addr)) + QStringLiteral("\nclick\n") + adid;
        };
        TAds ads;
        const QString to = ads.FollowClick(
            id, [&](const QString &adid) { return chargedClicks.take({key(adid)}); },
            [&](const QString &adid) { chargedClicks.giveBack({key(adid)}); });
        if (to == QLatin1String("http://")) return answer(res, 404, "No such ad");
        res.set_redirect(to.toStdString(), 302);
    });
    // Serves the ad block for GET and POST. Query and form variables are passed as their own
    // strings; session and server variables are passed empty.
    auto adBlock = [this](const httplib::Request &req, httplib::Response &res) {
        TAds ads;
        const VarList q = queryOf(req), f = formOf(req);
        const QByteArray body = ads.GetAds(AspVarString(JoinRepeated(q)), AspVarString(JoinRepeated(f)), QString(), QString()).toUtf8();
        res.set_content(std::string(body.constData(), size_t(body.size())), "text/html; charset=utf-8");
    };
    svr.Get("/kvads/GetMobileAds.asp", adBlock);
    svr.Post("/kvads/GetMobileAds.asp", adBlock);
    // The adverid folder must be 1 to 18 letters or digits. The file name must also pass
    // IsBareImageName before anything is opened.
    svr.Get(R"(/kvweb/ads/ads/([A-Za-z0-9]{1,18})/([^/]+))", [this](const httplib::Request &req, httplib::Response &res) {
        const QString name = qs(req.matches[2]);
        if (!IsBareImageName(name)) return answer(res, 404, "Not found");
        sendPicture(req, qs(req.matches[1]), name, res);
    });
    AddAdvertiserPages(svr, *this);
}

AdsHost::AdsHost(AdsHostOptions options) : d(std::make_unique<Impl>(std::move(options))) {}

AdsHost::~AdsHost() { stop(); }

// A second call returns the bound port without configuring again, so run() and start() may follow
// an explicit bind().
int AdsHost::bind() {
    if (d->port >= 0) return d->port;
    d->configure();
    d->port = BindListener(d->svr, d->opts.address, d->opts.port);
    return d->port;
}

void AdsHost::run() {
    bind();
    kv::db::Connection::setPooling(true);
    d->svr.listen_after_bind();
}

// Waits up to 5000 pauses of 1 ms for the listener to report that it is running, then returns
// either way.
void AdsHost::start() {
    bind();
    kv::db::Connection::setPooling(true);
    d->thread = std::thread([this] { d->svr.listen_after_bind(); });
    for (int i = 0; i < 5000 && !d->svr.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Halts the server, then joins the listening thread that start() created. When only run() was
// used, there is no thread to join.
void AdsHost::stop() {
    d->svr.halt();
    if (d->thread.joinable()) d->thread.join();
}

int AdsHost::port() const { return d->port; }

// Builds the URL from the configured address and the bound port, which is -1 before bind().
QString AdsHost::url() const { return QStringLiteral("http://%1:%2/").arg(d->opts.address).arg(d->port); }

} // namespace kv::adserver
