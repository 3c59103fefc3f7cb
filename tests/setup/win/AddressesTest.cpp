// The connection addresses, the local address and the QR window.
#include "RemoteFixture.h"
#include "desktop/platform/Dialogs.h"
#include "setup/win/ConnectionUrls.h"
#include "setup/win/LocalAddress.h"
#include "setup/win/QRWindow.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kv::setup;
using kv::test::EnvScope;

// pickLocalAddress is checked case by case here, and GetLocalIP is then run on the real machine,
// where the result must never begin with 127.; the stream message prints whatever came back.
TEST(LocalAddress, TheChoiceIsUpNotLoopbackIPv4OnTheDefaultRouteFirst) {
    // Each candidate gets prefix 24, and by default it is up, not loopback and IPv4, so a case
    // only spells out the flags it changes.
    auto c = [](const char *iface, const char *addr, bool up = true, bool loop = false, bool v4 = true) {
        return TInterfaceAddress{iface, addr, 24, up, loop, v4};
    };
    struct Case {
        QList<TInterfaceAddress> candidates;
        QString defaultIface, chosen;
    };
    const Case cases[] = {
        {{c("lo", "127.0.0.1", true, true), c("eth0", "192.168.1.5")}, "eth0", "192.168.1.5"},
        {{c("lo", "127.0.1.1", true, false), c("eth0", "192.168.1.5")}, "", "192.168.1.5"},
        {{c("eth0", "fe80::1", true, false, false), c("eth0", "10.1.2.3")}, "eth0", "10.1.2.3"},
        {{c("docker0", "172.17.0.1"), c("wlan0", "192.168.0.20")}, "wlan0", "192.168.0.20"},
        {{c("eth1", "169.254.3.4"), c("eth0", "192.168.0.9", false), c("wlan0", "10.0.0.2")}, "", "10.0.0.2"},
        {{c("eth1", "169.254.3.4")}, "", "169.254.3.4"},
        {{c("lo", "127.0.0.1", true, true), c("eth0", "192.168.1.5", false)}, "eth0", ""},
    };
    // Only the address field of the chosen entry is compared, so an empty choice has to come back
    // with an empty address.
    for (const Case &k : cases) EXPECT_EQ(pickLocalAddress(k.candidates, k.defaultIface).address, k.chosen);

    const QString real = GetLocalIP();
    EXPECT_FALSE(real.startsWith("127.")) << real.toStdString();
}

TEST(LocalAddress, TheDefaultRouteWithTheLowestMetricNamesTheInterface) {
    QTemporaryDir dir;
    QFile f(dir.path() + "/route");
    f.open(QIODevice::WriteOnly);
    // Two rows have destination 00000000. Of these, wlan0 has metric 600 and eth0 has metric 100,
    // so the lower metric picks eth0. The third eth0 row is not a default route and must not
    // count.
    f.write("Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
            "wlan0\t00000000\t0100A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
            "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
            "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n");
    f.close();
    EXPECT_EQ(defaultRouteInterface(f.fileName()), "eth0");
    // A route file that does not exist gives an empty interface name, not an error.
    EXPECT_EQ(defaultRouteInterface(dir.path() + "/none"), QString());
    EXPECT_EQ(localSubnet({"192.168.1.77", 24}), "192.168.1.0/24");
    EXPECT_EQ(localSubnet({QString(), -1}), QString());
}

TEST(ConnectionUrls, TheRemoteAddressNeedsAnAtAndTheLocalOneFallsBackToLocalhost) {
    // The remote address is built on the directory address taken from this variable, so these
    // expectations do not depend on any built-in server.
    EnvScope dir("KESTROVA_DIRECTORYSERVERADDRESS", "http://dir.example:18080/ip");
    // An email without an @ puts the error text in the remote field instead of a URL.
    EXPECT_EQ(ConnectionUrls("nobody", "", 18123, 18443).remote, "Email address is not valid");
    const TConnectionUrls u = ConnectionUrls("a+b@x.org", "192.168.1.5", 18123, 18443);
    // The email goes in percent-encoded as the e parameter: + becomes %2B and @ becomes %40.
    EXPECT_EQ(u.remote, "http://dir.example:18080/ip?e=a%2Bb%40x.org");
    EXPECT_EQ(u.local, "http://192.168.1.5:18123/kvs/?data=desktop");
    EXPECT_EQ(u.localHttps, "https://192.168.1.5:18443");
    const TConnectionUrls none = ConnectionUrls("a@x.org", "", 18123, 18443);
    // With no local address the host falls back to localhost, and the path becomes /kv/ rather
    // than the /kvs/ used with an address.
    EXPECT_EQ(none.local, "http://localhost:18123/kv/?data=desktop");
    EXPECT_EQ(none.localHttps, "https://localhost:18443");
    EXPECT_EQ(LocalInterfaceUrl(18123), "http://localhost:18123/kv");
}

namespace {
// What zbarimg reads from a picture: the decoded text, or "" when nothing.
QString decode(const QImage &picture) {
    // The picture is written to a temporary PNG so zbarimg can read it. "(not saved)" can never
    // equal a real address, so a save failure shows up as a mismatch. Up to 20 s is allowed for
    // the decoder, and its raw standard output is returned as UTF-8.
    QTemporaryDir dir;
    const QString file = dir.path() + "/qr.png";
    if (!picture.save(file, "PNG")) return "(not saved)";
    QProcess p;
    p.start("zbarimg", {"--quiet", "--raw", "-Sbinary", file});
    p.waitForFinished(20000);
    QByteArray out = p.readAllStandardOutput();
    return QString::fromUtf8(out);
}
} // namespace

// Each of the four error-correction levels must give a square picture that zbarimg reads back as
// exactly the address, including its percent escapes, and none of them may raise a dialog.
TEST(QRWindow, ThePictureDecodesToTheExactAddressAtEveryLevel) {
    kv::desktop::TScriptedDialogs dialogs;
    kv::desktop::TScopedDialogs scoped(dialogs);
    TfrmQR form;
    EXPECT_EQ(form.MemoData->toPlainText(), "Sample Data");
    const QString address = "http://dir.example:18080/ip?e=J%C3%BCrgen%2Bb%40x.org";
    form.MemoData->setPlainText(address);
    form.EditWidth->setText("250");
    form.EditHeight->setText("180");
    for (int level = 0; level < 4; ++level) {
        form.ComboBoxErrCorrLevel->setCurrentIndex(level);
        form.BtnGenerateClick();
        ASSERT_FALSE(form.Picture.isNull());
        EXPECT_EQ(form.Picture.width(), form.Picture.height());
        // The side is the smaller of width 250 and height 180.
        EXPECT_EQ(form.Picture.width(), 180); // min(w, h)
        EXPECT_EQ(decode(form.Picture), address);
    }
    EXPECT_TRUE(dialogs.Messages().isEmpty());
}

// An oversize text is cut to MaxText. That length still fits at level 0 but not at level 3. Width
// values "", "abc" and "0" are each refused with the same message.
TEST(QRWindow, TooLongForTheLevelAndBadSizesAreToldAndMakeNoPicture) {
    kv::desktop::TScriptedDialogs dialogs;
    kv::desktop::TScopedDialogs scoped(dialogs);
    TfrmQR form;
    form.MemoData->setPlainText(QString(2500, 'x'));
    // Setting 2500 characters leaves only MaxText in the box, so the window caps the text it
    // accepts.
    EXPECT_EQ(form.MemoData->toPlainText().size(), TfrmQR::MaxText);
    form.ComboBoxErrCorrLevel->setCurrentIndex(0); // 2000 characters fit at L
    form.BtnGenerateClick();
    EXPECT_FALSE(form.Picture.isNull());
    form.ComboBoxErrCorrLevel->setCurrentIndex(3);
    form.BtnGenerateClick();
    // The failed generate clears the picture made just before it, so a stale code never stays on
    // show.
    EXPECT_TRUE(form.Picture.isNull());
    EXPECT_EQ(dialogs.Messages().last(), "The text is too long for this level");

    form.MemoData->setPlainText("short");
    for (const char *size : {"", "abc", "0"}) {
        form.EditWidth->setText(size);
        form.BtnGenerateClick();
        EXPECT_TRUE(form.Picture.isNull());
        EXPECT_EQ(dialogs.Messages().last(), "The size must be a number of pixels from 1 to 999");
    }
}
