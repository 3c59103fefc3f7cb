// Every file the web host serves goes through the one served-file rule: the
// site folder, /files/ and /invoices/. Nothing of the data root's own data is
// served whatever the site folder is; hard links, links leading out and FIFOs
// are not found; files stream, and byte ranges are merged, bounded and carry
// the file's true size.
#include "ByteRanges.h"
#include "HostFixture.h"
#include "KnownFolders.h"
#include "Settings.h"
#include "finance/ExportFiles.h"
#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using kv::test::Reply;

namespace {

class ServedFiles : public kv::test::HostFixture {};

using kv::test::WebProgram;

void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

std::string header(const Reply &r, const char *name) {
    const auto it = r.headers.find(name);
    return it == r.headers.end() ? std::string() : it->second;
}

// A file of n bytes whose every byte tells where it lies.
QByteArray numbered(int n) {
    QByteArray b;
    for (int i = 0; i < n; ++i) b += char('a' + (i * 7 + i / 26) % 26);
    return b;
}

} // namespace

// With the site folder at the data root, every entry the data root keeps for
// itself answers 404, in any letter case; the site's own folders still serve.
TEST_F(ServedFiles, TheDataRootsOwnDataIsNeverServedFromTheSite) {
    const QString home = root->path();
    const QByteArray secret = "SECRET-of-the-data-root";
    if (!QFileInfo::exists(kv::platform::settingsFilePath())) writeFile(kv::platform::settingsFilePath(), "[Settings]\n");
    // One file in each entry of the one list (the entry itself when it is a file).
    QStringList probes;
    for (const kv::platform::DataRootEntry &e : kv::platform::dataRootEntries()) {
        const QString probe = e.folder ? e.name + QStringLiteral("/probe.txt") : e.name;
        if (!QFileInfo::exists(home + u'/' + probe)) writeFile(home + u'/' + probe, secret);
        probes << probe;
    }
    // What the programs keep there, as they name it.
    // (No certificate beside the key: the host would then serve HTTPS with it.)
    for (const char *name : {"tls/web.key", "run/kestrova-web.pid", "WebData/AddrBooks/demo/Email/page.htm",
                             "WebData/Data/Logout.inc", "ProgramData/Kestrova/FeedbackSkin.ini",
                             "ProgramData/Kestrova/AdImages/A1/shop.png", "Documents/Kestrova/Addrbooks/demo/Exports/report.csv",
                             "Documents/Kestrova/Addrbooks/demo/Invoices/INV1-D1.pdf", "kestrova-desktop.lock"})
        writeFile(home + u'/' + QLatin1String(name), secret);
    writeFile(home + QStringLiteral("/public/page.html"), "public page");

    WebProgram web(home);
    struct Case {
        std::string path;
        int status;
    };
    std::vector<Case> cases{
        {"/tls/web.key", 404},
        {"/TLS/WEB.KEY", 404},
        {"/Tls/Web.Key", 404},
        {"/run/kestrova-web.pid", 404},
        {"/RUN/Kestrova-Web.PID", 404},
        {"/WebData/AddrBooks/demo/Email/page.htm", 404},
        {"/webdata/data/logout.inc", 404},
        {"/computer-id", 404},
        {"/COMPUTER-ID", 404},
        {"/kestrova.conf", 404},
        {"/KESTROVA.CONF", 404},
        {"/kestrova.conf.lock", 404},
        {"/kestrova-desktop.lock", 404},
        {"/ProgramData/Kestrova/FeedbackSkin.ini", 404},
        {"/programdata/kestrova/datamain/datamain.fdb", 404},
        {"/ProgramData/Kestrova/AdImages/A1/shop.png", 404},
        {"/Documents/Kestrova/Addrbooks/demo/DATA.FDB", 404},
        {"/documents/kestrova/addrbooks/demo/exports/report.csv", 404},
        {"/Documents/Kestrova/Addrbooks/demo/Invoices/INV1-D1.pdf", 404},
        {"/Site/hello.txt", 200},
        {"/public/page.html", 200},
        {"/PUBLIC/PAGE.HTML", 200},
    };
    for (const QString &probe : probes) {
        cases.push_back({'/' + probe.toStdString(), 404});
        cases.push_back({'/' + probe.toUpper().toStdString(), 404});
    }
    for (const Case &c : cases) {
        const Reply r = web.get(c.path);
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(r.body.find("SECRET"), std::string::npos) << c.path;
    }

    // A site folder set inside the data root's own data serves none of it either.
    kv::webhost::HostOptions o;
    o.port = 0;
    o.siteFolder = home + QStringLiteral("/Documents/Kestrova/Addrbooks/demo/Exports");
    kv::webhost::WebHost inside(o);
    inside.start();
    httplib::Client cli("127.0.0.1", inside.port());
    patient(cli);
    const auto r = cli.Get("/report.csv");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
}

// /files/ and /invoices/ open their files by the served-file rule: a hard link
// of the data root's database, a link leading out and a FIFO are not found; a
// large file comes whole, in parts.
TEST_F(ServedFiles, DownloadsGoThroughTheServedFileRule) {
    const std::string demo = logon("demo", "admin", "sesame");
    const QString exports = ExportFolder(QStringLiteral("demo"));
    const QString invoices = GetAddrBooksPath() + QStringLiteral("demo/Invoices");
    QDir().mkpath(invoices);
    auto hardLink = [](const QString &from, const QString &to) {
        ASSERT_EQ(::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0) << to.toStdString();
    };
    hardLink(GetAppPath(QStringLiteral("DataMain/DATAMAIN.FDB")), exports + QStringLiteral("/global.csv"));
    if (!QFileInfo::exists(kv::platform::settingsFilePath())) writeFile(kv::platform::settingsFilePath(), "[Settings]\n");
    hardLink(kv::platform::settingsFilePath(), invoices + QStringLiteral("/settings.pdf"));
    writeFile(root->file(QStringLiteral("outside.txt")), "SECRET outside");
    ASSERT_TRUE(QFile::link(root->file(QStringLiteral("outside.txt")), exports + QStringLiteral("/link.csv")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(exports + QStringLiteral("/pipe.csv")).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(invoices + QStringLiteral("/pipe.pdf")).constData(), 0600), 0);
    const QByteArray big = numbered(3 * 1024 * 1024 + 5);
    writeFile(exports + QStringLiteral("/big.csv"), big);
    writeFile(invoices + QStringLiteral("/D1.pdf"), "%PDF-1.4 invoice");

    for (const char *path : {"/files/global.csv", "/invoices/settings.pdf", "/files/link.csv", "/files/pipe.csv", "/invoices/pipe.pdf"}) {
        const Reply r = get(path, demo);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_TRUE(r.body == "Not found") << path << ": " << r.body.size() << " bytes";
    }
    const Reply whole = get("/files/big.csv", demo);
    EXPECT_EQ(whole.status, 200);
    EXPECT_TRUE(whole.body == big.toStdString()) << whole.body.size() << " bytes of " << big.size();
    EXPECT_EQ(header(whole, "Content-Disposition"), "attachment; filename=\"big.csv\"");
    EXPECT_EQ(header(whole, "Accept-Ranges"), "bytes");
    const Reply pdf = get("/invoices/D1.pdf", demo);
    EXPECT_EQ(pdf.status, 200);
    EXPECT_EQ(pdf.body, "%PDF-1.4 invoice");
    EXPECT_EQ(header(pdf, "Content-Type"), "application/pdf");
    for (const char *name : {"/global.csv", "/link.csv", "/pipe.csv", "/big.csv"}) QFile::remove(exports + QLatin1String(name));
    for (const char *name : {"/settings.pdf", "/pipe.pdf", "/D1.pdf"}) QFile::remove(invoices + QLatin1String(name));
}

// Byte ranges of a streamed file, the same for a site file and a download:
// overlapping and adjacent ranges merged, their number bounded (else the
// whole file), ranges outside the file 416, every Content-Range with the
// file's true size.
TEST_F(ServedFiles, ByteRangesAreMergedBoundedAndTrue) {
    const std::string demo = logon("demo", "admin", "sesame");
    const QByteArray file = numbered(1000);
    writeFile(site + QStringLiteral("/ranges.txt"), file);
    writeFile(ExportFolder(QStringLiteral("demo")) + QStringLiteral("/ranges.csv"), file);
    const std::string bytes = file.toStdString();

    auto specs = [](int n, const std::function<std::string(int)> &one) {
        std::string s = "bytes=";
        for (int i = 0; i < n; ++i) s += (i ? "," : "") + one(i);
        return s;
    };
    struct Part {
        qint64 first, last;
    };
    const struct Case {
        std::string range;
        int status;
        std::vector<Part> parts; // 206: the parts sent; 200: none (the whole file)
    } cases[] = {
        {"", 200, {}},
        {"bytes=0-3", 206, {{0, 3}}},
        {"bytes=-10", 206, {{990, 999}}},
        {"bytes=990-", 206, {{990, 999}}},
        {"bytes=995-5000", 206, {{995, 999}}},
        {"bytes=-5000", 206, {{0, 999}}},
        {"bytes=0-3,2-9", 206, {{0, 9}}},                 // overlapping: one
        {"bytes=10-19,0-9", 206, {{0, 19}}},              // adjacent: one
        {"bytes=0-1,10-11", 206, {{0, 1}, {10, 11}}},     // two parts
        {"bytes=500-509, 0-0,2000-3000", 206, {{0, 0}, {500, 509}}}, // the range past the end left out
        {specs(90, [](int) { return "0-999"; }), 206, {{0, 999}}},      // 90 overlapping: one
        {specs(300, [](int) { return "0-999"; }), 200, {}},            // too many asked: the whole file
        {specs(17, [](int i) { return std::to_string(i * 10) + '-' + std::to_string(i * 10); }), 200, {}}, // 17 apart
        {specs(16, [](int i) { return std::to_string(i * 10) + '-' + std::to_string(i * 10); }), 206,
         [] {
             std::vector<Part> p;
             for (int i = 0; i < 16; ++i) p.push_back({i * 10, i * 10});
             return p;
         }()},
        {"bytes=1000-1010", 416, {}},
        {"bytes=-0", 416, {}},
    };
    for (const char *path : {"/ranges.txt", "/files/ranges.csv"}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(path) + " Range: " + c.range.substr(0, 60));
            httplib::Client cli("127.0.0.1", host->port());
            patient(cli);
            httplib::Headers h{{"Cookie", demo}};
            if (!c.range.empty()) h.emplace("Range", c.range);
            const auto res = cli.Get(path, h);
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, c.status);
            const std::string type = res->get_header_value("Content-Type");
            if (c.status == 200) {
                EXPECT_TRUE(res->body == bytes) << res->body.size();
            }
            if (c.status == 416) {
                EXPECT_EQ(res->get_header_value("Content-Range"), "bytes */1000");
            }
            if (c.status != 206) continue;
            if (c.parts.size() == 1) {
                const Part p = c.parts[0];
                EXPECT_EQ(res->get_header_value("Content-Range"),
                          "bytes " + std::to_string(p.first) + '-' + std::to_string(p.last) + "/1000");
                EXPECT_EQ(res->body, bytes.substr(size_t(p.first), size_t(p.last - p.first + 1)));
                continue;
            }
            ASSERT_EQ(type.rfind("multipart/byteranges; boundary=", 0), 0u) << type;
            const std::string boundary = type.substr(type.find('=') + 1);
            std::string expected;
            for (size_t i = 0; i < c.parts.size(); ++i) {
                const Part p = c.parts[i];
                expected += (i ? "\r\n--" : "--") + boundary + "\r\nContent-Type: " +
                            (std::string(path) == "/ranges.txt" ? "text/plain; charset=utf-8" : "text/csv; charset=utf-8") +
                            "\r\nContent-Range: bytes " + std::to_string(p.first) + '-' + std::to_string(p.last) +
                            "/1000\r\n\r\n" + bytes.substr(size_t(p.first), size_t(p.last - p.first + 1));
            }
            expected += "\r\n--" + boundary + "--\r\n";
            EXPECT_EQ(res->body, expected);
        }
    }

    // A Range on a method's answer, or with If-Range, changes nothing.
    httplib::Client cli("127.0.0.1", host->port());
    patient(cli);
    const auto plain = cli.Post("/rpc/Ostmere/GetTest", httplib::Headers{}, httplib::Params{});
    const auto ranged = cli.Post("/rpc/Ostmere/GetTest", httplib::Headers{{"Range", "bytes=0-1,0-1,0-1"}}, httplib::Params{});
    ASSERT_TRUE(plain && ranged);
    EXPECT_EQ(ranged->status, 200);
    EXPECT_EQ(ranged->body, plain->body);
    const auto ifRange = cli.Get("/ranges.txt", httplib::Headers{{"Range", "bytes=0-3"}, {"If-Range", "\"x\""}});
    ASSERT_TRUE(ifRange);
    EXPECT_EQ(ifRange->status, 200);
    EXPECT_TRUE(ifRange->body == bytes);
    QFile::remove(site + QStringLiteral("/ranges.txt"));
}

// The plan alone, for what the table above cannot send through a client.
TEST(ByteRanges, PlansForOddHeaders) {
    using kv::webhost::PlanRanges;
    using kv::webhost::RangePlan;
    const struct {
        const char *header;
        qint64 size;
        RangePlan::Kind kind;
    } cases[] = {
        {"bytes=0-0", 0, RangePlan::Unsatisfiable}, // an empty file has no bytes to give
        {"bytes=", 10, RangePlan::Whole},
        {"bytes=5-1", 10, RangePlan::Whole},
        {"bytes=a-b", 10, RangePlan::Whole},
        {"items=0-3", 10, RangePlan::Whole},
        {"bytes=0-99999999999999999999999", 10, RangePlan::Partial},
        {"bytes=99999999999999999999999-", 10, RangePlan::Unsatisfiable},
        {"BYTES=0-1", 10, RangePlan::Partial},
    };
    for (const auto &c : cases) EXPECT_EQ(PlanRanges(c.header, c.size).kind, c.kind) << c.header;
    const RangePlan huge = PlanRanges("bytes=0-99999999999999999999999", 10);
    ASSERT_EQ(huge.ranges.size(), 1);
    EXPECT_EQ(huge.ranges[0].last, 9);
}
