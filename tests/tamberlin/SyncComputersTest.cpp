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
#include "data/DocumentRows.h"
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
    QStringList notes; // what the applies said beyond storing rows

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
            if (count == 0) continue;
            // "True", then what the copy's apply said, a line each.
            const QStringList answer = call("SyncSetServer", {"Home", "anna", text}).split(QStringLiteral("\r\n"));
            ASSERT_EQ(answer.first(), "True") << name.toStdString();
            notes += answer.mid(1);
        }
        notes += dm.SyncNotes;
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

    QString saveDocument(const QString &key, const QString &price) { return saveOn(a.file, key, price); }

    // Saves a document with two lines (price x 2 and 10.00) on a computer:
    // its key, or the refusal.
    static QString saveOn(const QString &file, const QString &key, const QString &price, const QString &type = "Invoice",
                          const QStringList &extra = {}) {
        const QString lines = QStringLiteral("Cleaning|Stairs|%1|2|%2|Windows|All|10.00|1|10.00").arg(price, QString::number(price.toDouble() * 2, 'f', 2));
        const QString subtotal = QString::number(price.toDouble() * 2 + 10, 'f', 2);
        QStringList posted{"unique_id=C1", "ounique_id=" + key, "thedoctype=" + type, "docnum=",
                           "docdata=" + lines, "docdate=11/05/2026", "orderdate=11/05/2026",
                           "recdate=11/05/2026", "subtotal=" + subtotal, "thetotal=" + subtotal,
                           "due=" + subtotal, "discount=0", "shipping=0", "paid=0", "tax1=0"};
        for (const QString &e : extra) {
            posted.removeIf([&](const QString &p) { return p.section(u'=', 0, 0) == e.section(u'=', 0, 0); });
            posted << e;
        }
        QString form;
        for (const QString &e : posted) form += e + QChar(0xFF);
        return call("SaveOrder", {file, form, "", "", ""})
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

// What each computer did offline between two syncs, and what both files hold
// after syncing: the same rows, every document's totals its lines' and its
// balance its payments', each period of a template billed once, and every
// account's balance the sum of its rows.
TEST_F(SyncComputers, ChangesMadeOnBothComputersEndTheSameOnBoth) {
    const QDate today = kv::Clock::now().date();
    const QString start = today.addMonths(-2).toString(QStringLiteral("MM/dd/yyyy"));
    // Shared before the computers part: an invoice, a monthly template due
    // since two months, an account with a transfer named in another account,
    // and a row stamped in the future (as a file made with later dates).
    const QString d0 = saveOn(a.file, QString(), QStringLiteral("20.00"), "Invoice", {"docnum=next"});
    ASSERT_EQ(d0.size(), 18) << d0.toStdString();
    const QString r0 = saveOn(a.file, QString(), QStringLiteral("5.00"), QStringLiteral("Recurring"),
                              {"recurhowoften=monthly", "recdate=" + start, "comments=Monthly stairs"});
    ASSERT_EQ(r0.size(), 18) << r0.toStdString();
    {
        auto db = web.dataFile(a.file);
        const QDateTime now = kv::Clock::now();
        db->execute(QStringLiteral("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED, MODIFIED) "
                                   "VALUES ('A2', 'Savings', 'Savings', 0, 0, ?)"),
                    {now});
        db->execute(QStringLiteral("INSERT INTO CATEGORY (CATID, CATEGORY, TYPE, TYPEMAIN, DELETED, MODIFIED) "
                                   "VALUES ('K9', '[Savings]', '[Savings]', 'Transfers', 0, ?)"),
                    {now});
        db->execute(QStringLiteral("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, CATID, CATEGORY, AMOUNT, TRANSDATE, DELETED, MODIFIED) "
                                   "VALUES ('T9', 'A1', 'K9', '[Savings]', -30, '2026-11-03', 0, ?)"),
                    {now});
        db->execute(QStringLiteral("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, CATID, CATEGORY, AMOUNT, TRANSDATE, DELETED, MODIFIED) "
                                   "VALUES ('T4', 'A1', 'K3', 'Fuel', -5, '2026-12-20', 0, ?)"),
                    {now.addDays(4)});
        db->execute(QStringLiteral("UPDATE ACCOUNTS SET ENDBALANCE = -205 WHERE ACCOUNTID = 'A1'"));
    }
    a.sync();
    b.sync();
    a.sync();

    // Offline on both computers.
    struct Step {
        const char *what;
        Computer *on;
        std::function<QString()> act;
    };
    const QString pay = vars({"trans_type=Payment", "amount=10.00", "activedate=11/20/2026", "paymethod=Cash"});
    QString d1, d2;
    const Step steps[] = {
        {"a payment booked on A while B saves the invoice again at a new price", &a,
         [&] { return call("SetPayment", {a.file, pay, "", d0, ""}); }},
        {"the invoice saved again on B", &b, [&] { return saveOn(b.file, d0, QStringLiteral("25.00")); }},
        {"a new invoice on A", &a, [&] { return d1 = saveOn(a.file, QString(), QStringLiteral("7.00"), "Invoice", {"docnum=next"}); }},
        {"a new invoice on B, drawing the same number", &b, [&] { return d2 = saveOn(b.file, QString(), QStringLiteral("8.00"), "Invoice", {"docnum=next"}); }},
        {"a payment on B's invoice, drawing A's payment number", &b, [&] { return call("SetPayment", {b.file, pay, "", d2, ""}); }},
        {"the template billed on A", &a, [&] { return call("Newrecurring", {a.file}); }},
        {"the template saved again on B", &b,
         [&] {
             return saveOn(b.file, r0, QStringLiteral("5.00"), QStringLiteral("Recurring"),
                           {"recurhowoften=monthly", "recdate=" + start, "comments=Monthly stairs"});
         }},
        {"the row stamped in the future edited on B", &b,
         [&] {
             web.dataFile(b.file)->execute(QStringLiteral("UPDATE PERSONAL SET MEMO = 'edited on B', MODIFIED = ? WHERE TRANS_ID = 'T4'"),
                                          {kv::Clock::now()});
             return QStringLiteral("ok");
         }},
        {"the savings account deleted on A", &a, [&] { return call("DeleteBank", {a.file, "A2", "yes"}); }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        const QString answer = step.act();
        EXPECT_FALSE(answer.startsWith(QStringLiteral("Error")) || answer.contains(QStringLiteral("alert-danger"))) << answer.toStdString();
    }
    ASSERT_EQ(d1.size(), 18);
    ASSERT_EQ(d2.size(), 18);
    EXPECT_EQ(rowsOf(*web.dataFile(a.file), QStringLiteral("SELECT INVOICE_ID FROM ORDERS WHERE OUNIQUE_ID = ? AND TRANS_TYPE = 'Invoice'"), {d1}),
              rowsOf(*web.dataFile(b.file), QStringLiteral("SELECT INVOICE_ID FROM ORDERS WHERE OUNIQUE_ID = ? AND TRANS_TYPE = 'Invoice'"), {d2}));

    for (int round = 0; round < 2; ++round) {
        b.sync();
        a.sync();
    }
    b.sync();

    auto dbA = web.dataFile(a.file), dbB = web.dataFile(b.file);
    EXPECT_EQ(everything(*dbA), everything(*dbB));
    // Both new invoices are on both files under numbers of their own; the
    // renumbered one was said in words.
    EXPECT_EQ(rowsOf(*dbA, QStringLiteral("SELECT COUNT(DISTINCT INVOICE_ID) FROM ORDERS WHERE OUNIQUE_ID IN (?, ?) AND TRANS_TYPE = 'Invoice'"),
                     {d1, d2}),
              QStringList{"2"});
    EXPECT_EQ(rowsOf(*dbA, QStringLiteral("SELECT COUNT(DISTINCT TRANS_ID) FROM ORDERS WHERE TRANS_TYPE = 'Payment'")), QStringList{"2"});
    EXPECT_FALSE((a.notes + b.notes).isEmpty());
    for (kv::db::Connection *db : {dbA.get(), dbB.get()}) {
        // Every document's totals are its lines', its balance its payments'.
        EXPECT_EQ(rowsOf(*db, QStringLiteral("SELECT O.OUNIQUE_ID FROM ORDERS O WHERE COALESCE(O.TRANS_TYPE, '') NOT IN ('Payment', 'Credit') "
                                             "AND EXISTS (SELECT 1 FROM ITEMS I WHERE I.OUNIQUE_ID = O.OUNIQUE_ID) AND O.SUB_TOTAL IS DISTINCT "
                                             "FROM (SELECT SUM(I.AMOUNT) FROM ITEMS I WHERE I.OUNIQUE_ID = O.OUNIQUE_ID)")),
                  QStringList());
        EXPECT_EQ(rowsOf(*db, QStringLiteral("SELECT O.INVOICE_ID FROM ORDERS O WHERE O.TRANS_TYPE = 'Invoice' AND O.OUTSTANDING IS DISTINCT "
                                             "FROM (SELECT SUM(P.FINALAMT) FROM ORDERS P WHERE P.OUNIQUE_ID = O.OUNIQUE_ID AND COALESCE(P.VOID, 0) <> 1)")),
                  QStringList());
        EXPECT_EQ(rowsOf(*db, QStringLiteral("SELECT SUB_TOTAL, FINALAMT, OUTSTANDING FROM ORDERS WHERE OUNIQUE_ID = ? AND TRANS_TYPE = 'Invoice'"),
                         {d0}),
                  QStringList{"60|60|50"});
        // The template's three due periods, each billed once, and its next
        // due date a month on from the last.
        EXPECT_EQ(rowsOf(*db, QStringLiteral("SELECT COUNT(*) FROM ORDERS WHERE TRANS_TYPE = 'Invoice' AND COMMENT = 'Monthly stairs'")),
                  QStringList{"3"});
        EXPECT_EQ(rowsOf(*db, QStringLiteral("SELECT CAST(RECURNEXTCREATE AS DATE) FROM ORDERS WHERE OUNIQUE_ID = ?"), {r0}),
                  QStringList{today.addMonths(1).toString(QStringLiteral("yyyy-MM-dd"))});
        // The edit of the row stamped in the future holds.
        EXPECT_EQ(rowsOf(*db, QStringLiteral("SELECT MEMO FROM PERSONAL WHERE TRANS_ID = 'T4'")), QStringList{"edited on B"});
        // The deleted account's transfer is gone everywhere, its uses uncategorised.
        EXPECT_EQ(rowsOf(*db, QStringLiteral("SELECT CATID FROM PERSONAL WHERE TRANS_ID = 'T9'")), QStringList{"--uncategorized--"});
        EXPECT_EQ(rowsOf(*db, QStringLiteral("SELECT COUNT(*) FROM PERSONAL P WHERE P.CATID NOT STARTING WITH '--' AND NOT EXISTS "
                                             "(SELECT 1 FROM CATEGORY C WHERE C.CATID = P.CATID)")),
                  QStringList{"0"});
        EXPECT_EQ(rowsOf(*db, QStringLiteral("SELECT ACCOUNTID FROM ACCOUNTS A WHERE ENDBALANCE IS DISTINCT FROM "
                                             "(SELECT COALESCE(SUM(P.AMOUNT), 0) FROM PERSONAL P WHERE P.ACCOUNTID = A.ACCOUNTID)")),
                  QStringList());
    }
}

// A document's figures for lines that changed under its header: the tax is
// the document's own rule on the new base, the total and the amount due move
// with the sub-total and the tax.
TEST(DocumentFigures, TheTaxIsTheDocumentsOwnRuleOnItsNewLines) {
    auto m = [](const char *t) { return *kv::Money::parse(QString::fromLatin1(t)); };
    // sub-total, discount, tax, shipping, total, paid, due
    auto f = [&](const char *s, const char *d, const char *t, const char *h, const char *tt, const char *p, const char *due) {
        return TDocumentFigures{m(s), m(d), m(t), m(h), m(tt), m(p), m(due)};
    };
    const TTaxRule excl{m("17.5"), false, true}, incl{m("20"), true, true}, none{};
    const struct {
        const char *what;
        TDocumentFigures stored;
        const char *lines;
        TTaxRule rule;
        TDocumentFigures want;
    } cases[] = {
        {"the file's rate gave the stored tax", f("50", "0", "8.75", "0", "58.75", "0", "58.75"), "60", excl,
         f("60", "0", "10.50", "0", "70.50", "0", "70.50")},
        {"discount, shipping and paid stay", f("100", "10", "15.75", "5", "110.75", "20", "90.75"), "60", excl,
         f("60", "10", "8.75", "5", "63.75", "20", "43.75")},
        {"tax included in the prices", f("120", "0", "20", "0", "120", "0", "120"), "60", incl,
         f("60", "0", "10", "0", "60", "0", "60")},
        {"a rate the file no longer has: the stored share", f("80", "0", "6", "0", "86", "0", "86"), "60", excl,
         f("60", "0", "4.50", "0", "64.50", "0", "64.50")},
        {"no rate in the file: the stored share", f("33.33", "0", "5.83", "0", "39.16", "0", "39.16"), "60", none,
         f("60", "0", "10.50", "0", "70.50", "0", "70.50")},
        {"a document without tax stays without", f("50", "0", "0", "0", "50", "0", "50"), "60", excl,
         f("60", "0", "0", "0", "60", "0", "60")},
        {"no base before: the file's rule", f("0", "0", "0", "0", "0", "0", "0"), "40", excl,
         f("40", "0", "7", "0", "47", "0", "47")},
        {"lines gone to nothing", f("50", "0", "8.75", "0", "58.75", "0", "58.75"), "0", excl,
         f("0", "0", "0", "0", "0", "0", "0")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const TDocumentFigures got = DocumentFiguresForLines(c.stored, m(c.lines), c.rule);
        EXPECT_EQ(QStringList({got.SubTotal.toFixed(2), got.Discount.toFixed(2), got.Tax.toFixed(2), got.Shipping.toFixed(2),
                               got.Total.toFixed(2), got.Paid.toFixed(2), got.Due.toFixed(2)})
                      .join(u' ')
                      .toStdString(),
                  QStringList({c.want.SubTotal.toFixed(2), c.want.Discount.toFixed(2), c.want.Tax.toFixed(2),
                               c.want.Shipping.toFixed(2), c.want.Total.toFixed(2), c.want.Paid.toFixed(2),
                               c.want.Due.toFixed(2)})
                      .join(u' ')
                      .toStdString());
    }
}

// A taxed invoice whose lines are saved again on one computer while the
// other edits its header: on both, the totals are the new lines' with the
// tax at the document's rate, and the balance follows.
TEST_F(SyncComputers, ATaxedInvoiceEndsWithTheTaxOfItsLinesOnBoth) {
    for (const QString &f : {a.file, b.file})
        web.dataFile(f)->execute(QStringLiteral("UPDATE GLOBALS SET TAXNAME1 = 'VAT', TAXRATE1 = 17.5, TAXINCLEXCL = 'Excl'"));
    // Lines 20.00 x 2 and 10.00: 50.00, VAT 8.75.
    const QString doc = saveOn(a.file, QString(), QStringLiteral("20.00"), "Invoice",
                               {"docnum=next", "tax1=8.75", "thetotal=58.75", "due=58.75"});
    ASSERT_EQ(doc.size(), 18) << doc.toStdString();
    a.sync();
    b.sync();
    // A: the lines at 25.00 (60.00, VAT 10.50); then B edits the header.
    ASSERT_EQ(saveOn(a.file, doc, QStringLiteral("25.00"), "Invoice", {"tax1=10.50", "thetotal=70.50", "due=70.50"}), doc);
    QThread::msleep(5);
    web.dataFile(b.file)->execute(QStringLiteral("UPDATE ORDERS SET COMMENT = 'Thanks', MODIFIED = ? WHERE OUNIQUE_ID = ?"),
                                  {kv::Clock::now(), doc});
    a.sync();
    b.sync();
    a.sync();
    auto dbA = web.dataFile(a.file), dbB = web.dataFile(b.file);
    EXPECT_EQ(everything(*dbA), everything(*dbB));
    for (kv::db::Connection *db : {dbA.get(), dbB.get()})
        EXPECT_EQ(rowsOf(*db, QStringLiteral("SELECT COMMENT, SUB_TOTAL, TAX1, THETOTAL, FINALAMT, OUTSTANDING FROM ORDERS "
                                             "WHERE OUNIQUE_ID = ?"),
                         {doc}),
                  QStringList{"Thanks|60|10.5|70.5|70.5|70.5"});
}

// A document pushed with a number the copy already gave another: the copy's
// document is renumbered, and the answer to the computer that pushed says so.
TEST_F(SyncComputers, TheSyncAnswerTellsOfADocumentRenumbered) {
    a.sync();
    b.sync();
    const QString d1 = saveOn(a.file, QString(), QStringLiteral("7.00"), "Invoice", {"docnum=next"});
    const QString d2 = saveOn(b.file, QString(), QStringLiteral("8.00"), "Invoice", {"docnum=next"});
    ASSERT_EQ(d1.size(), 18);
    ASSERT_EQ(d2.size(), 18);
    call("SetPayment", {a.file, vars({"trans_type=Payment", "amount=5.00", "activedate=11/20/2026", "paymethod=Cash"}), "", d1, ""});
    a.sync();
    const QString number =
        rowsOf(*web.dataFile(b.file), QStringLiteral("SELECT INVOICE_ID FROM ORDERS WHERE OUNIQUE_ID = ?"), {d2}).value(0);
    // B's invoice goes out before B has pulled A's.
    QString text;
    {
        TDM dm;
        dm.DataFilePath = b.folder();
        dm.OpenTables();
        int count = 0;
        GetTableChanges(*dm.GetTableByName(QStringLiteral("ORDERS")), count, b.lastSync, text);
        dm.CloseTables();
    }
    const QString answer = call("SyncSetServer", {"Home", "anna", text});
    const QString renumbered = rowsOf(*kv::test::connectTo(GetAddrBooksPath() + QStringLiteral("Home - anna/DATA.FDB")),
                                      QStringLiteral("SELECT INVOICE_ID FROM ORDERS WHERE OUNIQUE_ID = ?"), {d1})
                                   .value(0);
    ASSERT_NE(renumbered, number);
    EXPECT_EQ(answer, QStringLiteral("True\r\nInvoice number %1 was taken twice: the invoice already stored is now %2, and the "
                                     "one just synced keeps %1.")
                          .arg(number, renumbered));
    b.sync();
    a.sync();
    auto dbA = web.dataFile(a.file), dbB = web.dataFile(b.file);
    EXPECT_EQ(everything(*dbA), everything(*dbB));
    for (kv::db::Connection *db : {dbA.get(), dbB.get()}) {
        EXPECT_EQ(rowsOf(*db, QStringLiteral("SELECT INVOICE_ID FROM ORDERS WHERE OUNIQUE_ID = ?"), {d2}), QStringList{number});
        // The renumbered invoice shows its new number wherever it is printed.
        EXPECT_EQ(rowsOf(*db, QStringLiteral("SELECT INVOICE_ID, TRANS_ID FROM ORDERS WHERE OUNIQUE_ID = ? AND TRANS_TYPE = 'Invoice'"), {d1}),
                  QStringList{renumbered + u'|' + renumbered});
        // Its payment names it by that number.
        EXPECT_EQ(rowsOf(*db, QStringLiteral("SELECT INVOICE_ID FROM ORDERS WHERE OUNIQUE_ID = ? AND TRANS_TYPE = 'Payment'"), {d1}),
                  QStringList{renumbered});
    }

}
