#pragma once
// The advertisement server's class: every method of the advertisement network
// and the directory server's redirect table, the method table through which
// the server's host reaches them by name, and the per-call frame around the
// advertisement database.
//
// A caller makes one TAds per request, calls one method and drops the object;
// each call owns its data module and connection, nothing survives a call.
#include "AdsSettings.h"
#include "Connection.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class TObjectContext;

// Who may call a method through the host; the host decides by this column.
enum class TAdsAccess {
    Public,      // anyone
    Page,        // only the host's own pages (their answers hold secrets that
                 // must go by mail: confirmation links, temporary passwords)
    Advertiser,  // a signed-in advertiser; the host passes its id as "adverid"
                 // and in the session string
    ServerAdmin, // the server administrator
};

// X(DISPID, Name, access, parameters...), in interface order.
#define KV_IADS_METHODS(X) \
    X(201, GetMobileAd, Public, Profile) \
    X(202, GetCampaigns, Advertiser, DataFromPath, Theme, MyQryVars, MyFrmVars, MySesVars) \
    X(203, GetCampaign, Advertiser, DataFromPath, Theme, MyQryVars, MyFrmVars, MySesVars) \
    X(204, SignupAdvertiser, Advertiser, DataFromPath, Theme, MyQryVars, MyFrmVars, MySesVars) \
    X(205, GetAdvertiser, Advertiser, DataFromPath, Theme, MyQryVars, MyFrmVars, MySesVars, MySerVars) \
    X(206, IsValidPassword, Public, Username, Password, MySesVars) \
    X(207, CheckCred, Public, MyUsername, MyPassword, MySesVars) \
    X(208, CheckCredentials, Public, MySesVars, Username, Password) \
    X(209, GetAds, Public, QryVars, FrmVars, SesVars, SerVars) \
    X(210, UpdateClick, Page, AdID) \
    X(211, GetAdvertiserSignup, Page, DataFromPath, Theme, MyQryVars, MyFrmVars, MySesVars, MySerVars) \
    X(212, GetAdvertiserValidate, Page, DataFromPath, Theme, MyQryVars, MyFrmVars, MySesVars, MySerVars) \
    X(213, GetImageDirname, Advertiser, adverid, AdID) \
    X(214, LinkImageToAd, Advertiser, adverid, AdID, filename) \
    X(215, GetImage, Advertiser, adverid, AdID) \
    X(216, GetFunds, Advertiser, DataFromPath, Theme, MyQryVars, MyFrmVars, MySesVars) \
    X(217, GetForgotPassword, Page, DataFromPath, Theme, MyQryVars, MyFrmVars, MySesVars, MySerVars) \
    X(218, UpdateIP, Public, IP, EMAIL, PORT, MACHID) \
    X(219, RedirectTo, Public, EMAIL) \
    X(220, AjaxGetCities, Public, Councode, country) \
    X(221, AddFunds, ServerAdmin, Advertiser, Amount, Reference) \
    X(222, SetCampaignLimits, ServerAdmin, AdID, Weight, MaxImpressPerDay) \
    X(223, IsServerAdministrator, Public, Username, Password)

struct TAdsMethodInfo {
    int DispID = 0;
    QString Name;
    QStringList Params;
    TAdsAccess Access = TAdsAccess::Public;
};
// Every method in interface order; built once, then read-only.
const std::vector<TAdsMethodInfo> &AdsMethodTable();
// The row of a method, its name compared without regard to letter case; null
// when there is none.
const TAdsMethodInfo *FindAdsMethod(const QString &name);

// A failed call: its message is the failure the caller sees.
class EAdsError : public std::runtime_error {
public:
    explicit EAdsError(const QString &message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString &message() const { return message_; }

private:
    QString message_;
};

// The data module of one call: the connection to ADS.FDB.
class TDMDataAds {
public:
    kv::db::Connection IBDatabase1;
    QString DatabasePath;
    // Opens DatabasePath (AdsDatabaseFile) with the shared connection
    // parameters and starts the call's transaction.
    void Open();
    // Commits (commit) or rolls back, then disconnects; never raises when not
    // committing.
    void Close(bool commit);
};


class TAds {
public:
    // The context is told SetComplete at the end of every framed call.
    explicit TAds(TObjectContext *context = nullptr) : Context(context) {}
    TAds(const TAds &) = delete;
    TAds &operator=(const TAds &) = delete;

    // Calls a method by name (letter case ignored), the argument count
    // checked; raises EAdsError for an unknown name or a wrong count.
    QString CallByName(const QString &name, const QStringList &args);

    // The per-call frame: reads the paths, opens the module on ADS.FDB, runs
    // worker in one transaction and closes the module in every case. The
    // work is committed only when worker succeeded; a write that met a
    // concurrent writer (a conflict, a deadlock, a key taken meanwhile) runs
    // the whole worker again in a fresh frame, a bounded number of times, so
    // a worker starts from its arguments alone. A request's value longer than
    // the column it is bound to cannot be there: the call then writes nothing
    // and answers tooLong, the method's own answer for what does not exist.
    QString Framed(const std::function<QString(TDMDataAds &, const TAdsPaths &)> &worker, const QString &tooLong);

    // Set by the host for a call of the server administrator's session.
    bool ServerAdministrator = false;

    // ---- the methods ----
    QString GetMobileAd(const QString &Profile);
    QString GetCampaigns(const QString &DataFromPath, const QString &Theme, const QString &MyQryVars,
                         const QString &MyFrmVars, const QString &MySesVars);
    QString GetCampaign(const QString &DataFromPath, const QString &Theme, const QString &MyQryVars,
                        const QString &MyFrmVars, const QString &MySesVars);
    QString SignupAdvertiser(const QString &DataFromPath, const QString &Theme, const QString &MyQryVars,
                             const QString &MyFrmVars, const QString &MySesVars);
    QString GetAdvertiser(const QString &DataFromPath, const QString &Theme, const QString &MyQryVars,
                          const QString &MyFrmVars, const QString &MySesVars, const QString &MySerVars);
    QString IsValidPassword(const QString &Username, const QString &Password, const QString &MySesVars);
    QString CheckCred(const QString &MyUsername, const QString &MyPassword, const QString &MySesVars);
    QString CheckCredentials(const QString &MySesVars, const QString &Username, const QString &Password);
    QString GetAds(const QString &QryVars, const QString &FrmVars, const QString &SesVars, const QString &SerVars);
    // A click: UpdateClick is FollowClick(AdID) that may always charge.
    QString UpdateClick(const QString &AdID);
    QString GetAdvertiserSignup(const QString &DataFromPath, const QString &Theme, const QString &MyQryVars,
                                const QString &MyFrmVars, const QString &MySesVars, const QString &MySerVars);
    QString GetAdvertiserValidate(const QString &DataFromPath, const QString &Theme, const QString &MyQryVars,
                                  const QString &MyFrmVars, const QString &MySesVars, const QString &MySerVars);
    QString GetImageDirname(const QString &adverid, const QString &AdID);
    QString LinkImageToAd(const QString &adverid, const QString &AdID, const QString &filename);
    QString GetImage(const QString &adverid, const QString &AdID);
    QString GetFunds(const QString &DataFromPath, const QString &Theme, const QString &MyQryVars,
                     const QString &MyFrmVars, const QString &MySesVars);
    QString GetForgotPassword(const QString &DataFromPath, const QString &Theme, const QString &MyQryVars,
                              const QString &MyFrmVars, const QString &MySesVars, const QString &MySerVars);
    QString UpdateIP(const QString &IP, const QString &EMAIL, const QString &PORT, const QString &MACHID);
    QString RedirectTo(const QString &EMAIL);
    QString AjaxGetCities(const QString &Councode, const QString &country);
    QString AddFunds(const QString &Advertiser, const QString &Amount, const QString &Reference);
    QString SetCampaignLimits(const QString &AdID, const QString &Weight, const QString &MaxImpressPerDay);
    QString IsServerAdministrator(const QString &Username, const QString &Password);

    // ---- helpers of the host (not in the method table) ----

    // The address a click on the campaign AdID leads to ("http://" + its web
    // site; "http://" alone for no such campaign). Only when the campaign is
    // found and shown as an ad (active, of a verified advertiser with funds
    // left) is mayCharge asked, with the campaign's ADID as stored (once,
    // however often the frame runs the call again); when it allows, the click
    // is counted, and so charged. Should the campaign stop being shown
    // meanwhile, notCharged (when given) hears of it. Otherwise the click
    // changes nothing.
    QString FollowClick(const QString &AdID, const std::function<bool(const QString &)> &mayCharge,
                        const std::function<void(const QString &)> &notCharged = {});
    // Takes back the temporary password temp that GetForgotPassword made for
    // the advertiser of email, when the mail that carried it was not sent:
    // nothing stays pending that its owner never received. A temporary
    // password other than temp is left as it is.
    void WithdrawTemporaryPassword(const QString &email, const QString &temp);

private:
    TObjectContext *Context;
};

// GetForgotPassword's answer while the advertiser's temporary password is
// within its lifetime: nothing is changed and no new password is made.
extern const QString TemporaryPasswordPending;

// ---- the request-text readers ----

// The value of Name (a whole entry name, exact case) in a packed request
// text, the whole value up to its end character U+00FF (commas belong to the
// value); empty when Name is not there.
QString ReadRequestVar(const QString &Name, const QString &Packed);
// The same reader: values are whole (the last comma-separated part is the
// whole value when there is no comma).
QString ReadRequestVarLast(const QString &Name, const QString &Packed);
