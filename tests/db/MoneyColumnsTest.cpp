// Amounts at the limits of their range in NUMERIC(18,2) and NUMERIC(18,4)
// columns of a real database: what binds reads back and prints exactly, what
// does not fit is refused with a clear error.
#include "DataSet.h"
#include "SqlDataSet.h"
#include "TestSupport.h"
#include <functional>
#include <gtest/gtest.h>

using namespace kv::db;
using kv::Money;

namespace {

// Each test gets a fresh database file under a temporary root, holding one table M with an integer
// ID and two numeric columns that differ only in scale: two decimals in C2 and four in C4.
class MoneyColumns : public ::testing::Test {
protected:
    // SetUp runs before every TEST_F, so each test starts from an empty M with its own open
    // connection in conn.
    void SetUp() override {
        path = root.file(QStringLiteral("m.fdb"));
        kv::test::makeDatabaseWith(path, QStringLiteral("CREATE TABLE M (ID INTEGER, C2 NUMERIC(18,2), C4 NUMERIC(18,4));"));
        conn = kv::test::connectTo(path);
    }
    kv::test::TempRoot root;
    QString path;
    // conn is declared after root, so it is destroyed first and the connection closes before root
    // is destroyed.
    std::unique_ptr<Connection> conn;
};

// Runs f and returns the message of a DbError it throws, or an empty string when f returns
// normally; any other exception passes on to the test.
QString errorOf(const std::function<void()> &f) {
    try {
        f();
    } catch (const DbError &e) {
        return e.message();
    }
    return {};
}

} // namespace

TEST_F(MoneyColumns, BindingStoresExactlyOrRefusesClearly) {
    // Money::max and Money::min are wrapped in QVariant so they bind as Money values rather than
    // as plain numbers.
    const QVariant max = QVariant::fromValue(Money::max()), min = QVariant::fromValue(Money::min());
    struct Case {
        const char *what;
        const char *column;
        QVariant value;
        const char *stored; // the value read back as text; nullptr: refused
    } cases[] = {
        {"max", "C4", max, "922337203685477.5807"},
        {"min", "C4", min, "-922337203685477.5808"},
        {"max to cents", "C2", max, "922337203685477.58"},
        {"min to cents", "C2", min, "-922337203685477.58"},
        {"whole number at the top", "C4", QVariant(qlonglong(922337203685477LL)), "922337203685477"},
        {"1e15 as a whole number", "C4", QVariant(qlonglong(1000000000000000LL)), nullptr},
        {"1e15 as a whole number", "C2", QVariant(qlonglong(1000000000000000LL)), nullptr},
        {"1e15 as a double", "C4", QVariant(1e15), nullptr},
        {"-1e15 as a double", "C2", QVariant(-1e15), nullptr},
        {"text at the top", "C2", QVariant(QStringLiteral("922337203685477.58")), "922337203685477.58"},
        {"text past the top", "C2", QVariant(QStringLiteral("922337203685477.9999")), nullptr},
        {"text past the bottom", "C4", QVariant(QStringLiteral("-922337203685477.5809")), nullptr},
        {"a double", "C2", QVariant(0.1), "0.1"},
    };
    for (const Case &c : cases) {
        // Emptying M first lets a refused insert be checked by the table staying empty, without a
        // row left over from an earlier case.
        conn->execute(QStringLiteral("DELETE FROM M"));
        const QString insert = QStringLiteral("INSERT INTO M (ID, %1) VALUES (1, ?)").arg(QLatin1String(c.column));
        // The lambda captures by reference, so the insert runs inside errorOf and a DbError
        // becomes error text instead of ending the test.
        const QString error = errorOf([&] { conn->execute(insert, {c.value}); });
        const QVector<QVariantList> rows = conn->rows(QStringLiteral("SELECT %1 FROM M").arg(QLatin1String(c.column)));
        // For a refused case, such as qlonglong 1e15 into C4, the error must name the range of
        // amounts and no row may have been stored.
        if (!c.stored) {
            EXPECT_TRUE(error.contains(QStringLiteral("outside the range of amounts"))) << c.what << ": " << error.toStdString();
            EXPECT_TRUE(rows.isEmpty()) << c.what;
            continue;
        }
        EXPECT_TRUE(error.isEmpty()) << c.what << ": " << error.toStdString();
        ASSERT_EQ(rows.size(), 1) << c.what;
        // The value is read back through Money and its text, so "max to cents" shows that
        // 922337203685477.5807 keeps only .58 in the two-decimal column.
        EXPECT_EQ(rows[0][0].value<Money>().toString(), QString::fromLatin1(c.stored)) << c.what;
    }

    // The dataset layer refuses the same values before anything is written.
    Table t(conn.get(), QStringLiteral("M"));
    t.open();
    t.append();
    // Some of the values refused above are set on fields of an appended row, and each setValue
    // must throw, so the refusal comes before any post.
    EXPECT_THROW(t.fieldByName(QStringLiteral("C4")).setValue(qlonglong(1000000000000000LL)), DbError);
    EXPECT_THROW(t.fieldByName(QStringLiteral("C2")).setValue(QStringLiteral("922337203685477.9999")), DbError);
    EXPECT_THROW(t.fieldByName(QStringLiteral("C2")).setValue(-1e15), DbError);
    // cancel drops the appended row, so nothing reaches M.
    t.cancel();
}

// These values fit NUMERIC(18,2) and are inserted as SQL literals, so only the reading side can
// refuse them.
TEST_F(MoneyColumns, AValueBeyondTheRangeOfAmountsIsNeverReadBackChanged) {
    // NUMERIC(18,2) holds up to 92233720368547758.07; an amount does not.
    conn->execute(QStringLiteral("INSERT INTO M (ID, C2) VALUES (1, 922337203685477.58)"));
    conn->execute(QStringLiteral("INSERT INTO M (ID, C2) VALUES (2, 92233720368547758.07)"));
    conn->execute(QStringLiteral("INSERT INTO M (ID, C2) VALUES (3, -92233720368547758.08)"));
    EXPECT_EQ(conn->scalar(QStringLiteral("SELECT C2 FROM M WHERE ID = 1")).value<Money>().toString(), "922337203685477.58");
    // Each entry is "id:text", split at the first colon; the error for that row must quote the
    // stored text and name column C2.
    for (const char *bad : {"2:92233720368547758.07", "3:-92233720368547758.08"}) {
        const QString id = QString::fromLatin1(bad).section(u':', 0, 0), text = QString::fromLatin1(bad).section(u':', 1);
        const QString error = errorOf([&] { conn->scalar(QStringLiteral("SELECT C2 FROM M WHERE ID = ?"), {id.toInt()}); });
        EXPECT_TRUE(error.contains(text) && error.contains(QStringLiteral("C2")) &&
                    error.contains(QStringLiteral("outside the range of amounts")))
            << error.toStdString();
    }
    // The connection stays usable.
    EXPECT_EQ(conn->scalar(QStringLiteral("SELECT COUNT(*) FROM M")).toInt(), 3);
}
