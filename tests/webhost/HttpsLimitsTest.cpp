// The web host's HTTPS listener keeps the plain listener's rules: a client's
// share of the connections (counted with its plain ones), a handshake that
// must end in time, and the host's own reading of Range headers.
#include "ByteRanges.h"
#include "Certificate.h"
#include "TestSupport.h"
#include "WebHost.h"
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kv::webhost;
using kv::test::RawAnswer;

namespace {

// A TLS connection to 127.0.0.1:port from the address `from` (the host's
// certificate is not checked); shook() once the handshake has ended.
class TlsConnection {
public:
    TlsConnection(const char *from, int port)
        : fd_(kv::test::connectFrom(from, port)), ctx_(SSL_CTX_new(TLS_client_method())), ssl_(SSL_new(ctx_)) {
        timeval tv{60, 0}; // a loaded machine's bound, never the verdict
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        shook_ = fd_ >= 0 && SSL_set_fd(ssl_, fd_) == 1 && SSL_connect(ssl_) == 1;
    }
    ~TlsConnection() {
        SSL_free(ssl_);
        SSL_CTX_free(ctx_);
        if (fd_ >= 0) ::close(fd_);
    }
    bool shook() const { return shook_; }

    // Sends request and reads one answer (status 0 when none came whole).
    RawAnswer exchange(const std::string &request) {
        RawAnswer a;
        if (!shook_ || SSL_write(ssl_, request.data(), int(request.size())) != int(request.size())) return a;
        std::string got;
        size_t bodyAt = std::string::npos, length = 0;
        char buf[16384];
        for (;;) {
            if (bodyAt == std::string::npos && (bodyAt = got.find("\r\n\r\n")) != std::string::npos) {
                bodyAt += 4;
                std::string head = got.substr(0, bodyAt);
                for (char &c : head) c = char(std::tolower(static_cast<unsigned char>(c)));
                const size_t cl = head.find("content-length:");
                length = cl == std::string::npos ? 0 : size_t(std::strtoull(head.c_str() + cl + 15, nullptr, 10));
            }
            if (bodyAt != std::string::npos && got.size() >= bodyAt + length) break;
            const int n = SSL_read(ssl_, buf, sizeof buf);
            if (n <= 0) return a;
            got.append(buf, size_t(n));
        }
        a.status = std::atoi(got.c_str() + 9);
        a.body = got.substr(bodyAt, length);
        return a;
    }

    // Sends bytes as they are; false when they cannot be sent.
    bool send(const std::string &bytes) {
        return shook_ && SSL_write(ssl_, bytes.data(), int(bytes.size())) == int(bytes.size());
    }
    // Reads until the host closes (closed) or nothing more comes in time.
    std::string readToEnd(bool &closed) {
        std::string got;
        char buf[16384];
        for (;;) {
            const int n = SSL_read(ssl_, buf, sizeof buf);
            if (n > 0) {
                got.append(buf, size_t(n));
                continue;
            }
            const int e = SSL_get_error(ssl_, n);
            closed = e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && errno != EAGAIN && errno != EWOULDBLOCK) ||
                     e == SSL_ERROR_SSL;
            return got;
        }
    }

private:
    int fd_;
    SSL_CTX *ctx_;
    SSL *ssl_;
    bool shook_ = false;
};

std::string request(const std::string &method, const std::string &path, const std::string &extra = {}) {
    std::string r = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra;
    if (method == "POST") r += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 0\r\n";
    return r + "\r\n";
}

// Options of a host serving HTTPS on a free port with a certificate of the
// data root's.
HostOptions httpsOptions(const kv::test::TempRoot &root) {
    HostOptions o;
    o.port = 0;
    o.httpsPort = 0;
    o.certificateFile = root.file(QStringLiteral("tls/web.crt"));
    o.keyFile = root.file(QStringLiteral("tls/web.key"));
    QString error;
    EXPECT_TRUE(kv::remote::makeSelfSignedCertificate({"localhost", "127.0.0.1"}, &error, o.certificateFile, o.keyFile))
        << error.toStdString();
    return o;
}

} // namespace

// One client opening more keep-alive HTTPS connections than its share gets
// its share, the rest answered 503, and none more over plain HTTP; another
// client is answered meanwhile.
TEST(HttpsConnectionShare, OneClientNeverHoldsEveryConnection) {
    kv::test::TempRoot root;
    HostOptions o = httpsOptions(root);
    o.maxConnections = 8;
    o.connectionsPerClient = 3;
    o.keepAliveSeconds = 600; // idle connections would hold their threads for the whole test
    o.requestSeconds = 600;
    WebHost h(o);
    h.start();
    ASSERT_GT(h.httpsPort(), 0);

    std::vector<std::unique_ptr<TlsConnection>> held;
    int answered = 0, busy = 0;
    for (int i = 0; i < o.maxConnections + 1; ++i) {
        held.push_back(std::make_unique<TlsConnection>("127.0.0.2", h.httpsPort()));
        const RawAnswer a = held.back()->exchange(request("GET", "/"));
        answered += a.status == 200;
        busy += a.status == 503;
    }
    EXPECT_EQ(answered, 3);
    EXPECT_EQ(busy, o.maxConnections + 1 - 3);
    EXPECT_EQ(kv::test::requestFrom("127.0.0.2", h.port(), "GET", "/").status, 503);

    TlsConnection other("127.0.0.1", h.httpsPort());
    EXPECT_EQ(other.exchange(request("POST", "/rpc/Budget/GetTest")).status, 200);
    EXPECT_EQ(kv::test::requestFrom("127.0.0.1", h.port(), "POST", "/rpc/Budget/GetTest").status, 200);
    held.clear();
    h.stop();
}

// A client that connects and never begins its handshake holds a place of its
// address's share while it lasts, blocks no other client, and is dropped once
// the request time has passed.
TEST(HttpsConnectionShare, ASilentClientIsDroppedAndBlocksNoOne) {
    kv::test::TempRoot root;
    HostOptions o = httpsOptions(root);
    o.maxConnections = 8;
    o.connectionsPerClient = 2;
    o.requestSeconds = 600;
    {
        WebHost h(o);
        h.start();
        const int silent[2] = {kv::test::connectFrom("127.0.0.2", h.httpsPort()),
                               kv::test::connectFrom("127.0.0.2", h.httpsPort())};
        // The host has taken both (a third answered) before the share is asked again.
        TlsConnection other("127.0.0.1", h.httpsPort());
        EXPECT_EQ(other.exchange(request("GET", "/")).status, 200);
        TlsConnection third("127.0.0.2", h.httpsPort());
        EXPECT_EQ(third.exchange(request("GET", "/")).status, 503);
        for (int fd : silent) ::close(fd);
        h.stop();
    }
    o.requestSeconds = 1;
    WebHost h(o);
    h.start();
    const int silent = kv::test::connectFrom("127.0.0.2", h.httpsPort());
    timeval tv{60, 0};
    ::setsockopt(silent, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c;
    EXPECT_EQ(::recv(silent, &c, 1, 0), 0) << "the host has not closed the silent connection";
    ::close(silent);
    TlsConnection after("127.0.0.2", h.httpsPort());
    EXPECT_EQ(after.exchange(request("GET", "/")).status, 200);
    h.stop();
}

// Range headers the library could not parse are answered over HTTPS as over
// plain HTTP: ignored on a method call, planned on a site file.
TEST(HttpsRanges, OddRangeHeadersAreAnsweredAsOverPlainHttp) {
    kv::test::TempRoot root;
    HostOptions o = httpsOptions(root);
    o.siteFolder = root.file(QStringLiteral("Site"));
    QDir().mkpath(o.siteFolder);
    QByteArray file;
    for (int i = 0; i < 100; ++i) file += char('a' + i % 26);
    QFile f(o.siteFolder + QStringLiteral("/odd.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(file);
    f.close();
    WebHost h(o);
    h.start();
    TlsConnection tls("127.0.0.1", h.httpsPort()); // one keep-alive connection for every request
    ASSERT_TRUE(tls.shook());
    for (const std::string range : {"items=0-1", "bytes=3-2", "Bytes=0-1", "bytes=0-999999999999999999999999999999",
                                    "bytes= 0-1", "bytes=2-4", "bytes=500-"}) {
        SCOPED_TRACE(range);
        const std::string header = "Range: " + range + "\r\n";
        const RangePlan plan = PlanRanges(QByteArray::fromStdString(range), file.size());
        const RawAnswer plain = kv::test::requestFrom("127.0.0.1", h.port(), "GET", "/odd.txt", {}, header);
        const RawAnswer site = tls.exchange(request("GET", "/odd.txt", header));
        EXPECT_EQ(site.status, plan.kind == RangePlan::Whole ? 200 : plan.kind == RangePlan::Partial ? 206 : 416);
        EXPECT_EQ(site.status, plain.status);
        EXPECT_EQ(site.body, plain.body);
        EXPECT_EQ(tls.exchange(request("POST", "/rpc/Budget/GetTest", header)).status, 200);
    }
    EXPECT_EQ(tls.exchange(request("GET", "/odd.txt")).body, file.toStdString());
    h.stop();
}

// Over HTTPS too, several addresses holding every connection their share
// allows, kept alive and idle or halfway through a head, leave the host free
// for a client from another address.
TEST(HttpsConnectionShare, AddressesHoldingTheirSharesStarveNoOne) {
    kv::test::TempRoot root;
    HostOptions o = httpsOptions(root);
    o.keepAliveSeconds = 600; // nothing is closed for its time during the test
    o.requestSeconds = 600;
    WebHost h(o);
    h.start();
    std::vector<std::unique_ptr<TlsConnection>> held;
    for (int a = 2; a <= 6; ++a) { // 5 x 64 connections: more than the host's 256 threads
        const std::string from = "127.0.0." + std::to_string(a);
        for (int i = 0; i < o.connectionsPerClient; ++i) {
            held.push_back(std::make_unique<TlsConnection>(from.c_str(), h.httpsPort()));
            ASSERT_TRUE(held.back()->shook()) << from << " " << i;
            if (i % 2 == 0) ASSERT_EQ(held.back()->exchange(request("GET", "/")).status, 200) << from << " " << i;
            else ASSERT_TRUE(held.back()->send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
        }
    }
    TlsConnection fresh("127.0.0.9", h.httpsPort());
    EXPECT_EQ(fresh.exchange(request("GET", "/")).status, 200);
    EXPECT_EQ(held[0]->exchange(request("GET", "/")).status, 200);
    held.clear();
    h.stop();
}

// A header line over 8 KB followed by a request: one answer, and the
// connection ends with it.
TEST(HttpsHeads, ARefusedHeadGetsOneAnswerAndEndsTheConnection) {
    kv::test::TempRoot root;
    HostOptions o = httpsOptions(root);
    WebHost h(o);
    h.start();
    TlsConnection c("127.0.0.1", h.httpsPort());
    ASSERT_TRUE(c.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: " + std::string(9000, 'a') + "\r\n\r\n" +
                       request("GET", "/")));
    bool closed = false;
    const std::string got = c.readToEnd(closed);
    EXPECT_EQ(kv::test::answersIn(got), 1) << got.substr(0, 400);
    EXPECT_EQ(std::atoi(got.c_str() + 9), 431);
    EXPECT_TRUE(closed);
    h.stop();
}
