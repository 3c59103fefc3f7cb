// Ostmere through the web host at /rpc/Ostmere/<Method>: its access column
// decides, and its advertisement request reaches a server on 127.0.0.1.
#include "HostFixture.h"
#include <thread>

using kv::test::Reply;

namespace {

// Fixture that adds calls addressed to a named class at /rpc/<class>/<method>, beside the
// fixture's own call, which the first test shows reaching Budget.
class OstmereRouteTest : public kv::test::HostFixture {
protected:
    // Posts the form on a fresh client to the running host; the Cookie header is sent only when a
    // cookie is given, so an empty cookie makes a call with no session.
    static Reply callOn(const std::string &cls, const std::string &method, const httplib::Params &form,
                        const std::string &cookie = {}) {
        httplib::Client cli("127.0.0.1", host->port());
        patient(cli);
        httplib::Headers headers;
        if (!cookie.empty()) headers.emplace("Cookie", cookie);
        return toReply(cli.Post(("/rpc/" + cls + "/" + method).c_str(), headers, form));
    }
    static Reply ostmere(const std::string &method, const httplib::Params &form, const std::string &cookie = {}) {
        return callOn("Ostmere", method, form, cookie);
    }
    // The password is in the environment only for the logon check and is unset right after, so
    // later calls see none; the body must read True, and the reply's session cookie is returned.
    static std::string serverAdministrator() {
        qputenv("KESTROVA_SERVERADMINPASSWORD", "Root pw");
        const Reply admin = call("IsServerAdministrator", {{"Username", "admin"}, {"Password", "Root pw"}});
        qunsetenv("KESTROVA_SERVERADMINPASSWORD");
        EXPECT_EQ(admin.body, "True");
        return admin.cookie;
    }
};

TEST_F(OstmereRouteTest, TheClassIsFoundByNameOrProgIDAndItsOwnMethodsOnly) {
    // The class matches by name or by "ostmere.ostmere" in any case, and so does the method; an
    // unknown class, a method of another class, or an unknown method gives 404.
    const struct { const char *cls, *method; int status; } cases[] = {
        {"Ostmere", "GetTest", 200}, {"ostmere.ostmere", "gettest", 200}, {"Budget", "GetTest", 200},
        {"Nobody", "GetTest", 404},  {"Ostmere", "PadGetAccounts", 404},  {"Ostmere", "Nothing", 404},
    };
    for (const auto &c : cases) EXPECT_EQ(callOn(c.cls, c.method, {}).status, c.status) << c.cls << "/" << c.method;
    EXPECT_EQ(ostmere("GetTest", {}).body, "Die global test");
    EXPECT_EQ(ostmere("GetRegValue", {{"TheVar", "x"}}).body, "Test");
    // Budget's GetTest stays Budget's.
    EXPECT_NE(call("GetTest", {}).body, "Die global test");
}

TEST_F(OstmereRouteTest, TheDataFileListIsPublic) {
    const Reply r = ostmere("GetDataBasesSelect", {{"Profile", "DEMO"}});
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("<option selected value=\"demo\">demo</option> "), std::string::npos) << r.body;
    // "</select> " is 10 characters long, so its last position equals size minus 10 only when the
    // list ends with it.
    EXPECT_EQ(r.body.rfind("</select> "), r.body.size() - 10);
}

TEST_F(OstmereRouteTest, TheComputerNameAndTheDatabasePathAreForTheServerAdministrator) {
    const std::string fileAdmin = logon("other", "admin", "pw");
    // Both no session and a session of one data file's admin are refused with 403, and neither
    // reply may carry the DATAMAIN path.
    for (const std::string &cookie : {std::string(), fileAdmin})
        for (const char *method : {"GetTheComputerName", "GetDataBasesSelectTest"}) {
            const Reply r = ostmere(method, {{"Profile", "demo"}}, cookie);
            EXPECT_EQ(r.status, 403) << method;
            EXPECT_EQ(r.body.find("DATAMAIN"), std::string::npos) << method;
        }
    const std::string admin = serverAdministrator();
    const Reply path = ostmere("GetDataBasesSelectTest", {{"Profile", "demo"}}, admin);
    EXPECT_EQ(path.status, 200);
    EXPECT_EQ(QString::fromStdString(path.body), "appPath: " + GetAppPath(QStringLiteral("DataMain\\DATAMAIN.FDB")));
    EXPECT_EQ(ostmere("GetTheComputerName", {}, admin).status, 200);
}

TEST_F(OstmereRouteTest, AdvertisementsAreForSessionsOfTheirDataFile) {
    httplib::Server ads;
    std::string device;
    // Records each forwarded device parameter, so the checks can tell which call reached the
    // server last.
    ads.Post("/kvads/GetMobileAds.asp", [&](const httplib::Request &req, httplib::Response &res) {
        device = req.get_param_value("device");
        res.set_content("<p>an ad</p>", "text/html");
    });
    // Binding first gives a free port before serving starts; the wait loop keeps the first request
    // from racing the listen.
    const int port = ads.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { ads.listen_after_bind(); });
    while (!ads.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    qputenv("KESTROVA_ADSERVERADDRESS", "http://127.0.0.1:" + QByteArray::number(port));

    // Refused here: GetAds with no session, GetMobAd with no session, and GetMobAd naming demo
    // from a session of "other".
    EXPECT_EQ(ostmere("GetAds", {{"Device", "pc"}}).status, 403);
    EXPECT_EQ(ostmere("GetMobAd", {{"DataFromPath", "other"}, {"Device", "phone"}}).status, 403);
    const std::string cookie = logon("other", "admin", "pw");
    EXPECT_EQ(ostmere("GetMobAd", {{"DataFromPath", "demo"}, {"Device", "phone"}}, cookie).status, 403);
    const Reply mob = ostmere("GetMobAd", {{"DataFromPath", "other"}, {"Device", "phone"}}, cookie);
    EXPECT_EQ(mob.status, 200);
    EXPECT_EQ(mob.body, "<p>an ad</p>");
    EXPECT_EQ(device, "phone");
    const Reply ad = ostmere("GetAds", {{"Device", "pc"}}, cookie);
    EXPECT_EQ(ad.body, "<p>an ad</p>");
    EXPECT_EQ(device, "pc");

    // Once stopped and joined, nothing listens on the port, so the next GetAds cannot reach the
    // server.
    ads.stop();
    serving.join();
    // No server: the call fails inside the session with the reason.
    const Reply down = ostmere("GetAds", {{"Device", "pc"}}, cookie);
    // Unset right after the call and before the checks, so later tests run with no advertisement
    // server address.
    qunsetenv("KESTROVA_ADSERVERADDRESS");
    EXPECT_EQ(down.status, 500);
    EXPECT_NE(down.body.find("The advertisement server could not be reached"), std::string::npos) << down.body;
}

} // namespace
