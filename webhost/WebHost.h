#pragma once
// The local web host: stands in for the local web server and the site's pages.
//
//   POST /rpc/Budget/<Method>   calls one Budget method. Its parameters are the
//                               form fields (or query keys) named as in the
//                               method table, without regard to letter case; a
//                               parameter not given is empty, except the
//                               request strings (RequestVars.h), which the host
//                               builds from the request. 200: the result text
//                               in UTF-8; 500: the call failed, with its
//                               message; 403: refused (see Access); 404: no
//                               such method.
//   POST /logout                ends the session.
//   GET /                       the host's own page: logon and a form that
//                               calls any method.
//   GET /<path>                 static files of the site folder.
//
// Calls run at once on a pool of threads; each makes its own Budget object and
// frame. Database attachments are pooled (kv::db::Connection::setPooling).
//
// Access (the site's own check): a successful IsValidPassword starts a session
// for that data file (cookie KVSESSION: HttpOnly, SameSite=Strict); a "True"
// from IsServerAdministrator or IsValidProfAdmin marks the session as the
// server administrator's.
#include "Sessions.h"
#include "uInterface.h"
#include <QString>
#include <memory>

namespace kv::webhost {

struct HostOptions {
    QString address = QStringLiteral("127.0.0.1"); // setting WebAddress
    int port = 8080;                               // setting WebPort; 0: any free port
    QString siteFolder;                            // setting WebSiteFolder, default <data root>/Site
    int threads = 16;                              // setting WebThreads
    int sessionMinutes = 20;                       // setting WebSessionMinutes
    static HostOptions fromSettings();
};

enum class Access {
    Public,              // the logon methods and the methods that need no data file
    DataFile,            // a session on the data file the call names
    FileAdministrator,   // ... of an administrator of that data file (user administration)
    ServerAdministrator, // a session of the server administrator (server administration)
};
Access AccessOf(const TMethodInfo &method);
// Why the call is refused; empty when it may run.
QString RefusalOf(const TMethodInfo &method, const QStringList &args, const Session *session);

class WebHost {
public:
    explicit WebHost(HostOptions options);
    ~WebHost();
    WebHost(const WebHost &) = delete;
    WebHost &operator=(const WebHost &) = delete;

    // Binds the address and port; returns the port. Throws when it cannot.
    int bind();
    // Serves until stop(); binds first when needed.
    void run();
    // bind() and run() on a thread of its own; returns once the host answers.
    void start();
    void stop();
    int port() const;
    QString url() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The host's own page at "/".
QByteArray FrontPage();

} // namespace kv::webhost
