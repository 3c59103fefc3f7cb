// The desktop logon and the users window, on a data file the web methods use
// too: the same users, rules and hashes on both sides.
#include "desktop/dialogs/users/Logon.h"
#include "desktop/platform/DeskSettings.h"
#include "desktop/dialogs/users/UAdmin.h"
#include "desktop/dialogs/users/UEditUser.h"
#include "desktop/platform/DeskFuncs.h"
#include "desktop/widgets/FuncGlob.h"
#include "desktop/widgets/HelpViewer.h"
#include "desktop/shell/Main.h"
#include "desktop/platform/Shell.h"
#include "desktop/data/UDMUser.h"
#include "desktop/dialogs/users/UPassword.h"
#include "DBFuncs.h"
#include "WebFixture.h"
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QFileInfo>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <gtest/gtest.h>

using namespace kv::desktop;
using kv::test::WebRoot;

namespace {

// Runs run() and accepts each message box it shows; returns their texts.
QStringList answeringBoxes(const std::function<void()> &run) {
    QStringList texts;
    // The timer can only fire while an event loop runs, and a modal message box spins its own, so
    // the slot gets to close each box from inside that loop. If run() shows no box and spins no
    // loop, the slot never runs and the list stays empty.
    QTimer t;
    t.setInterval(5);
    QObject::connect(&t, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                // The text is taken before accept(), so the list keeps the order in which the
                // boxes were answered.
                texts << box->text();
                box->accept();
            }
    });
    t.start();
    run();
    t.stop();
    return texts;
}

// Each test gets its own fixture: a "shop" data file created through the web root, a direct
// connection for reading rows back, and the file path the desktop dialogs open.
class DesktopLogon : public ::testing::Test {
protected:
    void SetUp() override {
        web.addDataFile(QStringLiteral("shop"), 1033);
        db = web.dataFile(QStringLiteral("shop"));
        // The desktop opens the same file by its path under the address-books folder, so both
        // sides read and write the same USERS rows.
        path = GetAddrBooksPath() + QStringLiteral("shop/DATA.FDB");
    }
    // The dialog's check with these boxes: the message boxes shown, and
    // whether it closed with OK.
    struct Result {
        QStringList boxes;
        bool accepted;
        QString user;
    };
    // Drives a real password dialog the way a user would. It binds the dialog to the file with
    // CheckForPass, fills both fields and clicks OK while answeringBoxes accepts any refusal. It
    // then reports the boxes, the close result and the logged-on user.
    Result logon(const QString &name, const QString &password) {
        TfrmPassword dlg;
        dlg.CheckForPass(path);
        dlg.TheUsername->setText(name);
        dlg.ThePassword->setText(password);
        Result r;
        r.boxes = answeringBoxes([&] { dlg.btnOK->click(); });
        // A refused logon leaves the dialog open, so its result is not Accepted.
        r.accepted = dlg.result() == QDialog::Accepted;
        // user stays empty when nobody logged on; otherwise it holds the name as stored, not as
        // typed.
        if (dlg.loggedOnUser()) r.user = dlg.loggedOnUser()->UserName;
        return r;
    }
    QString webLogon(const QString &name, const QString &password) {
        // The web check answers with the text "true" or "false", which is why the tests compare
        // against strings.
        return TBudget().IsValidPassword(QStringLiteral("shop"), name, password, QString(), QString(), QString());
    }
    // Reads the raw MPASSWORD value, so tests can check that it is a hash and never the typed
    // text.
    QString stored(const QString &name) {
        return db->scalar(QStringLiteral("SELECT MPASSWORD FROM USERS WHERE USERNAME = ?"), {name}).toString();
    }
    int userCount() { return db->scalar(QStringLiteral("SELECT COUNT(*) FROM USERS")).toInt(); }
    // The first administrator: the one who opens the editors.
    QString firstAdmin() {
        // FIRST 1 with ORDER BY USERID picks the administrator with the lowest id. The editors
        // receive it as the caller's id.
        return db->scalar(QStringLiteral("SELECT FIRST 1 USERID FROM USERS WHERE USERTYPE = 'Administrator' ORDER BY USERID")).toString();
    }

    // Members are destroyed in reverse order, so the db connection closes before the web root is
    // torn down.
    WebRoot web;
    std::unique_ptr<kv::db::Connection> db;
    QString path;
};

} // namespace

TEST_F(DesktopLogon, FirstAdministratorGetsTheInitialPasswordAsAHash) {
    // The template's administrator has no password yet.
    EXPECT_EQ(webLogon(QStringLiteral("admin"), QStringLiteral("vopty")), "false");
    // Blanks and a different letter case in both the name and the password still match the stored
    // "admin" with "vopty".
    const Result r = logon(QStringLiteral(" ADMIN "), QStringLiteral(" VOPTY "));
    EXPECT_TRUE(r.accepted);
    // A successful logon shows no message box at all.
    EXPECT_TRUE(r.boxes.isEmpty());
    EXPECT_EQ(r.user, "admin");
    // The first logon replaces the missing password with a hash of the initial one.
    EXPECT_TRUE(IsPasswordHash(stored(QStringLiteral("admin"))));
    // No second user is created by the logon.
    EXPECT_EQ(userCount(), 1);
    // The web accepts the same administrator.
    EXPECT_EQ(webLogon(QStringLiteral("admin"), QStringLiteral("vopty")), "true");
    // A password set later stays: the initial one no longer logs on.
    TBudget().PadSetUser(QStringLiteral("shop"), db->scalar(QStringLiteral("SELECT USERID FROM USERS")).toString(),
                         QStringLiteral("admin"), QStringLiteral("Administrator"), QStringLiteral("N3w"),
                         QStringLiteral("N3w"));
    // After the web sets "N3w", only that password works, and it still matches case-free ("n3w").
    EXPECT_FALSE(logon(QStringLiteral("admin"), QStringLiteral("vopty")).accepted);
    EXPECT_TRUE(logon(QStringLiteral("admin"), QStringLiteral("n3w")).accepted);
}

// With USERS empty, the logon creates exactly one administrator, and its password comes from the
// environment setting.
TEST_F(DesktopLogon, EmptyUsersGetsOneAdministratorWithTheSetting) {
    db->execute(QStringLiteral("DELETE FROM USERS"));
    // The variable is set before the logon that creates the row. Its value "Chosen" still matches
    // the lower-case "chosen" that is typed.
    qputenv("KESTROVA_ADMININITIALPASSWORD", "Chosen");
    EXPECT_TRUE(logon(QStringLiteral("admin"), QStringLiteral("chosen")).accepted);
    // The row already exists by now, so the default initial password is refused.
    EXPECT_FALSE(logon(QStringLiteral("admin"), QStringLiteral("vopty")).accepted);
    // The environment is process-wide. Unsetting it keeps later tests on the default initial
    // password.
    qunsetenv("KESTROVA_ADMININITIALPASSWORD");
    EXPECT_EQ(userCount(), 1);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT USERTYPE FROM USERS")).toString(), "Administrator");
    // The stored value does not hold the chosen password in any letter case.
    EXPECT_FALSE(stored(QStringLiteral("admin")).contains(QStringLiteral("chosen"), Qt::CaseInsensitive));
}

TEST_F(DesktopLogon, WebUserLogsOnAndRefusalsSayWhy) {
    const QString saved = TBudget().PadSetUser(QStringLiteral("shop"), QStringLiteral("new"), QStringLiteral("Clerk"),
                                               QStringLiteral("User"), QStringLiteral("Pw9"), QStringLiteral("Pw9"));
    // ASSERT, because every check below needs Clerk to exist.
    ASSERT_TRUE(saved.contains(QStringLiteral("has been saved")));
    // "clerk " with "PW9" logs on, and the result carries the stored spelling "Clerk".
    const Result ok = logon(QStringLiteral("clerk "), QStringLiteral("PW9"));
    EXPECT_TRUE(ok.accepted);
    EXPECT_EQ(ok.user, "Clerk");

    // The two refusals differ: an unknown name gets badName, while a known name with a wrong or
    // empty password gets badPair.
    const QString badName = QStringLiteral("Invalid User name");
    const QString badPair = QStringLiteral("Invalid User name / Password combination.");
    struct Case {
        const char *name, *password;
        QString box;
    } cases[] = {
        {"nobody", "pw9", badName},
        {"clerk", "pw8", badPair},
        {"clerk", "", badPair},
    };
    for (const Case &c : cases) {
        const Result r = logon(QLatin1String(c.name), QLatin1String(c.password));
        EXPECT_FALSE(r.accepted) << c.name << '/' << c.password;
        // Each refusal shows exactly one box with exactly that text.
        EXPECT_EQ(r.boxes, QStringList{c.box}) << c.name << '/' << c.password;
    }

    // A deleted user is unknown to both sides.
    db->execute(QStringLiteral("UPDATE USERS SET DELETED = 1 WHERE USERNAME = 'Clerk'"));
    // DELETED = 1 makes the user unknown. The desktop answers with badName, not badPair, and the
    // web refuses too.
    const Result gone = logon(QStringLiteral("clerk"), QStringLiteral("pw9"));
    EXPECT_FALSE(gone.accepted);
    EXPECT_EQ(gone.boxes, QStringList{badName});
    EXPECT_EQ(webLogon(QStringLiteral("clerk"), QStringLiteral("pw9")), "false");
}

TEST_F(DesktopLogon, RunLogonReturnsTheUserOrNone) {
    // RunLogon shows the dialog modally. The zero-delay single shot is queued before the call, so
    // it runs once the modal loop starts and finds the dialog as the active modal widget.
    auto answer = [](const QString &name, const QString &password, bool ok) {
        QTimer::singleShot(0, [=] {
            auto *dlg = qobject_cast<TfrmPassword *>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            // The caption is shown trimmed: " Shop file " becomes "Shop file".
            EXPECT_EQ(dlg->lblAddressbook->text(), "Shop file");
            // With an empty remembered name, the dialog offers "admin" and leaves the password
            // empty.
            EXPECT_EQ(dlg->TheUsername->text(), "admin"); // no name remembered
            EXPECT_TRUE(dlg->ThePassword->text().isEmpty());
            dlg->TheUsername->setText(name);
            dlg->ThePassword->setText(password);
            (ok ? dlg->btnOK : dlg->btnCancel)->click();
        });
    };
    answer(QStringLiteral("admin"), QStringLiteral("vopty"), true);
    // OK gives a value holding the User row and the name as typed; Cancel gives no value.
    const auto logon = RunLogon(path, QStringLiteral(" Shop file "), QString());
    ASSERT_TRUE(logon.has_value());
    EXPECT_EQ(logon->User.UserName, "admin");
    EXPECT_FALSE(logon->User.UserID.isEmpty());
    EXPECT_TRUE(logon->User.administrator());
    EXPECT_EQ(logon->TypedName, "admin");

    // The same answer, but clicking Cancel.
    answer(QStringLiteral("admin"), QStringLiteral("vopty"), false);
    EXPECT_FALSE(RunLogon(path, QStringLiteral("Shop file"), QString()).has_value());

    // A demonstration file offers its administrator when no name is remembered.
    QTimer::singleShot(0, [] {
        auto *dlg = qobject_cast<TfrmPassword *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->TheUsername->text(), "admin");
        EXPECT_EQ(dlg->ThePassword->text(), AdminInitialPassword());
        dlg->btnOK->click();
    });
    // The caption "TallyDemo Home" also makes the dialog fill in the initial password, so OK alone
    // logs on.
    EXPECT_TRUE(RunLogon(path, QStringLiteral("TallyDemo Home"), QString()).has_value());
    // A remembered name is offered with an empty password.
    QTimer::singleShot(0, [] {
        auto *dlg = qobject_cast<TfrmPassword *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->TheUsername->text(), "Clerk");
        EXPECT_TRUE(dlg->ThePassword->text().isEmpty());
        dlg->btnCancel->click();
    });
    // The remembered name wins over the admin offer, and Cancel gives no value.
    EXPECT_FALSE(RunLogon(path, QStringLiteral("TallyDemo Home"), QStringLiteral("Clerk")).has_value());

    // A missing data file throws instead of returning no value.
    EXPECT_ANY_THROW(RunLogon(GetAddrBooksPath() + QStringLiteral("none/DATA.FDB"), QStringLiteral("x"), QString()));
}

TEST_F(DesktopLogon, UsersWindowNeverShowsAPasswordAndEditsWithTheSameRules) {
    // Logging on first puts a hash in the admin row, so the grid has a hash it could leak.
    logon(QStringLiteral("admin"), QStringLiteral("vopty")); // stores the hash
    const QString hash = stored(QStringLiteral("admin"));
    // The window takes the connection and the logged-on name, given here in capitals.
    TfrmAdmin admin(*db, QStringLiteral("ADMIN"));
    ASSERT_EQ(admin.model->rowCount(), 1);
    EXPECT_TRUE(admin.lblNoData->isHidden());
    for (int c = 0; c < admin.model->columnCount(); ++c) {
        // No column is headed Password and no cell holds the hash.
        EXPECT_NE(admin.model->headerData(c, Qt::Horizontal).toString(), "Password");
        EXPECT_NE(admin.model->index(0, c).data().toString(), hash);
    }
    // The first row starts selected.
    EXPECT_EQ(admin.cxGrid1->currentIndex().row(), 0);
    // Every column header shows whole inside the grid.
    admin.show();
    QApplication::processEvents();
    const QHeaderView *header = admin.cxGrid1->horizontalHeader();
    for (int c = 0; c < admin.model->columnCount(); ++c) {
        SCOPED_TRACE(c);
        EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c));
        // Each section ends within the viewport, so no column is cut off at the right edge.
        EXPECT_LE(header->sectionViewportPosition(c) + header->sectionSize(c), admin.cxGrid1->viewport()->width());
    }
    admin.hide();

    // userIdAt maps a grid row to that user's USERID.
    const QString id = admin.userIdAt(0);
    {
        // The editor takes the connection, the edited user's id and the caller's id.
        TfrmEditUser edit(*db, id, firstAdmin());
        // The password field starts empty, in password echo mode, and never holds the stored hash.
        EXPECT_TRUE(edit.edPassword->text().isEmpty());
        EXPECT_EQ(edit.edPassword->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(edit.rbAdministrator->isChecked());
        // An empty name is refused and nothing is stored.
        edit.edUserName->setText(QStringLiteral("   "));
        const QStringList boxes = answeringBoxes([&] { edit.btnOKClick(); });
        EXPECT_EQ(boxes, QStringList{QStringLiteral("WARNING. User name cannot be empty")});
        EXPECT_NE(edit.result(), QDialog::Accepted);
        // The refused save leaves the stored name as it was.
        EXPECT_EQ(db->scalar(QStringLiteral("SELECT USERNAME FROM USERS WHERE USERID = ?"), {id}).toString(), "admin");
        // Details saved with the password left empty keep the password.
        edit.edUserName->setText(QStringLiteral("boss"));
        edit.edit(QStringLiteral("FNAME"))->setText(QStringLiteral("Ann"));
        edit.cbAllUserAcc->setChecked(true);
        // btnOKClick runs the same save as the OK button, without a mouse click.
        edit.btnOKClick();
        EXPECT_EQ(edit.result(), QDialog::Accepted);
    }
    // Renaming with the password field empty keeps the same hash under the new name.
    EXPECT_EQ(stored(QStringLiteral("boss")), hash);
    // The web finds the renamed user case-free and still takes the old password.
    EXPECT_EQ(webLogon(QStringLiteral("BOSS"), QStringLiteral("vopty")), "true");
    admin.LoadUsers();
    // The grid is read again: column 0 shows the name, column 2 the first name, and column 5 the
    // all-user-access box as a check state.
    EXPECT_EQ(admin.model->index(0, 0).data().toString(), "boss");
    EXPECT_EQ(admin.model->index(0, 2).data().toString(), "Ann");
    EXPECT_EQ(admin.model->index(0, 5).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    // Another administrator, so that boss may become a user.
    ASSERT_TRUE(TBudget()
                    .PadSetUser(QStringLiteral("shop"), QStringLiteral("new"), QStringLiteral("second"),
                                QStringLiteral("Administrator"), QStringLiteral("pw"), QStringLiteral("pw"))
                    .contains(QStringLiteral("has been saved")));
    {
        // A typed password is stored as its hash and the web takes it.
        TfrmEditUser edit(*db, id, firstAdmin());
        // Blanks around the typed password are trimmed and the case is ignored, so the web takes
        // "desk1".
        edit.edPassword->setText(QStringLiteral(" Desk1 "));
        edit.rbUser->setChecked(true);
        edit.btnOKClick();
    }
    EXPECT_TRUE(IsPasswordHash(stored(QStringLiteral("boss"))));
    EXPECT_EQ(webLogon(QStringLiteral("boss"), QStringLiteral("desk1")), "true");
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT USERTYPE FROM USERS WHERE USERID = ?"), {id}).toString(), "User");
}

// The users' rule of both programs in the editor, typed and clicked as a
// user would: the message box says why, the dialog stays with what was
// typed, and nothing is stored.
TEST_F(DesktopLogon, TheEditorRefusesWhatTheUsersRuleRefuses) {
    // The logon makes sure admin exists with a stored hash before the editor cases run.
    logon(QStringLiteral("admin"), QStringLiteral("vopty"));
    ASSERT_TRUE(TBudget()
                    .PadSetUser(QStringLiteral("shop"), QStringLiteral("new"), QStringLiteral("clerk"),
                                QStringLiteral("User"), QStringLiteral("pw"), QStringLiteral("pw"))
                    .contains(QStringLiteral("has been saved")));
    const QString adminId = db->scalar(QStringLiteral("SELECT USERID FROM USERS WHERE USERNAME = 'admin'")).toString();
    const QString clerkId = db->scalar(QStringLiteral("SELECT USERID FROM USERS WHERE USERNAME = 'clerk'")).toString();
    // Every column, the password included, is read in a fixed order, so any write by a refused
    // save shows up as a difference.
    const auto users = [&] { return db->rows(QStringLiteral("SELECT USERID, USERNAME, USERTYPE, MPASSWORD FROM USERS ORDER BY USERID")); };
    const QString names = QStringLiteral("A user name cannot hold \"/\", \"\\\" or \"..\"");
    const QString controls = QStringLiteral("A user name cannot hold a line break or another control character");
    const QString lastAdmin = QStringLiteral("This user is the data file's only administrator and stays one: make "
                                             "another user an administrator first");
    // Each case drives the editor like a user and expects exactly one box with says. Admin is the
    // only administrator, so making him a User is refused with or without a rename; names holding
    // slashes, backslashes, ".." or control characters are refused.
    const struct {
        const char *who;
        QString typedName; // typed over the name; empty: the name is left
        QString setName;   // set as a paste would (characters no key types)
        bool clickUser;    // the "User" type clicked
        QString says;
    } cases[] = {
        {"admin", {}, {}, true, lastAdmin},
        {"admin", "boss", {}, true, lastAdmin},
        {"admin", "x/../other", {}, false, names},
        {"clerk", "a\\b", {}, false, names},
        {"clerk", "..", {}, false, names},
        {"clerk", {}, QStringLiteral("two\nlines"), false, controls},
        {"clerk", {}, QStringLiteral("tab\there"), false, controls},
    };
    const auto before = users();
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.who) + " " + c.typedName.toStdString() + c.setName.toStdString());
        TfrmEditUser edit(*db, QLatin1String(c.who) == u"admin" ? adminId : clerkId, firstAdmin());
        // The editor is shown and its events processed, so keystrokes and clicks reach a visible
        // widget.
        edit.show();
        QApplication::processEvents();
        if (!c.typedName.isEmpty()) {
            edit.edUserName->setFocus();
            // Selecting all first makes the typed keys replace the whole name instead of adding to
            // it.
            edit.edUserName->selectAll();
            QTest::keyClicks(edit.edUserName, c.typedName);
        }
        // Control characters are set directly, since keyClicks cannot type a newline or a tab into
        // a line edit.
        if (!c.setName.isEmpty()) edit.edUserName->setText(c.setName);
        // The click lands 4 pixels from the left at mid-height, over the radio indicator, so it
        // checks the button as a user's click would.
        if (c.clickUser) QTest::mouseClick(edit.rbUser, Qt::LeftButton, {}, QPoint(4, edit.rbUser->height() / 2));
        QPushButton *ok = nullptr;
        // OK is found by its text, as a user would find it, instead of through the btnOK member.
        for (QPushButton *b : edit.findChildren<QPushButton *>())
            if (b->text() == u"OK") ok = b;
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(answeringBoxes([&] { QTest::mouseClick(ok, Qt::LeftButton); }), QStringList{c.says});
        EXPECT_NE(edit.result(), QDialog::Accepted);
        EXPECT_TRUE(edit.isVisible());
        // The type stays as the user left it: clerk is a User already, and admin shows User only
        // when it was clicked.
        EXPECT_EQ(edit.rbUser->isChecked(), c.clickUser || QLatin1String(c.who) == u"clerk");
        // The typed name stays in the field after the refusal.
        if (!c.typedName.isEmpty()) EXPECT_EQ(edit.edUserName->text(), c.typedName);
        EXPECT_EQ(users(), before);
    }
    // With another administrator the first may become a user.
    {
        // Clerk becomes an administrator first, so admin is no longer the only one.
        TfrmEditUser edit(*db, clerkId, firstAdmin());
        edit.rbAdministrator->click();
        EXPECT_TRUE(answeringBoxes([&] { edit.btnOKClick(); }).isEmpty());
    }
    TfrmEditUser edit(*db, adminId, firstAdmin());
    edit.rbUser->click();
    // Now admin may be made a User: no box, the dialog closes, and the type is stored.
    EXPECT_TRUE(answeringBoxes([&] { edit.btnOKClick(); }).isEmpty());
    EXPECT_EQ(edit.result(), QDialog::Accepted);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT USERTYPE FROM USERS WHERE USERID = ?"), {adminId}).toString(), "User");
}

TEST_F(DesktopLogon, NamesAreTheSameUserTrimmedAndCaseFreeOnBothSides) {
    ASSERT_TRUE(TBudget()
                    .PadSetUser(QStringLiteral("shop"), QStringLiteral("new"), QStringLiteral("Clerk"),
                                QStringLiteral("User"), QStringLiteral("Pw9"), QStringLiteral("Pw9"))
                    .contains(QStringLiteral("has been saved")));
    // For each typed spelling, the name must match on all three paths: the desktop logon, the web
    // logon and the web's id lookup.
    auto bothSides = [&](const QString &typed) {
        SCOPED_TRACE(typed.toStdString());
        EXPECT_TRUE(logon(typed, QStringLiteral("pw9")).accepted);
        EXPECT_EQ(webLogon(typed, QStringLiteral("pw9")), "true");
        EXPECT_FALSE(TBudget().GetUserIDFromUsername(QStringLiteral("shop"), typed, {}, {}, {}, {}).isEmpty());
    };
    for (const char *typed : {"clerk", " Clerk", "CLERK  ", " clerk "}) bothSides(QLatin1String(typed));
    // A name stored with blanks around it is the same user as well.
    db->execute(QStringLiteral("UPDATE USERS SET USERNAME = ' Clerk  ' WHERE USERNAME = 'Clerk'"));
    for (const char *typed : {"clerk", " CLERK"}) bothSides(QLatin1String(typed));
}

TEST_F(DesktopLogon, ANameAnotherUserHasIsRefusedOnBothSides) {
    auto webSave = [&](const QString &id, const QString &name) {
        return TBudget().PadSetUser(QStringLiteral("shop"), id, name, QStringLiteral("User"), QStringLiteral("pw"),
                                    QStringLiteral("pw"));
    };
    // The web's refusal has an exact form: an "Error:|" prefix, then the taken-name text in a red
    // font tag.
    const QString taken =
        QStringLiteral("Error:|<font color=#cc0000>Error: ") + LogonNameTakenText() + QStringLiteral("</font><br>");
    ASSERT_TRUE(webSave(QStringLiteral("new"), QStringLiteral("Clerk")).contains(QStringLiteral("has been saved")));
    const QString clerkId =
        db->scalar(QStringLiteral("SELECT USERID FROM USERS WHERE USERNAME = 'Clerk'")).toString();
    const QString adminId =
        db->scalar(QStringLiteral("SELECT USERID FROM USERS WHERE USERNAME = 'admin'")).toString();
    // Web: a new user or a renamed one may not take a name in use.
    for (const char *name : {"clerk", " CLERK ", "Admin "}) {
        // A new user may not take a name in use, whatever its blanks or case; "Admin " collides
        // with admin.
        EXPECT_EQ(webSave(QStringLiteral("new"), QLatin1String(name)), taken) << name;
        // Renaming Clerk fails only for a name whose key is admin's. For "clerk" and " CLERK " the
        // key is Clerk's own, so no error; "Admin " gives the key "admin" and fails.
        EXPECT_EQ(webSave(clerkId, QLatin1String(name)).startsWith(QStringLiteral("Error:")),
                  LogonNameKey(QLatin1String(name)) == QLatin1String("admin"))
            << name;
    }
    // The refused saves added no rows.
    EXPECT_EQ(userCount(), 2);
    // A user keeps its own name in another letter case.
    EXPECT_TRUE(webSave(clerkId, QStringLiteral("CLERK")).contains(QStringLiteral("has been saved")));

    // Desktop: the same rule; the dialog stays and nothing is stored.
    TfrmEditUser edit(*db, adminId, firstAdmin());
    // Renaming admin to " clerk" is refused with the same text as the web uses.
    edit.edUserName->setText(QStringLiteral(" clerk"));
    edit.edit(QStringLiteral("FNAME"))->setText(QStringLiteral("Ann"));
    EXPECT_EQ(answeringBoxes([&] { edit.btnOKClick(); }), QStringList{LogonNameTakenText()});
    EXPECT_NE(edit.result(), QDialog::Accepted);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT USERNAME FROM USERS WHERE USERID = ?"), {adminId}).toString(),
              "admin");
    // The whole save is refused: the first name typed with it is not stored either.
    EXPECT_TRUE(db->scalar(QStringLiteral("SELECT FNAME FROM USERS WHERE USERID = ?"), {adminId}).isNull());
    // A user's own name in another case is accepted.
    edit.edUserName->setText(QStringLiteral("ADMIN"));
    EXPECT_TRUE(answeringBoxes([&] { edit.btnOKClick(); }).isEmpty());
    EXPECT_EQ(edit.result(), QDialog::Accepted);
}

TEST_F(DesktopLogon, EditUserStoresOnlyItsChangesAndSaysWhenNothingWasSaved) {
    ASSERT_TRUE(TBudget()
                    .PadSetUser(QStringLiteral("shop"), QStringLiteral("new"), QStringLiteral("Clerk"),
                                QStringLiteral("User"), QStringLiteral("Pw9"), QStringLiteral("Pw9"))
                    .contains(QStringLiteral("has been saved")));
    const QString id = db->scalar(QStringLiteral("SELECT USERID FROM USERS WHERE USERNAME = 'Clerk'")).toString();
    auto column = [&](const char *name) {
        return db->scalar(QStringLiteral("SELECT %1 FROM USERS WHERE USERID = ?").arg(QLatin1String(name)), {id});
    };
    {
        // The web makes the user an administrator with a new password while
        // the dialog is open: both stay, the dialog's own change is stored.
        TfrmEditUser edit(*db, id, firstAdmin());
        // The web writes while the editor is already open with the old values.
        TBudget().PadSetUser(QStringLiteral("shop"), id, QStringLiteral("Clerk"), QStringLiteral("Administrator"),
                             QStringLiteral("Web2"), QStringLiteral("Web2"));
        const QString webHash = column("MPASSWORD").toString();
        edit.edit(QStringLiteral("CITY"))->setText(QStringLiteral("Oslo"));
        EXPECT_TRUE(answeringBoxes([&] { edit.btnOKClick(); }).isEmpty());
        EXPECT_EQ(edit.result(), QDialog::Accepted);
        EXPECT_EQ(column("CITY").toString(), "Oslo");
        EXPECT_EQ(column("USERTYPE").toString(), "Administrator");
        // The editor writes only the fields it changed, CITY here. The web's type and password
        // survive.
        EXPECT_EQ(column("MPASSWORD").toString(), webHash);
    }
    // "Dept ID": a number or nothing.
    struct Case {
        const char *text;
        bool saved;
        QVariant stored;
    } cases[] = {{"12", true, 12.0}, {"x7", false, 12.0}, {"1,5", false, 12.0}, {" 3.5 ", true, 3.5}, {"", true, {}}};
    for (const Case &c : cases) {
        TfrmEditUser edit(*db, id, firstAdmin());
        edit.edit(QStringLiteral("DEPTID"))->setText(QLatin1String(c.text));
        const QStringList boxes = answeringBoxes([&] { edit.btnOKClick(); });
        EXPECT_EQ(edit.result() == QDialog::Accepted, c.saved) << c.text;
        EXPECT_EQ(boxes.isEmpty(), c.saved) << c.text;
        // The value is compared as a QVariant, so 12 must come back as the double 12.0.
        EXPECT_EQ(column("DEPTID"), c.stored) << c.text;
    }
    {
        // Deleted meanwhile: nothing saved, and said so.
        TfrmEditUser edit(*db, id, firstAdmin());
        // The row is marked deleted after the editor opened.
        db->execute(QStringLiteral("UPDATE USERS SET DELETED = 1 WHERE USERID = ?"), {id});
        edit.edit(QStringLiteral("FNAME"))->setText(QStringLiteral("Bo"));
        EXPECT_EQ(answeringBoxes([&] { edit.btnOKClick(); }),
                  QStringList{QStringLiteral("This user no longer exists: nothing was saved")});
        EXPECT_NE(edit.result(), QDialog::Accepted);
        // The FNAME typed after the deletion is not stored.
        EXPECT_TRUE(column("FNAME").isNull());
    }
}

TEST_F(DesktopLogon, DatabaseErrorsInOkAreShownAndTheDialogStays) {
    {
        TfrmPassword dlg;
        dlg.CheckForPass(path);
        // The dialog's own connection is taken down after CheckForPass, so clicking OK meets a
        // database error.
        dlg.IBDatabase1.disconnect();
        dlg.TheUsername->setText(QStringLiteral("admin"));
        dlg.ThePassword->setText(QStringLiteral("vopty"));
        const QStringList boxes = answeringBoxes([&] { dlg.btnOK->click(); });
        ASSERT_EQ(boxes.size(), 1);
        // The error is shown in one box carrying the database's text, and the dialog stays open
        // with no user.
        EXPECT_TRUE(boxes[0].contains(QStringLiteral("not connected"))) << boxes[0].toStdString();
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        EXPECT_FALSE(dlg.loggedOnUser().has_value());
    }
    // A value the column cannot hold: the database refuses the update.
    const QString id = db->scalar(QStringLiteral("SELECT USERID FROM USERS")).toString();
    TfrmEditUser edit(*db, id, firstAdmin());
    // The edit's limit is raised, so 300 characters reach the save and the database refuses the
    // update itself.
    edit.edit(QStringLiteral("CITY"))->setMaxLength(500);
    edit.edit(QStringLiteral("CITY"))->setText(QString(300, u'c'));
    // The refusal comes as one box, the dialog stays open, and CITY stays NULL.
    EXPECT_EQ(answeringBoxes([&] { edit.btnOKClick(); }).size(), 1);
    EXPECT_NE(edit.result(), QDialog::Accepted);
    EXPECT_TRUE(db->scalar(QStringLiteral("SELECT CITY FROM USERS WHERE USERID = ?"), {id}).isNull());
}

TEST_F(DesktopLogon, TheSecondLogonOffersTheNameTypedAtTheFirst) {
    ASSERT_TRUE(TBudget()
                    .PadSetUser(QStringLiteral("shop"), QStringLiteral("new"), QStringLiteral("Clerk"),
                                QStringLiteral("User"), QStringLiteral("Pw9"), QStringLiteral("Pw9"))
                    .contains(QStringLiteral("has been saved")));
    const QString folder = GetAddrBooksPath() + QStringLiteral("shop");
    // What the main window does around the dialog: the name remembered on
    // this computer in, the name as typed out after a logon.
    auto logOnce = [&](const QString &type, const QString &password, const QString &expectOffered) {
        // This checks the name the dialog offers, then types a new one unless type is null. A null
        // type keeps the offered name.
        QTimer::singleShot(0, [=] {
            auto *dlg = qobject_cast<TfrmPassword *>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            EXPECT_EQ(dlg->TheUsername->text(), expectOffered);
            if (!type.isNull()) dlg->TheUsername->setText(type);
            dlg->ThePassword->setText(password);
            dlg->btnOK->click();
        });
        // The remembered name comes from this computer's settings for the file's folder and is
        // written back as typed after a successful logon.
        const auto r = RunLogon(path, QStringLiteral("shop"),
                                GetIniComputer(folder, QStringLiteral("LastUserName"), QString()));
        if (r) SetIniComputer(folder, QStringLiteral("LastUserName"), r->TypedName);
        return r;
    };
    // The first logon offers "admin", since nothing is remembered yet. " CLERK " is typed and
    // remembered exactly, blanks and case included.
    ASSERT_TRUE(logOnce(QStringLiteral(" CLERK "), QStringLiteral("pw9"), QStringLiteral("admin")).has_value());
    const auto second = logOnce(QString(), QStringLiteral("pw9"), QStringLiteral(" CLERK "));
    ASSERT_TRUE(second.has_value());
    // The second logon offers " CLERK " and resolves it to the stored "Clerk".
    EXPECT_EQ(second->User.UserName, "Clerk");
}

TEST_F(DesktopLogon, HelpButtonsShowTheLogonPageInTheHelpViewer) {
    QList<QUrl> opened;
    // Any URL handed to the desktop is recorded. The old opener is kept so it can be restored at
    // the end.
    const TShellOpener old = SetShellOpener([&](const QUrl &u) {
        opened << u;
        return true;
    });
    // The program folder is pointed at the folder of the built program, where the help viewer
    // looks for its pages.
    qputenv("KESTROVA_PROGRAM_DIR", QFileInfo(QStringLiteral(KV_KESTROVA)).absolutePath().toUtf8());
    TfrmPassword dlg;
    const auto helps = dlg.findChildren<QToolButton *>();
    // The dialog holds exactly two tool buttons, and both are help buttons.
    ASSERT_EQ(helps.size(), 2);
    for (QToolButton *b : helps) {
        b->click();
        ASSERT_NE(CurrentHelpViewer(), nullptr);
        EXPECT_EQ(QFileInfo(CurrentHelpViewer()->PagePath()).fileName(), "Login.html");
        EXPECT_TRUE(CurrentHelpViewer()->isVisible());
        // The viewer is closed after each click, so the next button must open it again.
        CurrentHelpViewer()->close();
    }
    qunsetenv("KESTROVA_PROGRAM_DIR");
    SetShellOpener(old);
    EXPECT_TRUE(opened.isEmpty()); // shown by the program itself, never handed to the desktop
}

TEST_F(DesktopLogon, SetupUsersShowsTheWindowThenReadsTheUsersAgain) {
    logon(QStringLiteral("admin"), QStringLiteral("vopty"));
    TDMUser dmUser;
    // The data module's tables are opened on the same file before the window is shown.
    dmUser.OpenTables(path);
    // Added while the window is open (as the web could).
    TBudget().PadSetUser(QStringLiteral("shop"), QStringLiteral("new"), QStringLiteral("Zed"), QStringLiteral("User"),
                         QStringLiteral("pw"), QStringLiteral("pw"));
    // The window reads the users when it is shown, so Zed, added by the web after OpenTables, is
    // already among its two rows.
    QTimer::singleShot(0, [] {
        auto *w = qobject_cast<TfrmAdmin *>(QApplication::activeModalWidget());
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->model->rowCount(), 2);
        w->accept();
    });
    // The logged-on name is passed with a blank and in capitals.
    ShowUsersWindow(nullptr, dmUser, QStringLiteral(" ADMIN"));
    kv::db::Table &users = dmUser.TableUsers;
    // Once the window closes, the table's current record is admin's again.
    EXPECT_EQ(users.fieldByName(QStringLiteral("USERNAME")).asString(), "admin");
    QStringList names;
    // The table was read again, so Zed now appears in it.
    for (users.first(); !users.eof(); users.next()) names << users.fieldByName(QStringLiteral("USERNAME")).asString();
    names.sort();
    EXPECT_EQ(names, (QStringList{"Zed", "admin"}));
}

// The editor writes only for a caller who is still an administrator: after
// demoting himself (another administrator existing), the same caller sets
// no other user's password.
TEST_F(DesktopLogon, TheEditorWritesOnlyForACallerStillAnAdministrator) {
    ASSERT_TRUE(TBudget()
                    .PadSetUser(QStringLiteral("shop"), QStringLiteral("new"), QStringLiteral("second"),
                                QStringLiteral("Administrator"), QStringLiteral("pw"), QStringLiteral("pw"))
                    .contains(QStringLiteral("has been saved")));
    const QString adminId = firstAdmin();
    const QString secondId = db->scalar(QStringLiteral("SELECT USERID FROM USERS WHERE USERNAME = 'second'")).toString();
    // This editor is opened while its caller is still an administrator.
    TfrmEditUser other(*db, secondId, adminId);
    {
        TfrmEditUser self(*db, adminId, adminId);
        self.rbUser->click();
        // The first administrator may demote himself, since "second" stays an administrator.
        EXPECT_TRUE(answeringBoxes([&] { self.btnOKClick(); }).isEmpty());
        EXPECT_EQ(self.result(), QDialog::Accepted);
    }
    const QString hash = stored(QStringLiteral("second"));
    other.edPassword->setText(QStringLiteral("taken over"));
    // Rights are checked at save, not at open: the editor opened earlier now refuses with the
    // no-longer-administrator text.
    EXPECT_EQ(answeringBoxes([&] { other.btnOKClick(); }), QStringList{NoLongerAdministratorText()});
    EXPECT_NE(other.result(), QDialog::Accepted);
    // The refused save leaves second's stored hash unchanged.
    EXPECT_EQ(stored(QStringLiteral("second")), hash);
    // The other administrator, still one, may.
    TfrmEditUser bySecond(*db, adminId, secondId);
    bySecond.edit(QStringLiteral("FNAME"))->setText(QStringLiteral("Ann"));
    // Second, still an administrator, saves admin's details without any box.
    EXPECT_TRUE(answeringBoxes([&] { bySecond.btnOKClick(); }).isEmpty());
}
