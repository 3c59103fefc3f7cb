// The self-signed certificate made at set-up.
#include "Certificate.h"
#include "HttpGet.h"
#include "RemoteFixture.h"
#include "WebHostControl.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace kv::remote;

TEST(Certificate, NamesTheRemoteAndLocalAddressesAndKeepsItsKeyPrivate) {
    kv::test::TempRoot root;
    QString error;
    ASSERT_TRUE(makeSelfSignedCertificate({"kv.example.org", "192.168.1.20", "localhost", "127.0.0.1", "::1"}, &error))
        << error.toStdString();
    EXPECT_EQ(certificateNames(), (QStringList{"DNS:kv.example.org", "IP:192.168.1.20", "DNS:localhost", "IP:127.0.0.1", "IP:::1"}));
    EXPECT_EQ(QFileInfo(certificateKeyPath()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_TRUE(kv::test::fileText(certificateKeyPath()).startsWith("-----BEGIN PRIVATE KEY-----"));

    // A new one replaces both files whole.
    ASSERT_TRUE(makeSelfSignedCertificate({"other.example.org"}));
    EXPECT_EQ(certificateNames(), QStringList{"DNS:other.example.org"});
    EXPECT_FALSE(makeSelfSignedCertificate({}, &error));
    EXPECT_EQ(certificateNames(), QStringList{"DNS:other.example.org"});
}

// The web host serves HTTPS with it, on the loopback address until remote
// access is set up, beside plain HTTP.
TEST(Certificate, TheWebHostServesHttpsWithIt) {
    kv::test::TempRoot root;
    ASSERT_TRUE(makeSelfSignedCertificate({"localhost", "127.0.0.1"}));
    const int port = kv::test::closedPort();
    int httpsPort = kv::test::closedPort();
    while (httpsPort == port) httpsPort = kv::test::closedPort();
    kv::test::EnvScope program("KESTROVA_WEBHOSTPROGRAM", KV_WEB_PROGRAM);
    kv::test::EnvScope http("KESTROVA_WEBPORT", QString::number(port));
    kv::test::EnvScope https("KESTROVA_WEBHTTPSPORT", QString::number(httpsPort));
    kv::test::WebHostGuard guard;
    const WebHostStart s = startWebHost();
    ASSERT_TRUE(s.ok) << s.error.toStdString();

    HttpGetOptions o;
    o.connectMs = o.totalMs = 5000;
    o.caFile = certificatePath();
    const HttpAnswer secure = httpGet(QStringLiteral("https://127.0.0.1:%1/").arg(httpsPort), o);
    EXPECT_EQ(secure.status, 200) << secure.error.toStdString();
    EXPECT_TRUE(secure.body.contains("<title>Kes-Trova</title>"));
    // A certificate the client does not trust is refused: the connection is TLS.
    o.caFile = "/dev/null";
    EXPECT_FALSE(httpGet(QStringLiteral("https://127.0.0.1:%1/").arg(httpsPort), o).reached);
    o.caFile.clear();
    EXPECT_EQ(httpGet(QStringLiteral("http://127.0.0.1:%1/").arg(port), o).status, 200);
    EXPECT_TRUE(stopWebHost());
}
