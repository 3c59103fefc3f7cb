/*
 * Builds the shared HTML and SQL pieces of the task pages as plain strings, keeping no state
 * between calls. GetToolbarHTML drives the largest path: it collects lines in one list, writes a
 * view group of seven buttons through AddToolbarButton, then the fixed quick-message, users, theme
 * and clock groups, and joins the lines with CR LF. Captions pass TDM::Translate, and long ones
 * are split by SplitCaption. The literal user conditions quote each trimmed ID themselves, while
 * the bound forms write "?" and append the IDs to the caller's parameter list in the same order,
 * so that list must go to the same query.
 */
#include "pages/PageToolkit.h"
#include "Clock.h"
#include "data/Datamod.h"
#include "data/LiveRows.h"

namespace {

// Line separator of the tool bar and page head; GetToolbarHTML also ends its whole result with
// one.
const QString CRLF = QStringLiteral("\r\n");

// One view button: the caption is translated before it is shown, the icon names an image under
// Images/Small, and the script is written after "javascript:" in the link.
struct TToolButton {
    const char *caption, *icon, *script;
};

// Exactly seven entries, as the view group's loop reads seven; each reloads the task list with the
// status named in its script.
const TToolButton kTaskButtons[] = {
    {"New", "Task.gif", "LoadTasks('New');"},
    {"Not&nbsp;Started", "Contact.gif", "LoadTasks('Not Started');"},
    {"In&nbsp;Progress", "Event.gif", "LoadTasks('In Progress');"},
    {"Completed", "Task.gif", "LoadTasks('Completed');"},
    {"Waiting&nbsp;on&nbsp;someone", "Opportunity.gif", "LoadTasks('Waiting on someone');"},
    {"Deferred", "Note.gif", "LoadTasks('Deferred');"},
    {"All", "Issue.gif", "LoadTasks('All');"},
};

// Also seven entries for the same loop; they appear only when both opportunity rights of the user
// are 1.
const TToolButton kOpportunityButtons[] = {
    {"Abandoned", "Contact.gif", "LoadOpportunities('Abandoned');"},
    {"Lost", "Event.gif", "LoadOpportunities('Lost');"},
    {"Won", "Task.gif", "LoadOpportunities('Won');"},
    {"In&nbsp;Progress", "Opportunity.gif", "LoadOpportunities('In Progress');"},
    {"Not&nbsp;Started", "Note.gif", "LoadOpportunities('Not Started');"},
    {"Suspended", "Issue.gif", "LoadOpportunities('Suspended');"},
    {"All", "Issue.gif", "LoadOpportunities('All');"},
};

// Opens the framed table of one tool bar group; the caller closes it with "</table></div>".
QString groupTable(const QString &width) {
    return QStringLiteral("<div class=\"table-responsive\"><table border=\"0\" width=\"") + width +
           QStringLiteral("\" height=\"100%\" cellspacing=\"0\" cellpadding=\"0\" class=\"GroupIcons\">");
}

// The bottom caption cell of a group; colspan must match the widest row above it, e.g. 3 for the
// three-button rows of the view groups.
QString footerCell(const QString &colspan, const QString &content) {
    return QStringLiteral("<td height=\"10\" colspan=\"") + colspan +
           QStringLiteral("\" align=\"center\" class=\"tdGroupBot\" valign=\"bottom\">") + content + QStringLiteral("</td>");
}

// The user IDs of a comma-separated list, trimmed.
QStringList userIds(const QString &Users) {
    // An empty Users still splits to one empty ID, which the single-user forms below turn into a
    // condition on ''.
    QStringList ids = Users.split(u',');
    for (QString &id : ids) id = id.trimmed();
    return ids;
}

// Quotes text as an SQL string literal by doubling each single quote: it's becomes 'it''s'.
QString sqlLiteral(const QString &text) {
    QString t = text;
    t.replace(u'\'', QStringLiteral("''"));
    return u'\'' + t + u'\'';
}

} // namespace

// ---- captions and buttons ----------------------------------------------------------

QStringList SplitCaption(const QString &caption) {
    // Lengths count QString's UTF-16 units, so a caption of 16 units or fewer is never split.
    const qsizetype L = caption.size();
    if (L <= 16) return {caption};
    const qsizetype m = L / 2;
    qsizetype found = -1;
    // 1-based positions m, m+1, m-1, m+2, m-2, ... up to L-1; never below 1.
    for (qsizetype step = 0; found < 0; ++step) {
        // Both are 1-based positions; at step 0 both equal m, so only forward is tested then, and
        // at equal distance the position right of the middle wins.
        const qsizetype forward = m + step, backward = m - step;
        // Both ends out of range means no blank in positions 1 to L-1, and the loop stops with
        // found still -1.
        if (forward > L - 1 && backward < 1) break;
        // Position p is tested through index p-1. Trace "Send Quick Message" (18 units, m 9):
        // positions 9, 10 and 8 hold letters, and position 11 is the blank, so found is 11.
        if (forward <= L - 1 && caption.at(forward - 1) == u' ') found = forward;
        else if (step > 0 && backward >= 1 && caption.at(backward - 1) == u' ') found = backward;
    }
    if (found < 0) return {caption};
    // Applied to each half after the split, so blanks left inside a half become &nbsp; and that
    // line does not break again.
    auto clean = [](QString part) {
        part.remove(u'-');
        part.replace(u' ', QStringLiteral("&nbsp;"));
        return part;
    };
    // The blank itself is dropped: left(found-1) takes the units before it and mid(found) those
    // after, giving "Send Quick" and "Message" in the trace above.
    return {clean(caption.left(found - 1)), clean(caption.mid(found))};
}

QString GetNobrCaption(TDM &dm, const QString &caption, const QString &language) {
    // Translation comes before splitting, so the split point is chosen on the translated text,
    // whose length may differ from the caption's.
    const QStringList parts = SplitCaption(dm.Translate(caption, language));
    QString html = QStringLiteral("<nobr>") + parts.at(0) + QStringLiteral("</nobr>");
    if (parts.size() > 1) html += QStringLiteral("<br><nobr>") + parts.at(1) + QStringLiteral("</nobr>");
    return html;
}

void AddToolbarButton(TDM &dm, const QString &language, QStringList &lines, const QString &script, const QString &icon,
                      const QString &caption, int &counter, bool flag1, bool flag2, int buttonsPerRow) {
    // A button needs both flags; when either is false nothing is written and counter is left
    // unchanged.
    if (!flag1 || !flag2) return;
    // The first button of a row opens it with "<tr>"; any later one writes "</td>" before its own
    // cell instead.
    lines << (counter == 0 ? QStringLiteral("<tr>") : QStringLiteral("</td>"));
    lines << QStringLiteral("<td align=\"left\" valign=\"top\" nowrap>");
    lines << QStringLiteral("<a class=\"cssmouseover\"  href=\"javascript:") + script + QStringLiteral("\">");
    QString shown = dm.Translate(caption, language);
    shown.replace(u' ', QStringLiteral("&nbsp;"));
    lines << QStringLiteral("<img align=\"left\" border=\"0\" src=\"../../Images/Small/") + icon +
                 QStringLiteral("\">&nbsp;") + shown + QStringLiteral("&nbsp;</a>");
    lines << QStringLiteral("</td>");
    // counter runs 0, 1, ..., buttonsPerRow and back to 0, so each row holds buttonsPerRow + 1
    // buttons: with 2, the seven view buttons open rows at the first, fourth and seventh button.
    if (counter == buttonsPerRow) counter = 0;
    else ++counter;
}

// ---- the tool bar ------------------------------------------------------------------

QString GetToolbarHTML(TDM &dm, const QString &Toolbarname, const QString & /*Skin*/, const QString &Language,
                       const QString &UserID) {
    // Both helpers translate with the request's Language; nobr may split a long translated caption
    // onto two lines.
    auto tr = [&](const char *caption) { return dm.Translate(QLatin1String(caption), Language); };
    auto nobr = [&](const char *caption) { return GetNobrCaption(dm, QLatin1String(caption), Language); };
    QStringList L;
    L << QStringLiteral("<div class=\"table-responsive\"><table border=\"0\" cellspacing=\"0\" cellpadding=\"0\" "
                        "class=\"TableTools\" background=\"../../qImages/ImagesTools/backBlack.jpg\" width=100%>")
      << QStringLiteral("<tr>");

    // Writes one view group: the seven buttons in rows of three, a footer spanning three columns
    // with the "Views" caption, and a blank filler cell after the group.
    auto viewGroup = [&](const QString &cellWidth, const QString &tableWidth, const TToolButton *buttons, bool flag1,
                         bool flag2) {
        L << QStringLiteral("<td valign=\"top\" height=100 width=") + cellWidth + u'>' << groupTable(tableWidth)
          << QStringLiteral("<tr>");
        int counter = 0;
        for (int i = 0; i < 7; ++i)
            AddToolbarButton(dm, Language, L, QLatin1String(buttons[i].script), QLatin1String(buttons[i].icon),
                             QLatin1String(buttons[i].caption), counter, flag1, flag2, 2);
        L << QStringLiteral("</tr>") << QStringLiteral("<tr>") << footerCell(QStringLiteral("3"), tr("Views"))
          << QStringLiteral("</tr>") << QStringLiteral("</table></div>") << QStringLiteral("</td>")
          << QStringLiteral("<td width=\"100%\">&nbsp;</td>");
    };
    // Only these two names add a view group; any other name gets just the common groups that
    // follow.
    if (Toolbarname == u"ToolsTasks") {
        viewGroup(QStringLiteral("300"), QStringLiteral("300"), kTaskButtons, true, true);
    } else if (Toolbarname == u"ToolsOpportunities") {
        // The user's opportunity rights; a user that is not there has none.
        dataFile(dm);
        // At most one USERS row, limited by kv::live::rows(); UserID is bound as a parameter, not
        // written into the text.
        const auto rows = dm.IBDatabase1.rows(
            QStringLiteral("SELECT FIRST 1 ROPPOR, IOPPOR FROM USERS WHERE USERID = ? AND ") + kv::live::rows(), {UserID});
        // A missing user, a NULL or any value other than 1 counts as no right; with either right
        // missing the group still appears, but with no buttons.
        const bool r = !rows.isEmpty() && !rows[0][0].isNull() && rows[0][0].toInt() == 1;
        const bool i = !rows.isEmpty() && !rows[0][1].isNull() && rows[0][1].toInt() == 1;
        viewGroup(QStringLiteral("250"), QStringLiteral("330"), kOpportunityButtons, r, i);
    }

    // From here on every tool bar, whatever its name, gets the same spacer and four groups.
    L << QStringLiteral("<td>&nbsp;</td>");
    // Quick messages.
    L << QStringLiteral("<td valign=\"top\" height=100 width=300>") << groupTable(QStringLiteral("300"))
      << QStringLiteral("<tr>") << QStringLiteral("<td align=\"center\" valign=\"top\">")
      << QStringLiteral("<a class=\"cssmouseover\" href=\"JavaScript:OpenMyWin('../../../../../kv/QuickMessage.asp',"
                        "'MyDialogWindow','width=400,height=480,toolbar=0,scrollbars=yes,resizable=yes ,titlebar=0,"
                        "left=240,top=270',400,480,'centered');\">")
      << QStringLiteral("<img border=\"0\" src=\"../images/ImagesTools/Messenger.gif\"><br>")
      << QStringLiteral("&nbsp;") + nobr("Send Quick Message") + QStringLiteral("&nbsp;</a>") << QStringLiteral("</td>")
      << QStringLiteral("<td width=\"1\" bgcolor=\"#D8DBDE\"></td>") << QStringLiteral("<td align=\"left\" valign=\"top\">")
      << QStringLiteral("<iframe name=\"I1\" src=\"../../../../../kv/Messages.asp\" width=\"100%\" align=\"left\" "
                        "height=\"60\" frameborder=\"no\">") +
             tr("Your browser does not support inline frames or is currently configured not to display inline frames.") +
             QStringLiteral("</iframe>")
      << QStringLiteral("</td>") << QStringLiteral("</tr>") << QStringLiteral("<tr>")
      << footerCell(QStringLiteral("3"), QStringLiteral("&nbsp;") + tr("Quick Messages") + QStringLiteral("&nbsp;</a>"))
      << QStringLiteral("</tr>") << QStringLiteral("</table></div>") << QStringLiteral("</td>");
    // Users.
    L << QStringLiteral("<td valign=\"top\" height=100>") << groupTable(QStringLiteral("100%")) << QStringLiteral("<tr>")
      << QStringLiteral("<td align=\"center\" valign=\"top\">")
      << QStringLiteral("<a class=\"cssmouseover\" href=\"JavaScript:OpenMyWin('../../users.asp','MyDialogWindow',"
                        "'width=300,height=380,toolbar=0,scrollbars=yes,resizable=yes ,titlebar=0,left=240,top=270',"
                        "250,400,'centered');\">")
      << QStringLiteral("<img border=\"0\" src=\"../images/ImagesTools/users.gif\"><br>")
      << QStringLiteral("&nbsp;") + tr("Users") + QStringLiteral("&nbsp;</a>") << QStringLiteral("</td>")
      << QStringLiteral("</tr>") << QStringLiteral("<tr>")
      << footerCell(QStringLiteral("1"), QStringLiteral("<nobr>") + tr("Users") + QStringLiteral("</nobr>"))
      << QStringLiteral("</tr>") << QStringLiteral("</table></div>") << QStringLiteral("</td>");
    // Theme.
    L << QStringLiteral("<td valign=\"top\" height=100>") << groupTable(QStringLiteral("100%")) << QStringLiteral("<tr>")
      << QStringLiteral("<td align=\"center\" valign=\"top\">")
      << QStringLiteral("<form method=\"POST\" action=\"../../PageHome/SetTheme.asp\" target=\"_parent\">")
      << QStringLiteral("<select size=\"1\" name=\"Skin\" id=\"Skin\" style=\"font: 11px Verdana, Arial\">")
      << QStringLiteral("<option selected value=\"Default\">Default</option>") << QStringLiteral("</select><br>")
      << QStringLiteral("</form>") << QStringLiteral("</td>") << QStringLiteral("</tr>") << QStringLiteral("<tr>")
      << footerCell(QStringLiteral("1"), nobr("Theme")) << QStringLiteral("</tr>") << QStringLiteral("</table></div>")
      << QStringLiteral("</td>");
    // Clock.
    L << QStringLiteral("<td valign=\"top\" height=100>") << groupTable(QStringLiteral("100%")) << QStringLiteral("<tr>")
      << QStringLiteral("<td align=\"center\" valign=\"top\" colspan=\"2\">")
      << QStringLiteral("<div align=\"left\">") + nobr("Local Time") + QStringLiteral("&nbsp; </left>")
      << QStringLiteral("<br>") << QStringLiteral("<form name=\"form\">")
      << QStringLiteral("<p><input type=\"text\" class=\"input-sm form-control\" name=\"showTime\" size=\"11\" "
                        "style=\"font: 11px Verdana, Arial\"></p>")
      << QStringLiteral("<input type=\"hidden\" name=\"showMilitary\">")
      << QStringLiteral("<input type=\"hidden\" name=\"showMilitary\" checked>") << QStringLiteral("</form>")
      << QStringLiteral("</div>") << QStringLiteral("</td>") << QStringLiteral("</tr>") << QStringLiteral("<tr>")
      << footerCell(QStringLiteral("2"), nobr("Time")) << QStringLiteral("</tr>") << QStringLiteral("</table></div>")
      << QStringLiteral("</td>");
    // Closing, and the theme select's script.
    L << QStringLiteral("</tr>") << QStringLiteral("</table></div>") << QStringLiteral("<script type=\"text/javascript\">")
      << QStringLiteral("var Skin = document.getElementById(\"Skin\");") << QStringLiteral("Skin.onchange=function(){")
      << QStringLiteral("var chosenoption = Skin.options[Skin.selectedIndex];")
      << QStringLiteral("window.location = \"../../PageHome/SetTheme.asp?Skin=\" + Skin;")
      << QStringLiteral("parent.window.location.reload();") << QStringLiteral("}") << QStringLiteral("</script>");
    // Every line, the last included, ends with CR LF.
    return L.join(CRLF) + CRLF;
}

// ---- page head and table start -------------------------------------------------------

QString GetPageHeaderHTML(const QString &headText, const QString &topMargin, const QString &bgColour,
                          const QString &afterStyle, const QString &bodyAttributes, bool withoutLinkStyles) {
    // headText goes right after the meta element, so anything it holds comes before the style
    // sheet.
    QString s = QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">");
    s += headText;
    s += QStringLiteral("<STYLE type=\"text/css\" title=\"Bright Colours\"> ") + CRLF;
    s += QStringLiteral("TD { font-size : 11px; font-family : Verdana, Arial;border-color:#C4E8FF;} ") + CRLF;
    s += QStringLiteral("P { font-size : 11px; font-family : Verdana, Arial} ") + CRLF;
    s += QStringLiteral("BODY { border-width:0; font-size : 11px; font-family : Verdana, Arial} ") + CRLF;
    // With withoutLinkStyles set, links keep the browser's own colours and underlining.
    if (!withoutLinkStyles) {
        s += QStringLiteral("A:link { color : black; text-decoration: none } ") + CRLF;
        s += QStringLiteral("A:visited { color : black; text-decoration: none } ") + CRLF;
        s += QStringLiteral("A:active { color : red; text-decoration: none } ") + CRLF;
    }
    // afterStyle lands after the style sheet but still inside head, so style rules in it come
    // after the ones above.
    s += QStringLiteral("</STYLE>") + afterStyle + QStringLiteral("</head> ") + CRLF;
    // topMargin, bgColour and bodyAttributes are written into the body tag as given, so callers
    // pass text ready to stand in an HTML attribute.
    s += QStringLiteral("<body topmargin=\"") + topMargin + QStringLiteral("\" leftmargin=\"5\" bgcolor=\"") + bgColour +
         QStringLiteral("\" ") + bodyAttributes +
         QStringLiteral("  rightmargin=\"0\" bottommargin=\"0\" marginwidth=\"0\" marginheight=\"0\"> ") + CRLF;
    s += QStringLiteral("<font face=\"Arial\" >") + CRLF;
    return s;
}

// Only the opening tags are returned; the caller closes both the table and the div.
QString GetTableStartHTML() {
    return QStringLiteral("<div class=\"table-responsive\"><table class=\"table qtable-striped responsive-utilities "
                          "jambo_table bulk_action\"  border=0>");
}

// ---- user conditions ---------------------------------------------------------------

QString GetUserIDFilter(TDM & /*dm*/, const QString &Users) {
    const QStringList ids = userIds(Users);
    // One ID also lets rows whose USERID is five blanks through: "u1" gives (USERID = 'u1') or
    // (USERID = '     ').
    if (ids.size() == 1)
        return QStringLiteral("(USERID = ") + sqlLiteral(ids[0]) + QStringLiteral(") or (USERID = '     ')");
    // Two or more IDs get no five-blank alternative: " u1, u2" gives (USERID = 'u1') or (USERID =
    // 'u2').
    QStringList parts;
    for (const QString &id : ids) parts << QStringLiteral("(USERID = ") + sqlLiteral(id) + u')';
    return parts.join(QStringLiteral(" or "));
}

QString GetUserIDInList(const QString &Users) {
    const QStringList ids = userIds(Users);
    // The test is on the untrimmed text, so an empty list yields an empty IN list, while a list of
    // only blanks yields IN ('').
    if (Users.isEmpty()) return QStringLiteral(" USERID IN () ");
    QStringList quoted;
    for (const QString &id : ids) quoted << sqlLiteral(id);
    return QStringLiteral(" USERID IN (") + quoted.join(u',') + QStringLiteral(") ");
}

QString UserIDFilterBound(const QString &Users, QVariantList &params) {
    const QStringList ids = userIds(Users);
    // Same shape as GetUserIDFilter: the five blanks stay a literal, and only the user IDs become
    // parameters, in list order.
    if (ids.size() == 1) {
        params << ids[0];
        return QStringLiteral("(USERID = ?) or (USERID = '     ')");
    }
    QStringList parts;
    for (const QString &id : ids) {
        params << id;
        parts << QStringLiteral("(USERID = ?)");
    }
    return parts.join(QStringLiteral(" or "));
}

QString UserIDInListBound(const QString &Users, QVariantList &params) {
    // An empty list names no user: a condition no row meets.
    if (Users.isEmpty()) return QStringLiteral(" 1 = 0 ");
    // A non-empty but blank Users still names one user, the empty ID. One "?" per ID, each
    // appended to params in order: "u1,u2" gives " USERID IN (?,?) " with u1 and u2 added.
    QStringList marks;
    for (const QString &id : userIds(Users)) {
        params << id;
        marks << QStringLiteral("?");
    }
    return QStringLiteral(" USERID IN (") + marks.join(u',') + QStringLiteral(") ");
}

// ---- day groups --------------------------------------------------------------------

QString GetDateGroupCaption(TDM &dm, const QString &Language, const QDateTime &moment) {
    // Stays the caption for an invalid moment and for any distance outside every range below.
    const char *caption = "Unknown dates";
    if (moment.isValid()) {
        // Positive for past dates: a moment three days before today gives 3, "Last 7 days"; one
        // day ahead gives -1, "Tomorrow". Only the date counts, not the time of day.
        const qint64 d = moment.date().daysTo(kv::Clock::today());
        if (d == 0) caption = "Today";
        else if (d == 1) caption = "Yesterday";
        else if (d >= 2 && d <= 6) caption = "Last 7 days";
        else if (d >= 7 && d <= 13) caption = "Last 14 days";
        else if (d >= 14 && d <= 9999999) caption = "Older than 14 days";
        else if (d == -1) caption = "Tomorrow";
        else if (d >= -6 && d <= -2) caption = "Next 7 days";
        else if (d >= -13 && d <= -7) caption = "Next 14 days";
        else if (d >= -9999999 && d <= -14) caption = "Future";
    }
    // Each caption is an English key looked up through TDM::Translate with the caller's Language.
    return dm.Translate(QLatin1String(caption), Language);
}
