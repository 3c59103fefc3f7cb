// A data file's Exports or Invoices folder that is a link: nothing is served
// through it, nothing written or deleted through it; and the clean-up of old
// exports removes only files the exports made.
#include "HostFixture.h"
#include "Clock.h"
#include "finance/ExportFiles.h"
#include "HeldFolder.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using kv::test::Reply;

namespace {

class LinkedFolders : public kv::test::HostFixture {};

void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// The names in folder and each file's bytes.
QMap<QString, QByteArray> contents(const QString &folder) {
    QMap<QString, QByteArray> m;
    for (const QFileInfo &fi : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        QFile f(fi.absoluteFilePath());
        m.insert(fi.fileName(), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
    }
    return m;
}

void makeOld(const QString &path) {
    const time_t old = time_t(kv::Clock::now().addDays(-3).toSecsSinceEpoch());
    timespec times[2] = {{old, 0}, {old, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0) << path.toStdString();
}

// Puts a link to target in place of the folder `folder`; takes it away again when dropped.
struct FolderLink {
    FolderLink(const QString &folder, const QString &target) : folder(folder) {
        QDir(folder).removeRecursively();
        EXPECT_TRUE(QFile::link(target, folder)) << folder.toStdString();
    }
    ~FolderLink() { QFile::remove(folder); }
    QString folder;
};

} // namespace

TEST_F(LinkedFolders, ExportsAndInvoicesThatAreLinksServeWriteAndDeleteNothing) {
    const std::string demo = logon("demo", "admin", "sesame");
    const QString demoFolder = GetAddrBooksPath() + QStringLiteral("demo");
    const QString otherFolder = GetAddrBooksPath() + QStringLiteral("other");
    const QString outside = root->file(QStringLiteral("outside"));
    writeFile(outside + QStringLiteral("/secret.csv"), "SECRET outside");
    writeFile(outside + QStringLiteral("/secret.pdf"), "%PDF secret outside");
    writeFile(outside + QStringLiteral("/report-0123456789abcdef.csv"), "an outside file named like an export");
    makeOld(outside + QStringLiteral("/report-0123456789abcdef.csv"));
    writeFile(otherFolder + QStringLiteral("/notes.csv"), "other's notes");
    writeFile(otherFolder + QStringLiteral("/notes.pdf"), "%PDF other's");
    const QMap<QString, QByteArray> outsideBefore = contents(outside), otherBefore = contents(otherFolder);
    ASSERT_TRUE(otherBefore.contains(QStringLiteral("DATA.FDB")));

    for (const QString &target : {outside, otherFolder}) {
        SCOPED_TRACE(target.toStdString());
        {
            FolderLink link(demoFolder + QStringLiteral("/Exports"), target);
            for (const char *path : {"/files/secret.csv", "/files/notes.csv", "/files/report-0123456789abcdef.csv",
                                     "/files/Kestrova.ini", "/files/DATA.FDB"}) {
                const Reply r = get(path, demo);
                EXPECT_EQ(r.status, 404) << path;
                EXPECT_EQ(r.body, "Not found") << path;
            }
            // An export refuses to write through the link.
            EXPECT_NE(call("PadCatExport", {{"DataFromPath", "demo"}}, demo).status, 200);
        }
        {
            FolderLink link(demoFolder + QStringLiteral("/Invoices"), target);
            for (const char *path : {"/invoices/secret.pdf", "/invoices/notes.pdf"}) EXPECT_EQ(get(path, demo).status, 404) << path;
        }
        EXPECT_EQ(contents(outside), outsideBefore);
        EXPECT_EQ(contents(otherFolder), otherBefore);
    }
    // A folder of its own again: exports are made and served.
    const Reply made = call("PadCatExport", {{"DataFromPath", "demo"}}, demo);
    ASSERT_EQ(made.status, 200) << made.body;
    EXPECT_EQ(get(made.body.substr(0, made.body.size() - 1), demo).status, 200);
}

// The clean-up before a new export removes old files the exports made, and
// nothing else: not a file of another name, not a link (nor what it leads
// to), not another name of a file kept elsewhere.
TEST_F(LinkedFolders, TheCleanUpRemovesOnlyOldExports) {
    const QString exports = ExportFolder(QStringLiteral("demo"));
    const QString outside = root->file(QStringLiteral("kept"));
    writeFile(outside + QStringLiteral("/target.csv"), "kept elsewhere");
    writeFile(outside + QStringLiteral("/hard.csv"), "kept elsewhere too");
    const struct {
        const char *name;
        const char *kind; // "file", "link", "hard"
        bool old, removed;
    } cases[] = {
        {"output-00112233445566aa.csv", "file", true, true},
        {"qr-page-00112233445566ab.png", "file", true, true},
        {"output-00112233445566ac.csv", "file", false, false},
        {"keep.txt", "file", true, false},
        {".hidden", "file", true, false},
        {"output-00112233445566ad.csv.part", "file", true, false},
        {"output-00112233445566ae.csv", "link", true, false},
        {"output-00112233445566af.csv", "hard", true, false},
    };
    for (const auto &c : cases) {
        const QString path = exports + u'/' + QLatin1String(c.name);
        if (QLatin1String(c.kind) == QLatin1String("link")) ASSERT_TRUE(QFile::link(outside + QStringLiteral("/target.csv"), path));
        else if (QLatin1String(c.kind) == QLatin1String("hard"))
            ASSERT_EQ(::link(QFile::encodeName(outside + QStringLiteral("/hard.csv")).constData(), QFile::encodeName(path).constData()), 0);
        else writeFile(path, "x");
        if (c.old) makeOld(path);
    }
    const QString made = NewExportFile(QStringLiteral("demo"), QStringLiteral("output"), QStringLiteral("csv")).name();
    EXPECT_TRUE(IsExportFileName(made)) << made.toStdString();
    for (const auto &c : cases)
        EXPECT_EQ(!QFileInfo(exports + u'/' + QLatin1String(c.name)).isSymLink() &&
                      !QFileInfo::exists(exports + u'/' + QLatin1String(c.name)),
                  c.removed)
            << c.name;
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/target.csv")));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/hard.csv")));
    for (const auto &c : cases) QFile::remove(exports + u'/' + QLatin1String(c.name));
    QFile::remove(exports + u'/' + made);
}

// A folder replaced by a link once the writer has opened it: the export and
// the invoice land in the folder opened, nothing where the link points.
TEST_F(LinkedFolders, AFolderReplacedByALinkAfterItIsOpenedIsNotWrittenThrough) {
    kv::test::connectTo(GetAddrBooksPath() + QStringLiteral("demo/DATA.FDB"))
        ->execute(QStringLiteral("INSERT INTO ORDERS (OUNIQUE_ID, TRANS_TYPE, TRANS_ID, OTRANS_ID, SUB_TOTAL, THETOTAL, FINALAMT) "
                                 "VALUES ('SWAP1', 'Invoice', 'INV00091', 'oswap1', 40, 40, 40)"));
    const std::string demo = logon("demo", "admin", "sesame");
    const QString demoFolder = GetAddrBooksPath() + QStringLiteral("demo");
    const QString outside = root->file(QStringLiteral("swapped-to"));
    writeFile(outside + QStringLiteral("/kept.txt"), "kept");
    const QMap<QString, QByteArray> outsideBefore = contents(outside);
    const struct {
        const char *folder, *method, *arg, *value, *made;
    } cases[] = {
        {"Exports", "PadCatExport", "DataFromPath", "demo", "output-"},
        {"Invoices", "CreatePDF", "ounique_id", "SWAP1", "INV00091-SWAP1.pdf"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        const QString folder = demoFolder + u'/' + QLatin1String(c.folder), moved = folder + QStringLiteral(".opened");
        QDir().mkpath(folder);
        bool swapped = false;
        kv::platform::HeldFolder::setOpenedHook([&](const QString &path) {
            if (swapped || path != folder) return;
            swapped = true;
            ASSERT_TRUE(QDir().rename(folder, moved));
            ASSERT_TRUE(QFile::link(outside, folder));
        });
        const Reply r = call(c.method, {{"DataFromPath", "demo"}, {c.arg, c.value}}, demo);
        kv::platform::HeldFolder::setOpenedHook({});
        EXPECT_TRUE(swapped);
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(contents(outside), outsideBefore);
        bool landed = false;
        for (const QString &n : contents(moved).keys()) landed = landed || n.startsWith(QLatin1String(c.made));
        EXPECT_TRUE(landed);
        QFile::remove(folder);
        QDir(moved).removeRecursively();
    }
}

// Every upload folder of a data file (the logo's and the import folders) as a
// link to a folder outside, and the files of such a folder as links and hard
// links to files outside: nothing outside is read, written or removed; a
// linked folder is refused in words; the newest file of its own is the one
// taken, and the clean-up removes only old files of its own.
TEST_F(LinkedFolders, UploadFoldersAndTheirFilesThatAreLinksReachNothingOutside) {
    kv::test::connectTo(GetAddrBooksPath() + QStringLiteral("demo/DATA.FDB"))
        ->execute(QStringLiteral("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, DELETED) VALUES ('LNK1', 'Linked', 0)"));
    kv::test::connectTo(GetAddrBooksPath() + QStringLiteral("demo/DATA.FDB"))
        ->execute(QStringLiteral("INSERT INTO ORDERS (OUNIQUE_ID, TRANS_TYPE, TRANS_ID, OTRANS_ID, SUB_TOTAL, THETOTAL, FINALAMT) "
                                 "VALUES ('LOGO1', 'Invoice', 'INV00092', 'ologo1', 40, 40, 40)"));
    const std::string demo = logon("demo", "admin", "sesame");
    const QString demoFolder = GetAddrBooksPath() + QStringLiteral("demo");
    const QString outside = root->file(QStringLiteral("outside-uploads"));
    for (const char *name : {"secret.csv", "secret.png", "hard.csv", "hard.png"}) {
        writeFile(outside + u'/' + QLatin1String(name), "SECRET outside");
        makeOld(outside + u'/' + QLatin1String(name));
    }
    const QMap<QString, QByteArray> outsideBefore = contents(outside);
    auto upload = [&](const char *sub, const char *account, const std::string &name) {
        httplib::Client cli("127.0.0.1", host->port());
        patient(cli);
        httplib::MultipartFormDataItems items{{"SubDir", sub, "", ""}, {"accountid", account, "", ""},
                                              {"file", "uploaded", name, "application/octet-stream"}};
        return toReply(cli.Post("/upload", httplib::Headers{{"Cookie", demo}}, items));
    };
    auto newest = [&](const char *sub, const char *account) {
        return call("GetFilesPath", {{"DataFromPath", "demo"}, {"accountid", account}, {"PathType", "1"}, {"SubDir", sub}},
                    demo);
    };
    const struct {
        const char *sub, *account, *suffix;
    } folders[] = {{"Logo", "", "png"},          {"ImportFiles", "LNK1", "csv"},   {"ImportAcc", "", "csv"},
                   {"ImportCat", "", "csv"},     {"ImportCategories", "", "csv"}, {"ImportContacts", "", "csv"}};
    for (const auto &f : folders) {
        SCOPED_TRACE(f.sub);
        const QString sub = demoFolder + u'/' + QLatin1String(f.sub);
        const QString final = sub + (*f.account ? u'/' + QLatin1String(f.account) : QString()) + QStringLiteral("/final");
        const std::string suffix = f.suffix;
        {
            FolderLink link(sub, outside);
            const Reply got = newest(f.sub, f.account);
            EXPECT_NE(got.status, 200);
            EXPECT_NE(got.body.find("not a folder of its own"), std::string::npos) << got.body;
            const Reply up = upload(f.sub, f.account, "new." + suffix);
            EXPECT_NE(up.status, 200);
            EXPECT_NE(up.body.find("not a folder of its own"), std::string::npos) << up.body;
            if (QLatin1String(f.sub) == QLatin1String("Logo")) {
                const Reply pdf = call("CreatePDF", {{"DataFromPath", "demo"}, {"ounique_id", "LOGO1"}}, demo);
                EXPECT_NE(pdf.status, 200);
                EXPECT_NE(pdf.body.find("not a folder of its own"), std::string::npos) << pdf.body;
            }
            EXPECT_EQ(contents(outside), outsideBefore);
            EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/final")));
        }
        // A folder of its own holding a link and a hard link to files outside.
        ASSERT_TRUE(QDir().mkpath(final));
        const QString linked = final + QStringLiteral("/link.") + QLatin1String(f.suffix);
        const QString hard = final + QStringLiteral("/hard.") + QLatin1String(f.suffix);
        ASSERT_TRUE(QFile::link(outside + QStringLiteral("/secret.") + QLatin1String(f.suffix), linked));
        ASSERT_EQ(::link(QFile::encodeName(outside + QStringLiteral("/hard.") + QLatin1String(f.suffix)).constData(),
                         QFile::encodeName(hard).constData()),
                  0);
        makeOld(linked);
        EXPECT_EQ(newest(f.sub, f.account).body, "") << "a link is never the newest file";
        ASSERT_EQ(upload(f.sub, f.account, "own." + suffix).status, 200);
        const Reply got = newest(f.sub, f.account);
        EXPECT_EQ(got.status, 200);
        EXPECT_EQ(QFileInfo(QString::fromStdString(got.body)).fileName(), QStringLiteral("own.") + QLatin1String(f.suffix));
        if (QLatin1String(f.sub) == QLatin1String("Logo")) {
            // The upload is no picture: the logo is read (its own file) and refused.
            const Reply pdf = call("CreatePDF", {{"DataFromPath", "demo"}, {"ounique_id", "LOGO1"}}, demo);
            EXPECT_NE(pdf.body.find("own.png cannot be read"), std::string::npos) << pdf.body;
        }
        EXPECT_TRUE(QFileInfo(linked).isSymLink());
        EXPECT_TRUE(QFileInfo::exists(hard));
        EXPECT_EQ(contents(outside), outsideBefore);
        QDir(sub).removeRecursively();
    }
}

// SendEmail mails the document's PDF only as /invoices/ would serve it: the
// PDF's name a link or a hard link, or the Invoices folder a link, is refused
// in words and nothing is sent (no mail server is even set).
TEST_F(LinkedFolders, SendEmailMailsOnlyAPdfOfItsOwn) {
    kv::test::connectTo(GetAddrBooksPath() + QStringLiteral("demo/DATA.FDB"))
        ->execute(QStringLiteral("INSERT INTO ORDERS (OUNIQUE_ID, TRANS_TYPE, TRANS_ID, OTRANS_ID, SUB_TOTAL, THETOTAL, FINALAMT) "
                                 "VALUES ('MAIL1', 'Invoice', 'INV00093', 'omail1', 40, 40, 40)"));
    const std::string demo = logon("demo", "admin", "sesame");
    const QString invoices = GetAddrBooksPath() + QStringLiteral("demo/Invoices");
    const QString pdf = invoices + QStringLiteral("/INV00093-MAIL1.pdf");
    const QString outside = root->file(QStringLiteral("outside-mail"));
    writeFile(outside + QStringLiteral("/secret.pdf"), "%PDF SECRET outside");
    writeFile(outside + QStringLiteral("/INV00093-MAIL1.pdf"), "%PDF SECRET outside");
    const QMap<QString, QByteArray> outsideBefore = contents(outside);
    auto send = [&] {
        return call("SendEmail",
                    {{"DataFromPath", "demo"}, {"ounique_id", "MAIL1"}, {"emailfrom", "me@example.com"},
                     {"emailto", "you@example.com"}, {"subject", "Invoice"}, {"content", "Hello"}},
                    demo);
    };
    const struct {
        const char *what;
        std::function<void()> make;
    } cases[] = {
        {"the PDF a link", [&] { ASSERT_TRUE(QFile::link(outside + QStringLiteral("/secret.pdf"), pdf)); }},
        {"the PDF a hard link",
         [&] {
             ASSERT_EQ(::link(QFile::encodeName(outside + QStringLiteral("/secret.pdf")).constData(),
                              QFile::encodeName(pdf).constData()),
                       0);
         }},
        {"the Invoices folder a link", [&] { ASSERT_TRUE(QFile::link(outside, invoices)); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(invoices).removeRecursively();
        QFile::remove(invoices);
        if (QLatin1String(c.what) != QLatin1String("the Invoices folder a link")) ASSERT_TRUE(QDir().mkpath(invoices));
        c.make();
        const Reply r = send();
        EXPECT_NE(r.body.find("cannot be sent: it is not a file of the data file"),
                  std::string::npos)
            << r.body;
        EXPECT_EQ(r.body.find("SECRET"), std::string::npos);
        EXPECT_EQ(contents(outside), outsideBefore);
    }
    QFile::remove(invoices);
    // A PDF of its own goes on to the send (which fails here only for want of a mail server).
    ASSERT_EQ(call("CreatePDF", {{"DataFromPath", "demo"}, {"ounique_id", "MAIL1"}}, demo).status, 200);
    const Reply r = send();
    EXPECT_EQ(r.body.find("cannot be sent: it is not a file"), std::string::npos) << r.body;
}
