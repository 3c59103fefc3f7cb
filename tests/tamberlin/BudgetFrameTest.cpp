// The Budget method table, late-bound calls and the per-call frame.
#include "data/Datamod.h"
#include "Transaction.h"
#include "WebFixture.h"
#include <QSet>
#include <gtest/gtest.h>

using kv::test::CountingContext;
using kv::test::WebRoot;

// The table must hold 185 rows: DISPIDs 201 to 390 span 190 numbers, and 190 − 5 gaps = 185. So
// the distinct-ID and distinct-name counts below prove that every other DISPID in the range is
// used exactly once.
TEST(MethodTable, RowsAndOrder) {
    const auto &t = MethodTable();
    ASSERT_EQ(t.size(), 185u);
    QSet<int> ids;
    QSet<QString> names;
    for (const TMethodInfo &m : t) {
        // The range is checked row by row, so a failure names the method whose DISPID is out of
        // range.
        EXPECT_TRUE(m.DispID >= 201 && m.DispID <= 390) << m.Name.toStdString();
        ids.insert(m.DispID);
        // Names are lower-cased before insertion, so two rows differing only in letter case would
        // collapse into one entry and leave the count short of 185.
        names.insert(m.Name.toLower());
    }
    EXPECT_EQ(ids.size(), 185);
    EXPECT_EQ(names.size(), 185);
    // DISPIDs with no method.
    for (int gap : {264, 265, 266, 304, 305}) EXPECT_FALSE(ids.contains(gap)) << gap;

    // The interface's declaration order.
    EXPECT_EQ(t[0].DispID, 202);
    // Rows 0 to 20 carry 202 to 222 in sequence, yet 201 sits at index 21. The table follows
    // declaration order, not DISPID order, so code indexing it must not assume sorted IDs.
    EXPECT_EQ(t[20].DispID, 222);
    EXPECT_EQ(t[21].DispID, 201);
    EXPECT_EQ(t[22].DispID, 223);
    // Collects DISPIDs 331 to 336 in table order, so the comparison checks their order as well as
    // their presence.
    QList<int> around332;
    for (const TMethodInfo &m : t)
        if (m.DispID >= 331 && m.DispID <= 336) around332 << m.DispID;
    EXPECT_EQ(around332, (QList<int>{331, 333, 332, 335, 334, 336}));

    // Rows read as the interface declares them.
    const TMethodInfo *page = FindMethod(QStringLiteral("LoadJSONPage"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->DispID, 299);
    // A positional argument list for LoadJSONPage must have 19 entries, the last one being
    // SearchVal.
    EXPECT_EQ(page->Params.size(), 19);
    EXPECT_EQ(page->Params.last(), "SearchVal");
    EXPECT_EQ(page->Session, TSessionKind::Language);
    EXPECT_EQ(page->Result, TResultForm::SafeUtf8);
    EXPECT_EQ(FindMethod(QStringLiteral("GetTest"))->Params.size(), 0);
    EXPECT_EQ(FindMethod(QStringLiteral("IsValidPassword"))->Session, TSessionKind::MainThenLanguage);
    EXPECT_EQ(FindMethod(QStringLiteral("PadGetBanks"))->Session, TSessionKind::Main);
    EXPECT_EQ(FindMethod(QStringLiteral("MobGetFooterButtons"))->Session, TSessionKind::Glob);
    EXPECT_EQ(FindMethod(QStringLiteral("TranslateNoSplit"))->Result, TResultForm::Utf8);
    EXPECT_EQ(FindMethod(QStringLiteral("MobGetTableSearchResults"))->Result, TResultForm::Safe);
    // DataFileParam is the index of the parameter that names the data file: 0 for PadGetBankname,
    // 1 for GetQRMain, and -1 for a method without one.
    EXPECT_EQ(FindMethod(QStringLiteral("PadGetBankname"))->DataFileParam, 0);
    EXPECT_EQ(FindMethod(QStringLiteral("GetQRMain"))->DataFileParam, 1);
    EXPECT_EQ(FindMethod(QStringLiteral("IsServerAdministrator"))->DataFileParam, -1);
    // Lookup by DISPID is the inverse of the name lookup; IsAwake is the simplest framed call used
    // by the tests below.
    EXPECT_EQ(FindMethodByDispID(374)->Name, "IsAwake");

    // Each comparison adds 0 or 1, so each sum counts the rows of one kind and pins the table
    // against accidental row edits.
    int all = 0, safeUtf8 = 0, none = 0;
    for (const TMethodInfo &m : t) {
        all += m.Tables == TTables::All;
        safeUtf8 += m.Result == TResultForm::SafeUtf8;
        none += m.Session == TSessionKind::None;
    }
    EXPECT_EQ(all, 18);
    EXPECT_EQ(safeUtf8, 17);
    EXPECT_EQ(none, 28);
}

// From maps the list by position: "demo" goes to index 0, "q" to 1 and "v" to 4. The row names
// index 4 SerVars, so the struct and the table agree on parameter order.
TEST(MethodTable, ArgumentStructsFollowTheirRows) {
    // A handler's struct names the row's parameters in the row's order.
    const TGetBudgetDetailsArgs a = TGetBudgetDetailsArgs::From(
        {"demo", "q", "f", "s", "v", "3", "2024", "pad", "on"});
    EXPECT_EQ(a.DataFromPath, "demo");
    EXPECT_EQ(a.QryVars, "q");
    EXPECT_EQ(a.SerVars, "v");
    EXPECT_EQ(a.TheYear, "2024");
    EXPECT_EQ(a.Envelope, "on");
    // The struct's kDispID and kName must lead to the same row, or its handler would be bound to
    // another method.
    const TMethodInfo *row = FindMethodByDispID(TGetBudgetDetailsArgs::kDispID);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Name, TGetBudgetDetailsArgs::kName);
    EXPECT_EQ(row->Params.value(4), "SerVars");
    // Missing arguments are empty, never another parameter's value.
    EXPECT_EQ(TSetLocaleIDArgs::From({"demo"}).LocaleID, QString());
}

// Each row is called with as many null strings as it has parameters and with its name upper-cased,
// so the name lookup must ignore case. A row with a handler may answer or throw; a row without one
// must throw NotImplemented.
TEST(MethodTable, EveryRowIsCallableByName) {
    // No data root at all: every row answers, or fails with a clear message.
    kv::test::TempRoot root;
    for (const TMethodInfo &m : MethodTable()) {
        // A fresh context and budget per row, so completed counts only this call's frames.
        CountingContext ctx;
        TBudget b(&ctx);
        QStringList args;
        for (int i = 0; i < m.Params.size(); ++i) args << QString();
        try {
            b.CallByName(m.Name.toUpper(), args);
            EXPECT_TRUE(m.Handler) << m.Name.toStdString();
        } catch (const EBudgetError &e) {
            EXPECT_FALSE(e.message().isEmpty());
            if (!m.Handler) {
                EXPECT_EQ(e.message(), m.Name + QStringLiteral(" is not implemented"));
                EXPECT_EQ(e.code(), EBudgetError::NotImplemented);
            }
        }
        // A method that opens no data file leaves completed at 0. One that does closes its frame
        // once, even when it throws.
        EXPECT_LE(ctx.completed, 1) << m.Name.toStdString();
    }
}

// A copy of the IsAwake row with its handler cleared shows that the dispatcher refuses before it
// opens any data file.
TEST(MethodTable, ARowWithoutHandlerIsNotImplemented) {
    kv::test::TempRoot root;
    TMethodInfo row = *FindMethod(QStringLiteral("IsAwake"));
    row.Handler = nullptr;
    CountingContext ctx;
    TBudget b(&ctx);
    try {
        // One argument matches IsAwake's one parameter, so the missing handler is the only reason
        // left to fail.
        b.Call(row, {QStringLiteral("alpha")});
        FAIL();
    } catch (const EBudgetError &e) {
        EXPECT_EQ(e.message(), "IsAwake is not implemented");
        EXPECT_EQ(e.code(), EBudgetError::NotImplemented);
    }
    EXPECT_EQ(ctx.completed, 0); // no frame was opened
    EXPECT_THROW(b.Call(row, {}), EBudgetError); // the count is checked first
}

// A TBudget built without a context still answers methods that open no data file.
TEST(MethodTable, LateBoundCallChecks) {
    TBudget b;
    EXPECT_EQ(b.CallByName(QStringLiteral("gettest"), {}), "");
    EXPECT_EQ(b.GetTest(), "");
    EXPECT_EQ(b.PinPage(QStringLiteral("demo"), QStringLiteral("1"), QStringLiteral("./x.asp")), "");
    // The call is dispatched by DISPID, with no name lookup.
    EXPECT_EQ(b.CallByDispID(262, {}).size(), 10); // GetDateToday
    try {
        // GetTest takes no parameters; an extra argument is refused with BadParamCount rather than
        // ignored.
        b.CallByName(QStringLiteral("GetTest"), {QStringLiteral("extra")});
        FAIL();
    } catch (const EBudgetError &e) {
        EXPECT_EQ(e.code(), EBudgetError::BadParamCount);
    }
    try {
        b.CallByName(QStringLiteral("NoSuchMethod"), {});
        FAIL();
    } catch (const EBudgetError &e) {
        EXPECT_EQ(e.code(), EBudgetError::UnknownName);
    }
    QStringList unknown;
    // Named arguments are matched to PinPage's parameters regardless of case, so "pageurl" fills
    // the third slot. Unfilled slots stay null, and names that match no parameter come back
    // through the out list instead of being dropped.
    const QStringList args = ArgsFromNamed(*FindMethod(QStringLiteral("PinPage")),
                                           {{QStringLiteral("pageurl"), QStringLiteral("u")},
                                            {QStringLiteral("Nope"), QStringLiteral("x")}},
                                           &unknown);
    EXPECT_EQ(args, (QStringList{QString(), QString(), QStringLiteral("u")}));
    EXPECT_EQ(unknown, QStringList{QStringLiteral("Nope")});
}

// One web root serves the whole suite, so tests share its data files. Any test that inserts into
// QSITE or LOCALE must delete those rows again.
class Frame : public ::testing::Test {
protected:
    // Besides the two data files, the setup creates a nested folder and a folder holding no
    // database, so names reaching them can be tested as refused or unconnectable.
    static void SetUpTestSuite() {
        web = new WebRoot;
        web->addDataFile(QStringLiteral("alpha"));      // not listed in QSITE
        web->addDataFile(QStringLiteral("beta"), 2057); // listed, en-GB
        QDir().mkpath(GetAddrBooksPath() + QStringLiteral("a/b"));
        QDir().mkpath(GetAddrBooksPath() + QStringLiteral("broken")); // a folder without a database
    }
    static void TearDownTestSuite() {
        delete web;
        web = nullptr;
    }
    static WebRoot *web;
};
// Null outside the suite's lifetime.
WebRoot *Frame::web = nullptr;

// The snapshot taken before and compared after the loop proves that no bad name created or changed
// any file in the web root.
TEST_F(Frame, RefusesBadDataFileNamesWithoutTouchingAFile) {
    const auto before = web->snapshot();
    for (const char *bad : {"", "   ", "..", ".", "a/b", "a\\b", "../Addrbooks/alpha", "c:alpha", "missing"}) {
        const QString name = QString::fromUtf8(bad);
        TBudget plain;
        // Without a context, OpenSessionModule reports a refused name by returning nullptr rather
        // than throwing.
        EXPECT_EQ(plain.OpenSessionModule(QString(), name, false), nullptr) << bad;
        CountingContext ctx;
        TBudget b(&ctx);
        try {
            b.IsAwake(name);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const EBudgetError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("does not exist"))) << e.what();
        }
        // Even a refused call closes its frame once, so completed is 1 for each name.
        EXPECT_EQ(ctx.completed, 1) << bad;
        // Methods that open nothing still answer.
        EXPECT_EQ(b.GetTest(), "");
    }
    EXPECT_EQ(web->snapshot(), before);
}

// completed counts closed frames: a success, a worker that throws, an unconnectable data file, an
// explicit close and a failing context each add one, giving 1 through 6.
TEST_F(Frame, IsAwakeAndSetCompleteOncePerCall) {
    CountingContext ctx;
    TBudget b(&ctx);
    EXPECT_EQ(b.IsAwake(QStringLiteral("alpha")), "true");
    EXPECT_EQ(ctx.completed, 1);
    // TranslateNoSplit's rows are in Utf8 form, so its answer is compared with Utf8PageForm of the
    // text, not with the raw string.
    EXPECT_EQ(b.CallByName(QStringLiteral("TranslateNoSplit"),
                           {QStringLiteral("beta"), QStringLiteral("English"), QStringLiteral("Caf\u00e9"), QString()}),
              Utf8PageForm(QStringLiteral("Caf\u00e9||")));
    EXPECT_EQ(ctx.completed, 2);

    // A worker that fails, a data file that cannot be connected.
    EXPECT_THROW(b.RunFramed(QString(), QStringLiteral("alpha"), false,
                             [](TDM &) -> QString { throw std::runtime_error("worker failed"); }),
                 std::runtime_error);
    EXPECT_EQ(ctx.completed, 3);
    try {
        // The broken folder exists but holds no database, so the connect fails with a message
        // naming DATA.FDB.
        b.IsAwake(QStringLiteral("broken"));
        ADD_FAILURE();
    } catch (const EBudgetError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("DATA.FDB"), Qt::CaseInsensitive)) << e.what();
    }
    EXPECT_EQ(ctx.completed, 4);

    // Closing accepts none; a failing context fails the call.
    std::unique_ptr<TDM> none;
    // Closing a null module is accepted and still counts as a completed frame.
    b.CloseSessionModule(none);
    EXPECT_EQ(ctx.completed, 5);
    ctx.fail = true;
    // The IsAwake work itself succeeds; the failure comes only from the context at completion and
    // surfaces as EBudgetError.
    EXPECT_THROW(b.IsAwake(QStringLiteral("alpha")), EBudgetError);
    EXPECT_EQ(ctx.completed, 6);
}

// Modules opened by hand must be paired with CloseSessionModule, which also resets the pointer to
// null.
TEST_F(Frame, LocaleOfTheDataFile) {
    TBudget b;
    auto dm = b.OpenSessionModule(QString(), QStringLiteral("alpha"), false);
    ASSERT_TRUE(dm);
    // Looked up when first read.
    EXPECT_TRUE(dm->FormatSettings.lookUpPending());
    EXPECT_TRUE(dm->RegionalSettings.lookUpPending());
    // Not listed in QSITE: the formats of 1078; no language: the default names.
    EXPECT_EQ(dm->FormatSettings->LocaleID, 1078);
    EXPECT_EQ(dm->RegionalSettings->GetLocaleID(), kv::SystemDefaultLcid);
    EXPECT_TRUE(dm->IBDatabase1.connected());
    EXPECT_TRUE(dm->IBDatabase3.connected());
    b.CloseSessionModule(dm);
    EXPECT_EQ(dm, nullptr);

    // Listed under another letter case only: not this data file.
    web->global()->execute(QStringLiteral("INSERT INTO QSITE (NAME, LOCALEID) VALUES ('Alpha', 2057)"));
    dm = b.OpenSessionModule(QString(), QStringLiteral("alpha"), false);
    EXPECT_EQ(dm->FormatSettings->LocaleID, 1078);
    b.CloseSessionModule(dm);
    web->global()->execute(QStringLiteral("DELETE FROM QSITE WHERE NAME = 'Alpha'"));

    dm = b.OpenSessionModule(QStringLiteral("english"), QStringLiteral("beta"), true);
    ASSERT_TRUE(dm);
    EXPECT_EQ(dm->FormatSettings->LocaleID, 2057);
    EXPECT_EQ(dm->RegionalSettings->GetLocaleID(), 1033); // first LOCALE row linked to ENGLISH
    EXPECT_TRUE(dm->TablePersonal.active());
    b.CloseSessionModule(dm);
}

namespace {

// Counts through the test's own connection, outside any frame, so it sees only rows that have been
// committed.
int rules(WebRoot &web, const char *dataFile = "alpha") {
    return web.dataFile(QString::fromLatin1(dataFile))->scalar("SELECT COUNT(*) FROM IMPORTRULES").toInt();
}

// Writes through IBDatabase1 inside whatever transaction the current frame holds.
QString addRule(TDM &dm, const char *id) {
    dm.IBDatabase1.execute(QStringLiteral("INSERT INTO IMPORTRULES (IMPORTID, SEARCHSTR) VALUES (?, 'x')"),
                           {QString::fromLatin1(id)});
    return QStringLiteral("saved");
}

} // namespace

// The worker only inspects state. It shows that opening is lazy: every active table is still
// pending, both settings are unread and IBDatabase2 has not connected.
TEST_F(Frame, ACallPaysOnlyForWhatItTouches) {
    TBudget b;
    // A call that reads nothing: no table read, no setting looked up, the
    // second attachment to the global database never made.
    EXPECT_EQ(b.RunFramed(QString(), QStringLiteral("alpha"), true, [](TDM &dm) {
        int unread = 0;
        // A table counts as unread when it is active but its open is still pending; every table
        // must be in that state.
        for (kv::db::Table *t : dm.tables()) unread += t->active() && t->openPending();
        const bool nothing = unread == dm.tables().size() && dm.FormatSettings.lookUpPending() &&
                             dm.RegionalSettings.lookUpPending() && !dm.IBDatabase2.connected();
        return nothing ? QStringLiteral("nothing read") : QStringLiteral("read");
    }), "nothing read");

    // What it does read through the second attachment is part of the call's work.
    auto locales = [&] { return web->global()->scalar("SELECT COUNT(*) FROM LOCALE WHERE LINKEDTO = 'FRAMETEST'").toInt(); };
    // Inside the worker the insert is not yet visible to the outside connection, so locales()
    // still reads 0.
    auto addLocale = [&](TDM &dm) {
        dm.IBDatabase2.execute(QStringLiteral("INSERT INTO LOCALE (LOCALEID, LINKEDTO) VALUES (1, 'FRAMETEST')"));
        EXPECT_TRUE(dm.IBDatabase2.connected());
        EXPECT_EQ(locales(), 0);
    };
    // A worker that throws after writing through IBDatabase2 loses that write with the rest of the
    // call; only the successful run below raises the count to 1.
    EXPECT_THROW(b.RunFramed(QString(), QStringLiteral("alpha"), false,
                             [&](TDM &dm) -> QString { addLocale(dm); throw std::runtime_error("worker failed"); }),
                 std::runtime_error);
    EXPECT_EQ(locales(), 0);
    b.RunFramed(QString(), QStringLiteral("alpha"), false, [&](TDM &dm) { addLocale(dm); return QString(); });
    EXPECT_EQ(locales(), 1);
    // Removes the row from the shared global database for later tests.
    web->global()->execute(QStringLiteral("DELETE FROM LOCALE WHERE LINKEDTO = 'FRAMETEST'"));
}

// A call's writes become visible together when its frame closes and are discarded together on any
// failure.
TEST_F(Frame, ACallIsOneUnitOfWork) {
    const int before = rules(*web);
    CountingContext ctx;
    TBudget b(&ctx);

    // Nothing is visible to others before the call ends; all of it after.
    EXPECT_EQ(b.RunFramed(QString(), QStringLiteral("alpha"), false, [&](TDM &dm) {
        addRule(dm, "u1");
        addRule(dm, "u2");
        // From inside the frame, the outside connection still sees the old count.
        EXPECT_EQ(rules(*web), before);
        return QStringLiteral("saved");
    }), "saved");
    EXPECT_EQ(rules(*web), before + 2);

    // Every way a call can fail after it wrote leaves nothing behind.
    struct Case {
        const char *what;
        std::function<QString(TDM &)> worker;
        const char *message; // part of the call's error
    };
    // Each case writes a rule and then fails in its own way. The count must stay at before + 2
    // afterwards.
    const Case cases[] = {
        {"the worker raises", [](TDM &dm) -> QString { addRule(dm, "f1"); throw std::runtime_error("worker failed"); },
         "worker failed"},
        {"a pending edit cannot be posted at the close",
         [](TDM &dm) {
             addRule(dm, "f2");
             dm.TableImportRules.open();
             dm.TableImportRules.append();
             // A 60-character IMPORTID is left in a pending append. Posting it at the frame's
             // close must fail the call and discard f2 as well.
             dm.TableImportRules.fieldByName(QStringLiteral("IMPORTID")).setString(QString(60, u'x'));
             return QStringLiteral("saved");
         },
         "truncation"},
        {"an inner unit failed and its failure was caught",
         [](TDM &dm) {
             addRule(dm, "f3");
             try {
                 // The scope is left by an exception, so the inner unit fails. Catching that
                 // exception inside the worker does not rescue the call.
                 kv::db::TransactionScope tx(dm.IBDatabase1);
                 addRule(dm, "f4");
                 throw std::runtime_error("inner");
             } catch (const std::exception &) {
             }
             return QStringLiteral("saved");
         },
         "Nothing was saved"},
        {"inner units failed and their failures were caught: the first one's reason is the answer",
         [](TDM &dm) {
             addRule(dm, "g1");
             for (const char *why : {"the first reason", "the second reason"}) {
                 try {
                     kv::db::runInTransaction(dm.IBDatabase1, [&] {
                         // why[4] is 'f' in "the first reason" and 's' in "the second reason", so
                         // the two inner units write g2 and g3 respectively.
                         addRule(dm, why[4] == 'f' ? "g2" : "g3");
                         throw std::runtime_error(why);
                     });
                 } catch (const std::exception &) {
                 }
             }
             return QStringLiteral("saved");
         },
         "Nothing was saved: the first reason"},
        {"the worker ended the transaction",
         [](TDM &dm) {
             addRule(dm, "f5");
             // Reconnecting ends the frame's transaction behind its back; the frame must detect
             // this rather than commit a new one.
             dm.IBDatabase1.disconnect();
             dm.IBDatabase1.connect();
             return QStringLiteral("saved");
         },
         "was ended before the call finished"},
    };
    // Starts at 1 because the successful call above already closed one frame; each failing case
    // adds one more.
    int calls = 1;
    for (const Case &c : cases) {
        try {
            b.RunFramed(QString(), QStringLiteral("alpha"), false, c.worker);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const std::exception &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromLatin1(c.message), Qt::CaseInsensitive))
                << c.what << ": " << e.what();
        }
        EXPECT_EQ(rules(*web), before + 2) << c.what;
        EXPECT_EQ(ctx.completed, ++calls) << c.what;
    }

    // A context that fails at the end fails the call before anything is saved.
    ctx.fail = true;
    // addRule returns "saved", so the worker itself succeeds. Only the context fails at the end,
    // and f6 must not be stored.
    EXPECT_THROW(b.RunFramed(QString(), QStringLiteral("alpha"), false, [](TDM &dm) { return addRule(dm, "f6"); }),
                 std::runtime_error);
    ctx.fail = false;
    // Modules opened by hand commit at their close too.
    auto dm = b.OpenSessionModule(QString(), QStringLiteral("alpha"), true);
    ASSERT_TRUE(dm);
    addRule(*dm, "h1");
    b.CloseSessionModule(dm);
    EXPECT_EQ(rules(*web), before + 3);
}
