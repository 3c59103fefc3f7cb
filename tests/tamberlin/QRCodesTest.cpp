// QR-code images (decoded back with zbarimg when it is installed) and the
// house advertisements with their click counts.
#include "finance/ExportFiles.h"
#include "WebFixture.h"
#include "interface/uQRCodes.h"
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <thread>

using namespace kv::test;

namespace {

// The text of the QR code in the PNG file, or none when zbarimg is missing.
std::optional<QString> decodeQR(const QString &file) {
    // The decoder is looked up on the PATH at every call, and an empty path means it is absent.
    // Callers turn the resulting nullopt into a skipped test, not a failure.
    const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbar.isEmpty()) return std::nullopt;
    QProcess p;
    p.start(zbar, {QStringLiteral("--raw"), QStringLiteral("-q"), file});
    // Waits at most 30 seconds and never reads the exit code. Only the printed text is compared,
    // after trimming removes the line break that --raw leaves after the payload.
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The files the reply's images link to, in order.
QStringList imageFiles(const QString &dataFile, const QString &reply) {
    QStringList files;
    // Captures the file name after /files/ in each img tag. The pattern is static, so it is
    // compiled once. globalMatch yields matches in reply order, which is the order the tests index
    // into.
    static const QRegularExpression img(QStringLiteral("<img src=\"/files/([^\"]+)\">"));
    // Each captured name is turned into a path by ExistingExportFile for this data file. The tests
    // assert every entry is non-empty before reading it as an image.
    for (auto it = img.globalMatch(reply); it.hasNext();) files << ExistingExportFile(dataFile, it.next().captured(1));
    return files;
}

class QRCodes : public ::testing::Test {
protected:
    // Every test in this fixture writes its PNG files into the export folder of the data file
    // "shop", which pngCount reads.
    void SetUp() override { web.addDataFile(QStringLiteral("shop"), 1033); }
    // Counts only .png files directly in the export folder. Comparing counts before and after a
    // call shows how many images it wrote, however many the reply links to.
    int pngCount() {
        return QDir(ExportFolder(QStringLiteral("shop"))).entryList({QStringLiteral("*.png")}, QDir::Files).size();
    }
    WebRoot web;
};

} // namespace

// The account "A 1" and the user "ann&co" must reach the links percent-encoded, as %20 and %26.
// The password argument must leave no trace: neither its text nor a p= parameter may appear.
TEST_F(QRCodes, CodesLeadToThePagesWithoutThePassword) {
    const QString reply = TBudget().GetQRCodes(QStringLiteral("shop"), QStringLiteral("A 1"), QStringLiteral("ann&co"),
                                               QStringLiteral("s3cret"), QStringLiteral("127.0.0.1:8080"), {});
    EXPECT_FALSE(reply.contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(reply.contains(QStringLiteral("p=")));
    const QString login = QStringLiteral("http://127.0.0.1:8080/gen/login.asp?data=shop");
    const QString signIn = QStringLiteral("http://127.0.0.1:8080/gen/verifyuser.asp?u=ann%26co&d=shop");
    // The capture link is the sign-in link plus the account and a=a. Its & characters make it
    // appear in the href HTML-escaped. The login link has no & and appears raw, both as the href
    // and as the anchor text.
    const QString capture = signIn + QStringLiteral("&c=A%201&a=a");
    EXPECT_TRUE(reply.contains(QStringLiteral("href=\"") + login + QStringLiteral("\">") + login + QStringLiteral("</a>")));
    EXPECT_TRUE(reply.contains(QStringLiteral("href=\"") + capture.toHtmlEscaped() + u'"'));
    EXPECT_TRUE(reply.contains(QStringLiteral("Use this QR Code to auto-login to your account")));

    const QStringList files = imageFiles(QStringLiteral("shop"), reply);
    // Exactly three images, linked in the order login, capture, sign-in, which the expected array
    // mirrors.
    ASSERT_EQ(files.size(), 3);
    for (const QString &f : files) ASSERT_FALSE(f.isEmpty());
    const QString expected[] = {login, capture, signIn};
    for (int i = 0; i < 3; ++i) {
        const auto text = decodeQR(files[i]);
        // The decoder check happens on the first image, so either all three images are decoded or
        // the test is skipped before any comparison.
        if (!text) GTEST_SKIP() << "zbarimg is not installed: the images were not decoded";
        EXPECT_EQ(*text, expected[i]);
    }
}

TEST_F(QRCodes, LoginCodeOnlyStillWritesAllThreeImages) {
    // Both an empty account and the literal text "undefined" count as no account. The reply then
    // links only the login image and has no Capture section.
    for (const char *account : {"", "undefined"}) {
        const int before = pngCount();
        const QString reply = TBudget().GetQRCodes(QStringLiteral("shop"), QString::fromUtf8(account), QStringLiteral("ann"),
                                                   QString(), QStringLiteral("localhost"), {});
        EXPECT_EQ(imageFiles(QStringLiteral("shop"), reply).size(), 1) << account;
        EXPECT_FALSE(reply.contains(QStringLiteral("Capture"))) << account;
        // Each call still writes three PNG files, so the count rises by three per pass, for
        // example 0 to 3 and then 3 to 6. The count is read again before each call.
        EXPECT_EQ(pngCount(), before + 3) << account;
    }
    // GetQRCodesOnly also links a single image, and its exact closing markup is pinned by the
    // suffix check.
    const QString only = TBudget().GetQRCodesOnly(QStringLiteral("shop"), QStringLiteral("A1"), QStringLiteral("ann"),
                                                  QStringLiteral("pw"), QStringLiteral("localhost"), {});
    EXPECT_TRUE(only.endsWith(QStringLiteral("</td><td width=50>&nbsp;</td></tr><tr><td colspan=2><hr></td></tr></table></div>")));
    EXPECT_EQ(imageFiles(QStringLiteral("shop"), only).size(), 1);

    // A host that would change where the link leads is refused.
    EXPECT_THROW(TBudget().GetQRCodes(QStringLiteral("shop"), {}, QStringLiteral("ann"), {},
                                      QStringLiteral("evil.example/x?"), {}),
                 EBudgetError);
}

TEST_F(QRCodes, CurrentPageCode) {
    // AspVarString packs the name/value pairs into the server-variable string. The decoded text
    // below shows that the page address is rebuilt as host, URL, "?" and query string, with the
    // comma left unencoded.
    const QString vars = AspVarString({{QStringLiteral("HTTP_HOST"), QStringLiteral("127.0.0.1:80")},
                                       {QStringLiteral("URL"), QStringLiteral("/gen/index.asp")},
                                       {QStringLiteral("QUERY_STRING"), QStringLiteral("a=1,2&b=3")}});
    const QString reply = TBudget().GetQRMain(vars, QStringLiteral("shop"));
    EXPECT_TRUE(reply.startsWith(QStringLiteral("<div class=\"table-responsive\"><table ><tr><td><img src=\"/files/")));
    const QStringList files = imageFiles(QStringLiteral("shop"), reply);
    ASSERT_EQ(files.size(), 1);
    const QImage image(files[0]);
    // The size is checked by loading the image with Qt, so it is tested even when the decode below
    // is skipped.
    EXPECT_GE(image.width(), 150);
    const auto text = decodeQR(files[0]);
    if (!text) GTEST_SKIP() << "zbarimg is not installed: the image was not decoded";
    EXPECT_EQ(*text, "http://127.0.0.1:80/gen/index.asp?a=1,2&b=3");
    // An unknown data file name throws instead of writing an image.
    EXPECT_THROW(TBudget().GetQRMain(vars, QStringLiteral("nofile")), EBudgetError);
}

class Ads : public ::testing::Test {
protected:
    // Each ad gets the same headline, lines and website. The headline holds < and >, and the
    // website's query holds &, so the text ad's escaping is visible. With no clicked argument, the
    // null QVariant stores CLICKED as NULL.
    void addAd(const QString &id, const QString &type, const QString &name, QVariant clicked = {}) {
        web.global()->execute(QStringLiteral("INSERT INTO ADS (ADID, ADTYPE, NAME, HEADLINE, LINE1, LINE2, WEBSITE, CLICKED) "
                                             "VALUES (?, ?, ?, 'Head <1>', 'one', 'two', 'https://x.example/?a=1&b=2', ?)"),
                              {id, type, name, clicked});
    }
    // Reads CLICKED of one ad. toInt gives 0 for NULL.
    int clicks(const QString &id) {
        return web.global()->scalar(QStringLiteral("SELECT CLICKED FROM ADS WHERE ADID = ?"), {id}).toInt();
    }
    WebRoot web;
};

// GetNextAd takes the id of the ad shown last and answers the next ad's id followed by that ad's
// HTML page.
TEST_F(Ads, RotationWrapsToTheFirstAd) {
    const QString emptyImage = QStringLiteral(
        "1<html><body topmargin=\"0\" leftmargin=\"0\" rightmargin=\"0\" bottommargin=\"0\"><img "
        "src=\"https://www.kestrova.com/adimages//.png\"></body></html>");
    // With an empty ADS table, the reply is still id 1 with an image page whose path parts are
    // empty.
    EXPECT_EQ(TBudget().GetNextAd(QStringLiteral("5")), emptyImage);

    addAd(QStringLiteral("1"), QStringLiteral("text"), QStringLiteral("Shop & Co"));
    addAd(QStringLiteral("2"), QStringLiteral("image"), QStringLiteral("banner"));
    addAd(QStringLiteral("3"), QStringLiteral("image"), QStringLiteral("b 3"));
    // Id 3 is the last ad, so asking after it wraps to ad 1. Asking after 0 gives the identical
    // reply.
    const QString first = TBudget().GetNextAd(QStringLiteral("3"));
    EXPECT_EQ(first, TBudget().GetNextAd(QStringLiteral("0")));
    EXPECT_TRUE(first.startsWith(QStringLiteral("1<html><head><style>")));
    // The text ad escapes the headline, the name and the & in the link, and lays out the name and
    // both lines separated by <br>.
    EXPECT_TRUE(first.contains(QStringLiteral("href=\"https://x.example/?a=1&amp;b=2\">Head &lt;1&gt;</a><br> <font color=\"#008000\">Shop &amp; Co</font><br> one<br> two</p> </body></html>")));
    // After ad 1 comes ad 2. As an image ad, its page starts directly with <body>, without the
    // style head.
    EXPECT_TRUE(TBudget().GetNextAd(QStringLiteral("1")).startsWith(QStringLiteral("2<html><body")));
    // The image path is built from the ad's name, URL-encoded so the space becomes %20, and from
    // its id.
    EXPECT_TRUE(TBudget().GetNextAd(QStringLiteral("2")).contains(QStringLiteral("adimages/b%203/3.png\">")));
    // A non-numeric id is refused with EBudgetError.
    EXPECT_THROW(TBudget().GetNextAd(QStringLiteral("x")), EBudgetError);
}

TEST_F(Ads, ConcurrentClicksAreAllCounted) {
    addAd(QStringLiteral("1"), QStringLiteral("text"), QStringLiteral("a"), 4);
    addAd(QStringLiteral("2"), QStringLiteral("text"), QStringLiteral("b"));
    // AdClick adds one to CLICKED and answers "Nothing", so ad 1 goes from 4 to 5.
    EXPECT_EQ(TBudget().AdClick(QStringLiteral("1")), "Nothing");
    EXPECT_EQ(clicks(QStringLiteral("1")), 5);
    // A NULL count is treated as 0, so the first click on ad 2 gives 1.
    EXPECT_EQ(TBudget().AdClick(QStringLiteral("2")), "Nothing");
    EXPECT_EQ(clicks(QStringLiteral("2")), 1);
    // An unknown id answers the same "Nothing" and changes no row: ad 1 is still 5 at the end.
    EXPECT_EQ(TBudget().AdClick(QStringLiteral("99")), "Nothing");

    // Fifty threads, each with its own TBudget, click ad 2 at once. A lost increment would leave
    // fewer than 1 + 50 = 51.
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < 50; ++i)
        threads.emplace_back([&] {
            try {
                // A reply other than "Nothing" and any exception both count as failures. The
                // counter is atomic because all threads share it.
                if (TBudget().AdClick(QStringLiteral("2")) != u"Nothing") ++failures;
            } catch (...) {
                ++failures;
            }
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(clicks(QStringLiteral("2")), 51);
    EXPECT_EQ(clicks(QStringLiteral("1")), 5);
}

TEST_F(Ads, OlderAdMethodsAnswerNothing) {
    // The data file exists, so these calls cannot fail for lack of it. Each older method answers
    // empty text for the arguments given here, including all-empty ones.
    web.addDataFile(QStringLiteral("shop"));
    EXPECT_EQ(TBudget().GetMobFox(QStringLiteral("x")), "");
    EXPECT_EQ(TBudget().GetAds({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}), "");
    EXPECT_EQ(TBudget().GetMobileAd(QStringLiteral("shop"), {}, {}, {}, {}, {}, {}), "");
}
