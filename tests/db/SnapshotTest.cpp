// A snapshot beside a connection's main transaction, and scripts whose
// statements carry bodies of their own.
#include "Script.h"
#include "TestSupport.h"
#include <QElapsedTimer>
#include <gtest/gtest.h>

using kv::db::Connection;
using kv::db::SnapshotScope;

namespace {

// Two separate connections, a and b, to one file, with one row already committed in T, so each
// test starts from a count of 1.
class Snapshot : public ::testing::Test {
protected:
    void SetUp() override {
        path = root.file(QStringLiteral("DATA.FDB"));
        kv::test::makeDatabaseWith(path, QStringLiteral("CREATE TABLE T (N INTEGER);"));
        a = kv::test::connectTo(path);
        b = kv::test::connectTo(path);
        a->execute(QStringLiteral("INSERT INTO T VALUES (1)"));
    }
    // Counts rows as c currently sees them, inside a snapshot scope if one is open on c.
    int count(Connection &c) { return c.scalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt(); }

    kv::test::TempRoot root;
    QString path;
    std::unique_ptr<Connection> a, b;
};

} // namespace

TEST_F(Snapshot, ReadsOneMomentWhateverOthersCommit) {
    {
        // While the scope is open, a reads through the snapshot, so the row b commits stays unseen
        // until the scope ends.
        SnapshotScope s(*a);
        EXPECT_EQ(count(*a), 1);
        b->execute(QStringLiteral("INSERT INTO T VALUES (2)"));
        EXPECT_EQ(count(*a), 1);
        s.commit();
    }
    // The main transaction (read committed) sees it.
    EXPECT_EQ(count(*a), 2);
}

TEST_F(Snapshot, WritesLandOnlyWithCommitAndLeaveTheMainWorkAlone) {
    a->startTransaction();
    a->execute(QStringLiteral("INSERT INTO T VALUES (10)"));
    {
        // The insert of 20 goes into the snapshot, which sees the committed row and its own but
        // not the main transaction's 10, giving 2; leaving the scope without commit rolls it back.
        SnapshotScope s(*a);
        a->execute(QStringLiteral("INSERT INTO T VALUES (20)"));
        EXPECT_EQ(count(*a), 2); // its own row, not the main transaction's
    } // rolled back
    {
        SnapshotScope s(*a);
        a->execute(QStringLiteral("INSERT INTO T VALUES (30)"));
        // Only this committed snapshot write survives: the main transaction's 10 is rolled back
        // below, so b sees the rows 1 and 30.
        s.commit();
    }
    EXPECT_TRUE(a->inTransaction());
    a->rollback();
    EXPECT_EQ(count(*b), 2);
    EXPECT_EQ(b->scalar(QStringLiteral("SELECT MAX(N) FROM T")).toInt(), 30);
    // A failed statement in the snapshot does not end the main transaction.
    a->startTransaction();
    a->execute(QStringLiteral("INSERT INTO T VALUES (40)"));
    {
        SnapshotScope s(*a);
        // The failed statement ends only the snapshot; committing afterwards keeps 40, so b counts
        // the rows 1, 30 and 40.
        EXPECT_THROW(a->execute(QStringLiteral("INSERT INTO NO_SUCH_TABLE VALUES (1)")), kv::db::DbError);
    }
    a->commit();
    EXPECT_EQ(count(*b), 3);
}

TEST_F(Snapshot, AConflictingWriteFailsAtOnce) {
    b->startTransaction();
    b->execute(QStringLiteral("DELETE FROM T"));
    // b holds the row deleted but not committed, so a's delete inside the snapshot runs into it.
    SnapshotScope s(*a);
    QElapsedTimer t;
    t.start();
    try {
        a->execute(QStringLiteral("DELETE FROM T"));
        ADD_FAILURE() << "the delete of a row another transaction holds went through";
    } catch (const kv::db::DbError &e) {
        // isWriteConflict must classify the error as a write conflict, not some other failure.
        EXPECT_TRUE(Connection::isWriteConflict(e)) << e.message().toStdString();
    }
    EXPECT_LT(t.elapsed(), 9000); // the main transaction would wait 10 s
    s.rollback();
    b->rollback();
}

// splitSqlScript honours SET TERM in either letter case: between the two, statements end at ^, and
// a ; or ^ inside quotes does not split.
TEST(SqlScript, SetTermCarriesBodiesWhole) {
    const QString script = QStringLiteral(
        "CREATE TABLE T (N INTEGER, S VARCHAR(10));\n"
        "SET TERM ^ ;\n"
        "CREATE TRIGGER T_BI FOR T BEFORE INSERT AS BEGIN NEW.S = ';^'; NEW.N = 1; END^\n"
        "set term ; ^\n"
        "INSERT INTO T (S) VALUES ('a;b');\n");
    const QStringList st = kv::db::splitSqlScript(script);
    ASSERT_EQ(st.size(), 3);
    EXPECT_EQ(st[1], "CREATE TRIGGER T_BI FOR T BEFORE INSERT AS BEGIN NEW.S = ';^'; NEW.N = 1; END");
    EXPECT_EQ(st[2], "INSERT INTO T (S) VALUES ('a;b')");

    kv::test::TempRoot root;
    const QString path = root.file(QStringLiteral("DATA.FDB"));
    // Running the same script proves the trigger set N to 1 and S to ";^" on insert.
    kv::test::makeDatabaseWith(path, script);
    EXPECT_EQ(kv::test::connectTo(path)->rows(QStringLiteral("SELECT N, S FROM T")),
              (QVector<QVariantList>{{1, QStringLiteral(";^")}}));
}
