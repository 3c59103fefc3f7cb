/*
 * Runs one HTTP request synchronously through libcurl's easy interface and reports the outcome as
 * an HttpReply. httpRequest sets curl's options from the HttpRequest, and curl_easy_perform then
 * drives two callbacks. onBody enforces maxBody and passes the data to the caller's sink or into
 * reply.body. onHeader records the last status line and its Location. failureOf maps curl's
 * result, together with the flags onBody left, onto HttpFailure.
 */
#include "HttpRequest.h"
#include <QRegularExpression>
#include <curl/curl.h>
#include <mutex>

namespace kv::platform {

namespace {

// Per-call state for onBody: the byte count so far, and which of two reasons made onBody stop the
// transfer.
struct Transfer {
    const HttpRequest &request;
    HttpReply &reply;
    qint64 received = 0;
    bool tooLarge = false, stopped = false;
};

size_t onBody(char *data, size_t size, size_t count, void *user) {
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    t->received += qint64(n);
    // The limit is checked before storing, so the body never exceeds maxBody: with maxBody 1000,
    // chunks of 600 and 600 reach 1200 and the second chunk is dropped. Returning anything but n
    // makes curl abort with CURLE_WRITE_ERROR.
    if (t->received > t->request.maxBody) {
        t->tooLarge = true;
        return 0;
    }
    if (t->request.sink) {
        if (!t->request.sink(data, n)) {
            t->stopped = true;
            return 0;
        }
    } else {
        t->reply.body.append(data, qsizetype(n));
    }
    return n;
}

size_t onHeader(char *data, size_t size, size_t count, void *user) {
    auto *r = static_cast<HttpReply *>(user);
    const QString line = QString::fromLatin1(data, qsizetype(size * count)).trimmed();
    if (line.startsWith(QLatin1String("HTTP/"), Qt::CaseInsensitive)) {
        r->statusLine = line; // the last status line counts (after a 100 Continue or a redirect)
        r->location.clear();
    } else if (line.startsWith(QLatin1String("Location:"), Qt::CaseInsensitive)) {
        r->location = line.mid(9).trimmed();
    }
    return size * count;
}

HttpFailure failureOf(CURLcode rc, const Transfer &t) {
    switch (rc) {
    case CURLE_OK: return HttpFailure::None;
    case CURLE_OPERATION_TIMEDOUT: return HttpFailure::TimedOut;
    // A write error comes from onBody only when it set a flag; the flags tell the size limit apart
    // from a sink that asked to stop.
    case CURLE_WRITE_ERROR: return t.tooLarge ? HttpFailure::TooLarge : t.stopped ? HttpFailure::Stopped : HttpFailure::Other;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION: return HttpFailure::CannotConnect;
    case CURLE_HTTP_RETURNED_ERROR: return HttpFailure::HttpError;
    default: return HttpFailure::Other;
    }
}

} // namespace

HttpReply httpRequest(const HttpRequest &request) {
    static std::once_flag init;
    // call_once runs the process-wide libcurl init exactly once, even when first requests start on
    // several threads together.
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    HttpReply reply;
    CURL *curl = curl_easy_init();
    if (!curl) {
        reply.failure = HttpFailure::CannotStart;
        reply.error = QStringLiteral("The HTTP client could not be started");
        return reply;
    }
    Transfer t{request, reply};
    const QByteArray caFile = request.caFile.toLocal8Bit();
    curl_slist *headers = nullptr;
    for (const QByteArray &h : request.headers) headers = curl_slist_append(headers, h.constData());
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, request.url.constData());
    if (request.post) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.postBody.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.postBody.size()));
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, request.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(request.connectMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(request.totalMs));
    // Without signals, curl's timeouts do not rely on SIGALRM, which matters for requests run off
    // the main thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.maxRedirects > 0 ? 1L : 0L);
    if (request.maxRedirects > 0) {
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, long(request.maxRedirects));
        // Keeps a POST as a POST after a 301, 302 or 303 redirect instead of turning it into a
        // GET.
        curl_easy_setopt(curl, CURLOPT_POSTREDIR, long(CURL_REDIR_POST_ALL));
    }
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, request.protocols.constData());
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, request.redirectProtocols.constData());
    // With this set, a status of 400 or above ends as CURLE_HTTP_RETURNED_ERROR, which failureOf
    // reports as HttpError.
    if (request.failOnHttpError) curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    if (request.lowSpeedSeconds > 0) {
        // A transfer slower than 1 byte per second for lowSpeedSeconds is aborted.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(request.lowSpeedSeconds));
    }
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    // Loopback hosts never go through a proxy set in the environment.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Kestrova");
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t connectedAfter = 0; // microseconds; 0: no connection was made
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectedAfter);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    reply.status = int(status);
    reply.connected = connectedAfter > 0;
    reply.failure = failureOf(rc, t);
    // reached needs both a clean finish and a status. Otherwise any partial body is dropped, and a
    // failure is forced even when curl returned CURLE_OK. The error text prefers curl's detailed
    // buffer over its generic message.
    if (rc == CURLE_OK && status > 0) {
        reply.reached = true;
    } else {
        reply.body.clear();
        if (reply.failure == HttpFailure::None) reply.failure = HttpFailure::Other;
        reply.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(rc));
    }
    return reply;
}

bool isLoopbackHost(const QString &host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || host == QLatin1String("::1")) return true;
    // Matches "127." followed by three dot-separated groups of one to three digits.
    static const QRegularExpression v4(QStringLiteral("^127\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    return v4.match(host).hasMatch();
}

} // namespace kv::platform
