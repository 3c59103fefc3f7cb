#pragma once
// The one place the system makes an HTTP request through libcurl. Every
// request verifies the server's certificate and name (https), runs without
// signals within its time limits, says "Kestrova" as its user agent, and goes
// through a proxy of the environment (http_proxy, https_proxy) except to the
// loopback addresses, which are always reached directly.
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

namespace kv::platform {

struct HttpRequest {
    QByteArray url;                  // the address, fully encoded
    bool post = false;               // POST postBody; else GET
    QByteArray postBody;
    QList<QByteArray> headers;       // "Name: value" lines
    int connectMs = 12000;           // time to connect
    int totalMs = 27000;             // time for the whole answer, connecting included
    bool http10 = false;             // HTTP/1.0 instead of 1.1
    int maxRedirects = 0;            // 0: a redirect is answered as it is (location); else followed, a POST posted again
    QByteArray protocols = "http,https";  // the schemes the address may have
    QByteArray redirectProtocols = "https"; // the schemes a followed redirect may lead to
    QString caFile;                  // the certificates trusted (PEM file); empty: the system's
    qint64 maxBody = qint64(64) << 20; // a longer body ends the transfer (failure TooLarge)
    bool failOnHttpError = false;    // a status of 400 or more ends the transfer before any body (failure HttpError)
    int lowSpeedSeconds = 0;         // > 0: a transfer that moves nothing for this long ends (failure TimedOut)
    // When set, the body goes here as it comes, not into HttpReply::body;
    // false ends the transfer (failure Stopped).
    std::function<bool(const char *data, size_t size)> sink;
};

enum class HttpFailure {
    None,
    CannotStart,   // the client could not be made
    CannotConnect, // no name, no connection, no TLS, a certificate refused, a scheme not allowed
    TimedOut,
    TooLarge,
    Stopped,       // the sink said no
    HttpError,     // with failOnHttpError: the status was 400 or more
    Other,
};

struct HttpReply {
    bool reached = false;      // a whole HTTP answer arrived (any status)
    int status = 0;            // its status code (also when the transfer failed later)
    QString statusLine;        // the last one, e.g. "HTTP/1.0 404 Not Found", without CR LF
    QString location;          // the Location header of that answer, empty when none
    QByteArray body;           // empty when !reached or with a sink
    HttpFailure failure = HttpFailure::None;
    QString error;             // when !reached: libcurl's reason
    bool connected = false;    // a connection to the server was made
};

HttpReply httpRequest(const HttpRequest &request);

// Whether host (as a URL gives it) is this machine's loopback: "localhost",
// "::1" or an address 127.x.x.x.
bool isLoopbackHost(const QString &host);

} // namespace kv::platform
