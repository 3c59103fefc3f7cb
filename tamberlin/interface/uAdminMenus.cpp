// Server administration and the navigation menus: GetServerGroups, EditSite,
// SaveSite, SiteSuspended, DeleteSite, SuspendSite, LeftMenu and LeftMenuNew.
//
// The administration methods work on the global database alone (the QSITE
// list of profiles) and never open a profile's DATA.FDB; the web host lets
// only the server administrator reach them. Profile names go into HTML
// escaped and into links URL-encoded. An action on a profile name that QSITE
// does not list changes nothing and says so.
#include "interface/uAdminMenus.h"
#include "FieldValue.h"
#include "DBFuncs.h"
#include "data/Datamod.h"
#include "Escape.h"
#include "data/Funcs.h"
#include "data/FuncsWeb.h"
#include "pages/PageToolkit.h"
#include "Settings.h"
#include "interface/uInterface.h"
#include <QDateTime>
#include <optional>

using kv::db::text;

using kv::htmlEscape;
using kv::urlEncode;

namespace {

const QString CRLF = QStringLiteral("\r\n");


// The global-only module: a TDM connected only to DATAMAIN.FDB (IBDatabase3),
// its work one transaction, committed when worker succeeds and rolled back
// otherwise; the module is closed and freed in every case.
QString RunGlobalOnly(TBudget &budget, const std::function<QString(TDM &, kv::db::Connection &)> &worker) {
    // Each call builds a fresh module that reaches the global database only through IBDatabase3,
    // so no profile data file is ever opened here.
    auto dm = std::make_unique<TDM>();
    dm->SessionList = std::make_unique<QStringList>();
    dm->NewEventRangeSet = false;
    QString result;
    // Holds the first exception seen, so that the close below still runs after a failing worker; a
    // worker's error wins over a later error from the close.
    std::exception_ptr failure;
    try {
        // The global database is found under the application path, so every call opens the same
        // DATAMAIN.FDB whatever profile the caller belongs to.
        dm->DataMainPath = GetAppPath(QStringLiteral("DataMain\\DATAMAIN.FDB"));
        SetParams(dm->IBDatabase3, dm->DataMainPath);
        dm->IBDatabase3.connect();
        dm->IBDatabase3.startTransaction();
        // The worker gets both the module and the connection; every worker in this file uses only
        // the connection.
        result = worker(*dm, dm->IBDatabase3);
        // Reached only when the worker returns normally; a throw skips the commit, and the open
        // transaction is left for the close to roll back.
        dm->IBDatabase3.commit();
    } catch (...) {
        failure = std::current_exception();
    }
    // Nothing is left to commit here: the close rolls back only what the
    // worker left unfinished.
    try {
        // Runs on success and on failure alike, so the module is always closed and freed before
        // any error leaves this function.
        budget.CloseSessionModule(dm, false);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    // The error is rethrown only after the close, so a caller never sees a half-closed module;
    // result is returned only when nothing failed.
    if (failure) std::rethrow_exception(failure);
    return result;
}

// The two QSITE columns that the profile pages need, both read as text so callers compare them
// with string literals such as "0" and "1".
struct TSiteRow {
    QString NumAllowed;
    QString Suspend; // as text; empty when null
};

// Exact match on NAME; FIRST 1 keeps duplicate names to the first row. Callers treat nullopt as
// "profile not listed" and a value as "profile exists".
std::optional<TSiteRow> siteRow(kv::db::Connection &db, const QString &name) {
    const auto rows =
        db.rows(QStringLiteral("SELECT FIRST 1 NUMALLOWED, \"SUSPEND\" FROM QSITE WHERE NAME = ?"), {name});
    if (rows.isEmpty()) return std::nullopt;
    return TSiteRow{text(rows[0][0]), text(rows[0][1])};
}

// The blank and the punctuation from "!" to "/", and "@", become "_".
QString SafeFormName(const QString &name) {
    // Works on a copy; each code point from blank to "/", and "@", is replaced one for one, so the
    // length never changes. Example: "A.B-C @x" becomes "A_B_C__x".
    QString out = name;
    for (QChar &ch : out)
        if ((ch.unicode() >= 0x20 && ch.unicode() <= 0x2F) || ch.unicode() == 0x40) ch = u'_';
    return out;
}

// The answer page of SaveSite, DeleteSite and SuspendSite up to the table start.
QString answerHead(bool reloadBottom) {
    // SaveSite passes true and also reloads the bottom frame; DeleteSite and SuspendSite pass
    // false and reload only lbottom.
    const QString onload =
        reloadBottom
            ? QStringLiteral(" onload='parent.lbottom.window.location = \"LeftBottom.asp\";parent.bottom.window.location = \"LeftBottom.asp\";' ")
            : QStringLiteral(" onload='parent.lbottom.window.location = \"LeftBottom.asp\";' ");
    return GetPageHeaderHTML(QString(), QStringLiteral("0"), QStringLiteral("#F7F7F7"), QString(), onload, false) +
           GetTableStartHTML();
}

// The error row when the profile name is not in QSITE; the name is HTML-escaped before it is
// shown.
QString notListed(const QString &name) {
    return QStringLiteral("<TR><TD>Error: Profile (") + htmlEscape(name) + QStringLiteral(") does not exist</TD><TR>");
}

// ---- the profile list ----

QString BuildServerGroupList(kv::db::Connection &db, const QString &search) {
    // The header with the link that opens the edit page for a new profile, then the opening of the
    // list table; every profile row is appended after it.
    QString s = QStringLiteral("<a href=\"./SiteListProfile.asp?GroupName=MyGroup&SiteName=New Profile \" target=\"rtop\" "
                               "title=\"Click here to create a new profile\">[New Profile]</a><br><hr>"
                               "<div class=\"table-responsive\"><table width=100% class=\"table qtable-striped "
                               "responsive-utilities jambo_table bulk_action\" border=0>");
    // The search is a case-insensitive substring test, and an empty search keeps every profile.
    // Example: "ho" keeps "Home" and "Shop" but drops "Work".
    const QString needle = search.toLower();
    // Counts only the rows that pass the filter, so the form numbers run 1, 2, 3 over the shown
    // rows without gaps.
    int n = 0;
    for (const auto &r : db.rows(QStringLiteral("SELECT NAME, NUMALLOWED, \"SUSPEND\" FROM QSITE ORDER BY NAME"))) {
        const QString name = text(r[0]);
        if (!needle.isEmpty() && !name.toLower().contains(needle)) continue;
        ++n;
        // The display text is HTML-escaped. The link text is URL-encoded first and then
        // HTML-escaped, because it sits inside an HTML attribute.
        const QString html = htmlEscape(name), link = htmlEscape(urlEncode(name));
        s += QStringLiteral("<tr><td align=left width=150>");
        // The form name is "X", the safe name, then n. The counter keeps names apart even when two
        // profiles map to the same safe text, as "a.b" and "a-b" both do to "a_b". Example: "My
        // Site" shown third gives "XMy_Site3".
        s += QStringLiteral("<FORM name=\"X") + htmlEscape(SafeFormName(name)) + QString::number(n) +
             QStringLiteral("\" method=\"post\" target=\"OnlyNewSite\" action=\"../BuildReport.asp\">") + CRLF;
        s += QStringLiteral("<input class=\"input-sm form-control\" type=\"hidden\" width=\"0\" name=\"txtUserName\" \t"
                            "id=txtUserName value=\"") +
             html + QStringLiteral("\">");
        s += CRLF + QStringLiteral("<a href=\"./SiteListProfile.asp?GroupName=MyProfiles&SiteName=") + link +
             QStringLiteral("\" target=\"rtop\">") + html + QStringLiteral("</a></td>") + CRLF;
        // NUMALLOWED is written as read, with no escaping.
        s += QStringLiteral("<td align=\"right\">") + text(r[1]) + QStringLiteral("&nbsp;&nbsp;</td>");
        s += QStringLiteral("<td align=\"right\"><a href=\"siteDelete.Asp?GroupName=MyProfiles&SiteName=") + link +
             QStringLiteral("\" target=\"rtop\"><img border=\"0\" src=\"../images/DeleteSite.gif\" title=\"Click here "
                            "to delete this profile\" ></a> </td>") +
             CRLF;
        s += QStringLiteral("<td align=\"right\"><a href=\"siteSuspend.Asp?GroupName=MyProfiles&SiteName=") + link +
             QStringLiteral("\" target=\"rbottom\" >");
        // Only the text "0" counts as active and shows the Go image, which suspends on click. Any
        // other value, an empty one from a null included, shows Stop, which resumes.
        s += text(r[2]) == u"0"
                 ? QStringLiteral("<img border=\"0\" src=\"../images/Go.gif\" title=\"Click here to suspend profile\" ></a>")
                 : QStringLiteral("<img border=\"0\" src=\"../images/Stop.gif\" title=\"Click here to resume profile\" ></a>");
        s += CRLF + QStringLiteral("</td>") + CRLF + QStringLiteral("</form></tr>");
    }
    return s + QStringLiteral("</table></div>");
}

// Lists the profiles whose names contain edtSearch, inside the page head and body opening, in one
// global-only transaction.
QString doGetServerGroups(TMethodCall &c, const TGetServerGroupsArgs &a) {
    return RunGlobalOnly(c.Budget(), [&](TDM &, kv::db::Connection &db) {
        return GetServerGroupPageHead() +
               QStringLiteral("<body topmargin=\"5\" leftmargin=\"8\" bgcolor=\"#F7F7F7\" > ") +
               BuildServerGroupList(db, a.edtSearch);
    });
}

// ---- one profile ----

QString EditSiteHead() {
    return QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">") + CRLF +
           QStringLiteral("<script language=\"JavaScript\">") + CRLF + QStringLiteral("function showWarning() ") + CRLF +
           QStringLiteral("{ ") + CRLF +
           QStringLiteral("  window.open(\"../help/pagetitles.asp\",\"helput\",\"location=no,toolbar=no,menubar=no,"
                          "resizable=1,status=0,height=400,screenx=20,screeny=20,width=600\"); ") +
           CRLF + QStringLiteral("} ") + CRLF + QStringLiteral("</script> ");
}

// Builds the edit form for one profile, or the create form when SiteName is "New Profile". The
// form posts ProfileName and NumAllowed to the save page.
QString doEditSite(TMethodCall &c, const TEditSiteArgs &a) {
    const QString &G = a.GroupName, &S = a.SiteName;
    // Without a group or a site name only the script head is returned, and no database connection
    // is made.
    if (G.isEmpty() || S.isEmpty()) return EditSiteHead();
    return RunGlobalOnly(c.Budget(), [&](TDM &, kv::db::Connection &db) {
        // The row is looked up even for "New Profile", so a QSITE row of that exact name can still
        // mark the form as suspended.
        const auto row = siteRow(db, S);
        QString nameField, numAllowed, title;
        // "New Profile" is the name used for creating: the name field starts empty and the
        // users-allowed field starts at 5.
        if (S == u"New Profile") {
            numAllowed = QStringLiteral("5");
            title = QStringLiteral("Creating a new profile ( - ") + htmlEscape(G) + u')';
        } else {
            nameField = S;
            // When an edited profile is not listed, the users-allowed field is left empty rather
            // than failing.
            numAllowed = row ? row->NumAllowed : QString();
            title = QStringLiteral("Edit Profile ") + htmlEscape(S) + QStringLiteral(" (Group: - ") + htmlEscape(G) +
                    QStringLiteral(") ");
        }
        // Only the text "1" marks suspension; null, "0" and any other value add nothing to the
        // title.
        if (row && row->Suspend == u"1") title += QStringLiteral(" (Profile Suspended)");
        const QString fieldEnd = QStringLiteral("\"> <font color=\"#FF0000\">*</font></td></tr>");
        QString s = EditSiteHead();
        s += QStringLiteral("<div class=\"table-responsive\"><table class=\"table qtable-striped responsive-utilities "
                            "jambo_table bulk_action\" width=\"480\"  border=0>") +
             CRLF;
        s += QStringLiteral("<tr><td colspan=\"2\" ><p class=\"HeaderText\">") + title + QStringLiteral("</p></td></tr>") +
             CRLF;
        s += QStringLiteral("</table></div><br>") + CRLF;
        s += QStringLiteral("<FORM name=\"MyForm\" ID=\"MyForm\" method=\"POST\" action=\"./SaveProfile.asp\" "
                            "target=\"rbottom\">") +
             CRLF;
        s += QStringLiteral("<div class=\"table-responsive\"><table border=\"0\"  width=\"480\" class=\"table "
                            "qtable-striped responsive-utilities jambo_table bulk_action\" border=0>") +
             CRLF;
        s += QStringLiteral("<tr><td>Profile Name&nbsp;&nbsp;</td>") + CRLF;
        s += QStringLiteral("<td ><input class=\"input-sm form-control\" type=\"text\" name=\"ProfileName\" size=\"40\"  "
                            "class=LoginText value=\"") +
             htmlEscape(nameField) + fieldEnd + CRLF;
        s += QStringLiteral("<tr><td>Users allowed&nbsp;&nbsp;</td>") + CRLF;
        s += QStringLiteral("<td ><input class=\"input-sm form-control\" type=\"text\" name=\"NumAllowed\" size=\"40\"  "
                            "class=LoginText value=\"") +
             htmlEscape(numAllowed) + fieldEnd;
        s += QStringLiteral("<tr><td class=\"SubmitText\"><img border=\"0\" src=\"../images/Submit.gif\" align=absmiddle>") +
             CRLF;
        s += QStringLiteral("<a href=\"Javascript:Formsubmit(this);\">    Submit</a></td><td>&nbsp;</td></tr></table></div>") +
             CRLF;
        s += QStringLiteral("</form></body></html>");
        return s;
    });
}

// Creates or updates one QSITE row. The checks run before any connection, so bad input never opens
// the global database.
QString doSaveSite(TMethodCall &c, const TSaveSiteArgs &a) {
    // A blank name answers with plain text, not with an exception or an HTML page.
    if (a.SiteName.trimmed().isEmpty()) return QStringLiteral("Error: Blank Profile name");
    bool ok = false;
    // Surrounding blanks are trimmed before parsing, so " 7 " gives 7. Empty or non-numeric text
    // throws, and the message quotes the untrimmed input.
    const int numAllowed = a.NumAllowed.trimmed().toInt(&ok);
    if (!ok) throw EBudgetError(QStringLiteral("'%1' is not a valid integer value").arg(a.NumAllowed));
    return RunGlobalOnly(c.Budget(), [&](TDM &, kv::db::Connection &db) {
        QString s = answerHead(true);
        // An existing name gets only NUMALLOWED changed and keeps its SUSPEND value. A new name is
        // inserted unsuspended, with LASTSYNC set to now. The name is stored untrimmed, as given.
        if (siteRow(db, a.SiteName)) {
            db.execute(QStringLiteral("UPDATE QSITE SET NUMALLOWED = ? WHERE NAME = ?"), {numAllowed, a.SiteName});
        } else {
            // Milliseconds are dropped, so LASTSYNC holds whole seconds: 10:15:42.731 is stored as
            // 10:15:42.
            const QDateTime now = QDateTime::currentDateTime();
            db.execute(QStringLiteral("INSERT INTO QSITE (NAME, NUMALLOWED, \"SUSPEND\", LASTSYNC) VALUES (?, ?, 0, ?)"),
                       {a.SiteName, numAllowed, QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(),
                                                                              now.time().second()))});
        }
        // The answer says "updated" for an insert as well as for an update.
        return s + htmlEscape(a.SiteName) + QStringLiteral(" updated");
    });
}

// Markers of one pass: 1, then 2 for a blank name, else 3 to 9, A, B when not
// suspended, C, C. Each guarded step that fails leaves its later markers out.
void suspendedPass(TBudget &budget, const QString &siteName, QString &out) {
    out += u'1';
    const QString name = siteName.trimmed();
    // The text "undefined" counts as blank. The blank test uses the trimmed name, but the lookup
    // below uses the name as given.
    if (name.isEmpty() || name == u"undefined") {
        out += u'2';
        return;
    }
    out += QStringLiteral("34");
    // A failure to connect, query, commit or close is swallowed here. The pass then only stops
    // adding markers, so the marker string shows how far it got.
    try {
        out += u'5';
        RunGlobalOnly(budget, [&](TDM &, kv::db::Connection &db) {
            // Added as soon as the worker starts, so a lookup that throws leaves "13456789A" and
            // no B or C.
            out += QStringLiteral("6789A");
            const auto row = siteRow(db, siteName);
            // B marks a missing profile as well as one whose SUSPEND is not "1". Example: an
            // active profile gives "13456789ABCC", a suspended one "13456789ACC".
            if (!row || row->Suspend != u"1") out += u'B';
            out += u'C';
            return QString();
        });
        // The second C is added only when the transaction was committed and the module closed
        // without error.
        out += u'C';
    } catch (...) {
    }
}

// Two passes, as the pages expect, but no waiting between them: a worker
// never sleeps.
QString doSiteSuspended(TMethodCall &c, const TSiteSuspendedArgs &a) {
    // Both passes write into the same string. An active profile gives "13456789ABCC13456789ABCC".
    QString out;
    suspendedPass(c.Budget(), a.SiteName, out);
    // Only a blank or "undefined" name leaves exactly "12" after the first pass, so that case
    // returns after one pass.
    if (out == u"12") return out;
    suspendedPass(c.Budget(), a.SiteName, out);
    return out;
}

// Removes one QSITE row and answers with an HTML page that reports the outcome.
QString doDeleteSite(TMethodCall &c, const TDeleteSiteArgs &a) {
    if (a.SiteName.trimmed().isEmpty()) return QStringLiteral("Error: Blank Profile name");
    // The name used for creating can be neither deleted nor suspended. The test is exact, so " New
    // Profile" with a leading blank gets past it.
    if (a.SiteName == u"New Profile") return QStringLiteral("Error: SiteName not filled in properly");
    return RunGlobalOnly(c.Budget(), [&](TDM &, kv::db::Connection &db) {
        QString s = answerHead(false);
        // The existence test comes first, so an unlisted name gets the not-listed row and no
        // DELETE is run.
        if (!siteRow(db, a.SiteName)) {
            s += notListed(a.SiteName);
        } else {
            db.execute(QStringLiteral("DELETE FROM QSITE WHERE NAME = ?"), {a.SiteName});
            // Looked up again in the same transaction after the DELETE, so the answer reflects
            // whether a row of that name is still visible.
            s += siteRow(db, a.SiteName)
                     ? QStringLiteral("<TR><TD>Error: Could not delete profile (") + htmlEscape(a.SiteName) +
                           QStringLiteral(")</TD><TR>")
                     : QStringLiteral("<TR><TD>Existing profile (") + htmlEscape(a.SiteName) +
                           QStringLiteral(") deleted</TD><TR>");
        }
        // Closes the table and the page opened by answerHead.
        return s + QStringLiteral("</table></div></font></p></body></html>");
    });
}

// Flips the SUSPEND flag of one listed profile and answers with an HTML page.
QString doSuspendSite(TMethodCall &c, const TSuspendSiteArgs &a) {
    if (a.SiteName.trimmed().isEmpty()) return QStringLiteral("Error: Blank Profile name");
    if (a.SiteName == u"New Profile") return QStringLiteral("Error: SiteName not filled in properly");
    return RunGlobalOnly(c.Budget(), [&](TDM &, kv::db::Connection &db) {
        QString s = answerHead(false);
        const auto row = siteRow(db, a.SiteName);
        if (!row) return s + notListed(a.SiteName);
        // "0" becomes 1; any other value, null included, becomes 0. So a profile with a null flag
        // is set to 0 on its first toggle.
        const int next = row->Suspend == u"0" ? 1 : 0;
        db.execute(QStringLiteral("UPDATE QSITE SET \"SUSPEND\" = ? WHERE NAME = ?"), {next, a.SiteName});
        return s + QStringLiteral("<TR><TD>Existing profile (") + htmlEscape(a.SiteName) +
               QStringLiteral(") suspended</TD><TR>");
    });
}

// ---- the menus ----

// The outside addresses of the menus and the logo's file name: settings of
// the installation, each with its default.
QString menuSetting(const char *name, const char *defaultValue) {
    // The value is HTML-escaped here because every caller places it inside an href or src
    // attribute, or inside text.
    return htmlEscape(kv::platform::setting(QString::fromLatin1(name), QString::fromLatin1(defaultValue)));
}
QString productSite() { return menuSetting("MenuProductSiteURL", "https://www.kestrova.com/"); }
QString supportPage() { return menuSetting("MenuSupportURL", "https://www.kestrova.com/support.html"); }
QString downloadPage() { return menuSetting("MenuDownloadURL", "https://www.kestrova.com/download.html"); }
QString videosPage() { return menuSetting("MenuVideosURL", "https://www.kestrova.com/videos.html"); }
QString wifiPage() { return menuSetting("MenuWifiSetupURL", "https://www.kestrova.com/setup-wifi.html"); }
QString iisPage() { return menuSetting("MenuIISSetupURL", "https://www.kestrova.com/setup-iis.html"); }
QString secureSitePage() { return menuSetting("MenuSecureSiteURL", "https://www.kestrova.com/secure-site.html"); }
QString certificatePage() { return menuSetting("MenuCertificateURL", "https://letsencrypt.org/"); }
QString logoFile() { return menuSetting("MenuLogoFile", "kestrova-logo.png"); }

// href and caption go in unescaped; extra is raw attribute text and must begin with a blank, as "
// id=\"envelope\"" does.
QString sideLink(const QString &href, const QString &caption, const QString &extra = QString()) {
    return QStringLiteral("\t\t\t\t\t\t<li><a href=\"") + href + u'"' + extra + u'>' + caption +
           QStringLiteral("</a></li>\n");
}
// The child list starts hidden through its inline style; items is expected to be a run of sideLink
// lines.
QString sideSubmenu(const QString &icon, const QString &caption, const QString &items) {
    return QStringLiteral("\t\t\t\t<li><a><i class=\"fa ") + icon + QStringLiteral("\"></i>") + caption +
           QStringLiteral(" <span class=\"fa fa-chevron-down\"></span></a>\n\t\t\t\t\t<ul class=\"nav child_menu\" "
                          "style=\"display: none\">\n") +
           items + QStringLiteral("\t\t\t\t\t</ul>\n\t\t\t\t</li>\n");
}
// attributes is raw attribute text that begins with a blank; glyph is added after the "glyphicon"
// class.
QString footerLink(const QString &title, const QString &attributes, const QString &glyph) {
    return QStringLiteral("\t\t<a data-toggle=\"tooltip\" data-placement=\"top\" title=\"") + title + u'"' + attributes +
           QStringLiteral(">\n\t\t\t<span class=\"glyphicon ") + glyph +
           QStringLiteral("\" aria-hidden=\"true\"></span>\n\t\t</a>\n");
}

// The older side menu. It reads no database and is built from fixed text and the menu settings
// alone.
QString LeftMenuHTML() {
    const QString blank = QStringLiteral(" target=\"_blank\"");
    QString s = QStringLiteral("<div class=\"left_col scroll-view\">\n");
    s += QStringLiteral("\t<div class=\"navbar nav_title\" style=\"border: 0;\">\n\t\t<table><tr><td><a href=\"index.asp\" "
                        "class=\"site_title\"><img src=\"images/") +
         logoFile() +
         QStringLiteral("\" width=\"32\" height=\"32\"></a></td><td><a href=\"index.asp\" class=\"site_title\">"
                        "<span>&nbsp;Kes-Trova</span></a></td></tr></table>\n\t</div>\n");
    s += QStringLiteral("\t<div class=\"clearfix\"></div><br /><!-- sidebar menu -->\n");
    s += QStringLiteral("\t<div id=\"sidebar-menu\" class=\"main_menu_side hidden-print main_menu\">\n\t\t<div "
                        "class=\"menu_section\">\n\t\t\t<ul class=\"nav side-menu\">\n");
    // Here loadslow takes one argument, the page; navItem calls it with an id and a page.
    s += QStringLiteral("\t\t\t\t<li><a href=\"javascript:loadslow('noaccounts.asp');\"><i class=\"fa fa-home\"></i>Start "
                        "here</a></li>\n");
    s += QStringLiteral("\t\t\t\t<li><a href=\"index.asp\"><i class=\"fa fa-home\"></i>Home</a></li>\n");
    // Only the envelope link carries an id, so it can be addressed by the pages.
    s += sideSubmenu(QStringLiteral("fa-money"), QStringLiteral("Budget"),
                     sideLink(QStringLiteral("budget.asp?tab=budget&amp;tab2=envelope&amp;view=all"),
                              QStringLiteral("Envelope method"), QStringLiteral(" id=\"envelope\"")) +
                         sideLink(QStringLiteral("budget.asp?tab=budget&amp;tab2=variance&amp;view=all"),
                                  QStringLiteral("Variance method")));
    s += sideSubmenu(QStringLiteral("fa-cogs"), QStringLiteral("Tools"),
                     sideLink(QStringLiteral("ImportQIFBankAccounts.asp"), QStringLiteral("Import QIF file")) +
                         sideLink(QStringLiteral("startfresh.asp?from=menu"), QStringLiteral("Make a fresh start")) +
                         sideLink(QStringLiteral("categories.asp"), QStringLiteral("Categories")) +
                         sideLink(QStringLiteral("rules.asp"), QStringLiteral("Rules")) +
                         sideLink(QStringLiteral("userlist.asp"), QStringLiteral("Manage users")) +
                         sideLink(QStringLiteral("mortgageloan.asp"), QStringLiteral("Loan repayment calculator")) +
                         sideLink(QStringLiteral("settings.asp"), QStringLiteral("Settings")) +
                         sideLink(secureSitePage(), QStringLiteral("How to setup a secure site"), blank) +
                         sideLink(secureSitePage(), QStringLiteral("Download a sample certifiacte"), blank));
    s += QStringLiteral("\t\t\t\t<li><a href=\"reports.asp\"><i class=\"fa fa-bar-chart\"></i>Reports </a></li>\n");
    s += sideSubmenu(QStringLiteral("fa-globe"), QStringLiteral("Kes-Trova home"),
                     sideLink(productSite(), QStringLiteral("Our website"), blank) +
                         sideLink(supportPage(), QStringLiteral("Kes-Trova Support"), blank) +
                         sideLink(downloadPage(), QStringLiteral("Download Kes-Trova"), blank));
    // Closes the side menu list and its sections before the footer buttons.
    s += QStringLiteral("\t\t\t</ul>\n\t\t</div>\n\t</div>\n\t<!-- /sidebar menu -->\n\t<!-- /menu footer buttons -->\n");
    s += QStringLiteral("\t<div class=\"sidebar-footer hidden-small\">\n");
    s += footerLink(QStringLiteral("Settings"), QStringLiteral(" href=\"settings.asp\""), QStringLiteral("glyphicon-cog"));
    s += footerLink(QStringLiteral("FullScreen"),
                    QStringLiteral(" onclick=\"launchIntoFullscreen(document.documentElement);\" href=\"#\""),
                    QStringLiteral("glyphicon-fullscreen"));
    s += footerLink(QStringLiteral("Account"), QStringLiteral(" href=\"./accounts.asp\""),
                    QStringLiteral("glyphicon-eye-close"));
    s += footerLink(QStringLiteral("Logout"), QStringLiteral(" href=\"Default.asp\""), QStringLiteral("glyphicon-off"));
    s += QStringLiteral("\t</div>\n\t<!-- /menu footer buttons --></div>\n");
    // The full-screen helper tries the standard call and then each vendor-prefixed call, and uses
    // the first one the browser has.
    s += QStringLiteral("<script>\nfunction launchIntoFullscreen(element) {\n"
                        "\tif (element.requestFullscreen) { element.requestFullscreen(); }\n"
                        "\telse if (element.mozRequestFullScreen) { element.mozRequestFullScreen(); }\n"
                        "\telse if (element.webkitRequestFullscreen) { element.webkitRequestFullscreen(); }\n"
                        "\telse if (element.msRequestFullscreen) { element.msRequestFullscreen(); }\n"
                        "}\n</script>\n");
    return s;
}

// The id serves both as the element id and as loadslow's first argument. Example: ("3000",
// "Banking dashboard", "./index.asp") gives <li><a id="3000"
// onclick="loadslow('3000','./index.asp');">Banking dashboard</a></li>.
QString navItem(const QString &id, const QString &caption, const QString &page) {
    return QStringLiteral("<li><a id=\"") + id + QStringLiteral("\" onclick=\"loadslow('") + id + QStringLiteral("','") +
           page + QStringLiteral("');\">") + caption + QStringLiteral("</a></li>");
}
// Opens in a new window; the desc span is added only when desc is not empty.
QString navOutside(const QString &href, const QString &caption, const QString &desc = QString()) {
    return QStringLiteral("<li><a class=\"\" href=\"") + href + QStringLiteral("\" target=\"_blank\">") + caption +
           (desc.isEmpty() ? QString() : QStringLiteral("<span class=\"desc\">") + desc + QStringLiteral("</span>")) +
           QStringLiteral("</a></li>");
}
// The collapse target id is fixed text, the same for every submenu built here.
QString navSubmenu(const QString &caption, const QString &desc, const QString &items) {
    return QStringLiteral("<li class=\"dropdown-right-onhover\"><a class=\"dropdown-toggle collapsed\" "
                          "data-target=\"#id_11\" data-toggle=\"collapse\" href=\"javascript:void(0);\">") +
           caption + (desc.isEmpty() ? QString() : QStringLiteral("<span class=\"desc\">") + desc + QStringLiteral("</span>")) +
           QStringLiteral("</a><ul id=\"id_11\" class=\"dropdown-menu collapse\">") + items + QStringLiteral("</ul></li>");
}
// Leaves its <ul> and <li> open, so every caller must end items with "</ul></li>", or "</ul>"
// followed by a separate "</li>".
QString navDropdown(const QString &spanClass, const QString &caption, const QString &items) {
    return QStringLiteral("<li class=\"dropdown-short\"><a class=\"dropdown-toggle\" data-toggle=\"dropdown\" "
                          "href=\"javascript:void(0);\"><span class=\"") +
           spanClass + QStringLiteral("\">") + caption +
           QStringLiteral("</span><span class=\"caret\"></span></a><ul class=\"dropdown-menu\">") + items;
}

} // namespace

// The navigation bar of the newer pages; the same text on every call.
QString GetLeftMenuHTML() {
    // The class used for the Budget, Business and Options dropdowns; Banking passes its own class
    // text.
    const QString wide = QStringLiteral("qhidden-xs  reverse");
    QString s = QStringLiteral("<div id=\"MegaNavbarID\" class=\"collapse navbar-collapse\" style=\"left: 0px; top: 0px\">"
                               "<a id=\"1000\" class=\"navbar-brand navbar-left\" onclick=\"loadslow('1000','./noaccounts.asp');\">"
                               "<i class=\"fa fa-home\"></i><span class=\"hidden-sm reverse\">&nbsp;Kes-Trova</span></a>");
    s += QStringLiteral("<ul class=\"nav navbar-nav navbar-left\">");
    s += navDropdown(QStringLiteral("qhidden-xs reverse"), QStringLiteral("Banking"),
                     navItem(QStringLiteral("3000"), QStringLiteral("Banking dashboard"), QStringLiteral("./index.asp")) +
                         navItem(QStringLiteral("3001"), QStringLiteral("Manage banking accounts"), QStringLiteral("./accounts.asp")) +
                         navSubmenu(QStringLiteral("Import historical data"), QStringLiteral("from Quicken, YNAB, etc."),
                                    navItem(QStringLiteral("3002"), QStringLiteral("From Quicken QIF File"),
                                            QStringLiteral("./ImportQIFBankAccounts.asp")) +
                                        navItem(QStringLiteral("3002a"), QStringLiteral("Categories from CSV File"),
                                                QStringLiteral("./ImportCatCSV.asp"))) +
                         navItem(QStringLiteral("3002b"), QStringLiteral("Create an account"),
                                 QStringLiteral("./NewAccount.asp?type=Checking")) +
                         navItem(QStringLiteral("3003"), QStringLiteral("Manage Categories"), QStringLiteral("./categories.asp")) +
                         navItem(QStringLiteral("3004"), QStringLiteral("Manage Import Rules"), QStringLiteral("./rules.asp")) +
                         navItem(QStringLiteral("3005"), QStringLiteral("Clean and start fresh"),
                                 QStringLiteral("./startfresh.asp?from=menu")) +
                         QStringLiteral("<li class=\"divider\"></li>") +
                         navItem(QStringLiteral("4003"), QStringLiteral("Report on income and spending"),
                                 QStringLiteral("./reports.asp")) +
                         QStringLiteral("</ul></li>"));
    // Closes the dropdown that navDropdown left open, as each dropdown call here does.
    s += navDropdown(wide, QStringLiteral("Budget"),
                     navItem(QStringLiteral("4001"), QStringLiteral("Budget using the Envelope method"),
                             QStringLiteral("./budget.asp?tab=budget&amp;tab2=envelope&amp;view=expenses")) +
                         QStringLiteral("</ul></li>"));
    s += navDropdown(wide, QStringLiteral("Business"),
                     navItem(QStringLiteral("5000"), QStringLiteral("Business dashboard"), QStringLiteral("./dashboard_invoice.asp")) +
                         navItem(QStringLiteral("5001"), QStringLiteral("Import contacts"), QStringLiteral("./importcontacts.asp")) +
                         navItem(QStringLiteral("5002"), QStringLiteral("Create a contact"), QStringLiteral("./editcust.asp?action=new")) +
                         navItem(QStringLiteral("5003"), QStringLiteral("Create an invoice"),
                                 QStringLiteral("./invoice_edit.asp?action=new&amp;trans_type=Invoice")) +
                         navItem(QStringLiteral("5004"), QStringLiteral("Contacts"), QStringLiteral("./listcontacts.asp")) +
                         navItem(QStringLiteral("5005"), QStringLiteral("Estimates"), QStringLiteral("./listorders.asp?trans_type=Estimate")) +
                         navItem(QStringLiteral("5006"), QStringLiteral("Invoices"), QStringLiteral("./listorders.asp?trans_type=Invoice")) +
                         navItem(QStringLiteral("5007"), QStringLiteral("Invoice quick-view"), QStringLiteral("./paymentlist.asp")) +
                         navItem(QStringLiteral("5008"), QStringLiteral("Age Analysis"), QStringLiteral("./ageanalysis.asp")) +
                         navItem(QStringLiteral("5009"), QStringLiteral("Clean and start fresh"),
                                 QStringLiteral("./startfreshbusiness.asp?from=menu")) +
                         QStringLiteral("</ul></li>"));
    // Ends the left-hand list; the right-hand list of options and log-out opens next.
    s += QStringLiteral("<li class=\"divider\"></li></ul>");
    s += QStringLiteral("<ul class=\"nav navbar-nav navbar-right\">");
    // The items end with "</ul>" only, and the matching "</li>" is added just after, so the two
    // appends must stay together and in this order.
    s += navDropdown(
        wide, QStringLiteral("Options"),
        navSubmenu(QStringLiteral("Support"), QString(),
                   navOutside(videosPage(), QStringLiteral("Online videos")) +
                       navOutside(supportPage(), QStringLiteral("Kes-Trova Support")) +
                       navOutside(downloadPage(), QStringLiteral("Download Kes-Trova"))) +
            navSubmenu(QStringLiteral("Setup"), QString(),
                       navItem(QStringLiteral("6001"), QStringLiteral("Manage users"), QStringLiteral("./userlist.asp")) +
                           navItem(QStringLiteral("6003"), QStringLiteral("Loan repayment calculator"),
                                   QStringLiteral("./mortgageloan.asp")) +
                           navItem(QStringLiteral("6004"), QStringLiteral("Settings"), QStringLiteral("./settings.asp")) +
                           navItem(QStringLiteral("6005"), QStringLiteral("Email settings"), QStringLiteral("./settingsEmail.asp")) +
                           navItem(QStringLiteral("6006"), QStringLiteral("Quick setup"), QStringLiteral("./SetupDetail.asp")) +
                           navItem(QStringLiteral("6007"), QStringLiteral("Import logo"), QStringLiteral("./ImportLogo.asp"))) +
            navSubmenu(QStringLiteral("Setup Kes-Trova on IIS"), QStringLiteral("and securing it."),
                       navOutside(wifiPage(), QStringLiteral("Setup Kes-Trova to use Wifi"),
                                  QStringLiteral("at your home or office")) +
                           QStringLiteral("<li class=\"divider no-margin\"></li>") +
                           navOutside(iisPage(), QStringLiteral("Setup Kes-Trova to use IIS"),
                                      QStringLiteral("instead of IIS-Express")) +
                           navOutside(secureSitePage(), QStringLiteral("Securing your Kes-Trova website"),
                                      QStringLiteral("by using https and certificates")) +
                           navOutside(certificatePage(), QStringLiteral("Download a free certificate"))) +
            QStringLiteral("</ul>"));
    s += QStringLiteral("</li>");
    s += QStringLiteral("<a class=\"navbar-link navbar-left\" href=\"default.asp\"><span class=\"qhidden-xs \"><i "
                        "class=\"fa fa-sign-out \"></i>&nbsp; Log out</span></a>");
    // The pin link passes one comma as its argument to the page script.
    s += QStringLiteral("<a id=\"steppin\" class=\"navbar-link navbar-left\" onclick=\"pinpage(',');\"><span "
                        "class=\"qhidden-sm \"><i class=\"fa fa-thumb-tack \"></i>&nbsp;&nbsp;Pin</span></a>");
    // Closes the right-hand list and the collapse container.
    s += QStringLiteral("</ul></div>");
    return s;
}

namespace {

// Ignores the call and its arguments and opens no database.
QString doLeftMenu(TMethodCall &, const TLeftMenuArgs &) { return LeftMenuHTML(); }

// The frame is opened and closed first, so that an older data file is
// brought up to date; the menu itself reads nothing.
QString doLeftMenuNew(TMethodCall &c, const TLeftMenuNewArgs &) {
    // The frame's result is thrown away; only its opening and closing matter.
    c.Framed([](TDM &) { return QString(); });
    return GetLeftMenuHTML();
}

} // namespace

// Binds each argument type to its handler. The web host picks the handler by the type of arguments
// a request carries.
void RegisterAdminMenuMethods(TMethodBinder &b) {
    b.Bind<TGetServerGroupsArgs>(doGetServerGroups);
    b.Bind<TEditSiteArgs>(doEditSite);
    b.Bind<TSaveSiteArgs>(doSaveSite);
    b.Bind<TSiteSuspendedArgs>(doSiteSuspended);
    b.Bind<TDeleteSiteArgs>(doDeleteSite);
    b.Bind<TSuspendSiteArgs>(doSuspendSite);
    b.Bind<TLeftMenuArgs>(doLeftMenu);
    b.Bind<TLeftMenuNewArgs>(doLeftMenuNew);
}
