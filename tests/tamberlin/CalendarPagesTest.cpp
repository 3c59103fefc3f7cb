// The calendar methods on a data file with three users: ann owns calendars
// (private, public without and with changes allowed, a web calendar), bob
// subscribed to two of her public ones (and names her private one in his
// subscriptions, which must not count), cy subscribed to nothing.
#include "finance/CalendarPages.h"
#include "data/Datamod.h"
#include "data/EventRecurrence.h"
#include "data/EventStore.h"
#include "data/Funcs.h"
#include "Clock.h"
#include "PageTestText.h"
#include "WebFixture.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace kv::test;
using kv::pagetest::rowsOf;

namespace {

// Parses "yyyy-MM-dd HH:mm" as local time. Every literal in this file keeps that shape.
QDateTime at(const char *text) { return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm")); }
// Seconds since 1970 of a local day and time, as the widget sends them.
QString widgetSeconds(const char *text) {
    // Keeps the wall-clock day and time but reads them as UTC, so "2026-03-01 00:00" becomes the
    // seconds of that moment in UTC whatever the machine's zone. The feeds below take calStart and
    // calEnd in this form.
    const QDateTime t = at(text);
    return QString::number(QDateTime(t.date(), t.time(), Qt::UTC).toSecsSinceEpoch());
}

// Sets up users ann, bob and cy and seven calendars. CALA1 is private, CALA2 public and read-only,
// CALA3 public with changes allowed, CALAG ann's web calendar, CALAOFF public but inactive, CALX
// cy's public web calendar and CALB1 bob's private one.
class Calendar : public ::testing::Test {
protected:
    void SetUp() override {
        web.addDataFile(QStringLiteral("cal"), 1033);
        db = web.dataFile(QStringLiteral("cal"));
        // bob's SUBSCRIBED also lists CALA1 (private) and CALAOFF (inactive), so the tests can
        // show that being named there alone grants nothing. His CALMINHRS of 09 comes back in the
        // settings test.
        for (const auto &[id, name, subscribed, minHrs] :
             {std::tuple{"ann", "Ann", "", ""}, std::tuple{"bob", "Bob", "CALA2,CALA3,CALA1,CALX,CALAOFF", "09"},
              std::tuple{"cy", "Cy", "", ""}})
            db->execute(QStringLiteral("INSERT INTO USERS (USERID, USERNAME, SUBSCRIBED, CALMINHRS) VALUES (?, ?, ?, ?)"),
                        {id, name, subscribed, minHrs});
        // CALID, owner, name, colour, active, public, allowmods, url
        for (const auto &[calid, owner, name, color, active, pub, mods, url] : {
                 // Names and colours carry quotes, angle brackets and a semicolon, and CALAG's URL
                 // has blanks around it and a quote. Pages and feeds must therefore escape or trim
                 // them.
                 std::tuple{"CALA1", "ann", "Ann's <home>", "#ff0000", 1, 0, 0, ""},
                 std::tuple{"CALA2", "ann", "Ann \"public\"", "red;x:y", 1, 1, 0, ""},
                 std::tuple{"CALA3", "ann", "Ann shared", "#00f", 1, 1, 1, ""},
                 std::tuple{"CALAG", "ann", "Ann web", "#0f0", 1, 0, 0, " https://cal.example/a\".ics "},
                 std::tuple{"CALAOFF", "ann", "Ann off", "#111", 0, 1, 1, ""},
                 std::tuple{"CALX", "cy", "Cy web", "blue", 1, 1, 0, "https://cal.example/cy.ics"},
                 std::tuple{"CALB1", "bob", "Bob's", "#abc", 1, 0, 0, ""},
             })
            db->execute(QStringLiteral("INSERT INTO RESOURCE (CALID, USERID, RESNAME, RESCOLOR, ACTIVE, PUBLIC, ALLOWMODS, URL) "
                                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                        {calid, owner, name, color, active, pub, mods, url});
    }
    // Tests that fix the clock would otherwise leave it fixed for the tests that follow.
    void TearDown() override { kv::Clock::reset(); }
    void addEvent(const QString &id, const QString &calid, const char *start, const QString &caption = QStringLiteral("e"),
                  const QString &mess = {}, const QString &user = QStringLiteral("ann"), int allDay = 0) {
        // Each event lasts exactly one hour from its start. Unless the caller gives other values,
        // its caption is "e", its user is ann and it is not all-day.
        db->execute(QStringLiteral("INSERT INTO EVENTS (EVENTID, CALID, USERID, FSTART, FINISH, CAPTION, MESS, ALLDAY) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                    {id, calid, user, at(start), at(start).addSecs(3600), caption, mess, allDay});
    }
    // The name must be one FindMethod resolves, since its result is used without a check.
    // DataFromPath is put first so each call targets this fixture's data file.
    QString call(const char *method, const QList<QPair<QString, QString>> &named) {
        const TMethodInfo *m = FindMethod(QLatin1String(method));
        named_ = named;
        named_.prepend({QStringLiteral("DataFromPath"), QStringLiteral("cal")});
        return TBudget().Call(*m, ArgsFromNamed(*m, named_));
    }
    // Checks that the reply ends "]\r" and parses. On a parse failure the empty array still comes
    // back, so callers' counts fail instead of crashing.
    QJsonArray events(const QString &user, const char *from, const char *to) {
        const QString text = call("LoadJSONEventsData", {{QStringLiteral("UserID"), user},
                                                         {QStringLiteral("calStart"), widgetSeconds(from)},
                                                         {QStringLiteral("calEnd"), widgetSeconds(to)}});
        EXPECT_TRUE(text.endsWith(QStringLiteral("]\r"))) << text.toStdString();
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
        EXPECT_EQ(err.error, QJsonParseError::NoError) << text.toStdString();
        return doc.array();
    }
    QStringList ids(const QJsonArray &a) {
        QStringList out;
        // Ids are kept in feed order, so comparisons check order as well as membership.
        for (const auto &v : a) out << v.toObject().value(QStringLiteral("EventsID")).toString();
        return out;
    }
    QString active(const char *calid) {
        // ACTIVE is read back as text, "0" or "1", for the toggle test to compare.
        return db->scalar(QStringLiteral("SELECT ACTIVE FROM RESOURCE WHERE CALID = ?"), {calid}).toString();
    }

    // WebRoot hosts the data file named "cal". db is a direct connection to it, used both to seed
    // rows and to check what the methods wrote.
    WebRoot web;
    std::unique_ptr<kv::db::Connection> db;
    QList<QPair<QString, QString>> named_;
};

} // namespace

TEST_F(Calendar, EventJsonCarriesAwkwardTextsIntact) {
    // The titles hold quotes and a backslash, a closing script tag, a tab with U+2028, and an HTML
    // comment. E0 is all-day and the rest are not.
    const QString awkward[] = {QStringLiteral("Say \"hi\" \\ back"), QStringLiteral("</script><script>alert(1)</script>"),
                               QStringLiteral("tab\there\u2028line"), QStringLiteral("<!-- x -->")};
    for (int i = 0; i < 4; ++i)
        addEvent(QStringLiteral("E%1").arg(i), QStringLiteral("CALA1"), "2026-03-05 14:05", awkward[i],
                 QStringLiteral("a & b\r\n<i>c</i>"), QStringLiteral("ann"), i == 0);
    const QString raw = call("LoadJSONEventsData", {{QStringLiteral("UserID"), QStringLiteral("ann")},
                                                    {QStringLiteral("calStart"), widgetSeconds("2026-03-01 00:00")},
                                                    {QStringLiteral("calEnd"), widgetSeconds("2026-04-01 00:00")}});
    // The first object's keys come in a fixed order, times are local ISO text, and both colour
    // keys take CALA1's colour.
    EXPECT_TRUE(raw.startsWith(QStringLiteral("[{\"EventsID\":\"E0\",\"start\":\"2026-03-05T14:05:00\",\"end\":\"2026-03-05T15:05:00\","
                                              "\"allDay\":true,\"url\":\"\",\"editable\":true,\"backgroundColor\":\"#ff0000\","
                                              "\"borderColor\":\"#ff0000\",\"title\":")))
        << raw.toStdString();
    // Neither "</" nor "<!--" may appear in the raw text, yet the parsed titles below equal the
    // originals. The feed must therefore write these sequences in a form JSON decodes back.
    EXPECT_FALSE(raw.contains(QStringLiteral("</")));
    EXPECT_FALSE(raw.contains(QStringLiteral("<!--")));
    // The same text through the other feed.
    EXPECT_EQ(call("LoadEventsSources", {{QStringLiteral("UserID"), QStringLiteral("ann")},
                                         {QStringLiteral("calStart"), widgetSeconds("2026-03-01 00:00")},
                                         {QStringLiteral("calEnd"), widgetSeconds("2026-04-01 00:00")}}),
              raw);

    const QJsonArray a = events(QStringLiteral("ann"), "2026-03-01 00:00", "2026-04-01 00:00");
    ASSERT_EQ(a.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QJsonObject o = a.at(i).toObject();
        EXPECT_EQ(o.value(QStringLiteral("title")).toString(), awkward[i]);
        // The description is HTML: & becomes &amp;, the CR LF becomes <br> and the tags are
        // escaped. Every object carries exactly 11 keys.
        EXPECT_EQ(o.value(QStringLiteral("description")).toString(), QStringLiteral("a &amp; b<br>&lt;i&gt;c&lt;/i&gt;"));
        EXPECT_EQ(o.value(QStringLiteral("allDay")).toBool(), i == 0);
        EXPECT_EQ(o.keys().size(), 11);
    }
}

TEST_F(Calendar, FeedShowsOwnAndSubscribedPublicEventsInsideTheRange) {
    // The range runs from March 1 00:00 to March 31 00:00. atEnd, starting exactly at the end, is
    // in, and after, at 00:01, is out. spans runs 23:59 to 00:59 across the start and is in.
    addEvent(QStringLiteral("atStart"), QStringLiteral("CALA1"), "2026-03-01 00:00");
    addEvent(QStringLiteral("atEnd"), QStringLiteral("CALA2"), "2026-03-31 00:00");
    addEvent(QStringLiteral("after"), QStringLiteral("CALA2"), "2026-03-31 00:01");
    addEvent(QStringLiteral("before"), QStringLiteral("CALA3"), "2026-02-28 22:59"); // ends as the range begins
    // Begins before the range and ends inside it: part of what the page shows.
    addEvent(QStringLiteral("spans"), QStringLiteral("CALA3"), "2026-02-28 23:59");
    addEvent(QStringLiteral("shared"), QStringLiteral("CALA3"), "2026-03-10 09:00");
    // off (inactive CALAOFF), web (cy's CALX), bobs (bob's private CALB1) and nocal (no such
    // calendar) test which calendars each user's feed draws on.
    addEvent(QStringLiteral("off"), QStringLiteral("CALAOFF"), "2026-03-10 09:00");
    addEvent(QStringLiteral("web"), QStringLiteral("CALX"), "2026-03-10 09:00", {}, {}, QStringLiteral("cy"));
    addEvent(QStringLiteral("bobs"), QStringLiteral("CALB1"), "2026-03-11 09:00", {}, {}, QStringLiteral("bob"));
    addEvent(QStringLiteral("nocal"), QStringLiteral("NONE"), "2026-03-11 09:00");

    // ann sees her active calendars' events, all editable. bob's editable set holds only his own
    // event and CALA3's, which has ALLOWMODS 1, not CALA2's or CALX's. An empty or unknown user
    // gets an empty array. Order is by start, with shared before web at 03-10 09:00.
    struct Case {
        const char *user;
        QStringList ids;
        QStringList editable;
    } cases[] = {
        {"ann", {"spans", "atStart", "shared", "atEnd"}, {"spans", "atStart", "shared", "atEnd"}},
        // Bob's own first; of Ann's, the public ones he subscribed to (CALA1
        // is private; the deactivated one is left out); CALX he subscribed to.
        {"bob", {"bobs", "spans", "shared", "web", "atEnd"}, {"bobs", "spans", "shared"}},
        {"cy", {"web"}, {"web"}},
        {"", {}, {}},
        {"nobody", {}, {}},
    };
    for (const Case &c : cases) {
        const QJsonArray a = events(QString::fromLatin1(c.user), "2026-03-01 00:00", "2026-03-31 00:00");
        QStringList got = ids(a), editable;
        // Editable ids are collected separately so that both visibility and the editable flag are
        // compared per user.
        for (const auto &v : a)
            if (v.toObject().value(QStringLiteral("editable")).toBool()) editable << v.toObject().value(QStringLiteral("EventsID")).toString();
        EXPECT_EQ(got, c.ids) << c.user;
        EXPECT_EQ(editable, c.editable) << c.user;
    }
}

TEST_F(Calendar, FeedWithoutRangeCoversThreeThousandDaysEachWay) {
    // With no calStart or calEnd the window is the fixed now ±3000 days. Events at −2999 and +2999
    // days are in, and one at +3001 is out.
    kv::Clock::setFixed(at("2026-06-15 12:00"));
    const QDateTime now = kv::Clock::now();
    db->execute(QStringLiteral("INSERT INTO EVENTS (EVENTID, CALID, FSTART) VALUES ('in1', 'CALA1', ?)"), {now.addDays(-2999)});
    db->execute(QStringLiteral("INSERT INTO EVENTS (EVENTID, CALID, FSTART) VALUES ('in2', 'CALA1', ?)"), {now.addDays(2999)});
    db->execute(QStringLiteral("INSERT INTO EVENTS (EVENTID, CALID, FSTART) VALUES ('out', 'CALA1', ?)"), {now.addDays(3001)});
    const QString text = call("LoadJSONEventsData", {{QStringLiteral("UserID"), QStringLiteral("ann")}});
    kv::Clock::reset();
    EXPECT_EQ(ids(QJsonDocument::fromJson(text.toUtf8()).array()), (QStringList{"in1", "in2"}));

    // Range values must be whole seconds. Both "12x" and "1.5" must throw EBudgetError with a
    // message naming calStart, and a call that returns counts as a failure.
    for (const char *bad : {"12x", "1.5"}) {
        try {
            call("LoadJSONEventsData", {{QStringLiteral("UserID"), QStringLiteral("ann")},
                                        {QStringLiteral("calStart"), QString::fromLatin1(bad)},
                                        {QStringLiteral("calEnd"), QStringLiteral("100")}});
            ADD_FAILURE() << bad;
        } catch (const EBudgetError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("calStart"))) << e.message().toStdString();
        }
    }
}

TEST_F(Calendar, OnlyOwnersAndSubscribersOfPublicCalendarsToggleThem) {
    // Each case gives a user, a calendar and whether the call may flip ACTIVE. Only the owner, or
    // a subscriber of an active or inactive public calendar, may.
    struct Case {
        const char *user, *calid;
        bool toggles;
    } cases[] = {
        {"ann", "CALA1", true},   // owner
        {"ann", "CALAOFF", true}, // owner, from 0 to 1
        {"bob", "CALA2", true},   // public, subscribed
        {"cy", "CALA2", false},   // public, not subscribed
        {"bob", "CALA1", false},  // named in SUBSCRIBED, but private
        {"bob", "CALX", true},    // public web calendar, listed for him
        {"cy", "CALA1", false},   // stranger
        {"", "CALA1", false},
        {"ann", "", false},
        {"ann", "NOSUCH", false},
    };
    for (const Case &c : cases) {
        // ACTIVE of every calendar is snapshotted before each case. A toggled value is put back,
        // so the final check proves that refused calls and toggles alike change no other row.
        const QStringList before = rowsOf(*db, QStringLiteral("SELECT CALID, ACTIVE FROM RESOURCE ORDER BY CALID"));
        const QString was = active(c.calid);
        const QString reply = call("SetCalendarActive", {{QStringLiteral("UserID"), QString::fromLatin1(c.user)},
                                                         {QStringLiteral("Calid"), QString::fromLatin1(c.calid)},
                                                         {QStringLiteral("Skin"), QStringLiteral("Blue")}});
        if (c.toggles) {
            EXPECT_TRUE(reply.startsWith(QStringLiteral("<html>"))) << c.user << c.calid;
            // A toggle turns "1" into "0" and anything else into "1", as CALAOFF goes from 0 to 1.
            // An allowed call replies with an HTML page.
            EXPECT_EQ(active(c.calid), was == u"1" ? QStringLiteral("0") : QStringLiteral("1")) << c.user << c.calid;
            // Back as it was for the next case.
            db->execute(QStringLiteral("UPDATE RESOURCE SET ACTIVE = ? WHERE CALID = ?"), {was.toInt(), c.calid});
        } else {
            // Refused cases must return exactly CalendarRefusedText.
            EXPECT_EQ(reply, CalendarRefusedText) << c.user << c.calid;
        }
        EXPECT_EQ(rowsOf(*db, QStringLiteral("SELECT CALID, ACTIVE FROM RESOURCE ORDER BY CALID")), before) << c.user << c.calid;
    }
}

TEST_F(Calendar, ListPageShowsEachSectionEscaped) {
    // bob's page is built with a skin name holding a quote. Both pages are compared whole with
    // stored golden text.
    const QString page = call("GetCalendars", {{QStringLiteral("UserID"), QStringLiteral("bob")},
                                               {QStringLiteral("Skin"), QStringLiteral("Blue \"x")}});
    EXPECT_EQ(page, kv::pagetest::goldenText("calendar-list-bob.html", page));
    const QString annPage = call("GetCalendars", {{QStringLiteral("UserID"), QStringLiteral("ann")},
                                                  {QStringLiteral("Skin"), QStringLiteral("Blue")}});
    EXPECT_EQ(annPage, kv::pagetest::goldenText("calendar-list-ann.html", annPage));
}

TEST_F(Calendar, UpdateMovesResizesAddsAndDeletesOnlyWhatTheUserMayChange) {
    // Now is fixed at 2026-05-01 08:00, which dates the event added for an unknown id below. E1
    // gets a 15-minute popup reminder.
    kv::Clock::setFixed(at("2026-05-01 08:00"));
    addEvent(QStringLiteral("E1"), QStringLiteral("CALA1"), "2026-03-05 10:00");
    addEvent(QStringLiteral("E3"), QStringLiteral("CALA3"), "2026-03-05 10:00");
    addEvent(QStringLiteral("E2"), QStringLiteral("CALA2"), "2026-03-05 10:00");
    db->execute(QStringLiteral("UPDATE EVENTS SET REMPOPUP = 1, REMPOPMIN = 15 WHERE EVENTID = 'E1'"));
    auto update = [&](const char *user, const char *id, const char *action, const char *days, const char *minutes) {
        return call("UpdateCalendar", {{QStringLiteral("UserID"), QString::fromLatin1(user)},
                                       {QStringLiteral("id"), QString::fromLatin1(id)},
                                       {QStringLiteral("title"), QStringLiteral("T ") + QString::fromLatin1(action)},
                                       {QStringLiteral("Action"), QString::fromLatin1(action)},
                                       {QStringLiteral("dayDelta"), QString::fromLatin1(days)},
                                       {QStringLiteral("minuteDelta"), QString::fromLatin1(minutes)}});
    };
    auto row = [&](const char *id) {
        return rowsOf(*db, QStringLiteral("SELECT CAPTION, FSTART, FINISH FROM EVENTS WHERE EVENTID = ?"), {id}).join(u';');
    };

    // Moved shifts start and finish by −2 days and +30 minutes, so 03-05 10:00 becomes 03-03
    // 10:30, and the caption is taken from title. The reminder row moves with it to 10:30 − 15 =
    // 10:15.
    EXPECT_EQ(update("ann", "E1", "Moved", "-2", "30"), "E1|Modified");
    EXPECT_EQ(row("E1"), "T Moved|2026-03-03 10:30:00|2026-03-03 11:30:00");
    EXPECT_EQ(rowsOf(*db, QStringLiteral("SELECT USERID, REMTYPE, REMDATE FROM REMINDERS WHERE LOCALID = 'E1'")),
              QStringList{"ann|popup|2026-03-03 10:15:00"});
    // Resized keeps the start and applies the deltas to the finish only: 11:30 + 45 minutes =
    // 12:15.
    EXPECT_EQ(update("ann", "E1", "Resized", "0", "45"), "E1|Modified");
    EXPECT_EQ(row("E1"), "T Resized|2026-03-03 10:30:00|2026-03-03 12:15:00");

    // Others' events: changes allowed on a subscribed calendar with ALLOWMODS
    // 1 only; a stranger changes nothing.
    EXPECT_EQ(update("bob", "E3", "Moved", "1", "0"), "E3|Modified");
    EXPECT_EQ(row("E3"), "T Moved|2026-03-06 10:00:00|2026-03-06 11:00:00");
    // The snapshot is taken after bob's allowed change, so the refused calls that follow must
    // leave the table exactly as it now stands.
    const QStringList before = rowsOf(*db, QStringLiteral("SELECT EVENTID, CAPTION, FSTART, FINISH FROM EVENTS ORDER BY EVENTID"));
    EXPECT_EQ(update("bob", "E2", "Moved", "1", "0"), CalendarEventRefusedText);
    EXPECT_EQ(update("cy", "E1", "Moved", "1", "0"), CalendarEventRefusedText);
    EXPECT_EQ(update("cy", "E3", "Delete", "0", "0"), CalendarEventRefusedText);
    EXPECT_EQ(update("", "E1", "Delete", "0", "0"), CalendarEventRefusedText);
    EXPECT_EQ(rowsOf(*db, QStringLiteral("SELECT EVENTID, CAPTION, FSTART, FINISH FROM EVENTS ORDER BY EVENTID")), before);

    // An unknown id: Delete writes nothing; anything else adds the caller's event.
    EXPECT_EQ(update("cy", "nosuch", "Delete", "0", "0"), "nosuch|Deleted");
    EXPECT_EQ(rowsOf(*db, QStringLiteral("SELECT EVENTID, CAPTION, FSTART, FINISH FROM EVENTS ORDER BY EVENTID")), before);
    // Any other action on an unknown id inserts a new event for the caller under a fresh
    // 18-character key. Its start and finish are both now + 1 day − 30 minutes = 2026-05-02 07:30.
    const QString added = update("cy", "nosuch", "Dropped", "1", "-30");
    ASSERT_TRUE(added.endsWith(QStringLiteral("|Added"))) << added.toStdString();
    const QString key = added.section(u'|', 0, 0);
    EXPECT_EQ(key.size(), 18);
    EXPECT_EQ(rowsOf(*db, QStringLiteral("SELECT USERID, CAPTION, FSTART, FINISH FROM EVENTS WHERE EVENTID = ?"), {key}),
              QStringList{"cy|T Dropped|2026-05-02 07:30:00|2026-05-02 07:30:00"});

    EXPECT_EQ(update("ann", "E1", "Delete", "0", "0"), "E1|Deleted");
    EXPECT_TRUE(rowsOf(*db, QStringLiteral("SELECT EVENTID FROM EVENTS WHERE EVENTID = 'E1'")).isEmpty());
    // Deleting E1 also removes its row in REMINDERS.
    EXPECT_TRUE(rowsOf(*db, QStringLiteral("SELECT LOCALID FROM REMINDERS WHERE LOCALID = 'E1'")).isEmpty());

    // A non-numeric dayDelta or an empty minuteDelta throws EBudgetError instead of moving
    // anything.
    EXPECT_THROW(update("ann", "E3", "Moved", "x", "0"), EBudgetError);
    EXPECT_THROW(update("ann", "E3", "Moved", "0", ""), EBudgetError);
    kv::Clock::reset();
}

TEST_F(Calendar, BadgesCountAndListTheLatestTen) {
    // GetBadges answers six '|'-separated fields: three counts and three HTML lists. cy, who has
    // nothing, gets "0|0|0|||".
    EXPECT_EQ(call("GetBadges", {{QStringLiteral("UserID"), QStringLiteral("cy")}}), "0|0|0|||");
    for (int i = 1; i <= 12; ++i)
        addEvent(QStringLiteral("B%1").arg(i), QStringLiteral("CALA1"), "2026-01-01 09:00",
                 i == 12 ? QStringLiteral("<b>x|y</b>") : QStringLiteral("ev%1").arg(i));
    // All twelve start 2026-01-01 09:00 and are then moved to 01-02 through 01-13, so B12 starts
    // latest.
    for (int i = 1; i <= 12; ++i)
        db->execute(QStringLiteral("UPDATE EVENTS SET FSTART = ? WHERE EVENTID = ?"),
                    {at("2026-01-01 09:00").addDays(i), QStringLiteral("B%1").arg(i)});
    addEvent(QStringLiteral("other"), QStringLiteral("CALB1"), "2027-01-01 09:00", QStringLiteral("bob's"), {}, QStringLiteral("bob"));
    db->execute(QStringLiteral("INSERT INTO TASKPAD (TASK_ID, USERID, SUBJECT, DUEDATE) VALUES ('T1', 'ann', 'Pay & file', ?)"),
                {at("2026-02-01 00:00")});

    const QString reply = call("GetBadges", {{QStringLiteral("UserID"), QStringLiteral("ann")}});
    const QStringList f = reply.split(u'|');
    ASSERT_EQ(f.size(), 6) << reply.toStdString();
    // ann's counts are her twelve events, 0 and her one task. bob's "other" event is not counted
    // for her.
    EXPECT_EQ(f.mid(0, 3), (QStringList{"12", "0", "1"}));
    const QString item = QStringLiteral("<li><a  onclick=\"ShowLoadMsg(); return true;\"  "
                                        "href=\"../../../../gen/Tabmain.asp?thepage=%1\" style=\"text-align:left\"><span>%2</span></a></li>");
    // The list holds the ten latest, newest first: B12, then B11 down to B3. B12's caption is
    // escaped, with its '|' as &#124;, so the split above still yields six fields.
    QString expected = item.arg(QStringLiteral("events"), QStringLiteral("&lt;b&gt;x&#124;y&lt;/b&gt;"));
    for (int i = 11; i >= 3; --i) expected += item.arg(QStringLiteral("events"), QStringLiteral("ev%1").arg(i));
    EXPECT_EQ(f[3], expected);
    EXPECT_EQ(f[4], QString());
    // Field 4 is empty, and field 5 lists the task with its & escaped.
    EXPECT_EQ(f[5], item.arg(QStringLiteral("tasks"), QStringLiteral("Pay &amp; file")));
}

TEST_F(Calendar, SettingsSourcesSubscriptionsAndFixedBlocks) {
    const QString options =
        QStringLiteral("minTime:     \"1:0\", maxTime:     \"18:30\", slotMinutes: 30, firstDay:    1, weekends:    true, ");
    // The option text is the same for ann, bob and an unknown user, even though bob's CALMINHRS is
    // 09.
    for (const char *user : {"ann", "bob", "nobody"})
        EXPECT_EQ(call("LoadCalendarSettings", {{QStringLiteral("UserID"), QString::fromLatin1(user)}}), options);
    // After those calls ann's row, whose CALMINHRS was blank, has every column filled. bob's keeps
    // its 09 and nulls, and cy, never asked, keeps a blank.
    EXPECT_EQ(rowsOf(*db, QStringLiteral("SELECT USERID, CALMINHRS, CALMAXHRS, CALMINMIN, CALMAXMIN, CALSLOTMIN, CALDAYONE "
                                         "FROM USERS WHERE USERID IN ('ann', 'bob', 'cy') ORDER BY USERID")),
              (QStringList{"ann|08|17|00|00|30|0", "bob|09|<null>|<null>|<null>|<null>|<null>",
                           "cy||<null>|<null>|<null>|<null>|<null>"}));

    // Only ann's own web calendar CALAG is listed, with its URL trimmed, its quote written as \x22
    // and its colour #0f0. bob gets an empty string even though he subscribes to cy's CALX.
    EXPECT_EQ(call("GetGoogleCalendars", {{QStringLiteral("UserID"), QStringLiteral("ann")}}),
              "\r{\rurl: \"https://cal.example/a\\x22.ics\",\rignoreTimezone: \"true\",\rcolor: \"#0f0\",\rtextColor: \"black\"\r},\r");
    EXPECT_EQ(call("GetGoogleCalendars", {{QStringLiteral("UserID"), QStringLiteral("bob")}}), "");

    const QString table = call("GetSubscribeCalendars", {{QStringLiteral("UserID"), QStringLiteral("bob")}});
    EXPECT_EQ(table, kv::pagetest::goldenText("calendar-subscribe-bob.html", table));

    // Both draggable lists are fixed text that takes no arguments. The contacts version differs
    // only in the second item's background style.
    EXPECT_EQ(call("LoadDraggableEvents", {}),
              "<div id=\"external-events\">\r<h4>Draggable Events</h4>\r<div class=\"external-event\">My Event 1</div>\r"
              "<div class=\"external-event\">My Event 2</div>\r<div class=\"external-event\">My Event 3</div>\r"
              "<div class=\"external-event\">My Event 4</div>\r<div class=\"external-event\">My Event 5</div>\r</div>");
    EXPECT_EQ(call("LoadDraggableContacts", {}),
              "<div id=\"external-events\">\r<h4>Draggable Events</h4>\r<div class=\"external-event\">My Event 1</div>\r"
              "<div class=\"external-event\" style=\"background:#360\">My Event 2</div>\r<div class=\"external-event\">My Event 3</div>\r"
              "<div class=\"external-event\">My Event 4</div>\r<div class=\"external-event\">My Event 5</div>\r</div>");
}

// ---- the desktop's events on the same data file ----

namespace {

// Adds a desktop data module opened on the same "cal" file, so events written through TDM are read
// by the web methods and the reverse.
class DesktopEvents : public Calendar {
protected:
    void SetUp() override {
        Calendar::SetUp();
        dm.DataFilePath = GetAddrBooksPath() + QStringLiteral("cal");
        dm.OpenTables();
    }
    TCalendarEvent timed(const QString &calid, const char *start, const char *finish) {
        TCalendarEvent e;
        e.calid = calid;
        e.caption = QStringLiteral("Dentist");
        e.start = at(start);
        e.finish = at(finish);
        return e;
    }
    QStringList desktopIds(const QString &user, const char *from, const char *to) {
        QStringList out;
        for (const auto &o : ReadEventOccurrences(dm, user, at(from), at(to)))
            out << o.event.id + u'@' + o.start.toString(QStringLiteral("MM-dd HH:mm"));
        return out;
    }
    TDM dm;
};

} // namespace

TEST_F(DesktopEvents, DesktopAndWebShowTheSameEventsAtTheSameTimes) {
    // A timed event and a weekly one written by the desktop.
    TCalendarEvent once = timed(QStringLiteral("CALA1"), "2026-03-05 10:14", "2026-03-05 11:47");
    once.message = QStringLiteral("first\r\nsecond");
    // Saving assigns the id that the checks below use, and the stored USERID is the saving user.
    ASSERT_EQ(SaveCalendarEvent(dm, once, QStringLiteral("ann")), TEventSave::Saved);
    TCalendarEvent weekly = timed(QStringLiteral("CALA1"), "2026-03-02 09:00", "2026-03-02 09:30");
    TRecurrence rule;
    // Day 1 with a first start on Monday 2026-03-02 yields occurrences on 03-02, 09, 16, 23 and
    // 30.
    rule.days = {1};
    weekly.rrule = WriteRRule(rule);
    ASSERT_EQ(SaveCalendarEvent(dm, weekly, QStringLiteral("ann")), TEventSave::Saved);
    // A web event.
    addEvent(QStringLiteral("web1"), QStringLiteral("CALA1"), "2026-03-20 15:00");
    EXPECT_EQ(db->scalar("SELECT USERID FROM EVENTS WHERE EVENTID = ?", {once.id}).toString(), "ann");

    QStringList web;
    for (const auto &v : events(QStringLiteral("ann"), "2026-03-01 00:00", "2026-03-31 23:59")) {
        const QJsonObject o = v.toObject();
        // mid(11) keeps only the time of the end, so each entry reads id@startISO-endTime, with
        // /allday appended when set.
        web << o.value("EventsID").toString() + u'@' + o.value("start").toString() + u'-' + o.value("end").toString().mid(11) +
                   (o.value("allDay").toBool() ? "/allday" : "");
    }
    const QString w = weekly.id;
    EXPECT_EQ(web, (QStringList{w + "@2026-03-02T09:00:00-09:30:00", once.id + "@2026-03-05T10:14:00-11:47:00",
                                w + "@2026-03-09T09:00:00-09:30:00", w + "@2026-03-16T09:00:00-09:30:00",
                                "web1@2026-03-20T15:00:00-16:00:00", w + "@2026-03-23T09:00:00-09:30:00",
                                w + "@2026-03-30T09:00:00-09:30:00"}));
    EXPECT_EQ(desktopIds(QStringLiteral("ann"), "2026-03-01 00:00", "2026-03-31 23:59"),
              (QStringList{w + "@03-02 09:00", once.id + "@03-05 10:14", w + "@03-09 09:00", w + "@03-16 09:00",
                           "web1@03-20 15:00", w + "@03-23 09:00", w + "@03-30 09:00"}));
    // A weekly event that started before the range still shows in it.
    EXPECT_EQ(events(QStringLiteral("ann"), "2026-05-01 00:00", "2026-05-07 23:59").size(), 1);
    // An evening event that ends the next day is in both programs' view of that day.
    TCalendarEvent overnight = timed(QStringLiteral("CALA1"), "2026-03-17 18:13", "2026-03-18 17:00");
    // The event running 03-17 18:13 to 03-18 17:00 appears in both views of 03-18, and the desktop
    // lists it at its real start on 03-17.
    ASSERT_EQ(SaveCalendarEvent(dm, overnight, QStringLiteral("ann")), TEventSave::Saved);
    EXPECT_EQ(ids(events(QStringLiteral("ann"), "2026-03-18 00:00", "2026-03-18 23:59")), QStringList{overnight.id});
    EXPECT_EQ(desktopIds(QStringLiteral("ann"), "2026-03-18 00:00", "2026-03-18 23:59"), QStringList{overnight.id + "@03-17 18:13"});
    // Read back whole.
    const auto back = ReadCalendarEvent(dm, once.id, QStringLiteral("ann"));
    ASSERT_TRUE(back);
    // The saved event, read back, compares equal as a whole.
    EXPECT_EQ(*back, once);
}

TEST_F(DesktopEvents, EachUserSeesHisOwnAndSubscribedEventsOfActiveCalendarsInOrder) {
    addEvent(QStringLiteral("atStart"), QStringLiteral("CALA1"), "2026-03-01 00:00");
    addEvent(QStringLiteral("atEnd"), QStringLiteral("CALA2"), "2026-03-31 00:00");
    addEvent(QStringLiteral("after"), QStringLiteral("CALA2"), "2026-03-31 00:01");
    addEvent(QStringLiteral("before"), QStringLiteral("CALA3"), "2026-02-28 22:59");
    addEvent(QStringLiteral("spans"), QStringLiteral("CALA3"), "2026-02-28 23:59");
    addEvent(QStringLiteral("shared"), QStringLiteral("CALA3"), "2026-03-10 09:00");
    addEvent(QStringLiteral("off"), QStringLiteral("CALAOFF"), "2026-03-10 09:00");
    addEvent(QStringLiteral("web"), QStringLiteral("CALX"), "2026-03-10 09:00", {}, {}, QStringLiteral("cy"));
    addEvent(QStringLiteral("bobs"), QStringLiteral("CALB1"), "2026-03-11 09:00", {}, {}, QStringLiteral("bob"));
    addEvent(QStringLiteral("nocal"), QStringLiteral("NONE"), "2026-03-11 09:00");
    // ann and bob both see padded, so the trailing blank in this CALID does not stop it from
    // matching CALA2.
    addEvent(QStringLiteral("padded"), QStringLiteral("CALA2 "), "2026-03-12 10:00"); // the calendar's key, blank after
    // ann's event in bob's calendar is shown to ann as her own and to bob as his calendar's.
    addEvent(QStringLiteral("annInBob"), QStringLiteral("CALB1"), "2026-03-13 09:00");
    addEvent(QStringLiteral("abc"), QStringLiteral("CALA1"), "2026-03-16 09:00");
    addEvent(QStringLiteral("wk"), QStringLiteral("CALA1"), "2026-02-16 09:00"); // Mondays
    db->execute("UPDATE EVENTS SET RRULE = 'FREQ=WEEKLY' WHERE EVENTID = 'wk'");
    // An event with no CALID is still shown to its owner.
    db->execute("INSERT INTO EVENTS (EVENTID, USERID, FSTART, FINISH) VALUES ('nullcal', 'ann', ?, ?)",
                {at("2026-03-12 09:00"), at("2026-03-12 09:30")});

    // ann sees her own events whatever their calendar, including nocal and nullcal, but not off on
    // the inactive CALAOFF. wk, starting 02-16, yields every Monday in March. Equal starts sort by
    // ID, so abc precedes wk at 03-16 09:00 and shared precedes web.
    const struct {
        const char *user;
        QStringList shown;
    } cases[] = {
        // Her own wherever they lie, but none of a hidden calendar; same
        // starts by ID.
        {"ann",
         {"spans@02-28 23:59", "atStart@03-01 00:00", "wk@03-02 09:00", "wk@03-09 09:00", "shared@03-10 09:00",
          "nocal@03-11 09:00", "nullcal@03-12 09:00", "padded@03-12 10:00", "annInBob@03-13 09:00", "abc@03-16 09:00",
          "wk@03-16 09:00", "wk@03-23 09:00", "wk@03-30 09:00", "atEnd@03-31 00:00"}},
        // His own calendar's, and the public ones he subscribed to (CALA1 is
        // private, CALAOFF hidden).
        {"bob",
         {"spans@02-28 23:59", "shared@03-10 09:00", "web@03-10 09:00", "bobs@03-11 09:00", "padded@03-12 10:00",
          "annInBob@03-13 09:00", "atEnd@03-31 00:00"}},
        {"cy", {"web@03-10 09:00"}},
        {"", {}},
        {"nobody", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(desktopIds(QString::fromLatin1(c.user), "2026-03-01 00:00", "2026-03-31 00:00"), c.shown) << c.user;
}

TEST_F(DesktopEvents, AnotherUsersPrivateCalendarIsNeitherShownNorChanged) {
    TCalendarEvent mine = timed(QStringLiteral("CALA1"), "2026-03-05 10:00", "2026-03-05 11:00");
    ASSERT_EQ(SaveCalendarEvent(dm, mine, QStringLiteral("ann")), TEventSave::Saved);
    TCalendarEvent shared = timed(QStringLiteral("CALA3"), "2026-03-06 10:00", "2026-03-06 11:00");
    ASSERT_EQ(SaveCalendarEvent(dm, shared, QStringLiteral("ann")), TEventSave::Saved);
    // The caption and start of ann's private event are captured to prove that bob's refused
    // attempts change nothing.
    const QString stored = db->scalar("SELECT CAPTION || FSTART FROM EVENTS WHERE EVENTID = ?", {mine.id}).toString();

    // Bob sees only the subscribed calendar's event; Cy neither.
    EXPECT_EQ(desktopIds(QStringLiteral("bob"), "2026-03-01 00:00", "2026-03-31 00:00"), QStringList{shared.id + "@03-06 10:00"});
    EXPECT_TRUE(desktopIds(QStringLiteral("cy"), "2026-03-01 00:00", "2026-03-31 00:00").isEmpty());
    // bob cannot read ann's private event, so the read returns an empty result.
    EXPECT_FALSE(ReadCalendarEvent(dm, mine.id, QStringLiteral("bob")));

    TCalendarEvent changed = mine;
    changed.caption = QStringLiteral("taken");
    EXPECT_EQ(SaveCalendarEvent(dm, changed, QStringLiteral("bob")), TEventSave::Refused);
    EXPECT_EQ(DeleteCalendarEvent(dm, mine.id, QStringLiteral("bob")), TEventSave::Refused);
    // Moving his allowed event into her private calendar is refused too.
    TCalendarEvent moved = shared;
    moved.calid = QStringLiteral("CALA1");
    // Moving an event he may change into a calendar he may not change is refused.
    EXPECT_EQ(SaveCalendarEvent(dm, moved, QStringLiteral("bob")), TEventSave::Refused);
    TCalendarEvent intruder = timed(QStringLiteral("CALA1"), "2026-03-07 10:00", "2026-03-07 11:00");
    EXPECT_EQ(SaveCalendarEvent(dm, intruder, QStringLiteral("bob")), TEventSave::Refused);
    // A refused new event gets no id and no row, and the count stays at ann's two.
    EXPECT_TRUE(intruder.id.isEmpty());
    EXPECT_EQ(db->scalar("SELECT CAPTION || FSTART FROM EVENTS WHERE EVENTID = ?", {mine.id}).toString(), stored);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM EVENTS").toInt(), 2);
    // Where changes are allowed he changes her event; it stays hers.
    shared.caption = QStringLiteral("moved by bob");
    EXPECT_EQ(SaveCalendarEvent(dm, shared, QStringLiteral("bob")), TEventSave::Saved);
    // bob's change on CALA3 is saved, but the event keeps USERID ann.
    EXPECT_EQ(db->scalar("SELECT USERID FROM EVENTS WHERE EVENTID = ?", {shared.id}).toString(), "ann");

    // Cy has only a web calendar: his first event gets a calendar of his own,
    // which the web's feed shows.
    TCalendarEvent first = timed(QString(), "2026-03-08 10:00", "2026-03-08 11:00");
    // cy saves with an empty calid and has only a web calendar, so the save creates a calendar for
    // him.
    ASSERT_EQ(SaveCalendarEvent(dm, first, QStringLiteral("cy")), TEventSave::Saved);
    // The new calendar is cy's, active, private and named Calendar, which concatenate to
    // "cy10Calendar". UserCalendar then returns it.
    EXPECT_EQ(db->scalar("SELECT USERID || ACTIVE || PUBLIC || RESNAME FROM RESOURCE WHERE CALID = ?", {first.calid}).toString(),
              "cy10Calendar");
    EXPECT_EQ(ids(events(QStringLiteral("cy"), "2026-03-01 00:00", "2026-03-31 00:00")), QStringList{first.id});
    EXPECT_EQ(UserCalendar(dm, QStringLiteral("cy")), first.calid);
}

TEST_F(DesktopEvents, RemindersFallDueAreDismissedAndSnoozed) {
    // Now is fixed at 2026-03-10 12:00, a Tuesday. past's reminder fell at 10:45, and weekly's
    // 03-10 occurrence at 12:10 minus 10 minutes gives 12:00. later, at 14:00, uses the reminder
    // lead it gets by default.
    kv::Clock::setFixed(at("2026-03-10 12:00"));
    TCalendarEvent past = timed(QStringLiteral("CALA1"), "2026-03-10 11:00", "2026-03-10 11:30");
    past.reminder = true;
    past.reminderMinutes = 15;
    TCalendarEvent later = timed(QStringLiteral("CALA1"), "2026-03-10 14:00", "2026-03-10 14:30");
    later.reminder = true;
    TCalendarEvent weekly = timed(QStringLiteral("CALA1"), "2026-03-03 12:10", "2026-03-03 12:30"); // Tuesdays
    weekly.reminder = true;
    weekly.reminderMinutes = 10;
    weekly.rrule = QStringLiteral("FREQ=WEEKLY");
    for (TCalendarEvent *e : {&past, &later, &weekly}) ASSERT_EQ(SaveCalendarEvent(dm, *e, QStringLiteral("ann")), TEventSave::Saved);

    auto due = [&](const char *now) {
        QStringList out;
        for (const auto &r : DueReminders(dm, QStringLiteral("ann"), at(now)))
            out << r.caption + u'@' + r.start.toString(QStringLiteral("dd HH:mm"));
        return out;
    };
    past.caption = QStringLiteral("past");
    // Saving again under a new caption keeps the reminder, and it comes due under the new caption.
    ASSERT_EQ(SaveCalendarEvent(dm, past, QStringLiteral("ann")), TEventSave::Saved);
    // The weekly event is reminded of its next occurrence, not of its first.
    EXPECT_EQ(due("2026-03-10 12:00"), (QStringList{"past@10 11:00", "Dentist@10 12:10"}));
    // bob owns none of these events and gets no due reminders.
    EXPECT_TRUE(DueReminders(dm, QStringLiteral("bob"), at("2026-03-10 12:00")).isEmpty());

    DismissReminder(dm, past.id, QStringLiteral("ann"), at("2026-03-10 12:00"));
    // Dismissing past clears its REMPOPUP flag.
    EXPECT_EQ(db->scalar("SELECT REMPOPUP FROM EVENTS WHERE EVENTID = ?", {past.id}).toInt(), 0);
    // A 5-minute snooze from 12:00 leaves nothing due at 12:04 and makes weekly due again at
    // 12:05.
    SnoozeReminder(dm, weekly.id, QStringLiteral("ann"), at("2026-03-10 12:00"), 5);
    EXPECT_TRUE(due("2026-03-10 12:04").isEmpty());
    EXPECT_EQ(due("2026-03-10 12:05"), QStringList{"Dentist@10 12:10"});
    // Dismissing a recurring event's reminder moves it to the next week.
    DismissReminder(dm, weekly.id, QStringLiteral("ann"), at("2026-03-10 12:05"));
    // After weekly's dismissal only later is due at 13:50, so its default lead is at least ten
    // minutes. On 03-17 at 12:00 later is still due, never having been dismissed, beside weekly's
    // next occurrence at 12:10 − 10.
    EXPECT_EQ(due("2026-03-10 13:50"), QStringList{"Dentist@10 14:00"});
    EXPECT_EQ(due("2026-03-17 12:00"), (QStringList{"Dentist@10 14:00", "Dentist@17 12:10"}));
}

// A reminder is the event owner's, at its next occurrence, whoever moves the
// event and in whichever program.
TEST_F(DesktopEvents, ASubscribersMoveKeepsTheOwnersReminderAtTheNextOccurrence) {
    // Now is fixed on Wednesday 2026-12-16. The series of Mondays from 10-05 09:00 next occurs on
    // 12-21, so its reminder row is ann's at 09:00 − 15 = 08:45 that day.
    kv::Clock::setFixed(at("2026-12-16 10:00"));
    TCalendarEvent weekly = timed(QStringLiteral("CALA3"), "2026-10-05 09:00", "2026-10-05 09:30"); // Mondays
    weekly.reminder = true;
    weekly.reminderMinutes = 15;
    weekly.rrule = QStringLiteral("FREQ=WEEKLY");
    ASSERT_EQ(SaveCalendarEvent(dm, weekly, QStringLiteral("ann")), TEventSave::Saved);
    auto reminders = [&] {
        return rowsOf(*db, QStringLiteral("SELECT USERID, REMTYPE, REMDATE FROM REMINDERS WHERE LOCALID = ?"), {weekly.id});
    };
    EXPECT_EQ(reminders(), QStringList{"ann|popup|2026-12-21 08:45:00"});

    // bob, subscribed to ann's shared calendar, moves the series a day on.
    EXPECT_EQ(call("UpdateCalendar", {{QStringLiteral("UserID"), QStringLiteral("bob")},
                                      {QStringLiteral("id"), weekly.id},
                                      {QStringLiteral("title"), QStringLiteral("Standup")},
                                      {QStringLiteral("Action"), QStringLiteral("Dropped")},
                                      {QStringLiteral("dayDelta"), QStringLiteral("1")},
                                      {QStringLiteral("minuteDelta"), QStringLiteral("0")}}),
              weekly.id + "|Modified");
    // bob's one-day drop moves the series to Tuesdays and the reminder to 12-22 08:45, still in
    // ann's row. bob sees nothing due and ann sees one.
    EXPECT_EQ(reminders(), QStringList{"ann|popup|2026-12-22 08:45:00"});
    EXPECT_TRUE(DueReminders(dm, QStringLiteral("bob"), at("2026-12-22 08:45")).isEmpty());
    ASSERT_EQ(DueReminders(dm, QStringLiteral("ann"), at("2026-12-22 08:45")).size(), 1);

    // The same on the desktop: bob's save leaves the reminder ann's.
    auto back = ReadCalendarEvent(dm, weekly.id, QStringLiteral("bob"));
    ASSERT_TRUE(back);
    back->caption = QStringLiteral("Standup, moved");
    // bob's desktop save leaves the reminder row exactly as the web move left it.
    ASSERT_EQ(SaveCalendarEvent(dm, *back, QStringLiteral("bob")), TEventSave::Saved);
    EXPECT_EQ(reminders(), QStringList{"ann|popup|2026-12-22 08:45:00"});
    kv::Clock::reset();
}
