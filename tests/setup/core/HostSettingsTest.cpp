// The web host's settings as the set-up writes them, the port rules, and the
// firewall command text (shown, never run).
#include "HostSettings.h"
#include "RemoteFixture.h"

#include "Settings.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace kv::remote;

TEST(HostSettings, WritesItsKeysOneByOneKeepingEveryOtherLine) {
    kv::test::TempRoot root;
    {
        QFile f(kv::platform::settingsFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        f.write("; kept comment\r\n[Settings]\r\nDbPassword=secret\r\nWebPort=9000\r\n[Other]\r\nKey=1\r\n");
    }
    EXPECT_FALSE(remoteAccessSetUp());
    writeHostSettings({"0.0.0.0", 8088, 44388, root.path() + "/MySite"});

    const QString text = kv::test::fileText(kv::platform::settingsFilePath());
    EXPECT_TRUE(text.startsWith("; kept comment\r\n[Settings]\r\nDbPassword=secret\r\nWebPort=8088\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("[Other]\r\nKey=1\r\n"));
    const HostSettings s = readHostSettings();
    EXPECT_EQ(s.address, "0.0.0.0");
    EXPECT_EQ(s.port, 8088);
    EXPECT_EQ(s.httpsPort, 44388);
    EXPECT_EQ(s.siteFolder, root.path() + "/MySite");
    EXPECT_TRUE(remoteAccessSetUp());
}

TEST(HostSettings, PortsOutsideTheRulesAreRefusedAndNothingIsWritten) {
    kv::test::TempRoot root;
    struct Case {
        int port, httpsPort;
        const char *refusal;
    } cases[] = {
        {0, 44300, "The http port must be from 1024 to 65535"},
        {80, 44300, "The http port must be from 1024 to 65535"},
        {70000, 44300, "The http port must be from 1024 to 65535"},
        {8080, 443, "The https port must be from 1024 to 65535"},
        {8080, 8080, "The http and https ports must differ"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(portRefusal(c.port, c.httpsPort), c.refusal);
        try {
            writeHostSettings({"0.0.0.0", c.port, c.httpsPort, {}});
            ADD_FAILURE() << c.port << "/" << c.httpsPort << " was written";
        } catch (const std::invalid_argument &e) {
            EXPECT_STREQ(e.what(), c.refusal);
        }
    }
    EXPECT_FALSE(QFile::exists(kv::platform::settingsFilePath()));
    EXPECT_EQ(portRefusal(1024, 65535), "");
}

TEST(HostSettings, FirewallCommandsNameTheSubnetAndBothPorts) {
    EXPECT_EQ(firewallCommands("192.168.1.0/24", 8080, 44300),
              (QStringList{"sudo ufw allow from 192.168.1.0/24 to any port 8080,44300 proto tcp",
                           "sudo nft add rule inet filter input ip saddr 192.168.1.0/24 tcp dport { 8080, 44300 } accept"}));
    EXPECT_EQ(urlReservationNote(8080, 44300), "No URL reservation is needed for ports 8080 and 44300");
}
