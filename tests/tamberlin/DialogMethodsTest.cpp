// The record dialog methods through the method table: templates only from
// the site folder, the closing pages of DialogSet, a save limited to what its
// template shows, and deletes that never reach another data file.
#include "DialogFixture.h"
#include <QDir>
#include <unistd.h>

using kv::test::DialogData;
using kv::test::rowsOf;

namespace {

class DialogMethods : public DialogData {
protected:
    void SetUp() override {
        DialogData::SetUp();
        budget.CloseSessionModule(dm, false);
        site = web.root.file(QStringLiteral("Site"));
        QDir().mkpath(site + QStringLiteral("/mobi"));
        write(QStringLiteral("mobi/EditEvent.htm"), "<h1>{events_caption_val}</h1> {events_fstart_time_select}\n");
        write(QStringLiteral("PageCalendarEdit.htm"), "root {events_caption_val}\n");
        write(QStringLiteral("mobi/EditTaskShort.htm"), "{tasks_subject_val} {tasks_completed_tf}\n");
        write(QStringLiteral("EditEvent.htm"), "not the mobi one\n");
        write(QStringLiteral("../outside.htm"), "outside\n");
        QFile::remove(site + QStringLiteral("/mobi/Link.htm"));
        ASSERT_EQ(::symlink(web.root.file(QStringLiteral("outside.htm")).toUtf8().constData(),
                            (site + QStringLiteral("/mobi/Link.htm")).toUtf8().constData()),
                  0);
        qputenv("KESTROVA_WEBSITEFOLDER", site.toUtf8());
    }
    void TearDown() override {
        qunsetenv("KESTROVA_WEBSITEFOLDER");
        DialogData::TearDown();
    }
    void write(const QString &rel, const QByteArray &text) {
        QFile f(site + u'/' + rel);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QString dialogGet(const QString &html, const QString &myVars = {}, const QString &sesVars = {},
                      const QString &op = QStringLiteral("Edit")) {
        return budget.CallByName(QStringLiteral("DialogGet"),
                                 {file, html, myVars, QString(), QStringLiteral("E1"), QString(), QStringLiteral("EditEvent"),
                                  op, QString(), QString(), QString(), QString(), QStringLiteral("U2"), QString(), QString(),
                                  sesVars});
    }
    QString dialogSet(const QString &html, const QString &myVars, const QString &type, const QString &localID,
                      const QString &uid = QStringLiteral("undefined")) {
        return budget.CallByName(QStringLiteral("DialogSet"), {file, html, myVars, uid, localID, type, QStringLiteral("Edit"),
                                                               QString(), QStringLiteral("U2"), QString()});
    }
    QString site;
};

TEST_F(DialogMethods, TemplatesComeOnlyFromTheSiteFolder) {
    EXPECT_TRUE(dialogGet(QStringLiteral("EditEvent.htm")).startsWith(u"<h1>Lunch &lt;b&gt;&amp; &quot;x&quot;</h1> <select"));
    EXPECT_EQ(dialogGet(QStringLiteral("PageCalendarEdit.htm")), QStringLiteral("root Lunch &lt;b&gt;&amp; &quot;x&quot;\r\n"));
    EXPECT_EQ(dialogGet(QStringLiteral("editevent.HTM")).left(4), QStringLiteral("<h1>"));
    EXPECT_EQ(dialogGet(QStringLiteral("EditEvent.htm"), QString(),
                        QStringLiteral("APPL_PHYSICAL_PATH=") + site + QStringLiteral("/\u00FF"))
                  .left(4),
              QStringLiteral("<h1>"));
    const QString refused[] = {QStringLiteral("../EditEvent.htm"), QStringLiteral("mobi/EditEvent.htm"),
                               QStringLiteral("..\\outside.htm"), QString::fromLatin1("Edit\0Event.htm", 14),
                               QStringLiteral("Link.htm"), QStringLiteral("Missing.htm"), QStringLiteral("..")};
    for (const QString &name : refused) EXPECT_THROW(dialogGet(name), EBudgetError) << name.toStdString();
    // The site folder is never taken from the request.
    EXPECT_THROW(dialogGet(QStringLiteral("outside.htm"), QString(),
                           QStringLiteral("APPL_PHYSICAL_PATH=") + web.root.path() + QStringLiteral("/\u00FF")),
                 EBudgetError);
    // A new event opened from a calendar click takes its range from the click.
    const QString click = QStringLiteral("fstart=Tue Mar 05 2013 10:30:00\u00FFend=Tue Mar 05 2013 11:00:00\u00FF");
    EXPECT_TRUE(dialogGet(QStringLiteral("EditEvent.htm"), click, QString(), QStringLiteral("New"))
                    .contains(u"<option selected value=\"10\">10</option>"));
}

TEST_F(DialogMethods, SetAnswersTheReplyOrAClosingPage) {
    using kv::test::vars;
    const QString reply = dialogSet(QStringLiteral("EditEvent.htm"), vars({"events_caption=Tea", "events_location=Hall"}),
                                    QStringLiteral("EditEvent"), QStringLiteral("E1"), QStringLiteral("UQ1"));
    EXPECT_EQ(reply, QStringLiteral("{\"replyCode\":202,\"replyText\":\"Ok\",\"unique_id\":\"UQ1\",\"ounique_id\":\"\","
                                    "\"local_id\":\"E1\",\"operation\":\"Edit\",\"TheTable\":\"events\"}"));
    // EditEvent.htm shows the caption only: the location is not written.
    EXPECT_EQ(rowsOf(*db, "SELECT CAPTION, LOCATION FROM EVENTS WHERE EVENTID = 'E1'"), QStringList{"Tea|<null>"});
    EXPECT_EQ(dialogSet(QStringLiteral("closeifok"), vars({"tasks_subject=Done"}), QStringLiteral("EditTask"), QStringLiteral("T1")),
              QStringLiteral("<html><body bgcolor=#FFFFFF onload = \"Javascript:window.close();\"></body></html>"));
    EXPECT_EQ(dialogSet(QStringLiteral("closeparentifok"), vars({"tasks_subject=Again"}), QStringLiteral("EditTask"), QStringLiteral("T1")),
              QStringLiteral("<html><body bgcolor=#FFFFFF onload = \"setTimeout('parent.window.close()',10)\"></body></html>"));
    // A refused save never closes the page.
    EXPECT_TRUE(dialogSet(QStringLiteral("closeifok"), vars({"tasks_priority=Ok1"}), QStringLiteral("EditTask"), QStringLiteral("T1"))
                    .startsWith(u"{\"replyCode\":400"));
    // The identifier comes from the posted unique_id when the argument is undefined.
    EXPECT_TRUE(dialogSet(QStringLiteral("x"), vars({"events_caption=Tea", "unique_id=UQ7"}), QStringLiteral("EditEvent"), QStringLiteral("E1"))
                    .contains(u"\"unique_id\":\"UQ7\""));
    EXPECT_EQ(rowsOf(*db, "SELECT SUBJECT, PRIORITY, UNIQUE_ID FROM TASKPAD"), QStringList{"Again|2|<null>"});
}

TEST_F(DialogMethods, DeleteRecordReachesOnlyItsDataFile) {
    auto beta = web.dataFile(other);
    beta->execute("INSERT INTO EVENTS (EVENTID, CAPTION) VALUES ('B1', 'not yours')");
    for (const char *method : {"DeleteRecord", "DeleteRecordAjax"}) {
        QStringList args{file, QStringLiteral("events"), QString(), QString(), QString(), QStringLiteral("B1"), QString(), QString()};
        if (QLatin1String(method) == QLatin1String("DeleteRecordAjax")) args = QStringList{file, QStringLiteral("events"), QString(), QString(), QStringLiteral("B1"), QString()};
        EXPECT_EQ(budget.CallByName(QString::fromLatin1(method), args), QStringLiteral("The record could not be deleted"));
    }
    EXPECT_EQ(rowsOf(*beta, "SELECT EVENTID FROM EVENTS"), QStringList{"B1"});
    budget.CallerUserID = QStringLiteral("U2");
    EXPECT_EQ(budget.CallByName(QStringLiteral("DeleteRecordAjax"), {file, QStringLiteral("events"), QString(), QString(), QStringLiteral("E2"), QString()}),
              QStringLiteral("{\"replyCode\":202,\"replyText\":\"Ok\",\"local_id\":\"E2\",\"operation\":\"Delete\",\"TheTable\":\"events\"}"));
    EXPECT_EQ(rowsOf(*db, "SELECT EVENTID FROM EVENTS"), QStringList{"E1"});
}

} // namespace
