// Ad serving, clicks and the directory server's redirect table on a real
// ADS.FDB.
#include "AdsFixture.h"
#include "AdsRules.h"
#include <thread>

using namespace kv::test;

namespace {

// Adds nothing to AdsFixture, so every test below starts from the fixture's fresh data root and
// database, and no campaign or click carries over between tests.
class AdServingTest : public AdsFixture {};

// One UpdateIP call: its four arguments as UTF-8, the exact reply expected, and what RedirectTo
// gives for the mixed-case spelling once that call is done.
struct ReportCase {
    const char *ip, *email, *port, *machid;
    const char *answer;
    const char *redirect; // RedirectTo of "Ann@X.org" afterwards
};

} // namespace

// One e-mail address reported in turn, each row seeing what the rows before it
// stored: only the computer that registered the address moves it.
TEST_F(AdServingTest, AddressReportsAndRedirects) {
    // Traced in order: the first four rows are refused, so no row exists and the redirect stays
    // unknown; the fifth stores the address with port "undefined", which redirects to port 8080;
    // the sixth, in other case, matches the same row and sets 8081; the seventh's "undefined" port
    // keeps 8081; a different or missing computer id is refused; an IPv6 address redirects in
    // brackets; an empty address, e-mail or computer id changes nothing.
    const ReportCase cases[] = {
        {"10.0.0.1", "Ann@X.org", "undefined", "undefined",
         "Error: the first report of an e-mail address must identify its computer", "Error: No such email found"},
        {"10.0.0.1", "Ann@X.org", "80@evil.example/", "m1", "Error: the port must be a whole number from 1 to 65535",
         "Error: No such email found"},
        {"10.0.0.1", "Ann@X.org", "70000", "m1", "Error: the port must be a whole number from 1 to 65535",
         "Error: No such email found"},
        {"not-an-ip", "Ann@X.org", "8081", "m1", "Error: not an IP address", "Error: No such email found"},
        {"10.0.0.1", "Ann@X.org", "undefined", "m1", "Did not exist - Added Ann@X.org IP: 10.0.0.1 PORT:undefined",
         "http://10.0.0.1:8080"},
        {"10.0.0.2", "ann@x.ORG", "8081", "m1", "Existed - Update IP = 10.0.0.2", "http://10.0.0.2:8081"},
        {"10.0.0.3", "ann@x.org", "undefined", "m1", "Existed - Update IP = 10.0.0.3", "http://10.0.0.3:8081"},
        {"6.6.6.6", "ann@x.org", "80", "other", "Error: this e-mail address is registered by another computer",
         "http://10.0.0.3:8081"},
        {"6.6.6.6", "ann@x.org", "80", "undefined", "Error: this e-mail address is registered by another computer",
         "http://10.0.0.3:8081"},
        {"::1", "ann@x.org", "9000", "m1", "Existed - Update IP = ::1", "http://[::1]:9000"},
        {"", "ann@x.org", "80", "m1", "IP does not exist", "http://[::1]:9000"},
        {"10.0.0.9", "", "80", "m1", "Email account does not exist", "http://[::1]:9000"},
        {"10.0.0.9", "ann@x.org", "80", "", "Email account does not exist", "http://[::1]:9000"},
    };
    // A new TAds per row, so only the database carries one row's result into the next; moving a
    // row changes the expected answers of the rows after it.
    for (const ReportCase &c : cases) {
        TAds ads;
        EXPECT_EQ(ads.UpdateIP(QString::fromUtf8(c.ip), QString::fromUtf8(c.email), QString::fromUtf8(c.port),
                               QString::fromUtf8(c.machid)),
                  QString::fromUtf8(c.answer))
            << c.ip << " " << c.port << " " << c.machid;
        // Looked up with the first report's spelling on yet another TAds, while the row is stored
        // lower-cased, so the lookup must ignore case.
        EXPECT_EQ(TAds().RedirectTo(QStringLiteral("Ann@X.org")), QString::fromUtf8(c.redirect)) << c.ip << " " << c.port;
    }
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM REDIRECT")).toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT EMAIL FROM REDIRECT")).toString(), QStringLiteral("ann@x.org"));
}

// Every click of 8 writers at once is counted, and FUNDSAVAIL is exactly the
// funds less the price of all of them.
TEST_F(AdServingTest, ConcurrentClicksAreAllCounted) {
    // Pooling is on only while the writer threads run, and is switched off after all of them are
    // joined; TearDown also releases pooled connections.
    kv::db::Connection::setPooling(true);
    advertiser(QStringLiteral("A1"), QStringLiteral("500"));
    campaign(QStringLiteral("C1"), QStringLiteral("A1"));
    campaign(QStringLiteral("C2"), QStringLiteral("A1"));
    // 8 writers of 200 clicks make 1,600 clicks in all.
    constexpr int Writers = 8, Clicks = 200;
    std::vector<std::thread> writers;
    std::atomic<int> wrong{0};
    for (int w = 0; w < Writers; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < Clicks; ++i) {
                // Most clicks on one campaign; every eighth on the other, so
                // that the advertiser's total meets clicks of both.
                const QString adid = i % 8 == w ? QStringLiteral("C2") : QStringLiteral("C1");
                try {
                    // A wrong target and an exception both count as wrong; catching inside the
                    // thread matters, because an exception leaving a std::thread's function ends
                    // the process through std::terminate.
                    if (TAds().UpdateClick(adid) != QLatin1String("http://shop.example/buy")) ++wrong;
                } catch (const std::exception &) {
                    ++wrong;
                }
            }
        });
    for (auto &t : writers) t.join();
    kv::db::Connection::setPooling(false);
    EXPECT_EQ(wrong.load(), 0);
    // Any click lost under contention would show as a sum below 1,600.
    EXPECT_EQ(value(QStringLiteral("SELECT SUM(CLICKS) FROM CAMPAIGNS")).toInt(), Writers * Clicks);
    // ClickPrice() is 0.10, as FormatMoney(-ClickPrice()) gives "-$0.10" below, so 500 - 0.10 ×
    // 1,600 must leave exactly 340.
    EXPECT_EQ(value(QStringLiteral("SELECT FUNDSAVAIL FROM ADVERTISER")).value<kv::Money>(),
              kv::Money::fromInt(500) - ClickPrice() * (Writers * Clicks));
}

TEST_F(AdServingTest, ClickOnUnknownOrUnsafeCampaignChangesNothingOrSendsNowhere) {
    advertiser(QStringLiteral("A1"));
    // The site "evil.example@x" is written straight into the table; IsValidWebsite rejects it, as
    // the rules test below shows.
    campaign(QStringLiteral("C1"), QStringLiteral("A1"), QStringLiteral("H"), 0, QStringLiteral("evil.example@x"));
    EXPECT_EQ(TAds().UpdateClick(QStringLiteral("nope")), QStringLiteral("http://"));
    EXPECT_EQ(value(QStringLiteral("SELECT FUNDSAVAIL FROM ADVERTISER")).value<kv::Money>(), kv::Money::fromInt(100));
    // A web site that is no host[/path] (stored before the rule) is no target.
    EXPECT_EQ(TAds().UpdateClick(QStringLiteral("C1")), QStringLiteral("http://"));
}

// Hostile texts are escaped, and no weight (negative, the largest integer)
// stops the ad block.
TEST_F(AdServingTest, AdBlockEscapesAndSurvivesAnyWeight) {
    advertiser(QStringLiteral("A1"));
    // Weights -5 and the largest int: ClampWeight maps them to 0 and MaxWeight, as the rules test
    // checks.
    campaign(QStringLiteral("C1"), QStringLiteral("A1"), QStringLiteral("<script>x</script>"), -5);
    campaign(QStringLiteral("C2"), QStringLiteral("A1"), QStringLiteral("Big"), 2147483647);
    // Only the request variables are given, with device=desktop; the desktop block shows both
    // campaigns.
    const QString block = TAds().GetAds({}, vars({"device=desktop"}), {}, {});
    EXPECT_TRUE(block.contains(QStringLiteral("&lt;script&gt;x&lt;/script&gt;"))) << block.toStdString();
    EXPECT_FALSE(block.contains(QStringLiteral("<script>")));
    EXPECT_TRUE(block.contains(QStringLiteral(">Big</a>")));
    EXPECT_TRUE(block.endsWith(QStringLiteral("</table></body></html>")));
    // Each campaign was shown once, so serving the block itself wrote two impressions.
    EXPECT_EQ(value(QStringLiteral("SELECT SUM(IMPRESSIONS) FROM CAMPAIGNS")).toInt(), 2);
}

// The whole block of one campaign on a phone: the style block, the sponsor
// row, one ad and no closing body.
TEST_F(AdServingTest, PhoneBlockText) {
    advertiser(QStringLiteral("A1"));
    campaign(QStringLiteral("C1"), QStringLiteral("A1"), QStringLiteral("Head & co"));
    campaign(QStringLiteral("C2"), QStringLiteral("A1"));
    const QString block = TAds().GetAds({}, vars({"device=phone"}), {}, {});
    // The phone block carries one of the two campaigns and the test does not fix which, so it
    // reads the id back from the block and expects the matching headline.
    const QString adid = block.contains(QStringLiteral("id=C1")) ? QStringLiteral("C1") : QStringLiteral("C2");
    // C1's headline "Head & co" must appear escaped as "Head &amp; co"; C2 has the fixture's
    // default "Head".
    const QString head = adid == QLatin1String("C1") ? QStringLiteral("Head &amp; co") : QStringLiteral("Head");
    const QString a = QStringLiteral("class=tdtop href=\"http://ads.test/kvweb/ads/ads/Update.asp?id=%1\">").arg(adid);
    EXPECT_TRUE(block.startsWith(QStringLiteral("<style>p ")));
    // The expected tail, exact to the byte: the sponsor row with "Your ad here", the headline
    // link, the web site shown as a link, a link with no text in the 125-wide cell, then LINE1
    // "Line one", and no </body></html>, unlike the desktop block.
    EXPECT_TRUE(block.endsWith(
        QStringLiteral("<table width=100% border=\"0\" cclass=TTab><tr><td><table width=100% border=0><tr><td bgcolor=\"#F2F2F2\">"
                       "<bold>Sponsored</bold></td><td bgcolor=\"#F2F2F2\" style=\"text-align:right\"><a  target=\"_blank\" "
                       "href=\"http://ads.test/kvweb/ads\">Your ad here</a></td></tr></table></td></tr><tr><td height=130>"
                       "<table border=\"0\" width=\"100%\" height=\"130\"><tr><td colspan=\"2\"><a target=\"_blank\" "
                       "style=\"color:#111111;font-weight:bold;\" ") +
        a + head +
        QStringLiteral("</a><br><a target=\"_blank\" style=\"color:#555555;font-weight:bold;\" ") + a +
        QStringLiteral("shop.example/buy</a></td></tr><tr><td width=\"125\"><a target=\"_blank\" "
                       "style=\"color:#111111;;font-weight:normal;\" ") +
        a + QStringLiteral("</a></td><td valign=\"top\"><a target=\"_blank\" style=\"color:#111111;;font-weight:normal;\" ") + a +
        QStringLiteral("Line one</a></td></tr></table>\t<hr size=1 color=#CCCCCC>\t</td></tr></table>")))
        << block.toStdString();
}

// Each campaign fails one condition for being served. A1 has no funds and A2 is not verified. C3's
// status "Active" differs in case from the "active" that served campaigns carry, and C4 is paused.
// So the block is only the style text and an empty table.
TEST_F(AdServingTest, NoAdsWithoutFundsVerificationOrActiveStatus) {
    advertiser(QStringLiteral("A1"), QStringLiteral("0"));
    campaign(QStringLiteral("C1"), QStringLiteral("A1"));
    advertiser(QStringLiteral("A2"));
    // advertiser() always writes VERIFIED = 1, so taking verification away needs a direct update.
    db->execute(QStringLiteral("UPDATE ADVERTISER SET VERIFIED = 0 WHERE ADVERID = 'A2'"));
    campaign(QStringLiteral("C2"), QStringLiteral("A2"));
    advertiser(QStringLiteral("A3"));
    campaign(QStringLiteral("C3"), QStringLiteral("A3"), QStringLiteral("H"), 0, QStringLiteral("a.example"), QStringLiteral("Active"));
    campaign(QStringLiteral("C4"), QStringLiteral("A3"), QStringLiteral("H"), 0, QStringLiteral("a.example"), QStringLiteral("paused"));
    EXPECT_EQ(TAds().GetAds({}, vars({"device=pad"}), {}, {}),
              QStringLiteral("<style>p            { font-family: Arial; font-size: 12px }body         { font-family: "
                                 "Arial; font-size: 12px }.TTab         { border: 1px solid #C0C0C0 }TD         { "
                                 "font-family: Arial; font-size: 11px }.tdtop       { font-family: Arial; font-size: "
                                 "11px; color: #3B59BA; font-weight: bold; text-decoration:none }.tdmid       { "
                                 "font-family: Arial; font-size: 11px; color: #AAAAAA;  text-decoration:none }.tdbot     "
                                 "  { font-family: Arial; font-size: 11px; color: #111111;  text-decoration:none "
                                 "}</style><table width=100% border=\"0\" cclass=TTab></table>"));
}

// The case of the text and of the country code does not matter. Two matches come in alphabetical
// order here, each list ends with an empty row, and no match answers plain text.
TEST_F(AdServingTest, CitySuggestions) {
    EXPECT_EQ(TAds().AjaxGetCities(QStringLiteral("new yORK"), QStringLiteral("us")),
              QStringLiteral("<table width=100%><tr><td>New York</td></tr><tr><td></td></tr>"));
    EXPECT_EQ(TAds().AjaxGetCities(QStringLiteral("new"), QStringLiteral("US")),
              QStringLiteral("<table width=100%><tr><td>New Orleans</td></tr><tr><td>New York</td></tr><tr><td></td></tr>"));
    EXPECT_EQ(TAds().AjaxGetCities(QStringLiteral("x"), QStringLiteral("ZA")), QStringLiteral("No match found"));
}

// Accepted sites are host[/path]; rejected ones include a bare name such as localhost, an @, a
// port, a scheme, a backslash, a space, a leading // and a leading hyphen. RateText gives a
// percentage to two places (1 of 3 is 33.33, 2 of 3 rounds to 66.67) and 0.00 when the divisor is
// zero.
TEST(AdsRulesTest, WebsitesWeightsPortsAndRates) {
    for (const char *ok : {"shop.example", "shop.example/a/b?x=1", "a-b.example.org/"})
        EXPECT_TRUE(IsValidWebsite(QString::fromUtf8(ok))) << ok;
    for (const char *bad : {"", "localhost", "evil.example@x", "x.example:80", "http://x.example", "x.example\\y",
                            "x.example/a b", "//x.example", "-x.example"})
        EXPECT_FALSE(IsValidWebsite(QString::fromUtf8(bad))) << bad;
    EXPECT_EQ(ClampWeight(-5), 0);
    EXPECT_EQ(ClampWeight(2147483647), MaxWeight);
    EXPECT_EQ(RateText(1, 3), QStringLiteral("33.33"));
    EXPECT_EQ(RateText(2, 3), QStringLiteral("66.67"));
    EXPECT_EQ(RateText(5, 0), QStringLiteral("0.00"));
    // FormatMoney groups thousands with commas and puts the minus sign before the dollar sign.
    EXPECT_EQ(FormatMoney(kv::Money::fromInt(1500)), QStringLiteral("$1,500.00"));
    EXPECT_EQ(FormatMoney(-ClickPrice()), QStringLiteral("-$0.10"));
}

TEST(AdsReadersTest, WholeNamesAndWholeValues) {
    // mydevice comes before device, so a reader that matched name endings would return phone; the
    // commas inside values must not split them.
    const QString packed = vars({"mydevice=phone", "device=pad", "company=Smith, Jones and Co", "budget=1,500.00"});
    // Both readers must agree here, since each whole name occurs once.
    for (auto read : {&ReadRequestVar, &ReadRequestVarLast}) {
        EXPECT_EQ(read(QStringLiteral("device"), packed), QStringLiteral("pad"));
        EXPECT_EQ(read(QStringLiteral("company"), packed), QStringLiteral("Smith, Jones and Co"));
        EXPECT_EQ(read(QStringLiteral("budget"), packed), QStringLiteral("1,500.00"));
        // A name found only as the tail of other names gives a null QString.
        EXPECT_EQ(read(QStringLiteral("vice"), packed), QString());
    }
}

// Ad blocks at once each count their impressions, whatever order their
// campaigns come in.
TEST_F(AdServingTest, ConcurrentAdBlocksCountEveryImpression) {
    kv::db::Connection::setPooling(true);
    advertiser(QStringLiteral("A1"));
    // Five campaigns with weights 7 to 35 in steps of 7.
    for (int i = 1; i <= 5; ++i) campaign(QStringLiteral("C%1").arg(i), QStringLiteral("A1"), QStringLiteral("H"), i * 7);
    constexpr int Writers = 8, Blocks = 25;
    std::vector<std::thread> writers;
    std::atomic<int> failed{0};
    // The mutex guards firstError, which keeps only the first exception text for the failure
    // message.
    std::mutex m;
    QString firstError;
    for (int w = 0; w < Writers; ++w)
        writers.emplace_back([&] {
            for (int i = 0; i < Blocks; ++i) {
                try {
                    TAds().GetAds({}, vars({"device=pad"}), {}, {});
                } catch (const std::exception &e) {
                    std::lock_guard lock(m);
                    if (firstError.isEmpty()) firstError = QString::fromUtf8(e.what());
                    ++failed;
                }
            }
        });
    for (auto &t : writers) t.join();
    kv::db::Connection::setPooling(false);
    EXPECT_EQ(failed.load(), 0) << firstError.toStdString();
    // 8 writers × 25 blocks × 5 campaigns = 1,000: every block on a pad shows all five, and no
    // concurrent impression update may be lost.
    EXPECT_EQ(value(QStringLiteral("SELECT SUM(IMPRESSIONS) FROM CAMPAIGNS")).toInt(), Writers * Blocks * 5);
}
