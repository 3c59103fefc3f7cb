// The advertiser, campaign and funds methods on a real ADS.FDB.
#include "AdsFixture.h"
#include "AdsRules.h"
#include "Clock.h"
#include "data/UserLogon.h"

#include <QRegularExpression>

using namespace kv::test;

namespace {

class AdvertiserPagesTest : public AdsFixture {
protected:
    // Builds the session argument holding only the advertiser id, so passing another id makes the
    // page act as that advertiser.
    static QString session(const QString &adverid) { return vars({("adverid=" + adverid.toStdString()).c_str()}); }
    // The form goes in as the posted fields and the query as the URL query. The first two
    // arguments stay empty, and the page's answer comes back as text.
    QString campaigns(const QString &adverid, const QString &form, const QString &query = {}) {
        return TAds().GetCampaigns({}, {}, query, form, session(adverid));
    }
    // Signs up through the method and answers the confirmation address.
    QString signUp(const char *user, const char *email, const char *password) {
        // Posts a full profile with fixed name, phone and country, plus the given user name,
        // address and password. The returned text is the confirmation mail or a refusal message.
        const QString mail = TAds().GetAdvertiserSignup(
            {}, {}, {}, vars({"fullname=Ann Lee", (std::string("email=") + email).c_str(), "phone=555", "country=ZA",
                              (std::string("username=") + user).c_str(), (std::string("mpassword=") + password).c_str()}),
            {}, {});
        // The whole reply comes back when no link is found, which is how tests below see refusals
        // such as "already exists".
        const qsizetype at = mail.indexOf(QStringLiteral("http://ads.test/kvweb/Ads/Validate.asp?id="));
        // Cuts from the link's start up to the next double quote, the end of the href value. If no
        // quote follows, mid gets a negative length and returns the rest of the text.
        return at < 0 ? mail : mail.mid(at, mail.indexOf(u'"', at) - at);
    }
    // Gives the first row of the result, or an empty list when the query returns none.
    QVariantList row(const QString &sql, const QVariantList &params = {}) { return db->rows(sql, params).value(0); }
};

} // namespace

// Fields that are the server's own are never written from a form, whatever
// is posted.
TEST_F(AdvertiserPagesTest, PostedServerColumnsChangeNothing) {
    advertiser(QStringLiteral("A1"));
    campaign(QStringLiteral("C1"), QStringLiteral("A1"));
    // Non-zero counters let the checks below tell that a posted value was ignored rather than
    // never set.
    db->execute(QStringLiteral("UPDATE CAMPAIGNS SET CLICKS = 3, IMPRESSIONS = 9, WEIGHT = 4"));
    // Each hostile field is posted on its own, beside an otherwise valid edit, to both the
    // campaign edit and the profile edit.
    const char *hostile[] = {"clicks=999", "impressions=999", "adverid=EVIL", "weight=2147483647", "fundsavail=1000000",
                             "funds=1000000", "imagename=../x.png", "maximpressperday=1", "verified=1", "email=evil@x.test",
                             "username=root"};
    for (const char *h : hostile) {
        // The new name makes the edit really happen, so an unchanged column means the posted field
        // was dropped and not that the whole edit was refused.
        const QString page = campaigns(QStringLiteral("A1"), vars({"theaction=edit", "adid=C1", "name=Renamed", h}));
        EXPECT_FALSE(page.startsWith(QStringLiteral("Error"))) << h;
        // The expected row is the row as it was before the post except for NAME, so none of the
        // posted server columns reached it.
        EXPECT_EQ(row(QStringLiteral("SELECT CLICKS, IMPRESSIONS, ADVERID, WEIGHT, IMAGENAME, MAXIMPRESSPERDAY, NAME FROM CAMPAIGNS")),
                  (QVariantList{3, 9, QStringLiteral("A1"), 4, QStringLiteral(""), QVariant(), QStringLiteral("Renamed")}))
            << h;
        // The same hostile field is posted to the advertiser's own profile edit, with a harmless
        // company change.
        TAds().SignupAdvertiser({}, {}, {}, vars({"theaction=edit", "company=Acme", h}), session(QStringLiteral("A1")));
        // 99.70 is three clicks at 0.10 below 100.00.
        EXPECT_EQ(row(QStringLiteral("SELECT ADVERID, FUNDSAVAIL, VERIFIED, EMAIL, USERNAME, COMPANY FROM ADVERTISER")),
                  // FUNDSAVAIL: the funds less the price of the 3 clicks.
                  (QVariantList{QStringLiteral("A1"), QVariant::fromValue(kv::Money::fromScaled(9970, 2)), 1, QStringLiteral("A1@x.test"),
                                QStringLiteral("A1"), QStringLiteral("Acme")}))
            << h;
    }
    // Funds are never posted by an advertiser.
    EXPECT_EQ(TAds().GetFunds({}, {}, {}, vars({"theaction=new", "amount=1000000"}), session(QStringLiteral("A1"))),
              QStringLiteral("Error: funds are added by the server administrator|A1"));
    // A count of 1 shows that the refused request added no FUNDS row.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM FUNDS")).toInt(), 1);
    // A new campaign starts from the server's own values.
    campaigns(QStringLiteral("A1"), vars({"theaction=new", "name=Fresh", "clicks=50", "adid=MINE", "adverid=EVIL", "weight=9"}));
    // Posted clicks, weight and owner are ignored. The campaign belongs to the signed-in
    // advertiser with zero counters and weight.
    EXPECT_EQ(row(QStringLiteral("SELECT CLICKS, IMPRESSIONS, ADVERID, WEIGHT FROM CAMPAIGNS WHERE NAME = 'Fresh'")),
              (QVariantList{0, 0, QStringLiteral("A1"), 0}));
    // The posted id is not used, so the server picks the campaign id.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM CAMPAIGNS WHERE ADID = 'MINE'")).toInt(), 0);
}

// An edit of an unknown campaign, or of another advertiser's, is refused and
// changes no row; the forms do not show it either.
TEST_F(AdvertiserPagesTest, OnlyOwnCampaignsAreEditedOrShown) {
    advertiser(QStringLiteral("A1"));
    advertiser(QStringLiteral("B1"));
    campaign(QStringLiteral("CA"), QStringLiteral("A1"));
    campaign(QStringLiteral("CB"), QStringLiteral("B1"));
    // The three keys are another advertiser's campaign, an unknown id and an empty id. All three
    // get the same message, so the reply does not tell them apart.
    for (const char *key : {"adid=CB", "adid=nope", "adid="}) {
        EXPECT_EQ(campaigns(QStringLiteral("A1"), vars({"theaction=edit", key, "name=Hijacked"})),
                  QStringLiteral("Error: no such campaign|A1"))
            << key;
        EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM CAMPAIGNS WHERE NAME = 'Hijacked'")).toInt(), 0) << key;
    }
    EXPECT_EQ(TAds().GetCampaign({}, {}, vars({"theaction=edit", "adid=CB"}), {}, session(QStringLiteral("A1"))),
              QStringLiteral("Error: no such campaign"));
    EXPECT_EQ(TAds().LinkImageToAd(QStringLiteral("A1"), QStringLiteral("CB"), QStringLiteral("a.png")),
              QStringLiteral("Error: no such campaign"));
    // GetImage answers a foreign campaign with an empty string rather than an error text.
    EXPECT_EQ(TAds().GetImage(QStringLiteral("A1"), QStringLiteral("CB")), QString());
    // The unfiltered list page shows only the signed-in advertiser's campaigns.
    EXPECT_FALSE(campaigns(QStringLiteral("A1"), {}).contains(QStringLiteral("adid=CB")));
}

// One posted field and what should follow from it: the exact refusal text, or an empty text if the
// value is stored, and the column's value read afterwards.
struct ValueCase {
    const char *field;
    const char *error; // empty: stored
    const char *column;
    // The expected value after this case and all earlier ones, since every case edits the same
    // row.
    QVariant stored;
};

// Posted values are whole (commas included) and are either read exactly or
// refused with nothing written.
TEST_F(AdvertiserPagesTest, PostedValuesAreWholeOrRefused) {
    advertiser(QStringLiteral("A1"));
    campaign(QStringLiteral("C1"), QStringLiteral("A1"));
    const ValueCase cases[] = {
        {"budgettotal=1,500.00", "", "BUDGETTOTAL", QVariant::fromValue(kv::Money::fromInt(1500))},
        {"name=Smith, Jones and Co", "", "NAME", QStringLiteral("Smith, Jones and Co")},
        {"startdate=2025/02/28", "", "STARTDATE", QDate(2025, 2, 28)},
        {"website=http://shop.example/a", "", "WEBSITE", QStringLiteral("shop.example/a")},
        {"startdate=2025/02/30", "Error: STARTDATE \"2025/02/30\" is not a date (yyyy/mm/dd)", "STARTDATE", QDate(2025, 2, 28)},
        {"distance=ten", "Error: DISTANCE \"ten\" is not a whole number", "DISTANCE", QVariant()},
        {"budgettotal=lots", "Error: BUDGETTOTAL \"lots\" is not an amount", "BUDGETTOTAL", QVariant::fromValue(kv::Money::fromInt(1500))},
        {"website=evil.example@x", "Error: the web site must be a host name with an optional path, such as shop.example/page", "WEBSITE",
         QStringLiteral("shop.example/a")},
        {"status=ACTIVE", "Error: the status is active, paused or expired", "STATUS", QStringLiteral("active")},
        {"headline=12345678901234567890123456", "Error: HEADLINE is longer than 25 characters", "HEADLINE", QStringLiteral("Head")},
    };
    for (const ValueCase &c : cases) {
        // A name with commas is posted every time, so each case also checks that a comma does not
        // split a value.
        const QString page = campaigns(QStringLiteral("A1"), vars({"theaction=edit", "adid=C1", "name=Smith, Jones and Co", c.field}));
        // A refused edit answers with the error text, then "|" and the advertiser id.
        if (*c.error) EXPECT_EQ(page, QString::fromUtf8(c.error) + QStringLiteral("|A1")) << c.field;
        else EXPECT_FALSE(page.startsWith(QStringLiteral("Error"))) << c.field << page.toStdString();
        // The column name comes from the case table and is placed into the query by arg.
        EXPECT_EQ(value(QStringLiteral("SELECT %1 FROM CAMPAIGNS").arg(QLatin1String(c.column))), c.stored) << c.field;
    }
}

// A comma in a password is part of it at sign-up and at sign-in; the link's
// token is not the advertiser's id and works once.
TEST_F(AdvertiserPagesTest, SignUpConfirmAndSignIn) {
    // Comma and space are inside the password, so both sign-up and sign-in must keep it whole.
    const QString link = signUp("ann", "Ann@X.test", "pa, ss");
    ASSERT_TRUE(link.startsWith(QStringLiteral("http://ads.test/kvweb/Ads/Validate.asp?id="))) << link.toStdString();
    // The link holds a single '=', so the token is everything after it.
    const QString token = link.mid(link.indexOf(u'=') + 1);
    const QVariantList r = row(QStringLiteral("SELECT ADVERID, VERIFIED, MPASSWORD FROM ADVERTISER"));
    // The token must differ from the advertiser id, be 32 characters long and leave the account
    // unverified until it is used.
    EXPECT_NE(token, r[0].toString());
    EXPECT_EQ(token.size(), 32);
    EXPECT_EQ(r[1].toInt(), 0);
    // The password is stored as an argon2id hash behind the "$exact$" marker, not as typed.
    EXPECT_TRUE(r[2].toString().startsWith(QStringLiteral("$exact$argon2id$"))) << r[2].toString().toStdString();
    // Sign-up makes an image directory named by the new advertiser id.
    EXPECT_TRUE(QDir(root->file(QStringLiteral("images/")) + r[0].toString()).exists());

    // Sending the advertiser id in place of the token must fail.
    EXPECT_EQ(TAds().GetAdvertiserValidate({}, {}, vars({("id=" + r[0].toString()).toUtf8().constData()}), {}, {}, {}),
              QStringLiteral("An error occurred with the verification"));
    const QString query = vars({("id=" + token).toUtf8().constData()});
    EXPECT_EQ(TAds().GetAdvertiserValidate({}, {}, query, {}, {}, {}),
              QStringLiteral("<a href=\"./default.asp\"  data-ajax=\"false\">Verification Successful - click to login</a>"));
    // The same token a second time fails, yet the account stays verified.
    EXPECT_EQ(TAds().GetAdvertiserValidate({}, {}, query, {}, {}, {}), QStringLiteral("An error occurred with the verification"));
    EXPECT_EQ(value(QStringLiteral("SELECT VERIFIED FROM ADVERTISER")).toInt(), 1);

    EXPECT_EQ(TAds().CheckCredentials({}, QStringLiteral("ann"), QStringLiteral("pa, ss")), r[0].toString());
    // The login form path with capitalised field names gives the same id as CheckCredentials.
    EXPECT_EQ(TAds().IsValidPassword({}, {}, vars({"Username=ann", "Password=pa, ss"})), r[0].toString());
    EXPECT_EQ(TAds().CheckCredentials({}, QStringLiteral("ann"), QStringLiteral("pa")), QStringLiteral("false"));
    // The user name is matched with its case, so "Ann" is not "ann".
    EXPECT_EQ(TAds().CheckCredentials({}, QStringLiteral("Ann"), QStringLiteral("pa, ss")), QStringLiteral("false"));

    // The same address in other letters, or the same user name, is refused.
    EXPECT_EQ(signUp("bob", "ann@x.TEST", "pw"), QStringLiteral("Advertiser with email:ann@x.TEST already exists"));
    EXPECT_EQ(signUp("ann", "other@x.test", "pw"), QStringLiteral("Advertiser with user name:ann already exists"));
    // An empty user name counts as a missing field, and no row is added.
    EXPECT_EQ(signUp("", "b@x.test", "pw"),
              QStringLiteral("Error: Some fields are missing - Use your browser back button and fill in the required fields"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM ADVERTISER")).toInt(), 1);
}

// A forgotten password: the old one works until the temporary one is used;
// the temporary one works once it is used, until it expires.
TEST_F(AdvertiserPagesTest, ForgottenPasswordKeepsTheOldOneUntilUsed) {
    signUp("ann", "ann@x.test", "old secret");
    const QString id = value(QStringLiteral("SELECT ADVERID FROM ADVERTISER")).toString();
    EXPECT_EQ(TAds().GetForgotPassword({}, {}, {}, vars({"email=nobody@x.test"}), {}, {}), QStringLiteral("Email account does not exist"));
    // The address lookup ignores case, and the reply is the temporary password itself.
    const QString temp = TAds().GetForgotPassword({}, {}, {}, vars({"email=ANN@x.test"}), {}, {});
    // Twelve characters drawn from letters and digits without I, O, l, o, 0 and 1.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-HJ-NP-Za-km-np-z2-9]{12}$")).match(temp).hasMatch()) << temp.toStdString();
    // Within its lifetime the temporary password stands: asking again changes nothing.
    const QString pending = value(QStringLiteral("SELECT TEMPPASSWORD FROM ADVERTISER")).toString();
    // While one is pending, asking again returns the pending notice and keeps the stored temporary
    // password.
    EXPECT_EQ(TAds().GetForgotPassword({}, {}, {}, vars({"email=ann@x.test"}), {}, {}), TemporaryPasswordPending);
    EXPECT_EQ(value(QStringLiteral("SELECT TEMPPASSWORD FROM ADVERTISER")).toString(), pending);
    // Before the temporary password is used, the old one still signs in. The first use of the
    // temporary one replaces it, so the old one fails afterwards.
    EXPECT_EQ(TAds().CheckCredentials({}, QStringLiteral("ann"), QStringLiteral("old secret")), id);
    EXPECT_EQ(TAds().CheckCredentials({}, QStringLiteral("ann"), temp), id);
    EXPECT_EQ(TAds().CheckCredentials({}, QStringLiteral("ann"), QStringLiteral("old secret")), QStringLiteral("false"));
    EXPECT_EQ(TAds().CheckCredentials({}, QStringLiteral("ann"), temp), id);

    // Once the earlier one has been used, a new request gives a new temporary password.
    const QString late = TAds().GetForgotPassword({}, {}, {}, vars({"email=ann@x.test"}), {}, {});
    // Moves the shared clock 25 hours ahead, past the temporary password's lifetime.
    kv::Clock::setOffsetMs(25LL * 3600 * 1000);
    EXPECT_EQ(TAds().CheckCredentials({}, QStringLiteral("ann"), late), QStringLiteral("false"));
    // Reached even when the check above fails, because EXPECT does not stop the test. Later tests
    // then run on the real clock.
    kv::Clock::reset();
}

// Passwords are compared exactly. One stored under the older rule (a hash of
// the trimmed, lower-cased password, or clear text, as may still be pending
// as a temporary password) signs in by that rule once, and is then replaced
// by the exact hash of the password as typed at that sign-in.
TEST_F(AdvertiserPagesTest, PasswordsAreComparedExactlyAndOldOnesMoveOver) {
    signUp("bob", "bob@x.test", "BobPass1");
    const QString id = value(QStringLiteral("SELECT ADVERID FROM ADVERTISER")).toString();
    // Every sign-in in this test uses user "bob", so only the password varies.
    auto signIn = [&](const char *password) { return TAds().CheckCredentials({}, QStringLiteral("bob"), QString::fromUtf8(password)); };
    // Changed case, surrounding or trailing spaces and an empty password are all refused under the
    // exact rule.
    for (const char *wrong : {"BOBPASS1", "bobpass1", "  BobPass1  ", "BobPass1 ", ""}) EXPECT_EQ(signIn(wrong), QStringLiteral("false")) << wrong;
    EXPECT_EQ(signIn("BobPass1"), id);

    struct Old {
        const char *what;
        QString stored;
    } olds[] = {{"old hash", HashLogonPassword(QStringLiteral("BobPass1"))}, {"clear text", QStringLiteral("BobPass1")}};
    for (const Old &o : olds) {
        // Overwrites the stored password directly, as if it had been saved under the older rule.
        db->execute(QStringLiteral("UPDATE ADVERTISER SET MPASSWORD = ?"), {o.stored});
        EXPECT_EQ(signIn("BobPass1"), id) << o.what;
        // After one sign-in by the older rule, the stored value is replaced by an exact hash.
        EXPECT_TRUE(value(QStringLiteral("SELECT MPASSWORD FROM ADVERTISER")).toString().startsWith(QStringLiteral("$exact$"))) << o.what;
        // The lower-case form would pass the older rule, so its refusal shows the exact hash is
        // now used.
        EXPECT_EQ(signIn("bobpass1"), QStringLiteral("false")) << o.what;
        EXPECT_EQ(signIn("BobPass1"), id) << o.what;
    }
    // A temporary password made under the older rule, still pending.
    db->execute(QStringLiteral("UPDATE ADVERTISER SET TEMPPASSWORD = ?, TEMPEXPIRES = ?"),
                {HashLogonPassword(QStringLiteral("temp1234")), kv::Clock::now().addDays(1)});
    // "Temp1234" passes because the older rule lower-cases it. It then becomes the password, so
    // the old one fails, and the exact hash of "Temp1234" refuses "temp1234".
    EXPECT_EQ(signIn("Temp1234"), id);
    EXPECT_EQ(signIn("BobPass1"), QStringLiteral("false"));
    EXPECT_EQ(signIn("temp1234"), QStringLiteral("false"));
    EXPECT_EQ(signIn("Temp1234"), id);
}

// The list page: the summary in en-US money, used budgets at 0.1 a click and
// the click-through rate to two decimals.
TEST_F(AdvertiserPagesTest, CampaignListFiguresAndStatusFilter) {
    // The advertiser has received 2000.00 in funds.
    advertiser(QStringLiteral("A1"), QStringLiteral("2000"));
    campaign(QStringLiteral("C1"), QStringLiteral("A1"));
    // A second, paused campaign, used below by the status filter.
    campaign(QStringLiteral("C2"), QStringLiteral("A1"), QStringLiteral("H"), 0, QStringLiteral("a.example"), QStringLiteral("paused"));
    // C1 gets a budget of 250, one click and three impressions. C2 keeps its default budget.
    db->execute(QStringLiteral("UPDATE CAMPAIGNS SET BUDGETTOTAL = 250, CLICKS = 1, IMPRESSIONS = 3, IMAGENAME = 'p.png' WHERE ADID = 'C1'"));
    const QString page = campaigns(QStringLiteral("A1"), {});
    // Allocated is 260.00, which is 250 plus C2's 10, and not allocated is 2000 − 260 = 1740. Used
    // is 1 click × 0.10 = 0.10, leaving 1999.90.
    EXPECT_TRUE(page.startsWith(QStringLiteral(
        "<table width=\"100%\"><tr><td>Total funds received</td><td style=\"text-align:right\">$2,000.00</td><td "
        "width=10>&nbsp;</td><td>Budget allocated to campaigns</td><td style=\"text-align:right\">$260.00</td></tr><tr><td>Funds "
        "used</td><td style=\"text-align:right\">$0.10</td><td width=10>&nbsp;</td><td>Budget not allocated</td><td "
        "style=\"text-align:right\">$1,740.00</td></tr><tr><td>Funds remaining</td><td style=\"text-align:right\">$1,999.90</td>"
        "</tr></table>")))
        << page.toStdString();
    // The click-through rate of 1 click over 3 impressions gives 33.33%.
    EXPECT_TRUE(page.contains(QStringLiteral("<td>3</td><td>1</td><td>33.33%</td><td><img src='http://ads.test/kvweb/ads/ads/A1/p.png'></td>")))
        << page.toStdString();
    EXPECT_TRUE(page.endsWith(QStringLiteral("</tbody></table>|A1")));
    // After the list page, the stored FUNDSAVAIL equals the remaining figure it showed.
    EXPECT_EQ(value(QStringLiteral("SELECT FUNDSAVAIL FROM ADVERTISER")).value<kv::Money>(), kv::Money::fromScaled(199990, 2));
    // The status filter comes from the query, not the form.
    const QString paused = campaigns(QStringLiteral("A1"), {}, vars({"mystatus=paused"}));
    EXPECT_TRUE(paused.contains(QStringLiteral("adid=C2")));
    EXPECT_FALSE(paused.contains(QStringLiteral("adid=C1")));
}

TEST_F(AdvertiserPagesTest, ImagesAreBareNamesOfExistingAdvertisers) {
    advertiser(QStringLiteral("A1"));
    campaign(QStringLiteral("C1"), QStringLiteral("A1"));
    // Refused names are a parent path, a subdirectory, a non-image extension, a quote and an empty
    // name.
    for (const char *bad : {"../x.png", "a/b.png", "x.exe", "a\".png", ""})
        EXPECT_TRUE(TAds().LinkImageToAd(QStringLiteral("A1"), QStringLiteral("C1"), QString::fromUtf8(bad)).startsWith(QStringLiteral("Error")))
            << bad;
    // On success the reply echoes the advertiser, campaign and file name, separated by spaces.
    EXPECT_EQ(TAds().LinkImageToAd(QStringLiteral("A1"), QStringLiteral("C1"), QStringLiteral("ad.png")),
              QStringLiteral("A1 C1 ad.png"));
    EXPECT_EQ(TAds().GetImage(QStringLiteral("A1"), QStringLiteral("C1")),
              QStringLiteral(" <img src='http://ads.test/kvweb/ads/ads/A1/ad.png'><br><br> "));
    // The directory is the advertiser id under the images folder.
    EXPECT_EQ(TAds().GetImageDirname(QStringLiteral("A1"), {}), root->file(QStringLiteral("images/A1")));
    // An id that names no advertiser gets an error rather than a path.
    EXPECT_EQ(TAds().GetImageDirname(QStringLiteral("../../etc"), {}), QStringLiteral("Error: no such advertiser"));
}

TEST_F(AdvertiserPagesTest, FundsAndLimitsAreTheServerAdministrators) {
    advertiser(QStringLiteral("A1"), QStringLiteral("10"));
    campaign(QStringLiteral("C1"), QStringLiteral("A1"));
    // An ordinary TAds object may not add funds and throws EAdsError.
    EXPECT_THROW(TAds().AddFunds(QStringLiteral("A1"), QStringLiteral("5"), QStringLiteral("r")), EAdsError);
    TAds admin;
    admin.ServerAdministrator = true;
    // The comma-grouped amount is read as 1500, which makes 10 + 1500 = 1510.
    EXPECT_EQ(admin.AddFunds(QStringLiteral("A1"), QStringLiteral("1,500.00"), QStringLiteral("wire")), QStringLiteral("OK"));
    EXPECT_EQ(value(QStringLiteral("SELECT FUNDSAVAIL FROM ADVERTISER")).value<kv::Money>(), kv::Money::fromInt(1510));
    // A weight above the allowed maximum is stored as MaxWeight.
    EXPECT_EQ(admin.SetCampaignLimits(QStringLiteral("C1"), QStringLiteral("2147483647"), QStringLiteral("100")), QStringLiteral("OK"));
    EXPECT_EQ(value(QStringLiteral("SELECT WEIGHT FROM CAMPAIGNS")).toInt(), MaxWeight);
    // A negative weight is stored as 0, and an empty second limit is still accepted.
    EXPECT_EQ(admin.SetCampaignLimits(QStringLiteral("C1"), QStringLiteral("-5"), QString()), QStringLiteral("OK"));
    EXPECT_EQ(value(QStringLiteral("SELECT WEIGHT FROM CAMPAIGNS")).toInt(), 0);
    const QString funds = TAds().GetFunds({}, {}, {}, {}, session(QStringLiteral("A1")));
    EXPECT_TRUE(funds.contains(QStringLiteral("<td>wire</td><td style=\"text-align:right\">$1,500.00</td>"))) << funds.toStdString();
    // 1500.00 remains unallocated because C1's budget of 10 is taken from the 1510.
    EXPECT_TRUE(funds.contains(QStringLiteral("Funds that have not been allocated is <b>$1,500.00</b>"))) << funds.toStdString();
}

// An advertisement database of the older layout takes a password hash after
// the upgrade.
TEST_F(AdvertiserPagesTest, UpgradeWidensThePasswordColumn) {
    const QString old = root->file(QStringLiteral("old.fdb"));
    // The older table has a 30-character password column and no VERIFYTOKEN column.
    makeDatabaseWith(old, QStringLiteral("CREATE TABLE ADVERTISER (ADVERID VARCHAR(18), MPASSWORD VARCHAR(30));"));
    auto c = connectTo(old);
    kv::db::upgradeAdsDatabase(*c);
    // The insert needs the VERIFYTOKEN column that the upgrade adds.
    c->execute(QStringLiteral("INSERT INTO ADVERTISER (ADVERID, MPASSWORD, VERIFYTOKEN) VALUES ('A', ?, 't')"),
               {HashLogonPassword(QStringLiteral("x"))});
    // The hash reads back whole, so the widened column holds it without cutting it.
    EXPECT_TRUE(IsPasswordHash(c->scalar(QStringLiteral("SELECT MPASSWORD FROM ADVERTISER")).toString()));
    // A second upgrade of the same database must pass; an exception here fails the test.
    kv::db::upgradeAdsDatabase(*c);
}
