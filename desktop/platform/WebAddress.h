#pragma once
// Web addresses typed by users (an account's home page, a bank's website):
// only http and https pages are opened; an address without a scheme is taken
// as https. Anything else (a file, a program, another scheme) is refused.
#include <QString>
#include <QUrl>
#include <optional>

namespace kv::desktop {

// The page address, or nothing when the text is no http(s) address with a host.
std::optional<QUrl> WebAddressUrl(const QString &address);
// Opens the page through the shell opener; false when refused or not opened.
bool OpenWebAddress(const QString &address);

} // namespace kv::desktop
