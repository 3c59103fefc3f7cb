// The local web host over HTTP: a host started on 127.0.0.1 with a free port
// on a prepared data root.
#include "DBFuncs.h"
#include "DataFolder.h"
#include "DataRoot.h"
#include "Funcs.h"
#include "RequestVars.h"
#include "TestSupport.h"
#include "WebHost.h"
#include "uUsers.h"
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <thread>

using namespace kv::webhost;

TEST(RequestStrings, BuiltFromTheRequest) {
    const QString end(QChar(0x00FF));
    const VarList query = ParseUrlEncoded("a=1&b=x+y&c=%C3%A9&A=2&flag&d=%FF");
    EXPECT_EQ(AspVarString(JoinRepeated(query)),
              QStringLiteral("a=1, 2") + end + QStringLiteral("b=x y") + end + QStringLiteral("c=\u00e9") + end +
                  QStringLiteral("flag=") + end + QStringLiteral("d=\ufffd") + end);
    EXPECT_EQ(AspVarString({}), QString());

    EXPECT_EQ(RequestStringOf(QStringLiteral("MyQryVars")), RequestString::Query);
    EXPECT_EQ(RequestStringOf(QStringLiteral("FrmVars")), RequestString::Form);
    EXPECT_EQ(RequestStringOf(QStringLiteral("MySesVars")), RequestString::Session);
    EXPECT_EQ(RequestStringOf(QStringLiteral("SerVars")), RequestString::Server);
    EXPECT_EQ(RequestStringOf(QStringLiteral("MyVar")), RequestString::QueryAndForm);
    EXPECT_EQ(RequestStringOf(QStringLiteral("TheData")), RequestString::None);

    RequestInfo r;
    r.method = QStringLiteral("POST");
    r.path = QStringLiteral("/rpc/Budget/IsAwake");
    r.queryString = QStringLiteral("x=1");
    r.host = QStringLiteral("127.0.0.1:8080");
    r.localPort = 8080;
    r.siteFolder = QStringLiteral("/srv/site");
    const QString vars = AspVarString(ServerVariables(r));
    for (const char *entry : {"APPL_PHYSICAL_PATH=/srv/site/", "HTTP_HOST=127.0.0.1:8080", "URL=/rpc/Budget/IsAwake",
                              "QUERY_STRING=x=1", "SERVER_NAME=127.0.0.1", "SERVER_PORT=8080", "REQUEST_METHOD=POST"})
        EXPECT_TRUE(vars.contains(QString::fromUtf8(entry) + end)) << entry;
    EXPECT_EQ(ServerVariables(r).size(), ServerVariableNames().size());
}

namespace {

struct Reply {
    int status = 0;
    std::string body, cookie;
};

class WebHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root = new kv::test::TempRoot;
        qputenv("KESTROVA_DEMOPASSWORD", "Sesame");
        kv::tools::prepareDataRoot();
        qunsetenv("KESTROVA_DEMOPASSWORD");
        // A second data file with its own administrator.
        const QString other = GetAddrBooksPath() + QStringLiteral("other");
        kv::db::createDataFileFromTemplate(GetAppPath(QStringLiteral("Data")), other);
        kv::test::connectTo(other + QStringLiteral("/DATA.FDB"))
            ->execute(QStringLiteral("UPDATE USERS SET MPASSWORD = ?"), {HashLogonPassword(QStringLiteral("pw"))});

        site = root->file(QStringLiteral("Site"));
        QDir().mkpath(site);
        QFile f(site + QStringLiteral("/hello.txt"));
        f.open(QIODevice::WriteOnly);
        f.write("hi");
        f.close();

        HostOptions o;
        o.port = 0;
        o.siteFolder = site;
        host = new WebHost(o);
        host->start();
    }
    static void TearDownTestSuite() {
        delete host;
        delete root;
    }

    static Reply call(const std::string &method, const httplib::Params &form, const std::string &cookie = {},
                      const std::string &query = {}) {
        httplib::Client cli("127.0.0.1", host->port());
        httplib::Headers headers;
        if (!cookie.empty()) headers.emplace("Cookie", cookie);
        auto res = cli.Post(("/rpc/Budget/" + method + query).c_str(), headers, form);
        Reply r;
        if (!res) return r;
        r.status = res->status;
        r.body = res->body;
        const std::string set = res->get_header_value("Set-Cookie");
        r.cookie = set.substr(0, set.find(';'));
        if (!set.empty()) lastSetCookie = set;
        return r;
    }
    static std::string logon(const std::string &file, const std::string &user, const std::string &pw) {
        Reply r = call("IsValidPassword", {{"DataFromPath", file}, {"Username", user}, {"MyPassword", pw}});
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "true");
        return r.cookie;
    }

    static kv::test::TempRoot *root;
    static WebHost *host;
    static QString site;
    static std::string lastSetCookie;
};
kv::test::TempRoot *WebHostTest::root = nullptr;
WebHost *WebHostTest::host = nullptr;
QString WebHostTest::site;
std::string WebHostTest::lastSetCookie;

} // namespace

TEST_F(WebHostTest, FrontPageAndStaticFiles) {
    httplib::Client cli("127.0.0.1", host->port());
    auto page = cli.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<title>Kes-Trova</title>"), std::string::npos);
    EXPECT_NE(page->body.find("IsValidPassword"), std::string::npos);
    auto file = cli.Get("/hello.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->body, "hi");
    auto outside = cli.Get("/../kestrova.conf");
    ASSERT_TRUE(outside);
    EXPECT_NE(outside->status, 200);
}

TEST_F(WebHostTest, LogonAndTheSessionsDataFile) {
    // Without a session: public methods answer, the others are refused.
    EXPECT_EQ(call("GetTest", {}).status, 200);
    Reply refused = call("IsAwake", {{"DataFromPath", "demo"}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_NE(refused.body.find("not logged on"), std::string::npos);

    // A wrong or empty password starts no session.
    Reply wrong = call("IsValidPassword", {{"DataFromPath", "demo"}, {"Username", "admin"}, {"MyPassword", "demo"}});
    EXPECT_EQ(wrong.body, "false");
    EXPECT_TRUE(wrong.cookie.empty());
    EXPECT_EQ(call("IsValidPassword", {{"DataFromPath", "demo"}, {"Username", "admin"}, {"MyPassword", ""}}).body,
              "false");

    const std::string cookie = logon("demo", "Admin", "sesame");
    ASSERT_EQ(cookie.size(), std::string("KVSESSION=").size() + 64);
    EXPECT_NE(lastSetCookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(lastSetCookie.find("SameSite=Strict"), std::string::npos);

    EXPECT_EQ(call("IsAwake", {{"DataFromPath", "demo"}}, cookie).body, "true");
    Reply otherFile = call("IsAwake", {{"DataFromPath", "other"}}, cookie);
    EXPECT_EQ(otherFile.status, 403);
    EXPECT_NE(otherFile.body.find("\"other\""), std::string::npos);
    EXPECT_EQ(call("IsAwake", {{"DataFromPath", "demo"}}, "KVSESSION=" + std::string(64, '0')).status, 403);

    // The administrator of the data file may list its users, not run the
    // server administration.
    Reply users = call("PadGetUsers", {{"DataFromPath", "demo"}}, cookie);
    EXPECT_EQ(users.status, 200);
    EXPECT_NE(users.body.find(">admin</td>"), std::string::npos);
    EXPECT_EQ(call("EditSite", {{"GroupName", "g"}, {"SiteName", "demo"}}, cookie).status, 403);

    // Failures: unknown methods, methods not built, a failing call.
    EXPECT_EQ(call("NoSuchMethod", {}, cookie).status, 404);
    Reply notBuilt = call("GetMortgageLoan", {{"DataFromPath", "demo"}}, cookie);
    EXPECT_EQ(notBuilt.status, 500);
    EXPECT_EQ(notBuilt.body, "GetMortgageLoan is not implemented");
    EXPECT_EQ(call("SetLocaleID", {{"DataFromPath", "demo"}, {"LocaleID", "x"}}, cookie).status, 500);

    // Another data file needs its own logon.
    const std::string otherCookie = logon("other", "admin", "PW");
    EXPECT_EQ(call("IsAwake", {{"DataFromPath", "other"}}, otherCookie).body, "true");
    EXPECT_EQ(call("IsAwake", {{"DataFromPath", "demo"}}, otherCookie).status, 403);

    // Logging off ends the session.
    httplib::Client cli("127.0.0.1", host->port());
    cli.Post("/logout", httplib::Headers{{"Cookie", cookie}}, "", "text/plain");
    EXPECT_EQ(call("IsAwake", {{"DataFromPath", "demo"}}, cookie).status, 403);
}

TEST_F(WebHostTest, UsersAndRequestStrings) {
    const std::string admin = logon("demo", "admin", "sesame");
    Reply saved = call("PadSetUser",
                       {{"DataFromPath", "demo"}, {"UserID", "new"}, {"Username", "clerk"}, {"usertype", "User"},
                        {"Password", "Till"}, {"password2", "Till"}},
                       admin);
    EXPECT_EQ(saved.body, "<font color=#00cc00>clerk has been saved</font><br>");
    const std::string clerkId =
        call("GetUserIDFromUsername", {{"DataFromPath", "demo"}, {"Username", "clerk"}}, admin).body;
    ASSERT_EQ(clerkId.size(), 18u);

    // A user who is no administrator works on the data file, but not on its users.
    const std::string clerk = logon("demo", "clerk", "till");
    EXPECT_EQ(call("IsAwake", {{"DataFromPath", "demo"}}, clerk).body, "true");
    Reply refused = call("PadGetUsers", {{"DataFromPath", "demo"}}, clerk);
    EXPECT_EQ(refused.status, 403);
    EXPECT_NE(refused.body.find("administrators only"), std::string::npos);

    // MyQryVars is the query string of the request: the Delete link's theuserid
    // deletes, except in the demo data file.
    Reply list = call("PadGetUsers", {{"DataFromPath", "demo"}}, admin, "?theuserid=" + clerkId);
    EXPECT_EQ(list.status, 200);
    EXPECT_NE(list.body.find(">clerk</td>"), std::string::npos);

    const std::string other = logon("other", "admin", "pw");
    call("PadSetUser",
         {{"DataFromPath", "other"}, {"UserID", "new"}, {"Username", "temp"}, {"usertype", "User"}}, other);
    const std::string tempId =
        call("GetUserIDFromUsername", {{"DataFromPath", "other"}, {"Username", "temp"}}, other).body;
    ASSERT_EQ(tempId.size(), 18u);
    list = call("PadGetUsers", {{"DataFromPath", "other"}}, other, "?x=1&theuserid=" + tempId);
    EXPECT_EQ(list.status, 200);
    EXPECT_EQ(list.body.find(">temp</td>"), std::string::npos);
    EXPECT_NE(list.body.find(">admin</td>"), std::string::npos);
}

TEST_F(WebHostTest, FiftyConcurrentCalls) {
    const std::string cookie = logon("demo", "admin", "sesame");
    std::vector<Reply> replies(50);
    std::vector<std::thread> threads;
    for (int i = 0; i < 50; ++i)
        threads.emplace_back([&, i] { replies[i] = call("IsAwake", {{"DataFromPath", "demo"}}, cookie); });
    for (auto &t : threads) t.join();
    for (const Reply &r : replies) {
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "true");
    }
}
