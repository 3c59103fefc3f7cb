// Logon passwords, the users, logon and locale methods.
#include "Clock.h"
#include "WebFixture.h"
#include "data/RC4.h"
#include "data/StoredSecret.h"
#include "data/UserLogon.h"
#include <gtest/gtest.h>
#include <functional>
#include <thread>

using kv::test::WebRoot;

TEST(LogonPassword, HashedWithTheLogonRules) {
    const QString hash = HashLogonPassword(QStringLiteral(" Secret "));
    EXPECT_TRUE(hash.startsWith(QStringLiteral("$argon2id$")));
    EXPECT_FALSE(hash.contains(QStringLiteral("ecret"), Qt::CaseInsensitive));
    EXPECT_NE(HashLogonPassword(QStringLiteral("secret")), hash); // salted
    // Surrounding blanks and letter case do not count.
    for (const char *ok : {"secret", "SECRET", "  Secret\t"})
        EXPECT_EQ(CheckLogonPassword(QString::fromUtf8(ok), hash), TPasswordMatch::Yes) << ok;
    for (const char *bad : {"secrets", "sec ret", "", "   "})
        EXPECT_EQ(CheckLogonPassword(QString::fromUtf8(bad), hash), TPasswordMatch::No) << bad;
    // An empty password is never stored and never matches.
    EXPECT_THROW(HashLogonPassword(QStringLiteral("  ")), std::invalid_argument);
    EXPECT_EQ(CheckLogonPassword(QStringLiteral("x"), QString()), TPasswordMatch::No);
    EXPECT_EQ(CheckLogonPassword(QString(), QString()), TPasswordMatch::No);
    // An old clear-text value still logs on once, to be replaced by its hash.
    EXPECT_EQ(CheckLogonPassword(QStringLiteral("old"), QStringLiteral("Old")), TPasswordMatch::YesClearText);
    EXPECT_EQ(CheckLogonPassword(QStringLiteral("olds"), QStringLiteral("Old")), TPasswordMatch::No);
}

// Reads the administrator rules from the process environment, so the test clears both variables at
// its end; left set, they would reach every later test in the same process.
TEST(LogonPassword, ServerAdministratorSettings) {
    kv::test::TempRoot root;
    TBudget b;
    // IsServerAdministrator answers with the text "True" or "False", not a bool, so each check
    // compares strings.
    auto isAdmin = [&](const char *user, const char *pw) {
        return b.IsServerAdministrator(QString::fromUtf8(user), QString::fromUtf8(pw));
    };
    // No password set: nobody is the server administrator.
    EXPECT_EQ(isAdmin("admin", ""), "False");
    qputenv("KESTROVA_SERVERADMINPASSWORD", "Top");
    // The setting is "Top" and the call passes "ADMIN" and "top", so both the user name and the
    // password are compared without regard to letter case.
    EXPECT_EQ(isAdmin("ADMIN", "top"), "True");
    EXPECT_EQ(isAdmin("admin", "tops"), "False");
    // The right password under any name other than admin is refused.
    EXPECT_EQ(isAdmin("root", "top"), "False");
    // The setting may hold a hash instead of the password.
    qputenv("KESTROVA_SERVERADMINPASSWORD", HashLogonPassword(QStringLiteral("Hashed")).toLatin1());
    // The setting is checked with the logon rules, so "hashed" matches the hash made from
    // "Hashed", just as CheckLogonPassword would match it.
    EXPECT_EQ(isAdmin("admin", "hashed"), "True");
    // The profile administrator needs the profile setting as well.
    const QStringList args{QStringLiteral("Main"), QStringLiteral("admin"), QStringLiteral("hashed"), {}, {}};
    // The server password alone is not enough: without the profile setting the profile
    // administrator is refused.
    EXPECT_EQ(b.CallByName(QStringLiteral("IsValidProfAdmin"), args), "False");
    // The setting says "main" while the call names "Main", so the data file name is compared
    // without regard to case.
    qputenv("KESTROVA_PROFILEADMINDATAFILE", "main");
    EXPECT_EQ(b.CallByName(QStringLiteral("IsValidProfAdmin"), args), "True");
    // The same user and password for a data file other than the one in the setting are refused.
    EXPECT_EQ(b.CallByName(QStringLiteral("IsValidProfAdmin"),
                           {QStringLiteral("other"), QStringLiteral("admin"), QStringLiteral("hashed"), {}, {}}),
              "False");
    // Unset so later tests start with no administrator settings.
    qunsetenv("KESTROVA_SERVERADMINPASSWORD");
    qunsetenv("KESTROVA_PROFILEADMINDATAFILE");
}

// Each test gets a web root with the data file "shop" at locale 1033, a connection to that file,
// and the id of its template user "admin". The helpers build a fresh TBudget for every call, so no
// state carries over between calls.
class Users : public ::testing::Test {
protected:
    void SetUp() override {
        // 1033 is the locale that LocaleSelectAndSave later expects to find selected and stored in
        // QSITE.
        web.addDataFile(QStringLiteral("shop"), 1033);
        db = web.dataFile(QStringLiteral("shop"));
        adminId = db->scalar(QStringLiteral("SELECT USERID FROM USERS WHERE USERNAME = 'admin'")).toString();
    }
    // IsValidPassword answers "true" or "false" as text; the last three arguments stay empty.
    QString logon(const QString &user, const QString &pw, const QString &file = QStringLiteral("shop")) {
        return TBudget().IsValidPassword(file, user, pw, QString(), QString(), QString());
    }
    // The id "new" creates a user and any other id edits that user; pw and pw2 must match. The
    // answer is either the saved message or a message that starts with "Error:|".
    QString setUser(const QString &id, const QString &name, const QString &type, const QString &pw,
                    const QString &pw2) {
        return TBudget().PadSetUser(QStringLiteral("shop"), id, name, type, pw, pw2);
    }
    // Reads MPASSWORD straight from the data file, so tests see exactly what was written rather
    // than what a logon reports.
    QString stored(const QString &id) {
        return db->scalar(QStringLiteral("SELECT MPASSWORD FROM USERS WHERE USERID = ?"), {id}).toString();
    }
    // Owns the data files; it must outlive db, and members are destroyed in reverse order, so db
    // goes first.
    WebRoot web;
    std::unique_ptr<kv::db::Connection> db;
    QString adminId;
};

// The password is saved once as a hash and then checked on logon: the stored value stays the same
// when the password is left alone, and an old clear-text value is rewritten the first time it logs
// on.
TEST_F(Users, LogonAgainstTheStoredHash) {
    // The template's administrator has no password: nobody logs on with it.
    EXPECT_EQ(logon(QStringLiteral("admin"), QString()), "false");
    EXPECT_EQ(logon(QStringLiteral("admin"), QStringLiteral("anything")), "false");

    // The exact message each successful save of the user "admin" returns.
    const QString saved = QStringLiteral("<font color=#00cc00>admin has been saved</font><br>");
    EXPECT_EQ(setUser(adminId, QStringLiteral("admin"), QStringLiteral("Administrator"), QStringLiteral("Pw1"),
                      QStringLiteral("Pw1")),
              saved);
    // Kept so the later saves can show that the stored hash was left unchanged.
    const QString hash = stored(adminId);
    EXPECT_TRUE(IsPasswordHash(hash));
    EXPECT_FALSE(hash.contains(QStringLiteral("pw1"), Qt::CaseInsensitive));

    // " pW1 " matches the saved "Pw1" because a logon trims blanks and ignores case, and "ADMIN"
    // finds "admin" the same way.
    EXPECT_EQ(logon(QStringLiteral("ADMIN"), QStringLiteral(" pW1 ")), "true");
    EXPECT_EQ(logon(QStringLiteral("admin"), QStringLiteral("pw2")), "false");
    EXPECT_EQ(logon(QStringLiteral("admin"), QString()), "false");
    // A user who does not exist is refused, not reported as a separate error.
    EXPECT_EQ(logon(QStringLiteral("nobody"), QStringLiteral("pw1")), "false");

    // "aaaaaaaaaa" and an empty password keep the stored one.
    EXPECT_EQ(setUser(adminId, QStringLiteral("admin"), QStringLiteral("Administrator"), QStringLiteral("aaaaaaaaaa"),
                      QStringLiteral("aaaaaaaaaa")),
              saved);
    // The stored hash is identical, so nothing was hashed again; a new salted hash of any password
    // would differ.
    EXPECT_EQ(stored(adminId), hash);
    EXPECT_EQ(setUser(adminId, QStringLiteral("admin"), QStringLiteral("Administrator"), QString(), QString()), saved);
    EXPECT_EQ(stored(adminId), hash);

    // An old clear-text password logs on once and is replaced by its hash.
    db->execute(QStringLiteral("UPDATE USERS SET MPASSWORD = 'Plain' WHERE USERID = ?"), {adminId});
    // "plain" matches the stored clear text "Plain" without regard to case, and that logon
    // replaces it.
    EXPECT_EQ(logon(QStringLiteral("admin"), QStringLiteral("plain")), "true");
    // After one clear-text logon the column holds a hash.
    EXPECT_TRUE(IsPasswordHash(stored(adminId)));
    // The new hash keeps the logon rules: "PLAIN" still matches.
    EXPECT_EQ(logon(QStringLiteral("admin"), QStringLiteral("PLAIN")), "true");
}

// Counts hash checks through LogonHashStats to show each logon costs the same single check, then
// runs logons in parallel to show how many checks run at the same time.
TEST_F(Users, EveryLogonCostsOneHashCheckAndFewRunAtOnce) {
    setUser(adminId, QStringLiteral("admin"), QStringLiteral("Administrator"), QStringLiteral("pw1"), QStringLiteral("pw1"));
    // A user with a NULL password, so the no-password branch is part of the timing cases.
    db->execute(QStringLiteral("INSERT INTO USERS (USERID, USERNAME, MPASSWORD) VALUES ('2', 'nopassword', NULL)"));
    // A user with a clear-text password, so the old-value branch is measured too.
    db->execute(QStringLiteral("INSERT INTO USERS (USERID, USERNAME, MPASSWORD) VALUES ('3', 'old', 'Plain')"));
    // Whether a user exists, has a password or an old clear-text one: the
    // same one check, so the time taken does not tell.
    const struct {
        const char *user, *password, *answer;
    } cases[] = {{"admin", "wrong", "false"}, {"nobody", "pw1", "false"}, {"nopassword", "x", "false"},
                 {"old", "wrong", "false"},   {"admin", "pw1", "true"}};
    // This logon happens before the loop, so whatever extra work the first check does is outside
    // the measured differences.
    logon(QStringLiteral("nobody"), QStringLiteral("x")); // the first such check also makes the stand-in hash
    for (const auto &c : cases) {
        // Checks is read around each single logon; every case, including an unknown user, must add
        // exactly 1.
        const quint64 before = LogonHashStats().Checks;
        EXPECT_EQ(logon(QString::fromUtf8(c.user), QString::fromUtf8(c.password)), c.answer) << c.user;
        EXPECT_EQ(LogonHashStats().Checks - before, 1u) << c.user;
    }

    // Eight threads alternate between an existing and an unknown user, both with a wrong password,
    // so they compete for the hash checks.
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { logon(i % 2 ? QStringLiteral("admin") : QStringLiteral("nobody"), QStringLiteral("x")); });
    // All threads finish before the peak is read.
    for (auto &t : threads) t.join();
    // MostAtOnce records the highest number of checks seen running at the same moment, and it must
    // stay within LogonHashChecksAtOnce.
    EXPECT_LE(LogonHashStats().MostAtOnce, LogonHashChecksAtOnce);
}

// No logon makes a data file: the list gains no row and no folder is made,
// whether the password is right or wrong.
TEST_F(Users, ALogonMakesNoDataFile) {
    // Counts rows named "desktop" in QSITE, in any letter case, in the global database.
    const auto count = [&] {
        return web.global()->scalar(QStringLiteral("SELECT COUNT(*) FROM QSITE WHERE LOWER(NAME) = 'desktop'")).toInt();
    };
    // Zero at the start, so any row found later would have come from a logon.
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(logon(QStringLiteral("admin"), QStringLiteral("wrong")), "false");
    setUser(adminId, QStringLiteral("admin"), QStringLiteral("Administrator"), QStringLiteral("pw1"), QStringLiteral("pw1"));
    EXPECT_EQ(logon(QStringLiteral("admin"), QStringLiteral("pw1")), "true");
    EXPECT_EQ(count(), 0);
    // No folder "desktop" under the address books path either, after both a wrong and a right
    // password.
    EXPECT_FALSE(QFileInfo::exists(GetAddrBooksPath() + QStringLiteral("desktop")));
}

// Checks that every refused save writes nothing and returns an error, and that names are stored
// exactly as typed but escaped in every HTML answer.
TEST_F(Users, SetUserChecksAndNeverClaimsASaveThatDidNotHappen) {
    // The name "undefined" counts as no name at all.
    EXPECT_EQ(setUser(QStringLiteral("new"), QStringLiteral("undefined"), QStringLiteral("User"), {}, {}),
              "Error:|<font color=#cc0000>Error: No user name specified</font><br>");
    EXPECT_EQ(setUser(QStringLiteral("new"), QStringLiteral("bob"), QStringLiteral("User"), QStringLiteral("a"),
                      QStringLiteral("b")),
              "Error:|<font color=#cc0000>Error: Passwords do not match</font><br>");
    // An unknown 18-digit id gives "User not found" and does not create a user.
    EXPECT_EQ(setUser(QStringLiteral("999999999999999999"), QStringLiteral("bob"), QStringLiteral("User"), {}, {}),
              "Error:|<font color=#cc0000>Error: User not found</font><br>");
    // After the three refusals only the template's admin remains.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM USERS")).toInt(), 1);

    // A new user; names are escaped wherever they reach HTML.
    EXPECT_EQ(setUser(QStringLiteral("new"), QStringLiteral("<b>Bo|b"), QStringLiteral("User"), QStringLiteral("pw"),
                      QStringLiteral("pw")),
              "<font color=#00cc00>&lt;b&gt;Bo|b has been saved</font><br>");
    // The name is stored raw, "<b>Bo|b"; escaping happens only when it is written out.
    const QString bobId = db->scalar(QStringLiteral("SELECT USERID FROM USERS WHERE USERNAME = '<b>Bo|b'")).toString();
    // A new user gets an 18-character id.
    EXPECT_EQ(bobId.size(), 18);
    // The logon name is compared without case: "<B>bo|B" finds "<b>Bo|b", and "PW" matches "pw".
    EXPECT_EQ(logon(QStringLiteral("<B>bo|B"), QStringLiteral("PW")), "true");

    TBudget b;
    // The fields are separated by "|", so a "|" in the name becomes &#124; along with the HTML
    // escaping. The " selected " marker falls in a different field for this User than for the
    // Administrator below.
    EXPECT_EQ(b.PadGetUserDetails(QStringLiteral("shop"), bobId), "&lt;b&gt;Bo&#124;b| selected |");
    EXPECT_EQ(b.PadGetUserDetails(QStringLiteral("shop"), adminId), "admin|| selected ");
    // An unknown user and an unknown data file both give the same default answer, with a blank
    // name.
    EXPECT_EQ(b.PadGetUserDetails(QStringLiteral("shop"), QStringLiteral("nobody")), " | selected |||");
    EXPECT_EQ(b.PadGetUserDetails(QStringLiteral("no such file"), QStringLiteral("new")), " | selected |||");
    EXPECT_EQ(b.GetUserType(QStringLiteral("shop"), bobId), "User");
    // Finding the id by user name ignores case, so "ADMIN" gives the admin's id.
    EXPECT_EQ(b.GetUserIDFromUsername(QStringLiteral("shop"), QStringLiteral("ADMIN"), {}, {}, {}, {}), adminId);
    EXPECT_EQ(b.StartupPage(QStringLiteral("shop"), bobId), "./noaccounts.asp");
}

// The list escapes names and orders them, and it deletes through theuserid, except the first user
// and any user in the data file "demo".
TEST_F(Users, UserListAndItsDeletionRules) {
    setUser(QStringLiteral("new"), QStringLiteral("zed"), QStringLiteral("User"), QStringLiteral("pw"), QStringLiteral("pw"));
    setUser(QStringLiteral("new"), QStringLiteral("Amy & Co"), QStringLiteral("User"), QStringLiteral("pw"), QStringLiteral("pw"));
    const QString zedId = db->scalar(QStringLiteral("SELECT USERID FROM USERS WHERE USERNAME = 'zed'")).toString();
    TBudget b;
    // An empty posted text only lists; nothing is deleted.
    const QString list = b.PadGetUsers(QStringLiteral("shop"), QString());
    // Ordered by name, numbered from 1, escaped; the first user cannot be deleted.
    EXPECT_LT(list.indexOf(QStringLiteral("Amy &amp; Co")), list.indexOf(QStringLiteral(">admin<")));
    EXPECT_LT(list.indexOf(QStringLiteral(">admin<")), list.indexOf(QStringLiteral(">zed<")));
    // Rows are numbered from 1: Amy is 1, admin 2, zed 3.
    EXPECT_TRUE(list.contains(QStringLiteral("<tr><th height=30>3</th><td height=30>zed</td><td>User</td>")));
    // The first user's row links to "#" with "Cannot Delete" instead of a delete link.
    EXPECT_TRUE(list.contains(QStringLiteral("href=\"#\">Cannot Delete </a></td>")));
    EXPECT_TRUE(list.contains(QStringLiteral("href=\"./UserList.asp?theuserid=") + zedId + QStringLiteral("\">Delete </a></td>")));
    EXPECT_TRUE(list.startsWith(QStringLiteral("<div class=\"ui-grid-a\"><div class=\"ui-block-b\"><a  onclick=")));
    EXPECT_TRUE(list.endsWith(QStringLiteral("</tr></table></div>")));

    // U+00FF ends each entry of the posted text.
    const QString end = QString(QChar(0x00FF));
    // The first user stays; another user named in theuserid goes.
    b.PadGetUsers(QStringLiteral("shop"), QStringLiteral("theuserid=") + adminId + end);
    // The request to delete admin was ignored: admin, zed and Amy remain.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM USERS")).toInt(), 3);
    b.PadGetUsers(QStringLiteral("shop"), QStringLiteral("theuserid=") + zedId + end);
    // zed was deleted: 3 become 2.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM USERS")).toInt(), 2);

    // The data file "demo" never deletes.
    web.addDataFile(QStringLiteral("demo"));
    auto demo = web.dataFile(QStringLiteral("demo"));
    // Added next to the template's user, so a deletion would show as a drop in the count.
    demo->execute(QStringLiteral("INSERT INTO USERS (USERID, USERNAME) VALUES ('1', 'x')"));
    b.PadGetUsers(QStringLiteral("demo"), QStringLiteral("theuserid=1") + end);
    // Both rows remain even though id 1 was named.
    EXPECT_EQ(demo->scalar(QStringLiteral("SELECT COUNT(*) FROM USERS")).toInt(), 2);
}

// The users' rule of both programs through PadSetUser and the list's
// deletion: names that would name other folders, a new user who could never
// log on, and a data file left without an administrator are refused in plain
// words, with nothing written.
TEST_F(Users, TheUsersRuleRefusesInPlainWords) {
    // The user rules are checked case by case: each refusal must return its message and leave the
    // table unchanged.
    ASSERT_TRUE(setUser(adminId, "admin", "Administrator", "pw", "pw").contains("has been saved"));
    ASSERT_TRUE(setUser("new", "bob", "User", "pw", "pw").contains("has been saved"));
    const QString bobId = db->scalar("SELECT USERID FROM USERS WHERE USERNAME = 'bob'").toString();
    // A snapshot of every user column, ordered by id, compared before and after each refused case.
    const auto users = [&] { return db->rows("SELECT USERID, USERNAME, USERTYPE, MPASSWORD FROM USERS ORDER BY USERID"); };
    // The messages are HTML-escaped, quotes as &quot;.
    const QString names = QStringLiteral("A user name cannot hold &quot;/&quot;, &quot;\\&quot; or &quot;..&quot;");
    const QString controls = QStringLiteral("A user name cannot hold a line break or another control character");
    const QString folders = QStringLiteral("A user name cannot be &quot;.&quot; or hold &quot;:&quot;");
    const QString types = QStringLiteral("A user type is &quot;Administrator&quot; or &quot;User&quot;");
    // The apostrophe is escaped as &#39;.
    const QString lastAdmin = QStringLiteral("This user is the data file&#39;s only administrator and stays one: make "
                                             "another user an administrator first");
    const struct {
        QString id, name, type, password, says;
    } cases[] = {
        {"new", "carol", "User", "", "A new user needs a password"},
        {"new", "carol", "User", "   ", "A new user needs a password"},
        {"new", "carol", "User", "aaaaaaaaaa", "A new user needs a password"},
        {"new", "x/../other", "User", "pw", names},
        {"new", "x/y", "User", "pw", names},
        {"new", "x\\y", "User", "pw", names},
        {"new", "..", "User", "pw", names},
        {"new", "a..b", "User", "pw", names},
        {"new", "line\nbreak", "User", "pw", controls},
        {"new", "line\r\nbreak", "User", "pw", controls},
        {"new", "tab\there", "User", "pw", controls},
        {"new", QStringLiteral("nul") + QChar(0), "User", "pw", controls},
        {"new", QStringLiteral("bell") + QChar(7), "User", "pw", controls},
        {"new", QStringLiteral("del") + QChar(0x7F), "User", "pw", controls},
        {"new", QStringLiteral("sep") + QChar(0x2028) + "x", "User", "pw", controls},
        {bobId, "bo/b", "User", "", names},
        {bobId, "bob\n", "User", "", controls},
        // The name also names the user's sync folder.
        {"new", ".", "User", "pw", folders},
        {"new", "a:b", "User", "pw", folders},
        // A type is one of the two, exactly.
        {"new", "carol", "Administrator ", "pw", types},
        {"new", "carol", "", "pw", types},
        {bobId, "bob", "Admin", "", types},
        // The only administrator stays one.
        {adminId, "admin", "User", "", lastAdmin},
        {adminId, "admin", "", "", types},
        {adminId, "admin", "administrator", "", types},
    };
    // Taken once; since no case may write, every snapshot after it must equal this one.
    const auto before = users();
    for (const auto &c : cases) {
        SCOPED_TRACE((c.id + " " + c.name + " " + c.type).toStdString());
        // The password and its confirmation are the same, so no refusal can come from a mismatch.
        // "aaaaaaaaaa" means keep the stored password, so a new user given it has none.
        EXPECT_EQ(setUser(c.id, c.name, c.type, c.password, c.password),
                  QStringLiteral("Error:|<font color=#cc0000>Error: ") + c.says + QStringLiteral("</font><br>"));
        // Nothing was written, not even a partial change.
        EXPECT_EQ(users(), before);
    }
    // Names with a dot, a blank or any letter are names.
    EXPECT_TRUE(setUser("new", "J. O'Neil-Smith", "User", "pw", "pw").contains("has been saved"));

    // With another administrator the first may become a user; the other is
    // then the last one, for the type and for the list's deletion.
    ASSERT_TRUE(setUser(bobId, "bob", "Administrator", "", "").contains("has been saved"));
    // With bob now an administrator, admin can become a user.
    EXPECT_TRUE(setUser(adminId, "admin", "User", "", "").contains("has been saved"));
    // The same change is now refused for bob, the only administrator left.
    EXPECT_EQ(setUser(bobId, "bob", "User", "", ""),
              QStringLiteral("Error:|<font color=#cc0000>Error: ") + lastAdmin + QStringLiteral("</font><br>"));
    TBudget b;
    // The list refuses to delete bob, shows an alert, and still draws the list after it.
    const QString list = b.PadGetUsers("shop", QStringLiteral("theuserid=") + bobId + QChar(0xFF));
    EXPECT_TRUE(list.startsWith("<div class=\"alert alert-danger\" role=\"alert\">This user is the data file&#39;s only "
                                "administrator and cannot be deleted: make another user an administrator first</div>"
                                "<div class=\"ui-grid-a\">"))
        << list.toStdString();
    // bob's row is still there and still an administrator.
    EXPECT_EQ(db->scalar("SELECT USERTYPE FROM USERS WHERE USERID = ?", {bobId}).toString(), "Administrator");
    EXPECT_EQ(b.GetUserType("shop", bobId), "Administrator");
}

// A type stored with a trailing blank by an earlier version is no
// administrator's for the sessions, so it is none for the users' rule either:
// the one real administrator stays one.
TEST_F(Users, OnlyARealAdministratorCountsForTheLastAdministrator) {
    ASSERT_TRUE(setUser(adminId, "admin", "Administrator", "pw", "pw").contains("has been saved"));
    // 'Administrator ' with a trailing blank is not the type "Administrator".
    db->execute("INSERT INTO USERS (USERID, USERNAME, USERTYPE, MPASSWORD, DELETED) VALUES ('U9', 'old', 'Administrator ', 'h', 0)");
    // So the only exact "Administrator" cannot be made a User.
    EXPECT_TRUE(setUser(adminId, "admin", "User", "", "").contains("only administrator")) ;
    // The refused demotion left the type unchanged.
    EXPECT_EQ(TBudget().GetUserType("shop", adminId), "Administrator");
}

// Two administrators who demote each other at the same moment: one of them
// stays an administrator, whichever call comes first.
TEST_F(Users, TwoAdministratorsDemotedAtOnceLeaveOne) {
    // Both users start as administrators; in each round two threads try to demote each of them.
    ASSERT_TRUE(setUser(adminId, "admin", "Administrator", "pw", "pw").contains("has been saved"));
    ASSERT_TRUE(setUser("new", "bob", "Administrator", "pw", "pw").contains("has been saved"));
    const QString bobId = db->scalar("SELECT USERID FROM USERS WHERE USERNAME = 'bob'").toString();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // Restores both as administrators, since the previous round demoted one.
        db->execute("UPDATE USERS SET USERTYPE = 'Administrator'");
        QString answers[2];
        std::thread a([&] { answers[0] = setUser(adminId, "admin", "User", "", ""); });
        std::thread b([&] { answers[1] = setUser(bobId, "bob", "User", "", ""); });
        a.join();
        b.join();
        // Whatever the order, exactly one administrator is left.
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM USERS WHERE USERTYPE = 'Administrator'").toInt(), 1);
        // Exactly one call reports a save; the other gets the refusal.
        EXPECT_EQ(int(answers[0].contains("has been saved")) + int(answers[1].contains("has been saved")), 1)
            << answers[0].toStdString() << " / " << answers[1].toStdString();
    }
}

// An administrator deleted from the list while the other is demoted, each
// change reading while the other holds the users: the data file keeps an
// administrator, and exactly one of the two changes is made.
TEST_F(Users, ADeleteRacingADemotionLeavesAnAdministrator) {
    // Each round races deleting bob from the list against demoting admin, while both are
    // administrators.
    ASSERT_TRUE(setUser(adminId, "admin", "Administrator", "pw", "pw").contains("has been saved"));
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // The previous round may have left bob in place; removing him gives each round a new bob
        // and a new bobId.
        db->execute("DELETE FROM USERS WHERE USERNAME = 'bob'");
        ASSERT_TRUE(setUser("new", "bob", "Administrator", "pw", "pw").contains("has been saved"));
        const QString bobId = db->scalar("SELECT USERID FROM USERS WHERE USERNAME = 'bob'").toString();
        // Restores admin after a previous demotion.
        db->execute("UPDATE USERS SET USERTYPE = 'Administrator'");
        QString demoted, list;
        auto demote = [&] { demoted = setUser(adminId, "admin", "User", "", ""); };
        auto remove = [&] { list = TBudget().PadGetUsers("shop", QStringLiteral("theuserid=") + bobId + QChar(0xFF)); };
        {
            // The jthreads join when this block ends, so the checks below see both finished calls.
            kv::test::FirstLockBarrier barrier(2);
            std::jthread first([&] { barrier.run(remove); });
            std::jthread second([&] { barrier.run(demote); });
        }
        // If the deletion ran first, admin was the only one left and was not demoted; if the
        // demotion ran first, bob was the only one left and was not deleted. Either way, one
        // administrator.
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM USERS WHERE USERTYPE = 'Administrator'").toInt(), 1);
        const bool deleted = db->scalar("SELECT COUNT(*) FROM USERS WHERE USERID = ?", {bobId}).toInt() == 0;
        // Exactly one of the two changes took effect.
        EXPECT_NE(deleted, demoted.contains("has been saved")) << demoted.toStdString();
        // The list shows the "only administrator" alert exactly when bob survived.
        EXPECT_EQ(deleted, !list.contains("only administrator")) << list.left(200).toStdString();
    }
}

// Covers the locale select and saving the settings page: which columns are written, how the e-mail
// password is sealed, and which inputs are refused with nothing stored.
TEST_F(Users, LocaleSelectAndSave) {
    // A locale with a quote and angle brackets, to show that the options are escaped.
    web.global()->execute(QStringLiteral("INSERT INTO LOCALE (LANGUAGE, COUNTRY, LOCALEID, LINKEDTO) VALUES ('X\"', '<Narnia>', 9999, 'X')"));
    TBudget b;
    const QString select = b.GetLocaleID(QStringLiteral("shop"), QString());
    EXPECT_TRUE(select.startsWith(QStringLiteral("<select class=\"form-control\" name=\"locale\" id=\"locale\"  data-mini=\"true\" ><option ")));
    EXPECT_TRUE(select.contains(QStringLiteral("<option value=\"9999\">&lt;Narnia&gt; - X&quot;</option>")));
    // 1033, the fixture's locale, is the selected option.
    EXPECT_TRUE(select.contains(QStringLiteral("<option  selected value=\"1033\">United States - English</option>")));

    // Not a whole number: the call fails and nothing is stored.
    EXPECT_THROW(b.SetLocaleID(QStringLiteral("shop"), QStringLiteral("abc"), QString()), EBudgetError);
    EXPECT_EQ(web.global()->scalar(QStringLiteral("SELECT LOCALEID FROM QSITE WHERE NAME = 'shop'")).toInt(), 1033);

    const QString end = QString(QChar(0x00FF));
    // Builds posted text from the entries, each ended by U+00FF.
    auto post = [&](std::initializer_list<const char *> entries) {
        QString t;
        for (const char *e : entries) t += QString::fromUtf8(e) + end;
        return t;
    };
    // Only the settings page's columns are written; its secrets sealed.
    EXPECT_EQ(b.SetLocaleID(QStringLiteral("shop"), QStringLiteral("2057"),
                            post({"locale=2057", "COMPANY=Acme", "EMAILPASSWORD=secret", "NEXTINV=abc", "MPASSWORD=clear",
                                  "deleted=1", "USERNAME=intruder", "action=save"})),
              "<div class=\"alert alert-success\" role=\"alert\">shop settings has been saved</div>");
    // The new locale reaches QSITE in the global database as well as GLOBALS.
    EXPECT_EQ(web.global()->scalar(QStringLiteral("SELECT LOCALEID FROM QSITE WHERE NAME = 'shop'")).toInt(), 2057);
    const QString columns = QStringLiteral("SELECT LOCALEID, COMPANY, EMAILPASSWORD, NEXTINV, EMAILSSL, MPASSWORD, "
                                           "COALESCE(DELETED, 0), USERNAME FROM GLOBALS");
    auto g = db->rows(columns);
    EXPECT_EQ(g[0][0].toInt(), 2057);
    EXPECT_EQ(g[0][1].toString(), "Acme");
    // The e-mail password is stored sealed, and OpenSecret gives back "secret".
    EXPECT_TRUE(IsSealedSecret(g[0][2].toString())) << g[0][2].toString().toStdString();
    EXPECT_EQ(OpenSecret(g[0][2].toString()), "secret");
    EXPECT_EQ(g[0][3].toInt(), 1);
    EXPECT_EQ(g[0][4].toInt(), 0);
    // Posted MPASSWORD, deleted and USERNAME were not written: they stay NULL or 0.
    EXPECT_TRUE(g[0][5].isNull());
    EXPECT_EQ(g[0][6].toInt(), 0);
    EXPECT_TRUE(g[0][7].isNull());

    // An empty password keeps the stored one; a ticked box is stored.
    const QString stored = g[0][2].toString();
    // EMAILPASSWORD is posted empty, EMAILSSL as a ticked "on".
    b.SetLocaleID(QStringLiteral("shop"), QStringLiteral("2057"), post({"EMAILPASSWORD=", "EMAILSSL=on", "COMPANY=Acme Ltd"}));
    g = db->rows(columns);
    // The sealed text is byte for byte the same, so it was not sealed again.
    EXPECT_EQ(g[0][2].toString(), stored);
    // "on" is stored as 1; in the save before, EMAILSSL was not posted and stayed 0.
    EXPECT_EQ(g[0][4].toInt(), 1);
    EXPECT_EQ(g[0][1].toString(), "Acme Ltd");

    // Refused with nothing stored: a locale that LOCALE does not know, a
    // password the encoded field cannot keep.
    const struct {
        const char *locale;
        QString posted;
        const char *says;
    } refused[] = {{"9998", post({"COMPANY=Other"}), "The locale 9998 is not known"},
                   {"1033", post({"COMPANY=Other", "EMAILAUTHPASS=a password far longer than the field"}),
                    "The e-mail password cannot be stored"},
                   {"1033", post({"COMPANY=Other", "EMAILPASSWORD=p\u00e4ss"}), "The e-mail password cannot be stored"}};
    // Each refusal must be a danger alert naming its reason, with QSITE and COMPANY unchanged.
    for (const auto &r : refused) {
        const QString answer = b.SetLocaleID(QStringLiteral("shop"), QString::fromUtf8(r.locale), r.posted);
        EXPECT_TRUE(answer.startsWith(QStringLiteral("<div class=\"alert alert-danger\" role=\"alert\">"))) << answer.toStdString();
        EXPECT_TRUE(answer.contains(QString::fromUtf8(r.says))) << answer.toStdString();
        EXPECT_EQ(web.global()->scalar(QStringLiteral("SELECT LOCALEID FROM QSITE WHERE NAME = 'shop'")).toInt(), 2057);
        EXPECT_EQ(db->scalar(QStringLiteral("SELECT COMPANY FROM GLOBALS")).toString(), "Acme Ltd");
    }

    // A data file missing from QSITE: the warning, nothing stored.
    web.addDataFile(QStringLiteral("a&b"));
    // "a&b" has no QSITE row: the answer is a warning, with the name escaped as &amp;.
    EXPECT_EQ(b.SetLocaleID(QStringLiteral("a&b"), QStringLiteral("2057"), QString()),
              "<div class=\"alert alert-warning\" role=\"alert\">a&amp;b settings has been saved</div>");
    // And GLOBALS keeps 1033.
    EXPECT_EQ(web.dataFile(QStringLiteral("a&b"))->scalar(QStringLiteral("SELECT LOCALEID FROM GLOBALS")).toInt(), 1033);
}

TEST_F(Users, SmallLookups) {
    TBudget b;
    // With all arguments empty, the session check still answers "True".
    EXPECT_EQ(b.IsValidSession(QString(), QString(), QString(), QString()), "True");
    // The blank in the profile name becomes %20 in the link.
    EXPECT_EQ(b.GoToPage(QStringLiteral("my shop")), "./Index.asp?profile=my%20shop");
    EXPECT_EQ(b.GetPassData({}, {}, {}), "True");
    EXPECT_EQ(b.GetRegValue(QStringLiteral("x")), "Test");
    EXPECT_EQ(b.Translate(QStringLiteral("shop"), QStringLiteral("German"), QStringLiteral("Hello"), {}), "Hello");
    EXPECT_EQ(b.isGlobalSetup(QStringLiteral("shop")), "true");
    // With the clock fixed, today's date comes out as yyyy-MM-dd; the reset gives later tests the
    // real time.
    kv::Clock::setFixed(QDateTime(QDate(2024, 3, 5), QTime(12, 0)));
    EXPECT_EQ(b.GetDateToday(), "2024-03-05");
    kv::Clock::reset();
    // The locale script begins with a comment line and a carriage return before isRTL.
    EXPECT_TRUE(b.LoadLocale(QStringLiteral("shop"), {}, {}, {}).startsWith(QStringLiteral("// locale \risRTL: false,")));

    // The flag select of a transaction without a NOTES row.
    const QString end = QString(QChar(0x00FF));
    // Posted trans_id T1 and option A1; no NOTES row exists for T1.
    const QString flags =
        b.GetFlagSelect(QStringLiteral("shop"), QStringLiteral("trans_id=T1") + end + QStringLiteral("option=A1") + end);
    // So "None", value 0, is the selected flag.
    EXPECT_TRUE(flags.contains(QStringLiteral("<option value=\"0\"  selected >None</option></select>|")));
    EXPECT_TRUE(flags.endsWith(QStringLiteral("</select>|")));
    EXPECT_TRUE(flags.contains(QStringLiteral("<td style=\"text-align:right\"><b>-</b>")));
}
