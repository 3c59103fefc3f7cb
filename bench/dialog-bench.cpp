// By-hand benchmark of the record dialog: DialogGet of an event dialog whose
// template has 200 lines (static HTML, field tokens, the date and time
// pickers, the calendar select, check boxes, captions and the validator
// messages) through the method table, on a data file of its own ("dialogs":
// 2,000 events in 10 calendars, or as many as asked), attachments pooled. Its floor, measured in
// turns with it: the same work's own statements on an open pooled
// attachment, fetched as far as the dialog reads them (the event's one row by
// its key; the calendars; the columns of the events' index). The bare frame (the same call with a
// worker that does nothing) is shown beside them.
// Usage: dialog-bench [runs (25)] [events (2000)]   (BENCH_HOME=folder keeps the data file)
#include "DBFuncs.h"
#include "data/Funcs.h"
#include "Statement.h"
#include "bench-data.h"
#include "interface/uInterface.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, atoi(argv[1])) : 25;
    const int eventCount = argc > 2 ? std::max(1, atoi(argv[2])) : 2000;
    bench::prepareRoot();
    const QString name = bench::ownDataFile(QStringLiteral("dialogs"), 1000);

    kv::db::Connection c;
    SetParams(c, bench::pathOf(name));
    c.connect();
    c.execute("DELETE FROM EVENTS");
    c.execute(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < %1) DO BEGIN "
              "INSERT INTO EVENTS (EVENTID, CALID, FSTART, FINISH, CAPTION, LOCATION, MESS, COMPLETED, REMPOPUP, REMPOPMIN, "
              "UNIQUE_ID, USERID) VALUES ('ev' || LPAD(: I, 8, '0'), 'benchcal' || MOD(: I, 10), "
              "DATEADD(: I HOUR TO TIMESTAMP '2025-01-01 09:00:00'), DATEADD(: I + 1 HOUR TO TIMESTAMP '2025-01-01 09:00:00'), "
              "'Event ' || : I, 'Room ' || MOD(: I, 7), 'Notes of event ' || : I, 0, 0, 0, 'UQ' || : I, ''); "
                             "I = I + 1; END END").arg(eventCount - 1));
    c.execute("DELETE FROM RESOURCE WHERE CALID STARTING WITH 'benchcal'");
    // The event and the calendars are the logged-on user's, by his USERID, as
    // the web host passes it: the calendar rule runs as on every real call.
    const QString user = c.scalar("SELECT FIRST 1 USERID FROM USERS WHERE USERNAME = 'admin'").toString().trimmed();
    if (user.isEmpty()) {
        std::fprintf(stderr, "the data file has no user admin\n");
        return 2;
    }
    c.execute("INSERT INTO EVENTS (EVENTID, CALID, FSTART, FINISH, CAPTION, LOCATION, MESS, COMPLETED, REMPOPUP, "
              "REMPOPMIN, UNIQUE_ID, USERID) VALUES ('benchevent', 'benchcal3', '2025-03-05 14:05:00', "
              "'2025-03-06 10:00:00', 'Quarterly review <draft>', 'Room 4', 'Bring the figures', 0, 1, 15, 'UQ', ?)",
              {user});
    for (int i = 0; i < 10; ++i)
        c.execute("INSERT INTO RESOURCE (CALID, RESNAME, RESID, USERID) VALUES (?, ?, ?, ?)",
                  {QStringLiteral("benchcal%1").arg(i), QStringLiteral("Calendar %1").arg(i), i, user});

    // The site lies outside the data root: files under it are never served.
    QTemporaryDir siteDir;
    const QString site = siteDir.path();
    QDir().mkpath(site + QStringLiteral("/mobi"));
    // Fifty lines with tokens, each token written once, as a real dialog has them.
    const char *tokens[] = {
        "<input name=\"events_caption\" value=\"{events_caption_val}\">",
        "<input name=\"events_location\" value=\"{events_location_val}\">",
        "<textarea name=\"events_mess\">{events_mess_val}</textarea>",
        "<td>{Start_lan}</td><td>{events_fstart_date_select}</td>",
        "<td>{events_fstart_time_select}</td>",
        "<td>{Finish_lan}</td><td>{events_finish_date_select}</td>",
        "<td>{events_finish_time_select}</td>",
        "<td>{Calendar_lan}</td><td>{events_calid_select}</td>",
        "<td>{events_completed_tf} {Completed_lan}</td>",
        "<td>{events_rempopup_tf} <input value=\"{events_rempopmin_val}\"></td>",
        "<td>{events_rememail_tf} <input value=\"{events_rememlmin_val}\"></td>",
        "<input type=\"hidden\" name=\"unique_id\" value=\"{unique_id}\"> {operation} {readonly}",
        "<span>{events_fstart_timeval} - {events_finish_timeval}</span>",
        "<td>{Priority_lan}</td><td><input value=\"{events_priority_val}\"></td>",
        "<td>{Label_lan}</td><td><input value=\"{events_labelcol_val}\"></td>",
        "<td>{State_lan}</td><td><input value=\"{events_state_val}\"></td>",
        "<td>{Options_lan}</td><td><input value=\"{events_options_val}\"></td>",
        "<td>{Resource_lan}</td><td><input value=\"{events_resid_val}\"></td>",
        "<td>{Reminder_lan}</td><td>{events_remaccount_select}</td>",
        "<td>{Number_lan}</td><td><input value=\"{events_num_val}\"></td>",
        "<td>{Payee_lan}</td><td><input value=\"{events_payee_val}\"></td>",
        "<td>{Memo_lan}</td><td><input value=\"{events_memo_val}\"></td>",
        "<td>{Amount_lan}</td><td><input value=\"{events_amount_val}\"></td>",
        "<td>{Category_lan}</td><td><input value=\"{events_catid_val}\"></td>",
        "<td>{Account_lan}</td><td><input value=\"{events_accountid_val}\"></td>",
        "<td>{Modified_lan}</td><td>{events_modified_dateval}</td>",
        "<td>{All_day_lan}</td><td>{events_allday_tf}</td>",
        "<td>{Type_lan}</td><td><input value=\"{events_fldtype_val}\"></td>",
        "<td>{Icon_lan}</td><td><input value=\"{events_iconindex_val}\"></td>",
        "<td>{Issue_lan}</td><td><input value=\"{events_issue_id_val}\"></td>",
        "<td>{Parent_lan}</td><td><input value=\"{events_parentid_val}\"></td>",
        "<td>{Info_lan}</td><td><input value=\"{events_recinfo_val}\"></td>",
        "<td>{Index_lan}</td><td><input value=\"{events_recindex_val}\"></td>",
        "<td>{Minutes_lan}</td><td><input value=\"{events_remminutes_val}\"></td>",
        "<td>{Reminder_date_lan}</td><td>{events_remdate_val} {events_remdate_timeval}</td>",
        "<td>{Start_marker_lan}</td><td>{events_mstart_val}</td>",
        "<td>{Actual_start_lan}</td><td><input value=\"{events_actstart_val}\"></td>",
        "<td>{Actual_finish_lan}</td><td><input value=\"{events_actfinish_val}\"></td>",
        "<td>{Id_lan}</td><td><input value=\"{events_id_val}\"></td>",
        "<td>{User_lan}</td><td>{events_userid_select}</td>",
        "<td>{Unique_lan}</td><td><input value=\"{events_unique_id_val}\"></td>",
        "<td>{Contact_lan}</td><td><input value=\"{events_contact_val}\"></td>",
        "<li{DefaultFields}>{Default_lan}</li><li{CustomFields}>{Custom_lan}</li>",
        "<a class=\"{skin}\" {buttonhidden}>{Save_lan}</a>",
        "<a>{Cancel_lan}</a> {Delete_lan}",
        "<td>{Event_lan}</td><td>{events_eventid_val}</td>",
        "<td>{Caption_again_lan}</td><td>{events_caption_orig}</td>",
        "<td>{Location_again_lan}</td><td>{events_location_orig}</td>",
        "<td>{Mess_again_lan}</td><td>{events_mess_orig}</td>",
        "<td>{Completed_again_lan}</td><td>{events_completed_val}</td>",
    };
    QStringList lines{QStringLiteral("<html>"), QStringLiteral("<head><script>"), QStringLiteral("{validate_messages}"),
                      QStringLiteral("</script></head>"), QStringLiteral("<body><form>")};
    int t = 0;
    while (lines.size() < 199) {
        if (lines.size() % 4 == 0) lines << QString::fromLatin1(tokens[t++ % std::size(tokens)]);
        else lines << QStringLiteral("  <div class=\"row\"><div class=\"col-sm-6\">static text %1</div></div>").arg(lines.size());
    }
    lines << QStringLiteral("</form></body></html>");
    QFile f(site + QStringLiteral("/mobi/EditEvent.htm"));
    if (!f.open(QIODevice::WriteOnly)) return 2;
    f.write(lines.join(QStringLiteral("\r\n")).toUtf8());
    f.close();
    qputenv("KESTROVA_WEBSITEFOLDER", QDir(site).canonicalPath().toUtf8());

    QString page;
    auto dialogRun = [&] {
        TBudget b;
        page = b.CallByName(QStringLiteral("DialogGet"),
                            {name, QStringLiteral("EditEvent.htm"), QString(), QStringLiteral("UQ"), QStringLiteral("benchevent"),
                             QString(), QStringLiteral("EditEvent"), QStringLiteral("Edit"), QString(), QString(),
                             QString(), QString(), user, QString(), QString(), QString()});
    };
    auto frameRun = [&] {
        TBudget b;
        b.RunFramed(QStringLiteral("English"), name, false, [](TDM &) { return QString(); });
    };
    const QString eventsIndex =
        c.scalar(QStringLiteral("SELECT FIRST 1 TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE RDB$RELATION_NAME = 'EVENTS'")).toString();
    qsizetype floorRows = 0;
    kv::db::Statement events(c); // prepared once, as the attachment keeps it
    auto floorRun = [&] {
        c.startTransaction();
        if (!events.prepared())
            events.prepare(QStringLiteral("SELECT * FROM \"EVENTS\" WHERE EVENTID = CAST(? AS VARCHAR(8191))"));
        events.execute({QStringLiteral("benchevent")});
        QVector<QVariant> row;
        floorRows = 0;
        while (events.fetch(row)) ++floorRows;
        events.closeCursor();
        // The access rule's reads: the event's owner and calendar, the caller's
        // subscriptions (the caller owns the event: no calendar row is needed).
        floorRows += c.rows(QStringLiteral("SELECT FIRST 1 USERID, CALID FROM EVENTS WHERE EVENTID = ?"),
                            {QStringLiteral("benchevent")}).size();
        floorRows += c.rows(QStringLiteral("SELECT FIRST 1 SUBSCRIBED FROM USERS WHERE USERID = ? AND (DELETED IS NULL OR DELETED <> 1)"),
                            {user}).size();
        // The calendar select: every calendar with the columns its rule reads.
        floorRows += c.rows(QStringLiteral("SELECT CALID, RESNAME, RESCOLOR, USERID, URL, ACTIVE, PUBLIC, ALLOWMODS FROM RESOURCE")).size();
        c.indexColumns(eventsIndex);
        c.commit();
    };

    kv::db::Connection::setPooling(true);
    c.disconnect();
    c.connect();
    const double floorBefore = bench::medianMs(runs, floorRun);
    const double dialogMs = bench::medianMs(runs, dialogRun);
    const double floorAfter = bench::medianMs(runs, floorRun);
    const double floor = (floorBefore + floorAfter) / 2;
    const double frame = bench::medianMs(runs, frameRun);

    // The work timed gave the page expected: its 200 lines (the validator
    // messages add 18), the record's values escaped, the pickers positioned
    // on the event.
    const bool ok = page.count(QStringLiteral("\r\n")) == 218 &&
                    page.contains(u"value=\"Quarterly review &lt;draft&gt;\"") &&
                    page.contains(u"<option selected value=\"14\">14</option>") &&
                    page.contains(u"<option selected value=\"05\">05</option>") &&
                    page.contains(u"<option selected value=\"benchcal3\" >Calendar 3</option>") &&
                    page.contains(u"{0} characters") && !page.contains(u"{events_");
    if (!ok) {
        std::fprintf(stderr, "%s\n", qPrintable(page.left(400)));
        std::fprintf(stderr, "check failed: %lld lines %d %d %d %d %d %d\n", (long long)page.count(QStringLiteral("\r\n")),
                     page.contains(u"value=\"Quarterly review &lt;draft&gt;\""), page.contains(u"<option selected value=\"14\">14</option>"),
                     page.contains(u"<option selected value=\"05\">05</option>"),
                     page.contains(u"<option selected value=\"benchcal3\" >Calendar 3</option>"), page.contains(u"{0} characters"),
                     page.contains(u"{events_"));
        return 1;
    }
    std::printf("floor (its statements, %lld rows, fetched on an open pooled attachment): median %.3f ms "
                "(%.3f before, %.3f after)\n",
                (long long)floorRows, floor, floorBefore, floorAfter);
    std::printf("DialogGet, 200-line event dialog: median %8.3f ms  %6.2f x the floor; %.3f ms beyond it\n", dialogMs,
                dialogMs / floor, dialogMs - floor);
    std::printf("bare frame (English, no worker): median %.3f ms\n", frame);
    std::printf("check: 200 lines, values escaped, pickers and calendar select positioned on the event\n");
    return 0;
}
