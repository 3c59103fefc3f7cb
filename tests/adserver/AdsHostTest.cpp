// The advertisement server's routes over HTTP on 127.0.0.1.
#include "AdsFixture.h"
#include "AdsHost.h"
#include "Money.h"
#include <QFile>
#include <httplib.h>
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
    std::unique_ptr<kv::adserver::AdsHost> host;
};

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

    auto c = client();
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
}
