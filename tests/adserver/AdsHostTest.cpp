// The advertisement server's routes over HTTP on 127.0.0.1.
#include "AdsFixture.h"
#include "AdsHost.h"
#include "ColumnWidths.h"
#include "Money.h"
#include "data/UserLogon.h"
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <httplib.h>
#include <map>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kv::test;

namespace {

class AdsHostTest : public AdsFixture {
protected:
    void SetUp() override {
        AdsFixture::SetUp();
        kv::adserver::AdsHostOptions o;
        o.port = 0;
        host = std::make_unique<kv::adserver::AdsHost>(o);
        host->start();
    }
    void TearDown() override {
        host.reset();
        AdsFixture::TearDown();
    }
    httplib::Client client() {
        httplib::Client c("127.0.0.1", host->port());
        c.set_read_timeout(60, 0);
        return c;
    }
    // A verified advertiser A1 (user "ann", password "pw") with the campaign
    // C1, signed in: the headers with its session's cookie.
    httplib::Headers signedIn() {
        advertiser(QStringLiteral("A1"), QStringLiteral("100"), QStringLiteral("ann"));
        db->execute(QStringLiteral("UPDATE ADVERTISER SET MPASSWORD = ?"), {HashExactPassword(QStringLiteral("pw"))});
        campaign(QStringLiteral("C1"), QStringLiteral("A1"));
        auto r = client().Post("/kvweb/ads/default.asp", "username=ann&password=pw", Form);
        EXPECT_TRUE(r && r->status == 302);
        const std::string set = r ? r->get_header_value("Set-Cookie") : std::string();
        return {{"Cookie", set.substr(0, set.find(';'))}};
    }
    static constexpr const char *Form = "application/x-www-form-urlencoded";
    std::unique_ptr<kv::adserver::AdsHost> host;
};

// What no reply may carry: the engine's words.
void expectPlainWords(const std::string &body, const std::string &what) {
    for (const char *engine : {"truncation", "Dynamic SQL", "arithmetic", "SQL error", "expected length"})
        EXPECT_EQ(body.find(engine), std::string::npos) << what << ": " << body;
}

} // namespace

TEST_F(AdsHostTest, DirectoryServerReportAndRedirect) {
    auto c = client();
    auto r = c.Get("/UpdateIP.asp?e=Ann%40X.org&p=8081&m=secret");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "Did not exist - Added Ann@X.org IP: 127.0.0.1 PORT:8081");
    // The short report (no p, no m) moves nothing.
    r = c.Get("/UpdateIP.asp?e=ann%40x.org");
    EXPECT_EQ(r->body, "Error: this e-mail address is registered by another computer");
    r = c.Get("/?e=ANN%40x.org");
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->get_header_value("Location"), "http://127.0.0.1:8081");
    // Under the directory server's folder as well.
    r = c.Get("/ip/UpdateIP.asp?e=ann%40x.org&p=9000&m=secret");
    EXPECT_EQ(r->body, "Existed - Update IP = 127.0.0.1");
    r = c.Get("/ip?e=ann%40x.org");
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->get_header_value("Location"), "http://127.0.0.1:9000");
    r = c.Get("/?e=nobody%40x.org");
    EXPECT_EQ(r->status, 404);
    EXPECT_EQ(r->body, "Error: No such email found");
}

TEST_F(AdsHostTest, ClickAndAdBlockRoutes) {
    advertiser(QStringLiteral("A1"));
    campaign(QStringLiteral("C1"), QStringLiteral("A1"));
    auto c = client();
    auto r = c.Post("/kvads/GetMobileAds.asp", "wh=1200&device=phone", "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->body.find("http://ads.test/kvweb/ads/ads/Update.asp?id=C1"), std::string::npos) << r->body;
    EXPECT_EQ(r->body.find("</body>"), std::string::npos);
    r = c.Get("/kvweb/ads/ads/Update.asp?id=C1");
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->get_header_value("Location"), "http://shop.example/buy");
    EXPECT_EQ(value(QStringLiteral("SELECT CLICKS FROM CAMPAIGNS")).toInt(), 1);
    r = c.Get("/kvweb/ads/ads/Update.asp?id=nope");
    EXPECT_EQ(r->status, 404);
}

TEST_F(AdsHostTest, AccessColumnAndHostGuard) {
    auto c = client();
    struct Case {
        const char *method;
        int status;
    } cases[] = {{"UpdateClick", 403},          {"GetAdvertiserSignup", 403}, {"GetForgotPassword", 403},
                 {"GetCampaigns", 403},         {"AddFunds", 403},            {"NoSuchMethod", 404},
                 {"AjaxGetCities", 200}};
    for (const Case &k : cases) {
        auto r = c.Post((std::string("/rpc/Ads/") + k.method).c_str(), "Councode=cape&country=ZA", "application/x-www-form-urlencoded");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, k.status) << k.method << " " << r->body;
    }
    auto byProgId = c.Post("/rpc/Velmquay.Ads/AjaxGetCities", "Councode=cape&country=ZA", "application/x-www-form-urlencoded");
    EXPECT_EQ(byProgId->body, "<table width=100%><tr><td>Cape Town</td></tr><tr><td></td></tr>");
    EXPECT_EQ(c.Post("/rpc/Budget/AjaxGetCities", "", "application/x-www-form-urlencoded")->status, 404);
    httplib::Headers evil{{"Host", "evil.example"}};
    auto r = c.Get("/?e=x%40y.org", evil);
    EXPECT_EQ(r->status, 403);
}

// An advertiser's way through the pages: sign up, confirm, sign in, make a
// campaign, see it listed; another session cannot reach it.
TEST_F(AdsHostTest, AdvertiserPagesWalk) {
    auto c = client();
    auto r = c.Post("/kvweb/ads/Signup.asp",
                    "fullname=Ann+Lee&email=ann%40x.test&phone=555&country=ZA&username=ann&mpassword=pa%2C+ss",
                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_NE(r->body.find("the confirmation e-mail could not be sent: no mail server is set"), std::string::npos) << r->body;
    const QString token = value(QStringLiteral("SELECT VERIFYTOKEN FROM ADVERTISER")).toString();
    r = c.Get(("/kvweb/Ads/Validate.asp?id=" + token.toStdString()).c_str());
    EXPECT_NE(r->body.find("Verification Successful - click to login"), std::string::npos);

    r = c.Post("/kvweb/ads/default.asp", "username=ann&password=wrong", "application/x-www-form-urlencoded");
    EXPECT_NE(r->body.find("Wrong user name or password"), std::string::npos);
    r = c.Post("/kvweb/ads/default.asp", "username=ann&password=pa%2C+ss", "application/x-www-form-urlencoded");
    EXPECT_EQ(r->status, 302);
    const std::string cookie = r->get_header_value("Set-Cookie").substr(0, r->get_header_value("Set-Cookie").find(';'));
    ASSERT_EQ(cookie.rfind("KVADS=", 0), 0u);
    httplib::Headers h{{"Cookie", cookie}};
    r = c.Get("/kvweb/ads/PadCampaignNew.asp?theaction=new", h);
    EXPECT_NE(r->body.find("name=\"headline\""), std::string::npos);
    r = c.Post("/kvweb/ads/Campaigns.asp", h,
               "theaction=new&adid=&name=Spring+sale&headline=Half+price&line1=All+shoes&website=shop.example&startdate=2025%2F01%2F01"
               "&enddate=2025%2F12%2F31&budgettotal=1%2C500.00&status=active",
               "application/x-www-form-urlencoded");
    EXPECT_NE(r->body.find(">Spring sale</a>"), std::string::npos) << r->body;
    EXPECT_NE(r->body.find("$1,500.00"), std::string::npos);
    EXPECT_EQ(value(QStringLiteral("SELECT BUDGETTOTAL FROM CAMPAIGNS")).value<kv::Money>(), kv::Money::fromInt(1500));
    // Without the session the pages send to the sign-in page, and the RPC refuses.
    r = c.Get("/kvweb/ads/Campaigns.asp");
    EXPECT_EQ(r->status, 302);
    r = c.Post("/rpc/Ads/GetCampaigns", "adverid=x", "application/x-www-form-urlencoded");
    EXPECT_EQ(r->status, 403);
    // Through the RPC the session's advertiser is used, whatever is posted.
    r = c.Post("/rpc/Ads/GetImageDirname", h, "adverid=..%2F..%2Fetc", "application/x-www-form-urlencoded");
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(QString::fromStdString(r->body),
              root->file(QStringLiteral("images/")) + value(QStringLiteral("SELECT ADVERID FROM ADVERTISER")).toString());
}

// An advertiser's picture is served by the one served-file rule: its own
// regular file, whole; never what a link leads to outside its folder (the
// system's files, the database), never a hard link of the data root's files,
// never a FIFO (which would hold the server's thread).
TEST_F(AdsHostTest, PicturesAreOnlyTheFoldersOwnRegularFiles) {
    const QString folder = root->file(QStringLiteral("images/A1"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QByteArray picture;
    for (int i = 0; picture.size() < 600000; ++i) picture += char(i * 7);
    QFile f(folder + QStringLiteral("/shop.png"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(picture);
    f.close();
    QFile ini(root->file(QStringLiteral("Kestrova.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Settings]\nSecret=1\n");
    ini.close();
    auto path = [&](const char *name) { return QFile::encodeName(folder + u'/' + QLatin1String(name)); };
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc/passwd"), folder + QStringLiteral("/passwd.png")));
    ASSERT_TRUE(QFile::link(dbFile(), folder + QStringLiteral("/ads.png")));
    ASSERT_EQ(::link(QFile::encodeName(dbFile()).constData(), path("hard.png").constData()), 0);
    ASSERT_EQ(::link(QFile::encodeName(ini.fileName()).constData(), path("ini.gif").constData()), 0);
    ASSERT_EQ(::mkfifo(path("pipe.jpg").constData(), 0600), 0);
    // An advertiser's folder that is itself a link leading out of the pictures' root.
    QTemporaryDir outside;
    QFile out(outside.path() + QStringLiteral("/shop.png"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("SECRET");
    out.close();
    ASSERT_TRUE(QFile::link(outside.path(), root->file(QStringLiteral("images/A2"))));

    auto c = client();
    {
        auto r = c.Get("/kvweb/ads/ads/A2/shop.png");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 404);
        EXPECT_EQ(r->body.find("SECRET"), std::string::npos);
    }
    for (const char *name : {"passwd.png", "ads.png", "hard.png", "ini.gif", "pipe.jpg", "none.png"}) {
        auto r = c.Get((std::string("/kvweb/ads/ads/A1/") + name).c_str());
        ASSERT_TRUE(r) << name;
        EXPECT_EQ(r->status, 404) << name;
        EXPECT_EQ(r->body, "Not found") << name;
    }
    auto r = c.Get("/kvweb/ads/ads/A1/shop.png");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
    EXPECT_TRUE(r->body == picture.toStdString()) << r->body.size();
    // Byte ranges as the web host answers them: merged, with the true size.
    r = c.Get("/kvweb/ads/ads/A1/shop.png", {{"Range", "bytes=10-19,15-29"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 206);
    EXPECT_EQ(r->get_header_value("Content-Range"), "bytes 10-29/" + std::to_string(picture.size()));
    EXPECT_TRUE(r->body == picture.mid(10, 20).toStdString());
}

// A request's value one character longer than the column it is bound to
// (the widths read from the database) is a value that cannot exist: each page
// answers it as its own "no such ...", or refuses it in plain words, never
// with 500 or the engine's words, and writes nothing.
TEST_F(AdsHostTest, OverLongValuesAnswerAsValuesThatDoNotExist) {
    const httplib::Headers h = signedIn();
    auto over = [&](const char *table, const char *column) {
        const int width = kv::db::textColumnWidths(*db, QLatin1String(table)).value(QLatin1String(column));
        EXPECT_GT(width, 0) << table << "." << column;
        return std::string(size_t(width + 1), 'x');
    };
    auto overEmail = [&](const char *table) { return over(table, "EMAIL").substr(7) + "%40x.test"; };
    const std::string adid = over("CAMPAIGNS", "ADID");
    struct Case {
        std::string what;
        bool post;
        std::string path, body;
        int status;
        std::string expected;
    };
    std::vector<Case> cases = {
        {"campaign form", false, "/kvweb/ads/PadCampaignNew.asp?theaction=edit&adid=" + adid, {}, 200, "Error: no such campaign"},
        {"campaign edit", true, "/kvweb/ads/Campaigns.asp", "theaction=edit&name=N&adid=" + adid, 200, "Error: no such campaign"},
        {"status filter", false, "/kvweb/ads/Campaigns.asp?mystatus=" + over("CAMPAIGNS", "STATUS"), {}, 200, "Error: no such campaign"},
        {"click", false, "/kvweb/ads/ads/Update.asp?id=" + adid, {}, 404, "No such ad"},
        {"upload form", false, "/kvweb/ads/Upload.asp?adid=" + adid, {}, 200, "<form"},
        {"sign-in", true, "/kvweb/ads/default.asp", "password=pw&username=" + over("ADVERTISER", "USERNAME"), 200,
         "Wrong user name or password"},
        {"sign-in call", true, "/rpc/Ads/CheckCredentials", "Password=pw&Username=" + over("ADVERTISER", "USERNAME"), 200, "false"},
        {"forgotten password", true, "/kvweb/ads/Forgot.asp", "email=" + overEmail("ADVERTISER"), 200, "Email account does not exist"},
        {"redirect", false, "/?e=" + overEmail("REDIRECT"), {}, 404, "Error: No such email found"},
        {"address report", false, "/UpdateIP.asp?e=a%40x.test&p=80&m=" + over("REDIRECT", "MACHID"), {}, 200,
         "Error: the computer identifier is longer than"},
        {"city suggestions", false, "/kvweb/ads/GetCities.asp?c=ZA&q=" + over("IPCITY", "CITY"), {}, 200, "No match found"},
    };
    for (const char *column : {"FULLNAME", "COMPANY", "PHONE", "DEPARTMENT", "DIVISION", "COUNTRY", "USERNAME", "PASSQUESTION"}) {
        // A new e-mail address each time: an address receives few mails an hour.
        std::map<std::string, std::string> fields{{"fullname", "F"}, {"email", std::string(column) + "%40x.test"}, {"company", "c"},
                                                  {"phone", "5"},    {"department", "d"},       {"division", "v"},
                                                  {"country", "ZA"}, {"username", "new"},       {"mpassword", "pw"},
                                                  {"passquestion", "q"}};
        fields[QString::fromLatin1(column).toLower().toStdString()] = over("ADVERTISER", column);
        std::string form;
        for (const auto &[name, v] : fields) form += (form.empty() ? "" : "&") + name + "=" + v;
        cases.push_back({std::string("sign-up ") + column, true, "/kvweb/ads/Signup.asp", form, 200, "characters"});
    }
    for (const char *column : {"NAME", "HEADLINE", "LINE1", "ADTYPE", "DEVICE", "BACKCOLOR", "DISTMEASURE", "TARGETCOUNTRY", "TARGETCITY"})
        cases.push_back({std::string("new campaign ") + column, true, "/kvweb/ads/Campaigns.asp",
                         "theaction=new&" + QString::fromLatin1(column).toLower().toStdString() + "=" + over("CAMPAIGNS", column), 200,
                         "is longer than"});

    auto c = client();
    for (const Case &k : cases) {
        auto r = k.post ? c.Post(k.path.c_str(), h, k.body, Form) : c.Get(k.path.c_str(), h);
        ASSERT_TRUE(r) << k.what;
        EXPECT_EQ(r->status, k.status) << k.what << ": " << r->body;
        EXPECT_NE(r->body.find(k.expected), std::string::npos) << k.what << ": " << r->body;
        expectPlainWords(r->body, k.what);
    }
    // The picture upload of a campaign that cannot exist.
    httplib::MultipartFormDataItems upload{{"adid", adid, "", ""}, {"image", "GIF89a", "p.gif", "image/gif"}};
    auto r = c.Post("/kvweb/ads/Upload.asp", h, upload);
    ASSERT_TRUE(r);
    EXPECT_NE(r->body.find("Error: no such campaign"), std::string::npos) << r->body;
    expectPlainWords(r->body, "upload");
    // The server administrator's methods.
    TAds admin;
    admin.ServerAdministrator = true;
    EXPECT_EQ(admin.AddFunds(QString::fromStdString(over("FUNDS", "ADVERID")), QStringLiteral("5"), QStringLiteral("r")),
              QStringLiteral("Error: no such advertiser"));
    EXPECT_EQ(admin.SetCampaignLimits(QString::fromStdString(adid), QStringLiteral("1"), QString()), QStringLiteral("Error: no such campaign"));
    EXPECT_TRUE(admin.AddFunds(QStringLiteral("A1"), QStringLiteral("5"), QString::fromStdString(over("FUNDS", "REFERENCE")))
                    .startsWith(QStringLiteral("Error: the reference is longer")));

    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM ADVERTISER")).toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM CAMPAIGNS")).toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM FUNDS")).toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT CLICKS FROM CAMPAIGNS")).toInt(), 0);
}

// A failed sign-in with a user name longer than its column counts like any
// other: the throttle slows the next ones.
TEST_F(AdsHostTest, OverLongUserNameSignInsAreCounted) {
    const std::string name(31, 'y');
    auto c = client();
    bool slowed = false;
    for (int i = 0; i < 12 && !slowed; ++i) {
        auto r = c.Post("/kvweb/ads/default.asp", "password=pw&username=" + name, Form);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        slowed = r->body.find("Too many failed sign-ins") != std::string::npos;
        if (!slowed) EXPECT_NE(r->body.find("Wrong user name or password"), std::string::npos) << r->body;
    }
    EXPECT_TRUE(slowed);
}

// A click is charged only on a campaign that is shown as an ad (active, of a
// verified advertiser with funds), and once per client address and campaign
// within the hour; every click still goes on to the web site.
TEST_F(AdsHostTest, ClicksAreChargedOncePerAddressAndOnlyOnShownCampaigns) {
    advertiser(QStringLiteral("A1"), QStringLiteral("100"));
    campaign(QStringLiteral("C1"), QStringLiteral("A1"));
    campaign(QStringLiteral("C2"), QStringLiteral("A1"), QStringLiteral("H"), 0, QStringLiteral("shop.example/buy"), QStringLiteral("paused"));
    advertiser(QStringLiteral("A2"), QStringLiteral("0"));
    campaign(QStringLiteral("C3"), QStringLiteral("A2"));
    advertiser(QStringLiteral("A3"), QStringLiteral("50"));
    db->execute(QStringLiteral("UPDATE ADVERTISER SET VERIFIED = 0 WHERE ADVERID = 'A3'"));
    campaign(QStringLiteral("C4"), QStringLiteral("A3"));
    auto c = client();
    for (const char *id : {"C1", "C1", "C2", "C3", "C4", "C1", "C2"}) {
        auto r = c.Get((std::string("/kvweb/ads/ads/Update.asp?id=") + id).c_str());
        ASSERT_TRUE(r) << id;
        EXPECT_EQ(r->status, 302) << id;
        EXPECT_EQ(r->get_header_value("Location"), "http://shop.example/buy") << id;
    }
    const struct {
        const char *adid;
        int clicks;
    } expected[] = {{"C1", 1}, {"C2", 0}, {"C3", 0}, {"C4", 0}};
    for (const auto &e : expected)
        EXPECT_EQ(value(QStringLiteral("SELECT CLICKS FROM CAMPAIGNS WHERE ADID = ?"), {QLatin1String(e.adid)}).toInt(), e.clicks) << e.adid;
    const struct {
        const char *adverid;
        kv::Money funds;
    } funds[] = {{"A1", kv::Money::fromScaled(9990, 2)}, {"A2", kv::Money()}, {"A3", kv::Money::fromInt(50)}};
    for (const auto &f : funds)
        EXPECT_EQ(value(QStringLiteral("SELECT FUNDSAVAIL FROM ADVERTISER WHERE ADVERID = ?"), {QLatin1String(f.adverid)}).value<kv::Money>(),
                  f.funds)
            << f.adverid;
    // A paused campaign made active again is charged for its next click: the
    // clicks made while it was paused were never charged, and took no room.
    db->execute(QStringLiteral("UPDATE CAMPAIGNS SET STATUS = 'active' WHERE ADID = 'C2'"));
    EXPECT_EQ(c.Get("/kvweb/ads/ads/Update.asp?id=C2")->status, 302);
    EXPECT_EQ(value(QStringLiteral("SELECT CLICKS FROM CAMPAIGNS WHERE ADID = 'C2'")).toInt(), 1);
}

// The hour's record of charged clicks keeps only campaigns that exist, and no
// flood of other keys drops a live entry: a full record charges no new click
// rather than charge one twice.
TEST_F(AdsHostTest, NoFloodOfClicksUndoesTheHoursLimit) {
    host.reset();
    kv::adserver::AdsHostOptions o;
    o.port = 0;
    o.limitKeys = 4;
    host = std::make_unique<kv::adserver::AdsHost>(o);
    host->start();
    advertiser(QStringLiteral("A1"), QStringLiteral("100"));
    for (const char *id : {"C1", "C2", "C3", "C4", "C5", "C6"}) campaign(QLatin1String(id), QStringLiteral("A1"));
    auto c = client();
    auto click = [&](const std::string &id) {
        auto r = c.Get(("/kvweb/ads/ads/Update.asp?id=" + id).c_str());
        return r ? r->status : 0;
    };
    ASSERT_EQ(click("C1"), 302);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(click("made-up-" + std::to_string(i)), 404) << i;
    EXPECT_EQ(click("C1"), 302);
    for (const char *id : {"C2", "C3", "C4", "C5", "C6", "C1"}) EXPECT_EQ(click(id), 302) << id;
    const struct {
        const char *adid;
        int clicks;
    } expected[] = {{"C1", 1}, {"C2", 1}, {"C3", 1}, {"C4", 1}, {"C5", 0}, {"C6", 0}};
    for (const auto &e : expected)
        EXPECT_EQ(value(QStringLiteral("SELECT CLICKS FROM CAMPAIGNS WHERE ADID = ?"), {QLatin1String(e.adid)}).toInt(), e.clicks)
            << e.adid;
}

// The hour's limit is kept by the campaign as stored, whatever blanks follow
// the id sent, and only for clicks charged: clicks on a paused or unfunded
// campaign take no room, so a first click on a funded campaign, from this
// address or a new one, is still charged with the record nearly full.
TEST_F(AdsHostTest, TheClickLimitIsKeptByTheStoredCampaignForChargedClicksOnly) {
    host.reset();
    kv::adserver::AdsHostOptions o;
    o.port = 0;
    o.limitKeys = 3;
    host = std::make_unique<kv::adserver::AdsHost>(o);
    host->start();
    advertiser(QStringLiteral("A1"), QStringLiteral("100"));
    for (const char *id : {"C1", "C4", "C5"}) campaign(QLatin1String(id), QStringLiteral("A1"));
    campaign(QStringLiteral("C2"), QStringLiteral("A1"), QStringLiteral("H"), 0, QStringLiteral("shop.example/buy"), QStringLiteral("paused"));
    advertiser(QStringLiteral("A2"), QStringLiteral("0"));
    campaign(QStringLiteral("C3"), QStringLiteral("A2"));
    auto click = [&](const char *from, const std::string &id) {
        return requestFrom(from, host->port(), "GET", "/kvweb/ads/ads/Update.asp?id=" + id).status;
    };
    ASSERT_EQ(click("127.0.0.1", "C1"), 302);
    for (const char *blanks : {"%20", "%20%20%20", ""}) {
        std::string many;
        for (int i = 0; i < 1000; ++i) many += "%20";
        EXPECT_EQ(click("127.0.0.1", std::string("C1") + blanks), 302) << blanks;
        EXPECT_EQ(click("127.0.0.1", "C1" + many), 302);
    }
    for (int i = 0; i < 20; ++i)
        for (const char *id : {"C2", "C3", "C2%20", "C3%20%20"}) ASSERT_EQ(click(i % 2 ? "127.0.0.1" : "127.0.0.2", id), 302) << id;
    EXPECT_EQ(click("127.0.0.1", "C4"), 302);
    EXPECT_EQ(click("127.0.0.2", "C5"), 302);
    const struct {
        const char *adid;
        int clicks;
    } expected[] = {{"C1", 1}, {"C2", 0}, {"C3", 0}, {"C4", 1}, {"C5", 1}};
    for (const auto &e : expected)
        EXPECT_EQ(value(QStringLiteral("SELECT CLICKS FROM CAMPAIGNS WHERE ADID = ?"), {QLatin1String(e.adid)}).toInt(), e.clicks)
            << e.adid;
    EXPECT_EQ(value(QStringLiteral("SELECT FUNDSAVAIL FROM ADVERTISER WHERE ADVERID = 'A1'")).value<kv::Money>(),
              kv::Money::fromScaled(9970, 2));
}

// Over-long values at any length: the sign-in answers as for any wrong name,
// the method call as for any name that is no one's; never a failure.
TEST_F(AdsHostTest, ValuesLongerThanAnyFieldAnswerAsOverLongOnes) {
    advertiser(QStringLiteral("A1"), QStringLiteral("100"), QStringLiteral("ann"));
    auto c = client();
    const auto shortOne = c.Post("/rpc/Ads/CheckCredentials", "Username=" + std::string(31, 'y') + "&Password=pw", Form);
    ASSERT_TRUE(shortOne);
    for (const size_t n : {size_t(33000), size_t(400000)}) {
        SCOPED_TRACE(n);
        const std::string name(n, 'y');
        // As multipart forms: the library refuses URL-encoded ones this long (413).
        auto r = c.Post("/kvweb/ads/default.asp", httplib::MultipartFormDataItems{{"username", name, "", ""}, {"password", "pw", "", ""}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_NE(r->body.find("Wrong user name or password"), std::string::npos) << r->body.substr(0, 300);
        auto m = c.Post("/rpc/Ads/CheckCredentials", httplib::MultipartFormDataItems{{"Username", name, "", ""}, {"Password", "pw", "", ""}});
        // As a URL-encoded form it is too large, said in plain words.
        auto encoded = c.Post("/kvweb/ads/default.asp", "password=pw&username=" + name, Form);
        ASSERT_TRUE(encoded);
        EXPECT_EQ(encoded->status, 413);
        EXPECT_NE(encoded->body.find("The request is too large"), std::string::npos) << encoded->body;
        ASSERT_TRUE(m);
        EXPECT_EQ(m->status, shortOne->status);
        EXPECT_EQ(m->body, shortOne->body);
        expectPlainWords(m->body, "CheckCredentials");
    }
}

// Mails cost: a client address is sent at most 10 an hour (sign-ups and
// forgotten passwords together), an e-mail address receives at most 3. Only
// a mail sent counts: a refused request, or one whose mail does not go out,
// spends nothing, so that nobody can lock another's address out. A temporary
// password within its lifetime is not replaced (the same reply, no new mail,
// the stored one unchanged).
TEST_F(AdsHostTest, OnlyMailsSentAreLimited) {
    advertiser(QStringLiteral("A1"), QStringLiteral("100"), QStringLiteral("ann"));
    auto c = client();
    auto forgot = [&](const char *email) { return c.Post("/kvweb/ads/Forgot.asp", std::string("email=") + email, Form); };
    auto signup = [&](const std::string &email, bool whole = true) {
        return c.Post("/kvweb/ads/Signup.asp",
                      std::string("fullname=F&country=ZA&mpassword=pw&username=") + email.substr(0, email.find('%')) +
                          (whole ? "&phone=5" : "") + "&email=" + email,
                      Form);
    };
    // No mail server: nothing is sent, so nothing counts.
    for (int i = 0; i < 12; ++i) {
        auto r = signup("nomail" + std::to_string(i) + "%40x.test");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << i;
        EXPECT_NE(r->body.find("the confirmation e-mail could not be sent"), std::string::npos) << r->body;
    }

    QTemporaryDir mailDir;
    QProcess smtp;
    smtp.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(KV_SMTP_SERVER), mailDir.path()});
    ASSERT_TRUE(smtp.waitForStarted(kv::test::ChildWaitMs) && smtp.waitForReadyRead(kv::test::ChildWaitMs));
    const QByteArray smtpPort = smtp.readLine().trimmed();
    qputenv("KESTROVA_ADSSMTPHOST", "127.0.0.1");
    qputenv("KESTROVA_ADSSMTPPORT", smtpPort);
    struct Unset {
        ~Unset() {
            qunsetenv("KESTROVA_ADSSMTPHOST");
            qunsetenv("KESTROVA_ADSSMTPPORT");
        }
    } unset;
    auto mailsTo = [&](const QString &to) {
        int n = 0;
        for (const QString &f : QDir(mailDir.path()).entryList({QStringLiteral("*.json")})) {
            QFile j(mailDir.path() + u'/' + f);
            j.open(QIODevice::ReadOnly);
            n += to.isEmpty() || j.readAll().contains(("\"" + to + "\"").toUtf8());
        }
        return n;
    };

    // Refused sign-ups naming someone's address send nothing and lock nobody out.
    for (int i = 0; i < 4; ++i) {
        auto r = signup("owner%40x.test", false);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_NE(r->body.find("Some fields are missing"), std::string::npos) << r->body;
    }
    auto r = signup("owner%40x.test");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->body.find("A confirmation e-mail has been sent to owner@x.test"), std::string::npos) << r->body;
    EXPECT_EQ(mailsTo(QStringLiteral("owner@x.test")), 1);

    // An address receives three; a pending temporary password sends no new one.
    r = forgot("A1%40x.test");
    EXPECT_NE(r->body.find("A temporary password has been sent to A1@x.test."), std::string::npos) << r->body;
    const QString pending = value(QStringLiteral("SELECT TEMPPASSWORD FROM ADVERTISER WHERE ADVERID = 'A1'")).toString();
    ASSERT_FALSE(pending.isEmpty());
    for (int i = 0; i < 3; ++i) {
        r = forgot("a1%40x.test");
        EXPECT_EQ(r->status, 200);
        EXPECT_NE(r->body.find("A temporary password has been sent to a1@x.test."), std::string::npos) << r->body;
    }
    EXPECT_EQ(value(QStringLiteral("SELECT TEMPPASSWORD FROM ADVERTISER WHERE ADVERID = 'A1'")).toString(), pending);
    for (int i = 0; i < 2; ++i) {
        db->execute(QStringLiteral("UPDATE ADVERTISER SET TEMPPASSWORD = NULL WHERE ADVERID = 'A1'"));
        EXPECT_EQ(forgot("A1%40X.test")->status, 200);
    }
    db->execute(QStringLiteral("UPDATE ADVERTISER SET TEMPPASSWORD = NULL WHERE ADVERID = 'A1'"));
    r = forgot("a1%40x.test");
    EXPECT_EQ(r->status, 429);
    EXPECT_NE(r->body.find("Too many requests"), std::string::npos) << r->body;
    EXPECT_EQ(mailsTo(QStringLiteral("A1@x.test")) + mailsTo(QStringLiteral("A1@X.test")), 3);

    // The client's ten: four sent so far.
    int sent = 0;
    for (int i = 0; i < 8; ++i) {
        r = signup("u" + std::to_string(i) + "%40x.test");
        ASSERT_TRUE(r);
        if (r->status == 200) ++sent;
        else EXPECT_EQ(r->status, 429);
    }
    EXPECT_EQ(sent, 6);
    EXPECT_EQ(mailsTo(QString()), 10);
    smtp.kill();
    smtp.waitForFinished();
}

// A temporary password whose mail the mail server refused is taken back:
// nothing stays pending that its owner never received, and the next request
// is not answered as pending but makes and sends a new one.
TEST_F(AdsHostTest, ATemporaryPasswordNotSentIsWithdrawn) {
    advertiser(QStringLiteral("A1"), QStringLiteral("100"), QStringLiteral("ann"));
    QTemporaryDir mailDir;
    struct Sink {
        QProcess process;
        ~Sink() {
            process.kill();
            process.waitForFinished();
            qunsetenv("KESTROVA_ADSSMTPHOST");
            qunsetenv("KESTROVA_ADSSMTPPORT");
        }
    };
    // A mail sink on 127.0.0.1; refusing, it refuses the advertiser's address.
    auto startSink = [&](Sink &sink, bool refusing) {
        QStringList args{QStringLiteral(KV_SMTP_SERVER), mailDir.path()};
        if (refusing) args << QStringLiteral("--refuse") << QStringLiteral("A1@x.test");
        sink.process.start(QStringLiteral("/usr/bin/python3"), args);
        ASSERT_TRUE(sink.process.waitForStarted(kv::test::ChildWaitMs) && sink.process.waitForReadyRead(kv::test::ChildWaitMs));
        qputenv("KESTROVA_ADSSMTPHOST", "127.0.0.1");
        qputenv("KESTROVA_ADSSMTPPORT", sink.process.readLine().trimmed());
    };
    auto c = client();
    auto forgot = [&] { return c.Post("/kvweb/ads/Forgot.asp", "email=A1%40x.test", Form); };
    const QString temp = QStringLiteral("SELECT COALESCE(TEMPPASSWORD, '') || '|' || COALESCE(CAST(TEMPEXPIRES AS VARCHAR(30)), '') "
                                        "FROM ADVERTISER WHERE ADVERID = 'A1'");
    {
        Sink refusing;
        startSink(refusing, true);
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            auto r = forgot();
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, 200);
            EXPECT_NE(r->body.find("The temporary password could not be sent: "), std::string::npos) << r->body;
            EXPECT_EQ(value(temp).toString(), QStringLiteral("|"));
        }
    }
    Sink sink;
    startSink(sink, false);
    auto r = forgot();
    ASSERT_TRUE(r);
    EXPECT_NE(r->body.find("A temporary password has been sent to A1@x.test."), std::string::npos) << r->body;
    EXPECT_TRUE(value(temp).toString().startsWith(u'$')) << value(temp).toString().toStdString();
    EXPECT_EQ(QDir(mailDir.path()).entryList({QStringLiteral("*.json")}).size(), 1);
}

// Several addresses holding every connection their share allows, kept alive
// and idle or halfway through a head, leave the server free for a client from
// another address; a head it refuses gets one answer and ends the connection.
TEST_F(AdsHostTest, AddressesHoldingTheirSharesStarveNoOne) {
    host.reset();
    kv::adserver::AdsHostOptions o;
    o.port = 0;
    o.keepAliveSeconds = 600; // nothing is closed for its time during the test
    o.requestSeconds = 600;
    host = std::make_unique<kv::adserver::AdsHost>(o);
    host->start();
    const std::string get = "GET /kvweb/ads/ads/Update.asp?id=nope HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const std::string halfHead = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    std::vector<int> held;
    for (int a = 2; a <= 6; ++a) { // 5 x 64 connections: more than the server's 256 threads
        const std::string from = "127.0.0." + std::to_string(a);
        for (int i = 0; i < o.connectionsPerClient; ++i) {
            const int fd = connectFrom(from.c_str(), host->port());
            ASSERT_GE(fd, 0);
            held.push_back(fd);
            if (i % 2 == 0) ASSERT_EQ(exchangeRaw(fd, get, 60000).status, 404) << from << " " << i;
            else ASSERT_EQ(::send(fd, halfHead.data(), halfHead.size(), MSG_NOSIGNAL), ssize_t(halfHead.size()));
        }
    }
    EXPECT_EQ(requestFrom("127.0.0.9", host->port(), "GET", "/kvweb/ads/ads/Update.asp?id=nope").status, 404);

    const int fd = connectFrom("127.0.0.9", host->port());
    bool closed = false;
    const std::string got =
        sendAndReadToEnd(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: " + std::string(9000, 'a') + "\r\n\r\n" + get,
                         closed, 60000);
    ::close(fd);
    EXPECT_EQ(answersIn(got), 1) << got.substr(0, 400);
    EXPECT_EQ(std::atoi(got.c_str() + 9), 431);
    EXPECT_TRUE(closed);
    for (int h : held) ::close(h);
}
