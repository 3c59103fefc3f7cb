#include "HttpServe.h"
#include "ByteRanges.h"
#include <QFile>
#include <QRandomGenerator>
#include <arpa/inet.h>
#include <QSysInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <netdb.h>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <csignal>
#include <sys/socket.h>
#include <stdexcept>
#include <string_view>
#include <strings.h>
#include <vector>
#include <thread>
#include <unistd.h>

namespace kv::webhost {

namespace {

qint64 nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits until fd is ready for events, no later than untilMs; false on time
// out or error, or when stopFd (when given) becomes readable.
bool waitFor(int fd, short events, qint64 untilMs, int stopFd = -1) {
    for (;;) {
        const qint64 left = untilMs - nowMs();
        if (left <= 0) return false;
        pollfd p[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        const int rc = ::poll(p, stopFd >= 0 ? 2 : 1, int(std::min<qint64>(left, 1000000)));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0 || (stopFd >= 0 && (p[1].revents & POLLIN))) return false;
        return true;
    }
}

// The TLS side of a connection (OpenSSL over the socket, which it makes
// non-blocking, so that every wait is a poll with a limit): ended and freed
// with it.
class TlsLink {
public:
    TlsLink(SSL_CTX *ctx, int sock) : ssl_(SSL_new(ctx)), sock_(sock) {
        // A client that has gone makes a write fail, never end the program:
        // the signal of a write to a closed connection stays blocked on the
        // connection threads, which write nothing else to pipes.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        if (ssl_ && (::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK) != 0 || SSL_set_fd(ssl_, sock) != 1)) {
            SSL_free(ssl_);
            ssl_ = nullptr;
        }
    }
    ~TlsLink() {
        if (!ssl_) return;
        if (shook_) {
            ERR_clear_error();
            SSL_shutdown(ssl_); // the close alert, if it goes out at once
        }
        SSL_free(ssl_);
        ERR_clear_error();
    }
    TlsLink(const TlsLink &) = delete;
    TlsLink &operator=(const TlsLink &) = delete;

    SSL *ssl() const { return ssl_; }
    // The handshake, ended by untilMs or by stopFd becoming readable; true
    // when it has succeeded.
    bool handshake(qint64 untilMs, int stopFd) {
        if (!ssl_) return false;
        for (;;) {
            ERR_clear_error();
            const int rc = SSL_accept(ssl_);
            if (rc == 1) return shook_ = true;
            const short events = waitingFor(rc);
            if (!events || !waitFor(sock_, events, untilMs, stopFd)) return false;
        }
    }
    // What an SSL call that returned rc waits for (POLLIN or POLLOUT); 0 when
    // it has failed for good.
    short waitingFor(int rc) const {
        switch (SSL_get_error(ssl_, rc)) {
        case SSL_ERROR_WANT_READ: return POLLIN;
        case SSL_ERROR_WANT_WRITE: return POLLOUT;
        default: return 0;
        }
    }

private:
    SSL *ssl_;
    int sock_;
    bool shook_ = false;
};

// A connection's socket (or its TLS link) as the library reads and writes
// it. Reads fail once the deadline of the request being read has passed, or
// when the socket has been quiet for the read timeout; writes fail when the
// client has taken nothing for the write timeout.
class SocketStream : public httplib::Stream {
public:
    SocketStream(int sock, qint64 readTimeoutMs, qint64 writeTimeoutMs, const TlsLink *tls = nullptr)
        : sock_(sock), readTimeoutMs_(readTimeoutMs), writeTimeoutMs_(writeTimeoutMs), tls_(tls) {}

    void setDeadline(qint64 ms) { deadline_ = ms; }
    bool hasBuffered() const { return pos_ < buffer_.size(); }
    // Bytes of the client's are read already (here or by TLS), not taken yet.
    bool hasPending() const { return hasBuffered() || (tls_ && SSL_has_pending(tls_->ssl()) == 1); }
    // A read has failed (deadline, timeout, error or end): the connection
    // cannot go on, whatever the library answered.
    bool readFailed() const { return readFailed_; }

    bool is_readable() const override { return hasBuffered() || readable(); }
    bool is_writable() const override { return wait(POLLOUT, nowMs() + writeTimeoutMs_); }

    ssize_t read(char *ptr, size_t size) override {
        if (!hasBuffered()) {
            if (!is_readable()) {
                readFailed_ = true;
                return -1;
            }
            if (size >= ChunkBytes) {
                const ssize_t n = receive(ptr, size);
                if (n <= 0) readFailed_ = true;
                return n;
            }
            buffer_.resize(ChunkBytes);
            const ssize_t n = receive(buffer_.data(), ChunkBytes);
            if (n <= 0) {
                buffer_.clear();
                pos_ = 0;
                readFailed_ = true;
                return n;
            }
            buffer_.resize(size_t(n));
            pos_ = 0;
        }
        const size_t n = std::min(size, buffer_.size() - pos_);
        std::memcpy(ptr, buffer_.data() + pos_, n);
        pos_ += n;
        return ssize_t(n);
    }

    // Reads until the next request's head (its line and headers, up to the
    // blank line) is buffered whole, then takes its Range header lines out of
    // it, so that the library never parses them: their (first) value is
    // returned, for the request as the host sees it. A head that does not end
    // within maxHead bytes, or a read that fails, changes nothing.
    std::string takeRangeHeader(size_t maxHead) {
        size_t headEnd = std::string::npos;
        for (;;) {
            headEnd = endOfHead();
            if (headEnd != std::string::npos) break;
            // The socket itself: what is buffered is no more of the head.
            if (buffer_.size() - pos_ >= maxHead || !readable()) return {};
            buffer_.erase(buffer_.begin(), buffer_.begin() + qsizetype(pos_));
            pos_ = 0;
            const size_t had = buffer_.size();
            buffer_.resize(had + ChunkBytes);
            const ssize_t n = receive(buffer_.data() + had, ChunkBytes);
            buffer_.resize(had + size_t(std::max<ssize_t>(n, 0)));
            if (n <= 0) return {};
        }
        std::string head(buffer_.data() + pos_, headEnd - pos_), kept, range;
        bool found = false, first = true;
        for (size_t at = 0; at < head.size();) {
            const size_t nl = head.find('\n', at);
            const size_t next = nl == std::string::npos ? head.size() : nl + 1;
            const std::string line = head.substr(at, next - at);
            if (!first && line.size() >= 6 && ::strncasecmp(line.c_str(), "range:", 6) == 0) {
                if (!found) {
                    range = QByteArray::fromStdString(line.substr(6)).trimmed().toStdString();
                    found = true;
                }
            } else {
                kept += line;
            }
            first = false;
            at = next;
        }
        if (!found) return {};
        std::vector<char> rest(buffer_.begin() + qsizetype(headEnd), buffer_.end());
        buffer_.assign(kept.begin(), kept.end());
        buffer_.insert(buffer_.end(), rest.begin(), rest.end());
        pos_ = 0;
        return range;
    }
    ssize_t write(const char *ptr, size_t size) override {
        if (tls_) {
            if (size == 0) return 0;
            for (;;) {
                ERR_clear_error();
                const int n = SSL_write(tls_->ssl(), ptr, int(std::min<size_t>(size, 1 << 30)));
                if (n > 0) return n;
                const short events = tls_->waitingFor(n);
                if (!events || !wait(events, nowMs() + writeTimeoutMs_)) return -1;
            }
        }
        if (!is_writable()) return -1;
        ssize_t n;
        do {
            n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override { nameOf(true, ip, port); }
    void get_local_ip_and_port(std::string &ip, int &port) const override { nameOf(false, ip, port); }
    socket_t socket() const override { return sock_; }

private:
    bool wait(short events, qint64 untilMs) const { return waitFor(sock_, events, untilMs); }
    // Whether bytes of the request come before its deadline and the read
    // timeout.
    bool readable() const {
        return (tls_ && SSL_has_pending(tls_->ssl()) == 1) || wait(POLLIN, std::min(deadline_, nowMs() + readTimeoutMs_));
    }
    ssize_t receive(char *ptr, size_t size) {
        if (tls_) {
            for (;;) {
                ERR_clear_error();
                const int n = SSL_read(tls_->ssl(), ptr, int(std::min<size_t>(size, 1 << 30)));
                if (n > 0) return n;
                if (SSL_get_error(tls_->ssl(), n) == SSL_ERROR_ZERO_RETURN) return 0;
                const short events = tls_->waitingFor(n);
                if (!events || !wait(events, std::min(deadline_, nowMs() + readTimeoutMs_))) return -1;
            }
        }
        ssize_t n;
        do {
            n = ::recv(sock_, ptr, size, 0);
        } while (n < 0 && errno == EINTR);
        return n;
    }
    // Where the buffered head ends (just past its blank line); npos when it
    // is not buffered whole.
    size_t endOfHead() const {
        const std::string_view b(buffer_.data() + pos_, buffer_.size() - pos_);
        size_t best = std::string::npos;
        if (const size_t crlf = b.find("\r\n\r\n"); crlf != std::string::npos) best = crlf + 4;
        if (const size_t lf = b.find("\n\n"); lf != std::string::npos) best = std::min(best, lf + 2);
        return best == std::string::npos ? best : pos_ + best;
    }
    void nameOf(bool peer, std::string &ip, int &port) const {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        const int rc = peer ? ::getpeername(sock_, reinterpret_cast<sockaddr *>(&addr), &len)
                            : ::getsockname(sock_, reinterpret_cast<sockaddr *>(&addr), &len);
        if (rc != 0) return;
        char host[NI_MAXHOST], serv[NI_MAXSERV];
        if (::getnameinfo(reinterpret_cast<sockaddr *>(&addr), len, host, sizeof host, serv, sizeof serv,
                          NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
            ip = host;
            port = std::atoi(serv);
        }
    }

    int sock_;
    qint64 readTimeoutMs_, writeTimeoutMs_;
    const TlsLink *tls_;
    qint64 deadline_ = std::numeric_limits<qint64>::max();
    static constexpr size_t ChunkBytes = 4096;
    std::vector<char> buffer_; // read ahead: what lies in it from pos_ on is not taken yet
    size_t pos_ = 0;
    bool readFailed_ = false;
};

} // namespace

void answer(httplib::Response &res, int status, const QByteArray &body) {
    res.status = status;
    res.set_content(std::string(body.constData(), size_t(body.size())), "text/plain; charset=utf-8");
}

namespace {

// Writes the bytes [offset, offset + length) of the file from its byte at;
// false when the file ends short or fails (the client then sees a broken
// transfer, never other bytes) or the client has gone.
bool sendFileBytes(const kv::platform::ServedFile &f, qint64 at, size_t length, httplib::DataSink &sink) {
    char buf[64 * 1024];
    const ssize_t n = ::pread(f.fd(), buf, std::min(length, sizeof buf), off_t(at));
    if (n <= 0) return false;
    return sink.write(buf, size_t(n));
}

std::string contentRange(const ByteRange &r, qint64 size) {
    return "bytes " + std::to_string(r.first) + '-' + std::to_string(r.last) + '/' + std::to_string(size);
}

} // namespace

void sendServedFile(const httplib::Request &req, httplib::Response &res, kv::platform::ServedFile &&file,
                    const char *contentType) {
    const qint64 size = file.size();
    const RangePlan plan = req.has_header("If-Range") ? RangePlan{}
                                                       : PlanRanges(QByteArray::fromStdString(req.get_header_value("Range")), size);
    res.set_header("Accept-Ranges", "bytes");
    if (plan.kind == RangePlan::Unsatisfiable) {
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        return answer(res, 416, "The range asked for lies outside the file");
    }
    auto f = std::make_shared<kv::platform::ServedFile>(std::move(file));
    if (plan.kind == RangePlan::Whole) {
        res.status = 200;
        if (size == 0) return res.set_content(std::string(), contentType);
        return res.set_content_provider(size_t(size), contentType, [f](size_t offset, size_t length, httplib::DataSink &sink) {
            return sendFileBytes(*f, qint64(offset), length, sink);
        });
    }
    res.status = 206;
    if (plan.ranges.size() == 1) {
        const ByteRange r = plan.ranges.first();
        res.set_header("Content-Range", contentRange(r, size));
        return res.set_content_provider(size_t(r.last - r.first + 1), contentType,
                                        [f, r](size_t offset, size_t length, httplib::DataSink &sink) {
                                            return sendFileBytes(*f, r.first + qint64(offset), length, sink);
                                        });
    }
    // multipart/byteranges: each range's part head, its bytes, and the close,
    // laid end to end and sent by offset.
    const std::string boundary = QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0').toStdString() +
                                 QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0').toStdString();
    struct Piece {
        qint64 start;     // offset in the body
        std::string text; // a part head or the close; empty: file bytes
        ByteRange bytes;
    };
    auto pieces = std::make_shared<std::vector<Piece>>();
    qint64 total = 0;
    for (qsizetype i = 0; i < plan.ranges.size(); ++i) {
        const ByteRange &r = plan.ranges[i];
        std::string head = (i == 0 ? "--" : "\r\n--") + boundary + "\r\nContent-Type: " + contentType +
                           "\r\nContent-Range: " + contentRange(r, size) + "\r\n\r\n";
        pieces->push_back({total, head, {}});
        total += qint64(head.size());
        pieces->push_back({total, std::string(), r});
        total += r.last - r.first + 1;
    }
    const std::string close = "\r\n--" + boundary + "--\r\n";
    pieces->push_back({total, close, {}});
    total += qint64(close.size());
    res.set_content_provider(size_t(total), ("multipart/byteranges; boundary=" + boundary).c_str(),
                             [f, pieces](size_t offset, size_t length, httplib::DataSink &sink) {
                                 const qint64 at = qint64(offset);
                                 auto p = std::upper_bound(pieces->begin(), pieces->end(), at,
                                                           [](qint64 o, const Piece &x) { return o < x.start; });
                                 const Piece &piece = *(p - 1);
                                 const qint64 into = at - piece.start;
                                 if (!piece.text.empty()) {
                                     const size_t n = std::min(length, piece.text.size() - size_t(into));
                                     return sink.write(piece.text.data() + into, n);
                                 }
                                 const qint64 left = piece.bytes.last - piece.bytes.first + 1 - into;
                                 return sendFileBytes(*f, piece.bytes.first + into, std::min(length, size_t(left)), sink);
                             });
}

void LeaveRangesToServedFiles(const httplib::Request &req) {
    // The library parsed the header into the request it owns (not const)
    // before routing; the header itself stays for sendServedFile.
    const_cast<httplib::Request &>(req).ranges.clear();
}

QString qs(const std::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

void logLine(const char *program, const QString &text) {
    QString t = text;
    for (QChar &c : t)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = u' ';
    std::fprintf(stderr, "%s: %s\n", program, t.toUtf8().constData());
}

QString cookieValue(const httplib::Request &req, const char *name) {
    for (const QString &part : qs(req.get_header_value("Cookie")).split(u';')) {
        const QString p = part.trimmed();
        const qsizetype eq = p.indexOf(u'=');
        if (eq > 0 && p.left(eq) == QLatin1String(name)) return p.mid(eq + 1);
    }
    return {};
}

void setSessionCookie(httplib::Response &res, const char *name, const QString &token, const char *sameSite) {
    const QString c = token.isEmpty()
                          ? QStringLiteral("%1=; Path=/; HttpOnly; SameSite=%2; Max-Age=0").arg(QLatin1String(name), QLatin1String(sameSite))
                          : QStringLiteral("%1=%2; Path=/; HttpOnly; SameSite=%3").arg(QLatin1String(name), token, QLatin1String(sameSite));
    res.set_header("Set-Cookie", c.toStdString());
}

bool splitHostPort(const QString &value, QString &name, int &port) {
    port = -1;
    QString rest;
    if (value.startsWith(u'[')) {
        const qsizetype close = value.indexOf(u']');
        if (close < 0) return false;
        name = value.left(close + 1);
        rest = value.mid(close + 1);
    } else {
        const qsizetype colon = value.indexOf(u':');
        name = colon < 0 ? value : value.left(colon);
        rest = colon < 0 ? QString() : value.mid(colon);
    }
    if (!rest.isEmpty()) {
        if (!rest.startsWith(u':')) return false;
        bool ok = false;
        port = rest.mid(1).toInt(&ok);
        if (!ok || port < 1 || port > 65535) return false;
    }
    name = name.toLower();
    return !name.isEmpty();
}

QString hostNameOf(const QString &address) {
    return address.contains(u':') && !address.startsWith(u'[') ? u'[' + address.toLower() + u']' : address.toLower();
}
QStringList OwnHostNames(const QString &address, const QStringList &extra) {
    QStringList names{hostNameOf(address), QStringLiteral("localhost"), QStringLiteral("127.0.0.1"),
                      QStringLiteral("[::1]")};
    const QString machine = QSysInfo::machineHostName().toLower();
    if (!machine.isEmpty()) names << machine;
    for (const QString &n : extra)
        if (!n.trimmed().isEmpty()) names << hostNameOf(n.trimmed());
    return names;
}

bool isAddressLiteral(const QString &name) {
    unsigned char buf[16];
    if (name.startsWith(u'[') && name.endsWith(u']'))
        return ::inet_pton(AF_INET6, name.mid(1, name.size() - 2).toLatin1().constData(), buf) == 1;
    return ::inet_pton(AF_INET, name.toLatin1().constData(), buf) == 1;
}

bool AddressedHere(const httplib::Request &req, const QStringList &ownNames, int port, bool addressLiterals) {
    QString name;
    int p = -1;
    if (!req.has_header("Host") ||
        !splitHostPort(QString::fromStdString(req.get_header_value("Host")).trimmed(), name, p))
        return false;
    if (p != -1 && p != port) return false;
    return ownNames.contains(name) || name == hostNameOf(QString::fromStdString(req.local_addr)) ||
           (addressLiterals && isAddressLiteral(name));
}

bool FromOwnOrigin(const httplib::Request &req, const QStringList &ownNames, int port, bool https, bool addressLiterals) {
    if (!req.has_header("Origin")) return true;
    const QString origin = QString::fromStdString(req.get_header_value("Origin")).trimmed();
    const QLatin1String scheme(https ? "https://" : "http://");
    if (!origin.startsWith(scheme, Qt::CaseInsensitive)) return false;
    QString name;
    int p = -1;
    if (!splitHostPort(origin.mid(scheme.size()), name, p)) return false;
    if ((p == -1 ? (https ? 443 : 80) : p) != port) return false;
    if (ownNames.contains(name) || name == hostNameOf(QString::fromStdString(req.local_addr))) return true;
    // A page reached by an address this host took (AddressedHere): that same address only.
    QString hostName;
    int hostPort = -1;
    return addressLiterals && isAddressLiteral(name) &&
           splitHostPort(QString::fromStdString(req.get_header_value("Host")).trimmed(), hostName, hostPort) &&
           hostName == name;
}

bool RefusedByGuards(const httplib::Request &req, httplib::Response &res, const QStringList &ownNames, int port,
                     bool https, bool addressLiterals) {
    const char *refusal = nullptr;
    if (!AddressedHere(req, ownNames, port, addressLiterals))
        refusal = "Refused: the request is not addressed to this host";
    else if (req.method == "POST" && !FromOwnOrigin(req, ownNames, port, https, addressLiterals))
        refusal = "Refused: the request comes from another site";
    if (!refusal) return false;
    res.set_header("Connection", "close");
    answer(res, 403, refusal);
    return true;
}

void AnswerFailures(httplib::Server &svr, const char *program, std::function<QByteArray()> tooLarge) {
    svr.set_exception_handler([program](const httplib::Request &req, httplib::Response &res, std::exception_ptr ep) {
        QString what = QStringLiteral("unknown failure");
        try {
            if (ep) std::rethrow_exception(ep);
        } catch (const std::exception &e) {
            what = QString::fromUtf8(e.what());
        } catch (...) {
        }
        logLine(program, QStringLiteral("%1 %2 from %3 failed: %4").arg(qs(req.method), qs(req.path), qs(req.remote_addr), what));
        answer(res, 500, "The request failed");
    });
    svr.set_error_handler(httplib::Server::HandlerWithResponse([tooLarge](const httplib::Request &, httplib::Response &res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        if (res.status == 404) answer(res, 404, "Not found");
        else if (res.status == 413 && tooLarge) answer(res, 413, tooLarge());
        else answer(res, res.status, "The request cannot be served");
        return httplib::Server::HandlerResponse::Handled;
    }));
}

int BindListener(httplib::Server &svr, const QString &address, int port, const char *inUseNote) {
    auto listener = std::make_shared<socket_t>(INVALID_SOCKET);
    svr.set_socket_options([listener](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        *listener = sock;
    });
    const std::string host = address.toStdString();
    int bound = -1;
    errno = 0;
    if (port == 0) bound = svr.bind_to_any_port(host);
    else if (svr.bind_to_port(host, port)) bound = port;
    if (bound <= 0) {
        const int err = errno;
        QString why;
        if (err == EADDRINUSE) why = QStringLiteral(": the port is in use by another program") + QLatin1String(inUseNote);
        else if (err != 0) why = QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
        throw std::runtime_error(QStringLiteral("Cannot listen on %1:%2%3").arg(address).arg(port).arg(why).toStdString());
    }
    if (*listener != INVALID_SOCKET) ::listen(*listener, SOMAXCONN);
    return bound;
}

// ---- connections ----

bool ClientShare::admit(const std::string &client) {
    std::lock_guard lock(mu_);
    int &served = served_[client];
    if (served >= perClient_) return false;
    ++served;
    return true;
}

void ClientShare::release(const std::string &client) {
    std::lock_guard lock(mu_);
    const auto it = served_.find(client);
    if (it != served_.end() && --it->second <= 0) served_.erase(it);
}

Server::Server(qint64 keepAliveMs, qint64 requestMs, int perClient, qint64 connectionMs)
    : keepAliveMs_(keepAliveMs), requestMs_(requestMs), connectionMs_(std::max<qint64>(1, connectionMs)),
      clients_(std::make_shared<ClientShare>(perClient)) {
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("the host cannot make a pipe");
}

Server::~Server() {
    for (int fd : stopPipe_)
        if (fd >= 0) ::close(fd);
}

bool Server::serveTls(const QString &certificateFile, const QString &keyFile) {
    std::shared_ptr<SSL_CTX> ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    if (!ctx) return false;
    SSL_CTX_set_options(ctx.get(), SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_1_VERSION);
    SSL_CTX_set_mode(ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    const QByteArray cert = QFile::encodeName(certificateFile), key = QFile::encodeName(keyFile);
    const bool ok = SSL_CTX_use_certificate_chain_file(ctx.get(), cert.constData()) == 1 &&
                    SSL_CTX_use_PrivateKey_file(ctx.get(), key.constData(), SSL_FILETYPE_PEM) == 1 &&
                    SSL_CTX_check_private_key(ctx.get()) == 1;
    ERR_clear_error();
    if (ok) tls_ = std::move(ctx);
    return ok;
}

void Server::halt() {
    [[maybe_unused]] const ssize_t n = ::write(stopPipe_[1], "x", 1);
    if (is_running()) stop();
}

namespace {

// The client's address of a connection ("" when it cannot be told).
std::string peerAddress(int sock) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    char host[NI_MAXHOST];
    if (::getpeername(sock, reinterpret_cast<sockaddr *>(&addr), &len) != 0 ||
        ::getnameinfo(reinterpret_cast<sockaddr *>(&addr), len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        return {};
    return host;
}

// Answers a connection beyond its client's share 503 before reading it (over
// TLS once a handshake of at most a second has ended; else it is closed
// unanswered).
void refuseBusy(int sock, SSL_CTX *tls, int stopFd) {
    static const std::string body = "Too many connections from this address: try again shortly";
    const std::string reply = "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nRetry-After: 1\r\n"
                              "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
    if (tls) {
        TlsLink link(tls, sock);
        if (!link.handshake(nowMs() + 1000, stopFd)) return;
        SocketStream strm(sock, 1000, 1000, &link);
        for (size_t at = 0; at < reply.size();) {
            const ssize_t n = strm.write(reply.data() + at, reply.size() - at);
            if (n <= 0) return;
            at += size_t(n);
        }
        ERR_clear_error();
        SSL_shutdown(link.ssl());
        ::shutdown(sock, SHUT_WR);
        // The request the client sends after its handshake is taken until it
        // closes (a second at most), so that closing resets nothing it has
        // yet to read.
        const qint64 until = nowMs() + 1000;
        char drain[4096];
        while (waitFor(sock, POLLIN, until, stopFd) && ::recv(sock, drain, sizeof drain, 0) > 0) {
        }
        return;
    }
    pollfd p{sock, POLLOUT, 0};
    if (::poll(&p, 1, 1000) == 1) {
        [[maybe_unused]] const ssize_t n = ::send(sock, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ::shutdown(sock, SHUT_WR);
    // What the client sent already is taken, so that closing resets nothing
    // it has yet to read.
    char drain[4096];
    while (::recv(sock, drain, sizeof drain, MSG_DONTWAIT) > 0) {
    }
}

} // namespace

bool Server::process_and_close_socket(socket_t sock) {
    bool ok = true;
    const std::string client = peerAddress(sock);
    if (!clients_->admit(client)) {
        refuseBusy(sock, tls_.get(), stopPipe_[0]);
        ::close(sock);
        return false;
    }
    try {
        const qint64 endAt = nowMs() + connectionMs_;
        std::optional<TlsLink> tls;
        if (tls_) {
            // A client that never ends its handshake holds its place no
            // longer than a request's time.
            tls.emplace(tls_.get(), sock);
            if (!tls->handshake(std::min(nowMs() + requestMs_, endAt), stopPipe_[0])) throw std::runtime_error("handshake");
        }
        SocketStream strm(sock, std::min<qint64>(requestMs_, 5000), 5000, tls ? &*tls : nullptr);
        const SSL *ssl = tls ? tls->ssl() : nullptr;
        for (int served = 0; served < 1000; ++served) {
            if (!strm.hasPending() && !nextRequestComes(sock, endAt)) break;
            strm.setDeadline(nowMs() + requestMs_);
            const std::string range = strm.takeRangeHeader(MaxHeadBytes);
            bool closed = false;
            ok = process_request(strm, served == 999 || nowMs() >= endAt, closed, [&range, ssl](httplib::Request &req) {
                if (!range.empty()) req.headers.emplace("Range", range);
                req.ssl = ssl;
            });
            if (!ok || closed || strm.readFailed() || nowMs() >= endAt) break;
        }
    } catch (...) {
        ok = false;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    clients_->release(client);
    return ok;
}

bool Server::nextRequestComes(int sock, qint64 endAt) const {
    const qint64 until = std::min(nowMs() + keepAliveMs_, endAt);
    for (;;) {
        const qint64 left = until - nowMs();
        if (left <= 0) return false;
        pollfd p[2] = {{sock, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        const int rc = ::poll(p, 2, int(left));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0 || (p[1].revents & POLLIN)) return false;
        return (p[0].revents & POLLIN) != 0;
    }
}

} // namespace kv::webhost
