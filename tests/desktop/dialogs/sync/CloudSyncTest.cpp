// The cloud sync window on the demo data file through its command: the
// password stored sealed and handed to the sync program on its standard
// input, never among its arguments; the data file closed while the program
// runs and open again after; every ending of the program reported as it was;
// no program set, or a missing password, leaves the database open.
#include "MainFormFixture.h"

#include "desktop/dialogs/sync/UCloudSync.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/shell/MainCommands.h"

#include "Clock.h"
#include "Settings.h"
#include "data/StoredSecret.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace kv::desktop;
using kv::desktop::test::MainFormTest;
using kv::desktop::test::Road;

namespace {

QString readText(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<none>");
}

class CloudSyncTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        form = startedForm(road);
        ASSERT_TRUE(form);
        // The stand-in sync program: records its arguments (one a line) and
        // the line on its standard input, says something on its error
        // output, and ends with the status in the file "code".
        program = root.file("sync/fake-sync");
        QDir().mkpath(root.file("sync"));
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n"
                     "d=$(dirname \"$0\")\n"
                     "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/args\"\n"
                     "IFS= read -r pw; printf '%s' \"$pw\" > \"$d/stdin\"\n"
                     "echo 'the other side said no' >&2\n"
                     "echo 'copied 12 rows'\n"
                     "echo 'Note: Invoice number INV00003 was taken twice: the invoice already stored is now INV00004, "
                     "and the one just synced keeps INV00003.'\n"
                     "sleep 0.4\n"
                     "c=$(cat \"$d/code\")\n"
                     "[ \"$c\" = kill ] && kill -9 $$\n"
                     "exit $c\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        setCode("0");
        kv::platform::setSetting(QStringLiteral("SyncProgram"), program);
    }
    void TearDown() override { form.reset(); }
    // The stand-in's ending: an exit status, or "kill" (killed by a signal).
    void setCode(const QByteArray &code) {
        QFile f(root.file("sync/code"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(code);
    }
    // Runs the command; inside its window, fill(w) runs.
    void runCommand(const std::function<void(TfrmSyncSettings &)> &fill) {
        form->ExecDialog = [&](QDialog &d) {
            auto *w = dynamic_cast<TfrmSyncSettings *>(&d);
            ASSERT_TRUE(w) << d.windowTitle().toStdString();
            fill(*w);
        };
        QAction *a = form->CommandAction(QStringLiteral("btnCloudSync"));
        ASSERT_TRUE(a);
        a->trigger();
    }
    QVariant site(const char *column) {
        return form->DMMain.IBDatabase1.scalar(QStringLiteral("SELECT %1 FROM QSITE WHERE NAME = 'demo'").arg(QLatin1String(column)));
    }
    bool dataFileOpen() { return form->DM.IBDatabase1.connected(); }

    TScriptedDialogs dialogs;
    TScopedDialogs scoped{dialogs};
    Road road;
    std::unique_ptr<TMainForm> form;
    QString program;
};

TEST_F(CloudSyncTest, HandsThePasswordOnStandardInputAndReportsEachEnding) {
    const QString user = QStringLiteral("ann o'neil \"x\"");
    const QString password = QStringLiteral("s3cret pass!");
    struct Case {
        const char *code;
        bool completed;
        const char *says;
    };
    // The sync's notes follow its completion; the rest of its output is its own.
    const Case cases[] = {{"0", true,
                           "Sync Completed\nInvoice number INV00003 was taken twice: the invoice already stored is now "
                           "INV00004, and the one just synced keeps INV00003."},
                          {"1", false, "Sync failed (exit status 1)\nthe other side said no"},
                          {"3", false, "Sync failed (exit status 3): the data file is open in another program"},
                          {"kill", false, "Sync failed: the sync program did not end normally"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        setCode(c.code);
        QFile::remove(root.file("sync/args"));
        dialogs.asked.clear();
        bool closedWhileRunning = false;
        int othersWhileRunning = -1;
        bool completed = false;
        int result = -1;
        runCommand([&](TfrmSyncSettings &w) {
            w.edUser->setText(user);
            w.edPassword->setText(password);
            QTimer::singleShot(200, [&] {
                closedWhileRunning = !dataFileOpen();
                // Every attachment of this program is gone, not only the main module's.
                auto probe = kv::test::connectTo(demo + "/DATA.FDB");
                othersWhileRunning = probe->scalar(QStringLiteral(
                    "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                    "AND MON$SYSTEM_FLAG = 0")).toInt();
            });
            completed = w.btnSyncClick();
            result = w.result();
            EXPECT_TRUE(w.lblStatus->text().startsWith(QString::fromUtf8(c.says))) << w.lblStatus->text().toStdString();
            if (c.completed) EXPECT_EQ(w.lblStatus->text(), QString::fromUtf8(c.says));
        });
        EXPECT_TRUE(closedWhileRunning);
        EXPECT_EQ(othersWhileRunning, 0);
        EXPECT_EQ(completed, c.completed);
        EXPECT_EQ(result == QDialog::Accepted, c.completed);
        ASSERT_FALSE(dialogs.Messages().isEmpty());
        EXPECT_TRUE(dialogs.Messages().last().startsWith(QString::fromUtf8(c.says))) << dialogs.Messages().last().toStdString();
        EXPECT_TRUE(dataFileOpen());
        EXPECT_NO_THROW(form->DM.TableAccounts.first());
        if (c.code == QByteArrayView("kill")) continue;
        const QStringList args = readText(root.file("sync/args")).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(args.size(), 4);
        EXPECT_EQ(QFileInfo(args[0]), QFileInfo(demo + "/DATA.FDB"));
        EXPECT_EQ(args[1], user.trimmed());
        EXPECT_EQ(args[2], "demo");
        for (const QString &a : args) EXPECT_FALSE(a.contains(password));
        EXPECT_EQ(readText(root.file("sync/stdin")), password);
    }
    // Stored sealed, never as typed.
    const QString stored = site("SYNCPASS").toString();
    EXPECT_TRUE(IsSealedSecret(stored)) << stored.toStdString();
    EXPECT_EQ(OpenSecret(stored), password);
    EXPECT_EQ(site("SYNCUSER").toString(), user);
}

// Nothing to run with: the database stays open and the program never starts.
TEST_F(CloudSyncTest, WithoutProgramOrPasswordTheDataFileStaysOpen) {
    struct Case {
        const char *program; // the SyncProgram setting
        const char *password;
        const char *says;
    };
    const Case cases[] = {{"", "pw", "Sync is not available"},
                          {"   ", "pw", "Sync is not available"},
                          {nullptr, "", "All data not filled in"},
                          {nullptr, "   ", "All data not filled in"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.says);
        kv::platform::setSetting(QStringLiteral("SyncProgram"), c.program ? QString::fromLatin1(c.program) : program);
        form->DMMain.IBDatabase1.execute(QStringLiteral("UPDATE QSITE SET SYNCPASS = NULL WHERE NAME = 'demo'"));
        form->DMMain.TableQsite.refresh();
        QFile::remove(root.file("sync/args"));
        dialogs.asked.clear();
        runCommand([&](TfrmSyncSettings &w) {
            EXPECT_EQ(w.btnSync->isEnabled(), c.program == nullptr);
            if (c.program) EXPECT_EQ(w.lblStatus->text(), "Sync is not available");
            w.edUser->setText(QStringLiteral("ann"));
            w.edPassword->setText(QString::fromLatin1(c.password));
            EXPECT_FALSE(w.btnSyncClick());
            // The hint tells of a stored password only when one is kept.
            EXPECT_EQ(w.edPassword->placeholderText(),
                      *c.password ? QStringLiteral("(stored; type a new one to change it)") : QString());
        });
        EXPECT_EQ(dialogs.Messages(), QStringList{QString::fromLatin1(c.says)});
        EXPECT_TRUE(dataFileOpen());
        EXPECT_FALSE(QFile::exists(root.file("sync/args")));
    }
}

// A program that cannot start is reported as such, and the data file is open again.
TEST_F(CloudSyncTest, AProgramThatCannotStart) {
    kv::platform::setSetting(QStringLiteral("SyncProgram"), root.file("sync/missing-program"));
    runCommand([&](TfrmSyncSettings &w) {
        w.edUser->setText(QStringLiteral("ann"));
        w.edPassword->setText(QStringLiteral("pw"));
        EXPECT_FALSE(w.btnSyncClick());
        EXPECT_NE(w.result(), QDialog::Accepted);
    });
    ASSERT_EQ(dialogs.Messages().size(), 1);
    EXPECT_TRUE(dialogs.Messages()[0].startsWith("Sync could not be started: the program " + root.file("sync/missing-program")))
        << dialogs.Messages()[0].toStdString();
    EXPECT_TRUE(dataFileOpen());
    EXPECT_NO_THROW(form->DM.TableAccounts.first());
}

// OK keeps a stored password when the box is left empty, reseals one kept in
// an earlier form, and refuses one the store cannot keep; Cancel stores nothing.
TEST_F(CloudSyncTest, StoringTheSettings) {
    form->DMMain.IBDatabase1.execute(QStringLiteral("UPDATE QSITE SET SYNCUSER = 'old', SYNCPASS = 'typed once' WHERE NAME = 'demo'"));
    form->DMMain.TableQsite.refresh();
    runCommand([&](TfrmSyncSettings &w) {
        EXPECT_EQ(w.edUser->text(), "old");
        EXPECT_EQ(w.edPassword->text(), ""); // never shown
        EXPECT_EQ(w.edBudget->text(), "demo");
        w.edUser->setText(QStringLiteral("new"));
        w.btnCancel->click();
    });
    EXPECT_EQ(site("SYNCUSER").toString(), "old");
    runCommand([&](TfrmSyncSettings &w) {
        w.edUser->setText(QStringLiteral("new"));
        EXPECT_TRUE(w.StoreSite());
    });
    EXPECT_EQ(site("SYNCUSER").toString(), "new");
    EXPECT_TRUE(IsSealedSecret(site("SYNCPASS").toString()));
    EXPECT_EQ(OpenSecret(site("SYNCPASS").toString()), "typed once");
    runCommand([&](TfrmSyncSettings &w) {
        w.edPassword->setText(QString(26, u'x'));
        EXPECT_FALSE(w.StoreSite());
    });
    EXPECT_EQ(dialogs.Messages().last(), "The sync password can hold at most 25 letters, digits and signs");
    EXPECT_EQ(OpenSecret(site("SYNCPASS").toString()), "typed once");
}

// The last sync as a day number with "." whatever the user's separator;
// never synchronised: 3000 days before now.
TEST(CloudSyncArgument, LastSyncAsDayNumber) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    kv::Clock::setFixed(QDateTime(QDate(2023, 3, 15), QTime(12, 0)));
    EXPECT_EQ(TfrmSyncSettings::LastSyncArgument(QVariant(QDateTime(QDate(2023, 3, 15), QTime(12, 0)))), "45000.5");
    EXPECT_EQ(TfrmSyncSettings::LastSyncArgument(QVariant(QDateTime(QDate(2023, 3, 15), QTime(6, 0)))), "45000.25");
    EXPECT_EQ(TfrmSyncSettings::LastSyncArgument(QVariant(QDateTime(QDate(2023, 3, 15), QTime(0, 0)))), "45000");
    EXPECT_EQ(TfrmSyncSettings::LastSyncArgument(QVariant()), "42000.5");
    EXPECT_EQ(TfrmSyncSettings::LastSyncArgument(QVariant(QMetaType(QMetaType::QDateTime))), "42000.5");
    kv::Clock::reset();
    QLocale::setDefault(before);
}

} // namespace
