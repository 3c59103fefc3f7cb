// Dialog templates and placeholders.
#include "pages/DialogTemplates.h"
#include "data/AspVars.h"
#include "Clock.h"
#include "DateText.h"
#include "data/Datamod.h"
#include "Escape.h"
#include "pages/FieldTokens.h"
#include "data/LiveRows.h"
#include "data/UserLogon.h"
#include "Money.h"
#include "Paths.h"
#include "data/Funcs.h"
#include "Text.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <algorithm>
#include <stdexcept>

using kv::htmlEscape;

namespace {

// A lone carriage return separates the generated list-array lines and select options, while CRLF
// joins the validator messages and the language grid; splitLines later treats either as one line
// break.
const QString CR = QStringLiteral("\r");
const QString CRLF = QStringLiteral("\r\n");
// The validator's format placeholders {0} and {1}, protected through the line pass.
const QString kProtect0 = QString(QChar(0xE000)) + u'0' + QChar(0xE001);
// The markers stay in the text through the placeholder pass and the line pass, and are turned back
// into {0} and {1} only after the line pass. Field text has U+E000 written as an entity, so a
// stored value cannot produce a marker.
const QString kProtect1 = QString(QChar(0xE000)) + u'1' + QChar(0xE001);

// A request value for the page: escaped, its braces never a token.
QString requestText(const QString &v) {
    // Escaping comes first and the braces are replaced after it, so the ampersands of the brace
    // entities are not escaped again. For example, "a{b}" becomes "a&#123;b&#125;", and the line
    // pass finds no token in it.
    return htmlEscape(v).replace(u'{', QStringLiteral("&#123;")).replace(u'}', QStringLiteral("&#125;"));
}

// Blanks and control characters off both ends.
QString trimControl(const QString &s) {
    // Any code point up to 32 counts, including tab, CR, LF and NUL. For example, "\t{x} \r" gives
    // "{x}". The line pass trims each line this way, so filled lines lose their indentation.
    int b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 32) ++b;
    while (e > b && s[e - 1].unicode() <= 32) --e;
    return s.mid(b, e - b);
}

QString webDataFolder() {
    // Reads the "DataPath" setting and ensures a trailing slash so callers can append a relative
    // name. When the setting is empty the result is empty, and callers take that as "no data
    // folder".
    QString f = kv::platform::nativePath(GetRegistryValue(QStringLiteral("DataPath")));
    if (!f.isEmpty() && !f.endsWith(u'/')) f += u'/';
    return f;
}

// A file named by the template below the web data folder: none when the name
// would lead outside it (a ".." part, an absolute name, a link out) or is no
// regular file.
QString fileInDataFolder(const QString &relative) {
    const QString root = webDataFolder();
    if (root.isEmpty()) return {};
    const QString rel = kv::platform::nativePath(relative);
    // The name is refused before any lookup if it is absolute, holds a NUL, or has a ".." part
    // anywhere. For example, "a/../b" is refused as well as "../b". The case-insensitive
    // resolution and the containment check against the root then run on the joined path.
    if (rel.startsWith(u'/') || rel.contains(QChar(0)) || rel.split(u'/').contains(QStringLiteral("..")))
        return {};
    return kv::platform::regularFileInside(root, kv::platform::resolveCaseInsensitive(root + rel));
}

QString readWholeText(const QString &path) {
    // A file that cannot be opened throws std::runtime_error with the path and the device's error
    // text. Callers do not catch it, so the whole fill fails.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, f.errorString()).toStdString());
    const QByteArray b = f.readAll();
    // A UTF-8 byte order mark is removed before decoding.
    if (b.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(b.mid(3));
    if (b.startsWith("\xFF\xFE") || b.startsWith("\xFE\xFF")) {
        // The two-byte mark picks little- or big-endian UTF-16, and it is dropped from the decoded
        // text.
        QStringDecoder d(b.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        return d.decode(b.mid(2));
    }
    // Text with no byte order mark is always decoded as Windows-1252, so UTF-8 content must carry
    // its mark to be read as UTF-8.
    return kv::decodeWindows1252(b);
}

QStringList splitLines(const QString &text) {
    QString t = text;
    // CRLF is folded first, so "\r\n" gives one break and not two. Lone CRs are folded after it.
    t.replace(CRLF, QStringLiteral("\n")).replace(u'\r', u'\n');
    QStringList lines = t.split(u'\n');
    // Only the empty piece left by a final line break is dropped. For example, "a\r\nb\n" gives
    // ["a","b"], and empty text gives an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

} // namespace

// ---- readers ------------------------------------------------------------------

void SplitVars(const QString &Vars, QStringList &Names, QStringList &Values) {
    // Both outputs are cleared first and then filled in step, so Names and Values always have the
    // same length.
    Names.clear();
    Values.clear();
    QString v = Vars;
    // Line breaks inside the variables become the literal text "CRLF", so they do not split pairs.
    // Only AspVarEnd, '&' and any lone CR left in the text act as separators.
    v.replace(CRLF, QStringLiteral("CRLF")).replace(QStringLiteral("\n\r"), QStringLiteral("CRLF"))
        .replace(u'\n', QStringLiteral("CRLF"));
    v.replace(AspVarEnd, u'\r').replace(u'&', u'\r');
    QStringList pieces = v.split(u'\r');
    if (!pieces.isEmpty() && pieces.last().isEmpty()) pieces.removeLast();
    for (const QString &p : pieces) {
        const int eq = p.indexOf(u'=');
        // A piece with no '=' gives an empty name, and the whole piece becomes its value.
        Names << (eq < 0 ? QString() : AspVarValueText(p.left(eq)));
        Values << AspVarValueText(eq < 0 ? p : p.mid(eq + 1));
    }
}

QString GetTemplateVar(const QString &Name, const QString &Vars) {
    // The name is searched as a substring anywhere in Vars, so the first occurrence wins even
    // inside a longer name. For example, "id" would match within "ounique_id=". The value runs
    // from the next '=' to the next AspVarEnd, or to the end.
    const int at = Vars.indexOf(Name);
    if (at < 0) return {};
    const int eq = Vars.indexOf(u'=', at + Name.size());
    if (eq < 0) return {};
    const int end = Vars.indexOf(AspVarEnd, eq + 1);
    return AspVarValueText(end < 0 ? Vars.mid(eq + 1) : Vars.mid(eq + 1, end - eq - 1));
}

QString GetVarLineValue(const QString &Vars, const QString &Name) {
    QString v = Vars;
    // AspVarEnd becomes a line break so each pair sits on its own line. The first line containing
    // Name followed by '=' gives the text after its first '='. The result is empty when no line
    // matches.
    v.replace(AspVarEnd, u'\n');
    for (const QString &line : splitLines(v))
        if (line.contains(Name + u'=')) return AspVarValueText(line.mid(line.indexOf(u'=') + 1));
    return {};
}

// A transaction id counts as an opening balance when, after trimming, it begins with "BBF". This
// keeps the stored sign of "personal_amount_val" in tokenText.
bool IsOpeningBalanceTransID(const QString &transId) { return transId.trimmed().startsWith(QLatin1String("BBF")); }

QDateTime ParseDateTimeText(const QString &Text) {
    const std::optional<QDateTime> dt = kv::isoDateTime(Text);
    // Text that kv::isoDateTime cannot read throws std::invalid_argument. FillDialogTemplate does
    // not catch it.
    if (!dt) throw std::invalid_argument(QStringLiteral("'%1' is not a valid date and time").arg(Text).toStdString());
    return *dt;
}

QString NormalizeTokenName(const QString &Name) {
    // A name without an underscore is returned as it is, letter case kept. Any other name is
    // lower-cased and trimmed, and a three-part name ending in "name" loses that part. For
    // example, "Customer_City_Name" gives "customer_city", and "mapLarge_addr1" gives
    // "maplarge_addr1".
    if (Name.isEmpty() || !Name.contains(u'_')) return Name;
    const QString n = Name.toLower().trimmed();
    const QStringList p = n.split(u'_');
    if (p.size() == 3 && p[2] == u"name") return p[0] + u'_' + p[1];
    return n;
}

// ---- generators ---------------------------------------------------------------

QString InsertListArray(TDM &dm, const QString &tableWord, const QString &fieldWord) {
    QStringList values;
    dataFile(dm);
    // A list table this data file does not have gives an empty list.
    if (dm.IBDatabase1.hasTable(tableWord.toUpper())) {
        dm.QueryOpen(dm.Query1, QStringLiteral("SELECT ") + fieldWord.toUpper() + QStringLiteral(" MyField FROM ") +
                                    tableWord.toUpper() + QStringLiteral(" ORDER BY MyField"),
                     false);
        for (dm.Query1.first(); !dm.Query1.eof(); dm.Query1.next())
            values << u'"' + kv::jsEscape(dm.Query1.field(0).asString()) + u'"';
        dm.Query1.close();
    }
    // Each value is JavaScript-escaped and double-quoted. With no rows the result is "var cities =
    // [ " CR CR "];", which is still a valid empty array.
    return QStringLiteral("var ") + tableWord + QStringLiteral(" = [ ") + CR + values.join(QStringLiteral(", ")) + CR +
           QStringLiteral("];");
}

QString GetValidateMessages(TDM &dm, const QString &Language) {
    // Each pair holds a jQuery validator message key and the English text that dm.Translate looks
    // up for the requested language.
    static const char *const plain[][2] = {
        {"required", "This field is required"},
        {"remote", "Please fix this field"},
        {"email", "Please enter a valid email address"},
        {"url", "Please enter a valid URL"},
        {"date", "Please enter a valid date"},
        {"dateISO", "Please enter a valid date (ISO)"},
        {"number", "Please enter a valid number"},
        {"digits", "Please enter only digits"},
        {"creditcard", "Please enter a valid credit card number"},
        {"equalTo", "Please enter the same value again"},
        {"accept", "Please enter a value with a valid extension"},
    };
    auto tr = [&](const char *m) { return dm.Translate(QString::fromLatin1(m), Language); };
    QStringList lines{QStringLiteral("jQuery.extend(jQuery.validator.messages, {")};
    for (const auto &p : plain)
        lines << QString::fromLatin1(p[0]) + QStringLiteral(": \"") + kv::jsEscape(tr(p[1])) + QStringLiteral("\",");
    // The message parts are already escaped by t, so fmt adds none. The last flag leaves the
    // trailing comma off the final entry, which is "min", so the object literal closes cleanly.
    auto fmt = [&](const char *key, const QString &message, bool last) {
        lines << QString::fromLatin1(key) + QStringLiteral(": jQuery.validator.format(\"") + message +
                     QStringLiteral("\")") + (last ? QString() : QStringLiteral(","));
    };
    auto t = [&](const char *m) { return kv::jsEscape(tr(m)); };
    // The markers stand in for {0}. A bare "{0}" would reach the line pass, where tokenText
    // returns the unknown name "0" and the braces would be lost.
    fmt("maxlength", t("Please enter no more than") + u' ' + kProtect0 + u' ' + t("characters"), false);
    fmt("minlength", t("Please enter at least") + u' ' + kProtect0 + u' ' + t("characters"), false);
    fmt("rangelength", t("Please enter a value between") + u' ' + kProtect0 + u' ' + t("and") + u' ' + kProtect1 +
                           u' ' + t("characters long"),
        false);
    fmt("range", t("Please enter a value between") + u' ' + kProtect0 + u' ' + t("and") + u' ' + kProtect1, false);
    fmt("max", t("Please enter a value less than or equal to") + u' ' + kProtect0, false);
    fmt("min", t("Please enter a value greater than or equal to") + u' ' + kProtect0, true);
    lines << QStringLiteral("});");
    return lines.join(CRLF);
}

QString BuildTransTypeSelect(const QString &V) {
    // Only one option is ever written. "Receipt" gives a selected Receipt option, "Invoice" a
    // selected Invoice option, and any other value an unselected Invoice option.
    QString option;
    if (V == u"Receipt") option = QStringLiteral("<option selected value=\"Receipt\">Receipt</option>");
    else if (V == u"Invoice") option = QStringLiteral("<option selected>Invoice</option>");
    else option = QStringLiteral("<option>Invoice</option>");
    // The name "{orders_trans_type}" is left for the line pass. It matches no token kind there, so
    // tokenText returns the bare name, and the field is posted as orders_trans_type.
    return QStringLiteral("<b><select class=\"form-control\" size=\"1\" name=\"{orders_trans_type}\" style=\" "
                          "font-size: 16px; font-weight:bold\" data-theme=\"b\">") +
           option + QStringLiteral("</select></font></b>");
}

QString BuildLocaleSelect(TDM &dm, const QString &Tb, const QString &F, const QString &C, const QString &R,
                          bool emptyOption) {
    // The locale list comes from IBDatabase3, which is connected on first use.
    if (!dm.IBDatabase3.connected()) dm.IBDatabase3.connect();
    const auto rows = dm.IBDatabase3.rows(QStringLiteral("SELECT LOCALEID, COUNTRY, LANGUAGE FROM LOCALE ORDER BY COUNTRY"));
    // In read-only mode a text input named "contact" shows the country whose trimmed LOCALEID
    // equals C. It is empty when no row matches, and it ignores Tb and F.
    if (R == u"readonly") {
        QString country;
        for (const auto &r : rows)
            if (r[0].toString().trimmed() == C) {
                country = r[1].toString();
                break;
            }
        return QStringLiteral("<input input-sm class=\"form-control\" size=\"30\" name=\"contact\" id=\"contact\" "
                              "readonly=\"readonly\" value=\"") +
               htmlEscape(country) + QStringLiteral("\">");
    }
    // The select is named Tb_F. R "-" adds no attribute; any other R is escaped and written into
    // the tag as attribute text, such as "readonly" or nothing.
    QString s = QStringLiteral("<select class=\"form-control\" size=\"1\" name=\"") + htmlEscape(Tb + u'_' + F) +
                (R == u"-" ? QStringLiteral("\"  data-theme=\"b\">")
                           : QStringLiteral("\" ") + htmlEscape(R) + QStringLiteral(" data-theme=\"b\">"));
    bool any = false;
    for (const auto &r : rows) {
        const bool sel = r[0].toString().trimmed() == C;
        any = any || sel;
        // Each option shows "country (language)" followed by the currency symbol that
        // kv::currencySymbolForLcid gives for the LOCALEID.
        s += QStringLiteral("<option ") + (sel ? QStringLiteral("selected") : QStringLiteral(" ")) +
             QStringLiteral(" value=\"") + htmlEscape(r[0].toString()) + QStringLiteral("\" >") +
             htmlEscape(r[1].toString()) + QStringLiteral(" (") + htmlEscape(r[2].toString()) +
             QStringLiteral(")&nbsp;") + htmlEscape(kv::currencySymbolForLcid(r[0].toInt())) +
             QStringLiteral("</option>") + CR;
    }
    // The empty option is marked selected only when no row matched C, so one option is always
    // preselected.
    if (emptyOption)
        s += (any ? QStringLiteral("<option  value=\"\" ></option>") : QStringLiteral("<option selected value=\"\" ></option>")) + CR;
    return s + CR + QStringLiteral("</select>");
}

QStringList GetLanguageColumns(TDM &dm) {
    if (!dm.IBDatabase3.connected()) dm.IBDatabase3.connect();
    // The language columns double as the list of languages. UNIQUE_ID is dropped, and the rest are
    // sorted without regard to letter case. languageGrid uses the same list to check the column it
    // is asked for.
    QStringList cols = dm.IBDatabase3.columnNames(QStringLiteral("LANGUAGE"));
    cols.removeAll(QStringLiteral("UNIQUE_ID"));
    std::sort(cols.begin(), cols.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return cols;
}

QString BuildLanguageSelect(TDM &dm, const QString &Tb, const QString &F, const QString &C, const QString &R,
                            bool emptyOption) {
    QString s = QStringLiteral("<select class=\"form-control\" size=\"1\" name=\"") + htmlEscape(Tb + u'_' + F) +
                QStringLiteral("\" ") + htmlEscape(R) + QStringLiteral(" data-theme=\"b\">");
    bool any = false;
    for (const QString &col : GetLanguageColumns(dm)) {
        // The match with C is exact and case-sensitive. Unlike BuildLocaleSelect, R is always
        // written into the tag.
        const bool sel = col == C;
        any = any || sel;
        s += QStringLiteral("<option ") + (sel ? QStringLiteral("selected") : QStringLiteral(" ")) +
             QStringLiteral(" value=\"") + col + QStringLiteral("\" >") + col + QStringLiteral("</option>") + CR;
    }
    if (emptyOption)
        s += (any ? QStringLiteral("<option  value=\"\" ></option>") : QStringLiteral("<option selected value=\"\" ></option>")) + CR;
    return s + CR + QStringLiteral("</select>");
}

QString BuildTeamUsersTable(TDM &dm, const QString &LocalID) {
    auto &c = dataFile(dm);
    // TEAMS.USERS holds the team's member ids one per line. Each member is listed first with a
    // checked box, and an id with no live user gets an empty name.
    const QString team = c.scalar(QStringLiteral("SELECT FIRST 1 USERS FROM TEAMS WHERE TEAMID = ?"), {LocalID}).toString();
    QString s = QStringLiteral("<div class=\"table-responsive\"><table>");
    for (const QString &m : splitLines(team)) {
        const QString name = c.scalar(QStringLiteral("SELECT FIRST 1 USERNAME FROM USERS WHERE USERID = ? AND " KV_LIVE_ROWS), {m}).toString();
        s += QStringLiteral("<tr><td><input input-sm class=\"form-control\" type=\"checkbox\" name=\"") + htmlEscape(m) +
             QStringLiteral("\" value=\"ON\"  checked>&nbsp;") + htmlEscape(name) + QStringLiteral("</td></tr>");
    }
    for (const auto &r : c.rows(QStringLiteral("SELECT USERID, USERNAME FROM USERS WHERE " KV_LIVE_ROWS))) {
        const QString id = r[0].toString();
        // Live users found in the team text are skipped because they were listed above. The
        // emptiness test is needed because every string contains the empty string, so a row with
        // an empty id would otherwise always be skipped.
        if (!id.isEmpty() && team.contains(id)) continue;
        s += QStringLiteral("<tr><td><input input-sm class=\"form-control\" type=\"checkbox\" name=\"") + htmlEscape(id) +
             QStringLiteral("\" value=\"ON\">&nbsp;") + htmlEscape(r[1].toString()) + QStringLiteral("</td></tr>");
    }
    return s + QStringLiteral("</table></div>");
}

QString GetFooterButtonCell(const QString &caption, const QString &link, const QString &picture,
                            const QString &rollOver, const QString &alt, const QString &name) {
    // All images are taken from this fixed folder. The rollover handlers swap the named image's
    // src between rollOver and picture, and name is used both as the img name and in the document
    // lookup.
    const QString base = QStringLiteral("/velsted/mobi/images/");
    return QStringLiteral("<td align=\"center\" height=\"24\"><a data-ajax=\"false\" class=\"mOverPhone\" href=\"") +
           htmlEscape(link) + QStringLiteral("\" onmouseover=\"document.") + name + QStringLiteral(".src='") +
           kv::jsEscape(base + rollOver) + QStringLiteral("'\" onmouseout=\"document.") + name +
           QStringLiteral(".src='") + kv::jsEscape(base + picture) + QStringLiteral("'\"><img name=\"") + name +
           QStringLiteral("\" src=\"") + htmlEscape(base + picture) + QStringLiteral("\" alt=\"") + htmlEscape(alt) +
           QStringLiteral("\" border=\"0\" hspace=\"2\" title=\"") + htmlEscape(caption) +
           QStringLiteral("\"></a>&nbsp;</td>");
}

QString GetPhoneIconBar(TDM &dm, const QString &Language) {
    // Each row gives, in order, the image name, the link, the picture, the rollover picture, the
    // alt text and the caption's translation key.
    static const char *const cells[][6] = {
        {"contacts", "/velsted/mobi/Index.asp", "User.png", "UserHi.png", "Contacts", "contacts"},
        {"events", "/velsted/mobi/Calendar/Default.asp", "Calendar.png", "CalendarHi.png", "Events", "Events"},
        {"tasks", "/velsted/mobi/Tasks/Default.asp", "Tasks.png", "TasksHi.png", "Tasks", "Tasks"},
        {"notes", "/velsted/mobi/Notes/Default.asp", "Notes.png", "NotesHi.png", "Notes", "Notes"},
        {"calls", "/velsted/mobi/Calls/Default.asp", "Phone.png", "PhoneHi.png", "Calls", "Calls"},
    };
    QString s = QStringLiteral("<div class=\"table-responsive\"><table cellspacing=0 cellpadding=0 width=100%><tr><td height=3></td></tr>");
    for (const auto &c : cells)
        s += GetFooterButtonCell(dm.Translate(QString::fromLatin1(c[5]), Language), QString::fromLatin1(c[1]),
                                 QString::fromLatin1(c[2]), QString::fromLatin1(c[3]), QString::fromLatin1(c[4]),
                                 QString::fromLatin1(c[0]));
    return s + QStringLiteral("</tr></table></div>");
}

QString FormatLocaleCurrency(TDM &dm, int lcid, double x) {
    // The amount is rounded to two places as Money before dm.MyFormat formats it for the locale.
    // For example, lcid 1033 and x = 1 format 1.00.
    return dm.MyFormat(lcid, kv::Money::fromDouble(x).rounded(2));
}

QString GetProfilePhotoFile(const QString &folder) {
    QDir dir(folder);
    // Files are listed by name. A missing or empty folder gives the default "ProfilePhoto.gif".
    const QFileInfoList files = dir.exists() ? dir.entryInfoList(QDir::Files, QDir::Name) : QFileInfoList();
    if (files.isEmpty()) return QStringLiteral("ProfilePhoto.gif");
    QFileInfo keep = files.first();
    // The strict comparison keeps the first file by name when modification times tie.
    for (const QFileInfo &f : files)
        if (f.lastModified() > keep.lastModified()) keep = f;
    // Every file other than the newest is deleted from the folder, so showing the photo also
    // prunes older uploads.
    for (const QFileInfo &f : files)
        if (f.fileName() != keep.fileName()) QFile::remove(f.filePath());
    return keep.fileName();
}

QString GetCaptionText(TDM &dm, const QString &Raw, const QString &Language) {
    QString caption = Raw;
    // All '{' characters and every "_lan}" are removed, so "{Save_lan}" becomes "Save". That text
    // is translated into the upper-cased language, and an empty translation gives an empty red
    // font tag.
    caption.remove(u'{').remove(QStringLiteral("_lan}"));
    const QString t = dm.Translate(caption.trimmed(), Language.toUpper());
    return t.isEmpty() ? QStringLiteral("<font color=#FF0000></font>") : htmlEscape(t);
}

QString BuildCustomFieldsTable() {
    return QStringLiteral("<b>Custom Fields</b><br><div class=\"table-responsive\"><table cellspacing=\"1\" "
                          "cellpadding=\"1\"></table></div>");
}

QString BuildPayTypeSwitch(TDM &dm) {
    kv::db::DataSet &p = dm.TablePersonal;
    // "No" is selected only when the personal table is open, has a current row and its PAYTYPE is
    // 0. A closed or empty table selects "Yes".
    const bool zero = p.active() && !p.isEmpty() && p.fieldByName(QStringLiteral("PAYTYPE")).asInteger() == 0;
    return QStringLiteral("<select class=\"form-control\" name=\"personal_paytype\" id=\"personal_paytype\" "
                          "data-role=\"flipswitch\" data-theme=\"b\"><option value=\"0\"") +
           (zero ? QStringLiteral(" selected ") : QString()) + QStringLiteral(">No</option><option value=\"1\"") +
           (zero ? QString() : QStringLiteral(" selected ")) + QStringLiteral(">Yes</option></select>");
}

// ---- the filling --------------------------------------------------------------

namespace {

// One fill's request values, shared by the placeholder pass and the line pass. Op, OUID,
// TransFilter, StartDT, EndDT and TransID are set by FillDialogTemplate after construction. The
// placeholder pass may change Unique_ID, and the field context and language grid then use the new
// value.
struct TFill {
    TDM &dm;
    QString TemplateFile, TheAction, Op, Unique_ID, TableName, SelectedTab, Skin, Language, UserID, ReadOnly, MyVars,
        LocalID, TheType, IssueID;
    QString OUID, TransFilter;
    QDateTime StartDT, EndDT;
    QString TransID; // the transaction shown ("transid")

    TFieldContext fieldContext() const {
        // The context is built fresh on each call, so changes made to Op or Unique_ID during the
        // fill reach RenderFieldToken.
        TFieldContext c;
        c.dm = &dm;
        c.Language = Language;
        c.Op = Op;
        c.Unique_ID = Unique_ID;
        c.TableName = TableName;
        c.UserID = UserID;
        c.ReadOnly = ReadOnly;
        c.StartDT = StartDT;
        c.EndDT = EndDT;
        return c;
    }

    void placeholders(QString &text);
    void adminSections(QStringList &lines);
    QString languageGrid();
    void linePass(QStringList &lines, QString &includeName, int &includeLine);
    // The text of each token met so far: a token has one text for the whole
    // page (the tables stand still during the pass).
    QHash<QString, QString> done;
    // The text of one token; wholeLine set when it replaces the whole line.
    QString tokenText(const QString &raw, const QString &name, bool &wholeLine);
};

void replaceFirst(QString &text, const QString &what, const QString &with) {
    // Only the first occurrence is replaced; text without it is left unchanged.
    const int at = text.indexOf(what);
    if (at >= 0) text.replace(at, what.size(), with);
}

// Runs over the whole template before it is split into lines. Any text it inserts, such as lists,
// selects, the logout menu or the grid, then goes through the line pass as well. Request values
// are inserted through requestText for that reason.
void TFill::placeholders(QString &text) {
    text.replace(QStringLiteral("{operation}"), requestText(Op));
    text.replace(QStringLiteral("{readonly}"), requestText(ReadOnly));
    text.replace(QStringLiteral("{vars_thetype}"), requestText(TheType));
    text.replace(QStringLiteral("{vars_transfilter}"), requestText(TransFilter));
    text.replace(QStringLiteral("{vars_ounique_id}"), requestText(OUID));
    text.replace(QStringLiteral("{select_trans}"), BuildTransTypeSelect(TransFilter));
    // The literal "Empty" counts as no issue. The issue-id tokens then stay for the line pass,
    // where their "_val" ending sends them to RenderFieldToken.
    if (!IssueID.isEmpty() && IssueID != u"Empty")
        for (const char *t : {"{events_issue_id_val}", "{tasks_issue_id_val}", "{calls_issue_id_val}", "{notes_issue_id_val}"})
            text.replace(QString::fromLatin1(t), requestText(IssueID));
    text.replace(QStringLiteral("{MyMapLink}"), QString());
    text.replace(QStringLiteral("{unique_id}"), requestText(Unique_ID));
    text.replace(QStringLiteral("{customer_phone_mob}"), QString());
    static const char *const lists[][3] = {
        {"{InsertCities}", "cities", "city"},      {"{InsertStates}", "states", "state"},
        {"{InsertCountries}", "countries", "country"}, {"{InsertMr_ms}", "mr_ms", "mr_ms"},
        {"{InsertTitle}", "title", "title"},       {"{InsertIDStatus}", "idstatus", "idstatus"},
        {"{InsertDepartment}", "department", "department"}, {"{InsertDivision}", "division", "division"},
    };
    for (const auto &l : lists) {
        const QString ph = QString::fromLatin1(l[0]);
        // Each list costs a query, so it is fetched only when its placeholder is present.
        if (text.contains(ph)) text.replace(ph, InsertListArray(dm, QString::fromLatin1(l[1]), QString::fromLatin1(l[2])));
    }
    // The replacement text is built on every call, so the translations are looked up even when the
    // template has no such placeholder.
    text.replace(QStringLiteral("{validate_messages}"), GetValidateMessages(dm, Language));
    if (text.contains(u"{email_mfrom_val}") && TemplateFile.contains(u"EditEmail")) {
        if (Op == u"Compose") {
            for (const char *t : {"{email_mfrom_val}", "{email_mto_val}", "{email_sbj_val}", "{email_contents_val}"})
                text.replace(QString::fromLatin1(t), QString());
        } else {
            // A three-step swap through the temporary "{email_mfrom_valxx}" exchanges the from and
            // to tokens, so a reply addresses the original sender. For a forward, the field that
            // now holds the from token is then cleared.
            text.replace(QStringLiteral("{email_mfrom_val}"), QStringLiteral("{email_mfrom_valxx}"));
            text.replace(QStringLiteral("{email_mto_val}"), QStringLiteral("{email_mfrom_val}"));
            text.replace(QStringLiteral("{email_mfrom_valxx}"), QStringLiteral("{email_mto_val}"));
            if (Op == u"Forward") text.replace(QStringLiteral("{email_mfrom_val}"), QString());
            text.replace(QStringLiteral("{email_contents_val}"), QString());
        }
        text.replace(QStringLiteral("{email_action_val}"), requestText(Op));
    }
    if (TableName == u"items") text.replace(QStringLiteral("{items_ounique_id_val}"), requestText(OUID));
    // Outside read-only mode the token stays for the line pass, which returns the unknown name
    // "buttonhidden" as bare text in the tag.
    if (ReadOnly == u"readonly") text.replace(QStringLiteral("{buttonhidden}"), QStringLiteral("style=\"visibility:hidden\""));
    if (text.contains(u"{includefile_mobi\\incMobiIcons.inc}"))
        replaceFirst(text, QStringLiteral("{includefile_mobi\\incMobiIcons.inc}"), GetPhoneIconBar(dm, Language));
    if (text.contains(u"{language_dir}") && !Language.isEmpty() &&
        QStringLiteral("arabic azerbaijan persian yiddish urdu malay hebrew").contains(Language.toLower()))
        replaceFirst(text, QStringLiteral("{language_dir}"), QStringLiteral(" dir=\"rtl\" "));
    if (text.contains(u"{owncurrency}")) {
        dm.MoneyFormat(); // the file's own value, put right by the list's copy
        // A LOCALEID of 0, or no GLOBALS row at all, falls back to locale 1033.
        const int lcid = dataFile(dm).scalar(QStringLiteral("SELECT FIRST 1 LOCALEID FROM GLOBALS")).toInt();
        replaceFirst(text, QStringLiteral("{owncurrency}"), htmlEscape(FormatLocaleCurrency(dm, lcid == 0 ? 1033 : lcid, 1)));
    }
    // A new basic record (no OUID) gets today's invoice date, exchange rate 1, and locale and
    // language selects preset from the GLOBALS currency code and default invoice language. Both
    // presets are empty when GLOBALS has no row.
    if (OUID.isEmpty() && TemplateFile.contains(u"EditBasic")) {
        const auto g = dataFile(dm).rows(QStringLiteral("SELECT FIRST 1 CURRCODE, DEFINVLANG FROM GLOBALS"));
        const QString curr = g.isEmpty() ? QString() : g[0][0].toString();
        const QString lang = g.isEmpty() ? QString() : g[0][1].toString();
        replaceFirst(text, QStringLiteral("{orders_inv_date_val}"), kv::Clock::today().toString(QStringLiteral("yyyy-MM-dd")));
        replaceFirst(text, QStringLiteral("{orders_exch_rate_val}"), QStringLiteral("1"));
        if (text.contains(u"{orders_localeid_select}"))
            replaceFirst(text, QStringLiteral("{orders_localeid_select}"),
                         BuildLocaleSelect(dm, QStringLiteral("orders"), QStringLiteral("localeid"), curr, ReadOnly, false));
        if (text.contains(u"{orders_language_select}"))
            replaceFirst(text, QStringLiteral("{orders_language_select}"),
                         BuildLanguageSelect(dm, QStringLiteral("orders"), QStringLiteral("language"), lang, ReadOnly, false));
    }
    if (text.contains(u"{ADMIN START}")) {
        // Administrators keep the guarded content and lose only the markers. Other users lose
        // every line from a start marker to its end marker.
        if (UserIsAdministrator(dataFile(dm), UserID)) {
            text.remove(QStringLiteral("{ADMIN START}"));
            text.remove(QStringLiteral("{ADMIN END}"));
        } else {
            // Splitting on '\n' alone is enough because FillDialogTemplate has already folded all
            // breaks to '\n'.
            QStringList lines = text.split(u'\n');
            adminSections(lines);
            text = lines.join(u'\n');
        }
    }
    if (text.contains(u"{fullcontact_val}")) {
        QString key;
        // The token itself is always removed. When GetTableKeyForType gives a table, its current
        // row, after a locate by LocalID if Unique_ID is empty, supplies Unique_ID for the rest of
        // the fill.
        if (kv::db::Table *t = dm.GetTableKeyForType(TableName, key)) {
            dm.OpenTable(*t);
            if (Unique_ID.isEmpty()) t->locate(key.toUpper(), LocalID);
            if (!LocalID.isEmpty() && !t->isEmpty()) Unique_ID = t->fieldByName(QStringLiteral("UNIQUE_ID")).asString();
        }
        text.replace(QStringLiteral("{fullcontact_val}"), QString());
    }
    text.replace(QStringLiteral("{GetMobiAddrLinks}"), QString());
    if (text.contains(u"{users_in_team}")) text.replace(QStringLiteral("{users_in_team}"), BuildTeamUsersTable(dm, LocalID));
    if (text.contains(u"{logoutMenu}")) {
        const QString file = fileInDataFolder(QStringLiteral("Logout.inc"));
        // A missing Logout.inc throws and names the expected path, so any page with a logout menu
        // fails without it.
        if (file.isEmpty())
            throw std::runtime_error(QStringLiteral("Cannot open file \"%1Logout.inc\"").arg(webDataFolder()).toStdString());
        text.replace(QStringLiteral("{logoutMenu}"), readWholeText(file));
    }
    if (text.contains(u"{languageGrid}")) {
        // The grid is built only when its placeholder appears. The language name shown is the
        // escaped Unique_ID.
        text.replace(QStringLiteral("{translanguage}"), requestText(Unique_ID));
        text.replace(QStringLiteral("{languageGrid}"), languageGrid());
    }
}

void TFill::adminSections(QStringList &lines) {
    bool inside = false;
    for (QString &l : lines) {
        // Cleared lines stay in the list as empty strings, so the line count does not change. A
        // start and end marker on the same line clear just that line, and a start with no end
        // clears to the last line.
        if (!inside && l.contains(u"{ADMIN START}")) inside = true;
        if (inside) {
            const bool end = l.contains(u"{ADMIN END}");
            l.clear();
            if (end) inside = false;
        }
    }
}

QString TFill::languageGrid() {
    // Unique_ID names the target language column, and an empty one gives no grid.
    if (Unique_ID.isEmpty()) return {};
    const QString column = Unique_ID.toUpper();
    // The column is checked against the table's real columns before it is joined into the SQL.
    // ENGLISH is refused because it is the source column, and the error quotes at most 40
    // characters.
    if (!GetLanguageColumns(dm).contains(column) || column == u"ENGLISH")
        throw std::invalid_argument(QStringLiteral("%1 is no language column").arg(Unique_ID.left(40)).toStdString());
    // The grid only reads: no phrase row is ever removed by showing it.
    const auto rows = dm.IBDatabase3.rows(QStringLiteral("SELECT ENGLISH, ") + column + QStringLiteral(" FROM LANGUAGE"));
    const QString uid = requestText(Unique_ID);
    const QString uidUrl = kv::urlEncode(Unique_ID);
    QStringList g;
    g << QStringLiteral("<div class=\"table-responsive\"><table border=\"0\" width=\"100%\" cellspacing=\"1\">")
      << QStringLiteral("<tr>")
      << QStringLiteral("<td width=50%> Copy this to Google Translate - usually at https://translate.google.com<br>")
      << QStringLiteral("<form id=\"Form2\" name=\"Form2\" method=\"post\" action=\"../DialogSet.asp?Dialog=Updating.htm&thetype=LoadFromGoogle&unique_id=") +
             uidUrl + QStringLiteral("&local_id={teams_teamid_val}\" target=\"MyDummy\">")
      << QStringLiteral("<textarea rows=\"2\" name=\"GoogleEnglish\" id=\"GoogleEnglish\" cols=\"20\">");
    // Every English phrase goes into the copy-out box, one per line, in the order the query
    // returns them.
    for (const auto &r : rows) g << requestText(r[0].toString());
    g << QStringLiteral("</textarea></td>") << QStringLiteral("<td>Copy this from Google Translate - After translation<br>")
      << QStringLiteral("<textarea rows=\"2\" name=\"GoogleOther\" id=\"GoogleOther\" cols=\"20\"></textarea></td></tr>")
      << QStringLiteral("</table></div>") << QStringLiteral("<div class=\"table-responsive\"><table align=\"left\">")
      << QStringLiteral("<tr><td>&nbsp; </td><td align=\"center\" class=buttons>")
      << QStringLiteral("<a data-ajax=\"false\"  class=\"positive\" href=\"javascript:submitForm2();\">")
      << QStringLiteral("<span>{Save_lan}</span></a>")
      << QStringLiteral("<a data-ajax=\"false\"  class=\"negative\" href=\"javascript:window.close();\">")
      << QStringLiteral("<span>{Cancel_lan}</span></a> ") << QStringLiteral("</td></tr></table></div>")
      << QStringLiteral("<br><br><p><b>") << QStringLiteral("</b></form>") << QStringLiteral("<hr>")
      << QStringLiteral("<b>Edit the strings below</b>") << QStringLiteral("</p>")
      << QStringLiteral("<form id=\"Form1\" name=\"Form1\" method=\"post\" action=\"../DialogSet.asp?Dialog=Updating.htm&thetype=ModifyLanguage&unique_id=") +
             uidUrl + QStringLiteral("&local_id={teams_teamid_val}\" target=\"MyDummy\">")
      << QStringLiteral("</b><br><div class=\"table-responsive\"><table width=100%><tr><td width=50%><b>English</b></td><td width=50%><b>") +
             uid + QStringLiteral("</b></td><tr>");
    for (const auto &r : rows) {
        const QString en = requestText(r[0].toString());
        // The escaped English phrase is used both as the input's name and as its label, so each
        // posted value is keyed by its phrase.
        g << QStringLiteral("<tr><td>") + en + QStringLiteral("</td><td><input input-sm class=\"form-control\" name=\"") + en +
                 QStringLiteral("\" size=\"45\" maxlength=\"150\" value=\"") + requestText(r[1].toString()) +
                 QStringLiteral("\"></td><tr>");
    }
    g << QStringLiteral("</table></div>");
    return g.join(CRLF) + CRLF;
}

QString TFill::tokenText(const QString &raw, const QString &name, bool &wholeLine) {
    wholeLine = false;
    // The order of checks decides which text a token gets. A name matching none of them falls
    // through and is returned without its braces, so "{foo}" becomes "foo".
    if (name == u"DefaultFields" || name == u"CustomFields")
        return name == SelectedTab ? QStringLiteral(" class=\"selected\" ") : QString();
    if (name == u"customer_profilephoto") {
        wholeLine = true;
        // The photo folder is used only when a data folder is set and Unique_ID passes isSafeName.
        // GetProfilePhotoFile then deletes all but the newest file there, and without a usable
        // file the image comes from ../images/.
        const QString folder = webDataFolder().isEmpty() || !kv::platform::isSafeName(Unique_ID)
                                   ? QString()
                                   : webDataFolder() + QStringLiteral("Addrbooks/default/Communications/") + Unique_ID;
        const QString file = folder.isEmpty() ? QStringLiteral("ProfilePhoto.gif") : GetProfilePhotoFile(folder);
        if (!folder.isEmpty() && QFileInfo::exists(folder + u'/' + file))
            return QStringLiteral("<img src=\"../AddrBooks/default/Communications/") + kv::urlEncode(Unique_ID) + u'/' +
                   kv::urlEncode(file) + QStringLiteral("\" >");
        return QStringLiteral("<img src=\"../images/") + kv::urlEncode(file) + QStringLiteral("\">");
    }
    // The second name normalizes to "maplarge_addr1", so both map tokens give empty text.
    if (name == u"map_addr1" || name == NormalizeTokenName(QStringLiteral("mapLarge_addr1"))) return {};
    if (name == u"customer_customfields_table" || name == u"customer_customfields_tableempty") {
        wholeLine = true;
        return BuildCustomFieldsTable();
    }
    if (name == u"personal_onoff_paytype") {
        wholeLine = true;
        return BuildPayTypeSwitch(dm);
    }
    if (name.toLower() == u"skin") return requestText(Skin);
    // The test uses the raw token because normalization lower-cases the name. GetCaptionText
    // strips the braces itself.
    if (raw.contains(u"_lan}")) return GetCaptionText(dm, raw, Language);
    static const char *const fieldKinds[] = {"_val", "_select", "_list", "_orig", "_tf", "_timeval", "_dateval"};
    // A kind matches anywhere in the name. For example, "orders_localeid_select" is a field token
    // because it contains "_select".
    if (std::any_of(std::begin(fieldKinds), std::end(fieldKinds), [&](const char *k) { return name.contains(QLatin1String(k)); })) {
        QString t = RenderFieldToken(fieldContext(), name).trimmed();
        if (name == u"personal_amount_val") {
            // Text that does not parse as money counts as zero. The sign is flipped unless TransID
            // is an opening balance, so "12.50" shows as "-12.50" for "T1" and as "12.50" for
            // "BBF1".
            auto m = kv::Money::parse(t);
            kv::Money v = m ? *m : kv::Money();
            if (!IsOpeningBalanceTransID(TransID)) v = -v;
            t = v.toFixed(2);
        }
        // No password, nor its stored hash, is ever placed in a page.
        if (name == u"users_password_val" || name == u"users_mpassword_val") t.clear();
        // Text beginning with "1899", and further down text beginning "<Edit" or its escaped form,
        // is blanked.
        if (t.startsWith(u"1899")) t.clear();
        // A new event opened with a start time gets the date part of StartDT in its start field
        // instead of the stored value.
        if (Op == u"new" && raw == u"{events_fstart_val}" && StartDT.isValid())
            t = StartDT.toString(QStringLiteral("yyyy-MM-dd"));
        if (t.startsWith(u"<Edit") || t.startsWith(u"&lt;Edit")) t.clear();
        return t.replace(QChar(0xE000), QStringLiteral("&#57344;"));
    }
    return name;
}

void TFill::linePass(QStringList &lines, QString &includeName, int &includeLine) {
    const int count = lines.size();
    for (int i = 0; i < count; ++i) {
        const QString L = trimControl(lines[i]);
        // When an action is set, a line that is exactly "<html>" after trimming is skipped and
        // left as it is.
        if (L == u"<html>" && !TheAction.isEmpty()) continue;
        if (lines[i].contains(u"{includefile_")) {
            // The name is taken from the thirteenth character on, which is just past
            // "{includefile_" when the line starts with it, up to the first '}'. For example,
            // "{includefile_Footer.inc}" gives "Footer.inc". A later include line replaces the one
            // recorded earlier.
            const int close = L.indexOf(u'}', 13);
            includeName = close < 0 ? L.mid(13) : L.mid(13, close - 13);
            includeLine = i;
            continue;
        }
        QString out, rest = L;
        while (true) {
            const int open = rest.indexOf(u'{');
            const int close = rest.indexOf(u'}');
            // Scanning stops at the first '}' that comes before the next '{'. For example, in "a }
            // {b}" the token {b} is left as written.
            if (open < 0 || close < 0 || close < open) break;
            const QString raw = rest.mid(open, close - open + 1);
            QString text;
            // Cached texts are keyed by the raw token, so "{Skin}" and "{skin}" are looked up and
            // cached apart.
            if (auto it = done.constFind(raw); it != done.constEnd()) {
                text = *it;
            } else {
                bool wholeLine = false;
                text = tokenText(raw, NormalizeTokenName(raw.mid(1, raw.size() - 2)), wholeLine);
                // A whole-line token discards everything before it on the line and everything
                // after it. Its text is not cached, so each occurrence is built again.
                if (wholeLine) {
                    out = text;
                    rest.clear();
                    break;
                }
                done.insert(raw, text);
            }
            out += rest.left(open) + text;
            rest = rest.mid(close + 1);
        }
        const QString result = out + rest;
        // The result is built from the trimmed line, so any line with surrounding blanks is
        // rewritten even when it has no token.
        if (result != lines[i]) lines[i] = result;
    }
}

} // namespace

// The template is read with byte-order-mark detection and split into lines with no placeholder
// filling.
QStringList LoadTemplateLines(const QString &path) { return splitLines(readWholeText(path)); }

void FillDialogTemplate(TDM &dm, const QString &TemplateFile, QStringList &Lines, const QString &TheAction,
                        const QString &Operation, const QString &Unique_ID, const QString &TableName,
                        const QString &SelectedTab, const QString &Skin, const QString &Language,
                        const QString &UserID, const QString &ReadOnly, const QString &MyVars,
                        const QString &LocalID, const QString &TheType, const QString &IssueID) {
    // The four empty braces fill OUID, TransFilter, StartDT and EndDT in member order. TransID and
    // the token cache start empty, so this list must follow any change to the member order.
    TFill f{dm, TemplateFile, TheAction, Operation, Unique_ID, TableName, SelectedTab, Skin, Language, UserID,
            ReadOnly, MyVars, LocalID, TheType, IssueID, {}, {}, {}, {}};

    if (MyVars.contains(u"EditTrans") && MyVars.contains(u"transid=new")) {
        dm.OpenTable(dm.TableAccounts);
        // For a new transaction, the account named by the "option" variable is located so that
        // field tokens read its row.
        dm.TableAccounts.locate(QStringLiteral("ACCOUNTID"), GetTemplateVar(QStringLiteral("option"), MyVars));
    }
    const QString T = GetVarLineValue(MyVars, QStringLiteral("transid"));
    // An existing transaction is located by the LocalID account and the transaction id. That row
    // feeds RenderFieldToken and BuildPayTypeSwitch.
    if (!T.isEmpty() && T != u"new") {
        dm.OpenTable(dm.TablePersonal);
        dm.TablePersonal.locate({QStringLiteral("ACCOUNTID"), QStringLiteral("TRANS_ID")}, {LocalID, T});
    }
    f.Op = T == u"new" ? QStringLiteral("new") : Operation;
    f.TransID = T;

    QStringList names, values;
    SplitVars(MyVars, names, values);
    // The filter is read by position: it is used only when the fourth pair is named "transfilter".
    // A new transaction never gets an OUID.
    if (names.size() >= 3) {
        f.OUID = f.Op == u"new" ? QString() : GetTemplateVar(QStringLiteral("ounique_id"), MyVars);
        if (names.size() > 3 && names[3] == u"transfilter") f.TransFilter = values[3];
    }
    // Exactly two pairs named start and end give the event range. Unreadable dates throw, while a
    // start of "undefined" leaves the range invalid.
    if (names.size() == 2 && names[0] == u"start" && names[1] == u"end" && values[0] != u"undefined") {
        f.StartDT = ParseDateTimeText(values[0]);
        f.EndDT = ParseDateTimeText(values[1]);
    }

    QString text = readWholeText(TemplateFile);
    // Breaks are folded to '\n' before the placeholder pass because the admin-section removal
    // splits on '\n' alone. splitLines then also folds any CRLF the inserted text brought.
    text.replace(CRLF, QStringLiteral("\n")).replace(u'\r', u'\n');
    f.placeholders(text);
    Lines = splitLines(text);

    QString includeName;
    int includeLine = -1;
    f.linePass(Lines, includeName, includeLine);

    for (QString &l : Lines) {
        // The markers are restored only after the line pass, so the validator's {0} and {1} reach
        // the page intact.
        if (l.contains(QChar(0xE000))) l.replace(kProtect0, QStringLiteral("{0}")).replace(kProtect1, QStringLiteral("{1}"));
    }
    if (includeLine >= 0) {
        // The include is filled in only when its name resolves to a regular file inside the data
        // folder. Otherwise the line keeps its token. The file's text goes into that single entry
        // unfilled and may span several lines.
        const QString file = fileInDataFolder(includeName);
        if (!file.isEmpty() && QFileInfo(file).isFile()) Lines[includeLine] = readWholeText(file);
    }
}
