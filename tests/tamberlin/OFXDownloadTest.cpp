// The OFX statement download: the request text against golden files, the
// account-number clean-up and address checks as tables, and GetOFX and
// GetBankTrans against a bank's OFX server on 127.0.0.1 that the test starts:
// a statement is staged and saved once; every failure is stored in the
// account's row, answered with an alert, and replaces nothing.
#include "Clock.h"
#include "data/Datamod.h"
#include "data/FuncsWeb.h"
#include "finance/OFXRequest.h"
#include "data/RC4.h"
#include "data/StoredSecret.h"
#include "WebFixture.h"
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <httplib.h>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>

using kv::test::WebRoot;

namespace {

QString golden(const char *name) {
    QFile f(QStringLiteral(KV_TEST_DATA "/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("(missing golden file %1)").arg(QString::fromLatin1(name));
    return QString::fromUtf8(f.readAll());
}

// The request with its random TRNUID checked and replaced by "#".
QString withoutTrnuid(QStringList lines) {
    for (QString &l : lines)
        if (l.startsWith(QStringLiteral("      <TRNUID>"))) {
            const int n = l.mid(14).toInt();
            EXPECT_GE(n, 1111111);
            EXPECT_LE(n, 9999998);
            l = QStringLiteral("      <TRNUID>#");
        }
    return lines.join(u'\n') + u'\n';
}

const char *kPassword = "s3cr&t<pw";

// The statement of account 12345678 with two transactions.
QByteArray statement(const char *sonCode = "0", const char *stmtCode = "0") {
    return QByteArray("OFXHEADER:100\r\nDATA:OFXSGML\r\nVERSION:102\r\nSECURITY:NONE\r\nENCODING:USASCII\r\nCHARSET:1252\r\n"
                      "COMPRESSION:NONE\r\nOLDFILEUID:NONE\r\nNEWFILEUID:NONE\r\n\r\n"
                      "<OFX><SIGNONMSGSRSV1><SONRS><STATUS><CODE>") +
           sonCode +
           "<SEVERITY>INFO<MESSAGE>Invalid signon</STATUS><DTSERVER>20240310120000<LANGUAGE>ENG</SONRS></SIGNONMSGSRSV1>"
           "<BANKMSGSRSV1><STMTTRNRS><TRNUID>1<STATUS><CODE>" +
           stmtCode +
           "<SEVERITY>ERROR<MESSAGE>General error</STATUS><STMTRS><CURDEF>USD"
           "<BANKACCTFROM><BANKID>011000000<ACCTID>12345678<ACCTTYPE>CHECKING</BANKACCTFROM>"
           "<BANKTRANLIST><DTSTART>20240301<DTEND>20240310"
           "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240305<TRNAMT>-45.50<FITID>F1<NAME>Market</STMTTRN>"
           "<STMTTRN><TRNTYPE>CREDIT<DTPOSTED>20240306<TRNAMT>2000.00<FITID>F2<NAME>Employer</STMTTRN>"
           "</BANKTRANLIST><LEDGERBAL><BALAMT>1954.50<DTASOF>20240310</LEDGERBAL></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\r\n";
}

TEST(OFXRequest, StripAccountNumber) {
    const struct {
        const char *in, *out;
    } cases[] = {{"12-345 678#", "12345678"}, {"", ""}, {"# - #", ""}, {"AB12", "AB12"}, {"0110-0000 0", "011000000"},
                 {"12_34.5/6", "12_34.5/6"}};
    for (const auto &c : cases) EXPECT_EQ(StripAccountNumber(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// The request built from a real ACCOUNTS row: values cleaned and escaped,
// the stored password decoded, the start date inside INCTRAN.
class OFXRequestRows : public ::testing::Test {
protected:
    void SetUp() override {
        root.addDataFile(QStringLiteral("f"));
        auto db = root.dataFile(QStringLiteral("f"));
        db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ACCNO, BANKID, OFXUSERID, OFXUSERPASS, OFXORG, OFXFID, "
                    "OFXLASTUPDATE, DELETED) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
                    {"A1", "Checking", "Checking", "12-345 678#", "0110-0000 0#", "jo&e", RC4EncodeText(kPassword),
                     "B&B <Bank>", "1 2-3", QVariant()});
        db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ACCNO, BANKID, OFXUSERID, OFXUSERPASS, OFXORG, OFXFID, "
                    "OFXLASTUPDATE, DELETED) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
                    {"C1", "Visa", "Credit Card", "4111 1111-1111 1111", "999", "jo", RC4EncodeText(kPassword), "Card Co",
                     "77", QDateTime(QDate(2024, 2, 29), QTime(15, 30))});
        db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, DELETED) VALUES ('K1', 'Wallet', 'Cash', 0)");
        kv::Clock::setFixed(QDateTime(QDate(2024, 3, 10), QTime(9, 5, 7)));
    }
    void TearDown() override { kv::Clock::reset(); }
    QStringList request(const char *account) {
        QStringList lines;
        TBudget b;
        b.RunFramed(QString(), QStringLiteral("f"), false, [&](TDM &dm) {
            BuildOFXStatementRequest(dm, QString::fromLatin1(account), lines);
            return QString();
        });
        return lines;
    }
    WebRoot root;
};

TEST_F(OFXRequestRows, CheckingWithoutStartDateIsTheFortyOneLines) {
    const QStringList lines = request("A1");
    EXPECT_EQ(lines.size(), 41);
    EXPECT_EQ(withoutTrnuid(lines), golden("ofx-request-checking.txt"));
}

TEST_F(OFXRequestRows, CreditCardWithStartDate) {
    EXPECT_EQ(withoutTrnuid(request("C1")), golden("ofx-request-creditcard.txt"));
}

TEST_F(OFXRequestRows, AccountTypesWithoutStatementsAreRefused) {
    EXPECT_THROW(request("K1"), std::invalid_argument);
    const struct {
        const char *type;
        TOFXStatementKind kind;
        const char *acctType;
    } cases[] = {{"Checking", TOFXStatementKind::Bank, "CHECKING"},   {"savings", TOFXStatementKind::Bank, "SAVINGS"},
                 {"Money Market", TOFXStatementKind::Bank, "MONEYMRKT"}, {"Other Credit", TOFXStatementKind::Bank, "CREDITLINE"},
                 {"Credit Card", TOFXStatementKind::CreditCard, ""},  {"CCard", TOFXStatementKind::CreditCard, ""},
                 {"Cash", TOFXStatementKind::None, ""},               {"Loan or Liability", TOFXStatementKind::None, ""},
                 {"House", TOFXStatementKind::None, ""},              {"", TOFXStatementKind::None, ""}};
    for (const auto &c : cases) {
        const TOFXAccountKind k = OFXAccountKind(QString::fromLatin1(c.type));
        EXPECT_EQ(k.Kind, c.kind) << c.type;
        EXPECT_EQ(k.AcctType, QString::fromLatin1(c.acctType)) << c.type;
    }
}

// The request goes in the character set its header names (CHARSET:1252),
// byte for byte; a character that set lacks is refused in words.
TEST(OFXRequest, TheBodyIsInTheCharacterSetItsHeaderNames) {
    const struct {
        QString password;
        QByteArray sent; // empty: refused
    } cases[] = {
        {QStringLiteral("plain"), "plain"},
        {QStringLiteral("caf\u00E9\u00FFz"), "caf\xE9\xFFz"}, // U+00FF goes whole, with what follows it
        {QStringLiteral("\u20AC5\u2019s\u0161"), "\x80" "5\x92s\x9A"},
        {QStringLiteral("\u65E5\u672C"), ""},
        {QStringLiteral("a\u0100"), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.password.toStdString());
        QStringList lines;
        BuildOFXStatementRequest(TOFXAccount{"u", c.password, "o", "f", "b", "a", "Savings", {}}, QDateTime::currentDateTime(),
                                 1234567, lines);
        EXPECT_EQ(Windows1252Text(c.password).has_value(), !c.sent.isEmpty());
        if (c.sent.isEmpty()) {
            try {
                OFXRequestBody(lines);
                ADD_FAILURE() << "sent";
            } catch (const std::invalid_argument &e) {
                EXPECT_NE(std::string(e.what()).find("Windows-1252"), std::string::npos);
            }
            continue;
        }
        const QByteArray body = OFXRequestBody(lines);
        EXPECT_TRUE(body.contains("CHARSET:1252\r\n"));
        EXPECT_TRUE(body.contains("\r\n      <USERPASS>" + c.sent + "\r\n")) << body.toStdString();
    }
}

TEST(OFXRequest, MaskedRequestHoldsNoPassword) {
    QStringList lines;
    BuildOFXStatementRequest(TOFXAccount{"u", "pw&1", "o", "f", "b", "a", "Savings", {}}, QDateTime::currentDateTime(), 1234567,
                             lines);
    const QString body = QString::fromUtf8(OFXRequestBody(lines));
    EXPECT_TRUE(body.contains(QStringLiteral("\r\n      <USERPASS>pw&amp;1\r\n")));
    EXPECT_FALSE(body.endsWith(u'\n'));
    const QString masked = MaskOFXPassword(lines).join(u'\n');
    EXPECT_FALSE(masked.contains(QStringLiteral("pw")));
    EXPECT_TRUE(masked.contains(QStringLiteral("\n      <USERPASS>\n")));
}

TEST(OFXRequest, Addresses) {
    WebRoot root;
    const struct {
        const char *url;
        bool off, on; // posted to with OfxAllowLoopbackHttp off, on
    } cases[] = {{"https://ofx.bank.example/cgi/ofx", true, true},
                 {"HTTPS://ofx.bank.example:8443/", true, true},
                 {"http://127.0.0.1:8080/ofx", false, true},
                 {"http://localhost/ofx", false, true},
                 {"http://[::1]:99/", false, true},
                 {"http://ofx.bank.example/ofx", false, false},
                 {"http://localhost.example.com/", false, false},
                 {"http://127.0.0.1.example.com/", false, false},
                 {"ftp://ofx.bank.example/", false, false},
                 {"https://", false, false},
                 {"ofx.bank.example/ofx", false, false},
                 {"https://user:pw@ofx.bank.example/", false, false},
                 {"", false, false}};
    for (int on = 0; on < 2; ++on) {
        qputenv("KESTROVA_OFXALLOWLOOPBACKHTTP", on ? "1" : "0");
        EXPECT_FALSE(OFXAddressRefusal(QStringLiteral("https://jo:pw9@ofx.bank.example/")).contains(QStringLiteral("pw9")));
        for (const auto &c : cases)
            EXPECT_EQ(OFXAddressRefusal(QString::fromLatin1(c.url)).isEmpty(), on ? c.on : c.off) << c.url << " setting " << on;
    }
    qunsetenv("KESTROVA_OFXALLOWLOOPBACKHTTP");
}

TEST(OFXRequest, RepliesThatCount) {
    const struct {
        QByteArray body;
        bool ok;
        int code;
        const char *message;
    } cases[] = {
        {statement(), true, 200, ""},
        {statement("15500"), false, 15500, "Invalid signon"},
        {statement("0", "2000"), false, 2000, "General error"},
        {"<?xml version=\"1.0\"?><?OFX OFXHEADER=\"200\"?><OFX><SIGNONMSGSRSV1><SONRS><STATUS><CODE>0</CODE></STATUS></SONRS>"
         "</SIGNONMSGSRSV1><CREDITCARDMSGSRSV1><CCSTMTTRNRS><STATUS><CODE>0</CODE></STATUS></CCSTMTTRNRS></CREDITCARDMSGSRSV1></OFX>",
         true, 200, ""},
        {"<OFX><SIGNONMSGSRSV1><SONRS><STATUS><CODE>0</STATUS></SONRS></SIGNONMSGSRSV1></OFX>", false, 422, "no statement"},
        {"<OFX><BANKMSGSRSV1><STMTTRNRS><STATUS><CODE>0</STATUS></STMTTRNRS></BANKMSGSRSV1></OFX>", false, 422, "no sign-on"},
        {"<html><body>Service unavailable</body></html>", false, 502, "Service unavailable"},
        {"", false, 502, "empty"},
    };
    for (const auto &c : cases) {
        const TOFXResult r = CheckOFXReply(c.body);
        EXPECT_EQ(r.Ok, c.ok) << c.body.left(60).constData();
        EXPECT_EQ(r.Code, c.code) << c.body.left(60).constData();
        EXPECT_TRUE(r.Message.contains(QString::fromLatin1(c.message))) << (r.Message).toStdString();
        EXPECT_EQ(r.Body.isEmpty(), !c.ok);
    }
}

// ---- the download against a local OFX server ----

enum class Answer { Statement, Http500, Html, Signon15500, Statement2000, Hang, RedirectToHttp, OtherAccount };

class FakeBank {
public:
    FakeBank() {
        server.Post("/ofx", [this](const httplib::Request &req, httplib::Response &res) {
            {
                std::lock_guard<std::mutex> l(m);
                ++posts;
                method = req.method;
                contentType = req.get_header_value("Content-Type");
                body = req.body;
            }
            switch (answer) {
            case Answer::Statement: res.set_content(statement().toStdString(), "application/x-ofx"); break;
            case Answer::Http500:
                res.status = 500;
                res.set_content("oops", "text/plain");
                break;
            case Answer::Html: res.set_content("<html><body>Please log in</body></html>", "text/html"); break;
            case Answer::Signon15500: res.set_content(statement("15500").toStdString(), "application/x-ofx"); break;
            case Answer::Statement2000: res.set_content(statement("0", "2000").toStdString(), "application/x-ofx"); break;
            case Answer::OtherAccount:
                res.set_content(statement().replace("<ACCTID>12345678", "<ACCTID>999").toStdString(), "application/x-ofx");
                break;
            case Answer::Hang: {
                std::unique_lock<std::mutex> l(m);
                cv.wait_for(l, std::chrono::seconds(10), [this] { return released; });
                res.set_content(statement().toStdString(), "application/x-ofx");
                break;
            }
            case Answer::RedirectToHttp:
                res.status = 302;
                res.set_header("Location", "http://127.0.0.1:" + std::to_string(port) + "/ofx");
                break;
            }
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FakeBank() {
        release();
        server.stop();
        thread.join();
    }
    void release() {
        std::lock_guard<std::mutex> l(m);
        released = true;
        cv.notify_all();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/ofx").arg(port); }

    httplib::Server server;
    int port = 0;
    std::thread thread;
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    Answer answer = Answer::Statement;
    int posts = 0;
    std::string method, contentType, body;
};

// A server on 127.0.0.1 that takes no connection: its queue of one is full,
// so a client's connection attempt is never answered.
class FullQueue {
public:
    FullQueue() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener, reinterpret_cast<sockaddr *>(&a), len) != 0 || ::listen(listener, 0) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
        // Connects until one is not taken into the queue.
        for (int i = 0; i < 16; ++i) {
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            clients.push_back(c);
            ::connect(c, reinterpret_cast<sockaddr *>(&a), sizeof a);
            pollfd p{c, POLLOUT, 0};
            if (::poll(&p, 1, 1000) == 0) {
                full = true;
                break;
            }
        }
    }
    ~FullQueue() {
        for (int c : clients) ::close(c);
        if (listener >= 0) ::close(listener);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/ofx").arg(port); }

    int listener = -1, port = 0;
    bool full = false;
    std::vector<int> clients;
};

class OFXDownload : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("KESTROVA_OFXALLOWLOOPBACKHTTP", "1");
        qputenv("KESTROVA_OFXREADTIMEOUTMS", "300");
        root.addDataFile(QStringLiteral("f"));
        db = root.dataFile(QStringLiteral("f"));
        db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ACCNO, BANKID, OFXUSERID, OFXUSERPASS, OFXORG, OFXFID, "
                    "OFXURL, ENDBALANCE, DELETED) VALUES ('A1', 'Checking', 'Checking', '12-345 678', '011000000', 'jo', ?, "
                    "'Bank', '1', ?, 0, 0)",
                    {RC4EncodeText(kPassword), bank.url()});
        db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES "
                    "('240101000000000001', 'Food', 'Groceries', 'Expenses', 0)");
        folder = GetAddrBooksPath() + QStringLiteral("f/ImportFiles/A1/final");
    }
    void TearDown() override {
        qunsetenv("KESTROVA_OFXALLOWLOOPBACKHTTP");
        qunsetenv("KESTROVA_OFXREADTIMEOUTMS");
    }
    QString call(const char *method, const QStringList &args) {
        TBudget b;
        return b.CallByName(QString::fromLatin1(method), args);
    }
    QString getOFX() { return call("GetOFX", {"f", "", "", "A1"}); }
    qint64 count(const char *sql) { return db->scalar(QString::fromLatin1(sql)).toLongLong(); }
    QVariantList status() {
        return db->rows("SELECT OFXERRORCODE, OFXERRORMSG, OFXMSGSENT FROM ACCOUNTS WHERE ACCOUNTID = 'A1'").value(0);
    }
    QStringList files() { return QDir(folder).entryList(QDir::Files, QDir::Name); }

    FakeBank bank;
    WebRoot root;
    std::unique_ptr<kv::db::Connection> db;
    QString folder;
};

TEST_F(OFXDownload, StatementIsStagedThenSavedOnce) {
    call("GetBankTrans", {"f", "A1"}); // leaves an empty Bank<time>.ofx
    ASSERT_EQ(files().size(), 1);

    const QString reply = getOFX();
    EXPECT_EQ(reply.toUtf8(), statement());
    EXPECT_EQ(bank.method, "POST");
    EXPECT_EQ(bank.contentType, "application/x-ofx");
    EXPECT_EQ(bank.body.rfind("OFXHEADER:100\r\nDATA:OFXSGML\r\n", 0), 0u) << bank.body;
    EXPECT_NE(bank.body.find("\r\n      <USERPASS>s3cr&amp;t&lt;pw\r\n"), std::string::npos);
    EXPECT_NE(bank.body.find("<ACCTID>12345678\r\n"), std::string::npos);

    EXPECT_EQ(files(), QStringList{"statement.ofx"});
    QFile f(folder + QStringLiteral("/statement.ofx"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), statement());
    EXPECT_EQ(count("SELECT COUNT(*) FROM IMPORT WHERE ACCOUNTID = 'A1'"), 2);

    const QVariantList s = status();
    EXPECT_EQ(s[0].toInt(), 200);
    EXPECT_EQ(s[1].toString(), QString());
    EXPECT_TRUE(s[2].toString().startsWith(bank.url() + QStringLiteral("\r\n\r\nOFXHEADER:100\r\n")));
    EXPECT_TRUE(s[2].toString().contains(QStringLiteral("\r\n      <USERPASS>\r\n")));
    EXPECT_FALSE(s[2].toString().contains(QStringLiteral("s3cr")));

    // Saved, then the same statement again: staged as duplicates, nothing added.
    db->execute("UPDATE IMPORT SET CATID = '240101000000000001', CATEGORY = 'Groceries'");
    call("PadSaveImportTransactions", {"f", "A1"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID = 'A1'"), 2);
    EXPECT_EQ(getOFX().toUtf8(), statement());
    EXPECT_EQ(count("SELECT COUNT(*) FROM IMPORT WHERE ACCOUNTID = 'A1' AND DUPLICATE = 1"), 2);
    call("PadSaveImportTransactions", {"f", "A1"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID = 'A1'"), 2);
    EXPECT_EQ(bank.posts, 2);
}

TEST_F(OFXDownload, AProxyOfTheEnvironmentNeverTakesALoopbackRequest) {
    // A proxy that takes no connection: a request sent through it fails.
    for (const char *name : {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY"})
        qputenv(name, "http://127.0.0.1:1");
    const QString reply = getOFX();
    for (const char *name : {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY"}) qunsetenv(name);
    EXPECT_EQ(reply.toUtf8(), statement());
    EXPECT_EQ(bank.posts, 1);
}

TEST_F(OFXDownload, FailuresAreStoredAndReplaceNothing) {
    const struct {
        const char *name;
        Answer answer;
        const char *url; // "" for the bank's
        const char *type;
        int code;
        const char *message;
        int posts;
        bool sent; // OFXMSGSENT written: the request went out (or was tried)
    } cases[] = {
        {"HTTP 500", Answer::Http500, "", "Checking", 500, "500 Internal Server Error", 1, true},
        {"HTML page", Answer::Html, "", "Checking", 502, "Please log in", 1, true},
        {"signon 15500", Answer::Signon15500, "", "Checking", 15500, "Invalid signon", 1, true},
        {"statement 2000", Answer::Statement2000, "", "Checking", 2000, "General error", 1, true},
        {"another account's statement", Answer::OtherAccount, "", "Checking", 422, "999", 1, true},
        {"time-out", Answer::Hang, "", "Checking", 408, "did not answer in time", 1, true},
        {"redirect to http", Answer::RedirectToHttp, "", "Checking", 503,
         "sent the request on to \"http://127.0.0.1:", 1, true},
        {"refused connection", Answer::Statement, "http://127.0.0.1:1/ofx", "Checking", 503, "could not be reached", 0, true},
        {"plain http elsewhere", Answer::Statement, "http://ofx.bank.example/ofx", "Checking", 400, "https://", 0, false},
        {"unparsable address", Answer::Statement, "https://bad host/ofx", "Checking", 400, "not a valid web address", 0, false},
        {"cash account", Answer::Statement, "", "Cash", 400, "has no bank statement", 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DeleteAllFilesFromDir(folder);
        call("GetBankTrans", {"f", "A1"});
        const QStringList before = files();
        bank.answer = c.answer;
        bank.posts = 0;
        db->execute("UPDATE ACCOUNTS SET OFXURL = ?, TYPE = ?, OFXMSGSENT = NULL WHERE ACCOUNTID = 'A1'",
                    {*c.url ? QString::fromLatin1(c.url) : bank.url(), QString::fromLatin1(c.type)});

        const QString reply = getOFX();
        if (c.answer == Answer::Hang) bank.release(); // the server answers only now, too late
        EXPECT_TRUE(reply.contains(QStringLiteral("alert-danger"))) << (reply).toStdString();
        EXPECT_TRUE(reply.contains(QStringLiteral("(error %1)").arg(c.code))) << (reply).toStdString();
        EXPECT_FALSE(reply.contains(QStringLiteral("s3cr")));
        EXPECT_EQ(bank.posts, c.posts);
        EXPECT_EQ(files(), before);
        EXPECT_EQ(count("SELECT COUNT(*) FROM IMPORT"), 0);
        const QVariantList s = status();
        EXPECT_EQ(s[0].toInt(), c.code);
        EXPECT_TRUE(s[1].toString().contains(QString::fromLatin1(c.message))) << (s[1].toString()).toStdString();
        // Said in the system's words, not the HTTP library's.
        EXPECT_FALSE(s[1].toString().contains(QStringLiteral("libcurl"))) << (s[1].toString()).toStdString();
        EXPECT_EQ(!s[2].isNull() && !s[2].toString().isEmpty(), c.sent);
        EXPECT_FALSE(s[2].toString().contains(QStringLiteral("s3cr")));
    }

    // A stored password that was changed is refused before anything is sent.
    QString sealed = SealSecret(kPassword);
    const qsizetype at = sealed.size() / 2;
    sealed[at] = sealed.at(at) == u'A' ? u'B' : u'A';
    db->execute("UPDATE ACCOUNTS SET OFXURL = ?, TYPE = 'Checking', OFXMSGSENT = NULL, OFXUSERPASS = ? WHERE ACCOUNTID = 'A1'",
                {bank.url(), sealed});
    bank.answer = Answer::Statement;
    bank.posts = 0;
    const QString reply = getOFX();
    EXPECT_TRUE(reply.contains(QStringLiteral("(error 400)"))) << reply.toStdString();
    EXPECT_EQ(bank.posts, 0);
    EXPECT_TRUE(status()[1].toString().contains(QStringLiteral("stored password"))) << status()[1].toString().toStdString();
    EXPECT_TRUE(status()[2].isNull());
}

// A time-out names the limit that ended the post: the connect time-out when
// no connection was made, else the whole time allowed.
TEST_F(OFXDownload, TimeOutsNameTheLimitThatApplied) {
    qputenv("KESTROVA_OFXCONNECTTIMEOUTMS", "1000");
    FullQueue unanswered;
    ASSERT_TRUE(unanswered.full);
    const struct {
        const char *name;
        QString url;
        const char *message;
    } cases[] = {
        {"no connection", unanswered.url(), "did not accept the connection in time (1 seconds)"},
        {"no answer", bank.url(), "did not answer in time (1.3 seconds)"},
    };
    bank.answer = Answer::Hang;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        db->execute("UPDATE ACCOUNTS SET OFXURL = ? WHERE ACCOUNTID = 'A1'", {c.url});
        const QString reply = getOFX();
        EXPECT_TRUE(reply.contains(QStringLiteral("(error 408)"))) << reply.toStdString();
        EXPECT_TRUE(status()[1].toString().contains(QString::fromLatin1(c.message))) << status()[1].toString().toStdString();
    }
    bank.release();
    qunsetenv("KESTROVA_OFXCONNECTTIMEOUTMS");
}

TEST_F(OFXDownload, StagedStatementIsNeverReplacedOrDeleted) {
    getOFX();
    ASSERT_EQ(count("SELECT COUNT(*) FROM IMPORT WHERE ACCOUNTID = 'A1'"), 2);
    db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, DELETED) VALUES ('A2', 'Savings', 'Savings', 0)");
    const QString other = GetAddrBooksPath() + QStringLiteral("f/ImportFiles/A2/final");
    QDir().mkpath(other);
    QFile old(other + QStringLiteral("/old.qif"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close(); // empty: may go

    bank.posts = 0;
    const QString reply = getOFX();
    EXPECT_TRUE(reply.contains(QStringLiteral("not yet saved"))) << (reply).toStdString();
    EXPECT_EQ(bank.posts, 0);

    const QString refused = call("GetBankTrans", {"f", ""});
    EXPECT_TRUE(refused.contains(QStringLiteral("Checking"))) << (refused).toStdString();
    EXPECT_EQ(files(), QStringList{"statement.ofx"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM IMPORT WHERE ACCOUNTID = 'A1'"), 2);
    const QStringList otherFiles = QDir(other).entryList(QDir::Files);
    ASSERT_EQ(otherFiles.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Bank\\d{14}\\.ofx$")).match(otherFiles[0]).hasMatch()) << (otherFiles[0]).toStdString();
}

} // namespace
