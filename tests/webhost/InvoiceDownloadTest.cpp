// Invoice PDFs through the host: CreatePDF answers the PDF's link, which only
// a session of the same data file downloads; nothing else is found.
#include "HostFixture.h"
#include "finance/InvoicePDF.h"
#include <QFile>

using kv::test::Reply;

namespace {

class InvoiceDownload : public kv::test::HostFixture {};

TEST_F(InvoiceDownload, OnlyTheSessionsOwnDataFileGetsThePDF) {
    kv::test::connectTo(GetAddrBooksPath() + QStringLiteral("demo/DATA.FDB"))
        ->execute(QStringLiteral(
            "INSERT INTO ORDERS (OUNIQUE_ID, TRANS_TYPE, TRANS_ID, OTRANS_ID, SUB_TOTAL, THETOTAL, FINALAMT) "
            "VALUES ('PDF1', 'Invoice', 'INV00077', 'opdf1', 40, 40, 40)"));
    const std::string demo = logon("demo", "admin", "sesame");
    const std::string other = logon("other", "admin", "pw");

    const Reply made = call("CreatePDF", {{"DataFromPath", "demo"}, {"ounique_id", "PDF1"}, {"trans_type", "Invoice"}},
                            demo);
    ASSERT_EQ(made.status, 200) << made.body;
    const std::string link = made.body.substr(made.body.rfind('|') + 1);
    ASSERT_EQ(link, "/invoices/INV00077-PDF1.pdf") << made.body;
    // Not reachable for a session of another data file, nor without a session.
    EXPECT_NE(call("CreatePDF", {{"DataFromPath", "demo"}, {"ounique_id", "PDF1"}}, other).status, 200);

    const Reply got = get(link, demo);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body.rfind("%PDF-", 0), 0u);
    EXPECT_EQ(got.headers.find("Content-Type")->second, "application/pdf");
    EXPECT_EQ(got.headers.find("Content-Disposition")->second, "attachment; filename=\"INV00077-PDF1.pdf\"");

    // A file of "other" by the same name is never the one served to demo.
    const QString otherInvoices = GetAddrBooksPath() + QStringLiteral("other/Invoices");
    QDir().mkpath(otherInvoices);
    QFile::copy(ExistingInvoicePDF(QStringLiteral("demo"), QStringLiteral("INV00077-PDF1.pdf")),
                otherInvoices + QStringLiteral("/theirs.pdf"));
    EXPECT_EQ(get("/invoices/theirs.pdf", other).status, 200);

    const struct {
        std::string path, cookie;
    } refused[] = {
        {link, ""},                           // no session
        {link, "KVSESSION=0123456789abcdef"}, // an unknown session
        {link, other},                        // another data file's session
        {"/invoices/theirs.pdf", demo},       // ... and the other way round
        {"/invoices/", demo},
        {"/invoices/..", demo},
        {"/invoices/%2e%2e", demo},
        {"/invoices/../DATA.FDB", demo},
        {"/invoices/..%2fDATA.FDB", demo},
        {"/invoices/..%5cDATA.FDB", demo},
        {"/invoices/%2e%2e%2f..%2fother%2fInvoices%2ftheirs.pdf", demo},
        {"/invoices/INV00077-PDF1.pdf%00.pdf", demo},
        {"/invoices/.hidden.pdf", demo},
        {"/invoices/nothing.pdf", demo},
        {"/invoices/DATA.FDB", demo}, // no PDF
    };
    for (const auto &r : refused) {
        const Reply reply = get(r.path, r.cookie);
        EXPECT_EQ(reply.status, 404) << r.path << " " << r.cookie;
        EXPECT_EQ(reply.body.find("%PDF"), std::string::npos) << r.path;
    }
}

} // namespace
