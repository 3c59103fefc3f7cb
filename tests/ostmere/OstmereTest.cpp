// Ostmere: the data-file list and the web folders it prepares, the language
// list, and the advertisement request against a server on 127.0.0.1.
#include "DataFolder.h"
#include "TestSupport.h"
#include "data/Funcs.h"
#include "ostmere/AdRequest.h"
#include "ostmere/WebFolders.h"
#include "ostmere/uInterfaceGlobal.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <atomic>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Reads an expected-output file from the test data folder; a missing file records a failure and
// yields empty text, so the comparison fails as well.
QString golden(const char *name) {
    QFile f(QStringLiteral(KV_TEST_DATA "/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) ADD_FAILURE() << "no golden file " << name;
    return QString::fromUtf8(f.readAll());
}

// The parent folders are created first; the ASSERT inside returns only from this helper, not from
// the calling test.
void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened reads as empty bytes.
QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every folder and file below root, relative, sorted.
QStringList tree(const QString &root) {
    // Hidden entries are included; each path keeps only the part after root and its separator.
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next().mid(root.size() + 1);
    out.sort();
    return out;
}

// The names directly in a folder, sorted.
QStringList entries(const QString &folder) {
    // Same listing as tree, but for one level only.
    QStringList out = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    out.sort();
    return out;
}

// A data root with a global database and a web-folder template.
class OstmereDb : public ::testing::Test {
protected:
    // Creates the global database under DataMain if needed and empties the site and ad category
    // tables, so each test sees only the rows it adds.
    void SetUp() override {
        QDir().mkpath(GetAppPath(QStringLiteral("DataMain")));
        ASSERT_TRUE(kv::db::ensureGlobalDatabase(GetAppPath(QStringLiteral("DataMain")) + QStringLiteral("/DATAMAIN.FDB")));
        db = kv::test::connectTo(GetAppPath(QStringLiteral("DataMain\\DATAMAIN.FDB")));
        db->execute(QStringLiteral("DELETE FROM QSITE"));
        db->execute(QStringLiteral("DELETE FROM CATAGORYADS"));
        // The template goes in the web data folder's Data subfolder; prepared folders are compared
        // with it.
        webData = OstmereDataPath();
        writeFile(webData + "Data/index.htm", "template index");
        writeFile(webData + "Data/Email/mail.htm", "template mail");
        writeFile(webData + "Data/Email/Sent/old.txt", "template sent");
        writeFile(webData + "Data/Images/logo.png", "template logo");
    }
    // Each site gets a name and a SUSPEND value: NULL and 0 leave it live, 1 suspends it.
    void addSites(std::initializer_list<std::pair<const char *, QVariant>> sites) {
        for (const auto &[name, suspend] : sites)
            db->execute(QStringLiteral("INSERT INTO QSITE (NAME, SUSPEND) VALUES (?, ?)"), {QString::fromUtf8(name), suspend});
    }

    // Declared before db, so db is destroyed first and the connection closes before the temporary
    // root is torn down.
    kv::test::TempRoot root;
    std::unique_ptr<kv::db::Connection> db;
    QString webData;
};

TEST_F(OstmereDb, DataBasesSelectListsLiveDataFilesEscapedAndPreparesOnlySafeWebFoldersInsideTheDataRoot) {
    // One plain name, one with markup, one that would climb out of AddrBooks, one suspended and
    // one with a backslash; the list is compared whole with the golden file.
    addSites({{"Default", QVariant()}, {"a<b>", 0}, {"../x", QVariant()}, {"Hidden", 1}, {"c\\d", 0}});
    TOstmere o;
    EXPECT_EQ(o.GetDataBasesSelect(QString()), golden("databases-select.html"));
    // The web data folder defaults to one under the data root.
    EXPECT_EQ(webData, root.path() + QStringLiteral("/WebData/"));
    const QStringList templateTree = tree(webData + "Data");
    // Each live site with a usable name gets a full copy of the template under AddrBooks.
    EXPECT_EQ(tree(webData + "AddrBooks/Default"), templateTree);
    EXPECT_EQ(tree(webData + "AddrBooks/a<b>"), templateTree);
    // Names that would lead elsewhere, and suspended files, get no folder.
    EXPECT_EQ(entries(webData + "AddrBooks"), QStringList({"Default", "a<b>"}));
    EXPECT_EQ(entries(webData), QStringList({"AddrBooks", "Data"}));
    // The climbing name created nothing above the root or under the current folder.
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/x"));
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/AddrBooks"));
}

TEST_F(OstmereDb, DataBasesSelectMarksTheProfileWhateverItsCase) {
    addSites({{"Default", QVariant()}, {"Home", 0}});
    // Matching ignores case; an empty profile selects Default; an unknown one selects nothing.
    const struct { const char *profile, *selected; } cases[] = {
        {"", "Default"}, {"HOME", "Home"}, {"default", "Default"}, {"Nobody", nullptr},
    };
    for (const auto &c : cases) {
        const QString html = TOstmere().GetDataBasesSelect(QString::fromUtf8(c.profile));
        // A selected option has one space before value, the others two, so counting both forms
        // accounts for every option.
        EXPECT_EQ(html.count(QStringLiteral("<option selected value=")), c.selected ? 1 : 0) << c.profile;
        EXPECT_EQ(html.count(QStringLiteral("<option  value=")), c.selected ? 1 : 2) << c.profile;
        if (c.selected) {
            EXPECT_TRUE(html.contains(QStringLiteral("<option selected value=\"%1\">").arg(QLatin1String(c.selected))))
                << c.profile;
        }
    }
}

TEST_F(OstmereDb, AWebFolderWithEmailIsLeftAloneAndOneWithoutGetsOnlyTheMissingFiles) {
    addSites({{"Ready", QVariant()}, {"Partial", QVariant()}});
    // Ready already has an email folder, so nothing is copied into it; Partial has none and gets
    // only the files it lacks, keeping its own two.
    writeFile(webData + "AddrBooks/Ready/email/own.txt", "own");
    writeFile(webData + "AddrBooks/Partial/index.htm", "changed by the user");
    writeFile(webData + "AddrBooks/Partial/Images/logo.png", "user logo");
    TOstmere().GetDataBasesSelect(QStringLiteral("Ready"));
    EXPECT_EQ(tree(webData + "AddrBooks/Ready"), QStringList({"email", "email/own.txt"}));
    EXPECT_EQ(tree(webData + "AddrBooks/Partial"), tree(webData + "Data"));
    EXPECT_EQ(readFile(webData + "AddrBooks/Partial/index.htm"), "changed by the user");
    EXPECT_EQ(readFile(webData + "AddrBooks/Partial/Images/logo.png"), "user logo");
    // A file Partial lacked comes from the template, down to the nested Sent folder.
    EXPECT_EQ(readFile(webData + "AddrBooks/Partial/Email/Sent/old.txt"), "template sent");
}

TEST_F(OstmereDb, CallsAtOnceGiveAFreshWebFolderTheTemplateWhole) {
    addSites({{"Shared", QVariant()}, {"Default", QVariant()}});
    writeFile(webData + "AddrBooks/Shared/index.htm", "kept");
    // Forty 20000-byte pages make copying slow enough for the calls to overlap; each page has its
    // own byte, so a page copied from the wrong source shows up.
    for (int i = 0; i < 40; ++i) writeFile(webData + QStringLiteral("Data/Pages/p%1.htm").arg(i), QByteArray(20000, 'a' + i % 26));
    const int writers[] = {2, 8};
    // Rounds of 2 and then 8 concurrent calls; Default is removed before each round so that every
    // round copies it afresh.
    for (const int n : writers) {
        QDir(webData + "AddrBooks/Default").removeRecursively();
        std::atomic<int> failed{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < n; ++t)
            threads.emplace_back([&] {
                try {
                    if (!TOstmere().GetDataBasesSelect(QStringLiteral("Shared")).contains(QStringLiteral("selected value=\"Shared\"")))
                        ++failed;
                } catch (...) {
                    ++failed;
                }
            });
        for (auto &t : threads) t.join();
        EXPECT_EQ(failed, 0) << n << " writers";
        // Both folders must end up equal to the template in names and in every page's bytes,
        // however the calls interleaved.
        for (const char *folder : {"AddrBooks/Shared", "AddrBooks/Default"}) {
            EXPECT_EQ(tree(webData + folder), tree(webData + "Data")) << n << " writers, " << folder;
            for (int i = 0; i < 40; ++i)
                EXPECT_EQ(readFile(webData + folder + QStringLiteral("/Pages/p%1.htm").arg(i)), QByteArray(20000, 'a' + i % 26));
        }
        // Shared's own index.htm survives every round.
        EXPECT_EQ(readFile(webData + "AddrBooks/Shared/index.htm"), "kept");
    }
}

TEST_F(OstmereDb, ASetWebDataFolderIsUsedAndAMissingTemplateCopiesNothing) {
    const QString elsewhere = root.path() + "/elsewhere";
    // The variable moves the web data folder to one with no template, so nothing is copied there,
    // and the default folder is left unused.
    qputenv("KESTROVA_WEBCONTROLDATAPATH", elsewhere.toUtf8());
    addSites({{"Default", QVariant()}});
    TOstmere().GetDataBasesSelect(QString());
    qunsetenv("KESTROVA_WEBCONTROLDATAPATH");
    EXPECT_FALSE(QFileInfo::exists(elsewhere + "/AddrBooks/Default/index.htm"));
    EXPECT_TRUE(tree(webData + "AddrBooks").isEmpty());
}

TEST_F(OstmereDb, TheGlobalDatabaseMissingFailsTheCall) {
    // The connection is dropped before the database file is removed.
    db.reset();
    ASSERT_TRUE(QFile::remove(GetAppPath(QStringLiteral("DataMain\\DATAMAIN.FDB"))));
    // Both calls read the global database and throw without it.
    EXPECT_THROW(TOstmere().GetDataBasesSelect(QString()), std::exception);
    EXPECT_THROW(TOstmere().GetInterests(QString()), std::exception);
}

TEST_F(OstmereDb, InterestsAreTheSelectedCategoriesTrimmedInOrderOrFinance) {
    TOstmere o;
    // With no selected category, the interests are "Finance".
    EXPECT_EQ(o.GetInterests(QString()), "\"Finance\"");
    db->execute(QStringLiteral("INSERT INTO CATAGORYADS (CATEGORY, SELECTED) VALUES (' Travel ', 1)"));
    db->execute(QStringLiteral("INSERT INTO CATAGORYADS (CATEGORY, SELECTED) VALUES ('Autos', 1)"));
    db->execute(QStringLiteral("INSERT INTO CATAGORYADS (CATEGORY, SELECTED) VALUES ('Banking', 0)"));
    // In the order of the stored values, each trimmed.
    EXPECT_EQ(o.GetInterests(QStringLiteral("Home")), "\"Travel,Autos\"");
}

TEST(Ostmere, LanguagesMarkEnglishWhateverItsCase) {
    TOstmere o;
    EXPECT_EQ(o.GetLanguages(QStringLiteral("english")), golden("languages-english.html"));
    const QString plain = o.GetLanguages(QStringLiteral("French"));
    // A language other than English gives the same list with English's selected marker taken out.
    EXPECT_EQ(plain, golden("languages-english.html").replace(QStringLiteral("\"  selected >"), QStringLiteral("\" >")));
}

TEST(Ostmere, CallsByNameCheckTheArgumentCount) {
    kv::test::TempRoot root;
    TOstmere o;
    // Names are matched regardless of case: gettest reaches GetTest.
    EXPECT_EQ(o.CallByName(QStringLiteral("gettest"), {}), "Die global test");
    EXPECT_EQ(o.CallByName(QStringLiteral("GetRegValue"), {QStringLiteral("x")}), "Test");
    EXPECT_EQ(o.CallByName(QStringLiteral("GetMobileAd"), {QString(), QString()}),
              "<table><tr><td>hi there</td></tr></table>");
    // The test variant of the data-file list reports the global database path under the temporary
    // root.
    EXPECT_EQ(o.CallByName(QStringLiteral("GetDataBasesSelectTest"), {QString()}),
              "appPath: " + root.path() + "/ProgramData/Kestrova/DataMain/DATAMAIN.FDB");
    // One argument too many and an unknown name both throw runtime_error.
    EXPECT_THROW(o.CallByName(QStringLiteral("GetTest"), {QStringLiteral("extra")}), std::runtime_error);
    EXPECT_THROW(o.CallByName(QStringLiteral("NoSuchMethod"), {}), std::runtime_error);
}

// The advertisement server on 127.0.0.1: answers with status and reply, and
// keeps what it was sent.
class FakeAdServer {
public:
    // On each post it records, under the mutex, the body, content type and HTTP version, and
    // answers with the status and reply the test has set.
    FakeAdServer() {
        server.Post("/kvads/GetMobileAds.asp", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard lock(m);
            body = req.body;
            contentType = req.get_header_value("Content-Type");
            version = req.version;
            res.status = status;
            res.set_content(reply, "text/html; charset=utf-8");
        });
        // The moved path answers 302 with a Location pointing back at the real path on the same
        // port.
        server.Post("/moved/kvads/GetMobileAds.asp", [this](const httplib::Request &, httplib::Response &res) {
            res.status = 302;
            res.set_header("Location", "http://127.0.0.1:" + std::to_string(port) + "/kvads/GetMobileAds.asp");
        });
        // The server binds to a free loopback port first, so the port is known before the
        // listening thread starts.
        port = server.bind_to_any_port("127.0.0.1");
        // The constructor then waits until the server is running, so a request made right after
        // construction finds it listening.
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop ends listen_after_bind, which lets the thread be joined.
    ~FakeAdServer() {
        server.stop();
        thread.join();
    }
    // The address has no trailing slash; OstmereAds adds one.
    QByteArray address() const { return "http://127.0.0.1:" + QByteArray::number(port); }

    httplib::Server server;
    std::thread thread;
    std::mutex m;
    int port = 0, status = 200;
    std::string reply, body, contentType, version;
};

class OstmereAds : public OstmereDb {
protected:
    // The ad server address reaches TOstmere through the environment; TearDown removes it.
    void SetUp() override {
        OstmereDb::SetUp();
        qputenv("KESTROVA_ADSERVERADDRESS", ads.address() + "/");
    }
    void TearDown() override { qunsetenv("KESTROVA_ADSERVERADDRESS"); }
    // The member is constructed before SetUp runs, so the server is already listening when its
    // address is set.
    FakeAdServer ads;
};

TEST_F(OstmereAds, GetAdsPostsEveryValueFormEncodedAndPassesTheReplyOn) {
    db->execute(QStringLiteral("INSERT INTO CATAGORYADS (CATEGORY, SELECTED) VALUES ('Cars & Bikes', 1)"));
    db->execute(QStringLiteral("INSERT INTO CATAGORYADS (CATEGORY, SELECTED) VALUES ('Travel', 1)"));
    // The reply holds non-ASCII UTF-8 bytes and a CRLF; the call must hand it back byte for byte.
    ads.reply = "<div class=\"ad\">Caf\xc3\xa9 \xe2\x82\xac 5</div>\r\n";
    TOstmere o;
    // Device text that would add fields to a joined form line stays one value.
    const QString reply = o.GetAds(QStringLiteral("700"), QStringLiteral("Home"), QStringLiteral("dark"), QStringLiteral("X"),
                                   QStringLiteral("Y"), QStringLiteral("Z"), QStringLiteral("1"), QStringLiteral("2"),
                                   QStringLiteral("phone&wh=1&interests=\"Gambling\" 5%"));
    EXPECT_EQ(reply.toUtf8().toStdString(), ads.reply);
    EXPECT_EQ(ads.contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(ads.version, "HTTP/1.0");
    // The whole body is compared with the golden file, then parsed back into fields so each value
    // can be checked on its own.
    EXPECT_EQ(QString::fromStdString(ads.body), golden("ad-request-body.txt").trimmed());
    httplib::Params fields;
    httplib::detail::parse_query_text(ads.body, fields);
    // Nine fields: the ampersands and equals signs in the device text are encoded, not read as
    // separators.
    EXPECT_EQ(fields.size(), 9u);
    EXPECT_EQ(fields.find("device")->second, "phone&wh=1&interests=\"Gambling\" 5%");
    // The interests come from the selected categories, with the ampersand in Cars & Bikes kept
    // inside the value.
    EXPECT_EQ(fields.find("interests")->second, "\"Cars & Bikes,Travel\"");

    // The phone form: the same request, its own device.
    ads.reply = "phone ad";
    // Empty arguments still produce a full request; the interests are read from the database
    // again.
    EXPECT_EQ(o.GetMobAd(QStringLiteral("Home"), {}, {}, {}, {}, {}, QStringLiteral("tablet")), "phone ad");
    httplib::Params phone;
    httplib::detail::parse_query_text(ads.body, phone);
    EXPECT_EQ(phone.find("device")->second, "tablet");
    EXPECT_EQ(phone.find("interests")->second, "\"Cars & Bikes,Travel\"");
}

TEST_F(OstmereAds, AnHttpErrorIsAnsweredAsTextAndARedirectIsFollowed) {
    // A 404 is not thrown; the call returns an error text, matched against the golden file.
    ads.status = 404;
    ads.reply = "not here";
    TOstmere o;
    EXPECT_EQ(o.GetAds({}, {}, {}, {}, {}, {}, {}, {}, QStringLiteral("pc")), golden("ad-error-404.txt").trimmed());

    ads.status = 200;
    ads.reply = "moved ad";
    // The /moved address answers 302; the call follows it to the real path and returns that reply.
    qputenv("KESTROVA_ADSERVERADDRESS", ads.address() + "/moved");
    EXPECT_EQ(o.GetAds({}, {}, {}, {}, {}, {}, {}, {}, QStringLiteral("pc")), "moved ad");
}

TEST_F(OstmereAds, NoServerFailsTheCall) {
    // A port bound but not listening refuses the connection.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr *>(&a), len), 0);
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len), 0);
    const QByteArray refused = "http://127.0.0.1:" + QByteArray::number(ntohs(a.sin_port));
    // An empty address, a non-HTTP scheme and text that is no address must fail with
    // runtime_error, as must the refused port.
    for (const QByteArray &address : {refused, QByteArray(), QByteArray("ftp://127.0.0.1/"), QByteArray("not an address")}) {
        qputenv("KESTROVA_ADSERVERADDRESS", address);
        EXPECT_THROW(TOstmere().GetAds({}, {}, {}, {}, {}, {}, {}, {}, QStringLiteral("pc")), std::runtime_error)
            << address.constData();
    }
    ::close(s);
}

} // namespace
