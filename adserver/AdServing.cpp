// The ad serving and the directory server's redirect table: GetMobileAd,
// GetAds, UpdateClick, UpdateIP, RedirectTo and AjaxGetCities.
#include "AdsRules.h"
#include "Escape.h"
#include "FieldValue.h"
#include "UniqueId.h"
#include "uInterfaceAds.h"
#include "finance/InvoiceMail.h"
#include <optional>

using kv::db::text;
using kv::htmlEscape;
using kv::urlEncode;

namespace {

// CSS shared by both layouts of GetAds: a pad or phone gets only this block, to be embedded in its
// own page, and every other device gets it inside a complete HTML document.
const QString StyleBlock = QStringLiteral(
    "<style>p            { font-family: Arial; font-size: 12px }body         { font-family: Arial; font-size: 12px "
    "}.TTab         { border: 1px solid #C0C0C0 }TD         { font-family: Arial; font-size: 11px }.tdtop       { "
    "font-family: Arial; font-size: 11px; color: #3B59BA; font-weight: bold; text-decoration:none }.tdmid       { "
    "font-family: Arial; font-size: 11px; color: #AAAAAA;  text-decoration:none }.tdbot       { font-family: Arial; "
    "font-size: 11px; color: #111111;  text-decoration:none }</style>");

// The FUNDSAVAIL of an advertiser computed from its payments and its
// campaigns' clicks, as one statement: counters are never read and written
// back, so concurrent clicks cannot leave it stale.
const QString StoreFundsAvail = QStringLiteral(
    "UPDATE ADVERTISER A SET FUNDSAVAIL = (SELECT COALESCE(SUM(F.AMOUNT), 0) FROM FUNDS F WHERE F.ADVERID = "
    "A.ADVERID) - (SELECT COALESCE(SUM(C.CLICKS), 0) FROM CAMPAIGNS C WHERE C.ADVERID = A.ADVERID) * CAST(? AS NUMERIC(18,4)) WHERE "
    "A.ADVERID = ?");

// A counter's statement meets every concurrent click on its row: it is run
// again (it then sees what the other click committed) up to this often.
constexpr int CounterAttempts = 50;

// Lower-cased e-mail addresses of the redirect table, checked for what a key
// may hold.
QString redirectKey(const QString &email) { return email.trimmed().toLower(); }

} // namespace

// Stores FUNDSAVAIL = funds received - funds used for adverid (AdvertiserPages.cpp uses it too).
void StoreAdvertiserFundsAvail(kv::db::Connection &db, const QString &adverid) {
    // ClickPrice() is bound as the price of one click and adverid as the row. For example,
    // payments summing to 100 and 30 clicks at 0.25 store 100 - 7.5 = 92.5. Once this reaches 0 or
    // less, GetAds stops picking the advertiser's campaigns and FollowClick stops charging them.
    db.executeRetrying(StoreFundsAvail, {QVariant::fromValue(ClickPrice()), adverid}, CounterAttempts);
}

// Returns one of five fixed banners, chosen uniformly by kv::randomBelow(5). Cases 0 to 3 and the
// default each build one anchor, with images under the product site's AdServer/Ads/ folder.
QString TAds::GetMobileAd(const QString &Profile) {
    const QString site = htmlEscape(ProductSiteURL());
    const QString images = site + QStringLiteral("AdServer/Ads/");
    switch (kv::randomBelow(5)) {
    case 0:
        return QStringLiteral("<a href=\"%1\"  target=\"_blank\"><img src=\"%2TrackwithUlvenhart.gif\"></a>")
            .arg(htmlEscape(MakerSiteURL()), images);
    case 1: return QStringLiteral("<a href=\"%1\"  target=\"_blank\"><img src=\"%2Trackwithkestrova.gif\"></a>").arg(site, images);
    case 2:
        return QStringLiteral("<a href=\"%1purchase.asp\"  target=\"_blank\"><img src=\"%2Removethisad.gif\"></a>").arg(site, images);
    case 3: return QStringLiteral("<a><img src=\"%1Advertisehere.gif\"></a>").arg(images);
    default:
        return QStringLiteral("<a href=\"./invoice.asp\"  qtarget=\"_blank\"><img src=\"%1InvoiceSoon.gif\"></a>").arg(images);
    }
}

// The device form variable decides the layout. "pad" and "phone" get a bare fragment; anything
// else, including no device, gets a full page. A phone also gets at most one ad, where other
// devices get up to five.
QString TAds::GetAds(const QString &QryVars, const QString &FrmVars, const QString &SesVars, const QString &SerVars) {
    const QString device = ReadRequestVar(QStringLiteral("device"), FrmVars);
    const bool small = device == QLatin1String("pad") || device == QLatin1String("phone");
    return Framed([&](TDMDataAds &dm, const TAdsPaths &paths) {
        int e = 0;
        // Draws up to eleven times and stops at the first nonzero value. The offset e is therefore
        // 1 to 99 unless all eleven draws are zero, in which case it stays 0. Adding e to the
        // weight changes the order key between requests, so the same five campaigns are not always
        // picked.
        for (int i = 0; i < 11 && e == 0; ++i) e = kv::randomBelow(100);
        // The order key in 64-bit integers of a weight kept within 0 to
        // MaxWeight (older rows may hold anything), so it never overflows.
        const auto rows = dm.IBDatabase1.rows(
            QStringLiteral("SELECT FIRST 5 C.ADVERID, C.ADID, C.NAME, C.HEADLINE, C.WEBSITE, C.LINE1, C.IMAGENAME FROM "
                           "CAMPAIGNS C JOIN ADVERTISER A ON A.ADVERID = C.ADVERID WHERE A.VERIFIED = 1 AND "
                           "A.FUNDSAVAIL > 0 AND C.STATUS = 'active' ORDER BY MOD((CAST(MAXVALUE(0, "
                           "MINVALUE(COALESCE(C.WEIGHT, 0), %1)) AS BIGINT) + ?) * 4294967291, 49157)")
                .arg(MaxWeight),
            {e});
        QString out;
        if (small) out = StyleBlock;
        else
            out = QStringLiteral("<html><head><meta http-equiv=\"Content-Language\" content=\"en-us\"><meta "
                                 "http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">") +
                  StyleBlock +
                  QStringLiteral("<body topmargin=\"0\" leftmargin=\"0\" rightmargin=\"0\" bottommargin=\"0\" "
                                 "marginwidth=\"0\" marginheight=\"0\">");
        out += QStringLiteral("<table width=100% border=\"0\" cclass=TTab>");
        const QString site = htmlEscape(paths.DataAdPath);
        // The Sponsored header and its "Your ad here" link appear only when at least one campaign
        // qualified. An empty result yields just an empty table.
        if (!rows.isEmpty())
            out += QStringLiteral("<tr><td><table width=100% border=0><tr><td bgcolor=\"#F2F2F2\"><bold>Sponsored</bold></td><td "
                                  "bgcolor=\"#F2F2F2\" style=\"text-align:right\"><a  target=\"_blank\" href=\"") +
                   site + QStringLiteral("kvweb/ads\">Your ad here</a></td></tr></table></td></tr>");
        QStringList shown;
        for (const QVariantList &r : rows) {
            const QString adverid = text(r[0]), adid = text(r[1]), image = text(r[6]);
            // Every part of an ad links through Update.asp, whose route in AdsHost calls
            // FollowClick to count the click and redirect. The id is URL-encoded for the query and
            // then HTML-escaped for the attribute.
            const QString click = site + QStringLiteral("kvweb/ads/ads/Update.asp?id=") + htmlEscape(urlEncode(adid)) + QStringLiteral("\">");
            const QString a = QStringLiteral("<a target=\"_blank\" style=\"color:#111111;font-weight:bold;\" class=tdtop href=\"") + click;
            const QString b = QStringLiteral("<a target=\"_blank\" style=\"color:#555555;font-weight:bold;\" class=tdtop href=\"") + click;
            const QString c = QStringLiteral("<a target=\"_blank\" style=\"color:#111111;;font-weight:normal;\" class=tdtop href=\"") + click;
            // A campaign without an image name gets no img element. Otherwise the src is
            // adverid/image under kvweb/ads/ads/, the shape the AdsHost picture route accepts.
            const QString picture =
                image.isEmpty() ? QString()
                                : QStringLiteral("<img border=\"0\" src='") + site + QStringLiteral("kvweb/ads/ads/") +
                                      htmlEscape(urlEncode(adverid) + u'/' + urlEncode(image)) +
                                      QStringLiteral("' width=\"110\" height=\"80\">");
            // Column 3 is the headline, column 4 the web site and column 5 the first line of text.
            // Each is HTML-escaped before it goes into the markup.
            out += QStringLiteral("<tr><td height=130><table border=\"0\" width=\"100%\" height=\"130\"><tr><td colspan=\"2\">") + a +
                   htmlEscape(text(r[3])) + QStringLiteral("</a><br>") + b + htmlEscape(text(r[4])) +
                   QStringLiteral("</a></td></tr><tr><td width=\"125\">") + c + picture +
                   QStringLiteral("</a></td><td valign=\"top\">") + c + htmlEscape(text(r[5])) +
                   QStringLiteral("</a></td></tr></table>\t<hr size=1 color=#CCCCCC>\t</td></tr>");
            // Only ads actually written are recorded for the impression count. This is why a
            // phone, which stops after the first, counts one impression.
            shown << adid;
            if (device == QLatin1String("phone")) break;
        }
        // One statement counts every shown ad, its rows taken in the order of
        // the key: concurrent blocks showing the same ads in other orders
        // then wait for one another instead of deadlocking.
        if (!shown.isEmpty()) {
            // The ids are bound as parameters, one "?" placeholder each. Three ads, for example,
            // give "ADID IN (?,?,?)".
            QVariantList keys;
            for (const QString &k : shown) keys << k;
            dm.IBDatabase1.executeRetrying(
                QStringLiteral("UPDATE CAMPAIGNS SET IMPRESSIONS = COALESCE(IMPRESSIONS, 0) + 1 WHERE ADID IN (%1)")
                    .arg(QStringList(shown.size(), QStringLiteral("?")).join(u',')),
                keys, CounterAttempts);
        }
        out += QStringLiteral("</table>");
        if (!small) out += QStringLiteral("</body></html>");
        return out;
    }, QString());
}

// Charges every click that FollowClick finds chargeable, with no per-client limit. No notCharged
// callback is passed, so a click whose count fails is not reported back.
QString TAds::UpdateClick(const QString &AdID) {
    return FollowClick(AdID, [](const QString &) { return true; });
}

QString TAds::FollowClick(const QString &AdID, const std::function<bool(const QString &)> &mayCharge,
                          const std::function<void(const QString &)> &notCharged) {
    std::optional<bool> allowed;
    return Framed(
        [&](TDMDataAds &dm, const TAdsPaths &) {
            // Only a campaign that is shown as an ad is charged: active, of a
            // verified advertiser with funds left.
            const QString shown = QStringLiteral("C.STATUS = 'active' AND EXISTS (SELECT 1 FROM ADVERTISER A WHERE A.ADVERID = "
                                                 "C.ADVERID AND A.VERIFIED = 1 AND A.FUNDSAVAIL > 0)");
            // The CASE column evaluates the same chargeable condition that the counting UPDATE
            // repeats. Reading it here avoids asking mayCharge, and so taking a reservation, for a
            // campaign that could not be charged anyway.
            const auto rows = dm.IBDatabase1.rows(
                QStringLiteral("SELECT C.ADID, C.WEBSITE, C.ADVERID, CASE WHEN %1 THEN 1 ELSE 0 END FROM CAMPAIGNS C WHERE C.ADID = ?")
                    .arg(shown),
                {AdID});
            if (rows.isEmpty()) return QStringLiteral("http://");
            // The campaign as stored, however the id was spelled (the engine's
            // "=" ignores trailing blanks).
            const QString adid = text(rows[0][0]), website = text(rows[0][1]), adverid = text(rows[0][2]);
            const bool chargeable = rows[0][3].toInt() == 1;
            if (chargeable && !allowed) allowed = mayCharge(adid);
            // One statement decides and counts, so a concurrent click sees
            // what this one did.
            if (chargeable && *allowed) {
                // A result of 1 means the row still met the shown condition when it was counted.
                // Only then are the advertiser's funds recomputed. Any other result, for instance
                // when the advertiser ran out of funds between the SELECT and the UPDATE, hands
                // the reservation back through notCharged.
                if (dm.IBDatabase1.executeRetrying(
                        QStringLiteral("UPDATE CAMPAIGNS C SET CLICKS = COALESCE(CLICKS, 0) + 1 WHERE C.ADID = ? AND %1").arg(shown),
                        {adid}, CounterAttempts) == 1)
                    StoreAdvertiserFundsAvail(dm.IBDatabase1, adverid);
                else if (notCharged) {
                    notCharged(adid);
                    allowed = false;
                }
            }
            // A web site stored before the rule (or written around it) sends
            // nobody anywhere.
            return IsValidWebsite(website) ? QStringLiteral("http://") + website : QStringLiteral("http://");
        },
        QStringLiteral("http://"));
}

QString TAds::UpdateIP(const QString &IP, const QString &EMAIL, const QString &PORT, const QString &MACHID) {
    if (EMAIL.isEmpty()) return QStringLiteral("Email account does not exist");
    if (IP.isEmpty()) return QStringLiteral("IP does not exist");
    if (MACHID.isEmpty()) return QStringLiteral("Email account does not exist");
    const QString key = redirectKey(EMAIL);
    const bool noMachine = MACHID == QLatin1String("undefined");
    if (key.size() > 254 || !MailAddressRefusal(key).isEmpty()) return QStringLiteral("Error: not an e-mail address");
    if (!IsValidIP(IP)) return QStringLiteral("Error: not an IP address");
    if (PORT != QLatin1String("undefined") && !IsValidPort(PORT))
        return QStringLiteral("Error: the port must be a whole number from 1 to 65535");
    if (MACHID.size() > 64) return QStringLiteral("Error: the computer identifier is longer than 64 characters");
    return Framed([&](TDMDataAds &dm, const TAdsPaths &) {
        const auto rows = dm.IBDatabase1.rows(QStringLiteral("SELECT IP, PORT, MACHID FROM REDIRECT WHERE EMAIL = ?"), {key});
        if (rows.isEmpty()) {
            // The first report binds the address to its computer.
            if (noMachine) return QStringLiteral("Error: the first report of an e-mail address must identify its computer");
            // A port that was not given is stored as an empty string. RedirectTo later replaces an
            // invalid stored port with 8080.
            dm.IBDatabase1.execute(QStringLiteral("INSERT INTO REDIRECT (EMAIL, IP, PORT, MACHID) VALUES (?, ?, ?, ?)"),
                                   {key, IP, PORT == QLatin1String("undefined") ? QString() : PORT, MACHID});
            return QStringLiteral("Did not exist - Added ") + EMAIL + QStringLiteral(" IP: ") + IP + QStringLiteral(" PORT:") + PORT;
        }
        // Only the computer that registered the address moves it.
        if (noMachine || text(rows[0][2]) != MACHID)
            return QStringLiteral("Error: this e-mail address is registered by another computer");
        // When no port is given, the stored port is written back unchanged, so only the IP moves.
        const QString port = PORT == QLatin1String("undefined") ? text(rows[0][1]) : PORT;
        dm.IBDatabase1.execute(QStringLiteral("UPDATE REDIRECT SET IP = ?, PORT = ?, MACHID = ? WHERE EMAIL = ?"),
                               {IP, port, MACHID, key});
        return QStringLiteral("Existed - Update IP = ") + IP;
    }, QStringLiteral("Error: not an e-mail address"));
}

QString TAds::RedirectTo(const QString &EMAIL) {
    const QString key = redirectKey(EMAIL);
    return Framed([&](TDMDataAds &dm, const TAdsPaths &) {
        const auto rows = dm.IBDatabase1.rows(QStringLiteral("SELECT IP, PORT FROM REDIRECT WHERE EMAIL = ?"), {key});
        if (rows.isEmpty() || !IsValidIP(text(rows[0][0]))) return QStringLiteral("Error: No such email found");
        const QString port = IsValidPort(text(rows[0][1])) ? text(rows[0][1]) : QStringLiteral("8080");
        return QStringLiteral("http://") + UrlHostOfIP(text(rows[0][0])) + u':' + port;
    }, QStringLiteral("Error: No such email found"));
}

QString TAds::AjaxGetCities(const QString &Councode, const QString &country) {
    // "cape town" and "cAPE TOWN" look for "Cape Town".
    QString prefix = Councode.left(100).toLower();
    // Only the first character and characters after a space are raised. "new-york" therefore
    // becomes "New-york", and the rest of each word stays lower-cased.
    for (qsizetype i = 0; i < prefix.size(); ++i)
        if (i == 0 || prefix[i - 1] == u' ') prefix[i] = prefix[i].toUpper();
    // The country is cut to two upper-cased characters, so " gb " becomes "GB". Longer input, such
    // as a three-letter code, keeps only its first two letters.
    const QString code = country.trimmed().toUpper().left(2);
    return Framed([&](TDMDataAds &dm, const TAdsPaths &) {
        // At most 15 distinct cities are returned, in order of city name.
        const auto rows = dm.IBDatabase1.rows(
            QStringLiteral("SELECT FIRST 15 DISTINCT COUNCODE, CITY FROM IPCITY WHERE COUNCODE = ? AND CITY STARTING WITH ? "
                           "ORDER BY CITY"),
            {code, prefix});
        if (rows.isEmpty()) return QStringLiteral("No match found");
        QString out = QStringLiteral("<table width=100%>");
        for (const QVariantList &r : rows) out += QStringLiteral("<tr><td>") + htmlEscape(text(r[1])) + QStringLiteral("</td></tr>");
        return out + QStringLiteral("<tr><td></td></tr>");
    }, QStringLiteral("No match found"));
}
