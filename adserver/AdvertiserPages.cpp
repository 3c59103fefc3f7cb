// The advertiser, campaign and funds methods: BuildTablePage (GetCampaigns,
// GetFunds, SignupAdvertiser), the campaign forms, sign-up and confirmation,
// sign-in, the forgotten password, the image helpers and the server
// administrator's funds and limits.
#include "HeldFolder.h"
#include "AdsRules.h"
#include "Clock.h"
#include "Escape.h"
#include "FieldValue.h"
#include "UniqueId.h"
#include "data/AspVars.h"
#include "data/UserLogon.h"
#include "finance/InvoiceMail.h"
#include "uInterfaceAds.h"
#include <QDir>
#include <cstring>
#include <sodium.h>

using kv::db::money;
using kv::db::text;
using kv::htmlEscape;
using kv::Money;
using kv::urlEncode;

void StoreAdvertiserFundsAvail(kv::db::Connection &db, const QString &adverid);

namespace {

// SQL SUM over no rows gives NULL, so a NULL here counts as 0; for example, an advertiser without
// campaigns has 0 clicks, not an invalid number.
qint64 whole(const QVariant &v) { return v.isNull() ? 0 : v.toLongLong(); }

// ---- saving a posted row ----

enum class Kind { Text, Website, Status, Date, Integer, MoneyValue, Password };
// One posted form field's rules: the column it writes, how its text is converted and checked, and
// for texts the most characters allowed.
struct Column {
    const char *name;
    Kind kind;
    // Only Kind::Text reads this; every other kind has 0 here and is checked by its own rule in
    // columnValue.
    int width; // characters, for texts
};

// The columns a campaign form writes; the rest (keys, owner, counters,
// weight, the picture) are the server's own.
const Column CampaignColumns[] = {
    {"NAME", Kind::Text, 50},          {"HEADLINE", Kind::Text, 25},      {"LINE1", Kind::Text, 90},
    {"WEBSITE", Kind::Website, 100},   {"ADTYPE", Kind::Text, 10},        {"DEVICE", Kind::Text, 10},
    {"BACKCOLOR", Kind::Text, 6},      {"STARTDATE", Kind::Date, 0},      {"ENDDATE", Kind::Date, 0},
    {"BUDGETTOTAL", Kind::MoneyValue, 0}, {"BUDGETDAILY", Kind::MoneyValue, 0}, {"STATUS", Kind::Status, 10},
    {"DISTANCE", Kind::Integer, 0},    {"DISTMEASURE", Kind::Text, 2},    {"TARGETCOUNTRY", Kind::Text, 5},
    {"TARGETCITY", Kind::Text, 50},
};
// The columns an advertiser's own details form writes; e-mail address and
// user name are not among them (they are checked once, at sign-up).
const Column AdvertiserColumns[] = {
    {"COMPANY", Kind::Text, 100},  {"COUNTRY", Kind::Text, 50},       {"LOCALE", Kind::Integer, 0},
    {"PHONE", Kind::Text, 40},     {"DEPARTMENT", Kind::Text, 40},    {"DIVISION", Kind::Text, 40},
    {"FULLNAME", Kind::Text, 80},  {"PASSQUESTION", Kind::Text, 100}, {"MPASSWORD", Kind::Password, 0},
};

// The value of a posted field for its column, or a refusal in error.
QVariant columnValue(const Column &c, const QString &posted, QString &error) {
    // The column name only appears in error texts; the value is always stored under the column's
    // own name by postedColumns.
    const QString name = QString::fromLatin1(c.name);
    const QString v = posted.trimmed();
    switch (c.kind) {
    case Kind::Text:
        // The length is counted on the text as posted, before trimming, and that untrimmed text is
        // what gets stored. An overlong value is still returned with error set; callers must test
        // error, not the value.
        if (posted.size() > c.width) error = QStringLiteral("Error: %1 is longer than %2 characters").arg(name).arg(c.width);
        return posted;
    case Kind::Website: {
        QString site = v;
        if (site.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) site = site.mid(7);
        if (!site.isEmpty() && !IsValidWebsite(site))
            error = QStringLiteral("Error: the web site must be a host name with an optional path, such as shop.example/page");
        // A blank web site is stored as NULL rather than as an empty text.
        return site.isEmpty() ? QVariant() : QVariant(site);
    }
    case Kind::Status:
        // The trimmed value must match exactly, letter case included, so "Active" is refused. The
        // three words match the options statusSelect offers.
        if (v != QLatin1String("active") && v != QLatin1String("paused") && v != QLatin1String("expired"))
            error = QStringLiteral("Error: the status is active, paused or expired");
        return v;
    case Kind::Date: {
        // A blank date clears the column (NULL). The campaign forms always fill the date fields
        // through dateText, though.
        if (v.isEmpty()) return QVariant();
        // The date must be written as four-digit year, month and day separated by slashes, the
        // same pattern dateText writes into the forms.
        const QDate d = QDate::fromString(v, QStringLiteral("yyyy/MM/dd"));
        if (!d.isValid()) error = QStringLiteral("Error: %1 \"%2\" is not a date (yyyy/mm/dd)").arg(name, v);
        return d;
    }
    case Kind::Integer: {
        if (v.isEmpty()) return QVariant();
        bool ok = false;
        // Only a whole number in int range converts; "1.5" or "12a" sets error. The value 0 is
        // still returned, but callers stop on the error.
        const int n = v.toInt(&ok);
        if (!ok) error = QStringLiteral("Error: %1 \"%2\" is not a whole number").arg(name, v);
        return n;
    }
    case Kind::MoneyValue: {
        if (v.isEmpty()) return QVariant();
        const std::optional<Money> m = Money::parse(v);
        // A negative amount is refused, but zero is accepted here. AddFunds is stricter and
        // refuses zero as well.
        if (!m || *m < Money()) error = QStringLiteral("Error: %1 \"%2\" is not an amount").arg(name, v);
        // The amount is stored rounded to two decimal places, and it stays a Money value inside
        // the QVariant.
        return m ? QVariant::fromValue(m->rounded(2)) : QVariant();
    }
    case Kind::Password:
        // The blank test uses the trimmed text, but the hash is made from the text exactly as
        // posted. Surrounding spaces are therefore part of the password, the same rule
        // GetAdvertiserSignup follows.
        if (v.isEmpty()) error = QStringLiteral("Error: the password is empty");
        else return HashExactPassword(posted);
        return QVariant();
    }
    // Reached only for a Kind outside the switch; it yields NULL and leaves error untouched.
    return QVariant();
}

// The posted fields (whole values) that name a column of the list, letter
// case ignored, as column names and values; a value that does not convert
// leaves error set.
QList<QPair<QString, QVariant>> postedColumns(const QString &frmVars, const Column *columns, size_t count, QString &error) {
    // Columns come out in the order the form posted them, not the order of the column list.
    // savePosted relies only on names and values staying paired.
    QList<QPair<QString, QVariant>> out;
    for (const QString &entry : AspVarEntries(frmVars)) {
        // This is the field name before the first '='. An entry without '=' keeps its whole text,
        // because left() of a negative count returns the whole string.
        const QString field = entry.left(entry.indexOf(u'='));
        for (size_t i = 0; i < count; ++i) {
            const Column &c = columns[i];
            // The match ignores letter case, so the lowercase form fields "name" or "budgettotal"
            // fill NAME and BUDGETTOTAL. Posted fields that name no listed column (ADID, ADVERID,
            // WEIGHT and so on) are skipped and can never be written through a form.
            if (field.compare(QLatin1String(c.name), Qt::CaseInsensitive) != 0) continue;
            bool seen = false;
            for (const auto &p : out) seen = seen || p.first == QLatin1String(c.name);
            // When a column is posted twice, in any letter case, only its first occurrence counts.
            if (seen) continue;
            // The value is read back by the field name as posted, and the column's rule then
            // converts it.
            const QVariant v = columnValue(c, ReadRequestVar(field, frmVars), error);
            // The first refused value ends the whole call with an empty list, so savePosted writes
            // nothing at all rather than part of the row.
            if (!error.isEmpty()) return {};
            out.append({QString::fromLatin1(c.name), v});
        }
    }
    return out;
}

// received is the sum of FUNDS, budgets the sum of every campaign's BUDGETTOTAL of any status, and
// used is clicks times ClickPrice.
struct Totals {
    Money received, budgets, used;
};
Totals advertiserTotals(kv::db::Connection &db, const QString &adverid) {
    Totals t;
    // If the advertiser has no FUNDS rows, SUM gives NULL and money() receives that NULL.
    t.received = money(db.scalar(QStringLiteral("SELECT SUM(AMOUNT) FROM FUNDS WHERE ADVERID = ?"), {adverid}));
    // An aggregate query without GROUP BY returns exactly one row even when there are no
    // campaigns. That makes r[0] valid, with NULL sums in that case.
    const auto r = db.rows(QStringLiteral("SELECT SUM(BUDGETTOTAL), SUM(CLICKS) FROM CAMPAIGNS WHERE ADVERID = ?"), {adverid});
    t.budgets = money(r[0][0]);
    // The amount used is worked out from clicks rather than stored. If ClickPrice were 0.05, then
    // 120 clicks would give 6.00.
    t.used = ClickPrice() * whole(r[0][1]);
    return t;
}

// These are jQuery Mobile table attributes: a column-toggle table with a button for choosing which
// columns to show.
const QString TableAttributes = QStringLiteral(
    "data-role=\"table\" data-mode=\"columntoggle\" class=\"ui-body-d ui-shadow table-stripe ui-responsive\" "
    "data-column-btn-theme=\"b\" data-column-btn-text=\"Columns to display...\" data-column-popup-theme=\"a\"");

// The captions go in as markup without escaping, and <tbody> is opened here. Each caller closes it
// with "</tbody></table>".
QString headerRow(const QStringList &captions) {
    QString s = QStringLiteral("<thead><tr class=\"ui-bar-d\">");
    for (const QString &c : captions) s += QStringLiteral("<th>") + c + QStringLiteral("</th>");
    return s + QStringLiteral("</tr></thead><tbody>");
}
QString cell(const QString &content) { return QStringLiteral("<td>") + content + QStringLiteral("</td>"); }
QString moneyCell(Money m) { return QStringLiteral("<td style=\"text-align:right\">") + FormatMoney(m) + QStringLiteral("</td>"); }

// The campaign's picture address is the public base address, a fixed path, then the URL-encoded
// advertiser id and file name. The whole address is HTML-escaped because it is placed inside a src
// attribute.
QString imageAddress(const TAdsPaths &paths, const QString &adverid, const QString &image) {
    return htmlEscape(paths.DataAdPath + QStringLiteral("kvweb/ads/ads/") + urlEncode(adverid) + u'/' + urlEncode(image));
}

// Produces the funds summary followed by one row per campaign, filtered by status. Each row links
// to the edit form and the image upload.
QString campaignsPage(kv::db::Connection &db, const TAdsPaths &paths, const QString &adverid, const QString &myStatus) {
    const Totals t = advertiserTotals(db, adverid);
    // This runs on every display of the campaigns page, after the totals are read and with the
    // same connection.
    StoreAdvertiserFundsAvail(db, adverid);
    const QString spacer = QStringLiteral("<td width=10>&nbsp;</td>");
    // Not allocated is received minus budgets; remaining is received minus used. For example, with
    // 100 received, 80 in budgets and 6 used, these show 20 and 94. Either one can be negative.
    QString out = QStringLiteral("<table width=\"100%\"><tr><td>Total funds received</td>") + moneyCell(t.received) + spacer +
                  QStringLiteral("<td>Budget allocated to campaigns</td>") + moneyCell(t.budgets) +
                  QStringLiteral("</tr><tr><td>Funds used</td>") + moneyCell(t.used) + spacer +
                  QStringLiteral("<td>Budget not allocated</td>") + moneyCell(t.received - t.budgets) +
                  QStringLiteral("</tr><tr><td>Funds remaining</td>") + moneyCell(t.received - t.used) +
                  QStringLiteral("</tr></table>");
    out += QStringLiteral("<table width=\"100%\" id=\"table-custom-2\" ") + TableAttributes + u'>' +
           headerRow({QStringLiteral("#"), QStringLiteral("Status"), QStringLiteral("Campaign Name"), QStringLiteral("Budget (US$)"),
                      QStringLiteral("Used Budget"), QStringLiteral("Available Budget"), QStringLiteral("Impressions"),
                      QStringLiteral("Clicks"), QStringLiteral("CTR"), QStringLiteral("Image"), QStringLiteral("Options")});
    // An empty or "all" status shows every campaign. Any other text must equal STATUS exactly, so
    // an unknown word lists no rows.
    const bool all = myStatus.isEmpty() || myStatus == QLatin1String("all");
    // The column order here fixes the indexes used below: 0 ADID, 1 STATUS, 2 NAME, 3 BUDGETTOTAL,
    // 4 IMPRESSIONS, 5 CLICKS, 6 IMAGENAME.
    const auto rows = db.rows(QStringLiteral("SELECT ADID, STATUS, NAME, BUDGETTOTAL, IMPRESSIONS, CLICKS, IMAGENAME FROM "
                                             "CAMPAIGNS WHERE ADVERID = ?") +
                                  (all ? QString() : QStringLiteral(" AND STATUS = ?")),
                              all ? QVariantList{adverid} : QVariantList{adverid, myStatus});
    int n = 0;
    for (const QVariantList &r : rows) {
        // The id is URL-encoded for the query string, then HTML-escaped for the href attribute,
        // and reused in both the edit link and the Upload link.
        const QString adid = htmlEscape(urlEncode(text(r[0])));
        // Each campaign's available budget below is its BUDGETTOTAL minus ClickPrice times its
        // clicks.
        const Money used = ClickPrice() * whole(r[5]);
        const QString image = text(r[6]);
        // RateText takes clicks first and impressions second, and the percent sign is added here.
        out += QStringLiteral("<tr><th>%1</th>").arg(++n) + cell(htmlEscape(text(r[1]))) +
               cell(QStringLiteral("<a href=\"PadCampaignNew.asp?theaction=edit&thetable=campaigns&adid=") + adid +
                    QStringLiteral("\"  data-ajax=\"false\">") + htmlEscape(text(r[2])) + QStringLiteral("</a>")) +
               moneyCell(money(r[3])) + moneyCell(used) + moneyCell(money(r[3]) - used) + cell(QString::number(whole(r[4]))) +
               cell(QString::number(whole(r[5]))) + cell(RateText(whole(r[5]), whole(r[4])) + u'%') +
               cell(image.isEmpty() ? QString() : QStringLiteral("<img src='") + imageAddress(paths, adverid, image) + QStringLiteral("'>")) +
               cell(QStringLiteral("<div data-role=\"controlgroup\" data-type=\"horizontal\"><a href=\"Upload.asp?thetable=campaigns&adid=") +
                    adid + QStringLiteral("\" data-role=\"button\" data-icon=\"edit\" data-theme=\"c\" data-ajax=\"false\">Image</a></div>")) +
               QStringLiteral("</tr>");
    }
    return out + QStringLiteral("</tbody></table>");
}

// Produces two tables, funds received (newest first) and funds per campaign, followed by the
// unallocated amount.
QString fundsPage(kv::db::Connection &db, const QString &adverid) {
    QString out = QStringLiteral("<table width=\"100%\" id=\"table-custom-2\" ") + TableAttributes + u'>' +
                  headerRow({QStringLiteral("#"), QStringLiteral("Date"), QStringLiteral("Reference"), QStringLiteral("Amount (US$)")});
    Money paid;
    int n = 0;
    for (const QVariantList &r :
         db.rows(QStringLiteral("SELECT DATEPAID, REFERENCE, AMOUNT FROM FUNDS WHERE ADVERID = ? ORDER BY DATEPAID DESC"), {adverid})) {
        paid += money(r[2]);
        // A NULL payment date shows as an empty cell. Other dates are always formatted with
        // English month abbreviations, whatever the server's locale.
        out += QStringLiteral("<tr><th>%1</th>").arg(++n) +
               cell(r[0].isNull() ? QString() : QLocale(QLocale::English).toString(r[0].toDateTime(), QStringLiteral("dd MMM yyyy"))) +
               cell(htmlEscape(text(r[1]))) + moneyCell(money(r[2])) + QStringLiteral("</tr>");
    }
    out += QStringLiteral("<tr><th></th><td>Total</td><td></td>") + moneyCell(paid) + QStringLiteral("</tr></tbody></table>");
    out += QStringLiteral("<h2>Funds allocated</h2><p>The funds have been allocated and used as shown in this table</p>");
    out += QStringLiteral("<table width=\"100%\" id=\"table-custom-3\" ") + TableAttributes + u'>' +
           headerRow({QStringLiteral("#"), QStringLiteral("Status"), QStringLiteral("Campaign "), QStringLiteral("Budget Allocated (US$)"),
                      QStringLiteral("Budget Used (US$)"), QStringLiteral("Budget Available (US$)"), QStringLiteral("Impressions"),
                      QStringLiteral("Clicks"), QStringLiteral("CTR")});
    // These campaign totals are gathered in the same pass that writes the rows. The total row's
    // CTR is therefore computed from the summed clicks and impressions, not averaged from the
    // rows.
    Money budgets, used;
    qint64 impressions = 0, clicks = 0;
    n = 0;
    for (const QVariantList &r :
         db.rows(QStringLiteral("SELECT STATUS, NAME, BUDGETTOTAL, IMPRESSIONS, CLICKS FROM CAMPAIGNS WHERE ADVERID = ?"), {adverid})) {
        const Money u = ClickPrice() * whole(r[4]);
        budgets += money(r[2]);
        used += u;
        impressions += whole(r[3]);
        clicks += whole(r[4]);
        out += QStringLiteral("<tr><th>%1</th>").arg(++n) + cell(htmlEscape(text(r[0]))) + cell(htmlEscape(text(r[1]))) +
               moneyCell(money(r[2])) + moneyCell(u) + moneyCell(money(r[2]) - u) + cell(QString::number(whole(r[3]))) +
               cell(QString::number(whole(r[4]))) + cell(RateText(whole(r[4]), whole(r[3])) + u'%') + QStringLiteral("</tr>");
    }
    out += QStringLiteral("<tr><th></th><td></td><td>Total</td>") + moneyCell(budgets) + moneyCell(used) +
           moneyCell(budgets - used) + cell(QString::number(impressions)) + cell(QString::number(clicks)) +
           cell(RateText(clicks, impressions) + u'%') + QStringLiteral("</tr></tbody></table>");
    // paid minus budgets is the same figure campaignsPage shows as "Budget not allocated".
    out += QStringLiteral("<h2>Funds not allocated</h2><p>Funds that have not been allocated is <b>") + FormatMoney(paid - budgets) +
           QStringLiteral("</b></p>");
    return out;
}

// Saves the posted row of a table page; an error text when refused (nothing
// is then written), else empty.
QString savePosted(kv::db::Connection &db, const QString &table, const QString &action, const QString &key,
                   const QString &adverid, const QString &frmVars) {
    // Funds can never be posted by an advertiser, whether new or edit; only AddFunds writes FUNDS.
    if (table == QLatin1String("funds")) return QStringLiteral("Error: funds are added by the server administrator");
    const bool campaigns = table == QLatin1String("campaigns");
    // A new advertiser row only comes from GetAdvertiserSignup, so "new" is accepted only for
    // campaigns.
    if (!campaigns && action == QLatin1String("new"))
        return QStringLiteral("Error: advertisers sign up through the sign-up page");
    QString error;
    const auto cols = campaigns ? postedColumns(frmVars, CampaignColumns, std::size(CampaignColumns), error)
                                : postedColumns(frmVars, AdvertiserColumns, std::size(AdvertiserColumns), error);
    if (!error.isEmpty()) return error;
    QStringList names, marks;
    QVariantList values;
    // names, marks and values are built in step, so the n-th '?' always binds the n-th value.
    for (const auto &[name, value] : cols) {
        names << name;
        marks << QStringLiteral("?");
        values << value;
    }
    if (campaigns && action == QLatin1String("new")) {
        // A new campaign gets its key and owner from the server, with counters and weight starting
        // at 0.
        names << QStringLiteral("ADID") << QStringLiteral("ADVERID") << QStringLiteral("CLICKS") << QStringLiteral("IMPRESSIONS")
              << QStringLiteral("WEIGHT");
        // CLICKS, IMPRESSIONS and WEIGHT are written as literal 0 marks, so only ADID and ADVERID
        // add values; the count of '?' marks still equals values.size().
        marks << QStringLiteral("?") << QStringLiteral("?") << QStringLiteral("0") << QStringLiteral("0") << QStringLiteral("0");
        values << kv::newUniqueId() << adverid;
        // Columns that were not posted are left to the table's defaults. A "new" action with no
        // recognised fields still inserts a row.
        db.execute(QStringLiteral("INSERT INTO CAMPAIGNS (%1) VALUES (%2)").arg(names.join(u','), marks.join(u',')), values);
        return {};
    }
    // An edit changes the row of the key that the signed-in advertiser owns,
    // or nothing at all.
    const QString owned = campaigns ? QStringLiteral("SELECT COUNT(*) FROM CAMPAIGNS WHERE ADID = ? AND ADVERID = ?")
                                    : QStringLiteral("SELECT COUNT(*) FROM ADVERTISER WHERE ADVERID = ? AND ADVERID = ?");
    // For the advertiser table, BuildTablePage passes the signed-in id as the key, so both
    // conditions test the same id. For campaigns, the posted adid must belong to this advertiser.
    if (key.isEmpty() || db.scalar(owned, {key, adverid}).toInt() != 1)
        return campaigns ? QStringLiteral("Error: no such campaign") : QStringLiteral("Error: no such advertiser");
    // When the edit posted no known columns, nothing is written and the answer is success.
    if (names.isEmpty()) return {};
    QStringList sets;
    for (const QString &n : names) sets << n + QStringLiteral(" = ?");
    // The key and the owner are appended after the SET values to bind the two '?' marks of the
    // WHERE clause.
    values << key << adverid;
    // Table and column names only ever come from the fixed names above; every posted value is
    // bound as a parameter.
    db.execute(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ? AND ADVERID = ?")
                   .arg(campaigns ? QStringLiteral("CAMPAIGNS") : QStringLiteral("ADVERTISER"), sets.join(u','),
                        campaigns ? QStringLiteral("ADID") : QStringLiteral("ADVERID")),
               values);
    return {};
}

// A random text of n characters from alphabet (libsodium's generator).
QString randomText(int n, const char *alphabet) {
    // sodium_init returns 0 on first success and 1 when already initialised, so calling it on
    // every use is harmless. Only a negative result means failure.
    if (sodium_init() < 0) throw std::runtime_error("the random generator cannot be initialised");
    const int size = int(std::strlen(alphabet));
    QString out;
    // randombytes_uniform picks evenly from [0, size) without modulo bias. A 36-character alphabet
    // and n=32 give the sign-up token.
    for (int i = 0; i < n; ++i) out += QLatin1Char(alphabet[randombytes_uniform(uint32_t(size))]);
    return out;
}

// The advertiser's id of the packed session text: its "adverid".
QString sessionAdverId(const QString &mySesVars) { return ReadRequestVar(QStringLiteral("adverid"), mySesVars); }

// A known user name is added after a '|' separator; an unknown or empty one leaves the page as it
// is. BuildTablePage applies this to every answer after the advertiser check.
QString withUserName(const QString &page, kv::db::Connection &db, const QString &adverid) {
    const QString user = text(db.scalar(QStringLiteral("SELECT USERNAME FROM ADVERTISER WHERE ADVERID = ?"), {adverid}));
    return user.isEmpty() ? page : page + u'|' + user;
}

// A field block of the campaign forms.
QString field(const QString &label, const QString &name, const QString &value, const QString &extra = QString()) {
    // Only value is HTML-escaped. label, name and extra go in as markup, so callers pass fixed
    // texts there.
    return QStringLiteral("<div data-role=\"fieldcontain\"><label for=\"%1\">%2</label><input type=\"text\" name=\"%1\" id=\"%1\" "
                          "value=\"%3\"%4 data-mini=\"true\"></div>")
        .arg(name, label, htmlEscape(value), extra);
}

QString dateText(const QVariant &stored, int daysFromToday) {
    // A NULL stored date becomes today plus the offset. A new campaign form therefore starts today
    // and ends 30 days later.
    const QDate d = stored.isNull() ? kv::Clock::today().addDays(daysFromToday) : stored.toDate();
    return d.toString(QStringLiteral("yyyy/MM/dd"));
}

QString statusSelect(const QString &name, const QString &current, bool captions) {
    // With no current status, "active" is preselected. The first, empty-valued "Status" option is
    // never preselected.
    const QString now = current.isEmpty() ? QStringLiteral("active") : current;
    QString s = QStringLiteral("<select name=\"%1\" id=\"%1\" data-mini=\"true\"><option value=\"\">Status</option>").arg(name);
    for (const char *v : {"active", "paused", "expired"}) {
        const QString value = QString::fromLatin1(v);
        // With captions, only the first letter is raised, so "paused" becomes "Paused"; the
        // submitted value stays lowercase.
        const QString caption = captions ? value.left(1).toUpper() + value.mid(1) : value;
        s += QStringLiteral("<option value=\"%1\"%2>%3</option>").arg(value, value == now ? QStringLiteral(" selected ") : QString(), caption);
    }
    return s + QStringLiteral("</select>");
}

QString countrySelect(kv::db::Connection &db) {
    // No current value is passed in, so "All countries" is always the selected option, even when
    // editing a campaign.
    QString s = QStringLiteral("<select name=\"TARGETCOUNTRY\" id=\"TARGETCOUNTRY\" data-mini=\"true\"><option value=\"All\" "
                               "selected>All countries</option>");
    // DISTINCT is applied to the code and name pair, so a code listed under two names shows twice.
    for (const QVariantList &r : db.rows(QStringLiteral("SELECT DISTINCT COUNCODE, COUNTRY FROM IPCOUNTRY ORDER BY COUNTRY")))
        s += QStringLiteral("<option value=\"%1\">%2</option>").arg(htmlEscape(text(r[0])), htmlEscape(text(r[1])));
    return s + QStringLiteral("</select>");
}

// The campaign row a form shows: none for "new"; the signed-in advertiser's
// campaign of the key, or nothing (error set) when there is none.
QVariantList formRow(kv::db::Connection &db, const QString &action, const QString &adid, const QString &adverid,
                     const QString &columns, QString &error) {
    // For "new" there is no row, and callers' col() then gives NULL for every column.
    if (action == QLatin1String("new")) return {};
    // columns is spliced into the SQL; both callers pass fixed lists. The ADVERID condition keeps
    // one advertiser from opening another's campaign.
    const auto rows = db.rows(QStringLiteral("SELECT %1 FROM CAMPAIGNS WHERE ADID = ? AND ADVERID = ?").arg(columns), {adid, adverid});
    if (rows.isEmpty()) {
        error = QStringLiteral("Error: no such campaign");
        return {};
    }
    return rows[0];
}

} // namespace

// ---- the table pages ----

namespace {
// Shared body of GetCampaigns, GetFunds and SignupAdvertiser. It checks the session's advertiser,
// saves a posted new or edit, then builds the page for the table.
QString BuildTablePage(TAds &ads, const QString &table, const QString &MyQryVars, const QString &MyFrmVars, const QString &MySesVars) {
    const QString adverid = sessionAdverId(MySesVars);
    const QString action = ReadRequestVar(QStringLiteral("theaction"), MyFrmVars);
    // For campaigns the key is the posted adid. For the advertiser and funds tables it is the
    // signed-in advertiser's own id, so an edit can only reach that advertiser's row.
    const QString key = table == QLatin1String("campaigns") ? ReadRequestVar(QStringLiteral("adid"), MyFrmVars) : adverid;
    const QString &frm = MyFrmVars;
    return ads.Framed([&](TDMDataAds &dm, const TAdsPaths &paths) {
        kv::db::Connection &db = dm.IBDatabase1;
        // Every page needs exactly one advertiser with the session's id; an empty id is refused
        // before any query.
        if (adverid.isEmpty() || db.scalar(QStringLiteral("SELECT COUNT(*) FROM ADVERTISER WHERE ADVERID = ?"), {adverid}).toInt() != 1)
            return QStringLiteral("Error: no such advertiser");
        // Saving happens before the page is built, so the page shows the just-saved values. Any
        // other action only displays.
        if (action == QLatin1String("new") || action == QLatin1String("edit")) {
            const QString refused = savePosted(db, table, action, key, adverid, frm);
            // A refused save returns its error, with the user name added, instead of the page.
            if (!refused.isEmpty()) return withUserName(refused, db, adverid);
        }
        // The advertiser table has no page of its own and answers "OK" after a successful save.
        if (table == QLatin1String("advertiser")) return withUserName(QStringLiteral("OK"), db, adverid);
        if (table == QLatin1String("funds")) return withUserName(fundsPage(db, adverid), db, adverid);
        // Unlike the form fields, the status filter is read from the query string.
        return withUserName(campaignsPage(db, paths, adverid, ReadRequestVar(QStringLiteral("mystatus"), MyQryVars)), db, adverid);
    }, table == QLatin1String("campaigns") ? QStringLiteral("Error: no such campaign") : QStringLiteral("Error: no such advertiser"));
}
} // namespace

// Shows, and on "new" or "edit" saves, the signed-in advertiser's campaigns.
QString TAds::GetCampaigns(const QString &, const QString &, const QString &MyQryVars, const QString &MyFrmVars,
                           const QString &MySesVars) {
    return BuildTablePage(*this, QStringLiteral("campaigns"), MyQryVars, MyFrmVars, MySesVars);
}
// The funds page. A posted "new" or "edit" on it is always refused by savePosted.
QString TAds::GetFunds(const QString &, const QString &, const QString &MyQryVars, const QString &MyFrmVars, const QString &MySesVars) {
    return BuildTablePage(*this, QStringLiteral("funds"), MyQryVars, MyFrmVars, MySesVars);
}
// Saves the signed-in advertiser's own details form through the advertiser table; new advertisers
// come from GetAdvertiserSignup.
QString TAds::SignupAdvertiser(const QString &, const QString &, const QString &MyQryVars, const QString &MyFrmVars,
                               const QString &MySesVars) {
    return BuildTablePage(*this, QStringLiteral("advertiser"), MyQryVars, MyFrmVars, MySesVars);
}

// ---- the campaign forms ----

QString TAds::GetCampaign(const QString &, const QString &, const QString &MyQryVars, const QString &, const QString &MySesVars) {
    // Here action and adid come from the query string, while BuildTablePage reads them from the
    // posted form.
    const QString action = ReadRequestVar(QStringLiteral("theaction"), MyQryVars);
    const QString adid = ReadRequestVar(QStringLiteral("adid"), MyQryVars);
    const QString adverid = sessionAdverId(MySesVars);
    return Framed([&](TDMDataAds &dm, const TAdsPaths &) {
        kv::db::Connection &db = dm.IBDatabase1;
        QString error;
        // Index order for col(): 0 NAME, 1 HEADLINE, 2 LINE1, 3 WEBSITE, 4 STARTDATE, 5 ENDDATE, 6
        // BUDGETTOTAL, 7 STATUS.
        const QVariantList r = formRow(db, action, adid, adverid,
                                       QStringLiteral("NAME, HEADLINE, LINE1, WEBSITE, STARTDATE, ENDDATE, BUDGETTOTAL, STATUS"), error);
        if (!error.isEmpty()) return error;
        // col() gives NULL for every column of a new campaign, so each field falls back to its
        // default.
        auto col = [&](int i) { return r.isEmpty() ? QVariant() : r[i]; };
        const Totals t = advertiserTotals(db, adverid);
        // An existing budget is shown with exactly two decimals; a new or NULL budget leaves the
        // field empty.
        const QString budget = col(6).isNull() ? QString() : money(col(6)).toFixed(2);
        // The field names are lowercase, and postedColumns matches them case-insensitively to
        // CAMPAIGNS columns. The maxlength values of 25 and 90 equal those columns' widths.
        return field(QStringLiteral("Name"), QStringLiteral("name"), text(col(0)), QStringLiteral(" placeholder=\"Campaign name\"")) +
               QStringLiteral("<div data-role=\"fieldcontain\"><label for=\"headline\">Head Line</label><input readonly type=\"text\" "
                              "name=\"left\" size=\"3\" value=\"25\"><input type=\"text\" name=\"headline\" id=\"headline\" size=\"25\" "
                              "maxlength=\"25\" value=\"%1\" onKeyDown=\"CountLeft(this.form.headline, this.form.left,25);\" "
                              "onKeyUp=\"CountLeft(this.form.headline, this.form.left,25);\" data-mini=\"true\"></div>")
                   .arg(htmlEscape(text(col(1)))) +
               QStringLiteral("<div data-role=\"fieldcontain\"><label for=\"line1\">Contents</label><input readonly type=\"text\" "
                              "name=\"left2\" size=\"3\" value=\"90\"><input type=\"text\" name=\"line1\" id=\"line1\" size=\"90\" "
                              "maxlength=\"90\" value=\"%1\" onKeyDown=\"CountLeft(this.form.line1, this.form.left2,90);\" "
                              "onKeyUp=\"CountLeft(this.form.line1, this.form.left2,90);\" data-mini=\"true\"></div>")
                   .arg(htmlEscape(text(col(2)))) +
               field(QStringLiteral("Web site"), QStringLiteral("website"), text(col(3))) +
               field(QStringLiteral("Start Date "), QStringLiteral("startdate"), dateText(col(4), 0), QStringLiteral(" placeholder=\"YYYY/MM/DD\"")) +
               field(QStringLiteral("End Date "), QStringLiteral("enddate"), dateText(col(5), 30), QStringLiteral(" placeholder=\"YYYY/MM/DD\"")) +
               field(QStringLiteral("Budget Total"), QStringLiteral("budgettotal"), budget) +
               QStringLiteral("<p><b>Enter a budget total. Your available funds = ") + FormatMoney(t.received - t.budgets) +
               QStringLiteral("</b></p><div data-role=\"fieldcontain\"><label for=\"status\">Status:</label>") +
               statusSelect(QStringLiteral("status"), text(col(7)), true) +
               QStringLiteral("</div><hr color=\"#C0C0C0\"><div data-role=\"fieldcontain\"><label for=\"TARGETCOUNTRY\">Country to "
                              "target:</label>") +
               countrySelect(db) +
               QStringLiteral("</div><div data-role=\"fieldcontain\"><label for=\"TARGETCITY\">City:</label><input type=\"text\" "
                              "name=\"TARGETCITY\" id=\"TARGETCITY\" onkeyup=\"showHint(this.value)\" data-mini=\"true\"></div>"
                              "<p>Suggestions: <span id=\"txtHint\"></span></p><div data-role=\"fieldcontain\"><label "
                              "for=\"DISTANCE\">Distance:</label><select name=\"DISTANCE\" id=\"DISTANCE\" data-mini=\"true\">") +
               [] {
                   // These are the fixed distance choices. The stored DISTANCE is not preselected,
                   // so the first option shows each time.
                   QString s;
                   for (int d : {10, 20, 30, 40, 50, 100, 200, 300, 400, 500, 1000}) s += QStringLiteral("<option value=\"%1\">%1</option>").arg(d);
                   return s;
               }() +
               QStringLiteral("</select></div><div data-role=\"fieldcontain\"><label for=\"DISTMEASURE\">Measured in:</label><select "
                              "name=\"DISTMEASURE\" id=\"DISTMEASURE\" data-mini=\"true\"><option value=\"mi\">miles</option><option "
                              "value=\"km\">kilometers</option></select></div><hr color=\"#C0C0C0\">");
    }, QStringLiteral("Error: no such campaign"));
}

// Builds a campaign form like GetCampaign's. The extra weight and daily impressions fields are
// shown only to the server administrator.
QString TAds::GetAdvertiser(const QString &, const QString &, const QString &MyQryVars, const QString &, const QString &MySesVars,
                            const QString &) {
    const QString action = ReadRequestVar(QStringLiteral("theaction"), MyQryVars);
    const QString adid = ReadRequestVar(QStringLiteral("adid"), MyQryVars);
    const QString adverid = sessionAdverId(MySesVars);
    // ServerAdministrator is read once, before Framed, and decides whether the extra fields are
    // added.
    const bool admin = ServerAdministrator;
    return Framed([&](TDMDataAds &dm, const TAdsPaths &) {
        QString error;
        // Indexes 9 WEIGHT and 10 MAXIMPRESSPERDAY are only used for the administrator. They are
        // not in CampaignColumns, so saving the form never writes them; SetCampaignLimits does.
        const QVariantList r = formRow(dm.IBDatabase1, action, adid, adverid,
                                       QStringLiteral("NAME, HEADLINE, LINE1, WEBSITE, ADTYPE, STARTDATE, ENDDATE, BUDGETTOTAL, "
                                                      "STATUS, WEIGHT, MAXIMPRESSPERDAY"),
                                       error);
        if (!error.isEmpty()) return error;
        auto col = [&](int i) { return r.isEmpty() ? QVariant() : r[i]; };
        QString out = field(QStringLiteral("Name"), QStringLiteral("name"), text(col(0))) +
                      field(QStringLiteral("Head Line"), QStringLiteral("headline"), text(col(1))) +
                      field(QStringLiteral("Line 1"), QStringLiteral("line1"), text(col(2))) +
                      field(QStringLiteral("Web site"), QStringLiteral("website"), text(col(3))) +
                      field(QStringLiteral("Ad type"), QStringLiteral("adtype"), text(col(4))) +
                      field(QStringLiteral("Start Date"), QStringLiteral("startdate"), dateText(col(5), 0)) +
                      field(QStringLiteral("End Date"), QStringLiteral("enddate"), dateText(col(6), 30)) +
                      field(QStringLiteral("Budget Total"), QStringLiteral("budgettotal"),
                            col(7).isNull() ? QString() : money(col(7)).toFixed(2)) +
                      QStringLiteral("<div data-role=\"fieldcontain\"><label for=\"status\">Status:</label>") +
                      statusSelect(QStringLiteral("status"), text(col(8)), false) + QStringLiteral("</div>");
        // The weight and the impressions a day are the server administrator's.
        if (admin)
            out += field(QStringLiteral("Weight"), QStringLiteral("weight"), text(col(9))) +
                   field(QStringLiteral("Max impressions per day"), QStringLiteral("maximpressperday"), text(col(10)));
        return out;
    }, QStringLiteral("Error: no such campaign"));
}

// ---- sign-up, confirmation, sign-in, forgotten password ----

QString TAds::GetAdvertiserSignup(const QString &, const QString &, const QString &, const QString &MyFrmVars, const QString &,
                                  const QString &) {
    auto get = [&](const char *n) { return ReadRequestVar(QLatin1String(n), MyFrmVars); };
    // Only the e-mail address and the user name are trimmed. Every other field, the password
    // included, is kept exactly as posted.
    const QString fullname = get("fullname"), email = get("email").trimmed(), company = get("company"), phone = get("phone"),
                  department = get("department"), division = get("division"), country = get("country"),
                  username = get("username").trimmed(), password = get("mpassword"), question = get("passquestion");
    // Company, department, division and the password question may be empty. A password of only
    // spaces counts as empty.
    if (fullname.isEmpty() || email.isEmpty() || phone.isEmpty() || country.isEmpty() || username.isEmpty() ||
        password.trimmed().isEmpty())
        return QStringLiteral("Error: Some fields are missing - Use your browser back button and fill in the required fields");
    // A non-empty text from MailAddressRefusal means the address is refused.
    if (!MailAddressRefusal(email).isEmpty()) return QStringLiteral("Error: \"%1\" is not an e-mail address").arg(email);
    // The pointers refer to the locals above, so the check reads the final trimmed values. For
    // example, a 41-character phone is refused, and the error quotes the value itself.
    const std::pair<const QString *, int> widths[] = {{&fullname, 80}, {&email, 100},   {&company, 100}, {&phone, 40},
                                                      {&department, 40}, {&division, 40}, {&country, 50}, {&username, 30},
                                                      {&question, 100}};
    for (const auto &[value, width] : widths)
        if (value->size() > width) return QStringLiteral("Error: \"%1\" is longer than %2 characters").arg(*value).arg(width);
    // The hash is made from the password exactly as typed, so surrounding spaces must be typed
    // again at sign-in.
    const QString hash = HashExactPassword(password);
    // The 32-character token is what GetAdvertiserValidate expects; any other length is refused
    // there before the database is queried.
    const QString token = randomText(32, "abcdefghijklmnopqrstuvwxyz0123456789");
    // The id, hash and token are all made before Framed, so the database work only checks and
    // inserts.
    const QString adverid = kv::newUniqueId();
    return Framed([&](TDMDataAds &dm, const TAdsPaths &paths) {
        kv::db::Connection &db = dm.IBDatabase1;
        // The e-mail check ignores letter case, but the user name check compares exactly, so "Ann"
        // and "ann" can both sign up.
        if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM ADVERTISER WHERE LOWER(EMAIL) = LOWER(?)"), {email}).toInt() > 0)
            return QStringLiteral("Advertiser with email:") + email + QStringLiteral(" already exists");
        if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM ADVERTISER WHERE USERNAME = ?"), {username}).toInt() > 0)
            return QStringLiteral("Advertiser with user name:") + username + QStringLiteral(" already exists");
        // A new advertiser starts unverified with 0 funds available, and the token is stored until
        // validation.
        db.execute(QStringLiteral("INSERT INTO ADVERTISER (ADVERID, FULLNAME, EMAIL, COMPANY, PHONE, DEPARTMENT, DIVISION, COUNTRY, "
                                  "USERNAME, MPASSWORD, PASSQUESTION, VERIFIED, FUNDSAVAIL, VERIFYTOKEN) VALUES (?, ?, ?, ?, ?, ?, "
                                  "?, ?, ?, ?, ?, 0, 0, ?)"),
                   {adverid, fullname, email, company, phone, department, division, country, username, hash, question, token});
        // The advertiser's picture folder is made under ImgPath; GetImageDirname later makes it
        // again if it is not there.
        QDir().mkpath(paths.ImgPath + adverid);
        const QString link = paths.DataAdPath + QStringLiteral("kvweb/Ads/Validate.asp?id=") + token;
        return QStringLiteral("<p>Hi,</p><p>Congratulations - You have signed up successfully as an advertiser on the Kes-Trova Ad "
                              "Network </p><p>We like to make sure that the people using Kes-Trova Ad Network are actually, well, "
                              "people. </p><p>Once you prove you are a human, you can log in to create your ad campaigns and make "
                              "it active across our network.</p><p><a href=\"") +
               link + QStringLiteral("\"  data-ajax=\"false\">Validate Your Account Now</a> </p><p>If that link does not work, you can "
                                     "copy and paste the URL below into your browser:</p><p>") +
               link + QStringLiteral("</p><p>Thanks!</p><p>The Kes-Trova Team </p>");
    }, QStringLiteral("Error: a value is longer than its field allows"));
}

QString TAds::GetAdvertiserValidate(const QString &, const QString &, const QString &MyQryVars, const QString &, const QString &,
                                    const QString &) {
    const QString token = ReadRequestVar(QStringLiteral("id"), MyQryVars);
    const QString failed = QStringLiteral("An error occurred with the verification");
    // A wrong-length id fails without touching the database.
    if (token.size() != 32) return failed;
    return Framed([&](TDMDataAds &dm, const TAdsPaths &) {
        // The token works once.
        const int n = dm.IBDatabase1.execute(
            QStringLiteral("UPDATE ADVERTISER SET VERIFIED = 1, VERIFYTOKEN = NULL WHERE VERIFYTOKEN = ?"), {token});
        return n == 1 ? QStringLiteral("<a href=\"./default.asp\"  data-ajax=\"false\">Verification Successful - click to login</a>")
                      : failed;
    }, failed);
}

namespace {
// The advertiser's id when the user name and the password match, both
// exactly; a password stored under the older rule (compared trimmed and
// without letter case, or in clear) is replaced by the exact hash of the
// password as typed now, and a temporary password used before it expires
// becomes the password. "false" otherwise, also for a user name longer than
// its column.
QString checkCredential(TAds &ads, const QString &username, const QString &password) {
    QStringList r;
    // An empty user name skips the query, leaves r empty, and so ends in "false" below.
    if (!username.isEmpty())
        ads.Framed(
            [&](TDMDataAds &dm, const TAdsPaths &) {
                const auto rows = dm.IBDatabase1.rows(
                    QStringLiteral("SELECT ADVERID, MPASSWORD, TEMPPASSWORD, TEMPEXPIRES FROM ADVERTISER WHERE USERNAME = ?"),
                    {username});
                r.clear();
                if (!rows.isEmpty())
                    r << text(rows[0][0]) << text(rows[0][1]) << text(rows[0][2])
                      << (rows[0][3].isNull() ? QString() : rows[0][3].toDateTime().toString(Qt::ISODateWithMs));
                return QString();
            },
            QString());
    // r.value(1) is empty when no row was found. The password check below therefore runs even for
    // an unknown user name before "false" is returned.
    const QString stored = r.value(1);
    const TPasswordMatch m = CheckExactPassword(password, stored);
    if (r.isEmpty()) return QStringLiteral("false");
    const QString adverid = r[0];
    // Each store opens its own Framed call, separate from the one that read the row.
    auto store = [&](const QString &sql, const QVariantList &params) {
        ads.Framed(
            [&](TDMDataAds &dm, const TAdsPaths &) {
                dm.IBDatabase1.execute(sql, params);
                return QString();
            },
            QString());
    };
    // Any match result other than Yes or YesClearText falls through to the temporary password.
    if (m == TPasswordMatch::Yes) return adverid;
    if (m == TPasswordMatch::YesClearText) {
        // The WHERE MPASSWORD = stored condition changes the password only if it is still the one
        // just checked.
        store(QStringLiteral("UPDATE ADVERTISER SET MPASSWORD = ? WHERE ADVERID = ? AND MPASSWORD = ?"),
              {HashExactPassword(password), adverid, stored});
        return adverid;
    }
    const QString temp = r[2];
    const QDateTime expires = QDateTime::fromString(r[3], Qt::ISODateWithMs);
    // A missing temporary password, an unreadable expiry, or an expiry at or before now all refuse
    // sign-in.
    if (temp.isEmpty() || !expires.isValid() || kv::Clock::now() >= expires) return QStringLiteral("false");
    const TPasswordMatch t = CheckExactPassword(password, temp);
    // The stored temporary password must be in hashed form, starting with '$'. A stored text
    // without that prefix never signs in, whatever the match.
    if (t == TPasswordMatch::No || !temp.startsWith(QLatin1Char('$'))) return QStringLiteral("false");
    store(QStringLiteral("UPDATE ADVERTISER SET MPASSWORD = ?, TEMPPASSWORD = NULL, TEMPEXPIRES = NULL WHERE ADVERID = ? AND "
                         "TEMPPASSWORD = ?"),
          {t == TPasswordMatch::Yes ? temp : HashExactPassword(password), adverid, temp});
    return adverid;
}
} // namespace

QString TAds::IsValidPassword(const QString &, const QString &, const QString &MySesVars) {
    // The user name and password are read from the session text through ReadRequestVarLast.
    return checkCredential(*this, ReadRequestVarLast(QStringLiteral("Username"), MySesVars),
                           ReadRequestVarLast(QStringLiteral("Password"), MySesVars));
}

// Answers an empty text for any input.
QString TAds::CheckCred(const QString &, const QString &, const QString &) { return QString(); }

// Takes the user name and password directly as arguments, with the same rules as IsValidPassword.
QString TAds::CheckCredentials(const QString &, const QString &Username, const QString &Password) {
    return checkCredential(*this, Username, Password);
}

// GetForgotPassword answers either this exact text or the new temporary password itself, so
// callers tell the two apart by comparing with this text.
const QString TemporaryPasswordPending = QStringLiteral("Error: a temporary password is pending");

QString TAds::GetForgotPassword(const QString &, const QString &, const QString &, const QString &MyFrmVars, const QString &,
                                const QString &) {
    // An empty address and an unknown address both answer the same text.
    const QString email = ReadRequestVar(QStringLiteral("email"), MyFrmVars).trimmed();
    const QString none = QStringLiteral("Email account does not exist");
    if (email.isEmpty()) return none;
    // Unambiguous characters only (no 0/O/o, 1/I/l), of both cases.
    const QString temp = randomText(12, "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789");
    // Only the hash is stored; the plain temporary password is what the caller receives.
    const QString hash = HashExactPassword(temp);
    return Framed(
        [&](TDMDataAds &dm, const TAdsPaths &) {
            kv::db::Connection &db = dm.IBDatabase1;
            const QDateTime now = kv::Clock::now();
            // The address match ignores letter case, and only the first matching advertiser is
            // used.
            const auto rows = db.rows(QStringLiteral("SELECT ADVERID FROM ADVERTISER WHERE LOWER(EMAIL) = LOWER(?)"), {email});
            if (rows.isEmpty()) return none;
            // A temporary password within its lifetime is not replaced.
            const int n = db.execute(QStringLiteral("UPDATE ADVERTISER SET TEMPPASSWORD = ?, TEMPEXPIRES = ? WHERE ADVERID = ? AND "
                                                    "(TEMPPASSWORD IS NULL OR TEMPEXPIRES IS NULL OR TEMPEXPIRES <= ?)"),
                                     {hash, now.addDays(1), rows[0][0], now});
            // The answer is the plain temporary password only when exactly one row was updated.
            return n == 1 ? temp : TemporaryPasswordPending;
        },
        none);
}

void TAds::WithdrawTemporaryPassword(const QString &email, const QString &temp) {
    // Blank input does nothing and opens no database connection.
    if (email.trimmed().isEmpty() || temp.isEmpty()) return;
    Framed(
        [&](TDMDataAds &dm, const TAdsPaths &) {
            kv::db::Connection &db = dm.IBDatabase1;
            // Every advertiser with this address, ignoring letter case, and a pending temporary
            // password is checked.
            for (const QVariantList &r : db.rows(QStringLiteral("SELECT ADVERID, TEMPPASSWORD FROM ADVERTISER WHERE LOWER(EMAIL) = "
                                                                "LOWER(?) AND TEMPPASSWORD IS NOT NULL"),
                                                 {email.trimmed()}))
                if (CheckExactPassword(temp, text(r[1])) == TPasswordMatch::Yes)
                    db.execute(QStringLiteral("UPDATE ADVERTISER SET TEMPPASSWORD = NULL, TEMPEXPIRES = NULL WHERE ADVERID = ? AND "
                                              "TEMPPASSWORD = ?"),
                               {r[0], r[1]});
            return QString();
        },
        QString());
}

// ---- the image helpers ----

QString TAds::GetImageDirname(const QString &adverid, const QString &) {
    return Framed([&](TDMDataAds &dm, const TAdsPaths &paths) {
        if (adverid.isEmpty() ||
            dm.IBDatabase1.scalar(QStringLiteral("SELECT COUNT(*) FROM ADVERTISER WHERE ADVERID = ?"), {adverid}).toInt() != 1)
            return QStringLiteral("Error: no such advertiser");
        // ImgPath ends with "/", so this is the advertiser's folder path, returned without a
        // trailing separator.
        const QString folder = paths.ImgPath + adverid;
        // A parent folder that cannot be made is an exception rather than an error text.
        if (!QDir().mkpath(paths.ImgPath)) throw EAdsError(QStringLiteral("The folder %1 cannot be made").arg(paths.ImgPath));
        // The advertiser's own folder, made when missing: never a link.
        try {
            // The HeldFolder is constructed only for its check and is released at once. Its
            // runtime_error becomes the error text below.
            kv::platform::HeldFolder held(paths.ImgPath, adverid, QString());
        } catch (const std::runtime_error &) {
            return QStringLiteral("Error: the picture folder of advertiser %1 cannot be made, or is not a folder of its "
                                  "own (a link)")
                .arg(adverid);
        }
        return folder;
    }, QStringLiteral("Error: no such advertiser"));
}

QString TAds::LinkImageToAd(const QString &adverid, const QString &AdID, const QString &filename) {
    // The file name is checked before any database access; a bad name never opens a connection.
    if (!IsBareImageName(filename)) return QStringLiteral("Error: \"%1\" is not a picture's file name").arg(filename);
    return Framed([&](TDMDataAds &dm, const TAdsPaths &) {
        // The ADVERID condition lets an advertiser name pictures only for their own campaigns.
        const int n = dm.IBDatabase1.execute(QStringLiteral("UPDATE CAMPAIGNS SET IMAGENAME = ? WHERE ADID = ? AND ADVERID = ?"),
                                             {filename, AdID, adverid});
        // On success the answer is the advertiser id, the campaign id and the file name, separated
        // by spaces.
        return n == 1 ? adverid + u' ' + AdID + u' ' + filename : QStringLiteral("Error: no such campaign");
    }, QStringLiteral("Error: no such campaign"));
}

QString TAds::GetImage(const QString &adverid, const QString &AdID) {
    return Framed([&](TDMDataAds &dm, const TAdsPaths &paths) {
        // An unknown campaign, another advertiser's campaign, or a campaign without a picture all
        // give an empty answer.
        const QString image = text(dm.IBDatabase1.scalar(
            QStringLiteral("SELECT IMAGENAME FROM CAMPAIGNS WHERE ADID = ? AND ADVERID = ?"), {AdID, adverid}));
        if (image.isEmpty()) return QString();
        return QStringLiteral(" <img src='") + imageAddress(paths, adverid, image) + QStringLiteral("'><br><br> ");
    }, QString());
}

// ---- the server administrator's ----

QString TAds::AddFunds(const QString &Advertiser, const QString &Amount, const QString &Reference) {
    // A caller who is not the server administrator gets an exception, not an error text.
    if (!ServerAdministrator) throw EAdsError(QStringLiteral("AddFunds: server administrators only"));
    const std::optional<Money> amount = Money::parse(Amount.trimmed());
    // Zero and negative amounts are refused here, though campaign budgets accept zero.
    if (!amount || *amount <= Money()) return QStringLiteral("Error: \"%1\" is not an amount").arg(Amount);
    // The limit of 50 characters is checked before the database is opened.
    if (Reference.size() > 50) return QStringLiteral("Error: the reference is longer than 50 characters");
    return Framed([&](TDMDataAds &dm, const TAdsPaths &) {
        kv::db::Connection &db = dm.IBDatabase1;
        if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM ADVERTISER WHERE ADVERID = ?"), {Advertiser}).toInt() != 1)
            return QStringLiteral("Error: no such advertiser");
        // The payment is dated now and rounded to two decimal places, like campaign budgets.
        db.execute(QStringLiteral("INSERT INTO FUNDS (ADVERID, DATEPAID, AMOUNT, REFERENCE) VALUES (?, ?, ?, ?)"),
                   {Advertiser, kv::Clock::now(), QVariant::fromValue(amount->rounded(2)), Reference});
        // This runs after the insert and on the same connection, so the new payment is included.
        StoreAdvertiserFundsAvail(db, Advertiser);
        return QStringLiteral("OK");
    }, QStringLiteral("Error: no such advertiser"));
}

QString TAds::SetCampaignLimits(const QString &AdID, const QString &Weight, const QString &MaxImpressPerDay) {
    if (!ServerAdministrator) throw EAdsError(QStringLiteral("SetCampaignLimits: server administrators only"));
    // A blank daily maximum is accepted, and okM starts true for it. It is then stored as NULL,
    // not as 0.
    bool okW = false, okM = MaxImpressPerDay.trimmed().isEmpty();
    // The weight must be a whole number; ClampWeight then brings it into range before it is
    // stored.
    const qint64 weight = Weight.trimmed().toLongLong(&okW);
    const int most = okM ? 0 : MaxImpressPerDay.trimmed().toInt(&okM);
    if (!okW) return QStringLiteral("Error: the weight \"%1\" is not a whole number").arg(Weight);
    // A negative daily maximum is refused; zero is accepted.
    if (!okM || most < 0) return QStringLiteral("Error: the impressions a day \"%1\" are not a whole number").arg(MaxImpressPerDay);
    return Framed([&](TDMDataAds &dm, const TAdsPaths &) {
        // There is no ADVERID condition, so the administrator can set limits on any advertiser's
        // campaign.
        const int n = dm.IBDatabase1.execute(QStringLiteral("UPDATE CAMPAIGNS SET WEIGHT = ?, MAXIMPRESSPERDAY = ? WHERE ADID = ?"),
                                             {ClampWeight(weight), MaxImpressPerDay.trimmed().isEmpty() ? QVariant() : QVariant(most), AdID});
        return n == 1 ? QStringLiteral("OK") : QStringLiteral("Error: no such campaign");
    }, QStringLiteral("Error: no such campaign"));
}

QString TAds::IsServerAdministrator(const QString &Username, const QString &Password) {
    // The answer is the text "True" or "False", not a boolean.
    return IsServerAdminLogon(Username, Password) ? QStringLiteral("True") : QStringLiteral("False");
}
