#pragma once
// A web host started on 127.0.0.1 with a free port, on a prepared data root:
// the demo data file (its admin's password "Sesame") and a second data file
// "other" (its admin's password "pw"); and kestrova-web run as a program.
#include "DBFuncs.h"
#include "DataFolder.h"
#include "DemoSeed.h"
#include "data/Funcs.h"
#include "TestSupport.h"
#include "WebHost.h"
#include "data/UserLogon.h"
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>

namespace kv::test {

struct Reply {
    int status = 0;
    std::string body, cookie, setCookie;
    httplib::Headers headers;
};

// A client that waits as long as a loaded machine (a sanitizer build, a busy
// CI runner) may need: the tests check answers, never times.
inline void patient(httplib::Client &cli) {
    cli.set_connection_timeout(30, 0);
    cli.set_read_timeout(120, 0);
    cli.set_write_timeout(30, 0);
}

// kestrova-web run as a program on the test's data root, serving `site`,
// with the settings given as environment variables (KESTROVA_<NAME>).
class WebProgram {
public:
    explicit WebProgram(const QString &site, const QMap<QString, QString> &env = {}) : port(closedPort()) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (auto it = env.begin(); it != env.end(); ++it) e.insert(it.key(), it.value());
        proc.setProcessEnvironment(e);
        proc.start(QStringLiteral(KV_WEB_PROGRAM), {QStringLiteral("--port"), QString::number(port), QStringLiteral("--site"), site});
        QByteArray out;
        while (!out.contains("Press Ctrl+C") && proc.waitForReadyRead(ChildWaitMs)) out += proc.readAllStandardOutput();
        EXPECT_TRUE(out.contains("Kestrova web host")) << out.constData() << proc.readAllStandardError().constData();
    }
    ~WebProgram() {
        ::kill(pid_t(proc.processId()), SIGTERM);
        if (!proc.waitForFinished(ChildWaitMs)) proc.kill();
    }
    Reply get(const std::string &path, const httplib::Headers &headers = {}) {
        httplib::Client cli("127.0.0.1", port);
        patient(cli);
        const auto res = cli.Get(path.c_str(), headers);
        Reply r;
        if (!res) return r;
        r.status = res->status;
        r.body = res->body;
        r.headers = res->headers;
        return r;
    }
    qint64 pid() const { return proc.processId(); }
    QProcess proc;
    int port;
};

class HostFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root = new TempRoot;
        qputenv("KESTROVA_DEMOPASSWORD", "Sesame");
        kv::test::prepareDemoRoot();
        qunsetenv("KESTROVA_DEMOPASSWORD");
        const QString other = GetAddrBooksPath() + QStringLiteral("other");
        kv::db::createDataFileFromTemplate(GetAppPath(QStringLiteral("Data")), other);
        connectTo(other + QStringLiteral("/DATA.FDB"))
            ->execute(QStringLiteral("UPDATE USERS SET MPASSWORD = ?"), {HashLogonPassword(QStringLiteral("pw"))});

        site = root->file(QStringLiteral("Site"));
        QDir().mkpath(site);
        QFile f(site + QStringLiteral("/hello.txt"));
        f.open(QIODevice::WriteOnly);
        f.write("hi");
        f.close();

        kv::webhost::HostOptions o;
        o.port = 0;
        o.siteFolder = site;
        host = new kv::webhost::WebHost(o);
        host->start();
    }
    static void TearDownTestSuite() {
        delete host;
        host = nullptr;
        // The suite's data root goes: so do the pooled attachments of its
        // databases, which would otherwise fill the process's pool.
        kv::db::Connection::releasePooled();
        delete root;
    }

    static Reply toReply(const httplib::Result &res) {
        Reply r;
        if (!res) return r;
        r.status = res->status;
        r.body = res->body;
        r.headers = res->headers;
        r.setCookie = res->get_header_value("Set-Cookie");
        r.cookie = r.setCookie.substr(0, r.setCookie.find(';'));
        return r;
    }
    static void patient(httplib::Client &cli) { kv::test::patient(cli); }
    static Reply call(const std::string &method, const httplib::Params &form, const std::string &cookie = {},
                      const std::string &query = {}) {
        httplib::Client cli("127.0.0.1", host->port());
        patient(cli);
        httplib::Headers headers;
        if (!cookie.empty()) headers.emplace("Cookie", cookie);
        return toReply(cli.Post(("/rpc/Budget/" + method + query).c_str(), headers, form));
    }
    static Reply get(const std::string &path, const std::string &cookie = {}) {
        httplib::Client cli("127.0.0.1", host->port());
        patient(cli);
        httplib::Headers headers;
        if (!cookie.empty()) headers.emplace("Cookie", cookie);
        return toReply(cli.Get(path.c_str(), headers));
    }
    static std::string logon(const std::string &file, const std::string &user, const std::string &pw) {
        Reply r = call("IsValidPassword", {{"DataFromPath", file}, {"Username", user}, {"MyPassword", pw}});
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "true");
        return r.cookie;
    }

    static inline TempRoot *root = nullptr;
    static inline kv::webhost::WebHost *host = nullptr;
    static inline QString site;
};

} // namespace kv::test
