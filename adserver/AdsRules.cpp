/*
 * Checks what a campaign's values may be (web site, weight, port, address, image name) and builds
 * the money and rate texts the advertiser pages show. Each rule stands alone and takes plain
 * values, with no state shared between calls.
 */
#include "AdsRules.h"
#include "data/FormatSettings.h"
#include <QRegularExpression>
#include <arpa/inet.h>
#include <algorithm>

bool IsValidWebsite(const QString &website) {
    static const QRegularExpression re(QStringLiteral(
        "^(?=.{1,100}$)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)+"
        "(?:/[A-Za-z0-9._~!$&'()*+,;=:@%/?#-]*)?$"));
    return re.match(website).hasMatch();
}

// Example: 2000000 becomes 1000000 and -5 becomes 0, so the cast to int cannot overflow.
int ClampWeight(qint64 weight) { return int(std::clamp<qint64>(weight, 0, MaxWeight)); }

bool IsValidPort(const QString &port) {
    // Anything over five characters fails before toInt; "08080" reads as 8080, while "0" and
    // "65536" fail.
    if (port.isEmpty() || port.size() > 5) return false;
    for (QChar c : port)
        if (c < u'0' || c > u'9') return false;
    const int p = port.toInt();
    return p >= 1 && p <= 65535;
}

bool IsValidIP(const QString &ip) {
    const QByteArray a = ip.toLatin1();
    // 45 characters covers the longest IPv6 text with an IPv4 tail; a NUL is refused because
    // inet_pton would stop reading at it.
    if (a.isEmpty() || a.size() > 45 || ip.contains(QChar(0))) return false;
    unsigned char buf[16];
    return inet_pton(AF_INET, a.constData(), buf) == 1 || inet_pton(AF_INET6, a.constData(), buf) == 1;
}

QString UrlHostOfIP(const QString &ip) { return ip.contains(u':') ? u'[' + ip + u']' : ip; }

bool IsBareImageName(const QString &name) {
    // The first character cannot be ".", and ".." is refused, so ".png" and "a..png" fail; the
    // suffix check ignores case, so "A.PNG" passes.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,49}$"));
    if (!re.match(name).hasMatch() || name.contains(QLatin1String(".."))) return false;
    const QString lower = name.toLower();
    return lower.endsWith(QLatin1String(".png")) || lower.endsWith(QLatin1String(".gif")) ||
           lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg"));
}

QString FormatMoney(kv::Money amount) {
    static const TFormatSettings us = TFormatSettings::ForLocale(1033);
    return CurrencyText(us, amount.rounded(2));
}

QString RateText(qint64 clicks, qint64 impressions) {
    if (impressions <= 0) return QStringLiteral("0.00");
    // In hundredths of a percent: clicks x 10000 / impressions, halves away from zero.
    const qint64 num = clicks * 10000, q = num / impressions, r = num % impressions;
    const qint64 h = (2 * (r < 0 ? -r : r) >= impressions) ? q + (num < 0 ? -1 : 1) : q;
    return kv::Money::fromScaled(h, 2).toFixed(2);
}

// One unit at a scale of one decimal, that is 0.1.
kv::Money ClickPrice() { return kv::Money::fromScaled(1, 1); }
