// The local web host over HTTP: sessions, access and the request strings.
#include "TestSupport.h"
#include "HostFixture.h"
#include "RequestVars.h"
#include "Settings.h"
#include "Statement.h"
#include "data/StoredSecret.h"
#include "data/SyncCopyFolder.h"
#include "interface/uInterface.h"
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <thread>

using namespace kv::webhost;
using kv::test::Reply;

namespace {
// A method of the table that no unit binds yet, or "" when every one is built.
std::string unbuiltMethod() {
    for (const TMethodInfo &m : MethodTable())
        if (!m.Handler && m.Access == TAccess::Session && m.DataFileParam >= 0) return m.Name.toStdString();
    return {};
}
} // namespace

TEST(RequestStrings, BuiltFromTheRequest) {
    const QString end(QChar(0x00FF));
    // A U+00FF inside a value is carried whole (never ending it early), a
    // U+E0FF of the request itself becomes U+FFFD.
    const VarList query = ParseUrlEncoded("a=1&b=x+y&c=%C3%A9&A=2&flag&d=%C3%BFz%C3%BF&e=%EE%83%BF");
    // The entries keep their order of first appearance, so the expected string runs a, b, c, flag,
    // d, e.
    const QString vars = AspVarString(JoinRepeated(query));
    // Each entry, the last one too, ends with the U+00FF separator, so a reader can split on it
    // without a special case for the end.
    EXPECT_EQ(vars, QStringLiteral("a=1, 2") + end + QStringLiteral("b=x y") + end + QStringLiteral("c=\u00e9") + end +
                        QStringLiteral("flag=") + end + QStringLiteral("d=\ue0ffz\ue0ff") + end + QStringLiteral("e=\ufffd") +
                        end);
    // FormValue undoes the U+E0FF mapping: the value of d comes back as U+00FF, "z", U+00FF, as
    // the request sent it.
    EXPECT_EQ(FormValue(QStringLiteral("d"), vars, false), QStringLiteral("\u00ffz\u00ff"));
    // The U+FFFD made from a request's own U+E0FF stays U+FFFD on the way out. It is never turned
    // into the separator.
    EXPECT_EQ(FormValue(QStringLiteral("e"), vars, false), QStringLiteral("\ufffd"));
    // An empty list gives an empty string, not a lone separator.
    EXPECT_EQ(AspVarString({}), QString());

    // The name of a parameter picks the request string the host fills in for it. A name outside
    // the known set, such as TheData, maps to None.
    EXPECT_EQ(RequestStringOf(QStringLiteral("MyQryVars")), RequestString::Query);
    EXPECT_EQ(RequestStringOf(QStringLiteral("FrmVars")), RequestString::Form);
    EXPECT_EQ(RequestStringOf(QStringLiteral("MySesVars")), RequestString::Session);
    EXPECT_EQ(RequestStringOf(QStringLiteral("SerVars")), RequestString::Server);
    EXPECT_EQ(RequestStringOf(QStringLiteral("MyVar")), RequestString::QueryAndForm);
    EXPECT_EQ(RequestStringOf(QStringLiteral("TheData")), RequestString::None);

    // Only the fields that ServerVariables reads for the checked entries are set. siteFolder has
    // no trailing slash, so the check below shows the slash being added.
    RequestInfo r;
    r.method = QStringLiteral("POST");
    r.path = QStringLiteral("/rpc/Budget/IsAwake");
    r.queryString = QStringLiteral("x=1");
    r.host = QStringLiteral("127.0.0.1:8080");
    r.localPort = 8080;
    r.siteFolder = QStringLiteral("/srv/site");
    // Each entry is looked up together with its trailing separator, so a value is matched whole.
    // "SERVER_PORT=80" alone would not pass. SERVER_NAME is the host with its ":8080" cut off, and
    // APPL_PHYSICAL_PATH gains a trailing "/".
    const QString serverVars = AspVarString(ServerVariables(r));
    for (const char *entry : {"APPL_PHYSICAL_PATH=/srv/site/", "HTTP_HOST=127.0.0.1:8080", "URL=/rpc/Budget/IsAwake",
                              "QUERY_STRING=x=1", "SERVER_NAME=127.0.0.1", "SERVER_PORT=8080", "REQUEST_METHOD=POST"})
        EXPECT_TRUE(serverVars.contains(QString::fromUtf8(entry) + end)) << entry;
    // ServerVariables gives exactly one entry for each name in ServerVariableNames, even for the
    // many the request sets no field for.
    EXPECT_EQ(ServerVariables(r).size(), ServerVariableNames().size());
}

namespace {
// Gives the tests below the HostFixture's running host, its site and data root folders, and its
// get, call and logon helpers under a name of their own.
class WebHostTest : public kv::test::HostFixture {};
} // namespace

TEST_F(WebHostTest, FrontPageAndStaticFiles) {
    // A direct client is used here instead of the fixture's helpers, because the page body and
    // status are read as httplib returns them.
    httplib::Client cli("127.0.0.1", host->port());
    // patient() configures the client for a slower host. It is used before every direct client
    // request in this file.
    kv::test::patient(cli);
    auto page = cli.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // The front page is served from "/" and names the logon method, so a browser can log on from
    // it.
    EXPECT_NE(page->body.find("<title>Kes-Trova</title>"), std::string::npos);
    EXPECT_NE(page->body.find("IsValidPassword"), std::string::npos);
    // Every built method with its parameters, from the method table; none
    // that is not built.
    EXPECT_NE(page->body.find(R"({"name":"IsAwake","access":"session","params":[{"name":"DataFromPath","by":"datafile"}]})"),
              std::string::npos);
    // A parameter such as MySesVars is listed with "by":"host": the host fills it from the request
    // or session, and the page never types it.
    EXPECT_NE(page->body.find(R"({"name":"MySesVars","by":"host"})"), std::string::npos);
    // The unbuilt method that unbuiltMethod finds, if there is one, must not appear as a method
    // name anywhere on the page. When every method is built, the check is skipped.
    if (const std::string unbuilt = unbuiltMethod(); !unbuilt.empty())
        EXPECT_EQ(page->body.find("\"name\":\"" + unbuilt + "\""), std::string::npos) << unbuilt;
    // The upload form, its folders from the upload rules.
    EXPECT_NE(page->body.find(R"(<form id="upload">)"), std::string::npos);
    // The upload folders are written into the page as a script array, and ImportFiles comes first.
    EXPECT_NE(page->body.find(R"(var FOLDERS = ["ImportFiles",)"), std::string::npos);
    // hello.txt is the fixture's own file in the site folder, holding "hi".
    auto file = cli.Get("/hello.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->body, "hi");
    // A ".." segment that would climb out of the site folder to the settings file must not be
    // served. Any status other than 200 passes.
    auto outside = cli.Get("/../kestrova.conf");
    ASSERT_TRUE(outside);
    EXPECT_NE(outside->status, 200);
}

// The addresses the remote-access window hands out, /kv and /kvs, lead to the site.
TEST_F(WebHostTest, TheSiteAnswersUnderKvAndKvs) {
    // Redirects are not followed at first, so the 302 and its Location header can be checked for
    // each case.
    httplib::Client cli("127.0.0.1", host->port());
    kv::test::patient(cli);
    // Each address under /kv or /kvs is sent to the same path with the prefix removed, and its
    // query kept. A bare "/kv", with or without a trailing slash, goes to "/".
    const std::pair<const char *, const char *> cases[] = {
        {"/kv", "/"}, {"/kv/", "/"}, {"/kvs/?data=desktop", "/?data=desktop"}, {"/kv/hello.txt", "/hello.txt"},
        {"/kvs/hello.txt?x=1", "/hello.txt?x=1"}};
    for (const auto &[from, to] : cases) {
        auto r = cli.Get(from);
        ASSERT_TRUE(r) << from;
        EXPECT_EQ(r->status, 302) << from;
        EXPECT_EQ(r->get_header_value("Location"), to) << from;
    }
    // With redirects followed, the prefixed addresses end at the front page and at the static
    // file.
    cli.set_follow_location(true);
    auto page = cli.Get("/kvs/?data=desktop");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("<title>Kes-Trova</title>"), std::string::npos);
    auto file = cli.Get("/kv/hello.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->body, "hi");
    // "/kvx" only starts with the letters of "/kv". Only a whole /kv or /kvs segment is stripped,
    // so this path gets a 404.
    auto other = cli.Get("/kvx/hello.txt");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 404);
}

// The site folder serves its own regular files only: never through a link
// leading out of it, never a folder or a pipe, never the data root's data.
TEST_F(WebHostTest, SiteFolderServesOnlyItsOwnRegularFiles) {
    // The secret file lies outside the site folder, so any reply that carries its text has escaped
    // the folder.
    QTemporaryDir outside;
    const QString secret = outside.path() + QStringLiteral("/secret.txt");
    QFile f(secret);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("secret");
    f.close();
    // css/folder is an empty folder, kept so that asking for a folder's path can be checked as
    // well.
    QDir().mkpath(site + QStringLiteral("/css/folder"));
    QFile css(site + QStringLiteral("/css/Main.css"));
    ASSERT_TRUE(css.open(QIODevice::WriteOnly));
    css.write("body{}");
    css.close();
    // Symbolic links from inside the site folder lead to the outside secret, to a system file and
    // to the whole data root. The last one, inner-link.css, leads to a file inside the folder.
    ASSERT_TRUE(QFile::link(secret, site + QStringLiteral("/secret-link.txt")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc/passwd"), site + QStringLiteral("/passwd")));
    ASSERT_TRUE(QFile::link(root->path(), site + QStringLiteral("/root")));
    ASSERT_TRUE(QFile::link(site + QStringLiteral("/css/Main.css"), site + QStringLiteral("/inner-link.css")));
    // mkfifo returns 0 on success. The pipe has a .txt name, so the refusal cannot come from an
    // unknown content type.
    ASSERT_EQ(::mkfifo(QFile::encodeName(site + QStringLiteral("/pipe.txt")).constData(), 0600), 0);

    // A null body or type means that field is not checked for that case.
    struct Case {
        const char *path;
        int status;
        const char *body, *type;
    } cases[] = {
        {"/hello.txt", 200, "hi", "text/plain; charset=utf-8"},
        {"/css/Main.css", 200, "body{}", "text/css; charset=utf-8"},
        {"/CSS/main.css", 200, "body{}", "text/css; charset=utf-8"}, // letter case resolved
        {"/inner-link.css", 200, "body{}", "text/css; charset=utf-8"}, // a link inside the folder
        {"/secret-link.txt", 404, nullptr, nullptr},
        {"/passwd", 404, nullptr, nullptr},
        {"/root/kestrova.conf", 404, nullptr, nullptr},
        {"/root/Documents/Kestrova/Addrbooks/demo/DATA.FDB", 404, nullptr, nullptr},
        {"/root/Site/hello.txt", 200, "hi", nullptr}, // the real path is the site folder's own file
        {"/css", 404, nullptr, nullptr},
        {"/css/folder", 404, nullptr, nullptr},
        {"/pipe.txt", 404, nullptr, nullptr},
        {"/nothing.txt", 404, nullptr, nullptr},
        {"/css/../hello.txt", 404, nullptr, nullptr},
        {"//etc/passwd", 404, nullptr, nullptr},
        {"/%2e%2e/kestrova.conf", 404, nullptr, nullptr},
    };
    // "/CSS/main.css" finds Main.css in a differently cased folder. "/root/Site/hello.txt" passes
    // through the root link but ends at the site folder's own file, so it is served.
    // "/css/../hello.txt" is refused even though it would resolve inside the folder.
    for (const Case &c : cases) {
        const Reply r = get(c.path);
        EXPECT_EQ(r.status, c.status) << c.path;
        if (c.body) EXPECT_EQ(r.body, c.body) << c.path;
        if (c.type) {
            auto it = r.headers.find("Content-Type");
            ASSERT_NE(it, r.headers.end()) << c.path;
            EXPECT_EQ(it->second, c.type) << c.path;
        }
        // A refused reply must never carry the secret file's text, whatever its status.
        if (c.status != 200) EXPECT_EQ(r.body.find("secret"), std::string::npos) << c.path;
    }
}

// A hard link is another name of whatever file it links: one of the data
// root's files (a data file's database, its settings) is never served under
// it, whoever asks; so no file with a second name is. A large file comes
// whole, in parts; a FIFO is refused at once.
TEST_F(WebHostTest, SiteFolderRefusesHardLinksAndStreamsWholeFiles) {
    // The demo data file's folder under the data root, which holds its database and settings file.
    const QString demo = GetAddrBooksPath() + QStringLiteral("demo/");
    // A hard link gives the database a second name inside the site folder. Its real path is then
    // the site's own, so only the link count can tell that it is shared.
    ASSERT_EQ(::link(QFile::encodeName(demo + QStringLiteral("DATA.FDB")).constData(),
                     QFile::encodeName(site + QStringLiteral("/data.bin")).constData()), 0);
    ASSERT_EQ(::link(QFile::encodeName(demo + QStringLiteral("Kestrova.ini")).constData(),
                     QFile::encodeName(site + QStringLiteral("/notes.txt")).constData()), 0);
    // The loop appends "0,", "1,", "2,"… until the text passes 3 MiB plus 17 bytes (3145745). The
    // reply then spans several parts and its last part is not full.
    QByteArray big;
    for (int i = 0; big.size() < 3 * 1024 * 1024 + 17; ++i) big += QByteArray::number(i) + ',';
    QFile f(site + QStringLiteral("/big.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(big);
    f.close();
    // A second name for big.txt makes its link count 2, so big.txt is refused under both of its
    // names. It holds none of the data root's data, but the rule is any file with a second name.
    ASSERT_EQ(::link(QFile::encodeName(site + QStringLiteral("/big.txt")).constData(),
                     QFile::encodeName(site + QStringLiteral("/big-too.txt")).constData()), 0);
    // A FIFO with an .html name. Opening it to read could block, so it has to be refused before
    // being read.
    ASSERT_EQ(::mkfifo(QFile::encodeName(site + QStringLiteral("/fifo.html")).constData(), 0600), 0);
    // Each refused path gets the same 404 and the same "Not found" body, so a reply does not tell
    // a link from a missing file.
    for (const char *path : {"/data.bin", "/notes.txt", "/big.txt", "/big-too.txt", "/fifo.html"}) {
        const Reply r = get(path);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_EQ(r.body, "Not found") << path;
    }
    // Removing the second name brings big.txt back to one link, and now it is served whole.
    ASSERT_TRUE(QFile::remove(site + QStringLiteral("/big-too.txt")));
    const Reply whole = get("/big.txt");
    EXPECT_EQ(whole.status, 200);
    // The bodies are compared with EXPECT_TRUE so that a failure prints only the two sizes, not
    // megabytes of text.
    EXPECT_TRUE(whole.body == big.toStdString()) << whole.body.size() << " bytes of " << big.size();
    // Removing the site-folder names leaves the database and settings file under their data-root
    // names.
    for (const char *name : {"/data.bin", "/notes.txt", "/big.txt", "/fifo.html"}) QFile::remove(site + QLatin1String(name));
}

// A site folder that names the data root serves none of its data.
TEST_F(WebHostTest, SiteFolderNeverServesTheDataRootsData) {
    // A minimal settings file is written if none exists. The loop below asserts that each path
    // exists before asking for it, so each 404 there is a refusal, not a missing file.
    QFile conf(kv::platform::settingsFilePath());
    if (!conf.exists()) {
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("[Settings]\n");
        conf.close();
    }
    // Port 0 lets the host take any free port, which wide.port() reads back. The site folder is
    // the data root itself.
    kv::webhost::HostOptions o;
    o.port = 0;
    o.siteFolder = root->path();
    kv::webhost::WebHost wide(o);
    wide.start();
    httplib::Client cli("127.0.0.1", wide.port());
    patient(cli);
    // These paths are the data root's settings, a data file's database and the main database. Each
    // one exists under this site folder, and each must be refused.
    for (const char *path : {"/kestrova.conf", "/Documents/Kestrova/Addrbooks/demo/DATA.FDB",
                             "/ProgramData/Kestrova/DataMain/DATAMAIN.FDB"}) {
        ASSERT_TRUE(QFileInfo::exists(root->path() + QString::fromLatin1(path))) << path;
        auto r = cli.Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 404) << path;
    }
    // The site folder inside the data root still serves its own file, so the refusals above come
    // from the data-root rule and not from a host that serves nothing.
    auto own = cli.Get("/Site/hello.txt");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->status, 200);
    EXPECT_EQ(own->body, "hi");
}

TEST_F(WebHostTest, LogonAndTheSessionsDataFile) {
    // Without a session: public methods answer, the others are refused.
    EXPECT_EQ(call("GetTest", {}).status, 200);
    // Without a session cookie, a method that needs a session gets 403, and the body says why.
    Reply refused = call("IsAwake", {{"DataFromPath", "demo"}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_NE(refused.body.find("not logged on"), std::string::npos);

    // A wrong or empty password starts no session.
    Reply wrong = call("IsValidPassword", {{"DataFromPath", "demo"}, {"Username", "admin"}, {"MyPassword", "demo"}});
    // The failed logon sets no cookie, so no session starts.
    EXPECT_EQ(wrong.body, "false");
    EXPECT_TRUE(wrong.cookie.empty());
    EXPECT_EQ(call("IsValidPassword", {{"DataFromPath", "demo"}, {"Username", "admin"}, {"MyPassword", ""}}).body,
              "false");

    // "Admin" logs on as the user that later calls name "admin", so the user name is matched
    // regardless of letter case.
    Reply first = call("IsValidPassword", {{"DataFromPath", "demo"}, {"Username", "Admin"}, {"MyPassword", "sesame"}});
    ASSERT_EQ(first.body, "true");
    const std::string cookie = first.cookie;
    // The cookie is "KVSESSION=" followed by a 64-character token: 10 + 64 = 74 characters in all.
    ASSERT_EQ(cookie.size(), std::string("KVSESSION=").size() + 64);
    // The session cookie is marked HttpOnly and SameSite=Strict.
    EXPECT_NE(first.setCookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(first.setCookie.find("SameSite=Strict"), std::string::npos);

    // With the cookie, the same call that was refused before now answers.
    EXPECT_EQ(call("IsAwake", {{"DataFromPath", "demo"}}, cookie).body, "true");
    // A session belongs to one data file. Naming another file gets 403, and the body quotes the
    // file's name.
    Reply otherFile = call("IsAwake", {{"DataFromPath", "other"}}, cookie);
    EXPECT_EQ(otherFile.status, 403);
    EXPECT_NE(otherFile.body.find("\"other\""), std::string::npos);
    // A token of the right form that the store never issued is refused like no token at all.
    EXPECT_EQ(call("IsAwake", {{"DataFromPath", "demo"}}, "KVSESSION=" + std::string(64, '0')).status, 403);

    // The administrator of the data file may list its users, not run the
    // server administration.
    Reply users = call("PadGetUsers", {{"DataFromPath", "demo"}}, cookie);
    // The data file's administrator sees its users' table, with the admin row in it.
    EXPECT_EQ(users.status, 200);
    EXPECT_NE(users.body.find(">admin</td>"), std::string::npos);
    // EditSite is server administration, which no data-file session reaches, not even an
    // administrator's.
    EXPECT_EQ(call("EditSite", {{"GroupName", "g"}, {"SiteName", "demo"}}, cookie).status, 403);

    // Failures: unknown methods, methods not built, a failing call.
    EXPECT_EQ(call("NoSuchMethod", {}, cookie).status, 404);
    if (const std::string unbuilt = unbuiltMethod(); !unbuilt.empty()) {
        Reply notBuilt = call(unbuilt, {{"DataFromPath", "demo"}}, cookie);
        EXPECT_EQ(notBuilt.status, 500);
        EXPECT_EQ(notBuilt.body, unbuilt + " is not implemented");
    }
    // A typed value refused: the request's fault, in plain words.
    EXPECT_EQ(call("SetLocaleID", {{"DataFromPath", "demo"}, {"LocaleID", "x"}}, cookie).status, 400);
    // A value longer than its column: the request's fault, in plain words.
    Reply tooLong = call("SetRule", {{"DataFromPath", "demo"}, {"text-a", "ACME"}, {"chosen-select", std::string(19, '7')}}, cookie);
    EXPECT_EQ(tooLong.status, 400);
    EXPECT_EQ(tooLong.body, "A value is longer than its field allows; nothing was saved.");

    // Another data file needs its own logon.
    const std::string otherCookie = logon("other", "admin", "PW");
    // The second data file's session works only for that file. It cannot reach demo, just as
    // demo's cookie could not reach other.
    EXPECT_EQ(call("IsAwake", {{"DataFromPath", "other"}}, otherCookie).body, "true");
    EXPECT_EQ(call("IsAwake", {{"DataFromPath", "demo"}}, otherCookie).status, 403);

    // Logging off ends the session.
    httplib::Client cli("127.0.0.1", host->port());
    kv::test::patient(cli);
    // Only the later refusal is checked, because the reply to the logout itself is not read.
    cli.Post("/logout", httplib::Headers{{"Cookie", cookie}}, "", "text/plain");
    EXPECT_EQ(call("IsAwake", {{"DataFromPath", "demo"}}, cookie).status, 403);
}

TEST_F(WebHostTest, UsersAndRequestStrings) {
    const std::string admin = logon("demo", "admin", "sesame");
    // UserID "new" makes PadSetUser create a user. The two password fields must match.
    Reply saved = call("PadSetUser",
                       {{"DataFromPath", "demo"}, {"UserID", "new"}, {"Username", "clerk"}, {"usertype", "User"},
                        {"Password", "Till"}, {"password2", "Till"}},
                       admin);
    // The reply is the page's own HTML message, checked word for word.
    EXPECT_EQ(saved.body, "<font color=#00cc00>clerk has been saved</font><br>");
    const std::string clerkId =
        call("GetUserIDFromUsername", {{"DataFromPath", "demo"}, {"Username", "clerk"}}, admin).body;
    // The id the server gives the new user is 18 characters long.
    ASSERT_EQ(clerkId.size(), 18u);

    // A user who is no administrator works on the data file, but not on its users.
    const std::string clerk = logon("demo", "clerk", "till");
    EXPECT_EQ(call("IsAwake", {{"DataFromPath", "demo"}}, clerk).body, "true");
    // A plain user of the data file is refused its user list, with a reason saying it is for
    // administrators only.
    Reply refused = call("PadGetUsers", {{"DataFromPath", "demo"}}, clerk);
    EXPECT_EQ(refused.status, 403);
    EXPECT_NE(refused.body.find("administrators only"), std::string::npos);

    // MyQryVars is the query string of the request: the Delete link's theuserid
    // deletes, except in the demo data file.
    Reply list = call("PadGetUsers", {{"DataFromPath", "demo"}}, admin, "?theuserid=" + clerkId);
    // The query string reaches PadGetUsers as MyQryVars and asks to delete clerk. The demo data
    // file does not delete, so clerk is still listed.
    EXPECT_EQ(list.status, 200);
    EXPECT_NE(list.body.find(">clerk</td>"), std::string::npos);

    // In a data file other than demo, the same request does delete.
    const std::string other = logon("other", "admin", "pw");
    call("PadSetUser",
         {{"DataFromPath", "other"}, {"UserID", "new"}, {"Username", "temp"}, {"usertype", "User"}, {"Password", "pw"},
          {"password2", "pw"}},
         other);
    const std::string tempId =
        call("GetUserIDFromUsername", {{"DataFromPath", "other"}, {"Username", "temp"}}, other).body;
    ASSERT_EQ(tempId.size(), 18u);
    // theuserid comes second in the query, after x=1, so the value is found by name and not by its
    // position. temp is gone from the list and admin stays.
    list = call("PadGetUsers", {{"DataFromPath", "other"}}, other, "?x=1&theuserid=" + tempId);
    EXPECT_EQ(list.status, 200);
    EXPECT_EQ(list.body.find(">temp</td>"), std::string::npos);
    EXPECT_NE(list.body.find(">admin</td>"), std::string::npos);
}

TEST_F(WebHostTest, FiftyConcurrentCalls) {
    const std::string cookie = logon("demo", "admin", "sesame");
    std::vector<Reply> replies(50);
    std::vector<std::thread> threads;
    // Each thread writes only its own slot of replies, and i is captured by value, so the threads
    // share nothing they change. The cookie is only read.
    for (int i = 0; i < 50; ++i)
        threads.emplace_back([&, i] { replies[i] = call("IsAwake", {{"DataFromPath", "demo"}}, cookie); });
    // Every thread is joined before the replies are read.
    for (auto &t : threads) t.join();
    for (const Reply &r : replies) {
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "true");
    }
}

// The data root made ready (as `make run` does) holds the site folder the
// setting names, so that the dialog methods find a site folder.
TEST(DataRoot, MakesTheSiteFolderTheSettingNames) {
    // One round uses the default site folder, and the other names one through the environment.
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "WebSiteFolder set" : "the default");
        // Each round gets a fresh data root, so the first round's Site folder cannot satisfy the
        // second round.
        kv::test::TempRoot root;
        // With the variable set, the folder is web/pages under the root. Without it, the folder is
        // Site.
        const QString folder = named ? root.file(QStringLiteral("web/pages")) : root.file(QStringLiteral("Site"));
        if (named) qputenv("KESTROVA_WEBSITEFOLDER", folder.toUtf8());
        kv::tools::prepareDataRoot();
        EXPECT_TRUE(QFileInfo(folder).isDir());
        // Canonical paths are compared, so a symbolic link or a different spelling of the same
        // folder does not fail the check.
        EXPECT_EQ(QFileInfo(kv::platform::webSiteFolder()).canonicalFilePath(), QFileInfo(folder).canonicalFilePath());
        // DialogGet takes 16 positional arguments. Only the data file and the page name are
        // filled, the rest left empty.
        QStringList args(16, QString());
        args[0] = QStringLiteral("demo");
        args[1] = QStringLiteral("Missing.htm");
        TBudget b;
        QString said;
        // DialogGet may return its message or throw it. Either way the text is kept for the check
        // below.
        try {
            said = b.CallByName(QStringLiteral("DialogGet"), args);
        } catch (const EBudgetError &e) {
            said = e.message();
        }
        // The message is about the missing page, not the folder, so the method found the site
        // folder the setting names.
        EXPECT_TRUE(said.contains(QStringLiteral("\"Missing.htm\" is not a file of the site"))) << said.toStdString();
        // The variable is removed so that the next round, and the tests after it, use the default.
        qunsetenv("KESTROVA_WEBSITEFOLDER");
    }
}

TEST(Sessions, EndAfterTheirIdleTime) {
    qint64 now = 1000;
    // The idle time is 60000 ms, and the clock is a lambda that reads now, so the test moves time
    // by hand.
    SessionStore store(60000, [&] { return now; });
    Session s;
    s.dataFile = QStringLiteral("demo");
    const QString token = store.create(s);
    // Each use restarts the idle time; a session idle one millisecond too long is gone.
    const struct {
        qint64 after;
        bool alive;
    } steps[] = {{59999, true}, {60000, true}, {60001, false}, {0, false}};
    for (const auto &step : steps) {
        now += step.after;
        EXPECT_EQ(store.find(token).has_value(), step.alive) << "after " << step.after << " ms";
    }
    // An empty token matches no session.
    EXPECT_FALSE(store.find(QString()).has_value());
    // update on a token that has expired returns false instead of bringing the session back.
    EXPECT_FALSE(store.update(token, s));
}

// The client may set only some page values. Each case's result says whether SetPageSessionVar
// takes it.
TEST(Sessions, PageValuesTheClientMaySet) {
    const struct {
        const char *name, *value;
        bool taken;
    } cases[] = {{"ScreenWidth", "1200", true}, {"screenwidth", " 800 ", true}, {"ScreenWidth", "abc", false},
                 {"ScreenWidth", "0", false},   {"mdevice", "phone", true},     {"userid", "x", false},
                 {"profile", "other", false},   {"mmenu", "", true}};
    Session s;
    // "screenwidth" matches "ScreenWidth" and replaces "1200" with " 800 " trimmed to "800". "abc"
    // and "0" are not taken as widths. userid and profile are refused whatever their value, and an
    // empty mmenu is taken.
    for (const auto &c : cases)
        EXPECT_EQ(SetPageSessionVar(s, QString::fromUtf8(c.name), QString::fromUtf8(c.value)), c.taken) << c.name;
    // A 65-character mdevice value is refused, and the "phone" already stored stays.
    EXPECT_FALSE(SetPageSessionVar(s, QStringLiteral("mdevice"), QString(65, u'x')));
    // Only the taken values are stored, once each, in the order their names were first set, under
    // the first spelling.
    const QList<QPair<QString, QString>> expected{
        {QStringLiteral("ScreenWidth"), QStringLiteral("800")},
        {QStringLiteral("mdevice"), QStringLiteral("phone")},
        {QStringLiteral("mmenu"), QString()}};
    EXPECT_EQ(s.pageVars, expected);
}

TEST(MethodAccess, EveryMethodOnADataFileNeedsASession) {
    for (const TMethodInfo &m : MethodTable()) {
        // Every session kind except None, Glob, Main and GlobalModule opens a data file.
        const bool opensDataFile = m.Session != TSessionKind::None && m.Session != TSessionKind::Glob &&
                                   m.Session != TSessionKind::Main && m.Session != TSessionKind::GlobalModule;
        // IsValidPassword opens a data file to check the logon, so it is the one method on a data
        // file that must stay public.
        if (opensDataFile && m.Name != QLatin1String("IsValidPassword")) {
            EXPECT_NE(m.Access, TAccess::Public) << m.Name.toStdString();
        }
        // The global module is the server administration's.
        EXPECT_EQ(m.Session == TSessionKind::GlobalModule, m.Access == TAccess::ServerAdmin) << m.Name.toStdString();
    }
}

TEST_F(WebHostTest, DataFileWideMethodsAreForItsAdministrators) {
    const std::string admin = logon("other", "admin", "pw");
    // The administrator creates a plain user to log on as below.
    ASSERT_EQ(call("PadSetUser",
                   {{"DataFromPath", "other"}, {"UserID", "new"}, {"Username", "plain"}, {"usertype", "User"},
                    {"Password", "p1"}, {"password2", "p1"}},
                   admin)
                  .status,
              200);
    const std::string plain = logon("other", "plain", "p1");
    // The form carries enough fields for each method to get past its own parameter reading, so
    // each refusal comes from the access check.
    for (const char *method : {"PadGetUsers", "PadGetUserDetails", "PadSetUser", "SetLocaleID", "StartFresh",
                               "StartFreshBusiness", "PadDelAllCategories", "SetEmailSettings", "DownloadDB"}) {
        const Reply r = call(method, {{"DataFromPath", "other"}, {"UserID", "new"}, {"Username", "x"}, {"LocaleID", "1033"}},
                             plain);
        EXPECT_EQ(r.status, 403) << method;
        EXPECT_NE(r.body.find("administrators only"), std::string::npos) << method;
    }
    // PadSetUser was refused, so no user named "x" exists in the database.
    EXPECT_EQ(kv::test::connectTo(GetAddrBooksPath() + QStringLiteral("other/DATA.FDB"))
                  ->scalar(QStringLiteral("SELECT COUNT(*) FROM USERS WHERE USERNAME = 'x'"))
                  .toInt(),
              0);
    // The refusals leave the plain user's session working.
    EXPECT_EQ(call("IsAwake", {{"DataFromPath", "other"}}, plain).body, "true");
}

TEST_F(WebHostTest, RecordDialogsSaveAsTheSessionsUser) {
    auto db = kv::test::connectTo(GetAddrBooksPath() + QStringLiteral("other/DATA.FDB"));
    // The plain user is written straight into the database, with its password hashed as a logon
    // expects.
    db->execute(QStringLiteral("INSERT INTO USERS (USERID, USERNAME, USERTYPE, MPASSWORD, DELETED) VALUES "
                               "('dlgplain', 'dialogplain', 'User', ?, 0)"),
                {HashLogonPassword(QStringLiteral("dp"))});
    // The administrator's id is sent below as UserID, to show that it is ignored.
    const std::string adminId =
        db->scalar(QStringLiteral("SELECT FIRST 1 USERID FROM USERS WHERE USERTYPE = 'Administrator'")).toString().toStdString();
    const std::string plain = logon("other", "dialogplain", "dp");
    // Naming the administrator as UserID does not make the caller one.
    const Reply r = call("DialogSet",
                         {{"DataFromPath", "other"}, {"HTMLFile", "x"}, {"TheType", "ModifyUser"}, {"LocalID", "dlgplain"},
                          {"Operation", "Edit"}, {"Unique_ID", "undefined"}, {"UserID", adminId},
                          {"users_usertype", "Administrator"}, {"users_fname", "Pat"}},
                         plain);
    // The edit itself goes through, as the session's own user.
    EXPECT_EQ(r.status, 200) << r.body;
    // FNAME became Pat, but USERTYPE stays User. users_usertype is not applied for a caller who is
    // no administrator, whatever UserID says.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT FNAME || '|' || USERTYPE FROM USERS WHERE USERID = 'dlgplain'")).toString(),
              QStringLiteral("Pat|User"));
}

TEST_F(WebHostTest, SyncCallsUseTheSessionsOwnCopy) {
    auto db = kv::test::connectTo(GetAddrBooksPath() + QStringLiteral("other/DATA.FDB"));
    db->execute(QStringLiteral("INSERT INTO USERS (USERID, USERNAME, USERTYPE, MPASSWORD, DELETED) VALUES "
                               "('syncer', 'syncer', 'User', ?, 0)"),
                {HashLogonPassword(QStringLiteral("sp"))});
    // The session belongs to syncer, while the call below names admin in its Username field.
    const std::string s = logon("other", "syncer", "sp");
    // Naming another user reaches the caller's copy, never the other's.
    const Reply r = call("SyncGetServer", {{"DataFromPath", "other"}, {"Tablename", "ACCOUNTS"}, {"Username", "admin"}, {"LastSync", "0"}}, s);
    // The call succeeds and works on syncer's copy, even though the form named admin.
    EXPECT_EQ(r.status, 200) << r.body;
    // The copy sits in a folder named after the data file and the session's user: "other -
    // syncer".
    EXPECT_TRUE(QFileInfo::exists(GetAddrBooksPath() + QStringLiteral("other - syncer/DATA.FDB")));
    EXPECT_FALSE(QFileInfo::exists(GetAddrBooksPath() + QStringLiteral("other - admin")));

    // What the sync refuses of a request is a bad request in words, never a
    // failure of the system: a folder where the copy would lie that holds
    // another data file, a table the sync does not carry.
    db->execute(QStringLiteral("INSERT INTO USERS (USERID, USERNAME, USERTYPE, MPASSWORD, DELETED) VALUES "
                               "('clash', 'clash', 'User', ?, 0)"),
                {HashLogonPassword(QStringLiteral("cp"))});
    // A data file is made from the template where clash's copy would go. The folder then holds a
    // data file that is not marked as a sync copy.
    kv::db::createDataFileFromTemplate(GetAppPath(QStringLiteral("Data")), GetAddrBooksPath() + QStringLiteral("other - clash"));
    const std::string c = logon("other", "clash", "cp");
    // Each case gives the method, its form, the session to use and the words the refusal must
    // contain.
    const struct {
        const char *method;
        httplib::Params form;
        std::string session, words;
    } refused[] = {
        {"SyncGetServer", {{"DataFromPath", "other"}, {"Tablename", "ACCOUNTS"}, {"Username", "clash"}, {"LastSync", "0"}}, c,
         "The folder \"other - clash\" holds another data file"},
        {"SyncSetServer", {{"DataFromPath", "other"}, {"Username", "clash"}, {"TheData", "ACCOUNTS\tRecords:0"}}, c,
         "The folder \"other - clash\" holds another data file"},
        {"SyncSetServer", {{"DataFromPath", "other"}, {"Username", "syncer"}, {"TheData", "USERS\tUSERID\b\tx\b\tRecords:1"}}, s,
         "The sync copy has no table \"USERS\""},
    };
    // Each refusal is a 400 that contains its words, never a 500.
    for (const auto &r : refused) {
        const Reply got = call(r.method, r.form, r.session);
        EXPECT_EQ(got.status, 400) << r.method << ": " << got.body;
        EXPECT_NE(got.body.find(r.words), std::string::npos) << got.body;
    }
    // The data file there is left as it was: not marked, not emptied.
    EXPECT_FALSE(IsSyncCopyFolder(QStringLiteral("other - clash")));
    // The template's categories are still there, so the refused calls did not empty the data file.
    EXPECT_GT(kv::test::connectTo(GetAddrBooksPath() + QStringLiteral("other - clash/DATA.FDB"))
                  ->scalar(QStringLiteral("SELECT COUNT(*) FROM CATEGORY"))
                  .toInt(),
              0);
    // The pooled connections are released before the folder and its database are removed.
    kv::db::Connection::releasePooled();
    QDir(GetAddrBooksPath() + QStringLiteral("other - clash")).removeRecursively();
}

TEST_F(WebHostTest, PhoneDialogsSeeTheSessionsUser) {
    auto db = kv::test::connectTo(GetAddrBooksPath() + QStringLiteral("other/DATA.FDB"));
    db->execute(QStringLiteral("INSERT INTO USERS (USERID, USERNAME, USERTYPE, MPASSWORD, DELETED) VALUES "
                               "('mobplain', 'phoneplain', 'User', ?, 0)"),
                {HashLogonPassword(QStringLiteral("pp"))});
    const std::string adminId =
        db->scalar(QStringLiteral("SELECT FIRST 1 USERID FROM USERS WHERE USERTYPE = 'Administrator'")).toString().toStdString();
    // A phone page with a part between {ADMIN START} and {ADMIN END} that only administrators may
    // see.
    QDir().mkpath(site + QStringLiteral("/mobi"));
    QFile f(site + QStringLiteral("/mobi/AdminPart.htm"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("open\n{ADMIN START}\nadmin only\n{ADMIN END}\n");
    f.close();
    // Every call sends the administrator's id as UserID. Only the session decides which part of
    // the page is shown.
    auto dialog = [&](const std::string &cookie) {
        return call("MobGetDialog", {{"DataFromPath", "other"}, {"HTMLFile", "AdminPart.htm"}, {"UserID", adminId}}, cookie);
    };
    const Reply plain = dialog(logon("other", "phoneplain", "pp"));
    EXPECT_EQ(plain.status, 200) << plain.body;
    // The plain user's page leaves out the admin part, even though the form named the
    // administrator.
    EXPECT_EQ(plain.body.find("admin only"), std::string::npos) << plain.body;
    const Reply admin = dialog(logon("other", "admin", "pw"));
    // The administrator's session sees the same page with its admin part.
    EXPECT_NE(admin.body.find("admin only"), std::string::npos) << admin.body;
}

TEST_F(WebHostTest, ChangesToAUserApplyToTheirSessionAtOnce) {
    const std::string admin = logon("other", "admin", "pw");
    // The new user starts as an administrator, so the test can watch the session narrow when that
    // changes.
    ASSERT_EQ(call("PadSetUser",
                   {{"DataFromPath", "other"}, {"UserID", "new"}, {"Username", "boss"}, {"usertype", "Administrator"},
                    {"Password", "b1"}, {"password2", "b1"}},
                   admin)
                  .status,
              200);
    auto db = kv::test::connectTo(GetAddrBooksPath() + QStringLiteral("other/DATA.FDB"));
    const QString bossId = db->scalar(QStringLiteral("SELECT USERID FROM USERS WHERE USERNAME = 'boss'")).toString();
    const std::string boss = logon("other", "boss", "b1");
    // As an administrator, the user can list the users.
    EXPECT_EQ(call("PadGetUsers", {{"DataFromPath", "other"}}, boss).status, 200);

    // Demoted: the session narrows at once; she cannot promote herself back.
    db->execute(QStringLiteral("UPDATE USERS SET USERTYPE = 'User' WHERE USERID = ?"), {bossId});
    // The type is changed in the database behind the session's back, and the next call is refused
    // at once.
    EXPECT_EQ(call("PadGetUsers", {{"DataFromPath", "other"}}, boss).status, 403);
    // The demoted user cannot raise her own type: the call is refused, and the database still says
    // User.
    EXPECT_EQ(call("PadSetUser",
                   {{"DataFromPath", "other"}, {"UserID", bossId.toStdString()}, {"Username", "boss"},
                    {"usertype", "Administrator"}},
                   boss)
                  .status,
              403);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT USERTYPE FROM USERS WHERE USERID = ?"), {bossId}).toString(), "User");
    // Demotion does not end the session. Calls open to plain users still answer.
    EXPECT_EQ(call("IsAwake", {{"DataFromPath", "other"}}, boss).body, "true");
    // The session state reports the new type, read back from the database.
    const QJsonObject state = QJsonDocument::fromJson(QByteArray::fromStdString(get("/session", boss).body)).object();
    EXPECT_EQ(state.value(QStringLiteral("userType")).toString(), "User");

    // A new password ends the session.
    db->execute(QStringLiteral("UPDATE USERS SET MPASSWORD = ? WHERE USERID = ?"),
                {HashLogonPassword(QStringLiteral("b2")), bossId});
    // A new password hash in the database ends the session at its next call.
    EXPECT_EQ(call("IsAwake", {{"DataFromPath", "other"}}, boss).status, 403);

    // So does deleting the user.
    const std::string again = logon("other", "boss", "b2");
    // A fresh logon with the new password works until the user is deleted.
    EXPECT_EQ(call("IsAwake", {{"DataFromPath", "other"}}, again).body, "true");
    db->execute(QStringLiteral("DELETE FROM USERS WHERE USERID = ?"), {bossId});
    EXPECT_EQ(call("IsAwake", {{"DataFromPath", "other"}}, again).status, 403);
    // Once its user is deleted, the session reports the same "{}" as no session at all.
    EXPECT_EQ(get("/session", again).body, "{}");

    // The administrator's own session is not touched by any change to the other user.
    EXPECT_EQ(call("IsAwake", {{"DataFromPath", "other"}}, admin).body, "true");
}

TEST_F(WebHostTest, AChangeToAUserByAnotherProgramAppliesAtOnce) {
    const std::string admin = logon("other", "admin", "pw");
    ASSERT_EQ(call("PadSetUser",
                   {{"DataFromPath", "other"}, {"UserID", "new"}, {"Username", "clerk"}, {"usertype", "Administrator"},
                    {"Password", "c1"}, {"password2", "c1"}},
                   admin)
                  .status,
              200);
    // The id is read from the database and passed to the other process, so it can update this
    // exact user.
    const QString clerkId = kv::test::connectTo(GetAddrBooksPath() + QStringLiteral("other/DATA.FDB"))
                                ->scalar(QStringLiteral("SELECT USERID FROM USERS WHERE USERNAME = 'clerk'"))
                                .toString();
    const std::string clerk = logon("other", "clerk", "c1");
    EXPECT_EQ(call("PadGetUsers", {{"DataFromPath", "other"}}, clerk).status, 200);
    // Another process on the same file (as the desktop program is).
    auto elsewhere = [](const QStringList &args) {
        // KV_CALL_PROGRAM is the path of a separate program given at build time, so the change is
        // made by another process on the same database file.
        QProcess p;
        p.start(QStringLiteral(KV_CALL_PROGRAM), args);
        // The process has up to 60 s to finish. A failure shows its error output.
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    };
    // The user is demoted without the password fields, so only the type changes.
    elsewhere({QStringLiteral("PadSetUser"), QStringLiteral("DataFromPath=other"), QStringLiteral("UserID=") + clerkId,
               QStringLiteral("Username=clerk"), QStringLiteral("usertype=User")});
    // The host sees the change made by the other process at its next call: the user list is
    // refused.
    EXPECT_EQ(call("PadGetUsers", {{"DataFromPath", "other"}}, clerk).status, 403);
    // The session itself stays open, because only the type changed.
    EXPECT_EQ(call("IsAwake", {{"DataFromPath", "other"}}, clerk).body, "true");
    // This time the password fields are sent, which sets a new password.
    elsewhere({QStringLiteral("PadSetUser"), QStringLiteral("DataFromPath=other"), QStringLiteral("UserID=") + clerkId,
               QStringLiteral("Username=clerk"), QStringLiteral("usertype=User"), QStringLiteral("Password=c2"),
               QStringLiteral("password2=c2")});
    // The new password ends the session, as it does when the change is made through the host.
    EXPECT_EQ(call("IsAwake", {{"DataFromPath", "other"}}, clerk).status, 403);
}

TEST_F(WebHostTest, ACallThatOnlyReadsStartsNoWriteAndPreparesNothingAgain) {
    const std::string admin = logon("other", "admin", "pw");
    // Three calls first, so that anything done only on a session's first calls is done before the
    // counters are read.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(call("IsAwake", {{"DataFromPath", "other"}}, admin).body, "true");
    // These are process-wide counters, so only their difference across the five calls is compared.
    const long long writes = kv::db::Connection::writeTransactionsStarted();
    const long long prepares = kv::db::Statement::preparesDone();
    for (int i = 0; i < 5; ++i) ASSERT_EQ(call("IsAwake", {{"DataFromPath", "other"}}, admin).body, "true");
    // Five reading calls start no write transaction and prepare no statement again. Both
    // differences are 0.
    EXPECT_EQ(kv::db::Connection::writeTransactionsStarted() - writes, 0);
    EXPECT_EQ(kv::db::Statement::preparesDone() - prepares, 0);
}

TEST_F(WebHostTest, TheSessionAsThePageSeesIt) {
    // With no cookie, the session state is an empty JSON object.
    EXPECT_EQ(get("/session").body, "{}");
    // A ScreenWidth sent along with the logon is stored as a page value of the new session.
    const Reply r = call("IsValidPassword",
                         {{"DataFromPath", "demo"}, {"Username", "admin"}, {"MyPassword", "sesame"}, {"ScreenWidth", "1024"}});
    ASSERT_EQ(r.body, "true");
    const Reply state = get("/session", r.cookie);
    EXPECT_EQ(state.status, 200);
    // The state gives the data file, user name, user type and page values as JSON.
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(state.body)).object();
    EXPECT_EQ(o.value(QStringLiteral("dataFile")).toString(), "demo");
    EXPECT_EQ(o.value(QStringLiteral("userName")).toString(), "admin");
    EXPECT_EQ(o.value(QStringLiteral("userType")).toString(), "Administrator");
    EXPECT_EQ(o.value(QStringLiteral("pageVars")).toObject().value(QStringLiteral("ScreenWidth")).toString(), "1024");

    // The budget pages read the screen width from the session values.
    const Reply summary = call("GetMonthlySummary", {{"DataFromPath", "demo"}, {"TheMonth", "3"}, {"TheYear", "2024"}},
                               r.cookie);
    // A page that reads the screen width from the session answers 200.
    EXPECT_EQ(summary.status, 200) << summary.body;

    httplib::Client cli("127.0.0.1", host->port());
    kv::test::patient(cli);
    const httplib::Headers withCookie{{"Cookie", r.cookie}};
    // A form post to /session sets a page value for the session in the cookie.
    auto set = cli.Post("/session", withCookie, httplib::Params{{"ScreenWidth", "640"}});
    ASSERT_TRUE(set);
    EXPECT_EQ(set->status, 200);
    // userid is not a page value the client may set, so the post gets 400.
    auto refused = cli.Post("/session", withCookie, httplib::Params{{"userid", "someone else"}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    // The width changed to 640, and the refused post left the user name as it was.
    const QJsonObject after = QJsonDocument::fromJson(QByteArray::fromStdString(get("/session", r.cookie).body)).object();
    EXPECT_EQ(after.value(QStringLiteral("pageVars")).toObject().value(QStringLiteral("ScreenWidth")).toString(), "640");
    EXPECT_EQ(after.value(QStringLiteral("userName")).toString(), "admin");
    // Without a cookie there is no session to set values on, so the post gets 403.
    auto stranger = cli.Post("/session", httplib::Params{{"ScreenWidth", "640"}});
    ASSERT_TRUE(stranger);
    EXPECT_EQ(stranger->status, 403);
}

TEST(CallProgram, ListsTheBuiltMethodsWithTheirParameters) {
    QProcess p;
    // --list prints each built method with its parameters and who may call it.
    p.start(QStringLiteral(KV_CALL_PROGRAM), {QStringLiteral("--list")});
    // The program is given ChildWaitMs to finish and must exit with 0.
    ASSERT_TRUE(p.waitForFinished(kv::test::ChildWaitMs));
    EXPECT_EQ(p.exitCode(), 0);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // Each line is the name, the parameters in parentheses, two spaces, then the access in words
    // in square brackets.
    EXPECT_TRUE(out.contains(QStringLiteral("\nIsAwake(DataFromPath)  [users of the data file]\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("\nPadSetUser(DataFromPath, UserID, Username, usertype, Password, password2)  "
                                            "[administrators of the data file]\n")));
    // The list starts with AdClick's line, so there is nothing before the first method.
    EXPECT_TRUE(out.startsWith(QStringLiteral("AdClick(")));
    // The unbuilt method that unbuiltMethod finds, if any, has no line of its own.
    if (const std::string unbuilt = unbuiltMethod(); !unbuilt.empty())
        EXPECT_FALSE(out.contains(QString::fromStdString("\n" + unbuilt + "("))) << unbuilt;
}

TEST_F(WebHostTest, ServerAdministrationIsForTheServerAdministrator) {
    const std::string fileAdmin = logon("other", "admin", "pw");
    // An empty cookie means no session. Both no session and a data-file administrator are refused
    // every server-administration method.
    for (const std::string &cookie : {std::string(), fileAdmin}) {
        for (const char *method : {"GetServerGroups", "SaveSite", "SuspendSite", "DeleteSite", "SiteSuspended"}) {
            const Reply r = call(method, {{"SiteName", "other"}, {"NumAllowed", "1"}}, cookie);
            // Any status but 200 passes, because both a missing session and too little access
            // count as refused.
            EXPECT_NE(r.status, 200) << method;
        }
    }
    // The server administrator's password comes from the environment. It is set only for this one
    // logon and removed right after.
    qputenv("KESTROVA_SERVERADMINPASSWORD", "Root pw");
    const Reply admin = call("IsServerAdministrator", {{"Username", "admin"}, {"Password", "Root pw"}});
    qunsetenv("KESTROVA_SERVERADMINPASSWORD");
    // The answer is "True", capitalized, unlike the data-file logon's "true".
    ASSERT_EQ(admin.body, "True");
    // The server administrator's cookie can add a site allowed 2 users.
    EXPECT_EQ(call("SaveSite", {{"SiteName", "hosted"}, {"NumAllowed", "2"}}, admin.cookie).status, 200);
    // A search for "host" finds the site "hosted", shown as a link with the site's name.
    const Reply list = call("GetServerGroups", {{"edtSearch", "host"}}, admin.cookie);
    EXPECT_EQ(list.status, 200);
    EXPECT_NE(list.body.find("SiteName=hosted\" target=\"rtop\">hosted</a>"), std::string::npos);
    // The site is deleted again, so later tests see none.
    EXPECT_EQ(call("DeleteSite", {{"SiteName", "hosted"}}, admin.cookie).status, 200);
}

TEST_F(WebHostTest, CalendarMethodsActForTheSessionsUserWhateverUserIDIsGiven) {
    auto db = kv::test::connectTo(GetAddrBooksPath() + QStringLiteral("other/DATA.FDB"));
    // The id is trimmed before being stored with the administrator's calendar, so it matches the
    // session's user.
    const QString admin = db->scalar(QStringLiteral("SELECT FIRST 1 USERID FROM USERS")).toString().trimmed();
    // One calendar belongs to "someone", and the other to the administrator.
    db->execute(QStringLiteral("INSERT INTO RESOURCE (CALID, USERID, RESNAME, ACTIVE, PUBLIC) VALUES ('CALSTRANGER', 'someone', 's', 1, 0)"));
    db->execute(QStringLiteral("INSERT INTO RESOURCE (CALID, USERID, RESNAME, ACTIVE, PUBLIC) VALUES ('CALADMIN', ?, 'a', 1, 0)"),
                {admin});
    const std::string cookie = logon("other", "admin", "pw");
    // The form names "someone" as UserID, yet the stranger's calendar is refused. The host acts
    // for the session's user.
    Reply stranger = call("SetCalendarActive", {{"DataFromPath", "other"}, {"Calid", "CALSTRANGER"}, {"UserID", "someone"}}, cookie);
    EXPECT_EQ(stranger.body, "Error: This calendar cannot be changed by this user");
    Reply own = call("SetCalendarActive", {{"DataFromPath", "other"}, {"Calid", "CALADMIN"}, {"UserID", "someone"}}, cookie);
    // rfind with position 0 is a test for the start of the text: the body starts with "<html>".
    EXPECT_EQ(own.body.rfind("<html>", 0), 0u) << own.body;
    // The stranger's calendar stayed active, and the administrator's own was switched off.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT ACTIVE FROM RESOURCE WHERE CALID = 'CALSTRANGER'")).toInt(), 1);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT ACTIVE FROM RESOURCE WHERE CALID = 'CALADMIN'")).toInt(), 0);
}

TEST_F(WebHostTest, RecordDeletesActForTheSessionsUser) {
    auto db = kv::test::connectTo(GetAddrBooksPath() + QStringLiteral("other/DATA.FDB"));
    db->execute(QStringLiteral("INSERT INTO USERS (USERID, USERNAME, USERTYPE, MPASSWORD, DELETED) VALUES "
                               "('delplain', 'deleteplain', 'User', ?, 0)"),
                {HashLogonPassword(QStringLiteral("dp"))});
    const QString admin =
        db->scalar(QStringLiteral("SELECT FIRST 1 USERID FROM USERS WHERE USERTYPE = 'Administrator'")).toString().trimmed();
    db->execute(QStringLiteral("INSERT INTO RESOURCE (CALID, USERID, RESNAME, ACTIVE, PUBLIC) VALUES ('CALDELADMIN', ?, 'a', 1, 0)"),
                {admin});
    // The administrator's event sits on the administrator's private calendar.
    db->execute(QStringLiteral("INSERT INTO EVENTS (EVENTID, CALID, USERID, CAPTION) VALUES ('EVDELADMIN', 'CALDELADMIN', ?, 'a')"),
                {admin});
    // The plain user's own event, with no calendar.
    db->execute(QStringLiteral("INSERT INTO EVENTS (EVENTID, USERID, CAPTION) VALUES ('EVDELPLAIN', 'delplain', 'p')"));
    const std::string plain = logon("other", "deleteplain", "dp");
    // The administrator's private calendar and its event stay.
    for (const char *method : {"DeleteRecord", "DeleteRecordAjax"})
        for (const auto &[table, id] : {std::pair{"events", "EVDELADMIN"}, std::pair{"resource", "CALDELADMIN"}}) {
            const Reply r = call(method, {{"DataFromPath", "other"}, {"TheTable", table}, {"LocalID", id}}, plain);
            // Each delete is refused, with a reply that starts with the code 403.
            EXPECT_EQ(r.body.rfind("{\"replyCode\":403", 0), 0u) << method << " " << id << " " << r.body;
        }
    // Both of the administrator's records are still there after the four refusals.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM EVENTS WHERE EVENTID = 'EVDELADMIN'")).toInt(), 1);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM RESOURCE WHERE CALID = 'CALDELADMIN'")).toInt(), 1);
    // The user's own event goes.
    const Reply own = call("DeleteRecordAjax", {{"DataFromPath", "other"}, {"TheTable", "events"}, {"LocalID", "EVDELPLAIN"}}, plain);
    // The user's own event is deleted, with a reply that starts with the code 202.
    EXPECT_EQ(own.body.rfind("{\"replyCode\":202", 0), 0u) << own.body;
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM EVENTS WHERE EVENTID = 'EVDELPLAIN'")).toInt(), 0);
}

// A register too large to hold whole goes out in chunks as it is built, byte
// for byte the page a whole call returns; a call that fails before its first
// part is still a 500 with its message.
TEST_F(WebHostTest, LargeRegisterIsSentAsItIsBuilt) {
    auto db = kv::test::connectTo(GetAddrBooksPath() + QStringLiteral("other/DATA.FDB"));
    // The account's name holds a non-ASCII letter, so the register carries multibyte UTF-8.
    db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, DELETED) VALUES ('big', 'Big \u00e9', 'Checking', 0)");
    // The block adds 3000 rows with ids b0 to b2999, one day apart from 2024-01-01, each for
    // -1.25.
    db->execute("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 3000) DO BEGIN INSERT INTO PERSONAL (ACCOUNTID, "
                "TRANS_ID, TRANSDATE, PAYEE, AMOUNT, DELETED) VALUES ('big', 'b' || : I, DATE '2024-01-01' + : I, "
                "'x', -1.25, 0); I = I + 1; END END");
    // Each payee becomes "Café " plus its id, for example "Café b2999".
    db->execute("UPDATE PERSONAL SET PAYEE = ? || TRANS_ID WHERE PAYEE = 'x'", {QStringLiteral("Caf\u00e9 ")});
    const std::string cookie = logon("other", "admin", "pw");
    // The positional arguments in the order CallByName takes them for PadGetTransactions. The web
    // call below sends the same values by name.
    const QStringList args{"other", "b", "big", "undefined", "undefined", "pad", "", "all", "", ""};
    TBudget b;
    // The in-process call builds the whole page in one string, which the chunked web reply is
    // compared against.
    const QByteArray whole = b.CallByName(QStringLiteral("PadGetTransactions"), args).toUtf8();
    const Reply r = call("PadGetTransactions",
                         {{"DataFromPath", "other"}, {"Theme", "b"}, {"mOption", "big"}, {"MyMonth", "undefined"},
                          {"MyYear", "undefined"}, {"mdevice", "pad"}, {"View", "all"}},
                         cookie);
    EXPECT_EQ(r.status, 200);
    // The streamed body equals the whole page byte for byte, so no part was lost, doubled or cut
    // inside a character.
    EXPECT_EQ(QByteArray::fromStdString(r.body), whole);
    const auto encoding = r.headers.find("Transfer-Encoding");
    // The reply was sent chunked, not with a length known in advance.
    EXPECT_TRUE(encoding != r.headers.end() && encoding->second == "chunked");
    // The last row's payee, in UTF-8, is in the page, so the comparison covers every row.
    EXPECT_TRUE(whole.contains("Caf\xc3\xa9 b2999"));

    // MyMonth "x" is refused before any part is sent, so the status can still say the request was
    // bad and the body names the field.
    const Reply bad = call("PadGetTransactions",
                           {{"DataFromPath", "other"}, {"mOption", "big"}, {"MyMonth", "x"}, {"MyYear", "2024"}, {"View", "list"}},
                           cookie);
    EXPECT_EQ(bad.status, 400);
    EXPECT_NE(bad.body.find("MyMonth"), std::string::npos) << bad.body;
}

// A value longer than its field is the request's own fault: a bad request,
// said in plain words, with nothing written.
TEST_F(WebHostTest, AValueLongerThanItsFieldIsABadRequestInPlainWords) {
    auto db = kv::test::connectTo(GetAddrBooksPath() + QStringLiteral("other/DATA.FDB"));
    db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED) VALUES ('LONGFIT', 'Card', 'Credit Card', 0, 0)");
    // The import looks for statement files of the account in its final folder under ImportFiles.
    const QString folder = GetAddrBooksPath() + QStringLiteral("other/ImportFiles/LONGFIT/final");
    QDir().mkpath(folder);
    QFile f(folder + QStringLiteral("/card.ofx"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The one transaction's FITID is 300 "f" characters long.
    f.write("OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\n\n<OFX><CREDITCARDMSGSRSV1><CCSTMTTRNRS><CCSTMTRS><CURDEF>USD"
            "<CCACCTFROM><ACCTID>1111</CCACCTFROM><BANKTRANLIST><STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240305<TRNAMT>-4.50<FITID>" +
            QByteArray(300, 'f') + "<NAME>Kiosk</STMTTRN></BANKTRANLIST></CCSTMTRS></CCSTMTTRNRS></CREDITCARDMSGSRSV1></OFX>\n");
    f.close();
    const std::string cookie = logon("other", "admin", "pw");
    const Reply r = call("PadGetImportTransactions",
                         {{"DataFromPath", "other"}, {"View", ""}, {"accountid", "LONGFIT"}, {"MyFrmVars", ""}, {"ShowTrans", "all"}},
                         cookie);
    EXPECT_EQ(r.status, 400) << r.body;
    // The message gives both lengths, 300 and 255, and says nothing was staged.
    EXPECT_NE(r.body.find("has a FITID of 300 characters, longer than its field allows (255); nothing was staged."), std::string::npos)
        << r.body;
    // No import row was written for the account.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM IMPORT WHERE ACCOUNTID = 'LONGFIT'").toInt(), 0);
}

// A typed value the form refuses is a bad request, in the form's plain
// words, with nothing stored; the system's own failures stay 500.
TEST_F(WebHostTest, ATypoIsABadRequestInPlainWords) {
    auto db = kv::test::connectTo(GetAddrBooksPath() + QStringLiteral("other/DATA.FDB"));
    db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED) VALUES ('TYPO', 'Cash', 'Checking', 0, 0)");
    // A real category, so the valid value of chosen-select in each case passes.
    db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES "
                "('TYPOCAT00000000001', 'Food', 'Groceries', 'Expenses', 0)");
    const std::string cookie = logon("other", "admin", "pw");
    const struct {
        const char *field, *value, *words;
    } cases[] = {
        {"AMOUNTOUT", "abc", "\"abc\" is not an amount"},
        {"TRANSDATE", "13/45/2026", "\"13/45/2026\" is not a date"},
        {"chosen-select", "NOSUCHCAT", "The chosen category does not exist"},
    };
    // Each case sends exactly one bad field. The other two get their valid values.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        httplib::Params form = {{"DataFromPath", "other"}, {"transid", "new"}, {"ACCOUNTID", "TYPO"}};
        // The valid fields are added first, all but the one under test. Its bad value is added
        // after them.
        for (const auto &[name, value] : {std::pair<std::string, std::string>{"AMOUNTOUT", "5"},
                                          {"chosen-select", "TYPOCAT00000000001"}, {"TRANSDATE", "3/1/2026"}})
            if (name != c.field) form.emplace(name, value);
        form.emplace(c.field, c.value);
        const Reply r = call("SaveTransaction", form, cookie);
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_NE(r.body.find(c.words), std::string::npos) << r.body;
        // Each refused case stored no transaction for the account.
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID = 'TYPO'").toInt(), 0);
    }
}

namespace {
// A bank's OFX server on 127.0.0.1 that keeps the body of the last request
// and answers with an HTTP error (the download then stores nothing).
class RecordingBank {
public:
    RecordingBank() {
        // The handler keeps the request body under the lock, because it runs on the server's
        // thread while the test reads it from its own.
        server.Post("/ofx", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard l(m);
            body = QByteArray::fromStdString(req.body);
            // A 503 makes the download fail, so the account gets nothing stored from the bank.
            res.status = 503;
            res.set_content("closed", "text/plain");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop() has to come first: listen_after_bind returns only after it, and join would wait for
    // ever otherwise.
    ~RecordingBank() {
        server.stop();
        thread.join();
    }
    // Hands over the last body and clears it, so each download sees only its own request. If no
    // request came, it is empty.
    QByteArray taken() {
        std::lock_guard l(m);
        return std::exchange(body, QByteArray());
    }
    // The address the account stores as its OFX URL.
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/ofx").arg(port); }

    httplib::Server server;
    int port = 0;
    std::thread thread;
    std::mutex m;
    QByteArray body;
};
} // namespace

// A bank password is stored whole, whatever it holds (commas, the request
// strings' separator U+00FF), and reaches the bank in the character set the
// request's header names (CHARSET:1252). One that set cannot carry, or longer
// than 25 characters, is refused in words (400 on the web) and the stored one
// stays. Saved through the browser's form and through the request string a
// page passes in process; passwords stored by earlier versions (as typed)
// are sent whole too.
TEST_F(WebHostTest, ABankPasswordIsStoredAndSentWhole) {
    // The variable allows an OFX URL with plain HTTP on a loopback address, as the recording bank
    // uses.
    qputenv("KESTROVA_OFXALLOWLOOPBACKHTTP", "1");
    RecordingBank bank;
    auto db = kv::test::connectTo(GetAddrBooksPath() + QStringLiteral("other/DATA.FDB"));
    // The account's OFX fields point at the recording bank.
    db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ACCNO, BANKID, OFXUSERID, OFXORG, OFXFID, OFXURL, ENDBALANCE, "
                "DELETED) VALUES ('PASS', 'Bank', 'Checking', '1', '011000000', 'jo', 'Bank', '1', ?, 0, 0)",
                {bank.url()});
    const std::string cookie = logon("other", "admin", "pw");
    const QString sep(QChar(0x00FF));
    // The download is expected to answer 200 even though the bank answers 503. The lambda gives
    // back what the bank received.
    auto download = [&] {
        const Reply r = call("GetOFX", {{"DataFromPath", "other"}, {"accountid", "PASS"}}, cookie);
        EXPECT_EQ(r.status, 200) << r.body;
        return bank.taken();
    };
    // Reads the stored column as it is, sealed or not.
    auto stored = [&] { return db->scalar("SELECT OFXUSERPASS FROM ACCOUNTS WHERE ACCOUNTID = 'PASS'").toString(); };
    const struct {
        const char *name;
        QString password;
        QByteArray sent;     // as the bank receives it; empty: refused
        const char *refusal; // the words of the refusal
    } cases[] = {
        {"ASCII with commas and signs", QStringLiteral("a,b=c;d&e|f, g"), "a,b=c;d&amp;e|f, g", nullptr},
        {"Latin-1 with the separator", QStringLiteral("caf\u00e9,") + sep + QStringLiteral("x") + sep, "caf\xe9,\xffx\xff", nullptr},
        {"Windows-1252 beyond Latin-1", QStringLiteral("\u20ac5\u2019s"), "\x80" "5\x92s", nullptr},
        {"outside Windows-1252", QStringLiteral("pw\u65e5"), "", "outside the Windows-1252 character set"},
        {"25 characters", QStringLiteral("abcdefghijklmnopqrstuvwx") + sep, "abcdefghijklmnopqrstuvwx\xff", nullptr},
        {"26 characters", QStringLiteral("abcdefghijklmnopqrstuvwxy") + sep, "", "at most 25 characters"},
    };
    for (const auto &c : cases) {
        // Each password is saved through the web form and through a request string passed in
        // process.
        for (const bool web : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (web ? " (web form)" : " (in process)"));
            // Before each save, a known sealed password is stored, so a refusal can be seen
            // leaving it as it was.
            db->execute("UPDATE ACCOUNTS SET OFXUSERPASS = ? WHERE ACCOUNTID = 'PASS'", {SealSecret(QStringLiteral("before"))});
            const QString before = stored();
            int status = 200;
            QString said;
            if (web) {
                const Reply r = call("UpdateAccount",
                                     {{"DataFromPath", "other"}, {"accountid", "PASS"}, {"accountname", "Bank"}, {"bankname", ""},
                                      {"accounttype", "Checking"}, {"onbudget", "1"}, {"accno", "1"}, {"bankid", ""},
                                      {"OFXURL", bank.url().toStdString()}, {"OFXUSERID", "jo"}, {"OFXORG", "Bank"},
                                      {"OFXFID", "1"}, {"OFXUSERPASS", c.password.toStdString()}},
                                     cookie);
                status = r.status;
                said = QString::fromStdString(r.body);
            } else {
                // The OFX fields are packed into a request string, as a page passes them in
                // process. A separator inside the password travels as U+E0FF and must come back
                // whole.
                const QString form = AspVarString({{"OFXURL", bank.url()}, {"OFXUSERID", "jo"}, {"OFXORG", "Bank"},
                                                   {"OFXFID", "1"}, {"OFXUSERPASS", c.password}});
                TBudget b;
                try {
                    // The positional arguments of UpdateAccount, with the request string in the
                    // seventh place.
                    said = b.CallByName(QStringLiteral("UpdateAccount"),
                                        {"other", "PASS", "Bank", "", "Checking", "1", form, "1", ""});
                } catch (const EBudgetError &e) {
                    // An invalid argument counts as 400 and any other error as 500, as the web
                    // answer would.
                    status = e.code() == EBudgetError::InvalidArg ? 400 : 500;
                    said = QString::fromUtf8(e.what());
                }
            }
            // A refused password gets 400, with its reason and "nothing was saved", and the stored
            // password stays the one from before.
            if (c.refusal) {
                EXPECT_EQ(status, 400) << said.toStdString();
                EXPECT_TRUE(said.contains(QLatin1String(c.refusal))) << said.toStdString();
                EXPECT_TRUE(said.contains(QStringLiteral("nothing was saved"))) << said.toStdString();
                EXPECT_EQ(stored(), before);
                continue;
            }
            EXPECT_EQ(status, 200) << said.toStdString();
            EXPECT_TRUE(said.contains(QStringLiteral("Bank has been saved."))) << said.toStdString();
            // A saved password is stored sealed, and opening it gives back exactly what was typed.
            EXPECT_TRUE(IsSealedSecret(stored()));
            EXPECT_EQ(OpenSecret(stored()), c.password);
            const QByteArray body = download();
            // The request body starts with the OFX header and names CHARSET:1252, lines ending in
            // CR LF.
            EXPECT_TRUE(body.startsWith("OFXHEADER:100\r\n")) << body.left(80).toStdString();
            EXPECT_TRUE(body.contains("\r\nCHARSET:1252\r\n"));
            // The password line is indented six spaces and carries the bytes from the case's
            // table.
            EXPECT_TRUE(body.contains("\r\n      <USERPASS>" + c.sent + "\r\n")) << body.toStdString();
        }
    }
    // Stored by an earlier version, as typed: read and sent whole.
    db->execute("UPDATE ACCOUNTS SET OFXUSERPASS = ? WHERE ACCOUNTID = 'PASS'", {QStringLiteral("old,p\u00e9ss") + sep});
    // A password stored unsealed, as typed, is sent whole too: "é" as 0xE9 and the separator as
    // 0xFF.
    EXPECT_TRUE(download().contains("\r\n      <USERPASS>old,p\xe9ss\xff\r\n"));
    // The loopback permission is removed, so later tests see the default.
    qunsetenv("KESTROVA_OFXALLOWLOOPBACKHTTP");
}
