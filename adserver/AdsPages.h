#pragma once
// The advertiser pages of the advertisement server: sign-up, confirmation,
// sign-in, forgotten password, the campaign list and form, the funds page and
// the image upload, each a small HTML page around the methods' fragments.
#include "HttpServe.h"
#include "RequestVars.h"
#include "Sessions.h"
#include <QString>
#include <httplib.h>
#include <optional>

namespace kv::adserver {

// What the pages need of their host.
class AdsPageServices {
public:
    virtual ~AdsPageServices() = default;
    // The session of the request (userId: the advertiser's id), if any.
    virtual std::optional<kv::webhost::Session> session(const httplib::Request &req) = 0;
    virtual void startSession(const httplib::Request &req, httplib::Response &res, const kv::webhost::Session &s) = 0;
    virtual void endSession(const httplib::Request &req, httplib::Response &res) = 0;
    // Calls a method with the arguments the host builds from the request and
    // the session; extra replaces parameters by name.
    virtual QString call(const QString &method, const httplib::Request &req,
                         const std::optional<kv::webhost::Session> &s, const kv::webhost::VarList &extra = {}) = 0;
    // Checks a sign-in (throttled); the advertiser's id, or empty with
    // refusal set when the sign-in is being slowed.
    virtual QString signIn(const httplib::Request &req, const QString &username, const QString &password,
                           QString &refusal) = 0;
    // Reserves one mail to email asked for by the request's client (sign-up,
    // forgotten password): 0 when it may be sent, else the seconds until the
    // client or the address may ask again (nothing is reserved). A request
    // that sends no mail after all gives its reservation back (mailNotSent),
    // so that only mails sent count against either.
    virtual int reserveMail(const httplib::Request &req, const QString &email) = 0;
    virtual void mailNotSent(const httplib::Request &req, const QString &email) = 0;
    // The server's public base address, ending in "/".
    virtual QString siteUrl() const = 0;
};

void AddAdvertiserPages(kv::webhost::Server &svr, AdsPageServices &services);

} // namespace kv::adserver
