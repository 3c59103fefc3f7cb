#include "WebHost.h"
#include "Connection.h"
#include "KnownFolders.h"
#include "RequestVars.h"
#include "Settings.h"
#include <QFileInfo>
#include <chrono>
#include <httplib.h>
#include <stdexcept>
#include <thread>

namespace kv::webhost {

namespace {

const char *const CookieName = "KVSESSION";

int intSetting(const char *name, int def, int min) {
    bool ok = false;
    const int v = kv::platform::setting(QString::fromLatin1(name), QString::number(def)).trimmed().toInt(&ok);
    return ok && v >= min ? v : def;
}

QString qs(const std::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

void answer(httplib::Response &res, int status, const QByteArray &body) {
    res.status = status;
    res.set_content(std::string(body.constData(), size_t(body.size())), "text/plain; charset=utf-8");
}

QString cookieToken(const httplib::Request &req) {
    const QString header = qs(req.get_header_value("Cookie"));
    for (const QString &part : header.split(u';')) {
        const QString p = part.trimmed();
        const qsizetype eq = p.indexOf(u'=');
        if (eq > 0 && p.left(eq) == QLatin1String(CookieName)) return p.mid(eq + 1);
    }
    return {};
}

void setCookie(httplib::Response &res, const QString &token) {
    const QString c = token.isEmpty()
                          ? QStringLiteral("%1=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0").arg(QLatin1String(CookieName))
                          : QStringLiteral("%1=%2; Path=/; HttpOnly; SameSite=Strict").arg(QLatin1String(CookieName), token);
    res.set_header("Set-Cookie", c.toStdString());
}

bool isOneOf(const QString &name, std::initializer_list<const char *> names) {
    for (const char *n : names)
        if (name == QLatin1String(n)) return true;
    return false;
}

bool isLogonMethod(const QString &name) {
    return isOneOf(name, {"IsValidPassword", "IsValidProfAdmin", "IsServerAdministrator", "IsValidSession"});
}

} // namespace

HostOptions HostOptions::fromSettings() {
    HostOptions o;
    o.address = kv::platform::setting(QStringLiteral("WebAddress"), o.address).trimmed();
    o.port = intSetting("WebPort", o.port, 0);
    o.siteFolder = kv::platform::setting(QStringLiteral("WebSiteFolder"),
                                         kv::platform::dataRoot() + QStringLiteral("/Site"));
    o.threads = intSetting("WebThreads", o.threads, 2);
    o.sessionMinutes = intSetting("WebSessionMinutes", o.sessionMinutes, 1);
    return o;
}

Access AccessOf(const TMethodInfo &m) {
    if (isOneOf(m.Name, {"GetServerGroups", "EditSite", "SaveSite", "SiteSuspended", "DeleteSite", "SuspendSite"}))
        return Access::ServerAdministrator;
    if (isLogonMethod(m.Name)) return Access::Public;
    if (isOneOf(m.Name, {"PadGetUsers", "PadGetUserDetails", "PadSetUser"})) return Access::FileAdministrator;
    return m.DataFileParam < 0 ? Access::Public : Access::DataFile;
}

QString RefusalOf(const TMethodInfo &m, const QStringList &args, const Session *s) {
    switch (AccessOf(m)) {
    case Access::Public: return {};
    case Access::ServerAdministrator:
        return s && s->serverAdministrator ? QString() : QStringLiteral("%1: server administrators only").arg(m.Name);
    case Access::DataFile:
    case Access::FileAdministrator: {
        if (!s || s->dataFile.isEmpty()) return QStringLiteral("%1: not logged on").arg(m.Name);
        const QString file = args.value(m.DataFileParam);
        if (file != s->dataFile)
            return QStringLiteral("%1: not logged on to the data file \"%2\"").arg(m.Name, file);
        if (AccessOf(m) == Access::FileAdministrator && !s->administrator)
            return QStringLiteral("%1: administrators only").arg(m.Name);
        return {};
    }
    }
    return QStringLiteral("refused");
}

// ---- the host ----

namespace {

// The frame's object context for one request.
class RequestContext : public TObjectContext {
public:
    void SetComplete() override { ++completed; }
    int completed = 0;
};

} // namespace

struct WebHost::Impl {
    explicit Impl(HostOptions o) : opts(std::move(o)), sessions(opts.sessionMinutes) {}

    HostOptions opts;
    httplib::Server svr;
    SessionStore sessions;
    std::thread thread;
    int port = -1;
    bool configured = false;
    socket_t listenSocket = INVALID_SOCKET;

    void configure();
    void handleCall(const httplib::Request &req, httplib::Response &res);
    QStringList buildArgs(const TMethodInfo &m, const httplib::Request &req, const std::optional<Session> &s) const;
    void afterLogon(const TMethodInfo &m, const QStringList &args, const QString &text, const QString &oldToken,
                    const std::optional<Session> &old, httplib::Response &res);
};

void WebHost::Impl::configure() {
    if (configured) return;
    configured = true;
    const int n = opts.threads;
    svr.new_task_queue = [n] { return new httplib::ThreadPool(size_t(n)); };
    svr.set_keep_alive_max_count(1000);
    svr.set_tcp_nodelay(true); // answers go out at once, not after a delayed acknowledgement
    svr.set_payload_max_length(32u << 20);
    svr.set_default_headers({{"X-Content-Type-Options", "nosniff"}, {"X-Frame-Options", "DENY"}});
    // The listening socket, so that bind() can give it a longer queue of
    // waiting connections than the library's five.
    svr.set_socket_options([this](socket_t sock) {
        httplib::default_socket_options(sock);
        listenSocket = sock;
    });
    svr.set_pre_routing_handler([](const httplib::Request &req, httplib::Response &res) {
        if ((req.method == "GET" || req.method == "HEAD") && req.path == "/") {
            const QByteArray page = FrontPage();
            res.set_content(std::string(page.constData(), size_t(page.size())), "text/html; charset=utf-8");
            res.set_header("Content-Security-Policy",
                           "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                           "connect-src 'self'; form-action 'none'; frame-ancestors 'none'");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    svr.Post(R"(/rpc/Budget/([^/]+))",
             [this](const httplib::Request &req, httplib::Response &res) { handleCall(req, res); });
    svr.Post("/logout", [this](const httplib::Request &req, httplib::Response &res) {
        sessions.remove(cookieToken(req));
        setCookie(res, QString());
        answer(res, 200, "ok");
    });
    if (!opts.siteFolder.isEmpty() && QFileInfo(opts.siteFolder).isDir())
        svr.set_mount_point("/", opts.siteFolder.toStdString());
}

QStringList WebHost::Impl::buildArgs(const TMethodInfo &m, const httplib::Request &req,
                                     const std::optional<Session> &s) const {
    const std::string &target = req.target;
    const size_t q = target.find('?');
    const QByteArray queryText = q == std::string::npos ? QByteArray() : QByteArray::fromStdString(target.substr(q + 1));
    const VarList query = ParseUrlEncoded(queryText);

    VarList form;
    if (req.is_multipart_form_data()) {
        for (const auto &[name, item] : req.files) form.append({qs(name), qs(item.content)});
    } else if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
        form = ParseUrlEncoded(QByteArray::fromStdString(req.body));
    }

    auto given = [](const VarList &list, const QString &name) -> std::optional<QString> {
        for (const auto &[n, v] : list)
            if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
        return std::nullopt;
    };

    QStringList args;
    for (const QString &param : m.Params) {
        if (auto v = given(form, param)) {
            args << *v;
            continue;
        }
        if (auto v = given(query, param)) {
            args << *v;
            continue;
        }
        switch (RequestStringOf(param)) {
        case RequestString::None: args << QString(); break;
        case RequestString::Query: args << AspVarString(JoinRepeated(query)); break;
        case RequestString::Form: args << AspVarString(JoinRepeated(form)); break;
        case RequestString::QueryAndForm:
            args << AspVarString(JoinRepeated(query)) + AspVarString(JoinRepeated(form));
            break;
        case RequestString::Session:
            args << (s ? AspVarString({{QStringLiteral("profile"), s->dataFile},
                                       {QStringLiteral("userid"), s->userId},
                                       {QStringLiteral("username"), s->userName},
                                       {QStringLiteral("usertype"), s->userType}})
                       : QString());
            break;
        case RequestString::Server: {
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

void WebHost::Impl::handleCall(const httplib::Request &req, httplib::Response &res) {
    const QString name = qs(req.matches[1]);
    const TMethodInfo *m = FindMethod(name);
    if (!m) return answer(res, 404, QStringLiteral("Unknown method: %1").arg(name).toUtf8());

    const QString token = cookieToken(req);
    const std::optional<Session> session = sessions.find(token);
    const QStringList args = buildArgs(*m, req, session);
    const QString refusal = RefusalOf(*m, args, session ? &*session : nullptr);
    if (!refusal.isEmpty()) return answer(res, 403, refusal.toUtf8());

    try {
        RequestContext context;
        TBudget budget(&context);
        const QString text = budget.CallByName(m->Name, args);
        afterLogon(*m, args, text, token, session, res);
        answer(res, 200, ResultBytes(m->Result, text));
    } catch (const EBudgetError &e) {
        answer(res, 500, e.message().toUtf8());
    } catch (const std::exception &e) {
        answer(res, 500, QByteArray(e.what()));
    }
}

void WebHost::Impl::afterLogon(const TMethodInfo &m, const QStringList &args, const QString &text,
                               const QString &oldToken, const std::optional<Session> &old,
                               httplib::Response &res) {
    auto arg = [&](const char *p) { return args.value(m.Params.indexOf(QLatin1String(p))); };
    if (m.Name == QLatin1String("IsValidPassword") && text == QLatin1String("true")) {
        Session s;
        s.dataFile = arg("DataFromPath");
        s.userName = arg("Username");
        s.userId = TBudget().GetUserIDFromUsername(s.dataFile, s.userName, {}, {}, {}, arg("Language"));
        s.userType = TBudget().GetUserType(s.dataFile, s.userId);
        s.administrator = s.userType == QLatin1String("Administrator");
        s.serverAdministrator = old && old->serverAdministrator;
        setCookie(res, sessions.create(s, oldToken));
    } else if ((m.Name == QLatin1String("IsServerAdministrator") || m.Name == QLatin1String("IsValidProfAdmin")) &&
               text == QLatin1String("True")) {
        Session s = old ? *old : Session{};
        s.serverAdministrator = true;
        setCookie(res, sessions.create(s, oldToken));
    }
}

WebHost::WebHost(HostOptions options) : d(std::make_unique<Impl>(std::move(options))) {}

WebHost::~WebHost() { stop(); }

int WebHost::bind() {
    if (d->port >= 0) return d->port;
    d->configure();
    const std::string host = d->opts.address.toStdString();
    if (d->opts.port == 0) {
        d->port = d->svr.bind_to_any_port(host);
        if (d->port < 0) d->port = -1;
    } else if (d->svr.bind_to_port(host, d->opts.port)) {
        d->port = d->opts.port;
    }
    if (d->port < 0)
        throw std::runtime_error(QStringLiteral("Cannot listen on %1:%2").arg(d->opts.address).arg(d->opts.port).toStdString());
    // Many clients connecting at once wait in the queue instead of being dropped.
    if (d->listenSocket != INVALID_SOCKET) ::listen(d->listenSocket, SOMAXCONN);
    return d->port;
}

void WebHost::run() {
    bind();
    kv::db::Connection::setPooling(true);
    d->svr.listen_after_bind();
}

void WebHost::start() {
    bind();
    kv::db::Connection::setPooling(true);
    d->thread = std::thread([this] { d->svr.listen_after_bind(); });
    for (int i = 0; i < 5000 && !d->svr.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void WebHost::stop() {
    if (d->svr.is_running()) d->svr.stop();
    if (d->thread.joinable()) d->thread.join();
}

int WebHost::port() const { return d->port; }

QString WebHost::url() const { return QStringLiteral("http://%1:%2/").arg(d->opts.address).arg(d->port); }

} // namespace kv::webhost
