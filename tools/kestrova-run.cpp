// The main job: prepares the data root and shows where the demo data file is,
// with a summary of its accounts.
#include "DBFuncs.h"
#include "data/LiveRows.h"
#include "DataRoot.h"
#include "KnownFolders.h"
#include "Settings.h"
#include "SqlDataSet.h"
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char **argv) {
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
