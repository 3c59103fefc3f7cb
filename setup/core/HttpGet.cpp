#include "HttpGet.h"

#include <curl/curl.h>
#include <mutex>

namespace kv::remote {

namespace {

size_t onBody(char *data, size_t size, size_t count, void *user) {
    static_cast<HttpAnswer *>(user)->body.append(data, qsizetype(size * count));
    return size * count;
}

size_t onHeader(char *data, size_t size, size_t count, void *user) {
    auto *a = static_cast<HttpAnswer *>(user);
    const QString line = QString::fromLatin1(data, qsizetype(size * count)).trimmed();
    if (line.startsWith(QLatin1String("HTTP/"), Qt::CaseInsensitive)) {
        a->statusLine = line; // the last status line counts (after a 100 Continue)
        a->location.clear();
    } else if (line.startsWith(QLatin1String("Location:"), Qt::CaseInsensitive)) {
        a->location = line.mid(9).trimmed();
    }
    return size * count;
}

} // namespace

HttpAnswer httpGet(const QString &url, const HttpGetOptions &options) {
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    HttpAnswer a;
    CURL *curl = curl_easy_init();
    if (!curl) {
        a.error = QStringLiteral("The HTTP client could not be started");
        return a;
    }
    const QByteArray address = url.toUtf8();
    const QByteArray caFile = options.caFile.toLocal8Bit();
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, options.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(options.connectMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(options.totalMs));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    if (!caFile.isEmpty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &a);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &a);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Kestrova");
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (rc == CURLE_OK && status > 0) {
        a.reached = true;
        a.status = int(status);
    } else {
        a.body.clear();
        a.timedOut = rc == CURLE_OPERATION_TIMEDOUT;
        a.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(rc));
    }
    return a;
}

} // namespace kv::remote
