// Field tokens on fixture rows: values by column type for existing and new
// records, the controls against a golden file, escaping of data values, and
// posted values written back into a row.
#include "DialogFixture.h"
#include "pages/FieldTokens.h"

using kv::test::DialogData;

namespace {

// Fixture for rendering field tokens against the rows each table stands on: ctx builds the render
// context and position moves the tables, so tests call position before rendering anything.
class FieldTokens : public DialogData {
protected:
    // The context points at the fixture's data module; the fixed Unique_ID "UQ9" is what a new
    // record's events_unique_id_val renders, and Op defaults to "Edit", so values come from the
    // current rows.
    TFieldContext ctx(const QString &op = QStringLiteral("Edit")) {
        TFieldContext c;
        c.dm = dm.get();
        c.Op = op;
        c.Unique_ID = QStringLiteral("UQ9");
        c.TableName = QStringLiteral("events");
        return c;
    }
    // A failed ASSERT here ends only this helper: the calling test goes on and its expectations
    // run against whatever row is current.
    void position(const char *events, const char *personal) {
        ASSERT_TRUE(dm->GetTableForType(QStringLiteral("events"))->locate(QStringLiteral("EVENTID"), QString::fromLatin1(events)));
        ASSERT_TRUE(dm->GetTableForType(QStringLiteral("personal"))->locate(QStringLiteral("TRANS_ID"), QString::fromLatin1(personal)));
        // Tasks always stand on T1, whatever rows are asked for.
        ASSERT_TRUE(dm->GetTableForType(QStringLiteral("tasks"))->locate(QStringLiteral("TASK_ID"), QStringLiteral("T1")));
    }
};

// Plain _val tokens read the current row: hyphens in a column name match underscores, data values
// are HTML-escaped, an unknown table renders an error text, a name with no column part comes back
// unchanged, and the time and date suffixes format the same column differently, e.g. FSTART as
// "02:07 PM" and "2013-03-05".
TEST_F(FieldTokens, ValuesOfAnExistingRecord) {
    position("E1", "P1");
    struct Case { const char *name, *text; };
    const Case cases[] = {
        {"personal_val", "personal_val"},
        {"personal_trans_id_val", "P1"},
        {"personal_trans-id_val", "P1"},
        {"accounts_name_val", "Error! Table:accounts"},
        {"personal_memo_val", "a {personal_memo_val} ÜÝ"},
        {"events_caption_val", "Lunch &lt;b&gt;&amp; &quot;x&quot;"},
        {"events_fstart_timeval", "02:07 PM"},
        {"events_finish_timeval", "10:00 AM"},
        {"events_fstart_val", "2013-03-05"},
        {"events_finish_dateval", "2013-03-06"},
        {"events_completed_val", ""},
        {"tasks_completed_val", "checked"},
        {"events_rempopmin_val", "15"},
        {"personal_memo_orig", "</select>"},
        {"events_fstart_orig", "2013-03-05"},
        {"tasks_userid_select", "tasks_userid_select"},
        {"personal_amount_val", "-50"},
        {"personal_transdate_val", "02/29/2024"},
        {"events_location_x_list",
         "<div align=\"Left\">\r<select class=\"form-control\" width=100 class=\"turnintodropdowndummy\" "
         "name=\"events_location_x\" data-theme=\"b\">\r<option  value=\"\" ></option>\r</select> </div>"},
    };
    // Each failure is labelled with the token name, so one broken case doesn't hide the rest.
    for (const Case &k : cases)
        EXPECT_EQ(RenderFieldToken(ctx(), QString::fromUtf8(k.name)), QString::fromUtf8(k.text)) << k.name;
    // An unknown column of a known table throws, unlike an unknown table, which renders text.
    EXPECT_THROW(RenderFieldToken(ctx(), QStringLiteral("personal_nosuchcolumn_val")), std::exception);
}

// E2 and P2 hold no dates or amount, so those tokens render an empty string rather than a zero or
// a default date.
TEST_F(FieldTokens, EmptyAmountsAndDatesRenderEmpty) {
    position("E2", "P2");
    for (const char *name : {"events_fstart_val", "events_fstart_timeval", "personal_amount_val", "personal_transdate_val"})
        EXPECT_EQ(RenderFieldToken(ctx(), QString::fromLatin1(name)), QString()) << name;
    // The pickers of an event without dates select nothing and still render.
    const QString pickers = RenderFieldToken(ctx(), QStringLiteral("events_fstart_date_select")) +
                            RenderFieldToken(ctx(), QStringLiteral("events_fstart_time_select"));
    EXPECT_FALSE(pickers.contains(u"selected"));
    // The year select of an empty date still marks a year selected, 2026 in this fixture.
    EXPECT_TRUE(RenderFieldToken(ctx(), QStringLiteral("personal_transdateyear_select")).contains(u"<option selected value=\"2026\">"));
}

// With Op "new", tokens render defaults rather than the row the table stands on, even though
// position has moved the tables.
TEST_F(FieldTokens, DefaultsOfANewRecord) {
    position("E1", "P1");
    EXPECT_EQ(RenderFieldToken(ctx(QStringLiteral("new")), QStringLiteral("personal_amount_val")), QStringLiteral("0.00"));
    EXPECT_EQ(RenderFieldToken(ctx(QStringLiteral("new")), QStringLiteral("events_rempopmin_val")), QStringLiteral("10"));
    EXPECT_EQ(RenderFieldToken(ctx(QStringLiteral("new")), QStringLiteral("events_fstart_val")), QStringLiteral("2026-06-15"));
    EXPECT_EQ(RenderFieldToken(ctx(QStringLiteral("new")), QStringLiteral("events_unique_id_val")), QStringLiteral("UQ9"));
    EXPECT_EQ(RenderFieldToken(ctx(QStringLiteral("new")), QStringLiteral("tasks_userid_select")), QString());
    EXPECT_EQ(RenderFieldToken(ctx(QStringLiteral("new")), QStringLiteral("tasks_priority_val")), QStringLiteral("3"));
    // Defaults are keyed by the table's type name: "tasks" gives PRIORITY 3 and "taskpad" gives
    // none.
    EXPECT_EQ(GetNewRecordDefaults(*dm, QStringLiteral("taskpad"), QStringLiteral("PRIORITY")), QString());
    TFieldContext c = ctx(QStringLiteral("new"));
    // A StartDT in the context overrides the default start date.
    c.StartDT = QDateTime(QDate(2013, 3, 5), QTime(10, 30));
    EXPECT_EQ(RenderFieldToken(c, QStringLiteral("events_fstart_val")), QStringLiteral("2013-03-05"));
    // These range fields stay set on the data module for the rest of this test, so every later
    // new-record token sees them; the finish date comes from NewEventEnd.
    dm->NewEventRangeSet = true;
    dm->NewEventStart = QDateTime(QDate(2020, 1, 2), QTime(8, 0));
    dm->NewEventEnd = QDateTime(QDate(2020, 1, 4), QTime(9, 15));
    EXPECT_EQ(RenderFieldToken(ctx(QStringLiteral("new")), QStringLiteral("events_finish_val")), QStringLiteral("2020-01-04"));
    // A new record's check boxes show its defaults, not the row the table stands on.
    EXPECT_TRUE(RenderFieldToken(ctx(QStringLiteral("new")), QStringLiteral("events_rempopup_tf")).contains(u"value=\"1\" checked>"));
    EXPECT_FALSE(RenderFieldToken(ctx(QStringLiteral("new")), QStringLiteral("events_completed_tf")).contains(u"checked"));
}

// Renders each control with a labelled header, joins them and compares them with the golden file
// in one piece.
TEST_F(FieldTokens, ControlsMatchTheGoldenText) {
    // ann (U1) changes the events of her own C1 and of bob's C2, public with
    // changes allowed, that she subscribes to.
    db->execute("UPDATE RESOURCE SET PUBLIC = 1, ALLOWMODS = 1 WHERE CALID = 'C2'");
    db->execute("UPDATE USERS SET SUBSCRIBED = 'C2' WHERE USERID = 'U1'");
    position("E1", "P1");
    QStringList out;
    TFieldContext c = ctx();
    // U1 decides which calendars events_calid_select offers.
    c.UserID = QStringLiteral("U1");
    for (const char *name : {"events_fstart_date_select", "events_fstart_time_select", "events_calid_select",
                             "events_completed_tf", "personal_transdatemonth_select", "personal_transdateday_select",
                             "personal_transdateyear_select", "personal_category_select", "personal_accountid_select",
                             "users_usertype_x_list"})
        out << QString::fromLatin1(name) + QStringLiteral(":\n") + RenderFieldToken(c, QString::fromLatin1(name));
    // Set only after the loop, so only the last two renders carry the readonly marking.
    c.ReadOnly = QStringLiteral("readonly");
    out << QStringLiteral("readonly:\n") + RenderFieldToken(c, QStringLiteral("events_calid_select")) +
               RenderFieldToken(c, QStringLiteral("events_finish_time_select"));
    const QString text = out.join(QStringLiteral("\n----\n"));
    EXPECT_EQ(text, kv::test::goldenText("field-controls.html", text));
}

// The update comes before position, so the located row already holds 2008.
TEST_F(FieldTokens, YearSelectsHoldTheYearShown) {
    // An event of 2013 and a transaction of 2008 keep their years selectable.
    db->execute("UPDATE PERSONAL SET TRANSDATE = '2008-07-01' WHERE TRANS_ID = 'P1'");
    position("E1", "P1");
    EXPECT_TRUE(RenderFieldToken(ctx(), QStringLiteral("events_fstart_date_select")).contains(u"<option selected value=\"2013\">2013"));
    const QString years = RenderFieldToken(ctx(), QStringLiteral("personal_transdateyear_select"));
    EXPECT_TRUE(years.contains(u"<option selected value=\"2008\">2008"));
    EXPECT_TRUE(years.contains(u"value=\"2036\">")); // and ten years past today
}

// The line splits at the first "=", so "a=b" stays whole in the value, and table and field split
// at the first underscore, so "trans_id" gives "trans" and "id"; without "=" the field and value
// come back empty.
TEST(SplitFieldVar, Parts) {
    struct Case { const char *line, *table, *field, *value; };
    const Case cases[] = {
        {"personal_amount=12.50", "personal", "amount", "12.50"},
        {"personal_memo=a=b", "personal", "memo", "a=b"},
        {"trans_id=5", "trans", "id", "5"},
        {"novalue", "", "", ""},
        {"events_fstart", "events", "", ""},
    };
    for (const Case &k : cases) {
        // Declared inside the loop, so each case starts with empty out-parameters.
        QString t, f, v;
        SplitFieldVar(QString::fromLatin1(k.line), t, f, v);
        EXPECT_EQ(t, QString::fromLatin1(k.table)) << k.line;
        EXPECT_EQ(f, QString::fromLatin1(k.field)) << k.line;
        EXPECT_EQ(v, QString::fromLatin1(k.value)) << k.line;
    }
}

// Posted values go into the row each table stands on, between edit and post.
TEST_F(FieldTokens, PostedValuesWriteTheCurrentRow) {
    position("E1", "P1");
    auto &events = *dm->GetTableForType(QStringLiteral("events"));
    bool changed = false;
    QString log;
    events.edit();
    // "fstart_hrs" = 9 replaces only the hour: 14:07 becomes 09:07, as the stored row checked at
    // the end shows.
    GetRecordVars(*dm, QStringLiteral("events"), QStringLiteral("fstart_hrs"), QStringLiteral("9"), QString(), changed, log);
    // An unknown table or field is skipped without throwing and without clearing the changed flag.
    GetRecordVars(*dm, QStringLiteral("nosuch"), QStringLiteral("x"), QStringLiteral("9"), QString(), changed, log);
    GetRecordVars(*dm, QStringLiteral("events"), QStringLiteral("nosuch"), QStringLiteral("9"), QString(), changed, log);
    events.post();
    EXPECT_TRUE(changed);

    // The amount's write-back leaves ACCOUNTS alone, wherever that table
    // stands (here on another account); the callers set the row's account's
    // balance from its rows after the post.
    auto &trans = dm->TablePersonal;
    // A2 is made current so the check can show the amount write-back leaves it untouched.
    dm->OpenTable(dm->TableAccounts);
    ASSERT_TRUE(dm->TableAccounts.locate(QStringLiteral("ACCOUNTID"), QStringLiteral("A2")));
    // Each post edits, writes the amount with its sign ("-" stores a negative amount), posts and
    // recomputes A1's balance, returning whether the row changed.
    auto post = [&](const char *value, const char *sign) {
        trans.edit();
        bool ch = false;
        QString l;
        GetRecordVars(*dm, QStringLiteral("personal"), QStringLiteral("amount"), QString::fromLatin1(value),
                      QString::fromLatin1(sign), ch, l);
        trans.post();
        dm->UpdateEndBalance(QStringLiteral("A1"));
        return ch;
    };
    EXPECT_TRUE(post("30", "-"));  // a payment of 50 becomes one of 30
    EXPECT_FALSE(post("30", "-")); // the same again changes nothing
    EXPECT_TRUE(post("30", ""));   // turned into a deposit: the sign changes
    EXPECT_TRUE(post("30", "-"));  // and back into a payment
    // "12x" is no number and throws; cancel drops the open edit so nothing of it is stored.
    trans.edit();
    bool ch = false;
    QString l;
    EXPECT_THROW(GetRecordVars(*dm, QStringLiteral("personal"), QStringLiteral("amount"), QStringLiteral("12x"),
                               QStringLiteral("-"), ch, l),
                 std::exception);
    trans.cancel();
    // Reopening reads back what was stored rather than what the open tables hold.
    reopen();
    EXPECT_EQ(kv::test::rowsOf(*db, "SELECT FSTART FROM EVENTS WHERE EVENTID = 'E1'"), QStringList{"2013-03-05 09:07:00"});
    EXPECT_EQ(kv::test::rowsOf(*db, "SELECT AMOUNT FROM PERSONAL WHERE TRANS_ID = 'P1'"), QStringList{"-30"});
    // A1's balance equals the sum of its rows (-30, after the last payment); A2 has no rows, so
    // its sum is null while its balance stays 0.
    EXPECT_EQ(kv::test::rowsOf(*db, "SELECT ACCOUNTID, ENDBALANCE, (SELECT SUM(P.AMOUNT) FROM PERSONAL P WHERE "
                                    "P.ACCOUNTID = A.ACCOUNTID) FROM ACCOUNTS A ORDER BY ACCOUNTID"),
              (QStringList{"A1|-30|-30", "A2|0|<null>"}));
}

} // namespace
