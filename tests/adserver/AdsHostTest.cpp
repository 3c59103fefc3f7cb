// The advertisement server's routes over HTTP on 127.0.0.1.
#include "AdsFixture.h"
#include "AdsHost.h"
#include <httplib.h>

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
    httplib::Headers evil{{"Host", "evil.example"}};
    auto r = c.Get("/?e=x%40y.org", evil);
    EXPECT_EQ(r->status, 403);
}
