#include "BodyFlood.h"
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kv::test {

// The VmRSS and VmHWM lines are read, both in kB: "VmRSS:   1234 kB" gives 1234. A process whose
// status file cannot be opened leaves m default-constructed.
ProcessMemory memoryOf(qint64 pid) {
    ProcessMemory m;
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return m;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const auto kib = [&] { return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong(); };
        if (line.startsWith("VmRSS:")) m.rssKiB = kib();
        else if (line.startsWith("VmHWM:")) m.peakKiB = kib();
    }
    return m;
}

namespace {

// A connection to 127.0.0.1, plain or TLS, its socket blocking.
class Link {
public:
    // A failed connect, or a failed TLS setup or handshake, leaves fd_ at -1, which ok() reports.
    // Any SSL objects already made are freed by the destructor.
    Link(int port, bool tls) : fd_(connectFrom("127.0.0.1", port)) {
        if (fd_ < 0) return;
        timeval tv{60, 0}; // a server that neither reads nor closes fails the test, never hangs it
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        if (!tls) return;
        ctx_ = SSL_CTX_new(TLS_client_method());
        ssl_ = SSL_new(ctx_);
        if (SSL_set_fd(ssl_, fd_) != 1 || SSL_connect(ssl_) != 1) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Link() {
        if (ssl_) SSL_free(ssl_);
        if (ctx_) SSL_CTX_free(ctx_);
        if (fd_ >= 0) ::close(fd_);
        ERR_clear_error();
    }
    bool ok() const { return fd_ >= 0; }
    // Over TLS a single SSL_write must take every byte. A plain socket can take part of the buffer
    // per call, so the loop resumes at the first unsent byte; MSG_NOSIGNAL makes a closed peer
    // return an error instead of raising SIGPIPE.
    bool send(const std::string &bytes) {
        if (ssl_) {
            ERR_clear_error();
            return SSL_write(ssl_, bytes.data(), int(bytes.size())) == int(bytes.size());
        }
        for (size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += size_t(n);
        }
        return true;
    }
    // Whether the server has answered (or closed). Over TLS only data counts,
    // not the session tickets a server sends after the handshake.
    bool answered() {
        // Decrypted bytes already buffered count at once. For TLS a readable socket may only hold
        // handshake records, so one byte is peeked without blocking: WANT_READ means no
        // application data was there. The blocking flags are restored afterwards.
        if (ssl_ && SSL_pending(ssl_) > 0) return true;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return false;
        if (!ssl_) return true;
        const int flags = ::fcntl(fd_, F_GETFL);
        ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
        char c;
        ERR_clear_error();
        const int n = SSL_peek(ssl_, &c, 1);
        const bool got = n > 0 || SSL_get_error(ssl_, n) != SSL_ERROR_WANT_READ;
        ::fcntl(fd_, F_SETFL, flags);
        return got;
    }
    // Reads what comes within waitMs: > 0 bytes read, 0 the server has closed
    // (or reset) or nothing came in time.
    ssize_t receive(char *buf, size_t size, int waitMs) {
        // poll is skipped when TLS already holds decrypted bytes. If SSL_read only consumed
        // non-data records, the call repeats with a fresh wait of waitMs.
        if (!(ssl_ && SSL_pending(ssl_) > 0)) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, waitMs) <= 0) return 0;
        }
        if (ssl_) {
            ERR_clear_error();
            const int n = SSL_read(ssl_, buf, int(size));
            if (n > 0) return n;
            return SSL_get_error(ssl_, n) == SSL_ERROR_WANT_READ ? receive(buf, size, waitMs) : 0;
        }
        const ssize_t n = ::recv(fd_, buf, size, 0);
        return n > 0 ? n : 0;
    }

private:
    int fd_;
    SSL_CTX *ctx_ = nullptr;
    SSL *ssl_ = nullptr;
};

RawAnswer floodOne(int port, bool tls, const OversizedRequest &r, int waitMs) {
    // A write to a connection the server has closed fails; it ends nothing.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    Link link(port, tls);
    if (!link.ok()) return {};
    std::string head = r.method + ' ' + r.path +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n";
    head += r.chunked ? std::string("Transfer-Encoding: chunked\r\n")
                      : "Content-Length: " + std::to_string(r.bodyBytes) + "\r\n";
    bool sending = link.send(head + "\r\n");
    const std::string piece(64 << 10, 'a');
    // Sending stops on a failed write, on a complete body, or as soon as the server answers early.
    // In chunked mode each piece is prefixed by its size in hex: 65536 gives "10000\r\n".
    for (qint64 sent = 0; sending && sent < r.bodyBytes && !link.answered();) {
        const size_t n = size_t(std::min<qint64>(qint64(piece.size()), r.bodyBytes - sent));
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        sending = link.send(r.chunked ? size + piece.substr(0, n) + "\r\n" : piece.substr(0, n));
        sent += qint64(n);
    }
    // The final zero-size chunk is sent only if the body went out whole and no answer has come
    // yet.
    if (sending && r.chunked && !link.answered()) link.send("0\r\n\r\n");

    return readAnswer([&](char *buf, size_t size) { return link.receive(buf, size, waitMs); });
}

} // namespace

std::vector<RawAnswer> sendAtOnce(int port, bool tls, const OversizedRequest &r, int connections, int waitMs) {
    // A negative count gives an empty result and starts no threads.
    std::vector<RawAnswer> answers(size_t(std::max(connections, 0)));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < answers.size(); ++i)
        threads.emplace_back([&, i] { answers[i] = floodOne(port, tls, r, waitMs); });
    for (std::thread &t : threads) t.join();
    return answers;
}

} // namespace kv::test
