#include "ostmere/AdRequest.h"
#include "Escape.h"
#include "Settings.h"
#include "Text.h"
#include <QStringDecoder>
#include <QUrl>
#include <curl/curl.h>
#include <mutex>
#include <stdexcept>

const QString AdProtocolErrorName = QStringLiteral("HTTPProtocolError");

namespace {

constexpr long kConnectMs = 5000;
constexpr long kReadMs = 15000;
constexpr qsizetype kMaxReply = 4 * 1024 * 1024;
const char *const kPage = "/kvads/GetMobileAds.asp";

struct Reply {
    QByteArray body;
    bool tooLarge = false;
};

size_t onBody(char *data, size_t size, size_t n, void *user) {
    auto *r = static_cast<Reply *>(user);
    if (r->body.size() + qsizetype(size * n) > kMaxReply) {
        r->tooLarge = true;
        return 0;
    }
    r->body.append(data, qsizetype(size * n));
    return size * n;
}

QString replyText(const QByteArray &bytes) {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? kv::decodeWindows1252(bytes) : text;
}

[[noreturn]] void fail(const QString &why) {
    throw std::runtime_error(QStringLiteral("The advertisement server could not be reached: %1").arg(why).toStdString());
}

} // namespace

QByteArray AdRequestBody(const QString &interests, const QString &device) {
    const std::pair<const char *, QString> fields[] = {
        {"wh", QStringLiteral("1200")},
        {"profile", QString()},
        {"theme", QString()},
        {"country", QStringLiteral("\"South Africa\"")},
        {"city", QStringLiteral("\"Cape Town\"")},
        {"interests", interests},
        {"deglength", QStringLiteral("1233.44")},
        {"degbreed", QStringLiteral("123.44")},
        {"device", device},
    };
    QString body;
    for (const auto &[name, value] : fields) {
        if (!body.isEmpty()) body += u'&';
        body += QLatin1String(name) + u'=' + kv::urlEncode(value);
    }
    return body.toLatin1();
}

QString AdRequestAddress() {
    QString base = kv::platform::setting(QStringLiteral("AdServerAddress")).trimmed();
    while (base.endsWith(u'/')) base.chop(1);
    return base.isEmpty() ? QString() : base + QLatin1String(kPage);
}

QString PostAdRequest(const QByteArray &body) {
    const QString address = AdRequestAddress();
    if (address.isEmpty()) fail(QStringLiteral("no advertisement server is set (setting AdServerAddress)"));
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        fail(QStringLiteral("the address \"%1\" is no http or https address").arg(address));

    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL *curl = curl_easy_init();
    if (!curl) fail(QStringLiteral("the HTTP client could not be started"));
    const QByteArray target = url.toString(QUrl::FullyEncoded).toUtf8();
    Reply reply;
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_slist *headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, target.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kConnectMs + kReadMs);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_POSTREDIR, long(CURL_REDIR_POST_ALL));
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Kestrova");
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    if (rc == CURLE_WRITE_ERROR && reply.tooLarge)
        fail(QStringLiteral("its reply is larger than %1 MiB").arg(kMaxReply / (1024 * 1024)));
    if (rc != CURLE_OK) fail(errorText[0] ? QString::fromUtf8(errorText) : QString::fromUtf8(curl_easy_strerror(rc)));
    const QString text = replyText(reply.body);
    if (status < 200 || status > 299)
        return QStringLiteral("Error %1(%2) happened. Message is: %3")
            .arg(AdProtocolErrorName, QString::number(status), text);
    return text;
}
