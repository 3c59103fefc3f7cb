// The main job: prepares the data root and shows where the demo data file is,
// with a summary of its accounts. It takes no arguments: --help (or -h)
// prints the usage and exits 0, any other argument prints it on standard
// error and exits 2; neither prepares anything.
#include "DBFuncs.h"
#include "data/LiveRows.h"
#include "DataRoot.h"
#include "KnownFolders.h"
#include "Settings.h"
#include "SqlDataSet.h"
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <string>

namespace {

const char kUsage[] =
    "usage: kestrova-run\n"
    "Prepares the data root when it is missing (the global database, the template data folder,\n"
    "the demo data file \"demo\" and the web site folder), then shows where they are and a\n"
    "summary of the demo data file's accounts. The data root is KESTROVA_HOME\n"
    "(default ~/.local/share/kestrova); see README.md for the other settings.\n"
    "  -h, --help   show this text and prepare nothing\n";

} // namespace

int main(int argc, char **argv) {
    // Arguments first: a request for help, or a mistyped option, prepares nothing.
    if (argc > 1) {
        const char *unknown = nullptr;
        for (int i = 1; i < argc && !unknown; ++i)
            if (std::string(argv[i]) != "--help" && std::string(argv[i]) != "-h") unknown = argv[i];
        if (unknown) std::fprintf(stderr, "kestrova-run: unknown argument \"%s\"\n", unknown);
        std::fputs(kUsage, unknown ? stderr : stdout);
        return unknown ? 2 : 0;
    }
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    try {
        const QString folder = kv::tools::prepareDataRoot();
        out << "Kestrova data root: " << kv::platform::dataRoot() << "\n";
        out << "Demo data file:     " << folder << "/DATA.FDB\n";
        out << "Web site folder:    " << kv::platform::webSiteFolder() << "\n\n";
        kv::db::Connection conn;
        conn.setParams(kv::db::connectionParams(folder + QStringLiteral("/DATA.FDB")));
        conn.connect();
        const auto accounts = conn.rows(QStringLiteral(
            "SELECT A.NAME, A.TYPE, A.ENDBALANCE, "
            "(SELECT COUNT(*) FROM PERSONAL P WHERE P.ACCOUNTID = A.ACCOUNTID AND " KV_LIVE("P") ") "
            "FROM ACCOUNTS A WHERE " KV_LIVE("A") " ORDER BY A.TYPE, A.NAME"));
        out << QStringLiteral("%1 %2 %3 %4\n").arg("Account", -28).arg("Type", -14).arg("Balance", 14).arg("Transactions", 13);
        for (const auto &r : accounts) {
            out << QStringLiteral("%1 %2 %3 %4\n")
                       .arg(r[0].toString(), -28)
                       .arg(r[1].toString(), -14)
                       .arg(r[2].value<kv::Money>().toFixed(2, u'.', u','), 14)
                       .arg(r[3].toLongLong(), 13);
        }
        const auto counts = conn.rows(QStringLiteral(
            "SELECT (SELECT COUNT(*) FROM CATEGORY WHERE " KV_LIVE_ROWS "), "
            "(SELECT COUNT(*) FROM BUDGET WHERE " KV_LIVE_ROWS ") FROM RDB$DATABASE"));
        out << "\nCategories: " << counts[0][0].toLongLong() << ", budget rows: " << counts[0][1].toLongLong() << "\n";
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kestrova-run: %s\n", e.what());
        return 1;
    }
}
