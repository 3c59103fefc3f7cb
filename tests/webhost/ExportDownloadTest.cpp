// Export files through the host: a session downloads its own data file's
// files, as attachments; nothing else is found.
#include "finance/ExportFiles.h"
#include "HostFixture.h"
#include <QFile>

using kv::test::Reply;

namespace {

class ExportDownload : public kv::test::HostFixture {};

TEST_F(ExportDownload, OnlyTheSessionsOwnFilesAreServed) {
    const std::string demo = logon("demo", "admin", "sesame");
    const std::string other = logon("other", "admin", "pw");
    const Reply made = call("PadCatExport", {{"DataFromPath", "demo"}}, demo);
    ASSERT_EQ(made.status, 200) << made.body;
    ASSERT_EQ(made.body.rfind("/files/output-", 0), 0u) << made.body;
    const std::string link = made.body.substr(0, made.body.size() - 1); // without the closing "|"
    const std::string name = link.substr(7);

    const Reply got = get(link, demo);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body.rfind("Type,Main Category,Sub Category\r\n", 0), 0u);
    EXPECT_EQ(got.headers.find("Content-Type")->second, "text/csv; charset=utf-8");
    EXPECT_EQ(got.headers.find("Content-Disposition")->second, "attachment; filename=\"" + name + "\"");

    // A file of "other" by the same name is never the one served to it.
    QFile::copy(ExistingExportFile(QStringLiteral("demo"), QString::fromStdString(name)),
                ExportFolder(QStringLiteral("other")) + QStringLiteral("/theirs.csv"));
    EXPECT_EQ(get("/files/theirs.csv", other).status, 200);

    const struct {
        std::string path, cookie;
    } refused[] = {
        {link, ""},                                   // no session
        {link, "KVSESSION=0123456789abcdef"},          // an unknown session
        {link, other},                                 // another data file's session
        {"/files/theirs.csv", demo},                   // ... and the other way round
        {"/files/", demo},
        {"/files/..", demo},
        {"/files/%2e%2e", demo},
        {"/files/../DATA.FDB", demo},
        {"/files/..%2fDATA.FDB", demo},
        {"/files/%2e%2e%2f%2e%2e%2fDataMain%2fDATAMAIN.FDB", demo},
        {"/files/.", demo},
        {"/files/nothing.csv", demo},
    };
    for (const auto &r : refused) {
        const Reply reply = get(r.path, r.cookie);
        EXPECT_EQ(reply.status, 404) << r.path << " " << r.cookie;
        EXPECT_EQ(reply.body.find("Type,Main"), std::string::npos) << r.path;
    }
}

} // namespace
