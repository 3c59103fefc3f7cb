// Every writer of a row the sync carries stamps it (MODIFIED), so that the
// change reaches the other computers: the code's SQL is walked for every
// UPDATE and INSERT of such a table. A statement that does not name MODIFIED
// says why just above it: "// stamped: <where the stamp is>" for a column
// list built elsewhere, "// unstamped: <why the change stays on this
// computer>".
#include "Connection.h"
#include "TableKeys.h"
#include "TestSupport.h"
#include "WebFixture.h"
#include "data/uSync.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// The tables whose rows the sync carries, by MODIFIED.
QSet<QString> stampedTables() {
    kv::test::WebRoot web;
    web.addDataFile(QStringLiteral("Walk"));
    auto db = web.dataFile(QStringLiteral("Walk"));
    QSet<QString> out;
    for (const QString &t : kv::db::dataFileTables())
        if (t != SyncDeletedTable && SyncCarriesTable(t) && db->hasTable(t) &&
            db->columnNames(t).contains(QStringLiteral("MODIFIED")))
            out.insert(t);
    return out;
}

struct TWrite {
    QString where;     // file:line
    QString statement; // from the verb to the end of the C++ statement
};

// The UPDATE and INSERT statements of the code that write a table of tables:
// named in the SQL text, or as "%1" with the table from a list of names in
// the lines just above (a loop over tables). Those that neither name
// MODIFIED nor say why just above.
QList<TWrite> unstampedWrites(const QString &root, const QSet<QString> &tables) {
    static const QRegularExpression verb(
        QStringLiteral(R"re((?:UPDATE\s+OR\s+INSERT\s+INTO|INSERT\s+INTO|UPDATE)\s+\\?"?([A-Z][A-Z0-9_]*|%\d)\b)re"));
    static const QRegularExpression quoted(QStringLiteral("\"([A-Z][A-Z0-9_]*)\""));
    QList<TWrite> out;
    for (const char *folder : {"tamberlin", "desktop", "webhost", "adserver", "ostmere", "setup", "tools", "ipservice", "launcher"}) {
        QDirIterator it(root + u'/' + QLatin1String(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) continue;
            const QString text = QString::fromUtf8(f.readAll());
            const QStringList lines = text.split(u'\n');
            for (auto m = verb.globalMatch(text); m.hasNext();) {
                const auto hit = m.next();
                const int line = int(text.left(hit.capturedStart()).count(u'\n'));
                const QString above = lines.mid(std::max(0, line - 3), std::min(line, 3)).join(u'\n');
                bool named = false;
                if (hit.captured(1).startsWith(u'%')) {
                    for (auto q = quoted.globalMatch(above + lines.value(line)); q.hasNext();)
                        if (tables.contains(q.next().captured(1))) named = true;
                } else {
                    named = tables.contains(hit.captured(1));
                }
                if (!named) continue;
                const qsizetype end = text.indexOf(u';', hit.capturedStart());
                const QString statement = text.mid(hit.capturedStart(), end - hit.capturedStart());
                if (statement.contains(QStringLiteral("MODIFIED"))) continue;
                if (above.contains(QStringLiteral("// stamped:")) || above.contains(QStringLiteral("// unstamped:"))) continue;
                out << TWrite{QDir(root).relativeFilePath(path) + u':' + QString::number(line + 1), statement.simplified().left(120)};
            }
        }
    }
    return out;
}

} // namespace

TEST(SyncStamps, EveryWriterOfASyncedRowStampsIt) {
    const QSet<QString> tables = stampedTables();
    // The walk knows the tables it looks for.
    for (const char *t : {"PERSONAL", "PERSONALSPLIT", "ACCOUNTS", "CATEGORY", "ORDERS", "ITEMS", "EVENTS", "GLOBALS"})
        ASSERT_TRUE(tables.contains(QLatin1String(t))) << t;
    EXPECT_FALSE(tables.contains(QStringLiteral("USERS")));

    const QString root = QDir(QStringLiteral(KV_TEST_DATA "/../../..")).canonicalPath();
    ASSERT_TRUE(QFileInfo(root + QStringLiteral("/tamberlin/data/Categories.cpp")).isFile());
    const QList<TWrite> found = unstampedWrites(root, tables);
    for (const TWrite &w : found) ADD_FAILURE() << w.where.toStdString() << ": " << w.statement.toStdString();

    // The walk finds a writer that forgets the stamp, also in a loop over tables.
    QTemporaryDir fake;
    ASSERT_TRUE(QDir().mkpath(fake.path() + QStringLiteral("/tamberlin")));
    QFile bad(fake.path() + QStringLiteral("/tamberlin/Bad.cpp"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("void a(Db &db) { db.execute(\"UPDATE PERSONAL SET MEMO = ? WHERE TRANS_ID = ?\", {m, id}); }\n"
              "void b(Db &db) {\n"
              "    for (const char *table : {\"PERSONAL\", \"PERSONALSPLIT\"})\n"
              "        db.execute(QStringLiteral(\"UPDATE %1 SET CATID = ? WHERE CATID = ?\").arg(table), {x, y});\n"
              "}\n"
              "void c(Db &db) { db.execute(\"UPDATE IMPORT SET CATID = ?\", {x}); }\n"
              "void d(Db &db) { db.execute(\"UPDATE ORDERS SET VOID = 1, MODIFIED = ? WHERE X = ?\", {n, k}); }\n");
    bad.close();
    const QList<TWrite> caught = unstampedWrites(fake.path(), tables);
    ASSERT_EQ(caught.size(), 2);
    EXPECT_EQ(caught[0].where, QStringLiteral("tamberlin/Bad.cpp:1"));
    EXPECT_EQ(caught[1].where, QStringLiteral("tamberlin/Bad.cpp:4"));
}
