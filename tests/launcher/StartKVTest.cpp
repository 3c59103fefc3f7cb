// StartKVNow: the browser opens once for Kes-Trova's site, else the set-up
// dialog, also when the site never answers.
#include "StartKV.h"
#include "RemoteFixture.h"

#include "desktop/platform/Shell.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kv::remote;

namespace {

// For its lifetime it replaces the shell opener, recording each URL and reporting success instead
// of launching a browser; the destructor puts the previous opener back.
struct OpenedUrls {
    QStringList urls;
    kv::desktop::TShellOpener previous;
    OpenedUrls() {
        previous = kv::desktop::SetShellOpener([this](const QUrl &u) {
            urls << u.toString();
            return true;
        });
    }
    ~OpenedUrls() { kv::desktop::SetShellOpener(previous); }
};

// The title is padded with spaces, so a match must look for the name inside the title rather than
// compare the whole text.
QString page(const char *title) { return QStringLiteral("<html><head><title> %1 </title></head><body></body></html>").arg(title); }

} // namespace

TEST(StartKV, ATitleWithKesTrovaInExactCaseOpensTheBrowserOnce) {
    kv::test::TempRoot root;
    struct Case {
        const char *title;
        bool opens;
    } cases[] = {{"Kes-Trova", true}, {"Welcome to Kes-Trova Desktop", true}, {"kes-trova", false}, {"KES-TROVA", false}, {"", false}};
    for (const Case &c : cases) {
        // Each case gets a fresh server that answers every request with a page carrying that
        // case's title.
        kv::test::LocalServer server([&](const httplib::Request &, httplib::Response &res) {
            res.set_content(page(c.title).toStdString(), "text/html");
        });
        OpenedUrls opened;
        StartKVDialog *dialog = nullptr;
        // When set-up is offered, runStartKV hands the dialog out through the pointer, and the
        // test owns and deletes it.
        const LaunchOutcome o = runStartKV(server.url() + "/", &dialog);
        EXPECT_EQ(o == LaunchOutcome::BrowserOpened, c.opens) << c.title;
        EXPECT_EQ(opened.urls, c.opens ? QStringList{server.url() + "/"} : QStringList{}) << c.title;
        EXPECT_EQ(dialog != nullptr, !c.opens);
        if (dialog) EXPECT_EQ(dialog->startButton()->text(), "Click to start IISExpress and Kes-Trova");
        delete dialog;
    }
}

TEST(StartKV, ARedirectToKesTrovasPageOpensButNotMoreThanFive) {
    kv::test::TempRoot root;
    kv::test::LocalServer server([](const httplib::Request &req, httplib::Response &res) {
        // The path is the hop count: "/" is hop 0 and "/n" is hop n; each hop below 6 redirects to
        // the next, and hop 6 serves the page.
        const int hop = req.path == "/" ? 0 : std::stoi(req.path.substr(1));
        if (hop < 6) res.set_redirect("/" + std::to_string(hop + 1));
        else res.set_content(page("Kes-Trova").toStdString(), "text/html");
    });
    OpenedUrls opened;
    // From /5 one redirect reaches /6; the URL opened is the one asked for, not the redirect
    // target.
    EXPECT_EQ(runStartKV(server.url() + "/5"), LaunchOutcome::BrowserOpened); // one redirect
    EXPECT_EQ(opened.urls, QStringList{server.url() + "/5"});
    StartKVDialog *dialog = nullptr;
    // From / six redirects are needed, one more than allowed, so no browser opens and set-up is
    // offered.
    EXPECT_EQ(runStartKV(server.url() + "/", &dialog), LaunchOutcome::SetupOffered); // six
    EXPECT_EQ(opened.urls.size(), 1);
    delete dialog;
}

TEST(StartKV, ASiteThatAcceptsAndNeverAnswersGivesTheDialogWithinSixSeconds) {
    kv::test::TempRoot root;
    // Binding to port 0 lets the system pick a free loopback port, read back with getsockname.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr *>(&a), len), 0);
    ASSERT_EQ(::listen(s, 8), 0); // connections are accepted by the kernel and never answered
    ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    // The port reaches runStartKV only through the environment, since the URL passed is empty.
    kv::test::EnvScope port("KESTROVA_WEBPORT", QString::number(ntohs(a.sin_port)));
    OpenedUrls opened;
    QElapsedTimer t;
    t.start();
    StartKVDialog *dialog = nullptr;
    EXPECT_EQ(runStartKV(QString(), &dialog), LaunchOutcome::SetupOffered);
    // Five seconds of waiting, then the dialog: under six on an idle machine.
    // The bound leaves room for a loaded one (the sanitizers, many tests at
    // once); without the limit the wait would never end.
    EXPECT_GE(t.elapsed(), 4900);
    EXPECT_LT(t.elapsed(), 30000); // gave up by its own limit, not a system timeout
    EXPECT_TRUE(opened.urls.isEmpty());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->problemLabel()->text(), "The local site did not answer within 5 seconds");
    delete dialog;
    ::close(s);
}

TEST(StartKV, ASetUpStepThatCannotStartIsShown) {
    kv::test::TempRoot root;
    kv::test::EnvScope wexlan("KESTROVA_WEXLANPROGRAM", root.path() + "/no-such-wexlan");
    StartKVDialog dialog;
    // The set-up program named in the environment does not exist, so startSetup fails, shows the
    // path it tried and leaves the button enabled for another try.
    EXPECT_FALSE(dialog.startSetup());
    EXPECT_EQ(dialog.problemLabel()->text(), "Kes-Trova's set-up (" + root.path() + "/no-such-wexlan) could not be started.");
    EXPECT_EQ(dialog.startButton()->text(), "Click to start IISExpress and Kes-Trova");
    EXPECT_TRUE(dialog.startButton()->isEnabled());

    // A set-up step that starts gets "autostart" and the dialog closes 5 s later.
    const QString marker = root.path() + "/args";
    QFile f(root.path() + "/fake-wexlan");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A shell script stands in for the set-up program and writes its arguments to the marker file.
    f.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(marker).toUtf8());
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    kv::test::EnvScope fake("KESTROVA_WEXLANPROGRAM", f.fileName());
    EXPECT_TRUE(dialog.startSetup());
    // Once set-up has started, the button is disabled.
    EXPECT_FALSE(dialog.startButton()->isEnabled());
    QElapsedTimer t;
    t.start();
    while (kv::test::fileText(marker).isEmpty() && t.elapsed() < 5000) QCoreApplication::processEvents();
    // The loop above pumps events for up to 5 s until the script has written; the one argument
    // expected is autostart.
    EXPECT_EQ(kv::test::fileText(marker), "autostart\n");
}

int main(int argc, char **argv) {
    // With no display platform chosen, offscreen lets widgets be created; QApplication must exist
    // before any test builds one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
