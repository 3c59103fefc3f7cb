// The upload route on a real host on 127.0.0.1: where a file may land, what
// is refused, and that nothing is left half written.
#include "DBFuncs.h"
#include "DataFolder.h"
#include "DemoSeed.h"
#include "data/Funcs.h"
#include "TestSupport.h"
#include "WebHost.h"
#include "data/UserLogon.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>
#include <httplib.h>

using namespace kv::test;

namespace {

// The upload limit in bytes that the host is given; the refusal test shows the limit is inclusive:
// Cap + 1 bytes gets 413 and exactly Cap bytes gets 200.
constexpr qint64 Cap = 4096;

// All tests in the suite share one host, one logged-on session and one profile tree, so files from
// an earlier test stay in place; tests compare against a snapshot taken with files() instead of
// assuming empty folders.
class Upload : public ::testing::Test {
protected:
    // Builds the temporary root and the demo profile. It then adds a second profile, "other", and
    // test accounts, starts the host on the Cap limit and logs on once as admin of demo.
    static void SetUpTestSuite() {
        root = new TempRoot;
        // The demo password comes from this variable only while prepareDemoRoot runs, and
        // qunsetenv removes it straight after, so nothing later in the process reads it.
        qputenv("KESTROVA_DEMOPASSWORD", "Sesame");
        kv::test::prepareDemoRoot();
        qunsetenv("KESTROVA_DEMOPASSWORD");
        // ACC2 exists only in the "other" profile, so an upload to demo that names ACC2 must get
        // "has no account".
        const QString other = GetAddrBooksPath() + QStringLiteral("other");
        kv::db::createDataFileFromTemplate(GetAppPath(QStringLiteral("Data")), other);
        connectTo(other + QStringLiteral("/DATA.FDB"))
            ->execute(QStringLiteral("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, DELETED) VALUES ('ACC2', 'Theirs', 0)"));
        auto demo = connectTo(GetAddrBooksPath() + QStringLiteral("demo/DATA.FDB"));
        demo->execute(QStringLiteral("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, DELETED) VALUES ('ACC1', 'Mine', 0)"));
        demo->execute(QStringLiteral("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, DELETED) VALUES ('ACC5', 'Card', 0)"));
        // GONE is present but marked DELETED = 1, and the refusal test expects the same "has no
        // account" as for an account that does not exist.
        demo->execute(QStringLiteral("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, DELETED) VALUES ('GONE', 'Gone', 1)"));

        kv::webhost::HostOptions o;
        // Port 0 asks for any free port; every client afterwards uses host->port() to find the
        // real one.
        o.port = 0;
        o.uploadMaxBytes = Cap;
        host = new kv::webhost::WebHost(o);
        host->start();

        httplib::Client cli("127.0.0.1", host->port());
        cli.set_read_timeout(120, 0); // a loaded machine answers late, never wrongly
        // A good logon answers with the body "true" and a Set-Cookie header that carries the
        // session.
        auto res = cli.Post("/rpc/Budget/IsValidPassword",
                            httplib::Params{{"DataFromPath", "demo"}, {"Username", "admin"}, {"MyPassword", "Sesame"}});
        ASSERT_TRUE(res);
        ASSERT_EQ(res->body, "true");
        const std::string c = res->get_header_value("Set-Cookie");
        // Keeps only the name=value part before the first ';' so it can be sent back as a Cookie
        // header; for example "KVSESSION=abc; Path=/" becomes "KVSESSION=abc".
        cookie = c.substr(0, c.find(';'));
    }
    // The host is deleted before the temporary root it was started on.
    static void TearDownTestSuite() {
        delete host;
        host = nullptr;
        delete root;
    }

    // A status of 0 and an empty body mean no response arrived at all, because upload returns a
    // default Reply when the client gets nothing.
    struct Reply {
        int status = 0;
        std::string body;
    };
    // A multipart upload with the given fields and one file (none when
    // fileName is null).
    static Reply upload(const httplib::MultipartFormDataItems &fields, const char *fileName, const std::string &content,
                        const std::string &withCookie = cookie, const std::string &query = {}) {
        // Each upload opens a fresh client and so uses its own connection.
        httplib::Client cli("127.0.0.1", host->port());
        cli.set_read_timeout(120, 0); // answers are checked, never times
        httplib::MultipartFormDataItems items = fields;
        // The file part is always named "file". With a null fileName only the fields are sent, and
        // the "no file" refusal case depends on this.
        if (fileName) items.push_back({"file", content, fileName, "application/octet-stream"});
        httplib::Headers headers;
        // An empty cookie sends no Cookie header at all, which is how the not-logged-on case is
        // built.
        if (!withCookie.empty()) headers.emplace("Cookie", withCookie);
        // The query is appended to the path, so SubDir can arrive in the URL instead of as a form
        // field, as in the Logo case.
        auto res = cli.Post(("/upload" + query).c_str(), headers, items);
        return res ? Reply{res->status, res->body} : Reply{};
    }
    // Every file under the profiles root, relative to it (the databases left out).
    static QStringList files() {
        QStringList out;
        const QString base = GetAddrBooksPath();
        // QDir::Hidden makes dot files visible, so a name stored with its leading dot, such as
        // ".hidden.qif", would show up here.
        QDirIterator it(base, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            // mid strips the root prefix, so "<root>demo/Logo/final/logo.png" becomes
            // "demo/Logo/final/logo.png"; database files are excluded whatever their letter case.
            if (!p.endsWith(".FDB", Qt::CaseInsensitive)) out << p.mid(base.size());
        }
        // Sorting makes the comparison independent of the order in which the directory is walked.
        out.sort();
        return out;
    }
    static QByteArray read(const QString &relative) {
        QFile f(GetAddrBooksPath() + relative);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    }

    // Static members are set in SetUpTestSuite and shared by every test and helper in the suite.
    static inline TempRoot *root = nullptr;
    static inline kv::webhost::WebHost *host = nullptr;
    static inline std::string cookie;
};

} // namespace

// Each client-sent name comes down to a bare base name: path parts, drive, '<' and '>' and a
// leading dot are dropped. The file lands in <profile>/<SubDir>/[accountid/]final, and SubDir is
// matched without regard to case, so "importfiles" is stored under "ImportFiles".
TEST_F(Upload, StoresTheBaseNameInTheNamedFolder) {
    const QStringList before = files();
    const struct {
        httplib::MultipartFormDataItems fields;
        const char *name;
        const char *stored;
        // Empty by default; only the Logo case sends SubDir in the query.
        std::string query = {};
    } cases[] = {
        {{{"SubDir", "ImportFiles", "", ""}, {"accountid", "ACC1", "", ""}}, "../x.ofx", "demo/ImportFiles/ACC1/final/x.ofx"},
        {{{"SubDir", "importfiles", "", ""}, {"accountid", "ACC5", "", ""}}, "C:\\Users\\me\\<bank> 1.QIF", "demo/ImportFiles/ACC5/final/bank 1.QIF"},
        {{}, "..\\..\\logo.png", "demo/Logo/final/logo.png", "?SubDir=Logo"},
        {{{"SubDir", "ImportCat", "", ""}}, ".hidden.qif", "demo/ImportCat/final/hidden.qif"},
    };
    QStringList added;
    for (const auto &c : cases) {
        const Reply r = upload(c.fields, c.name, "content of " + std::string(c.name), cookie, c.query);
        EXPECT_EQ(r.status, 200) << c.name << ": " << r.body;
        // The reply body is the stored name, so "C:\Users\me\<bank> 1.QIF" is answered with "bank
        // 1.QIF".
        EXPECT_EQ(QString::fromStdString(r.body), QFileInfo(c.stored).fileName());
        EXPECT_EQ(read(c.stored), QByteArray("content of ") + c.name);
        added << c.stored;
    }
    // Exactly the four stored files are new; any other file left behind would make this comparison
    // fail.
    QStringList want = before + added;
    want.sort();
    EXPECT_EQ(files(), want);

    // The same name again replaces a file; a statement waits for the one
    // before it to be saved or discarded.
    EXPECT_EQ(upload({{"SubDir", "Logo", "", ""}}, "logo.png", "second").status, 200);
    EXPECT_EQ(read("demo/Logo/final/logo.png"), "second");
    // ACC1 still holds x.ofx from the loop above, so a second statement for it gets 400 and the
    // first file's content and the file list stay unchanged.
    const Reply waiting = upload({{"SubDir", "ImportFiles", "", ""}, {"accountid", "ACC1", "", ""}}, "x.ofx", "second");
    EXPECT_EQ(waiting.status, 400);
    EXPECT_NE(waiting.body.find("waiting to be imported"), std::string::npos) << waiting.body;
    EXPECT_EQ(read("demo/ImportFiles/ACC1/final/x.ofx"), "content of ../x.ofx");
    EXPECT_EQ(files(), want);
}

TEST_F(Upload, UploadedStatementIsStagedAndSaved) {
    auto demo = connectTo(GetAddrBooksPath() + QStringLiteral("demo/DATA.FDB"));
    // ACC3's ACCNO is 77, the same value as ACCTID in the statement below.
    demo->execute(QStringLiteral("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, ACCNO, DELETED) VALUES ('ACC3', 'Bank', '77', 0)"));
    const std::string ofx =
        "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>USD<BANKACCTFROM>"
        "<BANKID>1<ACCTID>77<ACCTTYPE>CHECKING</BANKACCTFROM><BANKTRANLIST>"
        "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240305<TRNAMT>-45.50<FITID>U1<NAME>Market</STMTTRN>"
        "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
    // An empty placeholder (as a bank-download reset leaves) neither blocks
    // the upload nor is read in its place.
    const QString folder = GetAddrBooksPath() + QStringLiteral("demo/ImportFiles/ACC3/final");
    // The empty placeholder is written straight to disk, not uploaded; the upload still gets 200,
    // and the listing shows "Market" from bank.ofx.
    QDir().mkpath(folder);
    QFile placeholder(folder + QStringLiteral("/Bank20240301120000.ofx"));
    ASSERT_TRUE(placeholder.open(QIODevice::WriteOnly));
    placeholder.close();
    ASSERT_EQ(upload({{"SubDir", "ImportFiles", "", ""}, {"accountid", "ACC3", "", ""}}, "bank.ofx", ofx).status, 200);
    httplib::Client cli("127.0.0.1", host->port());
    cli.set_read_timeout(120, 0);
    const httplib::Headers headers{{"Cookie", cookie}};
    auto page = cli.Post("/rpc/Budget/PadGetImportTransactions", headers,
                         httplib::Params{{"DataFromPath", "demo"}, {"accountid", "ACC3"}, {"ShowTrans", "all"}});
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200) << page->body;
    EXPECT_NE(page->body.find("Market"), std::string::npos);
    // Every staged row of ACC3 is given the '--uncategorized--' category in the database before
    // the save call.
    demo->execute(QStringLiteral("UPDATE IMPORT SET CATID = '--uncategorized--' WHERE ACCOUNTID = 'ACC3'"));
    auto saved = cli.Post("/rpc/Budget/PadSaveImportTransactions", headers,
                          httplib::Params{{"DataFromPath", "demo"}, {"accountid", "ACC3"}});
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->body, "1||1|0|0");
    // Once saved, the uploaded statement is removed from the folder.
    EXPECT_EQ(read("demo/ImportFiles/ACC3/final/bank.ofx"), "<none>");
}

// A statement of which nothing reads is refused in words (400) and is not
// left waiting: the account takes the next upload. A whole-QIF import with
// nothing uploaded is refused the same way.
TEST_F(Upload, AStatementThatDoesNotReadIsRefusedAndNotLeftWaiting) {
    // ACC4 is a fresh account, so no earlier statement is waiting for it.
    auto demo = connectTo(GetAddrBooksPath() + QStringLiteral("demo/DATA.FDB"));
    demo->execute(QStringLiteral("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, DELETED) VALUES ('ACC4', 'Refused', 0)"));
    httplib::Client cli("127.0.0.1", host->port());
    cli.set_read_timeout(120, 0);
    const httplib::Headers headers{{"Cookie", cookie}};
    // Posts one RPC method with the session cookie; like upload, it returns a default Reply when
    // no response arrives.
    auto call = [&](const char *method, const httplib::Params &params) {
        auto res = cli.Post((std::string("/rpc/Budget/") + method).c_str(), headers, params);
        return res ? Reply{res->status, res->body} : Reply{};
    };
    const httplib::Params view{{"DataFromPath", "demo"}, {"accountid", "ACC4"}, {"ShowTrans", "all"}};
    const struct {
        const char *name;
        std::string body;
        const char *says;
    } cases[] = {
        {"mixed.csv", "2026/12/05,Shop,-1.00\nDec 06 2026,Month Named,-2.00\n",
         "The file mixed.csv is neither an OFX nor a QIF statement; nothing was staged."},
        {"noamount.ofx",
         "OFXHEADER:100\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST>"
         "<STMTTRN><DTPOSTED>20240305<FITID>N1<NAME>Market</STMTTRN></BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n",
         "has no amount"},
    };
    for (const auto &c : cases) {
        // The upload itself is accepted; the refusal comes only when the staged transactions are
        // read.
        ASSERT_EQ(upload({{"SubDir", "ImportFiles", "", ""}, {"accountid", "ACC4", "", ""}}, c.name, c.body).status, 200) << c.name;
        const Reply refused = call("PadGetImportTransactions", view);
        EXPECT_EQ(refused.status, 400) << c.name << ": " << refused.body;
        EXPECT_NE(refused.body.find(c.says), std::string::npos) << refused.body;
        // The unreadable file is removed, so good.ofx for the same account afterwards gets 200
        // instead of the "waiting to be imported" 400.
        EXPECT_EQ(read(QStringLiteral("demo/ImportFiles/ACC4/final/") + c.name), "<none>") << c.name;
    }
    const std::string ofx = "OFXHEADER:100\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST>"
                            "<STMTTRN><DTPOSTED>20240305<TRNAMT>-4.50<FITID>N2<NAME>Market</STMTTRN>"
                            "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
    ASSERT_EQ(upload({{"SubDir", "ImportFiles", "", ""}, {"accountid", "ACC4", "", ""}}, "good.ofx", ofx).status, 200);
    const Reply staged = call("PadGetImportTransactions", view);
    EXPECT_EQ(staged.status, 200) << staged.body;
    EXPECT_NE(staged.body.find("Market"), std::string::npos);

    // The whole-QIF import is asked for with empty CatView and accountid, and it must be refused
    // in words with 400.
    const Reply none = call("PadGetImportAccounts", {{"DataFromPath", "demo"}, {"CatView", ""}, {"accountid", ""}});
    EXPECT_EQ(none.status, 400) << none.body;
    EXPECT_NE(none.body.find("No QIF file has been uploaded"), std::string::npos) << none.body;
}

// Every case is refused before anything is written; after all cases the file list must match the
// snapshot, even for the body one byte over Cap.
TEST_F(Upload, RefusesAndStoresNothing) {
    const QStringList before = files();
    const struct {
        httplib::MultipartFormDataItems fields;
        const char *name;
        std::string body;
        int status;
        const char *says;
        // Defaults to the suite's session; the last two cases send no cookie and a forged one, and
        // both get 403.
        std::string withCookie = cookie;
    } cases[] = {
        {{{"SubDir", "Temp", "", ""}}, "x.ofx", "a", 400, "not an upload folder"},
        {{{"SubDir", "QRCodes", "", ""}, {"accountid", "all", "", ""}}, "x.png", "a", 400, "not an upload folder"},
        {{{"SubDir", "../ImportFiles", "", ""}, {"accountid", "ACC1", "", ""}}, "x.ofx", "a", 400, "not an upload folder"},
        {{{"SubDir", "ImportFiles", "", ""}, {"accountid", "../ACC1", "", ""}}, "x.ofx", "a", 400, "must not hold"},
        {{{"SubDir", "ImportFiles", "", ""}, {"accountid", "ACC2", "", ""}}, "x.ofx", "a", 400, "has no account"},
        {{{"SubDir", "ImportFiles", "", ""}, {"accountid", "GONE", "", ""}}, "x.ofx", "a", 400, "has no account"},
        {{{"SubDir", "ImportFiles", "", ""}, {"accountid", "ACC1234567890123456", "", ""}}, "x.ofx", "a", 400,
         "longer than 18 characters"},
        {{{"SubDir", "ImportFiles", "", ""}}, "x.ofx", "a", 400, "account ID is missing"},
        {{{"SubDir", "Logo", "", ""}, {"accountid", "ACC1", "", ""}}, "x.png", "a", 400, "takes no account"},
        {{{"SubDir", "ImportCat", "", ""}}, "x.exe", "a", 400, "Only .ofx"},
        {{{"SubDir", "ImportCat", "", ""}}, "../..", "a", 400, "no usable name"},
        {{{"SubDir", "ImportCat", "", ""}}, nullptr, "", 400, "no file"},
        {{{"SubDir", "ImportCat", "", ""}}, "big.qif", std::string(Cap + 1, 'x'), 413, "WebUploadMaxBytes"},
        {{{"SubDir", "ImportCat", "", ""}}, "x.qif", "a", 403, "not logged on", ""},
        {{{"SubDir", "ImportCat", "", ""}}, "x.qif", "a", 403, "not logged on", "KVSESSION=forged"},
    };
    for (const auto &c : cases) {
        const Reply r = upload(c.fields, c.name, c.body, c.withCookie);
        // The no-file case has a null name, so "(none)" is printed instead.
        EXPECT_EQ(r.status, c.status) << (c.name ? c.name : "(none)") << ": " << r.body;
        EXPECT_NE(r.body.find(c.says), std::string::npos) << r.body;
    }
    EXPECT_EQ(files(), before);
    // A file as large as the cap is taken.
    EXPECT_EQ(upload({{"SubDir", "ImportCat", "", ""}}, "edge.qif", std::string(Cap, 'x')).status, 200);
}
