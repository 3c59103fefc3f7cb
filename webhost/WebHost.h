#pragma once
// The local web host: stands in for the local web server and the site's pages.
//
//   POST /rpc/Budget/<Method>   calls one Budget method. Its parameters are the
//                               form fields (or query keys) named as in the
//                               method table, without regard to letter case; a
//                               parameter not given is empty, except the
//                               request strings (RequestVars.h), which the host
//                               builds from the request, and IP, which is the
//                               client's address. 200: the result text in
//                               UTF-8; 500: the call failed (see Errors); 403:
//                               refused (see Access); 404: no such method; 413:
//                               the body is too large; 429: too many failed
//                               logons (Retry-After gives the seconds to wait).
//   POST /rpc/Ostmere/<Method>  calls one Ostmere method (ostmere/uInterfaceGlobal.h)
//                               in the same way (ServedClasses.h).
//   GET /session                the session as JSON: {"dataFile", "userName",
//                               "userType", "serverAdministrator", "pageVars"}, or
//                               {} when there is none.
//   POST /session               sets page-session values of the session
//                               (Sessions.h: ScreenWidth, mdevice, mmenu).
//   POST /logout                ends the session.
//   POST /upload                stores one uploaded file (multipart/form-data,
//                               one part with a file name) in the upload folder
//                               of the session's data file: the fields (or
//                               query keys) SubDir, one of UploadTargetFolders()
//                               (uImportPages.h), and accountid, a live account
//                               of that data file for ImportFiles and empty for
//                               the other folders. The file keeps its base name
//                               with safe characters only (SafeUploadName) and
//                               must be an import file (.ofx, .qif, .csv, .png,
//                               .gif, .jpeg, .jpg); a file of that name is
//                               replaced, but a statement (ImportFiles) only
//                               when the account has none waiting. It is written beside the folder and
//                               renamed into place once whole and checked.
//                               200: the stored name; 400: refused (the reason);
//                               403: no session of a data file; 413: the file
//                               is larger than uploadMaxBytes.
//   GET /                       the host's own page (FrontPage.cpp).
//   GET /kv, /kv/mobi, /kvs     302 to the host's own page (FrontPageAliasTarget).
//   GET /<path>                 a file of the site folder, to anyone: a regular
//                               file whose real path lies inside the site
//                               folder and is none of the data root's own data,
//                               no hard link, FIFO or device, streamed
//                               (OpenSiteFile, uDialogs.h); else 404.
//
// Requests: the Host header must name this host: its address, "localhost",
// "127.0.0.1", "[::1]", the machine's name or the address the request came
// to, with or without the port of the listener it came to (HTTP or HTTPS). A
// POST whose Origin header is present must come from such an origin ("http://"
// name ":" port, or on the HTTPS listener "https://" name ":" its port).
// Others get 403. A host listening beyond loopback (remote access set up)
// also takes any IP address as the Host's name (a router forwarding the
// public address), and then that same address as the Origin's; never a name.
//
// Bodies: URL-encoded and other bodies up to formMaxBytes (setting
// WebFormMaxBytes, default 1 MiB); multipart bodies (uploads) up to
// UploadMaxBytes (32 MiB). A larger body, chunked or not, is read no further
// than its limit and gets 413 with a message. Only the POST routes above read
// a body: a body sent to any other address gets 413 unread. Either 413 ends
// the connection (HttpServe.h, Server).
//
// Connections: a connection takes a thread only while a request of its is
// served, up to maxConnections requests at once (more wait, up to four times
// as many; one more is answered 503); at most connectionsPerClient
// connections of one client address are held (one more is answered 503); a
// connection takes no new request once it has lived connectionSeconds
// (HttpServe.h, Server). An idle keep-alive connection is closed after
// keepAliveSeconds; each whole request (headers and body) must arrive within
// requestSeconds of its first byte, else the connection is closed. Method calls: at most `threads`
// run at once (setting WebThreads), at most half of them (at least one) for
// one session's user (CallSlots.h); a call waiting on another server
// (TObjectContext::WaitOutside) lends its slot out meanwhile. Public calls
// (the logons) have a lane of their own of logonThreads, so that logons never
// hold the slots of other calls, and no more than LogonHashChecksAtOnce
// password checks run at once.
// Database attachments are pooled (kv::db::Connection::setPooling).
//
// Access: the method table's access column (TAccess) decides. A successful
// IsValidPassword starts a session for that data file (cookie KVSESSION:
// HttpOnly, SameSite=Strict); a "True" from IsServerAdministrator or
// IsValidProfAdmin marks the session as the server administrator's. On every
// call that needs a session, and on GET /session, the session's user is looked
// up in USERS again (one indexed lookup on a pooled attachment): a user
// deleted, or whose password changed, ends the session at once; a changed
// user type applies at once. Failed logons are slowed per user and per client address
// (LogonThrottle.h).
//
// Errors: a call that fails inside a session (any method but the public ones)
// answers the failure's message. A public call (made before a session exists)
// answers only "The call failed"; the detail (file names, database messages)
// goes to the host's log, standard error.
#include "LogonThrottle.h"
#include "Sessions.h"
#include "interface/uInterface.h"
#include <QString>
#include <memory>

namespace kv::webhost {

struct HostOptions {
    QString address = QStringLiteral("127.0.0.1"); // setting WebAddress
    int port = 8080;                               // setting WebPort, 1 to 65535; 0: any free port
    // HTTPS beside HTTP, on the same address, serving the same: httpsPort
    // (setting WebHttpsPort, 1 to 65535, default 44300) with the certificate
    // and key files (platform webCertificateFile/KeyFile). fromSettings sets it
    // only when both files exist; -1: no HTTPS; 0: any free port.
    int httpsPort = -1;
    QString certificateFile, keyFile;
    QString siteFolder;                            // setting WebSiteFolder, default <data root>/Site
    int threads = 16;                              // setting WebThreads: method calls at once
    int sessionMinutes = 20;                       // setting WebSessionMinutes
    qint64 formMaxBytes = 1 << 20;                 // setting WebFormMaxBytes
    qint64 uploadMaxBytes = 20 << 20;              // setting WebUploadMaxBytes: the file of an upload
    int logonThreads = 4;                          // public calls at once
    int maxConnections = 256;                      // connections served at once
    int connectionsPerClient = 64;                 // of them, one client address's (at most half)
    int connectionSeconds = 120;                   // a connection takes no new request after
    int keepAliveSeconds = 5;
    int requestSeconds = 10;
    int logonThrottleKeys = LogonThrottle::DefaultCapacity; // keys the logon throttle keeps
    // From the settings; throws std::invalid_argument naming a setting whose
    // value is not a whole number in its range (WholeNumberSetting).
    static HostOptions fromSettings();
};
constexpr qint64 UploadMaxBytes = 32 << 20;
// What an upload's body may carry beyond its file: the multipart heads and fields.
constexpr qint64 UploadEnvelopeBytes = 64 << 10;

// Why the call is refused by the method's access; empty when it may run.
QString RefusalOf(const TMethodInfo &method, const QStringList &args, const Session *session);

class WebHost {
public:
    explicit WebHost(HostOptions options);
    ~WebHost();
    WebHost(const WebHost &) = delete;
    WebHost &operator=(const WebHost &) = delete;

    // Binds the address and port (and the HTTPS port); returns the port.
    // Throws std::runtime_error when it cannot (the port in use by another
    // program or host, a certificate that cannot be read, among others).
    int bind();
    // Serves until stop(); binds first when needed.
    void run();
    // bind() and run() on a thread of its own; returns once the host answers.
    void start();
    void stop();
    int port() const;
    QString url() const;
    // About the bytes the logon throttle holds (LogonThrottle::bytes).
    qint64 logonThrottleBytes() const;
    // The HTTPS port, -1 without HTTPS; its address ("https://A:P/"), empty without.
    int httpsPort() const;
    QString httpsUrl() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The host's own page at "/".
QByteArray FrontPage();
// The addresses the desktop and remote-access programs hand out for the
// browser interface ("/kv", "/kv/mobi" and "/kvs", each with or without a
// final "/", letter case ignored) lead to the front page: its address, "/",
// or "/?data=<name>" when dataFile (their query's "data") is a safe name, for
// the page's logon. Empty for any other path.
QByteArray FrontPageAliasTarget(const QString &path, const QString &dataFile);

} // namespace kv::webhost
