// Users, logon and locale methods: the logon and administrator checks, the
// user administration pages, the locale settings page and a few lookups.
#include "data/UserLogon.h"
#include "FileReplace.h"
#include "data/LiveRows.h"
#include "Clock.h"
#include "data/DataFileLocale.h"
#include "data/Datamod.h"
#include "DbError.h"
#include "Escape.h"
#include "DBFuncs.h"
#include "data/Funcs.h"
#include "data/FuncsWeb.h"
#include "finance/GlobalSettings.h"
#include "Paths.h"
#include "Settings.h"
#include "data/UDataModMain.h"
#include "interface/uInterface.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <mutex>
#include <semaphore>
#include <sodium.h>
#include <stdexcept>



// ---- helpers ----

namespace {

// The live-row condition shared by the user and global queries. It is appended after WHERE or AND,
// so only live users and settings are seen.
const QString NotDeleted = kv::live::rows();

// ---- the methods ----

// The logon checks the password of a data file that exists: it makes no data
// file, no list row and no folder.
QString doIsValidPassword(TMethodCall &c, const TIsValidPasswordArgs &a) {
    return c.Framed([&](TDM &dm) {
        QString text = QStringLiteral("false");
        // The name is matched through LogonNameKey and KV_LOGON_NAME_MATCHES, and only a live user
        // counts. When several match, the first row returned is used.
        const auto rows = dm.IBDatabase1.rows(
            QStringLiteral("SELECT FIRST 1 USERID, MPASSWORD FROM USERS WHERE " KV_LOGON_NAME_MATCHES " AND ") +
                NotDeleted,
            {LogonNameKey(a.Username)});
        const QString typed = a.MyPassword;
        // An unknown user is checked against no stored value, which costs the
        // same as a check against a stored hash.
        const TPasswordMatch match = CheckLogonPassword(typed, rows.isEmpty() ? QString() : rows[0][1].toString());
        // text turns "true" only when a row was found and the password matched. A clear-text match
        // also replaces the stored value with its hash inside the call's frame, so later logons
        // check the hash.
        if (!rows.isEmpty()) {
            if (match != TPasswordMatch::No) text = QStringLiteral("true");
            if (match == TPasswordMatch::YesClearText)
                dm.IBDatabase1.execute(QStringLiteral("UPDATE USERS SET MPASSWORD = ? WHERE USERID = ?"),
                                       {HashLogonPassword(typed), rows[0][0]});
        }
        return text;
    });
}

QString doGetUserIDFromUsername(TMethodCall &c, const TGetUserIDFromUsernameArgs &a) {
    return c.Framed([&](TDM &dm) {
        const auto rows = dm.IBDatabase1.rows(
            QStringLiteral("SELECT FIRST 1 USERID FROM USERS WHERE " KV_LOGON_NAME_MATCHES " AND ") + NotDeleted,
            {LogonNameKey(a.Username)});
        // The reply is empty when no live user has that logon name.
        return rows.isEmpty() ? QString() : rows[0][0].toString();
    });
}

QString doIsValidProfAdmin(TMethodCall &c, const TIsValidProfAdminArgs &a) {
    // The reply is True only when a profile administrator data file is configured, the requested
    // data file equals it ignoring case, and the server administrator logon checks. The && order
    // skips IsServerAdminLogon when the names differ.
    const QString profile = ProfileAdminDataFile();
    const bool ok = !profile.trimmed().isEmpty() && a.DataFromPath.toLower() == profile.toLower() &&
                    IsServerAdminLogon(a.Username, a.Password);
    return ok ? QStringLiteral("True") : QStringLiteral("False");
}

QString doIsServerAdministrator(TMethodCall &c, const TIsServerAdministratorArgs &a) {
    return IsServerAdminLogon(a.Username, a.Password) ? QStringLiteral("True")
                                                                     : QStringLiteral("False");
}

// Answers "True" for any arguments without opening a frame.
QString doIsValidSession(TMethodCall &, const TIsValidSessionArgs &) { return QStringLiteral("True"); }

QString doPadGetUsers(TMethodCall &c, const TPadGetUsersArgs &a) {
    return c.Framed([&](TDM &dm) {
        kv::db::Connection &db = dm.IBDatabase1;
        const QString dataFile = a.DataFromPath;
        // The Delete links send theuserid; a plain userid is taken too.
        QString id;
        bool hadComma = false;
        // theuserid is read first, and userid only when theuserid came back empty.
        GetFormVar(QStringLiteral("theuserid"), a.MyQryVars, hadComma, id, false);
        if (id.isEmpty()) GetFormVar(QStringLiteral("userid"), a.MyQryVars, hadComma, id, false);
        // A delete decides on the users read after their lock (UserLogon.h).
        if (!id.isEmpty() && dataFile != QLatin1String("demo")) LockUserSet(db);
        const QString firstUser =
            db.scalar(QStringLiteral("SELECT FIRST 1 USERID FROM USERS WHERE ") + NotDeleted).toString();
        const int count = db.scalar(QStringLiteral("SELECT COUNT (*) FROM USERS WHERE ") + NotDeleted).toInt();
        QString t;
        // A delete runs only outside demo, with more than one live user, and for an ID other than
        // the one the FIRST 1 read returned. For example, with two live users and id equal to
        // firstUser, nothing is deleted and the list shows unchanged.
        if (dataFile != QLatin1String("demo") && count > 1 && !id.isEmpty() && id != firstUser) {
            TUserChange change;
            change.UserID = id;
            change.Delete = true;
            // The last administrator is not deleted: the list says why.
            if (const QString why = UserChangeRefusal(db, change); !why.isEmpty())
                t = GetAlertHTML(QStringLiteral("red"), kv::htmlEscape(why));
            else
                db.execute(QStringLiteral("DELETE FROM USERS WHERE USERID = ?"), {id});
        }

        t += QStringLiteral(
            R"~(<div class="ui-grid-a"><div class="ui-block-b"><a  onclick="ShowLoadMsg(); return true;"  href="./UserEdit.asp?theuserid=new"  class="btn btn-primary btn-sm">New User</a></div></div>)~");
        t += QStringLiteral(
            R"~(<br><div class="table-responsive"><table class="table qtable-striped responsive-utilities jambo_table bulk_action" width="100%" border=0><thead><tr class="headings"><th  height=30>#</th><th style="text-align:left">User name</th><th style="text-align:left">User Type</th><th style="text-align:left">Edit</th><th style="text-align:left">Delete</th></tr></thead>)~");
        const QString link = QStringLiteral(
            R"~(<td><a  class="btn btn-primary btn-sm" onclick="ShowLoadMsg(); return true;"   href=")~");
        const auto rows = db.rows(
            QStringLiteral("SELECT USERID, USERNAME, USERTYPE FROM USERS WHERE ") + NotDeleted +
            QStringLiteral(" ORDER BY USERNAME"));
        // Rows are numbered from 1 in user-name order. Names and types are HTML-escaped, and IDs
        // are URL-encoded in links.
        int n = 0;
        for (const auto &r : rows) {
            const QString userId = r[0].toString();
            t += QStringLiteral("<tr><th height=30>") + QString::number(++n) + QStringLiteral("</th>");
            t += QStringLiteral("<td height=30>") + kv::htmlEscape(r[1].toString()) + QStringLiteral("</td>");
            t += QStringLiteral("<td>") + kv::htmlEscape(r[2].toString()) + QStringLiteral("</td>");
            t += link + QStringLiteral("./UserEdit.asp?theuserid=") + kv::urlEncode(userId) +
                 QStringLiteral("\">Edit </a></td>");
            // The user that firstUser names gets a dead "#" link in place of Delete, matching the
            // delete rule above.
            if (userId != firstUser)
                t += link + QStringLiteral("./UserList.asp?theuserid=") + kv::urlEncode(userId) +
                     QStringLiteral("\">Delete </a></td>");
            else
                t += link + QStringLiteral("#\">Cannot Delete </a></td>");
            t += QStringLiteral("</tr>");
        }
        t += QStringLiteral("</table></div>");
        return t;
    });
}

QString doPadGetUserDetails(TMethodCall &c, const TPadGetUserDetailsArgs &a) {
    // The reply for "new" and for a user not found: a blank name, then " selected " in the second
    // field.
    const QString start = QStringLiteral(" | selected |||");
    const QString userId = a.UserID;
    if (userId == QLatin1String("new")) return start;
    return c.Framed([&](TDM &dm) {
        const auto rows = dm.IBDatabase1.rows(
            QStringLiteral("SELECT USERNAME, USERTYPE FROM USERS WHERE USERID = ? AND ") + NotDeleted, {userId});
        if (rows.isEmpty()) return start;
        // For a found user, the second field is marked for a non-administrator and the third for
        // an administrator, as IsAdministratorType decides. The name is pipe-escaped so that it
        // adds no field.
        const bool admin = IsAdministratorType(rows[0][1].toString());
        const QString selected = QStringLiteral(" selected ");
        return kv::pipeFieldEscape(rows[0][0].toString()) + u'|' + (admin ? QString() : selected) + u'|' +
               (admin ? selected : QString());
    });
}

QString doPadSetUser(TMethodCall &c, const TPadSetUserArgs &a) {
    const QString username = a.Username;
    const QString password = a.Password;
    // Name and password-mismatch errors are answered without opening the data file. Every error
    // reply starts with the field "Error:".
    if (username.trimmed().isEmpty() || username == QLatin1String("undefined"))
        return QStringLiteral("Error:|<font color=#cc0000>Error: No user name specified</font><br>");
    if (password != a.password2)
        return QStringLiteral("Error:|<font color=#cc0000>Error: Passwords do not match</font><br>");
    // A password that NormalizeLogonPassword reduces to empty also counts as not given, so no hash
    // of it is stored.
    const bool passwordGiven = password != QLatin1String("aaaaaaaaaa") && !NormalizeLogonPassword(password).isEmpty();
    return c.Framed([&](TDM &dm) {
        kv::db::Table &users = dm.TableUsers;
        users.open();
        const QString userId = a.UserID;
        // The users' rule of both programs: names, a new user's password,
        // the last administrator.
        TUserChange change;
        change.UserID = userId == QLatin1String("new") ? QString() : userId;
        change.UserName = username;
        // A new user always counts as renamed. An existing user counts as renamed only when the
        // name stored under that ID differs; that lookup applies no live-row condition.
        change.Renamed = change.UserID.isEmpty() ||
                         dm.IBDatabase1.scalar(QStringLiteral("SELECT FIRST 1 USERNAME FROM USERS WHERE USERID = ?"), {userId})
                                 .toString() != username;
        change.UserType = a.usertype;
        // The type is always passed as changed, whatever the stored type is.
        change.Retyped = true;
        change.PasswordGiven = passwordGiven;
        // A refusal comes back HTML-escaped, and nothing is appended or edited.
        if (const QString why = UserChangeRefusal(dm.IBDatabase1, change); !why.isEmpty())
            return QStringLiteral("Error:|<font color=#cc0000>Error: ") + kv::htmlEscape(why) + QStringLiteral("</font><br>");
        if (userId == QLatin1String("new")) {
            users.append();
            // The module's insert handler gives the row its USERID.
            if (users.fieldByName(QStringLiteral("USERID")).isNull()) dm.TableUsersAfterInsert(users);
        } else {
            bool found = users.locate(QStringLiteral("USERID"), userId);
            // A located row that is not live counts as not found, so a deleted user is not edited
            // back.
            if (found && !kv::live::isLive(users.fieldByName(QStringLiteral("DELETED")).value())) found = false;
            if (!found) return QStringLiteral("Error:|<font color=#cc0000>Error: User not found</font><br>");
            users.edit();
        }
        users.fieldByName(QStringLiteral("USERNAME")).setString(username);
        users.fieldByName(QStringLiteral("USERTYPE")).setString(a.usertype);
        // The edit page shows "aaaaaaaaaa" for the stored password: sent back,
        // it keeps the stored one.
        if (passwordGiven) users.fieldByName(QStringLiteral("MPASSWORD")).setString(HashLogonPassword(password));
        users.post();
        return QStringLiteral("<font color=#00cc00>") + kv::htmlEscape(username) +
               QStringLiteral(" has been saved</font><br>");
    });
}

QString doGetUserType(TMethodCall &c, const TGetUserTypeArgs &a) {
    return c.Framed([&](TDM &dm) {
        const auto rows = dm.IBDatabase1.rows(
            QStringLiteral("SELECT USERTYPE FROM USERS WHERE LOWER(USERID) = ? AND ") + NotDeleted,
            {a.UserID.toLower()});
        return rows.isEmpty() ? QString() : rows[0][0].toString();
    });
}

QString doGoToPage(TMethodCall &c, const TGoToPageArgs &a) {
    // Built without opening a frame. The data file name is URL-encoded as the profile parameter.
    return QStringLiteral("./Index.asp?profile=") + kv::urlEncode(a.DataFromPath);
}

QString doGetPassData(TMethodCall &, const TGetPassDataArgs &) { return QStringLiteral("True"); }

QString doGetRegValue(TMethodCall &, const TGetRegValueArgs &) { return QStringLiteral("Test"); }

QString doGetTheComputerName(TMethodCall &, const TGetTheComputerNameArgs &) { return GetTheComputerName(); }

QString doStartupPage(TMethodCall &c, const TStartupPageArgs &a) {
    return c.Framed([&](TDM &dm) {
        const auto rows = dm.IBDatabase1.rows(
            QStringLiteral("SELECT STARTUPPAGE FROM USERS WHERE USERID = ? AND ") + NotDeleted, {a.UserID});
        // A missing user or a blank page, after trimming, falls back to ./noaccounts.asp.
        const QString page = rows.isEmpty() ? QString() : rows[0][0].toString().trimmed();
        return page.isEmpty() ? QStringLiteral("./noaccounts.asp") : page;
    });
}

QString doIsGlobalSetup(TMethodCall &c, const TisGlobalSetupArgs &a) {
    return c.Framed([&](TDM &dm) {
        // The reply is "true" when GLOBALS has at least one live row.
        const int n = dm.IBDatabase1.scalar(QStringLiteral("SELECT COUNT(*) FROM GLOBALS WHERE ") + NotDeleted).toInt();
        return n > 0 ? QStringLiteral("true") : QStringLiteral("false");
    });
}

QString doTranslate(TMethodCall &c, const TTranslateArgs &a) { return a.LangString; }

QString doTranslateNoSplit(TMethodCall &c, const TTranslateNoSplitArgs &a) {
    // Appends two empty pipe fields to the text. The frame is opened, though the data file is not
    // read.
    return c.Framed([&](TDM &) { return a.LangString + QStringLiteral("||"); });
}

// The data file's QSITE row made current; false when it is not listed.
bool locateSite(TDM &dm, const QString &dataFile) {
    // Opens TableQsite on first use, so later calls find it already open. Then it moves to the row
    // whose NAME equals dataFile.
    if (!dm.TableQsite.active()) dm.TableQsite.open();
    return dm.TableQsite.locate(QStringLiteral("NAME"), dataFile);
}

QString doGetLocaleID(TMethodCall &c, const TGetLocaleIDArgs &a) {
    return c.Framed([&](TDM &dm) {
        QVariant siteLocale;
        if (locateSite(dm, a.DataFromPath)) siteLocale = dm.TableQsite.fieldByName(QStringLiteral("LOCALEID")).value();
        QString t = QStringLiteral(R"~(<select class="form-control" name="locale" id="locale"  data-mini="true" >)~");
        const auto rows = dm.IBDatabase3.rows(
            QStringLiteral("SELECT LOCALEID, COUNTRY, LANGUAGE FROM LOCALE ORDER BY COUNTRY,LANGUAGE"));
        for (const auto &r : rows) {
            // An option is selected only when both the site locale and the row's LOCALEID are
            // non-null and equal. A null LOCALEID gives an empty value attribute.
            const bool selected = !siteLocale.isNull() && !r[0].isNull() && r[0].toInt() == siteLocale.toInt();
            t += QStringLiteral("<option ") + (selected ? QStringLiteral(" selected ") : QString()) +
                 QStringLiteral("value=\"") + (r[0].isNull() ? QString() : QString::number(r[0].toInt())) +
                 QStringLiteral("\">") + kv::htmlEscape(r[1].toString()) + QStringLiteral(" - ") +
                 kv::htmlEscape(r[2].toString()) + QStringLiteral("</option>");
        }
        t += QStringLiteral("</select>");
        return t;
    });
}

QString doSetLocaleID(TMethodCall &c, const TSetLocaleIDArgs &a) {
    return c.Framed([&](TDM &dm) {
        const QString dataFile = a.DataFromPath;
        const auto alert = [&](const char *kind, const QString &text) {
            return QStringLiteral("<div class=\"alert alert-%1\" role=\"alert\">").arg(QLatin1String(kind)) + text +
                   QStringLiteral("</div>");
        };
        // Everything is checked before anything is stored.
        const int localeId = WholeNumberVar(QStringLiteral("LocaleID"), a.LocaleID);
        // When the data file has no QSITE row, the reply is a warning alert and nothing is stored.
        if (!locateSite(dm, dataFile))
            return alert("warning", kv::htmlEscape(dataFile) + QStringLiteral(" settings has been saved"));
        // The locale must exist in IBDatabase3's LOCALE table. For example, an ID with no such row
        // is refused before any write.
        if (dm.IBDatabase3.scalar(QStringLiteral("SELECT COUNT(*) FROM LOCALE WHERE LOCALEID = ?"), {localeId}).toInt() == 0)
            return alert("danger", QStringLiteral("The locale %1 is not known; nothing has been saved").arg(localeId));
        // The posted global settings are prepared and checked against the data file's money
        // format. An error text stops the call before anything is stored.
        const TGlobalSettingsPost post = PrepareGlobalSettings(dm.IBDatabase1, dm.MoneyFormat(), a.MyFrmVars);
        if (!post.Error.isEmpty()) return alert("danger", kv::htmlEscape(post.Error) + QStringLiteral("; nothing has been saved"));

        // Only after the QSITE, locale and settings checks does the site row take the new
        // LOCALEID. The global settings store follows.
        dm.TableQsite.edit();
        dm.TableQsite.fieldByName(QStringLiteral("LOCALEID")).setInteger(localeId);
        dm.TableQsite.post();

        // The locale and what was posted; every other setting stays.
        StoreGlobalSettings(dm.IBDatabase1, post, {{QStringLiteral("LOCALEID"), localeId}});
        return alert("success", kv::htmlEscape(dataFile) + QStringLiteral(" settings has been saved"));
    });
}

// Today's date as year, month and day with zero padding, taken from Clock rather than from the
// data file.
QString doGetDateToday(TMethodCall &, const TGetDateTodayArgs &) { return kv::Clock::today().toString(QStringLiteral("yyyy-MM-dd")); }

QString doLoadLocale(TMethodCall &c, const TLoadLocaleArgs &a) {
    // Passes an empty locale name to GetCalendarLocale.
    return c.Framed([](TDM &dm) { return dm.GetCalendarLocale(QString()); });
}

QString doGetFlagSelect(TMethodCall &c, const TGetFlagSelectArgs &a) {
    QString transId, account;
    bool hadComma = false;
    // trans_id and option (the account) come from the query before the frame opens.
    GetFormVar(QStringLiteral("trans_id"), a.MyQryVars, hadComma, transId, false);
    GetFormVar(QStringLiteral("option"), a.MyQryVars, hadComma, account, false);
    return c.Framed([&](TDM &dm) {
        kv::db::Connection &db = dm.IBDatabase1;
        int flag = 0;
        QString note;
        // Older data files keep only the flag.
        const bool hasNote = db.columnNames(QStringLiteral("NOTES")).contains(QStringLiteral("NOTE"));
        const auto notes = db.rows(QStringLiteral("SELECT FLAGNUM") + (hasNote ? QStringLiteral(", NOTE") : QString()) +
                                       QStringLiteral(" FROM NOTES WHERE ACCOUNTID = ? AND TRANS_ID = ?"),
                                   {account, transId});
        if (!notes.isEmpty()) {
            // No note row, or a null FLAGNUM, leaves flag 0, which selects None.
            flag = notes[0][0].isNull() ? 0 : notes[0][0].toInt();
            if (hasNote) note = notes[0][1].toString();
        }
        QString date, payee;
        kv::Money amount;
        const auto trans = db.rows(QStringLiteral("SELECT TRANSDATE, PAYEE, AMOUNT FROM PERSONAL WHERE ACCOUNTID = ? "
                                                  "AND TRANS_ID = ? AND ") + NotDeleted,
                                   {account, transId});
        if (!trans.isEmpty()) {
            // The day is padded to two digits, followed by the short month name and a four-digit
            // year. An invalid or null date leaves the date cell empty, and a null amount shows as
            // a zero Money.
            const QDate d = trans[0][0].toDateTime().date();
            if (d.isValid())
                date = QStringLiteral("%1 %2 %3")
                           .arg(d.day(), 2, 10, QChar(u'0'))
                           .arg(dm.RegionalSettings->ShortMonthNames.value(d.month() - 1))
                           .arg(d.year(), 4, 10, QChar(u'0'));
            payee = trans[0][1].toString();
            if (!trans[0][2].isNull()) amount = trans[0][2].value<kv::Money>();
        }
        QString t = QStringLiteral(R"~(<div class="table-responsive"><table width=100% class="table qtable-striped responsive-utilities jambo_table bulk_action" border=0><tr><td><b>)~") +
                    date + QStringLiteral("</b></td><td>") + kv::htmlEscape(payee) +
                    QStringLiteral(R"~(</td><td style="text-align:right"><b>)~") + dm.FormatMoney(true, amount) +
                    QStringLiteral("</b></td></tr></table></div>");
        t += QStringLiteral(R"~(<select class="form-control" name="select-flag" id="select-flag" data-native-menu="false">)~");
        // The flag values are 1 to 4 and 0 for None. The option equal to flag is marked selected.
        const struct { int value; const char *caption; } options[] = {
            {1, "Red"}, {2, "Gold"}, {3, "Green"}, {4, "Blue"}, {0, "None"}};
        for (const auto &o : options)
            t += QStringLiteral("<option value=\"%1\" %2>%3</option>")
                     .arg(o.value)
                     .arg(flag == o.value ? QStringLiteral(" selected ") : QString())
                     .arg(QLatin1String(o.caption));
        // The note follows as a second pipe field, escaped so that a "|" in it adds no field.
        t += QStringLiteral("</select>|") + kv::pipeFieldEscape(note);
        return t;
    });
}

} // namespace

void RegisterUserMethods(TMethodBinder &b) {
    b.Bind<TIsValidPasswordArgs>(doIsValidPassword);
    b.Bind<TGetUserIDFromUsernameArgs>(doGetUserIDFromUsername);
    b.Bind<TIsValidProfAdminArgs>(doIsValidProfAdmin);
    b.Bind<TIsServerAdministratorArgs>(doIsServerAdministrator);
    b.Bind<TIsValidSessionArgs>(doIsValidSession);
    b.Bind<TPadGetUsersArgs>(doPadGetUsers);
    b.Bind<TPadGetUserDetailsArgs>(doPadGetUserDetails);
    b.Bind<TPadSetUserArgs>(doPadSetUser);
    b.Bind<TGetUserTypeArgs>(doGetUserType);
    b.Bind<TGoToPageArgs>(doGoToPage);
    b.Bind<TGetPassDataArgs>(doGetPassData);
    b.Bind<TGetRegValueArgs>(doGetRegValue);
    b.Bind<TGetTheComputerNameArgs>(doGetTheComputerName);
    b.Bind<TStartupPageArgs>(doStartupPage);
    b.Bind<TisGlobalSetupArgs>(doIsGlobalSetup);
    b.Bind<TTranslateArgs>(doTranslate);
    b.Bind<TTranslateNoSplitArgs>(doTranslateNoSplit);
    b.Bind<TGetLocaleIDArgs>(doGetLocaleID);
    b.Bind<TSetLocaleIDArgs>(doSetLocaleID);
    b.Bind<TGetDateTodayArgs>(doGetDateToday);
    b.Bind<TLoadLocaleArgs>(doLoadLocale);
    b.Bind<TGetFlagSelectArgs>(doGetFlagSelect);
}
