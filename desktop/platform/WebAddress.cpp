#include "desktop/platform/WebAddress.h"

#include "Settings.h"
#include "ShellOpen.h"

namespace kv::desktop {

std::optional<QUrl> WebPageUrl(const QString &text, bool schemeOptional) {
    const QUrl url = kv::platform::WebPageUrl(text, schemeOptional);
    if (url.isEmpty()) return std::nullopt;
    return url;
}

bool OpenWebAddress(const QString &address) { return kv::platform::OpenWebPage(address); }

QString ProductSiteAddress() {
    QString site = kv::platform::setting(QStringLiteral("MenuProductSiteURL"), QStringLiteral("https://www.kestrova.com/"))
                       .trimmed();
    if (!site.isEmpty() && !site.endsWith(u'/')) site += u'/';
    return site;
}

QString ProductContactAddress() {
    const QString site = ProductSiteAddress();
    return site.isEmpty() ? QString() : site + QStringLiteral("contact.asp");
}

QString ProductSiteHost() { return QUrl(ProductSiteAddress()).host(); }

QString AddressLookupPage() {
    const QString site = ProductSiteAddress();
    return kv::platform::setting(QStringLiteral("AddressLookupPage"),
                                 site.isEmpty() ? QString() : site + QStringLiteral("whatsmyip.asp"))
        .trimmed();
}

} // namespace kv::desktop
