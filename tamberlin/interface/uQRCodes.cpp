// QR codes and the house advertisements: GetQRCodes, GetQRCodesOnly,
// GetQRMain, GetNextAd, AdClick, GetMobFox, GetMobileAd and GetAds.
//
// QR codes (kv::QRCodeImage) are written as PNG files into the data
// file's export folder, which the web host serves only to a session of that
// data file (ExportFiles.h); every call writes files of its own, so calls at
// the same time never overwrite each other's images. A QR code never carries
// a password. A click is counted by one UPDATE that adds 1.
#include "interface/uQRCodes.h"
#include "FieldValue.h"
#include "data/AspVars.h"
#include "Escape.h"
#include "finance/ExportFiles.h"
#include "Settings.h"
#include "data/uDataGlob.h"
#include "data/Funcs.h"
#include "interface/uInterface.h"
#include "QRCode.h"
#include <QImage>
#include <QSaveFile>
#include <mutex>

using kv::db::text;

using kv::htmlEscape;
using kv::urlEncode;

namespace {

// Writes the QR code of text as a new PNG file of the data file's export
// folder; returns its link ("/files/<name>").
QString SaveQRCodeImage(const QString &dataFile, const QString &baseName, const QString &text, int size) {
    const TExportFile file = NewExportFile(dataFile, baseName, QStringLiteral("png"));
    QSaveFile out(file.path());
    if (!out.open(QIODevice::WriteOnly) || !kv::QRCodeImage(text, size).save(&out, "PNG") || !out.commit())
        throw std::runtime_error(QStringLiteral("The QR code image %1 cannot be written").arg(file.name()).toStdString());
    return ExportFileLink(file);
}

struct TQRLinks {
    QString login, signIn, capture;
};

// The page's host and port only: anything that could end the host part of
// the address is refused.
QString checkedHost(const QString &host) {
    for (QChar ch : host)
        if (!(ch.isLetterOrNumber() || ch == u'.' || ch == u'-' || ch == u':' || ch == u'[' || ch == u']'))
            throw EBudgetError(QStringLiteral("Not a host name: %1").arg(host));
    return host;
}

// The user and the data file are filled in; a password never is.
TQRLinks qrLinks(const QString &host, const QString &dataFile, const QString &user, const QString &accountId) {
    const QString base = QStringLiteral("http://") + checkedHost(host) + QStringLiteral("/gen/");
    TQRLinks l;
    l.login = base + QStringLiteral("login.asp?data=") + urlEncode(dataFile);
    l.signIn = base + QStringLiteral("verifyuser.asp?u=") + urlEncode(user) + QStringLiteral("&d=") + urlEncode(dataFile);
    l.capture = l.signIn + QStringLiteral("&c=") + urlEncode(accountId) + QStringLiteral("&a=a");
    return l;
}

struct TQRImages {
    QString capture, signIn, login; // a1, a2, a3
};

TQRImages writeQRImages(const QString &dataFile, const TQRLinks &l) {
    return {SaveQRCodeImage(dataFile, QStringLiteral("qr-capture"), l.capture, 300),
            SaveQRCodeImage(dataFile, QStringLiteral("qr-signin"), l.signIn, 300),
            SaveQRCodeImage(dataFile, QStringLiteral("qr-login"), l.login, 300)};
}

QString linkRow(const QString &link) {
    const QString h = htmlEscape(link);
    return QStringLiteral("<tr><td><a  onclick=\"ShowLoadMsg(); return true;\"  href=\"") + h + QStringLiteral("\">") + h +
           QStringLiteral("</a></td></tr>");
}

QString doGetQRCodes(TMethodCall &c, const TGetQRCodesArgs &a) {
    return c.Framed([&](TDM &) {
        const TQRLinks l = qrLinks(a.Host, a.DataFromPath, a.Username, a.accountid);
        const TQRImages img = writeQRImages(a.DataFromPath, l);
        QString s = QStringLiteral("<div class=\"table-responsive\"><table width=100% class=\"table qtable-striped "
                                   "responsive-utilities jambo_table bulk_action\" border=0><tr><td colspan=2><hr></td></tr>"
                                   "<tr><td><h2>QR Code</h2></td></tr>") +
                    linkRow(l.login) +
                    QStringLiteral("<tr><td>Use this QR code to navigate to your login page</td><td width=10>&nbsp;</td></tr>"
                                   "<tr><td><img src=\"") +
                    img.login + QStringLiteral("\"></td><td width=50>&nbsp;</td></tr><tr><td colspan=2><hr></td></tr>");
        if (!a.accountid.isEmpty() && a.accountid != u"undefined") {
            s += QStringLiteral("<tr><td>Kes-Trova Capture transaction</td></tr>") + linkRow(l.capture) +
                 QStringLiteral("<tr><td>Use this QR code to capture a manual transaction to the account</td><td "
                                "width=10>&nbsp;</td></tr><tr><td><img src=\"") +
                 img.capture +
                 QStringLiteral("\"></td><td width=50>&nbsp;</td></tr><tr><td colspan=2><hr></td></tr><tr><td>KV "
                                "Auto-Login URL</td></tr>") +
                 linkRow(l.signIn) +
                 QStringLiteral("<tr><td>Use this QR Code to auto-login to your account</td></tr><tr><td><img src=\"") +
                 img.signIn + QStringLiteral("\"></td></tr>");
        }
        return s + QStringLiteral("</table></div>");
    });
}

QString doGetQRCodesOnly(TMethodCall &c, const TGetQRCodesOnlyArgs &a) {
    return c.Framed([&](TDM &) {
        const TQRLinks l = qrLinks(a.Host, a.DataFromPath, a.Username, a.accountid);
        const TQRImages img = writeQRImages(a.DataFromPath, l);
        return QStringLiteral("<div class=\"table-responsive\"><table class=\"table qtable-striped responsive-utilities "
                              "jambo_table bulk_action\" border=0>") +
               linkRow(l.login) + QStringLiteral("<tr><td><img src=\"") + img.login +
               QStringLiteral("\"></td><td width=50>&nbsp;</td></tr><tr><td colspan=2><hr></td></tr></table></div>");
    });
}

QString serverVar(const QString &name, const QString &vars) {
    bool hadComma = false;
    QString v;
    GetFormVar(name, vars, hadComma, v, false);
    return v;
}

// The current page's QR code, written for the data file the call names.
QString doGetQRMain(TMethodCall &, const TGetQRMainArgs &a) {
    QString link = QStringLiteral("http://") + checkedHost(serverVar(QStringLiteral("HTTP_HOST"), a.MySerVars)) +
                   serverVar(QStringLiteral("URL"), a.MySerVars);
    const QString query = serverVar(QStringLiteral("QUERY_STRING"), a.MySerVars);
    link += u'?' + query;
    QString image;
    try {
        image = SaveQRCodeImage(a.DataFromPath, QStringLiteral("qr-page"), link, 150);
    } catch (const std::invalid_argument &) {
        throw EBudgetError(QStringLiteral("The data file \"%1\" does not exist").arg(a.DataFromPath));
    }
    return QStringLiteral("<div class=\"table-responsive\"><table ><tr><td><img src=\"") + image +
           QStringLiteral("\"></td><td width=50>&nbsp;</td></tr></table></div>");
}

// ---- advertisements ----

// Runs worker on a global-database module, freed in every case.
template <class F>
QString withGlob(F worker) {
    auto g = std::make_unique<TDMGlob>();
    QString result;
    std::exception_ptr failure;
    try {
        g->DatabasePath = GetAppPath(QStringLiteral("DataMain\\DATAMAIN.FDB"));
        g->OpenTables();
        if (!g->IBDatabase1.connected()) g->IBDatabase1.connect();
        result = worker(g->IBDatabase1);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        CloseGlobModule(g);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
    return result;
}


QString AdCardHtml(const QVariantList &r) {
    // ADID, ADTYPE, NAME, HEADLINE, LINE1, LINE2, WEBSITE
    return QStringLiteral("<html><head><style>p { font-family: sans-serif; font-size: 13px } .blck  { font-family: "
                          "sans-serif; font-size: 13px; color: #000000 } .gren       { color: #008000 } </style></head> "
                          "<body topmargin=\"2\" leftmargin=\"2\" rightmargin=\"2\" bottommargin=\"2\"> <p "
                          "class=\"blck\"><a data-ajax=\"false\"  href=\"") +
           htmlEscape(text(r[6])) + QStringLiteral("\">") + htmlEscape(text(r[3])) +
           QStringLiteral("</a><br> <font color=\"#008000\">") + htmlEscape(text(r[2])) + QStringLiteral("</font><br> ") +
           htmlEscape(text(r[4])) + QStringLiteral("<br> ") + htmlEscape(text(r[5])) + QStringLiteral("</p> </body></html>");
}

QString doGetNextAd(TMethodCall &, const TGetNextAdArgs &a) {
    bool ok = false;
    const int current = a.Adnum.trimmed().toInt(&ok);
    if (!ok) throw EBudgetError(QStringLiteral("'%1' is not a valid integer value").arg(a.Adnum));
    return withGlob([&](kv::db::Connection &db) {
        const QString sql = QStringLiteral("SELECT FIRST 1 ADID, ADTYPE, NAME, HEADLINE, LINE1, LINE2, WEBSITE FROM ADS WHERE ADID = ?");
        int n = current + 1;
        auto rows = db.rows(sql, {QString::number(n)});
        if (rows.isEmpty()) {
            n = 1;
            rows = db.rows(sql, {QStringLiteral("1")});
        }
        const QVariantList r = rows.isEmpty() ? QVariantList(7) : rows[0];
        if (text(r[1]) == u"text") return QString::number(n) + AdCardHtml(r);
        const QString imageBase = kv::platform::setting(QStringLiteral("AdImageBaseURL"),
                                                        QStringLiteral("https://www.kestrova.com/adimages/"));
        return QString::number(n) +
               QStringLiteral("<html><body topmargin=\"0\" leftmargin=\"0\" rightmargin=\"0\" bottommargin=\"0\"><img src=\"") +
               htmlEscape(imageBase + urlEncode(text(r[2])) + u'/' + urlEncode(text(r[0]))) +
               QStringLiteral(".png\"></body></html>");
    });
}

} // namespace

void CountAdClick(const QString &adId) {
    // One statement adds 1 where the row is, so no click is lost to another
    // call between a read and a write. Calls of this process take turns;
    // a conflict with another process's click is repeated.
    static std::mutex turns;
    withGlob([&](kv::db::Connection &db) {
        std::lock_guard lock(turns);
        db.executeRetrying(QStringLiteral("UPDATE ADS SET CLICKED = COALESCE(CLICKED, 0) + 1 WHERE ADID = ?"), {adId}, 50);
        return QString();
    });
}

namespace {

QString doAdClick(TMethodCall &, const TAdClickArgs &a) {
    CountAdClick(a.ad);
    return QStringLiteral("Nothing");
}

QString doGetMobFox(TMethodCall &, const TGetMobFoxArgs &) { return QString(); }
QString doGetAds(TMethodCall &, const TGetAdsArgs &) { return QString(); }
// The data file is opened and closed (its version check and upgrade run).
QString doGetMobileAd(TMethodCall &c, const TGetMobileAdArgs &) {
    c.Framed([](TDM &) { return QString(); });
    return QString();
}

} // namespace

void RegisterQRMethods(TMethodBinder &b) {
    b.Bind<TGetQRCodesArgs>(doGetQRCodes);
    b.Bind<TGetQRCodesOnlyArgs>(doGetQRCodesOnly);
    b.Bind<TGetQRMainArgs>(doGetQRMain);
    b.Bind<TGetNextAdArgs>(doGetNextAd);
    b.Bind<TAdClickArgs>(doAdClick);
    b.Bind<TGetMobFoxArgs>(doGetMobFox);
    b.Bind<TGetAdsArgs>(doGetAds);
    b.Bind<TGetMobileAdArgs>(doGetMobileAd);
}
