// Test helper: appends N rows to table T of a database, one commit each.
#include "DBFuncs.h"
#include "SqlDataSet.h"
#include <cstdio>

// Arguments are the database path, a WHO tag and a row count; a wrong argument count returns 2,
// and any std::exception is printed to stderr and returns 1.
int main(int argc, char **argv) {
    if (argc != 4) return 2;
    try {
        kv::db::Connection c;
        c.setParams(kv::db::connectionParams(QString::fromLocal8Bit(argv[1])));
        c.connect();
        kv::db::Table t(&c, QStringLiteral("T"));
        t.open();
        int n = atoi(argv[3]);
        for (int i = 0; i < n; ++i) {
            t.append();
            t.fieldByName(QStringLiteral("WHO")).setString(QString::fromLocal8Bit(argv[2]));
            t.fieldByName(QStringLiteral("N")).setInteger(i);
            // Each row is posted before the next append, with N counting from 0.
            t.post();
        }
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
