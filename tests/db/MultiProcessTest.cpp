// Two processes write one database at once through the embedded engine.
#include "TestSupport.h"
#include <QProcess>
#include <gtest/gtest.h>

#ifndef KV_DB_WRITER
#error "KV_DB_WRITER must name the writer program"
#endif

// A connection from this process stays open while two child processes each run the writer program
// with their own tag and a count of 300, so three attachments use the file at once.
TEST(MultiProcess, TwoWritersShareOneDatabaseWithoutAServer) {
    kv::test::TempRoot root;
    const QString path = root.file(QStringLiteral("DATA.FDB"));
    kv::test::makeDatabaseWith(path, QStringLiteral("CREATE TABLE T (WHO VARCHAR(10), N INTEGER);"));
    auto holder = kv::test::connectTo(path); // this process keeps it open too
    QProcess a, b;
    a.start(QStringLiteral(KV_DB_WRITER), {path, QStringLiteral("a"), QStringLiteral("300")});
    b.start(QStringLiteral(KV_DB_WRITER), {path, QStringLiteral("b"), QStringLiteral("300")});
    // Each child gets up to two minutes; a timeout fails the test at once, before counting rows of
    // an unfinished run.
    ASSERT_TRUE(a.waitForFinished(120000));
    ASSERT_TRUE(b.waitForFinished(120000));
    // On a nonzero exit the writer's stderr is shown, which holds its exception text.
    EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();
    EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardError().toStdString();
    EXPECT_EQ(holder->scalar(QStringLiteral("SELECT COUNT(*) FROM T WHERE WHO = 'a'")).toInt(), 300);
    EXPECT_EQ(holder->scalar(QStringLiteral("SELECT COUNT(*) FROM T WHERE WHO = 'b'")).toInt(), 300);
}
