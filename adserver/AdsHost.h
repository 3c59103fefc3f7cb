#pragma once
// The advertisement server's HTTP host (program velmquay): serves the method
// table and the pages the advertisement network and the directory server
// call, through the shared connection loop and guards (HttpServe.h).
//
//   POST /rpc/Ads/<Method>        calls one method (the class by its coclass
//                                 or ProgID, ClassRegistry.h). Parameters are the form
//                                 fields (or query keys) named as in the
//                                 method table, letter case ignored; the
//                                 request strings (MyQryVars, MyFrmVars,
//                                 MySesVars, MySerVars and their short
//                                 spellings) are built from the request and
//                                 the session (adverid, username), IP is the
//                                 client's address and adverid the signed-in
//                                 advertiser's. 200: the result text; 403:
//                                 refused by the method's access; 404: no such
//                                 method; 500: the call failed (public calls
//                                 answer "The call failed", the detail goes to
//                                 standard error). A CheckCredentials or
//                                 IsValidPassword that answers an id starts
//                                 the advertiser's session (cookie KVADS); a
//                                 "True" from IsServerAdministrator marks the
//                                 session as the server administrator's.
//   GET [/<folder>]/UpdateIP.asp?e=&p=&m=
//                                 the directory server's address report:
//                                 UpdateIP with the client's address; an
//                                 absent key is "undefined". The status text.
//   GET [/<folder>]?e=<e-mail>    the redirect: 302 to RedirectTo's address,
//                                 or 404 with its error text.
//   GET /kvweb/ads/ads/Update.asp?id=<ADID>
//                                 a click: 302 to the campaign's web site (404
//                                 "No such ad" for no campaign); charged
//                                 (TAds::FollowClick) at most once an hour per
//                                 client address and campaign as stored
//                                 (only clicks charged are recorded; when the
//                                 record is full of the hour's clicks, a new
//                                 one is not charged).
//   GET|POST /kvads/GetMobileAds.asp
//                                 the ad block: GetAds with the posted form.
//   GET /kvweb/ads/ads/<adverid>/<image>
//                                 an advertiser's image, by the served-file
//                                 rule (kv::platform::openServedFile) under
//                                 the pictures' root, byte ranges as the web
//                                 host serves them.
//   /kvweb/ads/...                the advertiser pages (AdsPages.cpp).
//
// Requests: the Host header must name this host (its address, localhost, the
// machine's name or a name of the setting AdsHostNames); a POST's Origin, when
// present, must be this host's. Failed sign-ins are slowed per user name and
// client address, and mails sent (sign-up confirmations, temporary passwords)
// limited per client and e-mail address (LogonThrottle.h): a request that
// sends no mail counts for neither.
#include <QString>
#include <QStringList>
#include <memory>

namespace kv::adserver {

struct AdsHostOptions {
    QString address = QStringLiteral("127.0.0.1"); // setting AdsAddress
    int port = 8090;                               // setting AdsPort; 0: any free port
    QStringList hostNames;                         // setting AdsHostNames
    int sessionMinutes = 30;
    int maxConnections = 256;
    int connectionsPerClient = 64; // of them, one client address's (at most half; HttpServe.h, Server)
    int connectionSeconds = 120;   // a connection takes no new request after
    int keepAliveSeconds = 5;
    int requestSeconds = 10;
    qint64 bodyMaxBytes = 4 << 20; // forms and image uploads
    int limitKeys = 100000;        // keys each limit keeps (sign-ins, clicks, mails; LogonThrottle.h)
    static AdsHostOptions fromSettings();
};

class AdsHost {
public:
    explicit AdsHost(AdsHostOptions options);
    ~AdsHost();
    AdsHost(const AdsHost &) = delete;
    AdsHost &operator=(const AdsHost &) = delete;

    // Binds; returns the port. Throws std::runtime_error when it cannot.
    int bind();
    void run();
    // bind() and run() on a thread of its own; returns once it answers.
    void start();
    void stop();
    int port() const;
    QString url() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace kv::adserver
