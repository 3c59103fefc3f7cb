/*
 * Builds and posts the advertisement form. AdRequestBody joins fixed and given fields into a body
 * of encoded pairs. AdRequestAddress appends the page to the configured base. PostAdRequest checks
 * that address, sends one POST through the platform HTTP client with fixed limits, and turns the
 * reply bytes into text. A missing or bad address, a failed transfer or an oversized reply throws
 * with a common prefix. A non-2xx status returns an error text instead of throwing.
 */
#include "ostmere/AdRequest.h"
#include "Escape.h"
#include "HttpRequest.h"
#include "Settings.h"
#include "Text.h"
#include <QStringDecoder>
#include <QUrl>
#include <stdexcept>

const QString AdProtocolErrorName = QStringLiteral("HTTPProtocolError");

namespace {

constexpr int kConnectMs = 5000;
constexpr int kReadMs = 15000;
constexpr qsizetype kMaxReply = 4 * 1024 * 1024;
const char *const kPage = "/kvads/GetMobileAds.asp";

QString replyText(const QByteArray &bytes) {
    // The decoder is stateless, so a body cut inside a multi-byte sequence also counts as an
    // error. Any error makes the whole body Windows-1252, never a mix of the two.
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
        // A separator goes only between pairs, so the body has no leading or trailing '&'.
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
    // The check refuses an address StrictMode finds invalid, one without a host, and any scheme
    // but http or https. The scheme is compared lower-cased, so "HTTP" passes.
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        fail(QStringLiteral("the address \"%1\" is no http or https address").arg(address));

    kv::platform::HttpRequest request;
    request.url = url.toString(QUrl::FullyEncoded).toUtf8();
    request.post = true;
    request.postBody = body;
    request.headers = {"Content-Type: application/x-www-form-urlencoded", "Expect:"};
    request.http10 = true;
    request.connectMs = kConnectMs;
    // The total limit is 5000 + 15000 = 20000 ms and covers connecting and reading together.
    request.totalMs = kConnectMs + kReadMs;
    request.maxRedirects = 5;
    request.redirectProtocols = "http,https";
    request.maxBody = kMaxReply;
    const kv::platform::HttpReply reply = kv::platform::httpRequest(request);

    // TooLarge is tested before reached, so an oversized reply gets the size message. 4*1024*1024
    // / (1024*1024) puts 4 in the text.
    if (reply.failure == kv::platform::HttpFailure::TooLarge)
        fail(QStringLiteral("its reply is larger than %1 MiB").arg(kMaxReply / (1024 * 1024)));
    if (!reply.reached) fail(reply.error);
    const long status = reply.status;
    const QString text = replyText(reply.body);
    // Example: status 404 with body "x" returns "Error HTTPProtocolError(404) happened. Message
    // is: x" rather than throwing.
    if (status < 200 || status > 299)
        return QStringLiteral("Error %1(%2) happened. Message is: %3")
            .arg(AdProtocolErrorName, QString::number(status), text);
    return text;
}
