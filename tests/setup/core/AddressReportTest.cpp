// The address report: its exact query, the texts of its failures and what it
// stores in FeedbackSkin.ini, against a directory server on 127.0.0.1.
#include "AddressReport.h"
#include "ComputerId.h"
#include "RemoteFixture.h"

#include "IniFile.h"
#include "Settings.h"
#include "SharedIni.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace kv::remote;
using kv::platform::FeedbackSkinPath;
using kv::platform::TSharedIni;

namespace {

// Reads a key of the [Connection] section of FeedbackSkin.ini. The default "(none)" tells an
// absent key from an empty one.
QString connectionKey(const QString &key, const QString &def = QStringLiteral("(none)")) {
    return TSharedIni(FeedbackSkinPath()).ReadString("Connection", key, def);
}

// Starts from the report's own options and cuts the timeouts to 2 s to connect and 3 s in all, so
// the closed-port cases end quickly.
HttpGetOptions quick() {
    HttpGetOptions o = reportHttpOptions();
    o.connectMs = 2000;
    o.totalMs = 3000;
    return o;
}

} // namespace

TEST(AddressReport, WindowSendsTheExactQueryOverHttp10AndStoresAfterSuccess) {
    kv::test::TempRoot root;
    // The server gives every request the same answer.
    kv::test::LocalServer server([](const httplib::Request &, httplib::Response &res) {
        res.set_content("New - Update IP = 127.0.0.1", "text/plain");
    });
    // The directory address ends in "/ip/", and the expected query shows it is joined to the page
    // without a doubled "/".
    kv::test::EnvScope dir("KESTROVA_DIRECTORYSERVERADDRESS", server.url() + "/ip/");

    const ReportResult r = reportFromWindow("a+b@x.org", 8081, quick());
    EXPECT_TRUE(r.reached);
    EXPECT_EQ(r.text, "New - Update IP = 127.0.0.1");
    ASSERT_EQ(server.seen().size(), 1);
    // "+" and "@" are percent-encoded in e, the port is sent as p and the computer identifier as
    // m.
    EXPECT_EQ(server.seen()[0], "/ip/UpdateIP.asp?e=a%2Bb%40x.org&p=8081&m=" + computerIdentifier());
    EXPECT_EQ(server.httpVersions()[0], "HTTP/1.0");
    // The address and port are stored only because the server was reached.
    EXPECT_EQ(connectionKey("CurrentEMail"), "a+b@x.org");
    EXPECT_EQ(connectionKey("CurrentPort"), "8081");
    // The connection address drops the directory's trailing "/" before "?e=".
    EXPECT_EQ(remoteConnectionAddress("a+b@x.org"), server.url() + "/ip?e=a%2Bb%40x.org");
}

TEST(AddressReport, FailuresShowTheirTextAndKeepTheStoredAddress) {
    kv::test::TempRoot root;
    // Stored values that the failing reports must leave alone.
    TSharedIni(FeedbackSkinPath()).WriteString("Connection", "CurrentEMail", "old@x.org");
    TSharedIni(FeedbackSkinPath()).WriteString("Connection", "CurrentPort", "8080");
    kv::test::LocalServer server([](const httplib::Request &, httplib::Response &res) {
        res.status = 404;
        res.set_content("gone", "text/plain");
    });
    // A port with nothing listening, to produce a connection failure.
    const int closed = kv::test::closedPort();
    struct Case {
        QString directory;
        QString text;
    } cases[] = {
        {server.url(), "Error HttpProtocolError(404) happened. Message is: HTTP/1.1 404 Not Found"},
        {QStringLiteral("http://127.0.0.1:%1").arg(closed),
         QStringLiteral("Error occurred : No connection to http://127.0.0.1:%1/UpdateIP.asp").arg(closed)},
    };
    for (const Case &c : cases) {
        kv::test::EnvScope dir("KESTROVA_DIRECTORYSERVERADDRESS", c.directory);
        const ReportResult r = reportFromWindow("new@x.org", 9090, quick());
        EXPECT_FALSE(r.reached) << c.directory.toStdString();
        EXPECT_EQ(r.text, c.text);
        // The previous address and port stay stored after each failure.
        EXPECT_EQ(connectionKey("CurrentEMail"), "old@x.org");
        EXPECT_EQ(connectionKey("CurrentPort"), "8080");
    }
}

TEST(AddressReport, AnAddressWithoutAtIsNeitherSentNorStored) {
    kv::test::TempRoot root;
    kv::test::LocalServer server([](const httplib::Request &, httplib::Response &res) { res.set_content("ok", "text/plain"); });
    kv::test::EnvScope dir("KESTROVA_DIRECTORYSERVERADDRESS", server.url());
    // Empty, blank-only and "@"-less addresses are refused before any request is made.
    for (const QString &email : {QString(), QStringLiteral("   "), QStringLiteral("nobody.x.org")}) {
        const ReportResult r = reportFromWindow(email, 8080, quick());
        EXPECT_FALSE(r.reached);
        EXPECT_EQ(r.text, "Email address is not valid");
    }
    // No request reached the server, and no address was stored.
    EXPECT_TRUE(server.seen().isEmpty());
    EXPECT_EQ(connectionKey("CurrentEMail"), "(none)");
}

TEST(AddressReport, ServiceSendsTheTrimmedAddressWithPortAndIdAndKeepsTheAnswerOnOneLine) {
    kv::test::TempRoot root;
    // The answer carries CRLF breaks, a fake section line and 600 "x", to test one-line storage
    // and the length limit.
    const QString injected = "Existed - Update IP = 1.2.3.4\r\n[Connection]\r\nCurrentEMail=evil@x.org\n" + QString(600, u'x');
    kv::test::LocalServer server([&](const httplib::Request &, httplib::Response &res) {
        res.set_content(injected.toStdString(), "text/plain");
    });
    kv::test::EnvScope dir("KESTROVA_DIRECTORYSERVERADDRESS", server.url());
    // Stored in quotes with inner spaces: the ini read strips the quotes, and the service trims
    // the spaces before sending.
    TSharedIni(FeedbackSkinPath()).WriteString("Connection", "CurrentEMail", "\"  me@x.org \"");

    TSharedIni(FeedbackSkinPath()).WriteString("Connection", "CurrentPort", "8090");
    // The service takes the address and port from FeedbackSkin.ini rather than from arguments.
    const QString text = reportFromService(quick());
    const QString query = "/UpdateIP.asp?e=me%40x.org&p=8090&m=" + computerIdentifier();
    ASSERT_EQ(server.seen().size(), 1);
    EXPECT_EQ(server.seen()[0], query);
    EXPECT_EQ(TSharedIni(FeedbackSkinPath()).ReadString("Kes-Trova IP Service", "Trying", {}),
              server.url() + "/UpdateIP.asp?e=me%40x.org&p=8090&m=********");
    // The returned answer is cut to 500 characters and holds no line breaks.
    EXPECT_EQ(text.size(), 500);
    EXPECT_FALSE(text.contains(u'\r') || text.contains(u'\n'));
    const QString last = connectionKey("LastMessage");
    // LastMessage is a timestamp, " - " and the answer, with each CR and LF turned into a space,
    // so CRLF becomes two spaces.
    EXPECT_TRUE(QRegularExpression("^\\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d - Existed - Update IP = 1\\.2\\.3\\.4  "
                                   "\\[Connection\\]  CurrentEMail=evil@x\\.org x+$")
                    .match(last)
                    .hasMatch())
        << last.toStdString();
    // The stored address keeps its spaces; only the quotes went away on reading.
    EXPECT_EQ(connectionKey("CurrentEMail"), "  me@x.org ");
    // Nothing was injected: the sections hold only the keys written.
    kv::platform::IniFile ini(FeedbackSkinPath());
    // Only the three keys written exist, so the fake "CurrentEMail" line in the answer did not
    // become a key.
    EXPECT_EQ(ini.ReadSection("Connection"), (QStringList{"CurrentEMail", "CurrentPort", "LastMessage"}));
    EXPECT_EQ(ini.ReadSection("Kes-Trova IP Service"), QStringList{"Trying"});
    QStringList sections;
    ini.ReadSections(sections);
    EXPECT_EQ(sections, (QStringList{"Connection", "Kes-Trova IP Service"}));
}

TEST(AddressReport, ServiceWithoutAnAddressSendsNothingAndSaysSo) {
    kv::test::TempRoot root;
    kv::test::LocalServer server([](const httplib::Request &, httplib::Response &res) { res.set_content("ok", "text/plain"); });
    kv::test::EnvScope dir("KESTROVA_DIRECTORYSERVERADDRESS", server.url());
    // With no stored address, no request is sent, and the same text is returned and appended to
    // LastMessage after a timestamp.
    EXPECT_EQ(reportFromService(quick()), "Error: No email - run Kes-Trova to enter your email address");
    EXPECT_TRUE(server.seen().isEmpty());
    EXPECT_TRUE(connectionKey("LastMessage").endsWith(" - Error: No email - run Kes-Trova to enter your email address"));

    // No answer: the product site's host is named.
    TSharedIni(FeedbackSkinPath()).WriteString("Connection", "CurrentEMail", "me@x.org");
    // This later scope points the directory at a closed port for the rest of the test.
    kv::test::EnvScope down("KESTROVA_DIRECTORYSERVERADDRESS", QStringLiteral("http://127.0.0.1:%1").arg(kv::test::closedPort()));
    kv::test::EnvScope host("KESTROVA_PRODUCTSITEHOST", "www.example.org");
    // When there is no connection, the failure names the product site host instead of the
    // directory URL.
    EXPECT_EQ(reportFromService(quick()), "Error occurred : No connection to www.example.org");
}

// The identifier alone lets this computer's entry be moved: the directory
// server still gets it, but no file that others can read holds it, and
// FeedbackSkin.ini, made readable by all by another program, is left
// readable by its owner only after either report.
TEST(AddressReport, TheComputerIdentifierIsInNoFileOthersCanRead) {
    kv::test::TempRoot root;
    kv::test::LocalServer server([](const httplib::Request &, httplib::Response &res) { res.set_content("ok", "text/plain"); });
    // The directory address comes from the settings file here rather than from the environment.
    kv::platform::setSetting("DirectoryServerAddress", server.url());
    QDir().mkpath(QFileInfo(FeedbackSkinPath()).path());
    {
        QFile made(FeedbackSkinPath());
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        // Another program's version of the file, made readable by group and others.
        made.write(" \r\n");
    }
    QFile::setPermissions(FeedbackSkinPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                                  QFileDevice::ReadOther);
    const QString id = computerIdentifier();
    const QFileDevice::Permissions others =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    // Checks that both files lack group and other read and write, and that any file under the root
    // that contains the identifier is closed in the same way.
    auto check = [&](const char *after) {
        EXPECT_EQ(QFileInfo(FeedbackSkinPath()).permissions() & others, 0) << after;
        EXPECT_EQ(QFileInfo(kv::platform::settingsFilePath()).permissions() & others, 0) << after;
        QDirIterator it(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (kv::test::fileText(path).contains(id))
                EXPECT_EQ(QFileInfo(path).permissions() & others, 0) << after << ": " << path.toStdString();
        }
    };
    EXPECT_TRUE(reportFromWindow("me@x.org", 8085, quick()).reached);
    check("the window's report");
    EXPECT_EQ(reportFromService(quick()), "ok");
    check("the service's report");
    // FeedbackSkin.ini never holds the identifier itself.
    EXPECT_FALSE(kv::test::fileText(FeedbackSkinPath()).contains(id));
    ASSERT_EQ(server.seen().size(), 2);
    // Both requests carry the port the window stored and the full identifier.
    for (const QString &seen : server.seen()) EXPECT_TRUE(seen.endsWith("&p=8085&m=" + id)) << seen.toStdString();
}
