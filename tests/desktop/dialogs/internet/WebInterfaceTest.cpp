// The web-interface window against a lookup page on 127.0.0.1, and the
// institution window on the demo data file: only a reply that is one IP
// address makes addresses (on the configured web port), every other reply
// or failure the error text; only web addresses reach the shell.
#include "MainFormFixture.h"

#include "desktop/dialogs/internet/UConnect.h"
#include "desktop/dialogs/internet/UOpenWebInterface.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/platform/Shell.h"
#include "desktop/platform/WebAddress.h"

#include "Settings.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <httplib.h>
#include <mutex>
#include <thread>

using namespace kv::desktop;
using kv::desktop::test::MainFormTest;
using kv::desktop::test::Road;

namespace {

// Each case pairs a raw lookup reply with what PublicAddressFromReply must return, "" meaning
// refused. Whitespace and CR/LF around the address are trimmed, and an IPv6 address comes back in
// brackets whether or not it had them. Any extra text, too few or too many parts, an octet above
// 255, a zone suffix, a host name or markup gives "".
TEST(WebInterfaceAddress, OnlyAnIpAddressIsTaken) {
    const struct {
        const char *reply;
        const char *address;
    } cases[] = {{"203.0.113.5\r\n", "203.0.113.5"},
                 {"  198.51.100.7 ", "198.51.100.7"},
                 {"2001:db8::1\n", "[2001:db8::1]"},
                 {"[2001:db8::1]", "[2001:db8::1]"},
                 {"203.0.113.5<br>", ""},
                 {"203.0.113", ""},
                 {"256.1.1.1", ""},
                 {"1.2.3.4.5", ""},
                 {"fe80::1%eth0", ""},
                 {"evil.example.org", ""},
                 {"203.0.113.5/../x", ""},
                 {"<html><body>203.0.113.5</body></html>", ""},
                 {"Error", ""},
                 {"", ""}};
    // The streamed reply names the failing case in gtest's output.
    for (const auto &c : cases)
        EXPECT_EQ(PublicAddressFromReply(QByteArray(c.reply)), QString::fromLatin1(c.address)) << c.reply;
    // The host is used exactly as given, so an IPv6 host must already carry its brackets. The last
    // argument false gives the "/kv" path, and true appends "/mobi".
    EXPECT_EQ(WebInterfaceAddress("203.0.113.5", 18321, false), "http://203.0.113.5:18321/kv");
    EXPECT_EQ(WebInterfaceAddress("[2001:db8::1]", 8080, true), "http://[2001:db8::1]:8080/kv/mobi");
}

TEST(WebAddress, OnlyHttpPagesOpen) {
    const struct {
        const char *text;
        bool schemeOptional;
        const char *url; // "" when refused
    } cases[] = {{" https://bank.example/login ", false, "https://bank.example/login"},
                 {"http://bank.example", false, "http://bank.example"},
                 {"www.bank.example", false, ""},
                 {"www.bank.example", true, "https://www.bank.example"},
                 {"www.bank.example/a?b=c", true, "https://www.bank.example/a?b=c"},
                 {"file:///etc/passwd", true, ""},
                 {"javascript:alert(1)", true, ""},
                 {"mailto:a@b.example", true, ""},
                 {"ftp://bank.example/", true, ""},
                 {"http://", true, ""},
                 {"", true, ""}};
    for (const auto &c : cases) {
        const auto url = WebPageUrl(QString::fromLatin1(c.text), c.schemeOptional);
        // A refused text compares as an empty string, matching the "" in the table.
        EXPECT_EQ(url ? url->toString() : QString(), QString::fromLatin1(c.url)) << c.text;
    }
}

// The lookup page: answers with `body` and `status`, or redirects.
class LookupServer {
public:
    LookupServer() {
        // The handler runs on the server thread and records the last request's Accept and
        // User-Agent headers under the mutex, which the test thread locks to read them.
        server.Get("/whatsmyip.asp", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard l(m);
            accept = req.get_header_value("Accept");
            agent = req.get_header_value("User-Agent");
            res.status = status;
            res.set_content(body, "text/html");
        });
        // "/moved" redirects to the lookup page, so one case checks that the lookup follows a
        // redirect.
        server.Get("/moved", [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/whatsmyip.asp"); });
        // Binding before the thread starts makes the port known as soon as the constructor
        // returns. The wait loop below keeps a request from being sent before the server listens.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop has to come first, because listen_after_bind returns only after it and join would
    // otherwise wait forever.
    ~LookupServer() {
        server.stop();
        thread.join();
    }
    QString page(const char *path = "/whatsmyip.asp") const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path));
    }
    // Holds the same lock as the handler, so a request never pairs the status of one case with the
    // body of another.
    void answer(int s, const std::string &b) {
        std::lock_guard l(m);
        status = s;
        body = b;
    }

    httplib::Server server;
    int port = 0;
    std::thread thread;
    // Guards status, body, accept and agent, which both the server thread and the test thread
    // touch.
    std::mutex m;
    int status = 200;
    std::string body, accept, agent;
};

class WebInterfaceWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // SetShellOpener returns the opener it replaces, and TearDown puts that one back.
        // Meanwhile every URL is only recorded, so nothing is launched.
        prevOpener = SetShellOpener([this](const QUrl &u) {
            opened << u.toString();
            return true;
        });
        kv::platform::setSetting("MenuProductSiteURL", "https://www.kestrova.example");
        // The lookup goes to the local server, and port 18321 is the one every expected address
        // carries.
        kv::platform::setSetting("AddressLookupPage", lookup.page());
        kv::platform::setSetting("WebPort", "18321");
    }
    void TearDown() override { SetShellOpener(prevOpener); }

    kv::test::TempRoot root;
    TScriptedDialogs dialogs;
    TScopedDialogs scoped{dialogs};
    LookupServer lookup;
    QStringList opened;
    TShellOpener prevOpener;
};

// Only a 200 reply holding one address fills both boxes: the plain address and the same with
// "/mobi". Markup, "Error", a 404 whose body is a valid address, and a refused connection all put
// the same error text in both boxes and disable the first open button.
TEST_F(WebInterfaceWindow, AddressesOnlyFromAnAddressReply) {
    const QString error = "Error: no connection to www.kestrova.example";
    // A port nobody listens on: the connection is refused.
    LookupServer closed;
    const QString refused = closed.page();
    // Stopping the second server right after taking its page leaves a port on which the connection
    // is refused.
    closed.server.stop();
    const struct {
        int status;
        const char *body;
        QString page;
        const char *first; // the first box; "" for the error text
    } cases[] = {{200, "203.0.113.5\r\n", lookup.page(), "http://203.0.113.5:18321/kv"},
                 {200, "2001:db8::7", lookup.page("/moved"), "http://[2001:db8::7]:18321/kv"},
                 {200, "<html><body>Your address</body></html>", lookup.page(), ""},
                 {200, "Error", lookup.page(), ""},
                 {404, "203.0.113.5", lookup.page(), ""},
                 {200, "203.0.113.5", refused, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        lookup.answer(c.status, c.body);
        kv::platform::setSetting("AddressLookupPage", c.page);
        // A new window per case, so no text from an earlier case is left in the boxes.
        TfrmWebInterface w;
        ASSERT_TRUE(w.Button1->isEnabled());
        w.Button1Click();
        // Cleared after the click, so only what OpenUrl hands to the shell is counted.
        opened.clear();
        if (*c.first) {
            EXPECT_EQ(w.Edit1->text(), QString::fromLatin1(c.first));
            EXPECT_EQ(w.Edit2->text(), QString::fromLatin1(c.first) + "/mobi");
            // Index 1 opens the second box, the "/mobi" address.
            EXPECT_TRUE(w.OpenUrl(1));
            EXPECT_EQ(opened, QStringList{QString::fromLatin1(c.first) + "/mobi"});
        } else {
            EXPECT_EQ(w.Edit1->text(), error);
            EXPECT_EQ(w.Edit2->text(), error);
            EXPECT_FALSE(w.btnOpen1->isEnabled());
            EXPECT_FALSE(w.OpenUrl(0));
            EXPECT_TRUE(opened.isEmpty());
        }
    }
    // The refused case never reaches this server, so the headers are those of the 404 case, the
    // last request it answered.
    std::lock_guard l(lookup.m);
    EXPECT_EQ(lookup.accept, "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    EXPECT_EQ(lookup.agent, "Mozilla/3.0 (compatible; Indy Library)");
}

TEST_F(WebInterfaceWindow, AnEmptyLookupPageDisablesTheLookup) {
    // With an empty lookup page the button is disabled, and a click anyway leaves Edit1 empty
    // instead of showing the error text.
    kv::platform::setSetting("AddressLookupPage", "");
    TfrmWebInterface w;
    EXPECT_FALSE(w.Button1->isEnabled());
    w.Button1Click();
    EXPECT_EQ(w.Edit1->text(), "");
}

// Unset, the lookup page is on the product's site; without a site there is none.
TEST(WebAddress, LookupPageFollowsTheProductSite) {
    // A fresh root has no MenuProductSiteURL set, so the built-in site supplies the page.
    kv::test::TempRoot root;
    EXPECT_EQ(AddressLookupPage(), "https://www.kestrova.com/whatsmyip.asp");
    kv::platform::setSetting("MenuProductSiteURL", "http://site.example");
    EXPECT_EQ(AddressLookupPage(), "http://site.example/whatsmyip.asp");
    EXPECT_EQ(ProductContactAddress(), "http://site.example/contact.asp");
    // An empty site empties both the lookup page and the contact address.
    kv::platform::setSetting("MenuProductSiteURL", "");
    EXPECT_EQ(AddressLookupPage(), "");
    EXPECT_EQ(ProductContactAddress(), "");
}

class ConnectWindow : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        prevOpener = SetShellOpener([this](const QUrl &u) {
            opened << u.toString();
            return true;
        });
        form = startedForm(road);
        ASSERT_TRUE(form);
    }
    // The form is destroyed while the recording opener is still installed.
    void TearDown() override {
        form.reset();
        SetShellOpener(prevOpener);
    }
    TScriptedDialogs dialogs;
    TScopedDialogs scoped{dialogs};
    Road road;
    std::unique_ptr<TMainForm> form;
    QStringList opened;
    TShellOpener prevOpener;
};

TEST_F(ConnectWindow, NamesItsAccountAndStoresOnlyAnAddressItOpens) {
    const QString account = form->DM.TableAccounts.fieldByName("ACCOUNTID").asString();
    // Compared trimmed, as the account box shows the name.
    const QString name = userValue("SELECT NAME FROM ACCOUNTS WHERE ACCOUNTID = '" + account + "'").toString().trimmed();
    const QString before = userValue("SELECT HOMEPAGE FROM ACCOUNTS WHERE ACCOUNTID = '" + account + "'").toString();
    // The 21-character prefix plus 100 letters gives 121 characters, over the 80 the message
    // names.
    const QString tooLong = "https://bank.example/" + QString(100, u'a');
    const struct {
        QString typed;
        const char *opens;   // "" when nothing opens
        const char *message; // "" when none
        const char *stored;  // nullptr: the address before stays
    } cases[] = {{" https://bank.example/login ", "https://bank.example/login", "", "https://bank.example/login"},
                 {"www.bank.example", "https://www.bank.example", "", "www.bank.example"},
                 {"file:///etc/passwd", "", "Only a web address (http or https) can be opened.", nullptr},
                 {"javascript:alert(1)", "", "Only a web address (http or https) can be opened.", nullptr},
                 {tooLong, "", "This address is too long: an account keeps at most 80 characters for its institution's website.",
                  nullptr},
                 {"   ", "", "Please enter the website URL of the institution.", nullptr}};
    QString stored = before;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        opened.clear();
        dialogs.asked.clear();
        TfrmConnect w(form->DM, account, form.get());
        EXPECT_EQ(w.cbAccount->currentText(), name); // the account it edits
        EXPECT_EQ(w.edInstitution->text(), stored);
        w.edInstitution->setText(c.typed);
        // The box takes all 121 characters, so the length limit is enforced only by the click.
        EXPECT_EQ(w.edInstitution->text(), c.typed); // never cut
        // Returns true only when an address was handed to the shell.
        EXPECT_EQ(w.cxButton1Click(), *c.opens != 0);
        EXPECT_EQ(opened, *c.opens ? QStringList{QString::fromLatin1(c.opens)} : QStringList{});
        EXPECT_EQ(dialogs.Messages(), *c.message ? QStringList{QString::fromLatin1(c.message)} : QStringList{});
        if (c.stored) stored = QString::fromLatin1(c.stored);
        EXPECT_EQ(userValue("SELECT HOMEPAGE FROM ACCOUNTS WHERE ACCOUNTID = '" + account + "'").toString(), stored);
    }
}

TEST_F(ConnectWindow, WithoutAChosenAccountItAsksForOne) {
    // One string holding every account's homepage, nulls as "-", so a write to any row changes it.
    const QString sql = "SELECT LIST(COALESCE(HOMEPAGE, '-'), '|') FROM ACCOUNTS";
    const QString pages = userValue(sql).toString();
    TfrmConnect w(form->DM, QString(), form.get());
    EXPECT_EQ(w.cbAccount->currentIndex(), -1);
    EXPECT_FALSE(w.edInstitution->isEnabled());
    w.edInstitution->setText("https://bank.example");
    EXPECT_FALSE(w.cxButton1Click());
    EXPECT_EQ(dialogs.Messages(), QStringList{"Please choose the account whose institution you want to connect to."});
    EXPECT_EQ(userValue(sql).toString(), pages);
    EXPECT_TRUE(opened.isEmpty());
    // Chosen there, the window shows that account's address and stores into it.
    ASSERT_GT(w.cbAccount->count(), 1);
    w.cbAccount->setCurrentIndex(1);
    const QString chosen = w.AccountID();
    EXPECT_TRUE(w.edInstitution->isEnabled());
    w.edInstitution->setText("https://second.example");
    EXPECT_TRUE(w.cxButton1Click());
    EXPECT_EQ(userValue("SELECT HOMEPAGE FROM ACCOUNTS WHERE ACCOUNTID = '" + chosen + "'").toString(), "https://second.example");
    // Only the chosen account holds the new address, so no other row was written.
    EXPECT_EQ(userValue("SELECT COUNT(*) FROM ACCOUNTS WHERE HOMEPAGE = 'https://second.example'").toInt(), 1);
}

} // namespace
