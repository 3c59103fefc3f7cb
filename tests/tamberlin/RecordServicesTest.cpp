// The page toolkit and the small services of the record-dialog pages on a
// small data file: the tool bar and page head against golden files, caption
// splitting, user conditions and day groups as tables of cases, the grid
// pages (paging, filters, New/Edit, refused names), the scans list, the
// contact import (all rows in one transaction or none) and HasData.
#include "Clock.h"
#include "data/Datamod.h"
#include "DBFuncs.h"
#include "pages/GridPages.h"
#include "pages/PageToolkit.h"
#include "WebFixture.h"
#include "interface/uImportPages.h"
#include "interface/uInterface.h"
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include "PageTestText.h"

using kv::test::WebRoot;

namespace {

using kv::pagetest::goldenText;

// A parse error is recorded as a non-fatal failure that shows the text. An empty object is still
// returned, so later lookups give default values instead of stopping the test.
QJsonObject json(const QString &text) {
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    EXPECT_EQ(err.error, QJsonParseError::NoError) << err.errorString().toStdString() << "\n" << text.toStdString();
    return doc.object();
}

// Keeps record order. A record without task_id adds an empty string.
QStringList taskIds(const QJsonArray &records) {
    QStringList ids;
    for (const QJsonValue &v : records) ids << v.toObject().value("task_id").toString();
    return ids;
}

// Tasks of U1: T00..T44 due 2024-03-01 minus i days (T00 newest), status
// "Open" for even i, "Done" for odd i; T00 completed; T01's subject holds
// quotes, a backslash and a line break. U2 has T90 ("open"); U3 has T99 with
// no dates at all. Two events; the second has no dates.
void fillGrid(kv::db::Connection &c) {
    // Ann's name holds < and >, so the grid tests can check it comes back unescaped inside JSON.
    // U2 has IOPPOR 0, which removes the opportunity buttons from U2's toolbar.
    c.execute("INSERT INTO USERS (USERID, USERNAME, USERTYPE, ROPPOR, IOPPOR, DELETED) VALUES ('U1', 'Ann <a>', 'User', 1, 1, 0)");
    c.execute("INSERT INTO USERS (USERID, USERNAME, USERTYPE, ROPPOR, IOPPOR, DELETED) VALUES ('U2', 'Bob', 'User', 1, 0, 0)");
    // i runs from 0 to 44, giving 23 "Open" tasks (even i) and 22 "Done" tasks (odd i). Ids are
    // padded to two digits, so T05 sorts before T10.
    for (int i = 0; i < 45; ++i) {
        const QString id = QStringLiteral("T%1").arg(i, 2, 10, QChar(u'0'));
        c.execute("INSERT INTO TASKPAD (UNIQUE_ID, TASK_ID, DUEDATE, COMPDATE, SUBJECT, COMPLETED, CATEGORY, PRIORITY, USERID, STATUS) "
                  "VALUES (?, ?, ?, ?, ?, ?, 'Work', 2, 'U1', ?)",
                  {"C1", id, QDateTime(QDate(2024, 3, 1).addDays(-i), QTime(9, 0)), QDateTime(QDate(2024, 3, 2), QTime(0, 0)),
                   i == 1 ? QStringLiteral("Say \"hi\" \\ now\nplease") : QStringLiteral("Task %1").arg(i), i == 0 ? 1 : 0,
                   i % 2 ? "Done" : "Open"});
    }
    // U2's task is due later than every U1 task, and its status is lower-case "open". The grid
    // still counts it under "Open".
    c.execute("INSERT INTO TASKPAD (TASK_ID, DUEDATE, SUBJECT, USERID, STATUS) VALUES ('T90', TIMESTAMP '2024-03-16 10:00:00', 'Other', 'U2', 'open')");
    // T99 has no dates and belongs to U3, who has no USERS row, so its username comes back empty.
    c.execute("INSERT INTO TASKPAD (TASK_ID, SUBJECT, USERID) VALUES ('T99', 'No dates', 'U3')");
    // E1 starts at 14:30 on the clock's fixed day, so its group is Today and its start reads 02:30
    // PM. It ends at 01:05 two days later.
    c.execute("INSERT INTO EVENTS (EVENTID, UNIQUE_ID, CAPTION, FSTART, FINISH, USERID) VALUES "
              "('E1', 'C1', 'Lunch', TIMESTAMP '2024-03-15 14:30:00', TIMESTAMP '2024-03-17 01:05:00', 'U1')");
    c.execute("INSERT INTO EVENTS (EVENTID, CAPTION, USERID) VALUES ('E2', 'Someday', 'U2')");
}

} // namespace

class RecordServices : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixed noon clock makes day groups and MODIFIED stamps repeatable. TearDown resets it
        // so later tests see the real clock.
        kv::Clock::setFixed(QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
        web.addDataFile(QStringLiteral("Shop"));
        // A direct connection to the same data file. Tests use it to add rows before calls and to
        // read results after them.
        db = web.dataFile(QStringLiteral("Shop"));
        fillGrid(*db);
    }
    void TearDown() override { kv::Clock::reset(); }

    // Each call gets a fresh TBudget carrying the fixture's caller as CallerUserID. CallByName
    // dispatches on the method name with string arguments.
    QString call(const char *method, QStringList args) {
        TBudget b;
        b.CallerUserID = caller;
        return b.CallByName(QLatin1String(method), args);
    }
    // LoadJSONPage with the arguments that matter here.
    QString page(const QString &table, const QString &users, const QString &status, const QString &sortOn,
                 const QString &sortValue, const QString &start, const QString &rows, const QString &operation = {},
                 const QString &localId = {}, const QString &idStatus = {}) {
        // LoadJSONPage takes its arguments by position: data file, sort column, sort value,
        // direction, start, rows, two unused, local id, operation, table, users, status, id
        // status, two unused, language, two unused.
        return call("LoadJSONPage", {"Shop", sortOn, sortValue, "asc", start, rows, "", "", localId, operation, table, users,
                                     status, idStatus, "", "", "English", "", ""});
    }
    // Folds both outcomes into one string, either "no failure: " plus the reply or the
    // EBudgetError message, so a single comparison checks either. Other exception types propagate.
    QString failure(const std::function<QString()> &f) {
        try {
            return QStringLiteral("no failure: ") + f();
        } catch (const EBudgetError &e) {
            return e.message();
        }
    }

    WebRoot web;
    std::unique_ptr<kv::db::Connection> db;
    QString caller; // the web session's user of the calls
};

// ---- the page toolkit ------------------------------------------------------------------

TEST_F(RecordServices, ToolbarsMatchTheGoldenPages) {
    const QString tasks = call("GetToolbar", {"Shop", "ToolsTasks", "Blue", "English", "U1", ""});
    EXPECT_EQ(tasks, goldenText("toolbar-tasks.html", tasks));
    const QString opportunities = call("GetToolbar", {"Shop", "ToolsOpportunities", "", "English", "U1", ""});
    EXPECT_EQ(opportunities, goldenText("toolbar-opportunities.html", opportunities));
    // The toolbar ends with its script block followed by CRLF.
    EXPECT_TRUE(tasks.endsWith("</script>\r\n"));

    // Opportunity buttons need both rights; a user without a row has none.
    for (const char *user : {"U2", "nobody"}) {
        const QString bar = call("GetToolbar", {"Shop", "ToolsOpportunities", "", "English", user, ""});
        EXPECT_FALSE(bar.contains("LoadOpportunities")) << user;
        EXPECT_TRUE(bar.contains("class=\"tdGroupBot\" valign=\"bottom\">Views</td>")) << user;
    }
    // Any other name: only the quick-message, users, theme and clock groups.
    const QString plain = call("GetToolbar", {"Shop", "toolstasks", "", "English", "U1", ""});
    EXPECT_FALSE(plain.contains("LoadTasks"));
    EXPECT_FALSE(plain.contains(">Views<"));
    EXPECT_TRUE(plain.contains("<nobr>Send&nbsp;Quick</nobr><br><nobr>Message</nobr>"));
    EXPECT_TRUE(plain.contains("<nobr>Local Time</nobr>&nbsp; </left>"));
}

TEST_F(RecordServices, PageHeadAndTableStart) {
    const QString head = GetPageHeaderHTML("", "0", "#F7F7F7", "", "onload=\"go()\"", false);
    EXPECT_EQ(head, goldenText("page-head.html", head));
    // The last argument true leaves out the link-style rules. The second and third arguments
    // become topmargin and bgcolor, while leftmargin stays 5.
    const QString bare = GetPageHeaderHTML("<title>x</title>", "3", "#FFF", "<script></script>", "", true);
    EXPECT_FALSE(bare.contains("A:link"));
    EXPECT_TRUE(bare.contains("charset=utf-8\"><title>x</title><STYLE"));
    EXPECT_TRUE(bare.contains("</STYLE><script></script></head> \r\n<body topmargin=\"3\" leftmargin=\"5\" bgcolor=\"#FFF\"   rightmargin"));
    EXPECT_EQ(GetTableStartHTML(), "<div class=\"table-responsive\"><table class=\"table qtable-striped responsive-utilities "
                                   "jambo_table bulk_action\"  border=0>");
}

// Captions of 16 characters or fewer stay whole. Longer ones split at a blank into two lines, with
// blanks inside a line turned into &nbsp;. The hyphen case shows that a hyphen is dropped, as
// "Pre-paid" becomes "Prepaid".
TEST(PageToolkit, SplitCaption) {
    const struct {
        const char *caption;
        QStringList parts;
    } cases[] = {
        {"Send Quick Message", {"Send&nbsp;Quick", "Message"}},
        {"Local Time", {"Local Time"}},
        {"Sixteen chars ok", {"Sixteen chars ok"}}, // exactly 16: never split
        {"Seventeen chars ok", {"Seventeen", "chars&nbsp;ok"}},
        {"Abcdefghijklmnopqrs", {"Abcdefghijklmnopqrs"}}, // no blank
        {"A bcdefghijklmnopqr", {"A", "bcdefghijklmnopqr"}}, // found going backwards to position 2
        {"Abcdefghijklmnopq r", {"Abcdefghijklmnopq", "r"}}, // found at L-1
        {"Pre-paid quick items", {"Prepaid", "quick&nbsp;items"}},
    };
    for (const auto &c : cases) EXPECT_EQ(SplitCaption(QString::fromLatin1(c.caption)), c.parts) << c.caption;
}

// One user is paired with a five-blank USERID term. Two users give two terms and no blank term.
// Names are trimmed around commas, and quotes are doubled for SQL, so O'Hara becomes O''Hara.
TEST(PageToolkit, UserConditions) {
    TDM dm;
    const struct {
        const char *users, *filter, *inList;
    } cases[] = {
        {"U1", "(USERID = 'U1') or (USERID = '     ')", " USERID IN ('U1') "},
        {" U1 , U2", "(USERID = 'U1') or (USERID = 'U2')", " USERID IN ('U1','U2') "},
        {"", "(USERID = '') or (USERID = '     ')", " USERID IN () "},
        {"O'Hara", "(USERID = 'O''Hara') or (USERID = '     ')", " USERID IN ('O''Hara') "},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(GetUserIDFilter(dm, c.users), c.filter) << c.users;
        EXPECT_EQ(GetUserIDInList(c.users), c.inList) << c.users;
    }
}

TEST(PageToolkit, DayGroups) {
    TDM dm;
    // The clock is 00:30, yet every value is at 23:59, so groups follow calendar days and not
    // 24-hour spans. Day 0 at 23:59 lies 23.5 hours ahead and is still Today.
    kv::Clock::setFixed(QDateTime(QDate(2024, 3, 15), QTime(0, 30)));
    const QDate today(2024, 3, 15);
    const struct {
        int days; // from today, past negative
        const char *caption;
    } cases[] = {{0, "Today"},         {-1, "Yesterday"},          {-2, "Last 7 days"},  {-6, "Last 7 days"},
                 {-7, "Last 14 days"}, {-13, "Last 14 days"},      {-14, "Older than 14 days"},
                 {1, "Tomorrow"},      {2, "Next 7 days"},         {6, "Next 7 days"},   {7, "Next 14 days"},
                 {13, "Next 14 days"}, {14, "Future"},             {-20000000, "Unknown dates"}};
    for (const auto &c : cases)
        EXPECT_EQ(GetDateGroupCaption(dm, "English", QDateTime(today.addDays(c.days), QTime(23, 59))), c.caption) << c.days;
    EXPECT_EQ(GetDateGroupCaption(dm, "English", QDateTime()), "Unknown dates");
    // Reset by hand because this plain TEST has no TearDown.
    kv::Clock::reset();
}

// ---- grid pages ------------------------------------------------------------------------

TEST_F(RecordServices, GridPagesAndSingleRecords) {
    const struct {
        const char *table, *users, *status, *sortOn, *sortValue, *start, *rows, *operation, *localId;
        int totalOrCode;   // totalRecords of a page, replyCode of New/Edit
        int recordsReturned;
        QStringList ids;   // task_id of the records written
    } cases[] = {
        {"task", "U1", "All", "", "", "40", "20", "", "", 45, 20, {"T40", "T41", "T42", "T43", "T44"}},
        {"taskpad", "U1", "", "", "*", "0", "3", "", "", 45, 3, {"T00", "T01", "T02"}},
        {"TASKS", "U1", "", "", "", "x", "abc", "", "", 45, 20, {"T00", "T01", "T02", "T03", "T04", "T05", "T06", "T07", "T08", "T09",
                                                                 "T10", "T11", "T12", "T13", "T14", "T15", "T16", "T17", "T18", "T19"}},
        {"task", "U1", "open", "", "", "20", "2", "", "", 23, 2, {"T40", "T42"}},
        {"task", "U1,U2", "Open", "", "", "0", "2", "", "", 24, 2, {"T90", "T00"}},
        {"task", "U1", "", "status", " done ", "21", "20", "", "", 22, 20, {"T43"}},
        {"task", "U1", "", "SUBJECT", "task 4", "0", "20", "", "", 1, 20, {"T04"}},
        {"task", "", "", "", "", "0", "20", "", "", 0, 20, {}},
        {"task", "U1", "", "", "", "0", "20", "Edit", "T07", 202, 0, {"T07"}},
        {"task", "U1", "", "", "", "0", "20", "New", "T03", 201, 0, {"T03"}},
        {"task", "U1", "", "", "", "0", "20", "New", "", 201, 0, {"T44"}},
    };
    for (const auto &c : cases) {
        const QString label = QStringLiteral("%1 %2 %3 %4=%5 %6/%7 %8 %9")
                                  .arg(c.table, c.users, c.status, c.sortOn, c.sortValue, c.start, c.rows, c.operation, c.localId);
        const QJsonObject o = json(page(c.table, c.users, c.status, c.sortOn, c.sortValue, c.start, c.rows, c.operation, c.localId));
        // Page replies and New/Edit replies have different shapes, so each kind of case checks its
        // own members.
        if (QByteArray(c.operation).isEmpty()) {
            EXPECT_EQ(o.value("totalRecords").toInt(), c.totalOrCode) << label.toStdString();
            EXPECT_EQ(o.value("recordsReturned").toInt(), c.recordsReturned) << label.toStdString();
            EXPECT_EQ(o.value("pageSize").toInt(), c.recordsReturned) << label.toStdString();
            EXPECT_EQ(o.value("startIndex").toInt(-1), 0);
            EXPECT_EQ(o.value("dir").toString(), "asc");
            EXPECT_TRUE(o.value("sort").isNull());
            EXPECT_EQ(taskIds(o.value("records").toArray()), c.ids) << label.toStdString();
        } else {
            EXPECT_EQ(o.value("replyCode").toInt(), c.totalOrCode) << label.toStdString();
            EXPECT_EQ(o.value("replyText").toString(), "Ok");
            EXPECT_EQ(o.value("data").toObject().value("task_id").toString(), c.ids.value(0)) << label.toStdString();
        }
    }
}

TEST_F(RecordServices, GridRecordsCarryEveryMemberEscaped) {
    const QJsonArray records = json(page("task", "U1", "", "", "", "0", "2")).value("records").toArray();
    ASSERT_EQ(records.size(), 2);
    const QJsonObject t0 = records[0].toObject(), t1 = records[1].toObject();
    // Each task record carries 16 members. completed is "T" or "F", dates are date-only, and
    // priority is text.
    EXPECT_EQ(t0.keys().size(), 16);
    EXPECT_EQ(t0.value("completed").toString(), "T");
    EXPECT_EQ(t1.value("completed").toString(), "F");
    EXPECT_EQ(t0.value("duedate").toString(), "2024-03-01");
    // T00 is due 14 days before the fixed day, which puts it at the first "Older than 14 days"
    // value.
    EXPECT_EQ(t0.value("duedateGroup").toString(), "Older than 14 days");
    EXPECT_EQ(t0.value("compdate").toString(), "2024-03-02");
    EXPECT_EQ(t0.value("priority").toString(), "2");
    EXPECT_EQ(t0.value("username").toString(), "Ann <a>");
    EXPECT_EQ(t0.value("stopper").toString(), "tst");
    // The quotes, backslash and line break survive a JSON round trip, so escaping happened in the
    // JSON encoding and nowhere else.
    EXPECT_EQ(t1.value("subject").toString(), "Say \"hi\" \\ now\nplease");

    // A task without dates renders empty dates, never fails.
    const QJsonObject t99 = json(page("task", "U3", "", "", "", "0", "20")).value("records").toArray()[0].toObject();
    EXPECT_EQ(t99.value("duedate").toString(), "");
    EXPECT_EQ(t99.value("duedateGroup").toString(), "Unknown dates");
    EXPECT_EQ(t99.value("username").toString(), "");

    // Events: all rows the caller sees when no users are named (U2's E2 lies
    // in U1's calendar); 12-hour times.
    db->execute("INSERT INTO RESOURCE (CALID, RESNAME, USERID) VALUES ('C1', 'Ann', 'U1')");
    db->execute("UPDATE EVENTS SET CALID = 'C1' WHERE EVENTID = 'E2'");
    caller = QStringLiteral("U1");
    const QJsonObject events = json(page("events", "", "", "", "", "0", "20"));
    EXPECT_EQ(events.value("totalRecords").toInt(), 2);
    const QJsonArray ev = events.value("records").toArray();
    ASSERT_EQ(ev.size(), 2);
    // E2 has no dates and comes first in the records, so E1 is the second record.
    const QJsonObject e1 = ev[1].toObject(), e2 = ev[0].toObject();
    EXPECT_EQ(e1.value("start").toString(), "2024-03-15 02:30 PM");
    EXPECT_EQ(e1.value("finish").toString(), "2024-03-17 01:05 AM");
    EXPECT_EQ(e1.value("datestartGroup").toString(), "Today");
    EXPECT_EQ(e1.value("username").toString(), "Ann <a>");
    EXPECT_EQ(e1.value("stopper").toString(), "pdi");
    EXPECT_EQ(e2.value("start").toString(), "");
    EXPECT_EQ(e2.value("datestartGroup").toString(), "Unknown dates");
    // Users narrow events to theirs (and rows of no user).
    EXPECT_EQ(json(page("events", "U2", "", "", "", "0", "20")).value("totalRecords").toInt(), 1);
}

// The calendar grid counts and writes only the calendars the caller sees:
// another user's private calendar is neither counted nor answered by key.
TEST_F(RecordServices, CalendarGridCountsOnlyTheCallersCalendars) {
    // U1 owns a private C1 and a public C2, and U2 subscribes to both, so only C2 should reach U2.
    db->execute("INSERT INTO RESOURCE (CALID, RESNAME, USERID, PUBLIC) VALUES ('C1', 'Ann private', 'U1', 0)");
    db->execute("INSERT INTO RESOURCE (CALID, RESNAME, USERID, PUBLIC) VALUES ('C2', 'Ann shared', 'U1', 1)");
    db->execute("UPDATE USERS SET SUBSCRIBED = 'C1,C2' WHERE USERID = 'U2'");
    const struct {
        const char *caller, *users;
        int total;
        const char *edited; // a CALID asked for with Edit, and whether it is answered
        bool answered;
    } cases[] = {
        {"U1", "", 2, "C1", true},
        {"U1", "U1", 2, "C2", true},
        {"U2", "", 1, "C1", false}, // subscribed, but C1 is not public
        {"U2", "U2", 0, "C2", false}, // Users narrow to U2's own rows
        {"U2", "", 1, "C2", true},
        {"", "", 0, "C2", false},
    };
    for (const auto &c : cases) {
        caller = QLatin1String(c.caller);
        const QString label = QStringLiteral("%1 %2 %3").arg(c.caller, c.users, c.edited);
        const QJsonObject o = json(page("resource", c.users, "", "", "", "0", "20"));
        EXPECT_EQ(o.value("totalRecords").toInt(-1), c.total) << label.toStdString();
        EXPECT_EQ(o.value("records").toArray().size(), c.total) << label.toStdString();
        // A calendar the caller may not see answers the same "not found" message as a missing key,
        // so Edit does not reveal whether it exists.
        const QString edit = failure([&] { return page("resource", c.users, "", "", "", "0", "20", "Edit", c.edited); });
        if (c.answered) EXPECT_TRUE(edit.startsWith("no failure: ")) << label.toStdString() << edit.toStdString();
        else EXPECT_EQ(edit, "The record was not found") << label.toStdString();
    }
}

TEST_F(RecordServices, GridRefusesNamesItDoesNotKnow) {
    // An unknown table, a name with appended SQL and an empty name all get the same refusal.
    for (const char *table : {"ADDRBOOK", "taskpad; DELETE FROM TASKPAD", ""})
        EXPECT_EQ(failure([&] { return page(table, "U1", "", "", "", "0", "20"); }), "There is no grid for this table") << table;
    // The sort column must be a known grid column. Injected expressions, the password column, an
    // empty name and a system key column are refused.
    for (const char *sortOn : {"STATUS) OR (1=1", "MPASSWORD", "", "RDB$DB_KEY"})
        EXPECT_EQ(failure([&] { return page("task", "U1", "", sortOn, "x", "0", "20"); }),
                  "The grid cannot be sorted or filtered on that column")
            << sortOn;
    EXPECT_EQ(failure([&] { return page("task", "U1", "", "", "", "0", "20", "", "", "Lead"); }),
              "The grid's rows have no IDSTATUS to filter on");
    EXPECT_EQ(failure([&] { return page("task", "U1", "", "", "", "0", "20", "Edit", "T404"); }), "The record was not found");
    // A value is only ever a value.
    EXPECT_EQ(json(page("task", "U1", "", "SUBJECT", "x' OR '1'='1", "0", "20")).value("totalRecords").toInt(), 0);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM TASKPAD").toInt(), 47);
}

TEST_F(RecordServices, TablePageFiltersOnlyBySortColumn) {
    TDM dm;
    // A data module opened directly on the Shop data file, bypassing the web call layer.
    SetParams(dm.IBDatabase1, GetAddrBooksPath() + "Shop/DATA.FDB");
    TGridRequest r;
    // The lower-case column and value still match, so USERID u2 finds only T90. Users and Status
    // are ignored by GetTablePageJSON.
    r.SortOn = "userid";
    r.SortValue = "u2";
    r.Users = "U1"; // not read here
    r.Status = "Done";
    const QJsonObject o = json(GetTablePageJSON(dm, "TASKPAD", r));
    EXPECT_EQ(o.value("totalRecords").toInt(), 1);
    EXPECT_EQ(taskIds(o.value("records").toArray()), QStringList{"T90"});
    r.SortValue = "*";
    EXPECT_EQ(json(GetTablePageJSON(dm, "TASKPAD", r)).value("totalRecords").toInt(), 47);
    // A name the data module has no table for: an empty page; no record.
    const QJsonObject empty = json(GetTablePageJSON(dm, "", r));
    EXPECT_EQ(empty.value("totalRecords").toInt(-1), 0);
    EXPECT_EQ(empty.value("records").toArray().size(), 0);
    r.Operation = "Edit";
    EXPECT_THROW(GetTablePageJSON(dm, "", r), std::runtime_error);
}

TEST_F(RecordServices, TableNamesWithoutATableAnswerAnEmptyPage) {
    // These names are accepted by the grid, but each answers an empty page that echoes the
    // requested size of 7 and finds no record for Edit.
    for (const char *table : {"users", "roles", "teams", "accounts", "webtolead", "workflow", "custfields"}) {
        const QJsonObject o = json(page(table, "U1", "", "", "", "0", "7"));
        EXPECT_EQ(o.value("totalRecords").toInt(-1), 0) << table;
        EXPECT_EQ(o.value("recordsReturned").toInt(), 7) << table;
        EXPECT_EQ(o.value("pageSize").toInt(), 7) << table;
        EXPECT_TRUE(o.value("records").isArray()) << table;
        EXPECT_EQ(failure([&] { return page(table, "U1", "", "", "", "0", "20", "Edit", "x"); }), "The record was not found")
            << table;
    }
}

TEST_F(RecordServices, AwkwardPageSizesStayValidJSON) {
    // Whatever RowsPerPage holds, the page is JSON with the whole number used.
    const struct {
        const char *rows;
        int used;
    } cases[] = {{"20,\"x\":1", 20}, {"3}", 20}, {"-3", 20}, {"1e3", 20}, {"99999999999", 20}, {" 4 ", 4}, {"", 20}};
    for (const auto &c : cases)
        for (const char *table : {"task", "users"}) {
            const QJsonObject o = json(page(table, "U1", "", "", "", "0", c.rows));
            EXPECT_EQ(o.value("pageSize").toInt(), c.used) << c.rows << " " << table;
            EXPECT_EQ(o.value("recordsReturned").toInt(), c.used) << c.rows << " " << table;
            EXPECT_FALSE(o.contains("x")) << c.rows;
        }
}

// ---- scans -----------------------------------------------------------------------------

TEST_F(RecordServices, ImagesListTheTransactionsScans) {
    db->execute("INSERT INTO SCANS (ACCOUNTID, TRANS_ID, SCANID) VALUES ('A1', 'P1', 'S2')");
    db->execute("INSERT INTO SCANS (ACCOUNTID, TRANS_ID, SCANID) VALUES ('A1', 'P1', 'S1')");
    db->execute("INSERT INTO SCANS (ACCOUNTID, TRANS_ID, SCANID) VALUES ('A2', 'P1', 'S3')");
    // The request string holds name=value pairs, each ended by the character 0xFF.
    const QChar E(0xFF);
    const QString list = call("GetImages", {"Shop", "trans_id=P1" + QString(E) + "option=A1" + E});
    EXPECT_TRUE(list.startsWith("<ul data-role=\"listview\" data-split-icon=\"delete\""));
    EXPECT_TRUE(list.endsWith("</ul>"));
    EXPECT_EQ(list.count("<li>"), 2);
    // S1 is listed before S2 although it was inserted later, so scans are ordered by id. S3 is
    // left out because its account is A2.
    EXPECT_LT(list.indexOf("scanid=S1\""), list.indexOf("scanid=S2\""));
    EXPECT_TRUE(list.contains("href=\"./UploadImage.asp?accountid=A1&amp;trans_id=P1&amp;scanid=S1\""));
    EXPECT_FALSE(list.contains("S3"));
    // Request values reach the page only encoded.
    const QString odd = call("GetImages", {"Shop", "trans_id=\"><x" + QString(E) + "option=A1" + E});
    EXPECT_EQ(odd.count("<li>"), 0);
    EXPECT_FALSE(odd.contains("<x"));
}

// ---- contact import --------------------------------------------------------------------

class ContactImport : public RecordServices {
protected:
    QString upload(const QByteArray &bytes, const char *name = "contacts.csv") {
        // Puts the file in the Shop ImportContacts folder, where the call finds it. A failed open
        // is recorded, but the path is returned anyway.
        const QString folder = GetFilesPath("Shop", "", "0", "ImportContacts");
        const QString path = folder + u'/' + QLatin1String(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QStringList contacts() {
        QStringList out;
        // One line per contact, ordered by name: the imported fields, the length of the generated
        // UNIQUE_ID and the day of MODIFIED.
        for (const auto &r : db->rows("SELECT NAME, SURNAME, COMPANY, ADDRESS, GENDER, CHAR_LENGTH(UNIQUE_ID), "
                                      "MODIFIED FROM ADDRBOOK ORDER BY NAME"))
            out << QStringList{r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString(), r[4].toString(),
                               r[5].toString(), r[6].toDateTime().toString("yyyy-MM-dd")}
                       .join(u'|');
        return out;
    }
    const QByteArray header = "MR_MS,COMPANY,NAME,SURNAME,COUNTRY,IDSTATUS,PHONE,FAX,HOME_PHONE,MOBILPHONE,EMAIL,TITLE,"
                              "VATNUMBER,STATUS,ADDRESS,ADDRINV,ADDRDEL,GENDER\r\n";
};

TEST_F(ContactImport, ImportsQuotedAndNonAsciiContacts) {
    // Rows cover a quoted company containing a comma, doubled quotes, a quoted line break with
    // blanks around it, an empty line and non-ASCII letters. The empty line is skipped, so two
    // contacts are imported.
    const QString path = upload(header +
                                "Ms,\"Smith, Jones & Co\",Zoë,Núñez,ES,Lead,1,2,3,4,z@x.es,Dr,V1,New,\"1 \"\"Main\"\" St\r\n"
                                "  Town \",,,F\r\n"
                                "\r\n"
                                "Mr,,Łukasz,Ąb,PL,,,,,,,,,,,,,M\r\n");
    EXPECT_EQ(call("ImportContacts", {"Shop"}), "no error|2 contacts imported");
    // The quoted CRLF becomes a line feed, and the blanks around "Town" are trimmed. Every new
    // contact gets an 18-character id and the fixed day as MODIFIED.
    EXPECT_EQ(contacts(), (QStringList{"Zoë|Núñez|Smith, Jones & Co|1 \"Main\" St\nTown|F|18|2024-03-15", "Łukasz|Ąb|||M|18|2024-03-15"}));
    // A successful import deletes the uploaded file.
    EXPECT_FALSE(QFile::exists(path));

    // Windows-1252 bytes, columns matched by the header's names.
    upload(QByteArray("Surname,NAME,gender\r\n") + "M\xfcller,J\xfcrgen,M\r\n", "latin.csv");
    EXPECT_EQ(call("ImportContacts", {"Shop"}), "no error|1 contacts imported");
    EXPECT_TRUE(contacts().contains("Jürgen|Müller|||M|18|2024-03-15"));

    // A file holding only a header imports nothing and reports no error.
    upload(header);
    EXPECT_EQ(call("ImportContacts", {"Shop"}), "no error|0 contacts imported");
}

TEST_F(ContactImport, ABadLineImportsNothing) {
    const struct {
        QByteArray body;
        const char *reply;
    } cases[] = {
        {"Mr,,Ann,A,,,,,,,,,,,,,,F\r\nMr,,Bob,B,,,\r\n",
         "Error: line 3 has 7 fields where 18 are expected; no contact was imported|0 contacts imported"},
        {"Mr,,Ann,A,,,,,,,,,,,,,,F\nMr,,\"Bob,B,,,,,,,,,,,,,,F\n",
         "Error: line 3: a quoted field is not closed; no contact was imported|0 contacts imported"},
    };
    for (const auto &c : cases) {
        const QString path = upload(header + c.body);
        EXPECT_EQ(call("ImportContacts", {"Shop"}), c.reply);
        EXPECT_TRUE(contacts().isEmpty());
        // A rejected file is kept, so it is removed here before the next case.
        EXPECT_TRUE(QFile::exists(path));
        QFile::remove(path);
    }
    // A value the column cannot hold fails the call and leaves every row out.
    upload(header + "Mr,,Ann,A,,,,,,,,,,,,,,F\r\nMr,,Bob,B,,,,,,,,,,,,,,FFFFFFFFFFFF\r\n");
    EXPECT_TRUE(failure([&] { return call("ImportContacts", {"Shop"}); }).startsWith("Line 3 could not be imported"));
    EXPECT_TRUE(contacts().isEmpty());
}

// ---- HasData ---------------------------------------------------------------------------

TEST_F(RecordServices, HasDataOfEmptyFilledAndUnknownTables) {
    // A table whose only row is deleted counts as having no data.
    db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, DELETED) VALUES ('A9', 'Gone', 1)");
    const struct {
        const char *table, *answer;
    } cases[] = {
        {"TASKPAD", "true"},  {"taskpad", "true"},   {"ADDRBOOK", "false"},
        {"ACCOUNTS", "false"}, // only a deleted row
        {"NOSUCHTABLE", "false"}, {"TASKPAD WHERE 1=0 --", "false"}, {"RDB$RELATIONS", "false"}, {"", "false"},
    };
    for (const auto &c : cases) EXPECT_EQ(call("HasData", {"Shop", c.table}), c.answer) << c.table;
}
