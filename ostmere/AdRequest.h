#pragma once
// The advertisement request: a form posted to the advertisement server's page
// "/kvads/GetMobileAds.asp", whose reply is handed on as it came.
//
// Settings:
//   AdServerAddress  the advertisement server's base address (http or https,
//                    e.g. "http://ads.example:8090"); empty: no server, and
//                    every request fails saying so
#include <QByteArray>
#include <QString>

// The name an HTTP error status is reported under.
extern const QString AdProtocolErrorName;

// The form body: the fields wh, profile, theme, country, city, interests,
// deglength, degbreed and device in that order, with the fixed values but
// interests and device; every value form-encoded (UTF-8, percent escapes), so
// that no value adds or changes a field.
QByteArray AdRequestBody(const QString &interests, const QString &device);

// The page's address from the setting; empty when no server is set.
QString AdRequestAddress();

// Posts body (application/x-www-form-urlencoded) to AdRequestAddress() over
// HTTP/1.0, following redirects to http and https addresses, within 5 seconds
// to connect and 15 more for the reply. Returns the reply body (UTF-8, or
// Windows-1252 when it is no UTF-8); a reply with an HTTP status other than
// 2xx gives "Error <AdProtocolErrorName>(<status>) happened. Message is:
// <reply body>". Raises std::runtime_error when there is no server, no
// connection or no reply in time, or a reply larger than 4 MiB.
QString PostAdRequest(const QByteArray &body);
