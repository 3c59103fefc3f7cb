/*
 * Builds the calendar pages and feeds of the web server as text: the HTML calendar list with its
 * popup functions, the JSON event feed for the calendar widget, Google source entries, the
 * subscription table, badge counts, and the handler that moves, resizes, adds or deletes an event.
 * Rights come from ReadCalendarUser and the owns, sees and changes helpers, which are checked for
 * each calendar row. The event feed selects the rows in a range, expands recurring events, sorts
 * them in memory and writes each one the user may see. UpdateCalendarEvent runs all its reads and
 * writes inside one transaction.
 */
#include "finance/CalendarPages.h"
#include "data/CalendarAccess.h"
#include "data/EventRecurrence.h"
#include "data/EventStore.h"
#include "data/AspVars.h"
#include "Clock.h"
#include "data/Datamod.h"
#include "Escape.h"
#include "data/LiveRows.h"
#include "Transaction.h"
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <stdexcept>

using kv::htmlEscape;
using kv::jsEscape;
using kv::urlEncode;

// Refusals are given back as the reply text rather than raised.
const QString CalendarRefusedText = QStringLiteral("Error: This calendar cannot be changed by this user");
const QString CalendarEventRefusedText = QStringLiteral("Error: This event cannot be changed by this user");
const QString CalendarOptionsText = QStringLiteral(
    "minTime:     \"1:0\", maxTime:     \"18:30\", slotMinutes: 30, firstDay:    1, weekends:    true, ");

namespace {

// The list page's lines are joined with this; the feeds use a lone "\r" instead.
const QString CRLF = QStringLiteral("\r\n");

using TCalUser = TCalendarUser;
using TCalendar = TCalendarRow;

// Reads every calendar of every user; filtering by user happens per section. The CALID tie-break
// keeps calendars of equal name in a fixed order.
QVector<TCalendar> readCalendars(TDM &dm) {
    QVector<TCalendar> out;
    for (const auto &r : dm.IBDatabase1.rows(QStringLiteral("SELECT ") + CalendarRowColumns +
                                             QStringLiteral(" FROM RESOURCE ORDER BY RESNAME, CALID")))
        out << CalendarRowOf(r);
    return out;
}

// A colour for a style attribute: "#" with hex digits, or a colour name;
// anything else gives no colour.
QString cssColor(const QString &color) {
    // "#1a2b3c" and "navy" pass; text such as "red;background:url(x)" fails and gives an empty
    // colour, so it never reaches the style attribute.
    static const QRegularExpression ok(QStringLiteral("^(#[0-9A-Fa-f]{3,8}|[A-Za-z]{1,30})$"));
    return ok.match(color).hasMatch() ? color : QString();
}

// A JS string argument inside a double-quoted HTML attribute.
QString jsArg(const QString &text) { return u'\'' + htmlEscape(jsEscape(text)) + u'\''; }

// ---- the calendar list page ----

// A function that opens page in the centred popup "newWin".
QString popup(const QString &signature, const QString &url, int w, int h, bool scrollbars = false) {
    // The popup is centred on the screen: with 1920 px free and w = 600, left is 960 - 300 = 660.
    // Each call reuses the window named "newWin", and winReload gives the popup a handle to the
    // page that opened it.
    return QStringLiteral("function %1 {").arg(signature) + CRLF +
           QStringLiteral("  var w = %1; var h = %2;").arg(w).arg(h) + CRLF +
           QStringLiteral("  var left = (screen.availWidth/2)-(w/2); var top = (screen.availHeight/2)-(h/2);") + CRLF +
           QStringLiteral("  var newWin = window.open(%1, \"newWin\", \"resizable=yes,scrollbars=%2,location=0,width=\" + w + "
                          "\",height=\" + h + \",left=\" + left + \",top=\" + top);")
               .arg(url, scrollbars ? QStringLiteral("yes") : QStringLiteral("no")) +
           CRLF + QStringLiteral("  newWin.winReload = self.window;") + CRLF + QStringLiteral("  newWin.focus();") + CRLF +
           QStringLiteral("}");
}

void AddCalendarPageHead(QStringList &page, const QString &Skin) {
    // The skin name is URL-encoded and then HTML-escaped, so a name with spaces or quotes stays
    // one path segment inside the attribute.
    const QString skin = htmlEscape(QStringLiteral("../Skins/") + urlEncode(Skin));
    page << QStringLiteral("<html>") << QStringLiteral("<head>")
         << QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">")
         << QStringLiteral("<link href=\"%1/Calendarstyle.css\" rel=\"stylesheet\" type=\"text/css\">").arg(skin)
         << QStringLiteral("<!--[if lte IE 6]>")
         << QStringLiteral("<link href=\"%1/CalendarstyleIE6.css\" rel=\"stylesheet\" type=\"text/css\">").arg(skin)
         << QStringLiteral("<![endif]-->")
         << QStringLiteral("<link href=\"%1/Buttonstyle.css\" rel=\"stylesheet\" type=\"text/css\">").arg(skin)
         << QStringLiteral("<script type=\"text/javascript\" src=\"../../../../../kv/mobi/MenuFuncs.js\"></script>")
         << QStringLiteral("<script type=\"text/javascript\">")
         << QStringLiteral("function toggle_visibility(id) {") << QStringLiteral("  var e = document.getElementById(id);")
         << QStringLiteral("  if (e.style.display == 'block') e.style.display = 'none'; else e.style.display = 'block';")
         << QStringLiteral("}")
         << QStringLiteral("function ReloadFrame() { parent.document.getElementById(\"rightframe\").contentWindow.location.reload(); }")
         << QStringLiteral("function ReloadRow() { window.location.reload(); }")
         << QStringLiteral("function ReloadRowRaw(u,i,r,o) { }")
         << popup(QStringLiteral("DeleteCalendar(calid, calname)"),
                  QStringLiteral("\"../PageCalendar/DeleteCalendar.asp?calid=\" + encodeURIComponent(calid) + \"&calname=\" + "
                                 "encodeURIComponent(calname)"),
                  600, 220)
         << popup(QStringLiteral("NewCalendar()"), QStringLiteral("\"../PageCalendar/EditCalendar.asp?operation=\" + \"New\""), 600, 330)
         << popup(QStringLiteral("NewGoogleCalendar()"),
                  QStringLiteral("\"../PageCalendar/EditGoogleCalendar.asp?operation=\" + \"New\""), 600, 220)
         << popup(QStringLiteral("GoogleHelp()"), QStringLiteral("\"../Help/UserManual/GoogleCalendars.html\""), 800, 620)
         << popup(QStringLiteral("SubscribeCalendar()"),
                  QStringLiteral("\"../PageCalendar/SubscribeCalendar.asp?operation=\" + \"New\""), 370, 650, true)
         << popup(QStringLiteral("EditCalendar(calid)"),
                  QStringLiteral("\"../PageCalendar/Editcalendar.asp?calid=\" + encodeURIComponent(calid) + \"&operation=\" + \"Edit\""),
                  600, 330)
         << QStringLiteral("function CalendarActive(calid) { window.opener.parent.location.reload(); }")
         << popup(QStringLiteral("EditCalendarPublic(calid)"),
                  QStringLiteral("\"../PageCalendar/EditcalendarPublic.asp?calid=\" + encodeURIComponent(calid) + \"&operation=\" + \"Edit\""),
                  600, 280)
         << popup(QStringLiteral("EditCalendarGoogle(calid)"),
                  QStringLiteral("\"../PageCalendar/EditGooglecalendar.asp?calid=\" + encodeURIComponent(calid) + \"&operation=\" + \"Edit\""),
                  600, 280)
         << popup(QStringLiteral("SettingsCalendar()"),
                  QStringLiteral("\"../PageCalendar/SettingsCalendar.asp?operation=\" + \"New\""), 600, 320)
         << QStringLiteral("function Refresh() { parent.location.reload(); }")
         << QStringLiteral("function LoadTheCal() { parent.document.getElementById(\"rightframe\").src = "
                           "\"../../../../kv/PageCalendar/fullcalendar/fullmonth/weektot.asp\"; }")
         << QStringLiteral("</script>")
         << QStringLiteral("<link href=\"%1/ButtonStyle.css\" rel=\"stylesheet\" type=\"text/css\">").arg(skin)
         << QStringLiteral("</head>") << QStringLiteral("<body bgcolor=\"#FFFFFF\" onload=\"LoadTheCal()\">");
}

// onclick and title go into the attributes as they are; callers pass fixed text or jsArg output
// only.
QString iconLink(const QString &onclick, const QString &image, const QString &title) {
    return QStringLiteral("<a class=\"calmouseover\" href=\"#\" onclick=\"%1; return false;\"><img src=\"%2\" border=\"0\" "
                          "title=\"%3\"></a>")
        .arg(onclick, image, title);
}

// The three sections of the list page, written in this order.
enum class TSection { Mine, Corvenhall, Google };

void AddCalendarSection(QStringList &page, TDM &dm, const TCalUser &u, const QVector<TCalendar> &calendars,
                        TSection section) {
    // The header row with the settings and refresh icons stands only above the first section.
    if (section == TSection::Mine)
        page << QStringLiteral("<table class=\"AllCalendars\" width=\"100%\"><tr><td class=\"AllCalendars\">All Calendars</td>"
                               "<td align=\"right\">") +
                    iconLink(QStringLiteral("SettingsCalendar()"), QStringLiteral("../Images/settings.gif"),
                             QStringLiteral("Click here to edit settings")) +
                    u' ' +
                    iconLink(QStringLiteral("Refresh()"), QStringLiteral("../Images/Refresh.gif"),
                             QStringLiteral("Click here to refresh calendar")) +
                    QStringLiteral("</td></tr></table>");
    QString title, add;
    const QString addImage = QStringLiteral("../Images/add2.gif");
    switch (section) {
    case TSection::Mine:
        title = QStringLiteral("My Calendars");
        add = iconLink(QStringLiteral("NewCalendar()"), addImage, QStringLiteral("Click here to create a new calendar"));
        break;
    case TSection::Corvenhall:
        title = QStringLiteral("Corvenhall Calendars");
        add = iconLink(QStringLiteral("SubscribeCalendar()"), addImage,
                       QStringLiteral("Click here to subscribe to public calendars"));
        break;
    case TSection::Google:
        title = QStringLiteral("Google Calendars");
        add = iconLink(QStringLiteral("NewGoogleCalendar()"), addImage, QStringLiteral("Click here to add a Google calendar")) +
              u' ' + iconLink(QStringLiteral("GoogleHelp()"), QStringLiteral("../Images/help.gif"), QStringLiteral("Help"));
        break;
    }
    page << QStringLiteral("<br>") << QStringLiteral("<table class=\"CalendarMonth\" width=\"100%\">")
         << QStringLiteral("<tr><td class=\"WeekDayName\" colspan=\"3\">%1</td><td class=\"WeekDayName\">%2</td></tr>").arg(title, add);

    // Each calendar lands in at most one section: the user's own are split by whether they carry a
    // URL (Google), and the middle section takes only calendars the user sees but does not own.
    for (const TCalendar &c : calendars) {
        bool kept = false;
        switch (section) {
        case TSection::Mine: kept = OwnsCalendar(u, c) && c.url.isEmpty(); break;
        case TSection::Google: kept = OwnsCalendar(u, c) && !c.url.isEmpty(); break;
        case TSection::Corvenhall: kept = SeesCalendar(u, c) && !OwnsCalendar(u, c); break;
        }
        if (!kept) continue;
        QString row = QStringLiteral("<tr><td><span style=\"background-color:%1\">%2</span></td>")
                          .arg(cssColor(c.color), htmlEscape(c.name));
        // Calendars of the middle section get no edit icon; their edit cell stays empty.
        const QString edit = section == TSection::Mine     ? QStringLiteral("EditCalendar")
                             : section == TSection::Google ? QStringLiteral("EditCalendarGoogle")
                                                           : QString();
        row += QStringLiteral("<td>") +
               (edit.isEmpty() ? QString()
                               : iconLink(edit + u'(' + jsArg(c.calid) + u')', QStringLiteral("../images/Edit.gif"),
                                          QStringLiteral("Click here to edit calendar"))) +
               QStringLiteral("</td>");
        // The icon is green only when ACTIVE is 1; 0 or any other value shows red.
        row += QStringLiteral("<td><a class=\"calmouseover\" href=\"%1\"><img src=\"../images/%2\" border=\"0\" "
                              "title=\"Click here to activate/deactivate calendar\"></a></td>")
                   .arg(htmlEscape(QStringLiteral("../../kv/PageCalendar/CalendarActive.asp?calid=") + urlEncode(c.calid)),
                        c.active == 1 ? QStringLiteral("RobotGreen.gif") : QStringLiteral("RobotRed.gif"));
        // The middle section has no delete icon, since those calendars belong to others.
        row += QStringLiteral("<td>") +
               (section == TSection::Corvenhall
                    ? QString()
                    : iconLink(QStringLiteral("DeleteCalendar(") + jsArg(c.calid) + u',' + jsArg(c.name) + u')',
                               QStringLiteral("../images/Delete.gif"), QStringLiteral("Click here to delete calendar"))) +
               QStringLiteral("</td></tr>");
        page << row;
    }
    page << QStringLiteral("</table>");
}

const QString kSpacer = QStringLiteral("<div class=\"table-responsive\"><table><tr><td>&nbsp;</td></tr></table></div>");

// The user and the calendars are read once and shared by all three sections.
QString BuildCalendarList(TDM &dm, const QString &Skin, const QString &UserID) {
    const TCalUser u = ReadCalendarUser(dm, UserID);
    const QVector<TCalendar> calendars = readCalendars(dm);
    QStringList page;
    AddCalendarPageHead(page, Skin);
    AddCalendarSection(page, dm, u, calendars, TSection::Mine);
    page << kSpacer;
    AddCalendarSection(page, dm, u, calendars, TSection::Corvenhall);
    page << kSpacer;
    AddCalendarSection(page, dm, u, calendars, TSection::Google);
    page << QStringLiteral("</body>") << QStringLiteral("</html>");
    return page.join(CRLF);
}

// ---- the event feed ----

qint64 wholeSeconds(const char *name, const QString &text) {
    // " 1700000000 " reads after trimming; "1.5" or an empty text throws, naming the parameter and
    // at most 40 characters of the text.
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw std::invalid_argument(
            QStringLiteral("%1: '%2' is not a whole number").arg(QLatin1String(name), text.left(40)).toStdString());
    return n;
}

QString widgetTime(const QDateTime &t) {
    // Seconds are always written as 00, so 09:15:42 becomes T09:15:00; an invalid time gives an
    // empty string.
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:00")) : QString();
}

// The event columns the feed writes, then the calendar's.
const QString kEventSelect = QStringLiteral(
    "SELECT E.EVENTID, E.FSTART, E.FINISH, E.ALLDAY, E.CAPTION, E.MESS, R.RESCOLOR, R.CALID, R.ALLOWMODS, R.USERID, "
    "R.PUBLIC, E.RRULE "
    "FROM EVENTS E JOIN RESOURCE R ON R.CALID = E.CALID WHERE R.ACTIVE = 1 AND ") + EventsInRangeCondition() + u' ';

// The parameters of kEventSelect, then the user's ID.
QVariantList eventParams(const TEventRange &range, const QString &userId) {
    // The order matches the placeholders: the range condition's first, then the user test that
    // GetEventsJSON appends.
    QVariantList p = EventsInRangeParams(range.Start, range.End);
    p << userId;
    return p;
}

// One row per occurrence whose time overlaps the range (one that began before
// it and ends inside it included): a recurring event's rule (RRULE) is
// expanded, each occurrence keeping the event's length.
QVector<QVariantList> occurrences(const QVector<QVariantList> &rows, const TEventRange &range) {
    QVector<QVariantList> out;
    out.reserve(rows.size());
    for (const QVariantList &r : rows) {
        const QDateTime start = r.value(1).toDateTime(), finish = r.value(2).toDateTime();
        // The length is in seconds and is 0 when either end is missing.
        const qint64 length = start.isValid() && finish.isValid() ? start.secsTo(finish) : 0;
        const QDateTime end = EventEnd(start, finish, r.value(3).toInt() == 1);
        for (const QDateTime &at : OverlappingStarts(r.value(11).toString(), start, end, range.Start, range.End)) {
            QVariantList o = r;
            // Each occurrence replaces the start and shifts the finish by the same length: an
            // event from 10:00 to 11:30 (5400 s) repeated a week later ends at 11:30 that day. A
            // row without a finish keeps its invalid finish.
            o[1] = at;
            if (finish.isValid()) o[2] = at.addSecs(length);
            out << o;
        }
    }
    return out;
}

// Event rows in the order of FSTART, then EVENTID. Sorted here rather than
// by the engine, whose sort of the wide rows (MESS, CAPTION) spills to disk.
QVector<QVariantList> byStart(const QVector<QVariantList> &rows) {
    struct TKey {
        qint64 start;
        QString id;
        int row;
    };
    std::vector<TKey> keys;
    keys.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const QDateTime t = rows[i].value(1).toDateTime();
        // The key is the Julian day times 86,400,000 plus the milliseconds of the day, so rows
        // compare by calendar date and wall-clock time with no time-zone conversion; equal starts
        // fall back to the EVENTID text.
        keys.push_back({t.date().toJulianDay() * 86400000LL + t.time().msecsSinceStartOfDay(), rows[i].value(0).toString(), i});
    }
    std::sort(keys.begin(), keys.end(),
              [](const TKey &a, const TKey &b) { return a.start != b.start ? a.start < b.start : a.id < b.id; });
    QVector<QVariantList> out;
    out.reserve(rows.size());
    for (const TKey &k : keys) out << rows[k.row];
    return out;
}

void AddEventsJSON(QString &text, int &count, const QVector<QVariantList> &rows, const TCalUser &u) {
    // The 400 characters per row are only a size estimate for a single reservation.
    text.reserve(text.size() + rows.size() * 400);
    for (const QVariantList &r : rows) {
        // Only the calendar columns 7 to 10 are filled, which are the ones the right checks read
        // here.
        TCalendar calendar;
        calendar.calid = r.value(7).toString().trimmed();
        calendar.allowMods = r.value(8).toInt();
        calendar.userid = r.value(9).toString().trimmed();
        calendar.isPublic = r.value(10).toInt();
        // An event the user may not see is skipped and not counted.
        if (!SeesEventsOf(u, calendar)) continue;
        const bool editable = ChangesEventsOf(u, calendar);
        const QString color = kv::jsonScriptString(r.value(6).toString().trimmed());
        // The description is HTML-escaped before CRLF becomes <br>, so the inserted tags survive
        // while the user's text cannot add tags; a lone LF stays as it is.
        QString description = htmlEscape(r.value(5).toString());
        description.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
        // count runs across both calls in GetEventsJSON, so a separator comes before every object
        // but the first of the whole array.
        if (count > 0) text += QLatin1String(",\r");
        text += QLatin1String("{\"EventsID\":");
        text += kv::jsonScriptString(r.value(0).toString());
        text += QLatin1String(",\"start\":");
        text += kv::jsonScriptString(widgetTime(r.value(1).toDateTime()));
        text += QLatin1String(",\"end\":");
        text += kv::jsonScriptString(widgetTime(r.value(2).toDateTime()));
        text += QLatin1String(",\"allDay\":");
        // allDay is true only when ALLDAY is 1.
        text += r.value(3).toInt() == 1 ? QLatin1String("true") : QLatin1String("false");
        text += QLatin1String(",\"url\":\"\",\"editable\":");
        text += editable ? QLatin1String("true") : QLatin1String("false");
        text += QLatin1String(",\"backgroundColor\":");
        text += color;
        text += QLatin1String(",\"borderColor\":");
        text += color;
        text += QLatin1String(",\"title\":");
        text += kv::jsonScriptString(r.value(4).toString());
        text += QLatin1String(",\"contact\":\"\",\"description\":");
        text += kv::jsonScriptString(description);
        text += u'}';
        ++count;
    }
}

// page goes into the link unescaped and comes only from fixed callers; the text is pipe-escaped
// because the badges reply is a pipe-separated record.
QString itemLink(const QString &page, const QString &text) {
    return QStringLiteral("<li><a  onclick=\"ShowLoadMsg(); return true;\"  href=\"../../../../gen/Tabmain.asp?thepage=%1\" "
                          "style=\"text-align:left\"><span>")
               .arg(page) +
           kv::pipeFieldEscape(text) + QStringLiteral("</span></a></li>");
}

} // namespace

QString GetCalendarsPage(TDM &dm, const QString &Skin, const QString &, const QString &, const QString &UserID) {
    return BuildCalendarList(dm, Skin, UserID);
}

QString ToggleCalendarActive(TDM &dm, const QString &Calid, const QString &Skin, const QString &, const QString &,
                             const QString &UserID) {
    // A calendar the user sees he may show or hide.
    const QString calid = Calid.trimmed();
    // Showing or hiding needs only the See right, not Change.
    if (CalendarAccess(dm, calid, UserID, TCalendarRight::See) != TRowAccess::Allowed) return CalendarRefusedText;
    // One statement: two toggles at once both count.
    dm.IBDatabase1.execute(
        QStringLiteral("UPDATE RESOURCE SET ACTIVE = CASE WHEN ACTIVE = 1 THEN 0 ELSE 1 END WHERE CALID = ?"), {calid});
    // The list page is rebuilt after the update so the reply shows the new state.
    return BuildCalendarList(dm, Skin, UserID);
}

TEventRange EventRange(const QString &calStart, const QString &calEnd) {
    // With no start, the range is 3000 days on each side of now and calEnd is ignored; with a
    // start, an empty calEnd throws.
    if (calStart.isEmpty()) {
        const QDateTime now = kv::Clock::now();
        return {now.addDays(-3000), now.addDays(3000)};
    }
    // Seconds read as a calendar day and time, with no time-zone shift.
    auto at = [](qint64 seconds) {
        // The seconds are read as UTC, and then the date and time are copied into a local-time
        // value: 3600 gives 01:00 of the epoch day on the local clock, whatever the zone.
        const QDateTime utc = QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC).addSecs(seconds);
        return QDateTime(utc.date(), utc.time());
    };
    const qint64 start = wholeSeconds("calStart", calStart);
    const qint64 end = wholeSeconds("calEnd", calEnd);
    return {at(start), at(end)};
}

QString GetEventsJSON(TDM &dm, const QString &calStart, const QString &calEnd, const QString &UserID) {
    const TEventRange range = EventRange(calStart, calEnd);
    const TCalUser u = ReadCalendarUser(dm, UserID);
    QString text = QStringLiteral("[");
    int count = 0;
    // A blank user ID gets the empty array "[]\r".
    if (!u.id.isEmpty()) {
        // Own calendars come first and subscribed public calendars of others second; each part is
        // sorted by itself, so the array is not in start order across the two.
        AddEventsJSON(text, count,
                      byStart(occurrences(
                          dm.IBDatabase1.rows(kEventSelect + QStringLiteral("AND R.USERID = ?"), eventParams(range, u.id)),
                          range)),
                      u);
        // The second query runs only when the user's subscription list is not blank.
        if (!u.subscribed.trimmed().isEmpty())
            AddEventsJSON(text, count,
                          byStart(occurrences(
                              dm.IBDatabase1.rows(
                                  kEventSelect + QStringLiteral("AND R.PUBLIC = 1 AND (R.USERID IS NULL OR R.USERID <> ?)"),
                                  eventParams(range, u.id)),
                              range)),
                          u);
    }
    text += QStringLiteral("]\r");
    return text;
}

QString GetEventSources(TDM &dm, const QString &calStart, const QString &calEnd, const QString &UserID) {
    // Same feed as GetEventsJSON under a second name.
    return GetEventsJSON(dm, calStart, calEnd, UserID);
}

QString GetGoogleEventSources(TDM &dm, const QString &UserID) {
    // No user row is read: only the trimmed ID is filled in.
    const TCalUser u{UserID.trimmed(), {}};
    QString text;
    for (const TCalendar &c : readCalendars(dm)) {
        // Only the user's own calendars that are active and carry a URL become sources.
        if (!OwnsCalendar(u, c) || c.url.isEmpty() || c.active != 1) continue;
        // Every entry, the last included, ends with "},\r"; the reply is empty when no calendar
        // qualifies.
        text += QStringLiteral("\r{\r") + QStringLiteral("url: \"") + jsEscape(c.url) + QStringLiteral("\",\r") +
                QStringLiteral("ignoreTimezone: \"true\",\r") + QStringLiteral("color: \"") + jsEscape(c.color) +
                QStringLiteral("\",\r") + QStringLiteral("textColor: \"black\"\r") + QStringLiteral("},\r");
    }
    return text;
}

QString GetCalendarSettings(TDM &dm, const QString &UserID) {
    const QString id = UserID.trimmed();
    // Defaults are written only to a live row whose CALMINHRS is null or blank, so stored settings
    // are never overwritten; a blank user ID skips the update.
    if (!id.isEmpty())
        dm.IBDatabase1.execute(
            QStringLiteral("UPDATE USERS SET CALMINHRS = '08', CALMAXHRS = '17', CALMINMIN = '00', CALMAXMIN = '00', "
                           "CALSLOTMIN = '30', CALDAYONE = 0 WHERE USERID = ? AND " KV_LIVE_ROWS
                           " AND (CALMINHRS IS NULL OR TRIM(CALMINHRS) = '')"),
            {id});
    // The reply is the fixed option text, whatever the row holds.
    return CalendarOptionsText;
}

QString GetDraggableEvents() {
    QStringList lines{QStringLiteral("<div id=\"external-events\">"), QStringLiteral("<h4>Draggable Events</h4>")};
    // Five fixed sample items, "My Event 1" to "My Event 5".
    for (int n = 1; n <= 5; ++n) lines << QStringLiteral("<div class=\"external-event\">My Event %1</div>").arg(n);
    lines << QStringLiteral("</div>");
    return lines.join(u'\r');
}

QString GetDraggableContacts() {
    QString s = GetDraggableEvents();
    // The replacement matches the exact markup GetDraggableEvents writes for the second item; any
    // change to that markup leaves it uncoloured.
    s.replace(QStringLiteral("<div class=\"external-event\">My Event 2</div>"),
              QStringLiteral("<div class=\"external-event\" style=\"background:#360\">My Event 2</div>"));
    return s;
}

QString GetSubscribeCalendarsTable(TDM &dm, const QString &UserID) {
    const TCalUser u = ReadCalendarUser(dm, UserID);
    QString text = QStringLiteral("<div class=\"table-responsive\"><table border=\"0\" >"
                                 "<tr><td><b>Calendar</b></td><td ><b>Owner</b></td><td><b>Subscribe to calendar</b></td></tr>");
    // The LEFT JOIN keeps public calendars whose owner is missing or not live, with an empty owner
    // name.
    const auto rows = dm.IBDatabase1.rows(
        QStringLiteral("SELECT R.CALID, R.RESNAME, R.USERID, U.USERNAME FROM RESOURCE R LEFT JOIN USERS U ON U.USERID = R.USERID "
                       "AND " KV_LIVE("U") " WHERE R.PUBLIC = 1 ORDER BY R.RESNAME, R.CALID"));
    for (const QVariantList &r : rows) {
        TCalendar calendar;
        calendar.calid = r.value(0).toString().trimmed();
        calendar.userid = r.value(2).toString().trimmed();
        // The query picks public rows only, so isPublic is 1 for each; the user's own calendars
        // are left out.
        calendar.isPublic = 1;
        const QString &calid = calendar.calid;
        if (OwnsCalendar(u, calendar)) continue;
        text += QStringLiteral("<tr><td>") + htmlEscape(r.value(1).toString()) + QStringLiteral("</td> ") +
                QStringLiteral("<td align=center>") + htmlEscape(r.value(3).toString()) + QStringLiteral("</td>") +
                QStringLiteral("<td align=center><input type=\"checkbox\" class=\"input-sm form-control\" name=\"") +
                htmlEscape(calid) + QStringLiteral("\" value=\"true\"") +
                (SubscribesTo(u, calendar) ? QStringLiteral(" checked") : QString()) + QStringLiteral("></td>") +
                QStringLiteral("</tr>");
    }
    return text + QStringLiteral("</table></div>");
}

QString GetBadgesText(TDM &dm, const QString &UserID) {
    const QString id = UserID.trimmed();
    qint64 events = 0, tasks = 0;
    QString eventItems, taskItems;
    if (!id.isEmpty()) {
        // The counts cover all of the user's events and tasks, while the lists hold the newest
        // ten; NULLS LAST puts undated rows at the end and the ID breaks ties.
        events = dm.IBDatabase1.scalar(QStringLiteral("SELECT COUNT(*) FROM EVENTS WHERE USERID = ?"), {id}).toLongLong();
        tasks = dm.IBDatabase1.scalar(QStringLiteral("SELECT COUNT(*) FROM TASKPAD WHERE USERID = ?"), {id}).toLongLong();
        for (const auto &r : dm.IBDatabase1.rows(
                 QStringLiteral("SELECT FIRST 10 CAPTION FROM EVENTS WHERE USERID = ? ORDER BY FSTART DESC NULLS LAST, EVENTID"),
                 {id}))
            eventItems += itemLink(QStringLiteral("events"), r.value(0).toString());
        for (const auto &r : dm.IBDatabase1.rows(
                 QStringLiteral("SELECT FIRST 10 SUBJECT FROM TASKPAD WHERE USERID = ? ORDER BY DUEDATE DESC NULLS LAST, TASK_ID"),
                 {id}))
            taskItems += itemLink(QStringLiteral("tasks"), r.value(0).toString());
    }
    // The reply is events|0|tasks|event items||task items; a blank user gives "0|0|0|||", and the
    // second field is always 0.
    return QString::number(events) + QStringLiteral("|0|") + QString::number(tasks) + u'|' + eventItems + QStringLiteral("||") +
           taskItems;
}

QString UpdateCalendarEvent(TDM &dm, const QString &id, const QString &title, const QString &dayDelta,
                            const QString &minuteDelta, const QString &Action, const QString &UserID) {
    // Both deltas are read before the transaction starts, so no database work runs ahead of them.
    const int days = WholeNumberVar(QStringLiteral("dayDelta"), dayDelta);
    const int minutes = WholeNumberVar(QStringLiteral("minuteDelta"), minuteDelta);
    const TCalUser u = ReadCalendarUser(dm, UserID);
    const bool deleting = Action == u"Delete";
    return kv::db::runInTransaction(dm.IBDatabase1, [&]() -> QString {
        QString key = id;
        bool added = false;
        const auto found = dm.IBDatabase1.rows(
            QStringLiteral("SELECT FIRST 1 EVENTID, USERID, CALID FROM EVENTS WHERE EVENTID = ?"), {id});
        // An unknown ID answers Deleted for a delete without any write; otherwise a user with an
        // ID gets a new event.
        if (found.isEmpty()) {
            if (deleting) return kv::pipeFieldEscape(id) + QStringLiteral("|Deleted");
            if (u.id.isEmpty()) return CalendarEventRefusedText;
            dm.InsertNewRecord(dm.Query1, QStringLiteral("EVENTS"), key);
            // The new event is the caller's.
            dm.IBDatabase1.execute(QStringLiteral("UPDATE EVENTS SET USERID = ?, MODIFIED = ? WHERE EVENTID = ?"),
                                   {u.id, kv::Clock::now(), key});
            added = true;
        } else {
            // Changing or deleting an existing event needs the Change right on it.
            if (EventAccess(dm, found.first().value(0).toString(), UserID, TCalendarRight::Change) != TRowAccess::Allowed)
                return CalendarEventRefusedText;
            key = found.first().value(0).toString();
            if (deleting) {
                dm.IBDatabase1.execute(QStringLiteral("DELETE FROM EVENTS WHERE EVENTID = ?"), {key});
                // The event's reminders go in the same transaction, so neither stays without the
                // other.
                dm.IBDatabase1.execute(
                    QStringLiteral("DELETE FROM REMINDERS WHERE LOCALID = ? AND TRANSTYPE = 'event'"), {key});
                return kv::pipeFieldEscape(id) + QStringLiteral("|Deleted");
            }
        }
        // The times are read back from the row, so a new event moves whatever times the insert
        // gave it; a missing time stays missing.
        const auto times =
            dm.IBDatabase1.rows(QStringLiteral("SELECT FSTART, FINISH FROM EVENTS WHERE EVENTID = ?"), {key});
        const QDateTime start = times.value(0).value(0).toDateTime(), finish = times.value(0).value(1).toDateTime();
        auto moved = [&](const QDateTime &t) {
            // A dayDelta of 1 with a minuteDelta of -30 moves 09:00 to 08:30 of the next day.
            return t.isValid() ? t.addDays(days).addSecs(60LL * minutes) : QDateTime();
        };
        // Resized keeps the start and moves only the finish; any other action moves both ends.
        const QDateTime newStart = Action == u"Resized" ? start : moved(start);
        dm.IBDatabase1.execute(
            QStringLiteral("UPDATE EVENTS SET CAPTION = ?, FSTART = ?, FINISH = ?, MODIFIED = ? WHERE EVENTID = ?"),
            {title, dm.FormatSQLDateTime(newStart), dm.FormatSQLDateTime(moved(finish)), kv::Clock::now(), key});
        // The full row is read again after the update, so SaveEventReminders sees the new caption
        // and times.
        dm.QueryPrep(dm.Query1, QStringLiteral("SELECT * FROM EVENTS WHERE EVENTID = :EVENTID"), false);
        dm.Query1.setParam(QStringLiteral("EVENTID"), key);
        dm.Query1.open();
        if (!dm.Query1.eof()) dm.SaveEventReminders(dm.Query1, UserID.trimmed());
        dm.Query1.close();
        // The reply is the pipe-escaped key with "|Added" or "|Modified".
        return kv::pipeFieldEscape(key) + (added ? QStringLiteral("|Added") : QStringLiteral("|Modified"));
    });
}
