// A statement row is what the bank sent: both programs know it again by
// that, whatever the order its staged rows' IDs were drawn in, whatever the
// user has corrected on the register row since, and each register row
// answers for one statement row.
#include "BothProgramsFixture.h"
#include "finance/StatementStaging.h"
#include <barrier>
#include <chrono>
#include <thread>

namespace {

// The staged rows' IDs in one order of their content or in the other: the
// order IDs drawn in one millisecond come in says nothing of the file.
void reorderStagedIds(kv::db::Connection &db, bool reversed) {
    const auto rows = db.rows(
        QStringLiteral("SELECT IMPORTID FROM IMPORT WHERE ACCOUNTID = ? ORDER BY MEMO %1, PAYEE %1, "
                       "AMOUNT %1, MDATE %1, NUM %1")
            .arg(reversed ? "DESC" : "ASC"),
        {Acc});
    int n = 0;
    for (const auto &r : rows)
        db.execute("UPDATE IMPORT SET IMPORTID = ? WHERE IMPORTID = ?",
                   {QStringLiteral("ORD%1").arg(++n, 15, 10, QChar('0')), r[0]});
}

QByteArray qif(const QStringList &records) { return ("!Type:Bank\n" + records.join("\n^\n") + "\n^\n").toUtf8(); }

} // namespace

class StatementIdentity : public BothPrograms {
protected:
    // One program stages the file, the staged rows' IDs are put in an order,
    // the web's page marks them again (its views and its bulk category do),
    // and the program saves: the rows posted. A second save posts nothing.
    qint64 importWith(bool desktop, bool reversedIds, const QByteArray &file) {
        db->execute("DELETE FROM IMPORT");
        if (desktop) desktopStage("s.qif", file);
        else webStage("s.qif", file);
        reorderStagedIds(*db, reversedIds);
        if (!desktop) StageImportTransactionsReport(*dm, QStringLiteral("Home"), Acc);
        const qint64 posted = desktop ? desktopPost() : webPost();
        EXPECT_EQ(desktop ? desktopPost() : webPost(), 0) << "a second save";
        return posted;
    }
    // Rows as a user types them into the register: no number.
    void typed(const char *date, const char *amount, const char *payee, const char *memo) {
        db->execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, TRANSDATE, AMOUNT, PAYEE, MEMO, CATID, DELETED) "
                    "VALUES (?, ?, ?, ?, ?, ?, 'C1', 0)",
                    {QStringLiteral("TYPED%1").arg(registerRows()), Acc, QDate::fromString(date, Qt::ISODate), amount,
                     payee, memo});
    }
    // A row the last version posted: its number's "#k" counted over date,
    // amount and payee, with the digest of the payee alone.
    void postedByTheLastVersion(const char *date, const char *amount, const char *payee, const char *memo, int k = 1) {
        const QDate d = QDate::fromString(date, Qt::ISODate);
        const Money a = *Money::parse(amount);
        db->execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, TRANSDATE, AMOUNT, PAYEE, MEMO, NUM, CATID, DELETED) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, 'C1', 0)",
                    {QStringLiteral("LAST%1").arg(registerRows()), Acc, d, QVariant::fromValue(a), payee, memo,
                     ElfStatementNum(d, payee, memo, a, k) + "~" + StatementDigest(QString(payee).toLower())});
    }
};

// Two rows of one day, payee and amount told apart by their memo, where the
// register holds the first already: exactly the second is posted, whichever
// comes first in the statement, whoever holds the first and however the
// staged IDs fall.
TEST_F(StatementIdentity, RowsToldApartByTheirMemoArePostedOnce) {
    const QString zone1 = "D03/01/2024\nT-2.75\nPTRANSIT\nMFARE ZONE 1",
                  zone2 = "D03/01/2024\nT-2.75\nPTRANSIT\nMFARE ZONE 2";
    const struct {
        const char *what;
        std::function<void()> arrange;
    } held[] = {
        {"the bank's mid-day download posted by the desktop",
         [&] { desktopStage("m.qif", qif({zone1})), desktopPost(); }},
        {"the bank's mid-day download posted by the web", [&] { webStage("m.qif", qif({zone1})), webPost(); }},
        {"typed by hand", [&] { typed("2024-03-01", "-2.75", "Transit", "Fare zone 1"); }},
        {"posted by the last version",
         [&] { postedByTheLastVersion("2024-03-01", "-2.75", "Transit", "Fare Zone 1"); }},
    };
    for (const auto &h : held)
        for (const bool zone2First : {true, false})
            for (const bool desktop : {true, false})
                for (const bool reversedIds : {false, true}) {
                    SCOPED_TRACE(std::string(h.what) + (zone2First ? ", zone 2 first" : ", zone 1 first") +
                                 (desktop ? ", desktop" : ", web") + (reversedIds ? ", IDs reversed" : ""));
                    db->execute("DELETE FROM PERSONAL");
                    db->execute("DELETE FROM IMPORT");
                    h.arrange();
                    ASSERT_EQ(registerRows(), 1);
                    const QByteArray file = zone2First ? qif({zone2, zone1}) : qif({zone1, zone2});
                    EXPECT_EQ(importWith(desktop, reversedIds, file), 1);
                    EXPECT_EQ(rowsOf("SELECT LOWER(MEMO) FROM PERSONAL ORDER BY 1"),
                              QStringList({"fare zone 1", "fare zone 2"}));
                    // The statement again, by the other program: nothing new.
                    EXPECT_EQ(importWith(!desktop, !reversedIds, file), 0);
                    EXPECT_EQ(registerRows(), 2);
                }
}

// One coffee held, the statement holds the coffee twice and a bus: one
// coffee and the bus are posted.
TEST_F(StatementIdentity, TwoIdenticalRowsBesideOneHeldPostOne) {
    const QString coffee = "D03/02/2024\nT-3.40\nPCORNER COFFEE", bus = "D03/02/2024\nT-2.10\nPCITY BUS";
    const struct {
        const char *what;
        std::function<void()> arrange;
    } held[] = {
        {"posted by the desktop", [&] { desktopStage("m.qif", qif({coffee})), desktopPost(); }},
        {"posted by the web", [&] { webStage("m.qif", qif({coffee})), webPost(); }},
        {"typed by hand", [&] { typed("2024-03-02", "-3.40", "Corner Coffee", ""); }},
    };
    for (const auto &h : held)
        for (const bool desktop : {true, false})
            for (const bool reversedIds : {false, true}) {
                SCOPED_TRACE(std::string(h.what) + (desktop ? ", desktop" : ", web") +
                             (reversedIds ? ", IDs reversed" : ""));
                db->execute("DELETE FROM PERSONAL");
                db->execute("DELETE FROM IMPORT");
                h.arrange();
                const QByteArray file = qif({coffee, bus, coffee});
                EXPECT_EQ(importWith(desktop, reversedIds, file), 2);
                EXPECT_EQ(rowsOf("SELECT LOWER(PAYEE), COUNT(*) FROM PERSONAL GROUP BY 1 ORDER BY 1"),
                          QStringList({"city bus|1", "corner coffee|2"}));
                EXPECT_EQ(importWith(!desktop, reversedIds, file), 0);
            }
}

// A row posted, then corrected in the register (the day of purchase, a tip,
// a clearer payee, a memo, a category): the next statement, holding the
// bank's same row and a new one, posts only the new one.
TEST_F(StatementIdentity, ACorrectedRowIsKnownByWhatTheBankSent) {
    db->execute(
        "INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('C2', 'Food', 'Dining', 'Expenses', 0)");
    const QString grocer = "D12/09/2024\nT-45.10\nPGROCER 0042\nMCARD 1234", cafe = "D12/10/2024\nT-3.50\nPCAFE",
                  books = "D12/11/2024\nT-19.99\nPBOOKSHOP";
    const QByteArray first = qif({grocer, cafe}), next = qif({cafe, grocer, books});
    const char *const corrections[] = {
        "UPDATE PERSONAL SET TRANSDATE = '2024-12-08' WHERE PAYEE = 'Grocer 0042'",
        "UPDATE PERSONAL SET AMOUNT = -50.10 WHERE PAYEE = 'Grocer 0042'",
        "UPDATE PERSONAL SET PAYEE = 'Grocer Downtown' WHERE PAYEE = 'Grocer 0042'",
        "UPDATE PERSONAL SET MEMO = 'weekly shop' WHERE PAYEE = 'Grocer 0042'",
        "UPDATE PERSONAL SET CATID = 'C2', CATEGORY = 'Dining' WHERE PAYEE = 'Cafe'",
        "UPDATE PERSONAL SET TRANSDATE = '2024-12-12', AMOUNT = -4.00, PAYEE = 'Coffee', MEMO = 'tip' WHERE PAYEE = 'Cafe'",
    };
    for (const char *correction : corrections)
        for (const bool desktopFirst : {true, false})
            for (const bool desktopNext : {true, false})
                for (const bool reversedIds : {false, true}) {
                    SCOPED_TRACE(std::string(correction) + (desktopFirst ? ", desktop" : ", web") +
                                 (desktopNext ? " then desktop" : " then web") + (reversedIds ? ", IDs reversed" : ""));
                    db->execute("DELETE FROM PERSONAL");
                    ASSERT_EQ(importWith(desktopFirst, reversedIds, first), 2);
                    db->execute(QLatin1String(correction));
                    EXPECT_EQ(importWith(desktopNext, reversedIds, next), 1);
                    EXPECT_EQ(rowsOf("SELECT PAYEE FROM PERSONAL WHERE PAYEE = 'Bookshop'"), QStringList{"Bookshop"});
                    EXPECT_EQ(registerRows(), 3);
                }
}

// The same for a bank that reuses its ids: a repeated id's row, its date
// corrected, is known by its number alone.
TEST_F(StatementIdentity, ACorrectedRowOfARepeatedBankIdIsKnownByItsNumber) {
    auto ofx = [](std::initializer_list<std::array<const char *, 4>> rows) {
        QByteArray s = "OFXHEADER:100\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST>\n";
        for (const auto &r : rows)
            s += QByteArray("<STMTTRN><DTPOSTED>") + r[0] + "<TRNAMT>" + r[1] + "<FITID>" + r[2] + "<NAME>" + r[3] +
                 "</STMTTRN>\n";
        return s + "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
    };
    const QByteArray first = ofx(
        {{"20241201", "-5.00", "9001", "Bakery A"}, {"20241202", "-7.00", "9001", "Bakery B"}});
    const QByteArray next = ofx(
        {{"20241202", "-7.00", "9001", "Bakery B"}, {"20241204", "-11.00", "9001", "Bakery D"}});
    for (const bool desktopFirst : {true, false})
        for (const bool desktopNext : {true, false}) {
            SCOPED_TRACE(std::string(desktopFirst ? "desktop" : "web") + (desktopNext ? " then desktop" : " then web"));
            db->execute("DELETE FROM PERSONAL");
            db->execute("DELETE FROM IMPORT");
            desktopFirst ? desktopStage("f.ofx", first) : webStage("f.ofx", first);
            ASSERT_EQ(desktopFirst ? desktopPost() : webPost(), 2);
            db->execute("UPDATE PERSONAL SET TRANSDATE = '2024-11-30', AMOUNT = -7.70 WHERE PAYEE = 'Bakery B'");
            db->execute("DELETE FROM IMPORT");
            // Shown as held when staged, and not posted.
            EXPECT_EQ((desktopNext ? desktopStage("n.ofx", next) : webStage("n.ofx", next)).duplicates, 1);
            EXPECT_EQ(desktopNext ? desktopPost() : webPost(), 1);
            EXPECT_EQ(rowsOf("SELECT PAYEE FROM PERSONAL ORDER BY PAYEE"),
                      QStringList({"Bakery A", "Bakery B", "Bakery D"}));
        }
}

// A whole QIF's row is known by the identity the statement imports give it,
// whatever its check number: renamed in the register, it is not posted
// again by the same whole QIF, nor by a statement of its account in either
// program. A whole QIF naming an account no longer of that name makes a new
// one and says so.
TEST_F(StatementIdentity, AWholeQifRowWithACheckNumberIsKnownAfterARename) {
    const QByteArray records =
        "D03/01/2024\nT-50.00\nN1042\nPCITY WATER\n^\nD03/02/2024\nT-12.00\nPBAKERY\nMrolls\n^\n";
    const QString whole = put(folder + "/ImportAcc/final/all.qif",
                              "!Account\nNChecking\nTBank\n^\n!Type:Bank\n" + records);
    EXPECT_EQ(ImportQIFAccounts(*dm, "Home", "", whole), "");
    ASSERT_EQ(registerRows(), 2);
    // The check number is no identity: the row carries the number a
    // statement import gives it.
    EXPECT_EQ(rowsOf("SELECT NUM FROM PERSONAL WHERE AMOUNT = -50"),
              QStringList{ComputedStatementNum(QDate(2024, 3, 1), "City Water", "", *Money::parse("-50"), 1)});
    db->execute("UPDATE PERSONAL SET PAYEE = 'Water bill', MEMO = 'quarterly' WHERE AMOUNT = -50");
    db->execute("UPDATE PERSONAL SET PAYEE = 'Baker''s', CATID = 'C1' WHERE AMOUNT = -12");

    EXPECT_EQ(ImportQIFAccounts(*dm, "Home", "", whole),
              "2 transactions were already in the register and not imported again.");
    for (const bool desktop : {true, false}) {
        const Staged again = desktop ? desktopStage("acc.qif", "!Type:Bank\n" + records)
                                     : webStage("acc.qif", "!Type:Bank\n" + records);
        EXPECT_EQ(again.duplicates, 2) << (desktop ? "desktop" : "web");
        EXPECT_EQ(desktop ? desktopPost() : webPost(), 0) << (desktop ? "desktop" : "web");
        db->execute("DELETE FROM IMPORT");
    }
    EXPECT_EQ(registerRows(), 2);

    // The account renamed: the file's account record names no account now.
    db->execute("UPDATE ACCOUNTS SET NAME = 'Everyday' WHERE ACCOUNTID = ?", {Acc});
    EXPECT_EQ(
        ImportQIFAccounts(*dm, "Home", "", whole),
        "The account \"Checking\" was made, as no account of this data file has that name; 2 transactions went into "
        "it.");
    EXPECT_EQ(registerRows(), 2);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM PERSONAL P JOIN ACCOUNTS A ON A.ACCOUNTID = P.ACCOUNTID WHERE A.NAME = "
                         "'Checking'")
                  .toInt(),
              2);
    // A name from the file is told as text.
    put(whole, "!Account\nN<b>Cash</b>\nTCash\n^\n");
    EXPECT_EQ(ImportQIFAccounts(*dm, "Home", "", whole),
              "The account \"&lt;b&gt;Cash&lt;/b&gt;\" was made, as no account of this data file has that name; 0 "
              "transactions went into it.");
}

// A whole QIF imported while a post of the same rows into its account holds
// the account: the import reads the register only once the post has
// committed, and adds none of its rows again.
TEST_F(StatementIdentity, AWholeQifWaitsForAPostIntoItsAccountBeforeReadingIt) {
    const QByteArray records = "D03/01/2024\nT-50.00\nPCITY WATER\n^\nD03/02/2024\nT-12.00\nPBAKERY\nMrolls\n^\n";
    const QString whole = put(folder + "/ImportAcc/final/all.qif",
                              "!Account\nNChecking\nTBank\n^\n!Type:Bank\n" + records);
    webStage("acc.qif", "!Type:Bank\n" + records);
    categoriseAll();
    auto poster = std::make_unique<TDM>(), importer = std::make_unique<TDM>();
    SetParams(poster->IBDatabase1, folder + QStringLiteral("/DATA.FDB"));
    SetParams(importer->IBDatabase1, folder + QStringLiteral("/DATA.FDB"));
    std::barrier locked(2);
    QString reply;
    std::thread post([&] {
        kv::db::TransactionScope tx(poster->IBDatabase1);
        EXPECT_EQ(PostStagedRows(*poster, Acc, 1).saved, 2);
        locked.arrive_and_wait(); // the account is held, its rows written
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        tx.commit();
    });
    std::thread import([&] {
        locked.arrive_and_wait();
        reply = ImportQIFAccounts(*importer, "Home", "", whole);
    });
    post.join();
    import.join();
    poster->CloseTables();
    importer->CloseTables();
    EXPECT_EQ(reply, "2 transactions were already in the register and not imported again.");
    EXPECT_EQ(registerRows(), 2);
}
