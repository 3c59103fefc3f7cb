/*
 * Checks texts as http or https page addresses and derives the product's site, contact and
 * address-lookup pages from settings.
 */
#include "desktop/platform/WebAddress.h"

#include "Settings.h"

namespace kv::desktop {

std::optional<QUrl> WebPageUrl(const QString &text, bool schemeOptional) {
    QString address = text.trimmed();
    if (address.isEmpty()) return std::nullopt;
    // The scheme is added only when there is no colon at all, so "mailto:x" or "host:8080" stays
    // as typed and fails the scheme check below.
    if (schemeOptional && !address.contains(QStringLiteral("://")) && !address.contains(u':'))
        address.prepend(QStringLiteral("http://"));
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QString ProductSiteAddress() {
    QString site = kv::platform::setting(QStringLiteral("MenuProductSiteURL"), QStringLiteral("https://www.kestrova.com/"))
                       .trimmed();
    // The trailing slash lets page names be appended directly.
    if (!site.isEmpty() && !site.endsWith(u'/')) site += u'/';
    return site;
}

QString ProductContactAddress() {
    const QString site = ProductSiteAddress();
    return site.isEmpty() ? QString() : site + QStringLiteral("contact.asp");
}

// An empty site gives an empty host.
QString ProductSiteHost() { return QUrl(ProductSiteAddress()).host(); }

QString AddressLookupPage() {
    const QString site = ProductSiteAddress();
    return kv::platform::setting(QStringLiteral("AddressLookupPage"),
                                 site.isEmpty() ? QString() : site + QStringLiteral("whatsmyip.asp"))
        .trimmed();
}

} // namespace kv::desktop
