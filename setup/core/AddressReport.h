#pragma once
// The address report to the directory server: GET <DirectoryServerAddress>
// "/UpdateIP.asp?e=<e-mail>[&p=<port>&m=<computer id>]" over HTTP/1.0, no
// redirects, 12 s to connect, 15 s more to read. The outcome goes into
// FeedbackSkin.ini ([Connection], [Kes-Trova IP Service]) key by key under the
// shared INI lock (platform/SharedIni.h), which these writes leave readable by
// its owner only; the computer identifier is never stored there.
//
// Settings: DirectoryServerAddress (the directory server, e.g.
// "http://127.0.0.1:18080/ip"; a trailing "/" is dropped), ProductSiteHost
// (named in the service's no-connection text).
#include "HttpGet.h"
#include <QDateTime>
#include <QString>
#include <optional>

namespace kv::remote {

QString directoryServerAddress();
// directoryServerAddress() + "/UpdateIP.asp"
QString reportPageAddress();
// The remote connection address a phone opens: directoryServerAddress() +
// "?e=" + the e-mail address percent-encoded as a query value.
QString remoteConnectionAddress(const QString &email);

// The report address with e, then (port > 0) p and m, each value
// percent-encoded as a query value: "...?e=a%2Bb%40x.org&p=8080&m=...".
QString reportAddress(const QString &email, int port = 0, const QString &computerId = QString());

// A text from outside made safe to store in the INI: every control character
// (CR, LF, tab, ...) becomes a blank, then it is cut to 500 characters.
QString iniSafeText(const QString &text);

struct ReportResult {
    bool reached = false;  // the server answered with a success status
    QString text;          // the answer's body, or the failure text (see below)
};

// Failure texts:
//  HTTP error status: "Error HttpProtocolError(<status>) happened. Message is: <status line>"
//  no answer:         "Error occurred : No connection to " + noConnectionTarget
HttpGetOptions reportHttpOptions();
ReportResult sendReport(const QString &address, const QString &noConnectionTarget,
                        const HttpGetOptions &options = reportHttpOptions());

// The window's report (e-mail field, port field). An e-mail address without
// "@" is refused with "Email address is not valid" and nothing is sent or
// stored. After a success CurrentEMail (the field's text) and CurrentPort are
// written; after a failure nothing is stored. Throws std::runtime_error when
// FeedbackSkin.ini cannot be written.
ReportResult reportFromWindow(const QString &email, int port, const HttpGetOptions &options = reportHttpOptions());

// The service's report: reads CurrentEMail (trimmed); without "@" it sends
// nothing ("Error: No email - run Kes-Trova to enter your email address");
// else writes Trying (the address, its computer identifier masked as
// "********") and sends e, p (the stored CurrentPort)
// and m, as the window does. Always writes LastMessage = "dd MMM yyyy
// hh:mm:ss - " + the text (iniSafeText). Returns the text. Throws
// std::runtime_error when FeedbackSkin.ini cannot be written.
QString reportFromService(const HttpGetOptions &options = reportHttpOptions());

// [Connection] CurrentEMail / CurrentPort as stored (defaults "" and 8080).
QString storedEmail();
int storedPort();
// "dd MMM yyyy hh:mm:ss" of the clock's local now (English month names).
QString reportTimeStamp();

// The window's last check, kept in a file of the data root so that the window
// opened again later (after Connect ended the program) shows it as it was:
// the answer and the time it came (the clock's now). A file that cannot be
// written keeps nothing; none kept (or unreadable): nullopt.
struct WindowCheck {
    QDateTime at;
    QString answer;
};
void storeWindowCheck(const QString &answer);
std::optional<WindowCheck> lastWindowCheck();

} // namespace kv::remote
