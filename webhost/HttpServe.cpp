#include "HttpServe.h"
#include "ByteRanges.h"
#include <QFile>
#include <QRandomGenerator>
#include <arpa/inet.h>
#include <QSysInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <netdb.h>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <csignal>
#include <sys/resource.h>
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
    // One step of the handshake without waiting: 1 when it has succeeded, 0
    // when it waits for wanted (POLLIN or POLLOUT), -1 when it has failed.
    int handshakeStep(short &wanted) {
        if (!ssl_) return -1;
        ERR_clear_error();
        const int rc = SSL_accept(ssl_);
        if (rc == 1) {
            shook_ = true;
            return 1;
        }
        wanted = waitingFor(rc);
        return wanted ? 0 : -1;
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
    // The library reads no more than most bytes from now on (the body of the
    // request whose head it has read; SIZE_MAX: no bound): a read past them
    // fails.
    void limitReads(size_t most) {
        readsLeft_ = most;
        pastBound_ = false;
    }
    // A read has failed for going past that bound.
    bool pastBound() const { return pastBound_; }

    bool is_readable() const override { return hasBuffered() || readable(); }
    bool is_writable() const override { return wait(POLLOUT, nowMs() + writeTimeoutMs_); }

    ssize_t read(char *ptr, size_t size) override {
        if (size > 0 && readsLeft_ == 0) {
            pastBound_ = readFailed_ = true;
            return -1;
        }
        const ssize_t n = readUpTo(ptr, std::min(size, readsLeft_));
        if (n > 0 && readsLeft_ != SIZE_MAX) readsLeft_ -= size_t(n);
        return n;
    }

    // Reads what the client has sent so far without waiting, until the next
    // request's head (its line and headers, up to the blank line) is buffered
    // whole. Head: it is; More: not yet (wanted: what to wait for); TooLarge:
    // maxHead bytes hold no end of a head; Gone: the client has closed or
    // failed.
    enum class Pump { Head, More, TooLarge, Gone };
    Pump pumpHead(size_t maxHead, short &wanted) {
        wanted = POLLIN;
        for (;;) {
            if (endOfHead() != std::string::npos) return Pump::Head;
            if (buffer_.size() - pos_ >= maxHead) return Pump::TooLarge;
            buffer_.erase(buffer_.begin(), buffer_.begin() + qsizetype(pos_));
            pos_ = 0;
            const size_t had = buffer_.size();
            buffer_.resize(had + ChunkBytes);
            ssize_t n;
            if (tls_) {
                ERR_clear_error();
                const int rc = SSL_read(tls_->ssl(), buffer_.data() + had, int(ChunkBytes));
                n = rc;
                if (rc <= 0) {
                    buffer_.resize(had);
                    if (SSL_get_error(tls_->ssl(), rc) == SSL_ERROR_ZERO_RETURN) return Pump::Gone;
                    wanted = tls_->waitingFor(rc);
                    return wanted ? Pump::More : Pump::Gone;
                }
            } else {
                do {
                    n = ::recv(sock_, buffer_.data() + had, ChunkBytes, MSG_DONTWAIT);
                } while (n < 0 && errno == EINTR);
                if (n <= 0) {
                    buffer_.resize(had);
                    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Pump::More : Pump::Gone;
                }
            }
            buffer_.resize(had + size_t(n));
        }
    }
    // Whether a whole request head is buffered.
    bool headBuffered() const { return endOfHead() != std::string::npos; }
    // Whether any byte of a next request is buffered.
    bool headBegun() const { return hasBuffered(); }
    // The status a buffered head is refused with before the library reads
    // it, 0 when it is not: 414 for a request line, 431 for a header line
    // longer than the library takes (which would read the rest of such a head
    // as another request).
    int headRefusal() const {
        const size_t end = endOfHead();
        if (end == std::string::npos) return 431;
        const std::string_view head(buffer_.data() + pos_, end - pos_);
        bool first = true;
        for (size_t at = 0; at < head.size();) {
            const size_t nl = head.find('\n', at);
            const size_t next = nl == std::string::npos ? head.size() : nl + 1;
            if (next - at > (first ? size_t(CPPHTTPLIB_REQUEST_URI_MAX_LENGTH) : size_t(CPPHTTPLIB_HEADER_MAX_LENGTH)))
                return first ? 414 : 431;
            first = false;
            at = next;
        }
        return 0;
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
    // read() without the bound.
    ssize_t readUpTo(char *ptr, size_t size) {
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
    size_t readsLeft_ = SIZE_MAX;
    bool pastBound_ = false;
};

// The request a thread is serving (ServerConnections::serve), for the
// library's handlers, which see only the request and its answer.
struct Serving {
    SocketStream &strm;
    bool endsConnection = false; // its answer ends the connection
};
thread_local Serving *tServing = nullptr;

} // namespace

bool BodyReadPastBound() { return tServing && tServing->strm.pastBound(); }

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

QString logValue(const QString &value, qsizetype most) {
    QString out;
    const qsizetype shown = std::min(value.size(), std::max<qsizetype>(most, 1));
    out.reserve(shown + 32);
    for (qsizetype i = 0; i < shown; ++i) {
        const QChar c = value.at(i);
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\x%1").arg(unsigned(u), u > 0xFF ? 4 : 2, 16, QChar(u'0'));
        else
            out += c;
    }
    if (shown < value.size()) out += QStringLiteral("... (%1 characters in all)").arg(value.size());
    return out;
}

void logLine(const char *program, const QString &text) {
    const QString t = logValue(text, MaxLogLineChars);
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
        logLine(program, QStringLiteral("%1 %2 from %3 failed: %4").arg(logValue(qs(req.method), 16), logValue(qs(req.path)), qs(req.remote_addr), logValue(what)));
        answer(res, 500, "The request failed");
    });
    svr.set_error_handler(httplib::Server::HandlerWithResponse([tooLarge](const httplib::Request &, httplib::Response &res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        // A body read up to the bound and cut there is too large, whatever the
        // library made of the failed read.
        if (BodyReadPastBound()) res.status = 413;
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

// A whole answer of a few lines that ends the connection.
std::string closingAnswer(int status, const char *reason, const std::string &body, const char *extra = "") {
    return "HTTP/1.1 " + std::to_string(status) + ' ' + reason + "\r\nConnection: close\r\n" + extra +
           "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body;
}

const std::string &busyAnswer() {
    static const std::string a = closingAnswer(503, "Service Unavailable",
                                               "Too many connections from this address: try again shortly",
                                               "Retry-After: 1\r\n");
    return a;
}

const std::string &fullAnswer() {
    static const std::string a =
        closingAnswer(503, "Service Unavailable", "The host is busy: try again shortly", "Retry-After: 1\r\n");
    return a;
}

// The signal of a write to a closed connection stays blocked on the threads
// that serve connections (OpenSSL writes without MSG_NOSIGNAL): a client that
// has gone makes a write fail, never end the program.
void blockPipeSignal() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

} // namespace

// The connections of a Server. The listener's thread admits each new one
// (its client's share) and hands it to one thread that holds every
// connection waiting for something: a TLS handshake, the first byte of a
// request, the rest of a request's head. Only a connection whose head has
// come whole takes a serving thread, for that one request (and those already
// read behind it); then it is handed back. So no idle, silent or slow client
// holds a thread; connections waiting for a thread are bounded (503 past
// the bound), and so are the connections held at once (past the bound the
// longest idle one is closed for the new one, or the new one is answered 503).
class ServerConnections {
public:
    // How long a served connection keeps its thread for a next request that
    // comes at once.
    static constexpr qint64 LingerMs = 3;

    explicit ServerConnections(Server &svr) : svr_(svr) {
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("the host cannot make a pipe");
        struct rlimit files {};
        const rlim_t soft = ::getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 1024;
        maxHeld_ = size_t(std::clamp<rlim_t>(soft / 4, 64, 16384));
    }
    ~ServerConnections() {
        drain();
        for (Conn *c : incoming_) delete c;
        for (int fd : wake_)
            if (fd >= 0) ::close(fd);
    }

    void setThreads(size_t maxThreads, size_t keepWarm) {
        maxThreads = std::max<size_t>(1, maxThreads);
        workers_ = std::make_unique<ConnectionPool>(maxThreads, std::min(keepWarm, maxThreads));
        maxWaiting_ = 4 * maxThreads;
    }
    void setMaxHeld(size_t n) { maxHeld_ = std::max<size_t>(2, n); }

    // On the listener's thread: admits sock and hands it over.
    void add(int sock);
    // Every held connection is closed at once, the rest after their request.
    void stop() {
        stopping_ = true;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], "x", 1);
    }
    // Stops, and waits until every connection is closed.
    void drain() {
        stop();
        std::lock_guard lock(drainMu_);
        if (poller_.joinable()) poller_.join();
        if (workers_) workers_->shutdown();
    }

private:
    struct Conn {
        enum State { Handshake, Idle, Head, Drain };
        Conn(int s, std::string c, std::atomic<size_t> &held) : sock(s), client(std::move(c)), held(held) { ++held; }
        ~Conn() {
            strm.reset();
            tls.reset();
            ::shutdown(sock, SHUT_RDWR);
            ::close(sock);
            if (share) share->release(client);
            --held;
        }
        int sock;
        std::string client;
        std::atomic<size_t> &held;
        std::shared_ptr<ClientShare> share; // its client's place, when admitted
        std::optional<TlsLink> tls;
        std::unique_ptr<SocketStream> strm;
        State state = Idle;
        short wanted = POLLIN;
        qint64 deadline = 0;        // of the present wait
        qint64 endAt = 0;           // no new request after it
        qint64 requestDeadline = 0; // the request being read must be whole by then
        qint64 idleSince = 0;
        int served = 0;
        bool refuse = false;   // beyond its client's share: 503 once its handshake has ended
        bool recheck = false;  // bytes may be buffered already: looked at before any wait
        bool tooLarge = false; // its head does not end within MaxHeadBytes
        bool fresh = true;     // not yet looked at by the holding thread
    };
    enum class Step { Keep, Gone, Taken };

    void start() {
        std::call_once(started_, [this] {
            if (!workers_) setThreads(256, 8);
            poller_ = std::thread([this] { hold(); });
        });
    }
    // Gives c to the holding thread (closed instead once it has stopped).
    void handOver(Conn *c) {
        {
            std::lock_guard lock(mu_);
            if (!closed_) {
                incoming_.push_back(c);
                c = nullptr;
            }
        }
        delete c;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], "x", 1);
    }
    void hold();
    Step step(std::unique_ptr<Conn> &c, qint64 now);
    Step pump(std::unique_ptr<Conn> &c, qint64 now);
    Step dispatch(std::unique_ptr<Conn> &c);
    void serve(Conn *raw);
    // Writes a short answer without waiting (what does not go out at once
    // is dropped) and ends the sending side.
    static void answerNow(Conn &c, const std::string &text);

    Server &svr_;
    int wake_[2] = {-1, -1};
    std::mutex mu_, drainMu_;
    std::vector<Conn *> incoming_; // handed over, not taken yet (mu_)
    bool closed_ = false;          // the holding thread has ended (mu_)
    std::atomic<bool> stopping_{false};
    std::atomic<size_t> held_{0}, waiting_{0};
    size_t maxHeld_ = 4096, maxWaiting_ = 1024;
    std::unique_ptr<ConnectionPool> workers_;
    std::once_flag started_;
    std::thread poller_;
};

void ServerConnections::add(int sock) {
    if (stopping_) {
        ::close(sock);
        return;
    }
    start();
    const qint64 now = nowMs();
    auto c = std::make_unique<Conn>(sock, peerAddress(sock), held_);
    c->endAt = now + svr_.connectionMs_;
    const bool admitted = svr_.clients_->admit(c->client);
    if (admitted) c->share = svr_.clients_;
    if (SSL_CTX *ctx = svr_.tls_.get()) {
        c->tls.emplace(ctx, sock);
        if (!c->tls->ssl()) return;
        c->state = Conn::Handshake;
        c->refuse = !admitted;
        // A client that never ends its handshake holds its place no longer
        // than a request's time; one beyond its share a second.
        c->deadline = admitted ? std::min(now + svr_.requestMs_, c->endAt) : now + 1000;
    } else {
        if (!admitted) {
            answerNow(*c, busyAnswer());
            return;
        }
        c->state = Conn::Idle;
        c->deadline = std::min(now + svr_.keepAliveMs_, c->endAt);
        c->idleSince = now;
    }
    c->strm = std::make_unique<SocketStream>(sock, std::min<qint64>(svr_.requestMs_, 5000), 5000,
                                             c->tls ? &*c->tls : nullptr);
    handOver(c.release());
}

void ServerConnections::answerNow(Conn &c, const std::string &text) {
    if (c.tls) {
        if (c.tls->ssl()) {
            ERR_clear_error();
            SSL_write(c.tls->ssl(), text.data(), int(text.size()));
            ERR_clear_error();
            SSL_shutdown(c.tls->ssl());
            ERR_clear_error();
        }
    } else {
        [[maybe_unused]] const ssize_t n = ::send(c.sock, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ::shutdown(c.sock, SHUT_WR);
    // What the client sent already is taken, so that closing resets nothing
    // it has yet to read.
    char drain[4096];
    while (::recv(c.sock, drain, sizeof drain, MSG_DONTWAIT) > 0) {
    }
}

void ServerConnections::hold() {
    blockPipeSignal();
    std::vector<std::unique_ptr<Conn>> conns, kept;
    std::vector<pollfd> fds;
    char sink[256];
    for (;;) {
        {
            std::lock_guard lock(mu_);
            for (Conn *c : incoming_) conns.emplace_back(c);
            incoming_.clear();
        }
        if (stopping_) break;
        // Past the bound of connections held: the longest idle one goes, else
        // a new one is answered 503.
        while (held_ > maxHeld_) {
            qsizetype pick = -1;
            for (qsizetype i = 0; i < qsizetype(conns.size()); ++i)
                if (conns[i] && conns[i]->state == Conn::Idle && !conns[i]->fresh &&
                    (pick < 0 || conns[i]->idleSince < conns[pick]->idleSince))
                    pick = i;
            if (pick < 0)
                for (qsizetype i = qsizetype(conns.size()) - 1; i >= 0 && pick < 0; --i)
                    if (conns[i] && conns[i]->fresh) pick = i;
            if (pick < 0) break;
            if (conns[pick]->fresh && !conns[pick]->tls) answerNow(*conns[pick], fullAnswer());
            conns[pick].reset();
        }
        fds.clear();
        fds.push_back({wake_[0], POLLIN, 0});
        qint64 now = nowMs();
        qint64 next = now + 60000;
        bool ready = false;
        for (const auto &c : conns) {
            if (!c) continue;
            c->fresh = false;
            ready = ready || c->recheck;
            next = std::min(next, c->deadline);
        }
        for (const auto &c : conns)
            if (c) fds.push_back({c->sock, c->wanted, 0});
        int rc;
        do {
            rc = ::poll(fds.data(), nfds_t(fds.size()), ready ? 0 : int(std::clamp<qint64>(next - now, 0, 60000)));
        } while (rc < 0 && errno == EINTR);
        if (fds[0].revents & POLLIN)
            while (::read(wake_[0], sink, sizeof sink) > 0) {
            }
        now = nowMs();
        kept.clear();
        size_t at = 1;
        for (auto &c : conns) {
            if (!c) continue;
            const short revents = fds[at++].revents;
            Step s = Step::Keep;
            if (revents || c->recheck) {
                c->recheck = false;
                s = step(c, now);
            } else if (now >= c->deadline) {
                s = Step::Gone;
            }
            if (s == Step::Keep) kept.push_back(std::move(c));
        }
        conns.swap(kept);
        kept.clear(); // closes those that are gone
    }
    conns.clear();
    std::lock_guard lock(mu_);
    closed_ = true;
    for (Conn *c : incoming_) delete c;
    incoming_.clear();
}

ServerConnections::Step ServerConnections::step(std::unique_ptr<Conn> &c, qint64 now) {
    switch (c->state) {
    case Conn::Handshake: {
        short wanted = POLLIN;
        const int rc = c->tls->handshakeStep(wanted);
        if (rc < 0) return Step::Gone;
        if (rc == 0) {
            c->wanted = wanted;
            return now >= c->deadline ? Step::Gone : Step::Keep;
        }
        if (c->refuse) {
            answerNow(*c, busyAnswer());
            // The request the client sends after its handshake is taken until
            // it closes (a second at most).
            c->state = Conn::Drain;
            c->wanted = POLLIN;
            c->deadline = now + 1000;
            return Step::Keep;
        }
        c->state = Conn::Idle;
        c->deadline = std::min(now + svr_.keepAliveMs_, c->endAt);
        c->idleSince = now;
        return pump(c, now);
    }
    case Conn::Idle:
    case Conn::Head: return pump(c, now);
    case Conn::Drain: {
        char drain[4096];
        const ssize_t n = ::recv(c->sock, drain, sizeof drain, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return Step::Gone;
        return now >= c->deadline ? Step::Gone : Step::Keep;
    }
    }
    return Step::Gone;
}

ServerConnections::Step ServerConnections::pump(std::unique_ptr<Conn> &c, qint64 now) {
    short wanted = POLLIN;
    const SocketStream::Pump p = c->strm->pumpHead(Server::MaxHeadBytes, wanted);
    if (p == SocketStream::Pump::Gone) return Step::Gone;
    if (c->state == Conn::Idle && (p != SocketStream::Pump::More || c->strm->headBegun())) {
        // A request has begun: it must come whole within the request time.
        c->state = Conn::Head;
        c->requestDeadline = c->deadline = now + svr_.requestMs_;
    }
    if (p == SocketStream::Pump::More) {
        c->wanted = wanted;
        return now >= c->deadline ? Step::Gone : Step::Keep;
    }
    c->tooLarge = p == SocketStream::Pump::TooLarge;
    return dispatch(c);
}

ServerConnections::Step ServerConnections::dispatch(std::unique_ptr<Conn> &c) {
    if (waiting_ >= maxWaiting_ || stopping_) {
        answerNow(*c, fullAnswer());
        return Step::Gone;
    }
    ++waiting_;
    Conn *raw = c.release();
    workers_->enqueue([this, raw] {
        --waiting_;
        serve(raw);
    });
    return Step::Taken;
}

void ServerConnections::serve(Conn *raw) {
    blockPipeSignal();
    std::unique_ptr<Conn> c(raw);
    SocketStream &strm = *c->strm;
    for (;;) {
        if (stopping_) return;
        // A head the host refuses is answered, and the connection ends with
        // it: nothing of the head is read as another request.
        if (const int refused = c->tooLarge ? 431 : strm.headRefusal()) {
            const std::string text =
                refused == 414
                    ? closingAnswer(414, "URI Too Long",
                                    "The request line is too long: this host takes request lines of up to " +
                                        std::to_string(CPPHTTPLIB_REQUEST_URI_MAX_LENGTH) + " bytes")
                    : closingAnswer(431, "Request Header Fields Too Large",
                                    "The request head is too large: this host takes heads of up to " +
                                        std::to_string(Server::MaxHeadBytes) + " bytes, header lines of up to " +
                                        std::to_string(CPPHTTPLIB_HEADER_MAX_LENGTH) + " bytes");
            strm.setDeadline(nowMs() + 5000);
            for (size_t at = 0; at < text.size();) {
                const ssize_t n = strm.write(text.data() + at, text.size() - at);
                if (n <= 0) break;
                at += size_t(n);
            }
            c->state = Conn::Drain;
            answerNow(*c, std::string());
            return;
        }
        strm.setDeadline(c->requestDeadline);
        const std::string range = strm.takeRangeHeader(Server::MaxHeadBytes);
        const SSL *ssl = c->tls ? c->tls->ssl() : nullptr;
        const bool last = c->served + 1 >= 1000 || nowMs() >= c->endAt;
        bool parsed = false, closed = false;
        Serving serving{strm};
        tServing = &serving;
        strm.limitReads(SIZE_MAX); // the head is bounded as it is buffered
        const bool ok = svr_.process_request(strm, last, closed, [&](httplib::Request &req) {
            parsed = true;
            if (!range.empty()) req.headers.emplace("Range", range);
            req.ssl = ssl;
            // A request that announces no length has no body: the library
            // would read one until the client closes.
            if ((req.method == "POST" || req.method == "PUT" || req.method == "PATCH") &&
                !req.has_header("Content-Length") && !req.has_header("Transfer-Encoding"))
                req.headers.emplace("Content-Length", "0");
            const size_t bound = svr_.payload_max_length_;
            strm.limitReads(bound + Server::BodyFramingBytes(bound));
        });
        tServing = nullptr;
        ++c->served;
        // A head the library refused (parsed never) ends the connection too.
        if (!ok || closed || !parsed || last || strm.readFailed() || serving.endsConnection || stopping_) return;
        qint64 now = nowMs();
        if (strm.headBuffered()) {
            c->requestDeadline = now + svr_.requestMs_;
            continue;
        }
        // A client that sends its next request at once (a keep-alive client
        // working) keeps its thread for it: the connection is handed back
        // only when nothing comes within a moment.
        if (!strm.headBegun() && (strm.hasPending() || waitFor(c->sock, POLLIN, now + LingerMs))) {
            short wanted = POLLIN;
            const SocketStream::Pump p = strm.pumpHead(Server::MaxHeadBytes, wanted);
            if (p == SocketStream::Pump::Gone) return;
            now = nowMs();
            c->requestDeadline = now + svr_.requestMs_;
            if (p != SocketStream::Pump::More) {
                c->tooLarge = p == SocketStream::Pump::TooLarge;
                continue;
            }
        }
        c->state = strm.headBegun() ? Conn::Head : Conn::Idle;
        c->requestDeadline = now + svr_.requestMs_;
        c->deadline = c->state == Conn::Head ? c->requestDeadline : std::min(now + svr_.keepAliveMs_, c->endAt);
        c->idleSince = now;
        c->wanted = POLLIN;
        c->recheck = true;
        handOver(c.release());
        return;
    }
}

// The listener's queue: each accepted connection is admitted and handed over
// on the listener's own thread; the end of the listening waits until every
// connection has been closed.
class AcceptedConnections : public httplib::TaskQueue {
public:
    explicit AcceptedConnections(ServerConnections &conns) : conns_(conns) {}
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override { conns_.drain(); }

private:
    ServerConnections &conns_;
};

Server::Server(qint64 keepAliveMs, qint64 requestMs, int perClient, qint64 connectionMs)
    : keepAliveMs_(keepAliveMs), requestMs_(requestMs), connectionMs_(std::max<qint64>(1, connectionMs)),
      clients_(std::make_shared<ClientShare>(perClient)), conns_(std::make_unique<ServerConnections>(*this)) {
    new_task_queue = [this] { return new AcceptedConnections(*conns_); };
    httplib::Server::set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        if (refusedBody(req, res)) return HandlerResponse::Handled;
        return hostPreRouting_ ? hostPreRouting_(req, res) : HandlerResponse::Unhandled;
    });
    // The library says "Connection: close" but reads on: the connection is
    // ended here (serve), and the answer promises no more of it.
    set_post_routing_handler([](const httplib::Request &, httplib::Response &res) {
        if (res.status != 413 && res.get_header_value("Connection") != "close") return;
        if (tServing) tServing->endsConnection = true;
        res.headers.erase("Keep-Alive");
        if (!res.has_header("Connection")) res.set_header("Connection", "close");
    });
}

Server &Server::Post(const std::string &pattern, Handler handler) {
    bodyRoutes_.emplace_back(pattern);
    httplib::Server::Post(pattern, std::move(handler));
    return *this;
}

Server &Server::Post(const std::string &pattern, HandlerWithContentReader handler) {
    bodyRoutes_.emplace_back(pattern);
    httplib::Server::Post(pattern, std::move(handler));
    return *this;
}

Server &Server::set_pre_routing_handler(HandlerWithResponse handler) {
    hostPreRouting_ = std::move(handler);
    return *this;
}

bool Server::readsBody(const httplib::Request &req) const {
    if (req.method != "POST") return false;
    return std::any_of(bodyRoutes_.begin(), bodyRoutes_.end(),
                       [&](const std::regex &route) { return std::regex_match(req.path, route); });
}

bool Server::refusedBody(const httplib::Request &req, httplib::Response &res) const {
    // The length as the library reads it.
    const unsigned long long length = std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10);
    if (!req.has_header("Transfer-Encoding") && length == 0) return false;
    const bool reads = readsBody(req);
    if (reads && length <= payload_max_length_) return false;
    res.set_header("Connection", "close");
    if (reads) res.status = 413; // answered in the host's words (AnswerFailures)
    else answer(res, 413, "This address takes no request body");
    return true;
}

Server::~Server() { conns_->drain(); }

void Server::setThreads(size_t maxThreads, size_t keepWarm) { conns_->setThreads(maxThreads, keepWarm); }

void Server::setMaxHeld(size_t connections) { conns_->setMaxHeld(connections); }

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
    conns_->stop();
    if (is_running()) stop();
}

bool Server::process_and_close_socket(socket_t sock) {
    conns_->add(sock);
    return true;
}

} // namespace kv::webhost
