// The record dialog methods through the method table: templates only from
// the site folder, the closing pages of DialogSet, a save limited to what its
// template shows, and deletes that never reach another data file.
#include "finance/CalendarPages.h"
#include "DialogFixture.h"
#include "pages/uDialogs.h"
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <unistd.h>

using kv::test::DialogData;
using kv::test::rowsOf;

namespace {

class DialogMethods : public DialogData {
protected:
    void SetUp() override {
        DialogData::SetUp();
        // The methods below are reached by name with the data file as their first argument, so the
        // fixture's own module is closed here with false, the flag that reopen sets to true to
        // commit its work.
        budget.CloseSessionModule(dm, false);
        // The site folder lives under the suite-wide web root, so files written here can survive
        // from an earlier test. That is why the link below is removed before it is made again.
        site = web.root.file(QStringLiteral("Site"));
        QDir().mkpath(site + QStringLiteral("/mobi"));
        // The mobi copy is the one DialogGet serves for EditEvent.htm; the first test expects its
        // <h1> output and never the top-level EditEvent.htm written below.
        write(QStringLiteral("mobi/EditEvent.htm"), "<h1>{events_caption_val}</h1> {events_fstart_time_select}\n");
        // This template exists only at the site root, and the first test shows it is still found
        // there when no mobi copy exists.
        write(QStringLiteral("PageCalendarEdit.htm"), "root {events_caption_val}\n");
        write(QStringLiteral("mobi/EditTaskShort.htm"), "{tasks_subject_val} {tasks_completed_tf}\n");
        write(QStringLiteral("EditEvent.htm"), "not the mobi one\n");
        // With site at root/Site, this writes root/outside.htm, one level above the site. It is
        // the target of the symlink and of the refused "..\outside.htm".
        write(QStringLiteral("../outside.htm"), "outside\n");
        // symlink fails with EEXIST when the path is taken, and the ASSERT below would then stop
        // the setup, so any link left by an earlier test is removed first.
        QFile::remove(site + QStringLiteral("/mobi/Link.htm"));
        // mobi/Link.htm points outside the site; the first test expects a request for Link.htm to
        // be refused even though the file it names exists.
        ASSERT_EQ(::symlink(web.root.file(QStringLiteral("outside.htm")).toUtf8().constData(),
                            (site + QStringLiteral("/mobi/Link.htm")).toUtf8().constData()),
                  0);
        // The site folder comes only from this variable; TearDown unsets it so later suites do not
        // inherit it.
        qputenv("KESTROVA_WEBSITEFOLDER", site.toUtf8());
    }
    void TearDown() override {
        qunsetenv("KESTROVA_WEBSITEFOLDER");
        DialogData::TearDown();
    }
    // ASSERT_TRUE in a void helper returns only from the helper; the failure is recorded, but the
    // calling SetUp goes on.
    void write(const QString &rel, const QByteArray &text) {
        QFile f(site + u'/' + rel);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Sixteen positional arguments in the method table's order: the data file, the template, the
    // posted variables, the local id E1 at fifth, the type EditEvent at seventh, the operation at
    // eighth, the user U2 at thirteenth and the session variables last.
    QString dialogGet(const QString &html, const QString &myVars = {}, const QString &sesVars = {},
                      const QString &op = QStringLiteral("Edit")) {
        return budget.CallByName(QStringLiteral("DialogGet"),
                                 {file, html, myVars, QString(), QStringLiteral("E1"), QString(), QStringLiteral("EditEvent"),
                                  op, QString(), QString(), QString(), QString(), QStringLiteral("U2"), QString(), QString(),
                                  sesVars});
    }
    // Ten positional arguments. A uid of "undefined" makes DialogSet take the identifier from a
    // posted unique_id, as the second test shows.
    QString dialogSet(const QString &html, const QString &myVars, const QString &type, const QString &localID,
                      const QString &uid = QStringLiteral("undefined")) {
        return budget.CallByName(QStringLiteral("DialogSet"), {file, html, myVars, uid, localID, type, QStringLiteral("Edit"),
                                                               QString(), QStringLiteral("U2"), QString()});
    }
    QString site;
};

TEST_F(DialogMethods, TemplatesComeOnlyFromTheSiteFolder) {
    // The stored caption 'Lunch <b>& "x"' comes back with each of <, >, & and " escaped. The mobi
    // template wins over the top-level EditEvent.htm, and its time token opens a <select>.
    EXPECT_TRUE(dialogGet(QStringLiteral("EditEvent.htm")).startsWith(u"<h1>Lunch &lt;b&gt;&amp; &quot;x&quot;</h1> <select"));
    // Each template line comes back ending in CRLF, even though the file used a bare LF.
    EXPECT_EQ(dialogGet(QStringLiteral("PageCalendarEdit.htm")), QStringLiteral("root Lunch &lt;b&gt;&amp; &quot;x&quot;\r\n"));
    // Template names are matched without regard to case.
    EXPECT_EQ(dialogGet(QStringLiteral("editevent.HTM")).left(4), QStringLiteral("<h1>"));
    // Session variables are separated by U+00FF. An APPL_PHYSICAL_PATH naming the site folder
    // itself changes nothing.
    EXPECT_EQ(dialogGet(QStringLiteral("EditEvent.htm"), QString(),
                        QStringLiteral("APPL_PHYSICAL_PATH=") + site + QStringLiteral("/\u00FF"))
                  .left(4),
              QStringLiteral("<h1>"));
    // Refused names: parent paths with / or \, a name with a folder part (even one that exists), a
    // name with an embedded NUL (14 characters counting it), a symlink leading out, a missing file
    // and a bare "..".
    const QString refused[] = {QStringLiteral("../EditEvent.htm"), QStringLiteral("mobi/EditEvent.htm"),
                               QStringLiteral("..\\outside.htm"), QString::fromLatin1("Edit\0Event.htm", 14),
                               QStringLiteral("Link.htm"), QStringLiteral("Missing.htm"), QStringLiteral("..")};
    // Each refused name must throw EBudgetError; the streamed name labels whichever one fails.
    for (const QString &name : refused) EXPECT_THROW(dialogGet(name), EBudgetError) << name.toStdString();
    // The site folder is never taken from the request.
    EXPECT_THROW(dialogGet(QStringLiteral("outside.htm"), QString(),
                           QStringLiteral("APPL_PHYSICAL_PATH=") + web.root.path() + QStringLiteral("/\u00FF")),
                 EBudgetError);
    // A new event opened from a calendar click takes its range from the click.
    const QString click = QStringLiteral("fstart=Tue Mar 05 2013 10:30:00\u00FFend=Tue Mar 05 2013 11:00:00\u00FF");
    // The click's fstart of 10:30 gives a new event whose hour select has 10 selected.
    EXPECT_TRUE(dialogGet(QStringLiteral("EditEvent.htm"), click, QString(), QStringLiteral("New"))
                    .contains(u"<option selected value=\"10\">10</option>"));
}

TEST_F(DialogMethods, SetAnswersTheReplyOrAClosingPage) {
    using kv::test::vars;
    // Caption and location are both posted, but only the caption's token is in EditEvent.htm.
    const QString reply = dialogSet(QStringLiteral("EditEvent.htm"), vars({"events_caption=Tea", "events_location=Hall"}),
                                    QStringLiteral("EditEvent"), QStringLiteral("E1"), QStringLiteral("UQ1"));
    // The reply echoes the uid, the local id, the operation and the table; ounique_id stays empty
    // because none is posted.
    EXPECT_EQ(reply, QStringLiteral("{\"replyCode\":202,\"replyText\":\"Ok\",\"unique_id\":\"UQ1\",\"ounique_id\":\"\","
                                    "\"local_id\":\"E1\",\"operation\":\"Edit\",\"TheTable\":\"events\"}"));
    // EditEvent.htm shows the caption only: the location is not written.
    EXPECT_EQ(rowsOf(*db, "SELECT CAPTION, LOCATION FROM EVENTS WHERE EVENTID = 'E1'"), QStringList{"Tea|<null>"});
    // closeifok after a successful save answers with a page that closes its own window instead of
    // the JSON reply.
    EXPECT_EQ(dialogSet(QStringLiteral("closeifok"), vars({"tasks_subject=Done"}), QStringLiteral("EditTask"), QStringLiteral("T1")),
              QStringLiteral("<html><body bgcolor=#FFFFFF onload = \"Javascript:window.close();\"></body></html>"));
    // closeparentifok closes the parent window after a 10 ms timeout.
    EXPECT_EQ(dialogSet(QStringLiteral("closeparentifok"), vars({"tasks_subject=Again"}), QStringLiteral("EditTask"), QStringLiteral("T1")),
              QStringLiteral("<html><body bgcolor=#FFFFFF onload = \"setTimeout('parent.window.close()',10)\"></body></html>"));
    // A refused save never closes the page.
    EXPECT_TRUE(dialogSet(QStringLiteral("closeifok"), vars({"tasks_priority=Ok1"}), QStringLiteral("EditTask"), QStringLiteral("T1"))
                    .startsWith(u"{\"replyCode\":400"));
    // The identifier comes from the posted unique_id when the argument is undefined.
    EXPECT_TRUE(dialogSet(QStringLiteral("x"), vars({"events_caption=Tea", "unique_id=UQ7"}), QStringLiteral("EditEvent"), QStringLiteral("E1"))
                    .contains(u"\"unique_id\":\"UQ7\""));
    // The task's subject is "Again" from the last good save. Its priority is still 2 because the
    // refused save wrote nothing, and UNIQUE_ID stays null because no task save carried a
    // unique_id.
    EXPECT_EQ(rowsOf(*db, "SELECT SUBJECT, PRIORITY, UNIQUE_ID FROM TASKPAD"), QStringList{"Again|2|<null>"});
}

TEST_F(DialogMethods, DeleteRecordReachesOnlyItsDataFile) {
    // A second data file of the same web root, opened directly, so its rows can be checked after
    // calls aimed at the first.
    auto beta = web.dataFile(other);
    // B1 exists only in beta, so a delete through the alpha file has no row it may reach.
    beta->execute("INSERT INTO EVENTS (EVENTID, CAPTION) VALUES ('B1', 'not yours')");
    for (const char *method : {"DeleteRecord", "DeleteRecordAjax"}) {
        QStringList args{file, QStringLiteral("events"), QString(), QString(), QString(), QStringLiteral("B1"), QString(), QString()};
        // DeleteRecord takes eight arguments with the id sixth, DeleteRecordAjax six with the id
        // fifth; both name the alpha file.
        if (QLatin1String(method) == QLatin1String("DeleteRecordAjax")) args = QStringList{file, QStringLiteral("events"), QString(), QString(), QStringLiteral("B1"), QString()};
        // No caller is set yet, and the id is absent from alpha, so both answer with this plain
        // text, not JSON.
        EXPECT_EQ(budget.CallByName(QString::fromLatin1(method), args), QStringLiteral("The record could not be deleted"));
    }
    // B1 is untouched in beta.
    EXPECT_EQ(rowsOf(*beta, "SELECT EVENTID FROM EVENTS"), QStringList{"B1"});
    // U2 owns E2, which has no calendar; the delete below succeeds only with this caller set.
    budget.CallerUserID = QStringLiteral("U2");
    EXPECT_EQ(budget.CallByName(QStringLiteral("DeleteRecordAjax"), {file, QStringLiteral("events"), QString(), QString(), QStringLiteral("E2"), QString()}),
              QStringLiteral("{\"replyCode\":202,\"replyText\":\"Ok\",\"local_id\":\"E2\",\"operation\":\"Delete\",\"TheTable\":\"events\"}"));
    // Only E1 is left in alpha.
    EXPECT_EQ(rowsOf(*db, "SELECT EVENTID FROM EVENTS"), QStringList{"E1"});
}

// Who may see, change and delete an event or a calendar, the same through
// every method: ann (U1, the administrator), bob (U2, subscribed to ann's two
// public calendars and naming her private one, which must not count) and cy
// (U3, subscribed to nothing), each against ann's private calendar CA, bob's
// private CB, ann's public CP (changes not allowed) and CM (allowed), and one
// event of each.
class CalendarRights : public DialogMethods {
protected:
    void SetUp() override {
        DialogMethods::SetUp();
        // The calendar dialog shows only the calendar's name, so finding "Cal <id>" in a page
        // means the row was shown.
        write(QStringLiteral("mobi/EditCalendar.htm"), "<h2>{resource_resname_val}</h2>\n");
        // cy has no SUBSCRIBED value at all.
        db->execute("INSERT INTO USERS (USERID, USERNAME, USERTYPE, DIRTY, DELETED) VALUES ('U3', 'cy', 'User', 0, 0)");
        // bob names CA as well as the two public calendars. The expected cases below treat CA as
        // invisible to him all the same.
        db->execute("UPDATE USERS SET SUBSCRIBED = 'CP,CM,CA' WHERE USERID = 'U2'");
    }
    // The rows of the table, as they were before any case.
    void reset() {
        // Each case may rename, move or delete these rows, so reset removes them and writes them
        // again in their first state.
        db->execute("DELETE FROM EVENTS WHERE EVENTID IN ('EA', 'EB', 'EP', 'EM')");
        db->execute("DELETE FROM RESOURCE WHERE CALID IN ('CA', 'CB', 'CP', 'CM')");
        // Each tuple gives calendar, owner, RESID, PUBLIC and ALLOWMODS; the name is "Cal " plus
        // the calendar id, e.g. "Cal CM".
        for (const auto &[calid, owner, resid, pub, mods] : {std::tuple{"CA", "U1", 11, 0, 0}, std::tuple{"CB", "U2", 12, 0, 0},
                                                             std::tuple{"CP", "U1", 13, 1, 0}, std::tuple{"CM", "U1", 14, 1, 1}})
            db->execute("INSERT INTO RESOURCE (CALID, USERID, RESID, RESNAME, ACTIVE, PUBLIC, ALLOWMODS) VALUES (?, ?, ?, ?, 1, ?, ?)",
                        {calid, owner, resid, QStringLiteral("Cal ") + QLatin1String(calid), pub, mods});
        // All four events lie on 20 June 2026, inside the month the event feed below asks for.
        for (const auto &[id, calid, owner] : {std::tuple{"EA", "CA", "U1"}, std::tuple{"EB", "CB", "U2"},
                                               std::tuple{"EP", "CP", "U1"}, std::tuple{"EM", "CM", "U1"}})
            db->execute("INSERT INTO EVENTS (EVENTID, CALID, USERID, CAPTION, FSTART, FINISH) "
                        "VALUES (?, ?, ?, ?, '2026-06-20 10:00:00', '2026-06-20 11:00:00')",
                        {id, calid, owner, QStringLiteral("Event ") + QLatin1String(id)});
    }
    // DataFromPath is put first and always names the fixture's file; arguments not listed are left
    // to ArgsFromNamed.
    QString call(const char *method, QList<QPair<QString, QString>> named) {
        named.prepend({QStringLiteral("DataFromPath"), file});
        const TMethodInfo *m = FindMethod(QLatin1String(method));
        return budget.Call(*m, ArgsFromNamed(*m, named));
    }
    // The value is read back as text, so counts compare as "0" or "1" and the ACTIVE flag as "0"
    // or "1".
    QString scalar(const char *sql, const QString &key) { return db->scalar(QString::fromLatin1(sql), {key}).toString(); }
};

TEST_F(CalendarRights, EventsBySeeAndChange) {
    using kv::test::vars;
    // ann owns CA, CP and CM but does not see bob's private CB. bob sees his own CB and the public
    // CP and CM, changing CP's events only not at all since ALLOWMODS is 0. cy sees nothing, not
    // even public calendars.
    const struct {
        const char *caller, *event;
        bool sees, changes;
    } cases[] = {
        {"U1", "EA", true, true},   {"U1", "EB", false, false}, {"U1", "EP", true, true},   {"U1", "EM", true, true},
        {"U2", "EA", false, false}, {"U2", "EB", true, true},   {"U2", "EP", true, false},  {"U2", "EM", true, true},
        {"U3", "EA", false, false}, {"U3", "EB", false, false}, {"U3", "EP", false, false}, {"U3", "EM", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.caller) + " " + c.event);
        const QString caller = QLatin1String(c.caller), id = QLatin1String(c.event), caption = QStringLiteral("Event ") + id;
        // Earlier steps of the previous case may have renamed, moved or deleted the event.
        reset();
        const QString page = call("DialogGet", {{"HTMLFile", "EditEvent.htm"}, {"LocalID", id}, {"TheType", "EditEvent"},
                                                {"Operation", "Edit"}, {"UserID", caller}});
        EXPECT_EQ(page.contains(caption), c.sees) << page.toStdString();
        // A hidden event yields exactly DialogRowHiddenText and nothing else.
        EXPECT_EQ(page == DialogRowHiddenText, !c.sees) << page.toStdString();

        // The phone dialog names its parameters Local_id and TheAction instead of LocalID and
        // Operation.
        const QString phone = call("MobGetDialog", {{"HTMLFile", "EditEvent.htm"}, {"Local_id", id}, {"TheAction", "Edit"},
                                                    {"UserID", caller}});
        EXPECT_EQ(phone.contains(caption), c.sees) << phone.toStdString();
        EXPECT_EQ(phone == DialogRowHiddenText, !c.sees) << phone.toStdString();

        // LoadJSONPage takes its user from CallerUserID, not from an argument; it is cleared right
        // after so no later call inherits it.
        budget.CallerUserID = caller;
        const QString grid = call("LoadJSONPage", {{"LocalTablename", "events"}, {"PageStart", "0"}, {"RowsPerPage", "50"}});
        budget.CallerUserID.clear();
        EXPECT_EQ(grid.contains(QStringLiteral("\"eventid\":\"") + id + u'"'), c.sees) << grid.toStdString();

        // Unix seconds for 1 June and 1 July 2026 UTC, a window that holds the events of 20 June.
        const QString feed = call("LoadJSONEventsData", {{"calStart", "1780272000"}, {"calEnd", "1782864000"}, {"UserID", caller}});
        EXPECT_EQ(feed.contains(QStringLiteral("\"EventsID\":\"") + id + u'"'), c.sees) << feed.toStdString();

        const QString set = call("DialogSet", {{"HTMLFile", "EditEvent.htm"}, {"MyVars", kv::pagetest::vars({"events_caption=Set by " + caller})},
                                               {"Unique_ID", "undefined"}, {"LocalID", id}, {"TheType", "EditEvent"},
                                               {"Operation", "Edit"}, {"UserID", caller}});
        EXPECT_EQ(set.left(16), c.changes ? QStringLiteral("{\"replyCode\":202") : QStringLiteral("{\"replyCode\":403"));
        // On a refused save the caption keeps the value reset gave it.
        EXPECT_EQ(scalar("SELECT CAPTION FROM EVENTS WHERE EVENTID = ?", id), c.changes ? "Set by " + caller : caption);

        // A one-day move through the calendar view follows the same change rights as DialogSet.
        const QString moved = call("UpdateCalendar", {{"id", id}, {"title", "Moved"}, {"dayDelta", "1"}, {"minuteDelta", "0"},
                                                      {"Action", ""}, {"UserID", caller}});
        EXPECT_EQ(moved, c.changes ? id + QStringLiteral("|Modified") : CalendarEventRefusedText);

        for (const char *method : {"DeleteRecord", "DeleteRecordAjax"}) {
            // The delete methods take their user from CallerUserID as well.
            budget.CallerUserID = caller;
            const QString reply = call(method, {{"TheTable", "events"}, {"LocalID", id}});
            budget.CallerUserID.clear();
            EXPECT_EQ(reply.left(16), c.changes ? QStringLiteral("{\"replyCode\":202") : QStringLiteral("{\"replyCode\":403"))
                << method << reply.toStdString();
            EXPECT_EQ(scalar("SELECT COUNT(*) FROM EVENTS WHERE EVENTID = ?", id), c.changes ? "0" : "1") << method;
            // The row is restored so the second delete method meets it again.
            reset();
        }
    }
    // A caller the call is not made for owns nothing.
    reset();
    // With CallerUserID empty, even bob's own event EB is refused.
    EXPECT_TRUE(call("DeleteRecordAjax", {{"TheTable", "events"}, {"LocalID", "EB"}}).startsWith(u"{\"replyCode\":403"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM EVENTS WHERE EVENTID = ?", QStringLiteral("EB")), "1");
}

TEST_F(CalendarRights, CalendarsBySeeAndOwner) {
    using kv::test::vars;
    const struct {
        const char *caller, *calid;
        bool sees, owns;
    } cases[] = {
        {"U1", "CA", true, true},   {"U1", "CB", false, false}, {"U1", "CP", true, true},
        {"U2", "CA", false, false}, {"U2", "CB", true, true},   {"U2", "CP", true, false},
        {"U3", "CA", false, false}, {"U3", "CB", false, false}, {"U3", "CP", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.caller) + " " + c.calid);
        const QString caller = QLatin1String(c.caller), calid = QLatin1String(c.calid), name = QStringLiteral("Cal ") + calid;
        reset();
        const QString page = call("DialogGet", {{"HTMLFile", "EditCalendar.htm"}, {"LocalID", calid}, {"TheType", "EditCalendar"},
                                                {"Operation", "Edit"}, {"UserID", caller}});
        EXPECT_EQ(page.contains(name), c.sees) << page.toStdString();
        // RESID is looked up so the same calendar can be opened by its number under the type
        // Calendar, which must follow the same seeing rule.
        const QString resid = scalar("SELECT RESID FROM RESOURCE WHERE CALID = ?", calid);
        EXPECT_EQ(call("DialogGet", {{"HTMLFile", "EditCalendar.htm"}, {"LocalID", resid}, {"TheType", "Calendar"},
                                     {"Operation", "Edit"}, {"UserID", caller}})
                      .contains(name),
                  c.sees);

        // Toggling needs only sight, not ownership: bob may switch ann's CP. Reset leaves ACTIVE
        // at 1, so a toggle that goes through reads "0".
        const QString toggled = call("SetCalendarActive", {{"Calid", calid}, {"UserID", caller}});
        EXPECT_EQ(toggled == CalendarRefusedText, !c.sees);
        EXPECT_EQ(scalar("SELECT ACTIVE FROM RESOURCE WHERE CALID = ?", calid), c.sees ? "0" : "1");

        const QString set = call("DialogSet", {{"HTMLFile", "EditCalendar.htm"}, {"MyVars", kv::pagetest::vars({"resource_resname=Set by " + caller})},
                                               {"Unique_ID", "undefined"}, {"LocalID", calid}, {"TheType", "EditCalendar"},
                                               {"Operation", "Edit"}, {"UserID", caller}});
        // Renaming needs ownership, so bob's save on CP is refused although he sees it.
        EXPECT_EQ(set.left(16), c.owns ? QStringLiteral("{\"replyCode\":202") : QStringLiteral("{\"replyCode\":403"));
        EXPECT_EQ(scalar("SELECT RESNAME FROM RESOURCE WHERE CALID = ?", calid), c.owns ? "Set by " + caller : name);

        for (const char *method : {"DeleteRecord", "DeleteRecordAjax"}) {
            budget.CallerUserID = caller;
            const QString reply = call(method, {{"TheTable", "resource"}, {"LocalID", calid}});
            budget.CallerUserID.clear();
            EXPECT_EQ(reply.left(16), c.owns ? QStringLiteral("{\"replyCode\":202") : QStringLiteral("{\"replyCode\":403"))
                << method << reply.toStdString();
            EXPECT_EQ(scalar("SELECT COUNT(*) FROM RESOURCE WHERE CALID = ?", calid), c.owns ? "0" : "1") << method;
            reset();
        }
    }
}

TEST_F(CalendarRights, AnEventGoesOnlyIntoACalendarWhoseEventsTheCallerChanges) {
    using kv::test::vars;
    // The template now shows the calendar select, so the posted events_calid is a shown field and
    // is written; otherwise it would be left out.
    write(QStringLiteral("mobi/EditEvent.htm"), "<h1>{events_caption_val}</h1> {events_calid_select}\n");
    const struct {
        const char *calid;
        bool moved;
    } cases[] = {{"CA", false}, {"CP", false}, {"CM", true}, {"CB", true}, {"NOSUCH", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.calid);
        reset();
        const QString reply = call("DialogSet", {{"HTMLFile", "EditEvent.htm"},
                                                 {"MyVars", kv::pagetest::vars({QStringLiteral("events_calid=") + QLatin1String(c.calid)})},
                                                 {"Unique_ID", "undefined"}, {"LocalID", "EB"}, {"TheType", "EditEvent"},
                                                 {"Operation", "Edit"}, {"UserID", "U2"}});
        EXPECT_EQ(reply.left(16), c.moved ? QStringLiteral("{\"replyCode\":202") : QStringLiteral("{\"replyCode\":403")) << reply.toStdString();
        EXPECT_EQ(scalar("SELECT CALID FROM EVENTS WHERE EVENTID = ?", QStringLiteral("EB")), c.moved ? c.calid : "CB");
    }
}

// The event grid counts and pages only the events its caller sees: the
// grid's rows, page by page, are the visible ones in order, and an event he
// may not see is no record to edit.
TEST_F(CalendarRights, TheEventGridCountsAndPagesOnlyVisibleEvents) {
    // The grid only reads, so one reset serves every case.
    reset();
    const struct {
        const char *caller;
        QStringList ids; // in the grid's order (FSTART, EVENTID); E1 and E2 are U2's own
    } cases[] = {
        {"U1", {"E1", "EA", "EM", "EP"}}, // E1 lies in his calendar C1
        {"U2", {"E2", "E1", "EB", "EM", "EP"}},
        {"U3", {}},
        {"", {}},
    };
    // Collects the eventid of each record in the page, in the grid's order.
    auto ids = [](const QJsonObject &page) {
        QStringList out;
        for (const QJsonValue &v : page.value("records").toArray()) out << v.toObject().value("eventid").toString();
        return out;
    };
    auto json = [](const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.caller);
        // The grid takes its user from CallerUserID; the empty caller of the last case sees
        // nothing.
        budget.CallerUserID = QLatin1String(c.caller);
        auto page = [&](int start, int rows, const char *operation = "", const QString &localId = {}) {
            return call("LoadJSONPage", {{"LocalTablename", "events"}, {"PageStart", QString::number(start)},
                                         {"RowsPerPage", QString::number(rows)}, {"Operation", operation}, {"Local_id", localId}});
        };
        const QJsonObject all = json(page(0, 50));
        // toInt(-1) makes a missing totalRecords fail instead of matching an empty list's 0.
        EXPECT_EQ(all.value("totalRecords").toInt(-1), c.ids.size());
        EXPECT_EQ(ids(all), c.ids);
        // Pages of two at starts 0, 2 and 4. bob's five ids give E2,E1 then EB,EM then EP, and mid
        // returns an empty list past the end of a shorter list.
        for (int start = 0; start < 6; start += 2) {
            const QJsonObject two = json(page(start, 2));
            EXPECT_EQ(two.value("totalRecords").toInt(-1), c.ids.size()) << start;
            EXPECT_EQ(ids(two), c.ids.mid(start, 2)) << start;
        }
        // New without a key: the last visible event; Edit: only a visible one.
        if (c.ids.isEmpty()) {
            // With no visible event, New has no record to take and throws.
            EXPECT_THROW(page(0, 20, "New"), EBudgetError);
        } else {
            EXPECT_EQ(json(page(0, 20, "New")).value("data").toObject().value("eventid").toString(), c.ids.last());
        }
        // Edit answers 202 only for a visible event and throws for any other, so a hidden id
        // cannot be opened by naming it.
        for (const char *id : {"EA", "EB", "EP", "EM"}) {
            if (c.ids.contains(QLatin1String(id)))
                EXPECT_EQ(json(page(0, 20, "Edit", QLatin1String(id))).value("replyCode").toInt(), 202) << id;
            else
                EXPECT_THROW(page(0, 20, "Edit", QLatin1String(id)), EBudgetError) << id;
        }
    }
    // Cleared so the caller set here does not reach later tests.
    budget.CallerUserID.clear();
}

// The event dialog offers the calendars whose events the user changes, and
// the event's own calendar only when he sees it: never the name of a
// calendar that is private to another user.
TEST_F(CalendarRights, TheCalendarSelectOffersOnlyCalendarsTheUserMayUse) {
    write(QStringLiteral("mobi/EditEvent.htm"), "<h1>{events_caption_val}</h1> {events_calid_select}\n");
    const struct {
        const char *caller, *event;
        QStringList values; // the options but the empty one
    } cases[] = {
        {"U1", "EA", {"C1", "CA", "CM", "CP"}},
        {"U2", "EB", {"C2", "CB", "CM"}},
        {"U2", "EP", {"C2", "CB", "CM", "CP"}},
        {"U2", "EX", {"C2", "CB", "CM"}}, // his own event in ann's private calendar
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.caller) + " " + c.event);
        reset();
        // EX is not part of reset, so it is removed and written again for each case: bob's own
        // event in ann's private CA.
        db->execute("DELETE FROM EVENTS WHERE EVENTID = 'EX'");
        db->execute("INSERT INTO EVENTS (EVENTID, CALID, USERID, CAPTION) VALUES ('EX', 'CA', 'U2', 'Event EX')");
        for (const char *method : {"DialogGet", "MobGetDialog"}) {
            const bool phone = QLatin1String(method) == QLatin1String("MobGetDialog");
            const QString page =
                phone ? call(method, {{"HTMLFile", "EditEvent.htm"}, {"Local_id", c.event}, {"TheAction", "Edit"}, {"UserID", c.caller}})
                      : call(method, {{"HTMLFile", "EditEvent.htm"}, {"LocalID", c.event}, {"TheType", "EditEvent"},
                                      {"Operation", "Edit"}, {"UserID", c.caller}});
            // ASSERT leaves the whole test if the event is not shown, since its options would then
            // mean nothing.
            ASSERT_TRUE(page.contains(QStringLiteral("Event ") + QLatin1String(c.event))) << method << page.toStdString();
            QStringList values;
            // [^"]+ needs at least one character, so the empty option is never captured.
            static const QRegularExpression option(QStringLiteral("value=\"([^\"]+)\""));
            for (auto m = option.globalMatch(page); m.hasNext();) values << m.next().captured(1);
            // Sorted because only the set of options is checked, not their order.
            values.sort();
            EXPECT_EQ(values, c.values) << method << page.toStdString();
            // For bob's event EX in CA, the private calendar's name must not appear anywhere in
            // the page, even as its current value.
            if (!c.values.contains(QStringLiteral("CA"))) EXPECT_FALSE(page.contains(u"Cal CA")) << method;
        }
    }
}

TEST_F(DialogMethods, AUserDialogNamingAnotherUserIsRefused) {
    using kv::test::vars;
    for (const char *type : {"EditUser", "ModifySettings"}) {
        SCOPED_TRACE(type);
        // Session user U2 names U1's row as the record for both user dialog types.
        const QString reply = budget.CallByName(QStringLiteral("DialogSet"),
                                                {file, QStringLiteral("x"), vars({"users_fname=Mallory"}), QStringLiteral("undefined"),
                                                 QStringLiteral("U1"), QLatin1String(type), QStringLiteral("Edit"), QString(),
                                                 QStringLiteral("U2"), QString()});
        EXPECT_TRUE(reply.startsWith(u"{\"replyCode\":403,\"replyText\":\"Error: ")) << reply.toStdString();
        // FNAME stays null for both users: the refused save wrote neither row.
        EXPECT_EQ(rowsOf(*db, "SELECT USERID, COALESCE(FNAME, '') FROM USERS WHERE USERID IN ('U1', 'U2') ORDER BY USERID"), (QStringList{"U1|", "U2|"}));
    }
    // Its own row, named or not, is written.
    EXPECT_TRUE(budget.CallByName(QStringLiteral("DialogSet"), {file, QStringLiteral("x"), vars({"users_fname=Bob"}),
                                                                QStringLiteral("undefined"), QStringLiteral("U2"),
                                                                QStringLiteral("ModifySettings"), QStringLiteral("Edit"), QString(),
                                                                QStringLiteral("U2"), QString()})
                    .startsWith(u"{\"replyCode\":202"));
    // The save that named U2's own row wrote its first name.
    EXPECT_EQ(rowsOf(*db, "SELECT COALESCE(FNAME, '') FROM USERS WHERE USERID = 'U2'"), QStringList{"Bob"});
}

} // namespace
