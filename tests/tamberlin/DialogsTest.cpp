// The record dialog engine: bindings, the dialog page, the save as a table
// of cases checked on the stored rows, and deletes.
#include "DialogFixture.h"
#include "data/StoredSecret.h"
#include "pages/uDialogs.h"
#include "data/UserLogon.h"
#include <QDir>

using kv::test::DialogData;
using kv::test::rowsOf;

namespace {

class Dialogs : public DialogData {
protected:
    // Builds the save rules from the call: CallerID is the caller, and TemplateKnown is true only
    // when a shown list is given, so an empty list leaves the save unrestricted by a template.
    // Note that SaveDialogRecord takes uid before localID, the reverse of this helper's order.
    // reopen() runs after every save, before the reply is returned.
    QString save(const QString &vars, const QString &localID, const QString &type, const QString &caller,
                 const QString &op = QStringLiteral("Edit"), const QString &uid = QString(),
                 const QStringList &shown = {}) {
        TDialogSaveRules rules;
        rules.CallerID = caller;
        rules.TemplateKnown = !shown.isEmpty();
        for (const QString &c : shown) rules.Shown.insert(c);
        const QString reply = SaveDialogRecord(*dm, vars, uid, localID, type, op, caller, rules);
        reopen();
        return reply;
    }
    // Each stored row comes back as one string of its columns joined by '|', with a NULL written
    // as "<null>", as the expectations below rely on.
    QStringList row(const char *sql) { return rowsOf(*db, QString::fromLatin1(sql)); }
};

TEST_F(Dialogs, BindingsByTypeWord) {
    struct Case { const char *type, *table; };
    // The type word picks the table by exact spelling: "modifyglobals" in lower case falls through
    // to "category", the same table "Nothing" gets, while "ModifyGlobals" gets "globals".
    // ModifyUser and ModifySettings share "users"; Calendar and ModifyResource share "resource".
    const Case cases[] = {{"Nothing", "category"}, {"modifyglobals", "category"}, {"ModifyGlobals", "globals"},
                          {"EditOptions", "globals"}, {"EditAccount", "accounts"}, {"EditEvent", "events"},
                          {"EditTask", "taskpad"}, {"ModifyResource", "resource"}, {"ModifyUser", "users"},
                          {"ModifySettings", "users"}, {"ModifyLanguage", "language"}, {"Calendar", "resource"}};
    for (const Case &c : cases)
        EXPECT_EQ(GetDialogTable(*dm, QString::fromLatin1(c.type), QStringLiteral("Edit"), QString(), QStringLiteral("1"),
                                 QStringLiteral("U2")).TableName,
                  QString::fromLatin1(c.table))
            << c.type;
    // A Calendar binding with an empty operation and a local id of "x" must throw rather than
    // return a binding.
    EXPECT_THROW(GetDialogTable(*dm, QStringLiteral("Calendar"), QString(), QString(), QStringLiteral("x"), QString()),
                 std::exception);
    // Asked for "id", GetDialogVar returns the value posted under unique_id; each entry of the
    // posted text ends with U+00FF.
    EXPECT_EQ(GetDialogVar(QStringLiteral("id"), QStringLiteral("unique_id=5\u00FF")), QStringLiteral("5"));
    // The name must match whole: "xunique_id=4" is passed over and the later "unique_id=5" is
    // returned.
    EXPECT_EQ(GetSplitVarValue(QStringLiteral("xunique_id=4\u00FFunique_id=5\u00FF"), QStringLiteral("unique_id")), QStringLiteral("5"));
    EXPECT_EQ(MonthFromShortName(*dm, QStringLiteral("mar")), 3);
    // A short month name that matches none gives 1, not an error.
    EXPECT_EQ(MonthFromShortName(*dm, QStringLiteral("xyz")), 1);
    // Both date spellings are read: "fstart" without a comma and with a trailing zone word, "end"
    // with a comma after the weekday. Both land on 5 March 2013, and NewEventRangeSet records that
    // a range was taken.
    SetNewEventRange(*dm, QStringLiteral("fstart=Tue Mar 05 2013 10:30:00 GMT\u00FFend=Tue, Mar 05 2013 11:45:00\u00FF"));
    EXPECT_TRUE(dm->NewEventRangeSet);
    EXPECT_EQ(dm->NewEventStart, QDateTime(QDate(2013, 3, 5), QTime(10, 30)));
    EXPECT_EQ(dm->NewEventEnd, QDateTime(QDate(2013, 3, 5), QTime(11, 45)));
}

// Each binding reads the one row of its key, never the table; a key that no
// row holds (missing, or longer than the column) leaves no row current rather
// than another record.
TEST_F(Dialogs, BindingsReadTheOneRowOfTheKey) {
    db->execute("INSERT INTO TASKPAD (TASK_ID, SUBJECT, USERID) VALUES ('T2', 'Second', 'U2')");
    db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, DELETED) VALUES ('A3', 'Third', 'Cash', 0)");
    // An empty found means no row is current after binding. A key that only starts a stored one
    // ("A" against "A2"), one with a trailing blank ("U2 ") or a 40-character key must all find
    // nothing.
    struct Case { const char *type, *localID, *uniqueID, *userID, *column, *found; };
    // ModifySettings has no local id and binds the user's own row (U2). "Nothing" binds a category
    // by the unique id K2. ModifyUser binds the row named by the local id, not the caller's.
    const Case cases[] = {
        {"EditEvent", "E2", "", "U2", "EVENTID", "E2"},        {"EditTask", "T2", "", "U2", "TASK_ID", "T2"},
        {"EditAccount", "A2", "", "U2", "ACCOUNTID", "A2"},    {"ModifyResource", "C2", "", "U2", "CALID", "C2"},
        {"ModifyUser", "U2", "", "U1", "USERID", "U2"},        {"ModifySettings", "", "", "U2", "USERID", "U2"},
        {"Calendar", "2", "", "U2", "RESID", "2"},             {"Nothing", "", "K2", "U2", "CATID", "K2"},
        {"EditEvent", "E9", "", "U2", "EVENTID", ""},          {"EditTask", "", "", "U2", "TASK_ID", ""},
        {"EditAccount", "A", "", "U2", "ACCOUNTID", ""},       {"ModifyUser", "U2 ", "", "U1", "USERID", ""},
        {"EditEvent", "E2E2E2E2E2E2E2E2E2E2E2E2E2E2E2E2E2E2E2E2", "", "U2", "EVENTID", ""},
    };
    for (const Case &c : cases) {
        const TDialogBinding b = GetDialogTable(*dm, QString::fromLatin1(c.type), QStringLiteral("Edit"),
                                                QString::fromLatin1(c.uniqueID), QString::fromLatin1(c.localID),
                                                QString::fromLatin1(c.userID));
        ASSERT_TRUE(b.Table) << c.type;
        // At most one row may be loaded, whatever the key; a whole table would fail here even if
        // its first row matched.
        EXPECT_LE(b.Table->recordCount(), 1) << c.type << " " << c.localID;
        // An empty table, or one past its end, reads as an empty string so the not-found cases
        // compare against "".
        const QString found = b.Table->eof() ? QString() : b.Table->fieldByName(QString::fromLatin1(c.column)).asString();
        EXPECT_EQ(found, QString::fromLatin1(c.found)) << c.type << " " << c.localID;
    }
}

TEST_F(Dialogs, ThePageOfAnEventDialog) {
    const QString path = web.root.file(QStringLiteral("EditEvent.htm"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The template uses "\n" line ends, yet the page is expected with "\r\n", so line ends are
    // rewritten on output.
    f.write("<h1>{events_caption_val}</h1>\n{events_fstart_val} {events_fstart_timeval}-{events_finish_timeval}\n");
    f.close();
    // Editing E1: the caption is HTML-escaped (<, >, & and quotes). The start shows as a date plus
    // a 12-hour time (02:07 PM), and the finish time comes out earlier than the start's (10:00
    // AM).
    EXPECT_EQ(GetDialogHTML(*dm, path, QString(), QString(), QStringLiteral("E1"), QString(), QStringLiteral("EditEvent"),
                            QStringLiteral("Edit"), QString(), QString(), QString(), QStringLiteral("U2"), QString(), QString()),
              QStringLiteral("<h1>Lunch &lt;b&gt;&amp; &quot;x&quot;</h1>\r\n2013-03-05 02:07 PM-10:00 AM\r\n"));
    // A new record has no caption. Every date and time placeholder shows 2026-06-15, the same date
    // the saves below stamp into MODIFIED, and the time placeholders show it as a date too.
    EXPECT_EQ(GetDialogHTML(*dm, path, QString(), QString(), QStringLiteral("E1"), QString(), QStringLiteral("EditEvent"),
                            QStringLiteral("New"), QString(), QString(), QString(), QStringLiteral("U2"), QString(), QString()),
              QStringLiteral("<h1></h1>\r\n2026-06-15 2026-06-15-2026-06-15\r\n"));
}

TEST_F(Dialogs, SavesWriteOnlyWhatTheDialogMay) {
    using kv::test::vars;
    // The reply of a successful edit: code 202, the posted uid echoed as unique_id, and the table
    // bound to the dialog type named in TheTable.
    const QString ok = QStringLiteral("{\"replyCode\":202,\"replyText\":\"Ok\",\"unique_id\":\"UQ1\",\"ounique_id\":\"\","
                                      "\"local_id\":\"E1\",\"operation\":\"Edit\",\"TheTable\":\"events\"}");
    // Plain fields, check boxes, money; a forbidden column and another table's field ignored.
    EXPECT_EQ(save(vars({"events_caption=Board <meeting>", "events_completed=1", "events_amount=1234.56",
                         "events_userid=U1", "events_eventid=E9", "tasks_subject=nope", "events_nosuch=1"}),
                   QStringLiteral("E1"), QStringLiteral("EditEvent"), QStringLiteral("U2"), QStringLiteral("Edit"), QStringLiteral("UQ1")),
              ok);
    // EVENTID and USERID keep E1 and U2 though E9 and U1 were posted. REMPOPUP, a check box not
    // posted, becomes 0, while COMPLETED=1 is written. AMOUNT keeps its two decimals, and MODIFIED
    // is stamped with the current time.
    EXPECT_EQ(row("SELECT EVENTID, CAPTION, COMPLETED, REMPOPUP, AMOUNT, USERID, MODIFIED FROM EVENTS WHERE EVENTID = 'E1'"),
              QStringList{"E1|Board <meeting>|1|0|1234.56|U2|2026-06-15 09:30:00"});
    // The posted tasks_subject belongs to another table and leaves TASKPAD as it was; the unknown
    // events_nosuch is dropped without failing the save.
    EXPECT_EQ(row("SELECT SUBJECT FROM TASKPAD"), QStringList{"File taxes"});

    // With its template known, only what the template shows is written or reset.
    db->execute("UPDATE EVENTS SET REMPOPUP = 1 WHERE EVENTID = 'E1'");
    // With CAPTION and COMPLETED shown, the posted LOCATION is not written. COMPLETED, shown but
    // not posted, is reset to 0, and REMPOPUP, set to 1 just above but not shown, is kept.
    save(vars({"events_caption=Shown", "events_location=not shown"}), QStringLiteral("E1"), QStringLiteral("EditEvent"),
         QStringLiteral("U2"), QStringLiteral("Edit"), QStringLiteral("UQ1"), {"CAPTION", "COMPLETED"});
    EXPECT_EQ(row("SELECT CAPTION, LOCATION, COMPLETED, REMPOPUP FROM EVENTS WHERE EVENTID = 'E1'"),
              QStringList{"Shown|<null>|0|1"});

    // Dates: an event over two days keeps its length.
    save(vars({"events_fstart=2013-04-01", "events_fstart_hrs=9", "events_fstart_minutes=30", "events_finish_hrs=11",
               "events_finish_minutes=0"}),
         QStringLiteral("E1"), QStringLiteral("EditEvent"), QStringLiteral("U2"));
    // Only a start date and the four time fields are posted. E1 finished the day after it started,
    // so the finish follows the new start by one day: start 2013-04-01 09:30, finish 2013-04-02
    // 11:00.
    EXPECT_EQ(row("SELECT FSTART, FINISH FROM EVENTS WHERE EVENTID = 'E1'"),
              QStringList{"2013-04-01 09:30:00|2013-04-02 11:00:00"});
    // Day, month and year fields stand in for a date string. The posted finish day 5 puts the
    // finish on 5 April, and with no minutes posted both times land on :00 (08:00).
    save(vars({"events_fstart_day=3", "events_fstart_month=4", "events_fstart_year=2013", "events_finish_day=5",
               "events_fstart_hrs=8", "events_finish_hrs=8"}),
         QStringLiteral("E1"), QStringLiteral("EditEvent"), QStringLiteral("U2"));
    EXPECT_EQ(row("SELECT FSTART, FINISH FROM EVENTS WHERE EVENTID = 'E1'"),
              QStringList{"2013-04-03 08:00:00|2013-04-05 08:00:00"});

    // A value that does not convert refuses the whole save.
    const QStringList before = row("SELECT * FROM EVENTS WHERE EVENTID = 'E1'");
    // Each bad value is posted along with a valid caption. An integer with a letter, an amount
    // with two points, 30 February and a non-numeric hour each refuse the whole save, caption
    // included.
    for (const char *bad : {"events_rempopmin=12x", "events_amount=1.2.3", "events_fstart=2013-02-30", "events_fstart_hrs=x"}) {
        const QString reply = save(vars({"events_caption=changed", bad}), QStringLiteral("E1"), QStringLiteral("EditEvent"),
                                   QStringLiteral("U2"));
        EXPECT_TRUE(reply.startsWith(u"{\"replyCode\":400,\"replyText\":\"Error: ")) << bad << reply.toStdString();
        // The whole row must match its copy from before, so no column may be written before the
        // conversions are checked.
        EXPECT_EQ(row("SELECT * FROM EVENTS WHERE EVENTID = 'E1'"), before) << bad;
    }
    // Another user's event: only the administrator.
    db->execute("UPDATE EVENTS SET USERID = 'U1' WHERE EVENTID = 'E1'");
    // E1 now belongs to U1; U2 editing it is refused with 403 and nothing is written.
    EXPECT_TRUE(save(vars({"events_caption=mine now"}), QStringLiteral("E1"), QStringLiteral("EditEvent"), QStringLiteral("U2"))
                    .startsWith(u"{\"replyCode\":403"));
    // The same edit by U1, the owner and an administrator, goes through.
    EXPECT_EQ(save(vars({"events_caption=by the admin"}), QStringLiteral("E1"), QStringLiteral("EditEvent"), QStringLiteral("U1")).left(16),
              QStringLiteral("{\"replyCode\":202"));
    EXPECT_EQ(row("SELECT CAPTION FROM EVENTS WHERE EVENTID = 'E1'"), QStringList{"by the admin"});
}

TEST_F(Dialogs, UserRowsTypesAndPasswords) {
    using kv::test::vars;
    // U3 is a deleted user with DCALENDAR set, used below to show that a deleted row refuses
    // edits.
    db->execute("INSERT INTO USERS (USERID, USERNAME, USERTYPE, DIRTY, DELETED, DCALENDAR) VALUES ('U3', 'gone', 'User', 0, 1, 1)");
    // The user's own row: its fields and password, not its type; DIRTY stamped, DELETED kept.
    EXPECT_EQ(save(vars({"users_fname=Bob", "users_usertype=Administrator", "users_password=New Secret", "users_deleted=1",
                         "users_mpassword="}),
                   QStringLiteral("U2"), QStringLiteral("ModifyUser"), QStringLiteral("U2"))
                  .left(16),
              QStringLiteral("{\"replyCode\":202"));
    // The user's own save writes FNAME but not USERTYPE, and DELETED stays 0 though 1 was posted.
    // DIRTY is stamped 1, and DCALENDAR, a check box not posted, becomes 0.
    EXPECT_EQ(row("SELECT FNAME, USERTYPE, DIRTY, DELETED, DCALENDAR FROM USERS WHERE USERID = 'U2'"),
              QStringList{"Bob|User|1|0|0"});
    // Only a hash is stored. CheckLogonPassword accepts "new secret" against "New Secret", so the
    // check ignores letter case.
    const QString hash = db->scalar("SELECT MPASSWORD FROM USERS WHERE USERID = 'U2'").toString();
    EXPECT_EQ(CheckLogonPassword(QStringLiteral("new secret"), hash), TPasswordMatch::Yes);
    // An empty password keeps the stored one.
    save(vars({"users_fname=Bobby", "users_password="}), QStringLiteral("U2"), QStringLiteral("ModifyUser"), QStringLiteral("U2"));
    // users_password posted empty leaves MPASSWORD exactly the stored hash.
    EXPECT_EQ(db->scalar("SELECT MPASSWORD FROM USERS WHERE USERID = 'U2'").toString(), hash);
    // Another user's row: refused for a user, done for the administrator (type included).
    EXPECT_TRUE(save(vars({"users_fname=Mallory"}), QStringLiteral("U1"), QStringLiteral("ModifyUser"), QStringLiteral("U2"))
                    .startsWith(u"{\"replyCode\":403"));
    save(vars({"users_usertype=Administrator"}), QStringLiteral("U2"), QStringLiteral("ModifyUser"), QStringLiteral("U1"));
    EXPECT_EQ(row("SELECT USERTYPE FROM USERS WHERE USERID IN ('U1', 'U2') ORDER BY USERID"),
              (QStringList{"Administrator", "Administrator"}));
    // A deleted row stays deleted and unchanged.
    EXPECT_TRUE(save(vars({"users_fname=back"}), QStringLiteral("U3"), QStringLiteral("ModifyUser"), QStringLiteral("U1"))
                    .startsWith(u"{\"replyCode\":404"));
    // U3 is deleted: the save answers 404 and FNAME, DIRTY, DELETED and DCALENDAR stay as
    // inserted.
    EXPECT_EQ(row("SELECT FNAME, DIRTY, DELETED, DCALENDAR FROM USERS WHERE USERID = 'U3'"), QStringList{"<null>|0|1|1"});
    // Settings keep the check boxes not posted.
    save(vars({"users_fname=Ann"}), QString(), QStringLiteral("ModifySettings"), QStringLiteral("U1"));
    EXPECT_EQ(row("SELECT FNAME, DCALENDAR FROM USERS WHERE USERID = 'U1'"), QStringList{"Ann|1"});
    // The users' rule of both programs: another administrator may become a
    // user, the last one may not; a name naming folders is refused.
    db->execute("DELETE FROM USERS WHERE USERID NOT IN ('U1', 'U2', 'U3')");
    // Demoting U2 is allowed because U1 is still an administrator.
    save(vars({"users_usertype=User"}), QStringLiteral("U2"), QStringLiteral("ModifyUser"), QStringLiteral("U1"));
    const QStringList users = row("SELECT USERID, USERNAME, USERTYPE FROM USERS ORDER BY USERID");
    EXPECT_EQ(users, (QStringList{"U1|ann|Administrator", "U2|bob|User", "U3|gone|User"}));
    // Demoting U1, the last administrator, and a user name holding '/' are each refused with 400.
    // The FNAME posted with them is not written either, so the rule refuses the whole save.
    for (const char *bad : {"users_usertype=User", "users_username=a/b"}) {
        const QString reply = save(vars({bad, "users_fname=Changed"}), QStringLiteral("U1"), QStringLiteral("ModifyUser"),
                                   QStringLiteral("U1"));
        EXPECT_TRUE(reply.startsWith(u"{\"replyCode\":400,\"replyText\":\"Error: ")) << bad << reply.toStdString();
        EXPECT_EQ(row("SELECT USERID, USERNAME, USERTYPE FROM USERS ORDER BY USERID"), users) << bad;
        EXPECT_EQ(row("SELECT FNAME FROM USERS WHERE USERID = 'U1'"), QStringList{"Ann"}) << bad;
    }
}

TEST_F(Dialogs, NewRowsAndRefusedTables) {
    using kv::test::vars;
    // The operation word "new" in lower case still inserts a row. The row takes the posted uid as
    // UNIQUE_ID and the caller as USERID, and the reply code is 201 instead of 202.
    const QString reply = save(vars({"events_caption=Fresh", "events_fstart=2026-07-01", "events_fstart_hrs=10",
                                     "events_finish_hrs=12"}),
                               QString(), QStringLiteral("EditEvent"), QStringLiteral("U2"), QStringLiteral("new"),
                               QStringLiteral("UQ5"));
    EXPECT_TRUE(reply.startsWith(u"{\"replyCode\":201,\"replyText\":\"Ok\",\"unique_id\":\"UQ5\"")) << reply.toStdString();
    EXPECT_EQ(row("SELECT CAPTION, FSTART, FINISH, UNIQUE_ID, USERID FROM EVENTS WHERE CAPTION = 'Fresh'"),
              QStringList{"Fresh|2026-07-01 10:00:00|2026-07-01 12:00:00|UQ5|U2"});
    // Account and category dialogs refuse saves with 403 even for the administrator U1.
    for (const char *type : {"EditAccount", "EditCategory"})
        EXPECT_TRUE(save(vars({"category_category=x", "accounts_name=x"}), QStringLiteral("A1"), QString::fromLatin1(type),
                         QStringLiteral("U1"))
                        .startsWith(u"{\"replyCode\":403"))
            << type;
    // Globals can be changed only by the administrator: U2 is refused with 403, U1's save is
    // written.
    EXPECT_TRUE(save(vars({"globals_company=Acme"}), QString(), QStringLiteral("ModifyGlobals"), QStringLiteral("U2"))
                    .startsWith(u"{\"replyCode\":403"));
    save(vars({"globals_company=Acme & Co"}), QString(), QStringLiteral("ModifyGlobals"), QStringLiteral("U1"));
    // DISTINCT yields one value, so every GLOBALS row holds the new company. The '&' is stored as
    // posted, not escaped.
    EXPECT_EQ(row("SELECT DISTINCT COMPANY FROM GLOBALS"), QStringList{"Acme & Co"});
    // A password posted to a dialog is stored sealed, never in clear; an
    // empty one keeps the stored value.
    save(vars({"globals_emailpassword=mail pw", "globals_emailauthpass="}), QString(), QStringLiteral("ModifyGlobals"),
         QStringLiteral("U1"));
    const QStringList mail = row("SELECT DISTINCT EMAILPASSWORD FROM GLOBALS");
    ASSERT_EQ(mail.size(), 1);
    // The stored mail password is sealed, and OpenSecret gives back the posted text.
    EXPECT_TRUE(IsSealedSecret(mail[0])) << mail[0].toStdString();
    EXPECT_EQ(OpenSecret(mail[0]), "mail pw");
    // EMAILAUTHPASS posted empty stays NULL, shown by COALESCE as '-'.
    EXPECT_EQ(row("SELECT DISTINCT COALESCE(EMAILAUTHPASS, '-') FROM GLOBALS"), QStringList{"-"});
}

TEST_F(Dialogs, DeletesOnlyRowsOfThisDataFile) {
    // beta is a second data file; its B1 row must survive a delete asked for against this file.
    auto beta = web.dataFile(other);
    beta->execute("INSERT INTO EVENTS (EVENTID, CAPTION) VALUES ('B1', 'not yours')");
    struct Case { const char *table, *key, *reply; };
    // B1 lives only in the other data file, notes and personal are not deletable tables, and
    // "nosuch" names no row: all four get the same refusal text. " Events " with blanks and a
    // capital still deletes E2, and the reply echoes the table name exactly as given.
    const Case cases[] = {
        {"events", "B1", "The record could not be deleted"},
        {"notes", "E1", "The record could not be deleted"},
        {"personal", "P1", "The record could not be deleted"},
        {"events", "nosuch", "The record could not be deleted"},
        {" Events ", "E2", "{\"replyCode\":202,\"replyText\":\"Ok\",\"local_id\":\"E2\",\"operation\":\"Delete\",\"TheTable\":\" Events \"}"},
        {"tasks", "T1", "{\"replyCode\":202,\"replyText\":\"Ok\",\"local_id\":\"T1\",\"operation\":\"Delete\",\"TheTable\":\"tasks\"}"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DeleteDialogRecord(*dm, QString::fromLatin1(c.table), QString::fromLatin1(c.key), file, QStringLiteral("U2")),
                  QString::fromLatin1(c.reply))
            << c.table << c.key;
    // With "Demo" as the data file, the delete answers 203 and leaves E1 in place.
    EXPECT_TRUE(DeleteDialogRecord(*dm, QStringLiteral("events"), QStringLiteral("E1"), QStringLiteral("Demo"), QStringLiteral("U2"))
                    .startsWith(u"{\"replyCode\":203,\"replyText\":\"This is a demo - data will not be deleted\""));
    reopen();
    // The other data file still holds B1, so deletes touch only the file they were given.
    EXPECT_EQ(rowsOf(*beta, "SELECT EVENTID FROM EVENTS"), QStringList{"B1"});
    EXPECT_EQ(row("SELECT EVENTID FROM EVENTS"), QStringList{"E1"});
    // The refused delete against personal left both PERSONAL rows in place.
    EXPECT_EQ(row("SELECT COUNT(*) FROM PERSONAL"), QStringList{"2"});
}

} // namespace

// The dialog's save of an event writes its reminders by the rule of every
// event writer: moved with the event, gone when switched off, none for a
// series with no occurrence left; a deleted event reminds nobody.
TEST_F(Dialogs, AnEventsRemindersFollowWhatTheDialogSaved) {
    // The posted form: each entry ended by U+00FF.
    auto form = [](const QStringList &entries) {
        QString s;
        // Each entry is followed by QChar(0xFF), the separator the dialog functions read.
        for (const QString &e : entries) s += e + QChar(0xFF);
        return s;
    };
    // Each reminder comes back as REMTYPE|USERID|REMDATE, for event E1 only.
    auto reminders = [&] {
        return row("SELECT REMTYPE, USERID, REMDATE FROM REMINDERS WHERE LOCALID = 'E1' AND TRANSTYPE = 'event' ORDER BY REMTYPE");
    };
    // REMPOPUP is in the shown list, so a case that does not post events_rempopup switches the
    // reminder off.
    const QStringList shown{"CAPTION", "REMPOPUP", "REMPOPMIN", "FSTART", "FINISH"};
    struct Case {
        const char *what;
        QStringList posted;
        const char *rrule;
        QStringList expected;
    } cases[] = {
        {"moved, reminder on: at its new time, for its owner",
         {"events_rempopup=1", "events_rempopmin=15", "events_fstart=2026-07-01", "events_fstart_hrs=10",
          "events_fstart_minutes=0", "events_finish_hrs=11", "events_finish_minutes=0"},
         "",
         {"popup|U2|2026-07-01 09:45:00"}},
        {"reminder switched off", {"events_rempopmin=15"}, "", {}},
        {"on again", {"events_rempopup=1", "events_rempopmin=30"}, "", {"popup|U2|2026-07-01 09:30:00"}},
        {"a weekly series: at its next occurrence",
         {"events_rempopup=1", "events_rempopmin=30", "events_fstart=2026-06-01", "events_fstart_hrs=10",
          "events_fstart_minutes=0", "events_finish_hrs=11", "events_finish_minutes=0"},
         "FREQ=WEEKLY;COUNT=10",
         {"popup|U2|2026-06-15 09:30:00"}},
        {"a series that has ended: none",
         {"events_rempopup=1", "events_rempopmin=30", "events_fstart=2026-05-01", "events_fstart_hrs=10",
          "events_fstart_minutes=0", "events_finish_hrs=11", "events_finish_minutes=0"},
         "FREQ=WEEKLY;COUNT=3",
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // RRULE is set straight in the table before each save, since none of the posted forms
        // carries it.
        db->execute("UPDATE EVENTS SET RRULE = ? WHERE EVENTID = 'E1'", {QString::fromLatin1(c.rrule)});
        const QString reply = save(form(c.posted), QStringLiteral("E1"), QStringLiteral("EditEvent"), QStringLiteral("U1"),
                                   QStringLiteral("Edit"), QStringLiteral("UQ1"), shown);
        EXPECT_TRUE(reply.contains("\"replyCode\":202")) << reply.toStdString();
        EXPECT_EQ(reminders(), c.expected);
    }
    // The series is cleared and the reminder switched on so that exactly one reminder exists
    // before the delete.
    db->execute("UPDATE EVENTS SET RRULE = NULL, REMPOPUP = 1 WHERE EVENTID = 'E1'");
    save(form({"events_rempopup=1", "events_rempopmin=5"}), QStringLiteral("E1"), QStringLiteral("EditEvent"), QStringLiteral("U1"),
         QStringLiteral("Edit"), QStringLiteral("UQ1"), shown);
    EXPECT_EQ(reminders().size(), 1);
    // Deleting the event through the dialog must also remove its reminder, checked after reopen().
    EXPECT_TRUE(DeleteDialogRecord(*dm, QStringLiteral("events"), QStringLiteral("E1"), file, QStringLiteral("U1")).contains("202"));
    reopen();
    EXPECT_EQ(reminders(), QStringList());
}
