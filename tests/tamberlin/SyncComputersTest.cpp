// Two computers synchronising one household file through the user's sync
// copy, as the sync program does: each pushes the rows it changed since its
// last sync (SyncSetServer) and pulls what the copy stored since then
// (SyncGetServer), table by table, deletions included. After both have synced
// the two data files hold the same rows.
#include "Connection.h"
#include "PageTestText.h"
#include "TableKeys.h"
#include "TestSupport.h"
#include "WebFixture.h"
#include "data/Categories.h"
#include "data/Datamod.h"
#include "data/DeleteTransactions.h"
#include "data/uSync.h"
#include "interface/uInterface.h"
#include "Clock.h"
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

using kv::pagetest::rowsOf;
using kv::pagetest::vars;
using kv::test::WebRoot;

namespace {

// The tables the sync program carries in this test, the deletions last.
const QStringList kTables{"ACCOUNTS", "CATEGORY", "PERSONAL", "ADDRBOOK", "ORDERS", "ITEMS", "SYNCDELETED"};

QString call(const char *method, const QStringList &args) {
    TBudget b;
    return b.CallByName(QLatin1String(method), args);
}

// One computer: its data file and the moment its last sync began.
struct Computer {
    QString file;
    QString lastSync = QStringLiteral("0");

    QString folder() const { return GetAddrBooksPath() + file; }

    void sync() {
        const QString started = SyncSinceText(kv::Clock::now());
        TDM dm;
        dm.DataFilePath = folder();
        dm.OpenTables();
        kv::db::Table deletions(&dm.IBDatabase1, SyncDeletedTable, QStringLiteral("TableSyncDeleted"));
        auto tableOf = [&](const QString &name) { return name == SyncDeletedTable ? &deletions : dm.GetTableByName(name); };
        // What the copy stored since the last sync comes in first (the first
        // pull makes the copy), then what this computer changed since goes out.
        for (const QString &name : kTables) {
            const QString text = call("SyncGetServer", {"Home", name, "anna", lastSync});
            int count = 0;
            dm.ApplyTableChanges(name, SplitSyncText(text), count);
        }
        for (const QString &name : kTables) {
            int count = 0;
            QString text;
            GetTableChanges(*tableOf(name), count, lastSync, text);
            if (count > 0) ASSERT_EQ(call("SyncSetServer", {"Home", "anna", text}), "True") << name.toStdString();
        }
        dm.CloseTables();
        lastSync = started;
        // Each step of the test comes after the last in every stamp.
        QThread::msleep(5);
    }
};

// The rows of the synced tables as text, without the copy's own columns.
QStringList everything(kv::db::Connection &db) {
    QStringList out;
    for (const QString &t : kTables) {
        QStringList columns;
        for (const QString &c : db.columnNames(t))
            if (c != u"DIRTY" && c != SyncStoredColumn) columns << c;
        const QString key = kv::db::keyColumnsFor(t).join(u',');
        out << t + u':';
        out += rowsOf(db, QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(columns.join(u','), t, key));
    }
    return out;
}

class SyncComputers : public ::testing::Test {
protected:
    void SetUp() override {
        web.addDataFile(QStringLiteral("Home"));
        web.dataFile(QStringLiteral("Home"))->execute(
            QStringLiteral("INSERT INTO USERS (USERID, USERNAME, USERTYPE, DELETED) VALUES ('U1', 'anna', 'User', 0)"));
        // A household file on computer A: its own categories, an account, three
        // transactions and a customer.
        web.addDataFile(a.file);
        {
            auto db = web.dataFile(a.file);
            // A new file has deleted nothing the sync would carry.
            EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM SYNCDELETED")).toInt(), 0);
            db->execute(QStringLiteral("DELETE FROM CATEGORY"));
            db->execute(QStringLiteral("DELETE FROM SYNCDELETED"));
            const QDateTime now = kv::Clock::now();
            for (const auto &[id, name] : {std::pair{"K1", "Rent"}, std::pair{"K2", "Electricity"}, std::pair{"K3", "Fuel"}})
                db->execute(QStringLiteral("INSERT INTO CATEGORY (CATID, CATEGORY, TYPE, TYPEMAIN, DELETED, MODIFIED) "
                                           "VALUES (?, ?, ?, 'Expenses', 0, ?)"),
                            {id, name, name, now});
            db->execute(QStringLiteral("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED, MODIFIED) "
                                       "VALUES ('A1', 'Checking', 'Checking', -170, 0, ?)"),
                        {now});
            for (const auto &[id, cat, name, amount] : {std::tuple{"T1", "K1", "Rent", -100}, std::tuple{"T2", "K2", "Electricity", -50},
                                                        std::tuple{"T3", "K3", "Fuel", -20}})
                db->execute(QStringLiteral("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, CATID, CATEGORY, AMOUNT, TRANSDATE, DELETED, "
                                           "MODIFIED) VALUES (?, 'A1', ?, ?, ?, '2026-11-02', 0, ?)"),
                            {id, cat, name, amount, now});
            db->execute(QStringLiteral("INSERT INTO ADDRBOOK (UNIQUE_ID, NAME, SURNAME, MODIFIED) VALUES ('C1', 'Jo', 'Bloggs', ?)"),
                        {now});
        }
        // Computer B starts with the same file.
        kv::db::Connection::releasePooled();
        QDir().mkpath(b.folder());
        ASSERT_TRUE(QFile::copy(a.folder() + QStringLiteral("/DATA.FDB"), b.folder() + QStringLiteral("/DATA.FDB")));
        QFile::copy(a.folder() + QStringLiteral("/Kestrova.ini"), b.folder() + QStringLiteral("/Kestrova.ini"));
    }

    QString saveDocument(const QString &key, const QString &price) {
        const QString lines = QStringLiteral("Cleaning|Stairs|%1|2|%2|Windows|All|10.00|1|10.00").arg(price, QString::number(price.toDouble() * 2, 'f', 2));
        const QString subtotal = QString::number(price.toDouble() * 2 + 10, 'f', 2);
        return call("SaveOrder", {a.file,
                                  vars({"unique_id=C1", "ounique_id=" + key, "thedoctype=Invoice", "docnum=",
                                        "docdata=" + lines, "docdate=11/05/2026", "orderdate=11/05/2026",
                                        "recdate=11/05/2026", "subtotal=" + subtotal, "thetotal=" + subtotal,
                                        "due=" + subtotal, "discount=0", "shipping=0", "paid=0", "tax1=0"}),
                                  "", "", ""})
            .section(u'|', 0, 0);
    }

    WebRoot web;
    Computer a{QStringLiteral("pcA")}, b{QStringLiteral("pcB")};
};

} // namespace

TEST_F(SyncComputers, BothDataFilesEndWithTheSameRows) {
    a.sync();
    // The new copy holds A's rows alone: no category of the template's.
    {
        auto copy = kv::test::connectTo(GetAddrBooksPath() + QStringLiteral("Home - anna/DATA.FDB"));
        EXPECT_EQ(rowsOf(*copy, QStringLiteral("SELECT CATEGORY FROM CATEGORY ORDER BY CATEGORY")),
                  (QStringList{"Electricity", "Fuel", "Rent"}));
    }
    b.sync();

    // An edit made on A while offline, before B's next sync.
    web.dataFile(a.file)->execute(QStringLiteral("UPDATE PERSONAL SET MEMO = 'meter read', MODIFIED = ? WHERE TRANS_ID = 'T2'"),
                                  {kv::Clock::now()});
    QThread::msleep(5);
    // B renames a category; its rows follow.
    {
        auto db = web.dataFile(b.file);
        ASSERT_EQ(kv::categories::RenameCategory(*db, QStringLiteral("K1"), QStringLiteral("Housing")),
                  kv::categories::TRenameResult::Renamed);
    }
    b.sync();

    // A deletes a transaction and writes an invoice with two lines, then syncs.
    {
        TDM dm;
        dm.DataFilePath = a.folder();
        dm.OpenTables();
        DeleteTransactions(dm, {QStringLiteral("T3")}, QStringLiteral("A1"));
        dm.UpdateEndBalance(QStringLiteral("A1"));
        dm.CloseTables();
    }
    const QString doc = saveDocument(QString(), QStringLiteral("20.00"));
    ASSERT_EQ(doc.size(), 18);
    a.sync();
    b.sync();
    // Saved again with a new price: its lines keep their keys.
    const QStringList keys = rowsOf(*web.dataFile(a.file), QStringLiteral("SELECT UNIQITEMID FROM ITEMS ORDER BY SORTORDER"));
    ASSERT_EQ(saveDocument(doc, QStringLiteral("25.00")), doc);
    EXPECT_EQ(rowsOf(*web.dataFile(a.file), QStringLiteral("SELECT UNIQITEMID FROM ITEMS ORDER BY SORTORDER")), keys);
    a.sync();
    b.sync();

    auto dbA = web.dataFile(a.file), dbB = web.dataFile(b.file);
    const QStringList rowsA = everything(*dbA), rowsB = everything(*dbB);
    EXPECT_EQ(rowsA, rowsB);
    for (kv::db::Connection *db : {dbA.get(), dbB.get()}) {
        EXPECT_EQ(rowsOf(*db, QStringLiteral("SELECT TRANS_ID, CATEGORY, MEMO FROM PERSONAL ORDER BY TRANS_ID")),
                  (QStringList{"T1|Housing|<null>", "T2|Electricity|meter read"}));
        EXPECT_EQ(rowsOf(*db, QStringLiteral("SELECT ENDBALANCE FROM ACCOUNTS")), QStringList{"-150"});
        EXPECT_EQ(rowsOf(*db, QStringLiteral("SELECT PRODNAME, UNITPRICE, AMOUNT FROM ITEMS ORDER BY SORTORDER")),
                  (QStringList{"Cleaning|25|50", "Windows|10|10"}));
        EXPECT_EQ(rowsOf(*db, QStringLiteral("SELECT COUNT(*) FROM CATEGORY WHERE CATEGORY IN ('Rent', 'Housing')")),
                  QStringList{"1"});
    }
}
