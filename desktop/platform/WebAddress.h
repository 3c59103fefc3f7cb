#pragma once
// Web addresses the desktop opens in the system browser, and the outside web
// pages it knows by setting. Only http and https pages are ever opened: a
// text from a data file or a setting never reaches the shell otherwise.
#include <QString>
#include <QUrl>
#include <optional>

namespace kv::desktop {

// The page text names, when it is an http(s) address with a host (trimmed
// first). With schemeOptional, a text without a scheme ("www.bank.example")
// stands for http. Nothing for anything else (file:, javascript:, ...).
std::optional<QUrl> WebPageUrl(const QString &text, bool schemeOptional = false);

// The product's web site: the setting "MenuProductSiteURL" (the same site the
// web interface's menus name), by default "https://www.kestrova.com/"; ends
// with "/" unless empty. Empty when set to empty text.
QString ProductSiteAddress();
// Its contact page: ProductSiteAddress() + "contact.asp"; empty with it.
QString ProductContactAddress();
// The host of the product's web site, as messages name it ("" when none).
QString ProductSiteHost();
// The page whose reply body is the caller's public IP address: the setting
// "AddressLookupPage", by default ProductSiteAddress() + "whatsmyip.asp"
// (empty while the product's site is empty). Empty when set to empty text.
QString AddressLookupPage();

} // namespace kv::desktop
