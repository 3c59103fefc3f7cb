// The advertiser pages: small HTML pages around the methods' fragments. Mail
// (the confirmation link, a temporary password) goes through the SMTP sender
// the invoices use, with the server's own mail settings.
#include "HeldFolder.h"
#include <QFileInfo>
#include <optional>
#include <cerrno>
#include <unistd.h>
#include "AdsPages.h"
#include "AdsRules.h"
#include "Escape.h"
#include "FileReplace.h"
#include "HttpServe.h"
#include "Settings.h"
#include "UniqueId.h"
#include "finance/InvoiceMail.h"
#include "uInterfaceAds.h"
#include <QFile>
#include <QRegularExpression>

namespace kv::adserver {

using kv::htmlEscape;
using kv::webhost::Session;
using kv::webhost::VarList;
using kv::webhost::qs;

namespace {

// 2 << 20 is 2097152 bytes, the 2 MB the upload form promises; it is checked on the received file
// part before anything is written.
constexpr qint64 ImageMaxBytes = 2 << 20;

// Trims surrounding blanks, so " 25 " reads as "25"; sendMail reads the SMTP password directly, so
// blanks in a password are kept.
QString setting(const char *name, const char *def = "") {
    return kv::platform::setting(QString::fromLatin1(name), QString::fromLatin1(def)).trimmed();
}

// Sends a plain-text mail with the server's mail settings; the reason when it
// was not sent, else empty.
QString sendMail(const QString &to, const QString &subject, const QString &body) {
    // Every setting is read again on each call; an unset host comes back as a reason rather than
    // an exception, so every caller treats it like any other failed send.
    TSMTPSettings s;
    s.Host = setting("AdsSmtpHost");
    if (s.Host.isEmpty()) return QStringLiteral("no mail server is set (setting AdsSmtpHost)");
    s.Port = setting("AdsSmtpPort", "25");
    s.AuthUser = setting("AdsSmtpUser");
    s.AuthPass = kv::platform::setting(QStringLiteral("AdsSmtpPassword"));
    // AdsSmtpTls = 1 turns on Ssl as well as Tls, while AdsSmtpSsl = 1 alone sets only Ssl.
    s.Ssl = setting("AdsSmtpSsl") == QLatin1String("1") || setting("AdsSmtpTls") == QLatin1String("1");
    s.Tls = setting("AdsSmtpTls") == QLatin1String("1");
    s.CAFile = setting("SmtpCAFile");
    // Exceptions from the sender also become the returned text, so for callers the only sign of
    // failure is a non-empty string.
    try {
        const TSMTPOutcome o =
            SendSMTPMail(s, TSMTPMessage{setting("AdsMailFrom", "ads@kestrova.invalid"), to, subject, body, {}});
        return o.Sent ? QString() : o.Error;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

// A mail reserved for a request (AdsPageServices::reserveMail), given back
// unless it was sent: a refused request, or one whose mail did not go out,
// spends nothing of the client's or the address's mails.
struct MailReservation {
    // Holds references to the services and the request, so it must not outlive the handler that
    // made it; it is made only after reserveMail answered 0.
    kv::adserver::AdsPageServices &svc;
    const httplib::Request &req;
    QString email;
    bool sent = false;
    // Runs on every way out of the handler, early returns and exceptions included, so the
    // reservation is kept only where a handler sets sent after a successful send.
    ~MailReservation() {
        if (!sent) svc.mailNotSent(req, email);
    }
};

// The text of an HTML mail fragment: paragraphs on lines of their own, tags left out.
QString plainText(QString html) {
    // Example: "<p>Hi,</p><p>Thanks</p>" becomes "Hi,\n\nThanks\n\n" once the tags are gone, then
    // "Hi,\n\nThanks" after trimming, plus one final newline.
    html.replace(QStringLiteral("</p>"), QStringLiteral("\n\n"));
    html.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    return html.trimmed() + u'\n';
}

// The title and the user name are escaped, but body goes in exactly as given, so a caller must
// escape anything from the request it puts there, as the handlers do with email and adid. The
// navigation links appear only when user is non-empty.
void page(httplib::Response &res, const QString &title, const QString &body, const QString &user = QString()) {
    QString nav = QStringLiteral("<a href=\"default.asp\">Kes-Trova Ad Network</a>");
    if (!user.isEmpty())
        nav += QStringLiteral(" | <a href=\"Campaigns.asp\">Campaigns</a> | <a href=\"PadCampaignNew.asp?theaction=new\">New "
                              "campaign</a> | <a href=\"Funds.asp\">Funds</a> | ") +
               htmlEscape(user) + QStringLiteral(" <a href=\"logout.asp\">Sign out</a>");
    const QString html =
        QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>") + htmlEscape(title) +
        QStringLiteral(" - Kes-Trova Ad Network</title><style>body{font-family:Arial,sans-serif;font-size:14px;margin:20px}"
                       "nav{background:#F2F2F2;padding:8px;margin-bottom:16px}table{border-collapse:collapse}td,th{padding:3px 8px;"
                       "border-bottom:1px solid #ddd;text-align:left}[data-role=fieldcontain]{margin:6px 0}label{display:inline-block;"
                       "width:180px}.err{color:#b00}</style><script>function CountLeft(f,c,m){if(f.value.length>m)f.value="
                       "f.value.substring(0,m);else c.value=m-f.value.length;}function showHint(t){var c=document.getElementById("
                       "'TARGETCOUNTRY');if(!t){document.getElementById('txtHint').innerHTML='';return;}fetch('GetCities.asp?q='+"
                       "encodeURIComponent(t)+'&c='+encodeURIComponent(c?c.value:'')).then(function(r){return r.text();}).then("
                       "function(h){document.getElementById('txtHint').innerHTML=h;});}</script></head><body><nav>") +
        nav + QStringLiteral("</nav><h1>") + htmlEscape(title) + QStringLiteral("</h1>") + body + QStringLiteral("</body></html>");
    const QByteArray bytes = html.toUtf8();
    res.status = 200;
    // Always answers 200; a handler that needs another status, such as tooMany, sets it after
    // calling page.
    res.set_content(std::string(bytes.constData(), size_t(bytes.size())), "text/html; charset=utf-8");
}

// Escapes the text, so a method's error answer cannot add markup to the page.
QString error(const QString &text) { return QStringLiteral("<p class=\"err\">") + htmlEscape(text) + QStringLiteral("</p>"); }

// 429 with the page of a request that asks for more mail than its client or
// e-mail address may have now.
void tooMany(httplib::Response &res, const QString &title, int wait) {
    page(res, title, error(QStringLiteral("Too many requests from this address or for this e-mail address: try again in %1 seconds").arg(wait)));
    // Set after page, which would otherwise leave the 200 in place; Retry-After carries the same
    // wait in seconds.
    res.status = 429;
    res.set_header("Retry-After", std::to_string(wait));
}

// The label, name and type go into the markup unescaped, so only literals are passed here.
QString input(const char *label, const char *name, const char *type = "text") {
    return QStringLiteral("<div data-role=\"fieldcontain\"><label for=\"%2\">%1</label><input type=\"%3\" name=\"%2\" id=\"%2\"></div>")
        .arg(QLatin1String(label), QLatin1String(name), QLatin1String(type));
}

// message is already HTML (callers pass error(...)), so it is not escaped again.
QString signInForm(const QString &message = QString()) {
    return message + QStringLiteral("<form method=\"post\" action=\"default.asp\">") + input("User name", "username") +
           input("Password", "password", "password") +
           QStringLiteral("<input type=\"submit\" value=\"Sign in\"></form><p><a href=\"Signup.asp\">Sign up as an advertiser</a> | "
                          "<a href=\"Forgot.asp\">Forgotten password</a></p>");
}

QString formValue(const httplib::Request &req, const char *name) {
    // Multipart requests take the named part's content. Url-encoded bodies are parsed here, and
    // the first field spelt exactly as name wins, with letter case counting.
    if (req.is_multipart_form_data()) {
        auto it = req.files.find(name);
        return it == req.files.end() ? QString() : qs(it->second.content);
    }
    for (const auto &[n, v] : kv::webhost::ParseUrlEncoded(QByteArray::fromStdString(req.body)))
        if (n == QLatin1String(name)) return v;
    // Without such a body field, the request's own parameters, such as query keys, give the value;
    // a missing name gives an empty string.
    return req.has_param(name) ? qs(req.get_param_value(name)) : QString();
}

// The page's text and the user name a table page appends after "|".
std::pair<QString, QString> splitUser(const QString &text) {
    // lastIndexOf, so a "|" inside the page text stays with the text. Example:
    // "<table>…</table>|joe" gives ("<table>…</table>", "joe"); text with no "|" gives the whole
    // text and an empty user.
    const qsizetype bar = text.lastIndexOf(u'|');
    return bar < 0 ? std::pair{text, QString()} : std::pair{text.left(bar), text.mid(bar + 1)};
}

} // namespace

void AddAdvertiserPages(kv::webhost::Server &svr, AdsPageServices &svc) {
    // The signed-in advertiser's session, or a redirect to the sign-in page.
    auto signedIn = [&svc](const httplib::Request &req, httplib::Response &res) -> std::optional<Session> {
        std::optional<Session> s = svc.session(req);
        if (!s || s->userId.isEmpty()) {
            res.set_redirect("/kvweb/ads/default.asp");
            return std::nullopt;
        }
        return s;
    };
    // Builds a handler for one table method; method and title are kept as raw pointers, so they
    // must be string literals that live as long as the server.
    auto tablePage = [&svc, signedIn](const char *method, const char *title) {
        return [&svc, signedIn, method, title](const httplib::Request &req, httplib::Response &res) {
            const std::optional<Session> s = signedIn(req, res);
            if (!s) return;
            const auto [body, user] = splitUser(svc.call(QLatin1String(method), req, s));
            const QString filter = QStringLiteral("<p>Show: <a href=\"Campaigns.asp\">all</a> | <a href=\"Campaigns.asp?mystatus=active\">"
                                                  "active</a> | <a href=\"Campaigns.asp?mystatus=paused\">paused</a> | <a "
                                                  "href=\"Campaigns.asp?mystatus=expired\">expired</a></p>");
            // An answer starting with "Error" becomes an error page with a way back; the name
            // shown is then the session's, because no user part is trusted from an error.
            if (body.startsWith(QLatin1String("Error")))
                return page(res, QLatin1String(title), error(body) + QStringLiteral("<p><a href=\"Campaigns.asp\">Back</a></p>"),
                            s->userName);
            // Only the campaign list gets the status filter links; a user name appended by the
            // method takes the place of the session's.
            page(res, QLatin1String(title), (QLatin1String(method) == QLatin1String("GetCampaigns") ? filter : QString()) + body,
                 user.isEmpty() ? s->userName : user);
        };
    };

    // The confirmation link's folder is spelt "Ads"; its page links to "./default.asp".
    for (const char *alias : {"/kvweb/ads", "/kvweb/Ads", "/kvweb/Ads/default.asp"})
        svr.Get(alias, [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/kvweb/ads/default.asp"); });
    // An advertiser already signed in goes straight to the campaign list instead of seeing the
    // form again.
    svr.Get("/kvweb/ads/default.asp", [&svc](const httplib::Request &req, httplib::Response &res) {
        const std::optional<Session> s = svc.session(req);
        if (s && !s->userId.isEmpty()) return res.set_redirect("/kvweb/ads/Campaigns.asp");
        page(res, QStringLiteral("Sign in"), signInForm());
    });
    svr.Post("/kvweb/ads/default.asp", [&svc](const httplib::Request &req, httplib::Response &res) {
        // The user name is trimmed but the password is passed exactly as typed.
        const QString user = formValue(req, "username").trimmed();
        QString refusal;
        const QString id = svc.signIn(req, user, formValue(req, "password"), refusal);
        // An empty id with an empty refusal means wrong credentials; a non-empty refusal is the
        // slowing-down message and is shown in its place.
        if (id.isEmpty())
            return page(res, QStringLiteral("Sign in"),
                        signInForm(error(refusal.isEmpty() ? QStringLiteral("Wrong user name or password") : refusal)));
        Session s;
        s.userId = id;
        s.userName = user;
        // The session starts before the redirect is set, so its cookie goes out with the 302.
        svc.startSession(req, res, s);
        res.set_redirect("/kvweb/ads/Campaigns.asp");
    });
    svr.Get("/kvweb/ads/logout.asp", [&svc](const httplib::Request &req, httplib::Response &res) {
        // The session ends before the redirect to the sign-in page.
        svc.endSession(req, res);
        res.set_redirect("/kvweb/ads/default.asp");
    });

    svr.Get("/kvweb/ads/Signup.asp", [](const httplib::Request &, httplib::Response &res) {
        // Starred fields are only marked here; whether they are required is left to
        // GetAdvertiserSignup.
        page(res, QStringLiteral("Sign up as an advertiser"),
             QStringLiteral("<form method=\"post\" action=\"Signup.asp\">") + input("Full name *", "fullname") +
                 input("E-mail address *", "email") + input("Company", "company") + input("Phone *", "phone") +
                 input("Department", "department") + input("Division", "division") + input("Country *", "country") +
                 input("User name *", "username") + input("Password *", "mpassword", "password") +
                 input("Password question", "passquestion") + QStringLiteral("<input type=\"submit\" value=\"Sign up\"></form>"));
    });
    svr.Post("/kvweb/ads/Signup.asp", [&svc](const httplib::Request &req, httplib::Response &res) {
        const QString email = formValue(req, "email").trimmed();
        // The reservation comes before the method is called; a wait greater than 0 answers 429 and
        // reserves nothing.
        if (const int wait = svc.reserveMail(req, email); wait > 0)
            return tooMany(res, QStringLiteral("Sign up as an advertiser"), wait);
        MailReservation mail{svc, req, email};
        // The method reads its own parameters from the request, while the mail goes to the trimmed
        // email read here.
        const QString answer = svc.call(QStringLiteral("GetAdvertiserSignup"), req, std::nullopt);
        // Only an answer starting with "<p>Hi," counts as a sign-up; anything else is shown as an
        // error, and the destructor gives the reservation back.
        if (!answer.startsWith(QLatin1String("<p>Hi,"))) return page(res, QStringLiteral("Sign up as an advertiser"), error(answer));
        const QString failed = sendMail(email, QStringLiteral("Validate your Kes-Trova Ad Network account"), plainText(answer));
        // When sending fails the reservation goes back, but the account stays signed up, and the
        // page says so.
        mail.sent = failed.isEmpty();
        page(res, QStringLiteral("Sign up as an advertiser"),
             failed.isEmpty() ? QStringLiteral("<p>Thank you. A confirmation e-mail has been sent to ") + htmlEscape(email) +
                                    QStringLiteral(": open its link to validate your account, then sign in.</p>")
                              : error(QStringLiteral("You are signed up, but the confirmation e-mail could not be sent: ") + failed));
    });
    // Serves both spellings of the folder. A link answer goes in unescaped inside a paragraph; any
    // other answer is escaped as an error.
    auto validate = [&svc](const httplib::Request &req, httplib::Response &res) {
        const QString answer = svc.call(QStringLiteral("GetAdvertiserValidate"), req, std::nullopt);
        // The answer is one of the method's two fixed texts.
        page(res, QStringLiteral("Validate your account"),
             answer.startsWith(QLatin1String("<a ")) ? QStringLiteral("<p>") + answer + QStringLiteral("</p>") : error(answer));
    };
    svr.Get("/kvweb/Ads/Validate.asp", validate);
    svr.Get("/kvweb/ads/Validate.asp", validate);

    svr.Get("/kvweb/ads/Forgot.asp", [](const httplib::Request &, httplib::Response &res) {
        page(res, QStringLiteral("Forgotten password"),
             QStringLiteral("<form method=\"post\" action=\"Forgot.asp\">") + input("E-mail address", "email") +
                 QStringLiteral("<input type=\"submit\" value=\"Send a temporary password\"></form>"));
    });
    svr.Post("/kvweb/ads/Forgot.asp", [&svc](const httplib::Request &req, httplib::Response &res) {
        const QString email = formValue(req, "email").trimmed();
        if (const int wait = svc.reserveMail(req, email); wait > 0) return tooMany(res, QStringLiteral("Forgotten password"), wait);
        MailReservation mail{svc, req, email};
        const QString answer = svc.call(QStringLiteral("GetForgotPassword"), req, std::nullopt);
        // Only this exact text is a refusal; every other answer is taken as a new temporary
        // password or as the pending marker.
        if (answer == QLatin1String("Email account does not exist")) return page(res, QStringLiteral("Forgotten password"), error(answer));
        // A temporary password within its lifetime stands: the same reply, no new mail.
        const QString failed = answer == TemporaryPasswordPending ? QString() : sendMail(email, QStringLiteral("Your temporary Kes-Trova Ad Network password"),
                                        QStringLiteral("Your temporary password is ") + answer +
                                            QStringLiteral("\n\nIt works for one day; your old password works until you use it.\n"));
        // The pending marker sends no mail, so its reservation is given back as well.
        mail.sent = answer != TemporaryPasswordPending && failed.isEmpty();
        // Not sent: the new temporary password is taken back, so that the
        // next request makes and sends another.
        if (answer != TemporaryPasswordPending && !failed.isEmpty()) TAds().WithdrawTemporaryPassword(email, answer);
        page(res, QStringLiteral("Forgotten password"),
             failed.isEmpty() ? QStringLiteral("<p>A temporary password has been sent to ") + htmlEscape(email) + QStringLiteral(".</p>")
                              : error(QStringLiteral("The temporary password could not be sent: ") + failed));
    });

    // GetCampaigns also serves the POST, because the campaign form on PadCampaignNew.asp posts its
    // fields, theaction and adid, to Campaigns.asp.
    svr.Get("/kvweb/ads/Campaigns.asp", tablePage("GetCampaigns", "Campaigns"));
    svr.Post("/kvweb/ads/Campaigns.asp", tablePage("GetCampaigns", "Campaigns"));
    svr.Get("/kvweb/ads/Funds.asp", tablePage("GetFunds", "Funds"));
    // The form's fields come from GetCampaign; the page adds only the hidden action and adid and
    // the submit button.
    svr.Get("/kvweb/ads/PadCampaignNew.asp", [&svc, signedIn](const httplib::Request &req, httplib::Response &res) {
        const std::optional<Session> s = signedIn(req, res);
        if (!s) return;
        const QString form = svc.call(QStringLiteral("GetCampaign"), req, s);
        if (form.startsWith(QLatin1String("Error"))) return page(res, QStringLiteral("Campaign"), error(form), s->userName);
        // Only the exact value "edit" edits; any other or missing value makes a new campaign.
        const QString action = qs(req.get_param_value("theaction")) == "edit" ? QStringLiteral("edit") : QStringLiteral("new");
        page(res, action == QLatin1String("new") ? QStringLiteral("New campaign") : QStringLiteral("Edit campaign"),
             QStringLiteral("<form method=\"post\" action=\"Campaigns.asp\"><input type=\"hidden\" name=\"theaction\" value=\"") + action +
                 QStringLiteral("\"><input type=\"hidden\" name=\"adid\" value=\"") + htmlEscape(qs(req.get_param_value("adid"))) +
                 QStringLiteral("\">") + form + QStringLiteral("<input type=\"submit\" value=\"Save campaign\"></form>"),
             s->userName);
    });
    // Needs no sign-in: it answers the showHint script of page() with q and c put in place of
    // Councode and country, and its answer goes into the page as it stands.
    svr.Get("/kvweb/ads/GetCities.asp", [&svc](const httplib::Request &req, httplib::Response &res) {
        const QString t = svc.call(QStringLiteral("AjaxGetCities"), req, std::nullopt,
                                   {{QStringLiteral("Councode"), qs(req.get_param_value("q"))},
                                    {QStringLiteral("country"), qs(req.get_param_value("c"))}});
        res.set_content(t.toStdString(), "text/html; charset=utf-8");
    });

    svr.Get("/kvweb/ads/Upload.asp", [&svc, signedIn](const httplib::Request &req, httplib::Response &res) {
        const std::optional<Session> s = signedIn(req, res);
        if (!s) return;
        const QString adid = qs(req.get_param_value("adid"));
        // The current picture's fragment comes first, then the upload form for the same escaped
        // adid.
        const QString current = svc.call(QStringLiteral("GetImage"), req, s, {{QStringLiteral("AdID"), adid}});
        page(res, QStringLiteral("Campaign picture"),
             current + QStringLiteral("<form method=\"post\" action=\"Upload.asp\" enctype=\"multipart/form-data\"><input type=\"hidden\" "
                                      "name=\"adid\" value=\"") +
                 htmlEscape(adid) +
                 QStringLiteral("\"><p>A picture (.png, .gif, .jpg) of up to 2 MB, shown at 110 x 80:</p><input type=\"file\" "
                                "name=\"image\" accept=\".png,.gif,.jpg,.jpeg\"> <input type=\"submit\" value=\"Upload\"></form>"),
             s->userName);
    });
    svr.Post("/kvweb/ads/Upload.asp", [&svc, signedIn](const httplib::Request &req, httplib::Response &res) {
        const std::optional<Session> s = signedIn(req, res);
        if (!s) return;
        auto refuse = [&](const QString &why) { page(res, QStringLiteral("Campaign picture"), error(why), s->userName); };
        const auto file = req.files.find("image");
        // A file part with an empty file name means the field was sent without a chosen file.
        if (!req.is_multipart_form_data() || file == req.files.end() || file->second.filename.empty())
            return refuse(QStringLiteral("No picture was sent"));
        if (qint64(file->second.content.size()) > ImageMaxBytes) return refuse(QStringLiteral("The picture is larger than 2 MB"));
        const QString adid = formValue(req, "adid");
        // Keeps only the part after the last "/" or "\", so "C:\pics\a.png" gives "a.png", which
        // must then pass IsBareImageName.
        const QString name = qs(file->second.filename).section(u'/', -1).section(u'\\', -1);
        if (!IsBareImageName(name))
            return refuse(QStringLiteral("A picture's name is letters, digits, \"-\", \"_\" and \".\", ending in .png, .gif, .jpg or .jpeg"));
        // The campaign must be the advertiser's before anything is written.
        if (svc.call(QStringLiteral("GetCampaign"), req, s,
                     {{QStringLiteral("MyQryVars"), AspVarString({{QStringLiteral("theaction"), QStringLiteral("edit")},
                                                                  {QStringLiteral("adid"), adid}})}})
                .startsWith(QLatin1String("Error")))
            return refuse(QStringLiteral("Error: no such campaign"));
        // Asked only after the ownership check, so the folder is looked up only for the
        // advertiser's own campaign.
        const QString folder = svc.call(QStringLiteral("GetImageDirname"), req, s, {{QStringLiteral("AdID"), adid}});
        if (folder.startsWith(QLatin1String("Error"))) return refuse(folder);
        // Written through the folder held open: never through a link, nor
        // through one put in its place meanwhile.
        std::optional<kv::platform::HeldFolder> held;
        try {
            // The folder is held open by its parent path and its own name; the constructor's
            // runtime_error is the signal that it is not a folder of its own.
            held.emplace(QFileInfo(folder).absolutePath(), QFileInfo(folder).fileName(), QString());
        } catch (const std::runtime_error &) {
            return refuse(QStringLiteral("Error: the picture folder is not a folder of its own (a link)"));
        }
        // A unique hidden name, so uploads running at the same time never share a file, and a
        // half-written picture never carries the final name.
        const QString part = QStringLiteral(".upload-") + kv::newUniqueId() + QStringLiteral(".part");
        const int fd = held->openNew(part);
        bool written = fd >= 0;
        const std::string &content = file->second.content;
        // Partial writes go on from the offset reached and EINTR is retried; a write that returns
        // 0 or another error ends the loop with written false.
        for (size_t at = 0; written && at < content.size();) {
            const ssize_t n = ::write(fd, content.data() + at, content.size() - at);
            if (n < 0 && errno == EINTR) continue;
            written = n > 0;
            if (written) at += size_t(n);
        }
        // The bytes reach the disk before the file takes its final name.
        written = written && ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        // When anything failed, the part file is removed, and only if it was created, so no name
        // in the folder is left behind or changed.
        if (!written || !held->rename(part, name)) {
            if (fd >= 0) held->remove(part);
            return refuse(QStringLiteral("The picture cannot be stored"));
        }
        const QString linked = svc.call(QStringLiteral("LinkImageToAd"), req, s,
                                        {{QStringLiteral("AdID"), adid}, {QStringLiteral("filename"), name}});
        // An error from linking the picture to the campaign is shown as it stands; success goes
        // back to the campaign list.
        if (linked.startsWith(QLatin1String("Error"))) return refuse(linked);
        res.set_redirect("/kvweb/ads/Campaigns.asp");
    });
}

} // namespace kv::adserver
