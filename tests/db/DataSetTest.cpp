// The dataset layer on real embedded databases.
#include "DataSet.h"
#include "MemTable.h"
#include "SqlDataSet.h"
#include "SqlText.h"
#include "TestSupport.h"
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

using namespace kv::db;
using kv::Money;

namespace {

// Schema built fresh for every test. ITEMS declares no primary key and indexes NAME only. Its
// three seed rows differ in the case of their first letter (apple, Cherry, banana), so index order
// and case-insensitive lookups can be told apart. NUMLOG has a single column and no key.
const char *kSchema = R"(
CREATE TABLE ITEMS (ID VARCHAR(18), NAME VARCHAR(40), QTY INTEGER, PRICE NUMERIC(18,2),
                    BIG NUMERIC(18,4), WHEN_AT TIMESTAMP, ON_DAY DATE, NOTE BLOB SUB_TYPE TEXT, RATE DOUBLE PRECISION);
CREATE INDEX IDX_ITEMS_NAME ON ITEMS (NAME);
CREATE TABLE BUDGET (CATID VARCHAR(18), TRANSDATE TIMESTAMP, AMOUNT NUMERIC(18,2), FITID VARCHAR(18));
CREATE TABLE NUMLOG (FORMNUM VARCHAR(32));
INSERT INTO ITEMS (ID, NAME, QTY, PRICE) VALUES ('1', 'apple', 3, 1.25);
INSERT INTO ITEMS (ID, NAME, QTY, PRICE) VALUES ('2', 'Cherry', 1, 10.00);
INSERT INTO ITEMS (ID, NAME, QTY, PRICE) VALUES ('3', 'banana', 7, 0.5);
)";

// Fixture giving each test its own database file under a temporary root; conn is the connection
// the test itself works through.
class DataSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = root.file(QStringLiteral("t.fdb"));
        kv::test::makeDatabaseWith(path, QString::fromLatin1(kSchema));
        conn = kv::test::connectTo(path);
    }
    // Opens a separate connection on each call, so it sees only committed rows; tests use it to
    // tell committed work from work still pending on conn. The where text is spliced into the SQL
    // as it stands, so callers pass literal conditions.
    int count(const QString &where = QStringLiteral("1=1")) {
        auto c = kv::test::connectTo(path);
        return c->scalar(QStringLiteral("SELECT COUNT(*) FROM ITEMS WHERE ") + where).toInt();
    }
    // Members are destroyed in reverse order of declaration, so conn goes first, then path, and
    // root last.
    kv::test::TempRoot root;
    QString path;
    std::unique_ptr<Connection> conn;
};

} // namespace

TEST_F(DataSetTest, NavigatesLocatesFiltersAndOrders) {
    Table t(conn.get(), QStringLiteral("ITEMS"));
    t.setIndexName(QStringLiteral("IDX_ITEMS_NAME"));
    t.open();
    QStringList names;
    // The field name is given in lower case and still found. Through IDX_ITEMS_NAME the order is
    // Cherry, apple, banana: the upper-case C sorts before the lower-case letters, so the index
    // compares by character code and not by folded case.
    for (t.first(); !t.eof(); t.next()) names << t.fieldByName(QStringLiteral("name")).asString();
    EXPECT_EQ(names, (QStringList{"Cherry", "apple", "banana"}));
    EXPECT_EQ(t.recordCount(), 3);

    // A plain locate is case-sensitive and finds nothing. With CaseInsensitive it finds apple and
    // moves the current row there, which is why QTY reads 3.
    EXPECT_FALSE(t.locate(QStringLiteral("NAME"), QStringLiteral("APPLE")));
    EXPECT_TRUE(t.locate(QStringLiteral("NAME"), QStringLiteral("APPLE"), DataSet::CaseInsensitive));
    EXPECT_EQ(t.fieldByName(QStringLiteral("QTY")).asInteger(), 3);
    // PartialKey matches a prefix: "ban" finds banana, the row with ID 3.
    EXPECT_TRUE(t.locate(QStringLiteral("NAME"), QStringLiteral("ban"), DataSet::PartialKey));
    EXPECT_EQ(t.fieldByName(QStringLiteral("ID")).asString(), "3");
    // Several fields at once: the string "10" matches the NUMERIC 10.00, so the comparison is not
    // done on the text.
    EXPECT_TRUE(t.locate(QStringList{"QTY", "PRICE"}, QVariantList{1, QStringLiteral("10")}));
    EXPECT_EQ(t.fieldByName(QStringLiteral("NAME")).asString(), "Cherry");

    // The filter's value is a bound parameter: quotes in it are data.
    t.setFilter(QStringLiteral("NAME = ? OR QTY > ?"), {QStringLiteral("x' OR '1'='1"), 5});
    // The quoted text matches no NAME, so only banana (QTY 7 > 5) passes; recordCount is 1 and the
    // current row moves to it.
    t.setFiltered(true);
    EXPECT_EQ(t.recordCount(), 1);
    EXPECT_EQ(t.fieldByName(QStringLiteral("NAME")).asString(), "banana");
    t.setFiltered(false);
    EXPECT_EQ(t.recordCount(), 3);

    // An unknown field name raises instead of returning an empty field.
    EXPECT_THROW(t.fieldByName(QStringLiteral("NOPE")), DbError);
    // The list is split on ';' and each part must name a field of the table, so "DROP" is refused
    // with DbError.
    EXPECT_THROW(t.setIndexFieldNames(QStringLiteral("NAME;DROP")), DbError);
}

TEST_F(DataSetTest, EditingWritesRowsAndFiresEventsInOrder) {
    Table t(conn.get(), QStringLiteral("ITEMS"));
    QStringList log;
    t.beforeInsert = [&](DataSet &) { log << "beforeInsert"; };
    // onNewRecord runs inside append and may set defaults: QTY starts at 1. afterInsert then sets
    // ID 9; both set fields before the test's own assignments.
    t.onNewRecord = [&](DataSet &ds) { log << "newRecord"; ds.fieldByName("QTY").setInteger(1); };
    t.afterInsert = [&](DataSet &ds) { log << "afterInsert"; ds.fieldByName("ID").setString("9"); };
    t.beforeEdit = [&](DataSet &) { log << "beforeEdit"; };
    t.afterEdit = [&](DataSet &) { log << "afterEdit"; };
    t.beforePost = [&](DataSet &) { log << "beforePost"; };
    t.afterPost = [&](DataSet &) { log << "afterPost"; };
    t.beforeDelete = [&](DataSet &) { log << "beforeDelete"; };
    t.afterDelete = [&](DataSet &) { log << "afterDelete"; };
    // The handler runs on each assignment to PRICE and sees the value after parsing.
    t.setFieldChangeHandler(QStringLiteral("PRICE"), [&](Field f) { log << "price=" + f.asString(); });
    t.open();

    t.append();
    t.fieldByName("NAME").setString(QStringLiteral("dätes ✓"));
    // A thousands separator is accepted: "1,234.56" is stored as 1234.56, and the handler logs
    // that form.
    t.fieldByName("PRICE").setString(QStringLiteral("1,234.56"));
    t.fieldByName("NOTE").setString(QStringLiteral("a long note"));
    t.fieldByName("ON_DAY").setDate(QDate(2026, 12, 31));
    t.post();
    // append fires the three insert events, the PRICE assignment logs its value, and post fires
    // beforePost and afterPost. NAME, NOTE and ON_DAY have no handler, so they add nothing.
    EXPECT_EQ(log, (QStringList{"beforeInsert", "newRecord", "afterInsert", "price=1234.56", "beforePost", "afterPost"}));
    // Checked through another connection: the non-ASCII name and the date arrive unchanged, and
    // the defaults set by the event handlers were written too.
    EXPECT_EQ(count("ID = '9' AND QTY = 1 AND PRICE = 1234.56 AND NAME = 'dätes ✓' AND ON_DAY = '2026-12-31'"), 1);

    log.clear();
    ASSERT_TRUE(t.locate(QStringLiteral("ID"), QStringLiteral("1")));
    t.edit();
    t.fieldByName("QTY").setInteger(4);
    t.post();
    EXPECT_EQ(log, (QStringList{"beforeEdit", "afterEdit", "beforePost", "afterPost"}));
    EXPECT_EQ(count("ID = '1' AND QTY = 4"), 1);

    // Cancel writes nothing.
    t.edit();
    t.fieldByName("QTY").setInteger(99);
    // cancel restores the row as read, so the value is 4 again and nothing with 99 reaches the
    // database.
    t.cancel();
    EXPECT_EQ(t.fieldByName("QTY").asInteger(), 4);
    EXPECT_EQ(count("QTY = 99"), 0);

    // Moving off an edited row posts it.
    t.edit();
    t.fieldByName("QTY").setInteger(5);
    // next() posts the pending edit before it moves; no explicit post is needed.
    t.next();
    EXPECT_EQ(count("ID = '1' AND QTY = 5"), 1);

    log.clear();
    ASSERT_TRUE(t.locate(QStringLiteral("ID"), QStringLiteral("2")));
    t.deleteRecord();
    EXPECT_EQ(log, (QStringList{"beforeDelete", "afterDelete"}));
    // 3 seed rows plus the inserted '9' make 4; deleting '2' leaves 3.
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(count("ID = '2'"), 0);

    // A field can only be set while editing.
    EXPECT_THROW(t.fieldByName("QTY").setInteger(1), DbError);
}

TEST_F(DataSetTest, FailedPostKeepsTheEditAndWritesNothing) {
    Table t(conn.get(), QStringLiteral("ITEMS"));
    t.open();
    t.append();
    t.fieldByName("ID").setString(QStringLiteral("7"));
    // NAME is VARCHAR(40): 41 characters makes the write fail inside post.
    t.fieldByName("NAME").setString(QString(41, u'x')); // one character too long
    EXPECT_THROW(t.post(), DbError);
    // After a failed post the dataset stays in Insert with the values entered, so they can be
    // corrected and posted again.
    EXPECT_EQ(t.state(), DataSet::State::Insert);
    EXPECT_EQ(count("ID = '7'"), 0);
    // A value that is not a number is refused when it is set, not stored as 0.
    EXPECT_THROW(t.fieldByName("PRICE").setString(QStringLiteral("abc")), DbError);
    t.cancel();
    EXPECT_EQ(t.state(), DataSet::State::Browse);
}

// Another writer changes the row after the table read it. The post of the edit must then be
// refused, and the other writer's QTY of 42 stays.
TEST_F(DataSetTest, EditOfARowChangedByAnotherWriterIsRefused) {
    Table t(conn.get(), QStringLiteral("ITEMS"));
    t.open();
    ASSERT_TRUE(t.locate(QStringLiteral("ID"), QStringLiteral("1")));
    auto other = kv::test::connectTo(path);
    // Run outside a transaction, this update is committed at once and is visible to the table's
    // post.
    other->execute(QStringLiteral("UPDATE ITEMS SET QTY = 42 WHERE ID = '1'"));
    t.edit();
    t.fieldByName("QTY").setInteger(4);
    EXPECT_THROW(t.post(), DbError);
    EXPECT_EQ(count("ID = '1' AND QTY = 42"), 1);
}

// NUMLOG has no key column, so the row to update is found by its whole old value: only 'B' becomes
// 'C', and 'A' is kept.
TEST_F(DataSetTest, TablesWithoutAKeyColumnMatchTheWholeRow) {
    conn->execute(QStringLiteral("INSERT INTO NUMLOG (FORMNUM) VALUES ('A')"));
    conn->execute(QStringLiteral("INSERT INTO NUMLOG (FORMNUM) VALUES ('B')"));
    Table t(conn.get(), QStringLiteral("NUMLOG"));
    t.open();
    ASSERT_TRUE(t.locate(QStringLiteral("FORMNUM"), QStringLiteral("B")));
    t.edit();
    t.fieldByName("FORMNUM").setString(QStringLiteral("C"));
    t.post();
    auto rows = conn->rows(QStringLiteral("SELECT FORMNUM FROM NUMLOG ORDER BY 1"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][0].toString(), "A");
    EXPECT_EQ(rows[1][0].toString(), "C");
}

TEST_F(DataSetTest, MoneyRoundTripsExactly) {
    const QStringList values = {"1000000000000.1234", "-999999999999.9999", "0.0001", "1234567.89", "-0.5"};
    for (const QString &v : values) {
        // Each listed text parses; the dereference relies on that.
        Money m = *Money::parse(v);
        conn->execute(QStringLiteral("DELETE FROM ITEMS"));
        // BIG, NUMERIC(18,4), gets the full value; PRICE, NUMERIC(18,2), gets it rounded to two
        // places. Both are bound as Money and not as floating point.
        conn->execute(QStringLiteral("INSERT INTO ITEMS (ID, BIG, PRICE) VALUES ('m', ?, ?)"),
                      {QVariant::fromValue(m), QVariant::fromValue(m.rounded(2))});
        Query q(conn.get());
        q.setSQL(QStringLiteral("SELECT BIG, PRICE, CAST(BIG AS VARCHAR(30)) FROM ITEMS"));
        q.open();
        EXPECT_EQ(q.field(0).asCurrency(), m) << v.toStdString();
        EXPECT_EQ(q.field(1).asCurrency(), m.rounded(2)) << v.toStdString();
        // The server's own text of BIG parses back to the same Money, so no binary floating step
        // sits between the value bound and the value stored.
        EXPECT_EQ(*Money::parse(q.field(2).asString()), m) << v.toStdString();
    }
    // 1234567.89 must never come back as 1234567.8900000001.
    Query q(conn.get());
    // Each round deletes the rows first, so only the last value, -0.5, is left. It reads back as
    // "-0.5", with no trailing zero padded out to the column's two places.
    q.setSQL(QStringLiteral("SELECT PRICE FROM ITEMS"));
    q.open();
    EXPECT_EQ(q.field(0).asString(), "-0.5");
}

TEST_F(DataSetTest, QueriesBindNamedParametersAndOpenLazily) {
    conn->startTransaction();
    // 5000 rows in one transaction, named bulk with QTY 0..4999; the seed rows have other names.
    for (int i = 0; i < 5000; ++i)
        conn->execute(QStringLiteral("INSERT INTO ITEMS (ID, NAME, QTY) VALUES (?, ?, ?)"),
                      {QString::number(100 + i), QStringLiteral("bulk"), i});
    conn->commit();
    Query q(conn.get());
    q.setSQL(QStringLiteral("SELECT * FROM ITEMS WHERE NAME = :name AND QTY >= :min ORDER BY QTY"));
    // Given as "NAME", the value still binds to :name, so parameter names match without regard to
    // case.
    q.setParam(QStringLiteral("NAME"), QStringLiteral("bulk"));
    q.setParam(QStringLiteral("min"), 10);
    q.open();
    EXPECT_EQ(q.fieldByName("QTY").asInteger(), 10);
    // QTY from 10 to 4999 gives 4990 rows, and with ORDER BY QTY the first row is 10.
    EXPECT_EQ(q.recordCount(), 4990);
    // A read-only query refuses edits.
    EXPECT_THROW(q.edit(), DbError);
}

TEST_F(DataSetTest, ExplicitTransactionsAreAllOrNothing) {
    conn->startTransaction();
    conn->execute(QStringLiteral("INSERT INTO ITEMS (ID) VALUES ('t1')"));
    Table t(conn.get(), QStringLiteral("ITEMS"));
    t.open();
    t.append();
    t.fieldByName("ID").setString(QStringLiteral("t2"));
    // The table's post joins the transaction already open on conn.
    t.post();
    // count reads through another connection, so neither row is visible before commit.
    EXPECT_EQ(count("ID STARTING WITH 't'"), 0); // not visible to others yet
    conn->rollback();
    EXPECT_EQ(count("ID STARTING WITH 't'"), 0);

    conn->startTransaction();
    conn->execute(QStringLiteral("INSERT INTO ITEMS (ID) VALUES ('t3')"));
    // Disconnecting inside a transaction rolls it back, so t3 never appears.
    conn->disconnect(); // unfinished work is rolled back
    EXPECT_EQ(count("ID STARTING WITH 't'"), 0);
}

// connect must not create a database: a missing path raises an error that names the file, and no
// file is left behind.
TEST(DatabaseFiles, MissingOrDamagedFilesNameTheFileAndCreateNothing) {
    kv::test::TempRoot root;
    const QString missing = root.file(QStringLiteral("nope/DATA.FDB"));
    Connection c;
    c.setParams({QStringLiteral("Database=") + missing, QStringLiteral("User_Name=SYSDBA")});
    try {
        c.connect();
        FAIL() << "connected to a missing file";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.message().contains(missing)) << e.message().toStdString();
    }
    EXPECT_FALSE(QFile::exists(missing));

    const QString damaged = root.file(QStringLiteral("DATA.FDB"));
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 16384 bytes of 'x' stand in for a damaged database file.
        f.write(QByteArray(16384, 'x'));
    }
    c.setParams({QStringLiteral("Database=") + damaged, QStringLiteral("User_Name=SYSDBA")});
    try {
        c.connect();
        FAIL() << "connected to a damaged file";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.message().contains(damaged)) << e.message().toStdString();
    }
    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The failed connect leaves the file's bytes exactly as they were.
    EXPECT_EQ(f.readAll(), QByteArray(16384, 'x'));
}

TEST(MemTableTest, EditsSavesAndLoads) {
    kv::test::TempRoot root;
    MemTable m(QStringLiteral("TableMem"));
    m.addField(QStringLiteral("CATID"), FieldType::String, 18);
    // Numeric with scale 4 and size 0.
    m.addField(QStringLiteral("BUDGET1"), FieldType::Numeric, 0, 4);
    m.addField(QStringLiteral("WHEN"), FieldType::Timestamp);
    int changes = 0;
    m.setFieldChangeHandler(QStringLiteral("BUDGET1"), [&](Field) { ++changes; });
    m.open();
    for (int i = 0; i < 3; ++i) {
        m.append();
        m.fieldByName("CATID").setString(QString::number(i));
        // Units 12345, 24690 and 37035 for CATID 0, 1 and 2. After CATID 1 is deleted, the last
        // row is 2 with 37035 units.
        m.fieldByName("BUDGET1").setCurrency(Money::fromUnits(12345 * (i + 1)));
        m.post();
    }
    // One call per assignment to BUDGET1, so three in all.
    EXPECT_EQ(changes, 3);
    ASSERT_TRUE(m.locate(QStringLiteral("CATID"), QStringLiteral("1")));
    m.deleteRecord();
    const QString file = root.file(QStringLiteral("Currency.bin"));
    m.saveToFile(file);
    MemTable n;
    n.loadFromFile(file);
    ASSERT_EQ(n.recordCount(), 2);
    n.last();
    EXPECT_EQ(n.fieldByName("CATID").asString(), "2");
    EXPECT_EQ(n.fieldByName("BUDGET1").asCurrency(), Money::fromUnits(37035));
    // WHEN was never set and loads back as null, not as a default timestamp.
    EXPECT_TRUE(n.fieldByName("WHEN").isNull());
    // Closing keeps the rows of a memory table.
    n.close();
    n.open();
    EXPECT_EQ(n.recordCount(), 2);
}

TEST_F(DataSetTest, PooledAttachmentsCarryNoWorkOver) {
    // Pooling is a static setting that holds for every connection, so the test switches it off
    // again at the end.
    Connection::setPooling(true);
    {
        Connection a;
        a.setParams(conn->params());
        a.connect();
        a.startTransaction();
        a.execute(QStringLiteral("INSERT INTO ITEMS (ID) VALUES ('p1')"));
        // p1 must be rolled back before the attachment goes to the pool. The reconnect then gets a
        // pooled attachment and must not see p1.
        a.disconnect(); // unfinished work is rolled back, never handed on
        a.connect();
        EXPECT_EQ(a.scalar(QStringLiteral("SELECT COUNT(*) FROM ITEMS WHERE ID = 'p1'")).toInt(), 0);
        // Outside a transaction this write commits at once, so the other connection counts p2
        // after the block.
        a.execute(QStringLiteral("INSERT INTO ITEMS (ID) VALUES ('p2')"));
        a.disconnect();
    }
    EXPECT_EQ(count("ID = 'p2'"), 1);
    Connection::setPooling(false); // detaches every idle attachment
}

TEST_F(DataSetTest, WritesThroughATableGoOnAfterItsConnectionReconnected) {
    // The table keeps its write statements prepared; an attachment that went
    // (detached, or handed to the pool) takes them with it.
    for (const bool pooled : {false, true}) {
        Connection::setPooling(pooled);
        Connection c;
        c.setParams(conn->params());
        Table t(&c, QStringLiteral("ITEMS"));
        // Round 1 posts, edits and deletes through the same Table after its connection
        // reconnected. ASSERT_NO_THROW checks that the statements prepared in round 0 are not used
        // on the new attachment.
        for (int round = 0; round < 2; ++round) {
            c.connect();
            t.open();
            t.append();
            t.fieldByName(QStringLiteral("ID")).setString(QStringLiteral("new"));
            t.fieldByName(QStringLiteral("NAME")).setString(QStringLiteral("new"));
            ASSERT_NO_THROW(t.post()) << pooled << round;
            ASSERT_TRUE(t.locate(QStringLiteral("ID"), QStringLiteral("new")));
            t.edit();
            t.fieldByName(QStringLiteral("QTY")).setInteger(round);
            ASSERT_NO_THROW(t.post()) << pooled << round;
            // QTY takes the round number, 0 then 1, so each round's edit is checked on its own.
            EXPECT_EQ(count(QStringLiteral("ID = 'new' AND QTY = %1").arg(round)), 1) << pooled << round;
            ASSERT_NO_THROW(t.deleteRecord()) << pooled << round;
            EXPECT_EQ(count(QStringLiteral("ID = 'new'")), 0) << pooled << round;
            c.disconnect();
        }
    }
    Connection::setPooling(false);
    // Drops the attachments the pooled pass left, so later tests start with an empty pool.
    Connection::releasePooled();
}

TEST_F(DataSetTest, ADatasetLeftForItsFirstUseOpensThenAsOpenWouldHave) {
    // Every kind of first use sees what the same use of an opened dataset sees.
    struct Use {
        const char *what;
        // Each use returns text, so results of every kind compare with one EXPECT_EQ.
        std::function<QString(DataSet &)> run;
    };
    const Use uses[] = {
        {"eof", [](DataSet &t) { return QString::number(t.eof()); }},
        {"recNo", [](DataSet &t) { return QString::number(t.recNo()); }},
        {"isEmpty", [](DataSet &t) { return QString::number(t.isEmpty()); }},
        {"recordCount", [](DataSet &t) { return QString::number(t.recordCount()); }},
        {"fieldByName", [](DataSet &t) { return t.fieldByName(QStringLiteral("NAME")).asString(); }},
        {"fieldCount", [](DataSet &t) { return QString::number(t.fieldCount()); }},
        {"value", [](DataSet &t) { return t.value(1).toString(); }},
        {"next", [](DataSet &t) { t.next(); return t.fieldByName(QStringLiteral("NAME")).asString(); }},
        {"locate", [](DataSet &t) { return QString::number(t.locate(QStringLiteral("ID"), QStringLiteral("3"))); }},
        {"edit", [](DataSet &t) { t.edit(); t.cancel(); return QString::number(t.recNo()); }},
        {"append", [](DataSet &t) { t.append(); t.cancel(); return QString::number(t.recordCount()); }},
    };
    for (const Use &u : uses) {
        Table opened(conn.get(), QStringLiteral("ITEMS"));
        opened.setIndexName(QStringLiteral("IDX_ITEMS_NAME"));
        opened.open();
        Table later(conn.get(), QStringLiteral("ITEMS"));
        int opens = 0, firsts = 0;
        later.afterOpen = [&](DataSet &) { ++opens; };
        // The callback runs once, at the deferred open, with the dataset on its first row.
        later.openOnFirstUse([&](DataSet &ds) {
            ++firsts;
            EXPECT_EQ(ds.recNo(), 0) << u.what; // it stands on the first row
        });
        // The order and filter given meanwhile hold for the open.
        later.setIndexName(QStringLiteral("IDX_ITEMS_NAME"));
        // While the open is pending, the dataset already counts as active.
        EXPECT_TRUE(later.active()) << u.what;
        EXPECT_TRUE(later.openPending()) << u.what;
        EXPECT_EQ(opens, 0) << u.what;
        // Each kind of use, including a plain read such as eof, must open the dataset once, run
        // afterOpen and the callback once each, and give the same text as on the opened table.
        EXPECT_EQ(u.run(later), u.run(opened)) << u.what;
        EXPECT_FALSE(later.openPending()) << u.what;
        EXPECT_EQ(opens, 1) << u.what;
        EXPECT_EQ(firsts, 1) << u.what;
    }
}

TEST_F(DataSetTest, ADatasetLeftForItsFirstUseReadsNothingUntilThen) {
    Table t(conn.get(), QStringLiteral("ITEMS"));
    int opens = 0;
    t.afterOpen = [&](DataSet &) { ++opens; };
    t.openOnFirstUse();
    // Rows written before the first use are there; open, refresh and a post
    // with nothing to post read nothing.
    conn->execute(QStringLiteral("INSERT INTO ITEMS (ID, NAME) VALUES ('4', 'date')"));
    // open, refresh, a post with nothing to post and setFiltered all leave the open pending, with
    // no afterOpen run.
    t.open();
    t.refresh();
    t.post();
    t.setFiltered(true);
    EXPECT_TRUE(t.openPending());
    EXPECT_EQ(opens, 0);
    t.setFiltered(false);
    // recordCount performs the open and counts 4 rows, the inserted one included.
    EXPECT_EQ(t.recordCount(), 4);

    // Closed before its first use: nothing was read, no event runs.
    Table u(conn.get(), QStringLiteral("ITEMS"));
    int closes = 0;
    u.afterClose = [&](DataSet &) { ++closes; };
    u.openOnFirstUse([](DataSet &) { ADD_FAILURE() << "ran for a dataset never used"; });
    // Closing before the first use runs neither afterClose nor the callback, and leaves the
    // dataset inactive.
    u.close();
    EXPECT_FALSE(u.active());
    EXPECT_EQ(closes, 0);
    // A closed dataset is no longer pending, so a use raises instead of opening it.
    EXPECT_THROW(u.first(), DbError);
    // The connection's disconnect closes it too.
    u.openOnFirstUse();
    // Disconnecting the connection also closes a dataset still waiting for its first use.
    conn->disconnect();
    EXPECT_FALSE(u.active());

    // A table the database lacks, or a first-open step that fails: the use
    // raises and the dataset is closed.
    conn->connect();
    Table missing(conn.get(), QStringLiteral("NOSUCHTABLE"));
    missing.openOnFirstUse();
    EXPECT_TRUE(missing.active());
    // The first use raises because the table is missing, and the dataset is closed, not left
    // pending.
    EXPECT_THROW(missing.first(), DbError);
    EXPECT_FALSE(missing.active());
    Table failing(conn.get(), QStringLiteral("ITEMS"));
    // A callback that throws makes the first use raise and closes the dataset.
    failing.openOnFirstUse([](DataSet &) { throw DbError(QStringLiteral("first open failed")); });
    EXPECT_THROW(failing.eof(), DbError);
    EXPECT_FALSE(failing.active());
}

TEST_F(DataSetTest, AConnectionLeftForItsFirstStatementAttachesThen) {
    Connection c;
    c.setParams(conn->params());
    c.connectOnFirstUse();
    // Starting a transaction alone does not attach.
    c.startTransaction();
    EXPECT_FALSE(c.connected());
    // A transaction in which nothing ran commits without attaching.
    c.commit();
    EXPECT_FALSE(c.connected());
    EXPECT_TRUE(c.connectPending());

    // The first statement attaches, inside the transaction started before.
    c.startTransaction();
    // This first statement attaches and runs inside the transaction started before it, so another
    // connection sees 0 rows until the commit.
    c.execute(QStringLiteral("INSERT INTO ITEMS (ID) VALUES ('w1')"));
    EXPECT_TRUE(c.connected());
    EXPECT_FALSE(c.connectPending());
    EXPECT_EQ(count("ID = 'w1'"), 0);
    c.commit();
    EXPECT_EQ(count("ID = 'w1'"), 1);
    c.disconnect();

    // A disconnect ends the wait and the transaction; nothing attaches after it.
    c.connectOnFirstUse();
    c.startTransaction();
    // A disconnect while pending ends the pending state and the transaction. A later statement
    // then raises instead of attaching.
    c.disconnect();
    EXPECT_FALSE(c.inTransaction());
    EXPECT_FALSE(c.connectPending());
    EXPECT_THROW(c.scalar(QStringLiteral("SELECT 1 FROM RDB$DATABASE")), DbError);

    // Reads and datasets attach it as well.
    c.connectOnFirstUse();
    EXPECT_EQ(c.rows(QStringLiteral("SELECT ID FROM ITEMS WHERE ID = 'w1'")).size(), 1);
    c.disconnect();
    c.connectOnFirstUse();
    Table t(&c, QStringLiteral("ITEMS"));
    // Opening a table attaches too; 3 seed rows plus w1 make 4.
    t.open();
    EXPECT_TRUE(c.connected());
    EXPECT_EQ(t.recordCount(), 4);
}

TEST_F(DataSetTest, StatementsArePreparedOncePerTextAndAttachment) {
    Connection::setPooling(true);
    const QString update = QStringLiteral("UPDATE ITEMS SET QTY = QTY + 1 WHERE ID = ?");
    const QString select = QStringLiteral("SELECT * FROM ITEMS ORDER BY ID");
    {
        Connection a;
        a.setParams(conn->params());
        a.connect();
        // preparesDone is a process-wide counter, so only the difference from this point is
        // checked.
        const long long before = Statement::preparesDone();
        for (int i = 0; i < 20; ++i) {
            a.execute(update, {QStringLiteral("1")});
            // ID 1 starts at QTY 3, so after i+1 updates it reads 4+i. Three distinct texts over
            // 20 rounds must mean exactly 3 prepares.
            EXPECT_EQ(a.scalar(QStringLiteral("SELECT QTY FROM ITEMS WHERE ID = ?"), {QStringLiteral("1")}).toInt(), 4 + i);
            EXPECT_EQ(a.rows(select).size(), 3);
        }
        EXPECT_EQ(Statement::preparesDone() - before, 3);

        // They go with the attachment into the pool and come back with it,
        // to another connection too.
        a.disconnect();
        Connection b;
        b.setParams(conn->params());
        b.connect();
        EXPECT_EQ(b.rows(select).size(), 3);
        b.execute(update, {QStringLiteral("2")});
        EXPECT_EQ(Statement::preparesDone() - before, 3);

        // A change of the schema drops them: a select kept from before shows
        // the new column.
        const qsizetype columns = b.rows(select).value(0).size();
        // The schema change drops the kept statements, so select is prepared again and returns one
        // more column, EXTRA.
        b.execute(QStringLiteral("ALTER TABLE ITEMS ADD EXTRA INTEGER"));
        EXPECT_EQ(b.rows(select).value(0).size(), columns + 1);

        // Past the bound the least recently used go; every text still runs.
        for (int i = 0; i < 70; ++i)
            EXPECT_EQ(b.scalar(QStringLiteral("SELECT %1 FROM RDB$DATABASE").arg(i)).toInt(), i);
        EXPECT_EQ(b.rows(select).size(), 3);
        b.disconnect();
    }
    // 3 plus 20 updates from a gives QTY 23 for ID 1; b's update touched ID 2 only.
    EXPECT_EQ(count(QStringLiteral("ID = '1' AND QTY = 23")), 1);
    Connection::releasePooled(path); // frees the kept statements, then detaches
    Connection::setPooling(false);
}

TEST_F(DataSetTest, OnlyWorkThatWritesStartsAReadWriteTransaction) {
    // This write happens before before is read, so it is not counted.
    conn->execute(QStringLiteral("UPDATE ITEMS SET NOTE = 'long note' WHERE ID = '3'"));
    // Reads alone, inside a transaction and outside one.
    const long long before = Connection::writeTransactionsStarted();
    conn->startTransaction();
    EXPECT_EQ(conn->scalar(QStringLiteral("SELECT COUNT(*) FROM ITEMS")).toInt(), 3);
    {
        Query q(conn.get());
        q.setSQL(QStringLiteral("SELECT NAME, NOTE FROM ITEMS ORDER BY ID"));
        q.open();
        q.last();
        EXPECT_EQ(q.fieldByName(QStringLiteral("NOTE")).asString(), "long note");
    }
    conn->commit();
    EXPECT_EQ(conn->rows(QStringLiteral("SELECT ID FROM ITEMS")).size(), 3);
    // Reads inside a transaction, a cursor with a blob column, a commit and reads outside a
    // transaction all start no read-write transaction.
    EXPECT_EQ(Connection::writeTransactionsStarted(), before);

    // A write after reads in one transaction: its later reads see it, a
    // cursor opened before it reads on (its blobs too), and a rollback
    // undoes it.
    conn->startTransaction();
    Query q(conn.get());
    q.setSQL(QStringLiteral("SELECT ID, NOTE FROM ITEMS ORDER BY ID"));
    // Opened before the write below, this cursor must read on after the transaction starts
    // writing.
    q.open();
    // A select that locks its rows writes (a lock is a write); the words
    // in a text or a comment are no lock.
    EXPECT_EQ(conn->rows(QStringLiteral("SELECT ID FROM ITEMS WHERE NAME <> 'with lock' /* WITH LOCK */ AND ID = '2'")).size(), 1);
    EXPECT_EQ(Connection::writeTransactionsStarted(), before);
    // WITH LOCK split by a newline and a tab is a real lock and counts as a write: the counter
    // rises by one.
    EXPECT_EQ(conn->rows(QStringLiteral("SELECT ID FROM ITEMS WHERE ID = '1'\n  with\tlock")).size(), 1);
    EXPECT_EQ(Connection::writeTransactionsStarted(), before + 1);
    // The transaction already writes, so this insert starts no second read-write transaction.
    conn->execute(QStringLiteral("INSERT INTO ITEMS (ID, NAME) VALUES ('4', 'date')"));
    EXPECT_EQ(Connection::writeTransactionsStarted(), before + 1);
    // conn sees its own insert (4 rows); the other connection still sees 3.
    EXPECT_EQ(conn->scalar(QStringLiteral("SELECT COUNT(*) FROM ITEMS")).toInt(), 4);
    EXPECT_EQ(count(), 3);
    // The cursor opened before the write still reads the blob NOTE of the last row.
    q.last();
    EXPECT_EQ(q.fieldByName(QStringLiteral("NOTE")).asString(), "long note");
    q.close();
    conn->rollback();
    EXPECT_EQ(count(), 3);

    // Outside a transaction a write after a read is committed at once.
    EXPECT_EQ(conn->scalar(QStringLiteral("SELECT COUNT(*) FROM ITEMS")).toInt(), 3);
    // Outside a transaction, an insert after a read commits at once; the other connection counts
    // 4.
    conn->execute(QStringLiteral("INSERT INTO ITEMS (ID, NAME) VALUES ('5', 'elder')"));
    EXPECT_EQ(count(), 4);
}

TEST_F(DataSetTest, IdentifiersAreQuotedSoAnyNameReachesItsTable) {
    const struct { const char *name, *sql; } cases[] = {
        {"ITEMS", "\"ITEMS\""}, {"Mixed Case", "\"Mixed Case\""}, {"a\"b", "\"a\"\"b\""}, {"\"", "\"\"\"\""}};
    // The name is wrapped in double quotes and each quote in it is doubled: a"b becomes "a""b",
    // and a lone " becomes four quotes.
    for (const auto &c : cases) EXPECT_EQ(sqlIdentifier(QString::fromUtf8(c.name)), QString::fromUtf8(c.sql)) << c.name;
    // A name with a quote and lower case names one table, not a syntax error or another table.
    const QString odd = QStringLiteral("Odd\"name");
    // Quoting keeps both the embedded quote and the lower case: the table is Odd"name with a
    // column v, and the select below reaches it.
    conn->execute(QStringLiteral("CREATE TABLE %1 (%2 INTEGER)").arg(sqlIdentifier(odd), sqlIdentifier(QStringLiteral("v"))));
    conn->execute(QStringLiteral("INSERT INTO %1 VALUES (7)").arg(sqlIdentifier(odd)));
    EXPECT_EQ(conn->scalar(QStringLiteral("SELECT %1 FROM %2").arg(sqlIdentifier(QStringLiteral("v")), sqlIdentifier(odd))).toInt(), 7);
}

namespace {

TEST(DataSetObservers, HearChangesReadRowsWithoutMovingAndPauseWhileFilling) {
    MemTable m(QStringLiteral("Obs"));
    m.addField(QStringLiteral("NAME"), FieldType::String, 20);
    m.open();
    QStringList heard;
    // addObserver returns the key used later by removeObserver. names follows the order of
    // DataSet::Change as the test expects it: reset, inserted, changed, removed, read, moved.
    const int key = m.addObserver([&](DataSet::Change c, int row) {
        const char *names[] = {"reset", "inserted", "changed", "removed", "read", "moved"};
        heard << QStringLiteral("%1 %2").arg(QString::fromLatin1(names[int(c)])).arg(row);
    });
    // Filled with the controls paused: one reset at the end, nothing before.
    m.disableControls();
    // Pauses nest: after two disableControls calls, the first enableControls still reports
    // nothing.
    m.disableControls();
    for (const char *n : {"a", "b", "c"}) {
        m.append();
        m.fieldByName(QStringLiteral("NAME")).setString(QString::fromLatin1(n));
        m.post();
    }
    m.enableControls();
    EXPECT_TRUE(heard.isEmpty());
    // The second enableControls ends the pause. It reports one reset with row -1 in place of the
    // three inserts.
    m.enableControls();
    EXPECT_EQ(heard, QStringList{QStringLiteral("reset -1")});

    // Row i read without moving; a move to a row that is not there keeps the place.
    heard.clear();
    // A real move is reported as moved 0.
    ASSERT_TRUE(m.moveTo(0));
    // rowAt reads row 2 without moving. Row 3 does not exist, so rowAt gives an empty list and
    // moveTo returns false, keeping row 0 with no event.
    EXPECT_EQ(m.rowAt(2).value(0).toString(), "c");
    EXPECT_EQ(m.recNo(), 0);
    EXPECT_TRUE(m.rowAt(3).isEmpty());
    EXPECT_FALSE(m.moveTo(3));
    EXPECT_EQ(m.recNo(), 0);
    // The pending edit is what row i reads while it is edited.
    m.edit();
    m.fieldByName(QStringLiteral("NAME")).setString(QStringLiteral("z"));
    // While row 0 is being edited, rowAt(0) returns the pending value z and not the stored a.
    EXPECT_EQ(m.rowAt(0).value(0).toString(), "z");
    m.post();
    m.deleteRecord();
    // Only the move, the post (changed 0) and the delete (removed 0) are heard. rowAt, the failed
    // moveTo, edit and the field assignment report nothing.
    EXPECT_EQ(heard, QStringList({QStringLiteral("moved 0"), QStringLiteral("changed 0"), QStringLiteral("removed 0")}));

    heard.clear();
    m.emptyTable();
    // emptyTable may report other changes first but ends with a reset of row -1.
    EXPECT_EQ(heard.last(), QStringLiteral("reset -1"));

    m.removeObserver(key);
    heard.clear();
    // After removeObserver, close reaches the removed callback no more.
    m.close();
    EXPECT_TRUE(heard.isEmpty());
}

} // namespace
