// One statement file staged by two imports at once, each on its own
// connection: the desktop's reader and the web's staging, or two of one
// program. The second waits for the first under the account's lock and
// stages nothing twice; posting then writes the statement's rows once, and
// the balance is the statement's.
#include "DBFuncs.h"
#include "Transaction.h"
#include "data/AccountLock.h"
#include "data/Datamod.h"
#include "data/Funcs.h"
#include "finance/ImportPosting.h"
#include "finance/StatementFile.h"
#include "finance/StatementStaging.h"
#include "TestSupport.h"
#include <QDir>
#include <QFile>
#include <barrier>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using kv::Money;

namespace {

// Races two connections to one data file through statement staging, posting, importing and account
// deletion, then checks the tables. Each test resets IMPORT, PERSONAL and the balance, and gives
// every thread its own TDM from module(), opened on the same DATA.FDB. Both sides run at once and
// are joined, the modules' tables are closed, and the result is read on the fixture's own
// connection. Exceptions from either thread are collected under a mutex and must be none. Acc is
// the one account that all staging and posting here acts on.
const QString Acc = QStringLiteral("ACC000000000000001");

// Selects the path stage() and post() take: the desktop reader and Step 2, or the web's staging
// and Save.
enum class Program { Desktop, Web };

// One test statement: its file in the test data folder, the number of rows it stages and posts,
// and the sum of their amounts to two decimals.
struct Statement {
    const char *file;
    int rows;
    const char *sum;
};
// A QIF with two identical rows of one day (two transactions), and an OFX.
const Statement Statements[] = {{"statement-race.qif", 6, "2010.91"}, {"statement-race.ofx", 4, "2060.90"}};

class StagingRace : public ::testing::Test {
protected:
    void SetUp() override {
        // The data file's folder is named Home, and the web staging receives that name as the data
        // file.
        folder = GetAddrBooksPath() + QStringLiteral("Home");
        file = folder + QStringLiteral("/DATA.FDB");
        // Builds a fresh database from the 'data' schema and its seed, then adds an empty bank
        // account and the category C1 that staged rows are given before posting.
        kv::test::makeDatabase(file, {QStringLiteral("data"), QStringLiteral("data-seed")});
        db = kv::test::connectTo(file);
        db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED) VALUES (?, 'Checking', 'Bank', 0, 0)",
                    {Acc});
        db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('C1', 'Misc', 'Other', "
                    "'Expenses', 0)");
    }
    // Each call opens another TDM on the same file, so two of them act as two programs with
    // separate connections.
    std::unique_ptr<TDM> module() {
        auto dm = std::make_unique<TDM>();
        SetParams(dm->IBDatabase1, file);
        return dm;
    }
    // The per-account folder that the web staging reads and that posting is given.
    QString importFolder() { return folder + QStringLiteral("/ImportFiles/") + Acc + QStringLiteral("/final"); }
    // The statement where each program reads it: the web's import folder,
    // a download folder for the desktop.
    QString place(const char *name) {
        QFile in(QStringLiteral(KV_TEST_DATA "/") + QLatin1String(name));
        EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << name;
        const QByteArray data = in.readAll();
        // Empties the import folder, so the web staging finds only this statement and not the one
        // placed before it.
        QDir(importFolder()).removeRecursively();
        QString desktopFile;
        for (const QString &dir : {importFolder(), folder + QStringLiteral("/Downloads")}) {
            QDir().mkpath(dir);
            QFile out(dir + u'/' + QLatin1String(name));
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(data);
            // Kept from the last pass, so the path returned is the Downloads copy, which the
            // desktop reader loads.
            desktopFile = out.fileName();
        }
        return desktopFile;
    }
    static void stage(TDM &dm, Program p, const QString &desktopFile) {
        // The desktop is handed the file path; the web is given only the data file name and the
        // account.
        if (p == Program::Desktop) TStatementFileReader(dm, Acc).reload(desktopFile);
        else StageImportTransactionsReport(dm, QStringLiteral("Home"), Acc);
    }
    // Binds Acc to the query's single parameter.
    int count(const char *sql) { return db->scalar(sql, {Acc}).toInt(); }

    kv::test::TempRoot root;
    QString folder, file;
    std::unique_ptr<kv::db::Connection> db;
};

} // namespace

TEST_F(StagingRace, OneStatementStagedOnceAndPostedOnce) {
    // Mixed and same-program pairs. Each pair runs Rounds times, giving the race several chances
    // to interleave.
    const std::pair<Program, Program> pairs[] = {
        {Program::Desktop, Program::Web}, {Program::Desktop, Program::Desktop}, {Program::Web, Program::Web}};
    constexpr int Rounds = 3;
    for (const Statement &s : Statements) {
        const QString desktopFile = place(s.file);
        for (const auto &[a, b] : pairs) {
            for (int round = 0; round < Rounds; ++round) {
                const std::string what = std::string(s.file) + (a == Program::Web ? " web" : " desktop") +
                                         (b == Program::Web ? "+web" : "+desktop") + " round " + std::to_string(round);
                // Clears the previous round's staging, posts and balance, so every round's counts
                // start from zero.
                db->execute("DELETE FROM IMPORT");
                db->execute("DELETE FROM PERSONAL");
                db->execute("UPDATE ACCOUNTS SET ENDBALANCE = 0");
                // Two separate modules, so each staging runs on its own connection.
                auto first = module(), second = module();
                // Both threads wait here and then start staging together.
                std::barrier start(2);
                std::mutex m;
                QStringList errors;
                auto run = [&](TDM &dm, Program p) {
                    start.arrive_and_wait();
                    try {
                        stage(dm, p, desktopFile);
                    } catch (const std::exception &e) {
                        std::lock_guard<std::mutex> lock(m);
                        errors << QString::fromUtf8(e.what());
                    }
                };
                // std::ref passes the modules by reference; each thread gets its own copy of the
                // Program value.
                std::thread one(run, std::ref(*first), a), two(run, std::ref(*second), b);
                one.join();
                two.join();
                // Closed after both joins and before the counts are read.
                first->CloseTables();
                second->CloseTables();
                EXPECT_EQ(errors, QStringList{}) << what;
                // Exactly the statement's rows, not twice as many: the second staging added no
                // copy of the first's rows.
                EXPECT_EQ(count("SELECT COUNT(*) FROM IMPORT WHERE ACCOUNTID = ?"), s.rows) << what;

                // Every row gets C1 so posting takes all of them.
                db->execute("UPDATE IMPORT SET CATID = 'C1', CATEGORY = 'Other' WHERE ACCOUNTID = ?", {Acc});
                auto poster = module();
                // A fresh module posts; saved must equal the rows staged, for example 6 for the
                // QIF.
                EXPECT_EQ(PostImportedStatement(*poster, Acc, importFolder()).saved, s.rows) << what;
                poster->CloseTables();
                EXPECT_EQ(count("SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID = ?"), s.rows) << what;
                const auto balance = db->rows("SELECT ENDBALANCE, (SELECT SUM(AMOUNT) FROM PERSONAL WHERE ACCOUNTID = ?) "
                                              "FROM ACCOUNTS WHERE ACCOUNTID = ?",
                                              {Acc, Acc});
                // The stored end balance and the sum of the posted amounts must both equal the
                // statement's sum.
                EXPECT_EQ(balance[0][0].value<Money>().toFixed(2), QLatin1String(s.sum)) << what;
                EXPECT_EQ(balance[0][1].value<Money>().toFixed(2), QLatin1String(s.sum)) << what;
            }
        }
    }
}

// Rows of one file staged twice by an earlier build: posting takes each row
// of the file once, the two identical rows of one day included.
TEST_F(StagingRace, PostingTakesEachRowOfTheFileOnce) {
    for (const Statement &s : Statements) {
        db->execute("DELETE FROM IMPORT");
        db->execute("DELETE FROM PERSONAL");
        const QString desktopFile = place(s.file);
        auto dm = module();
        // Stages once through the desktop reader. The loop below then copies every staged row
        // under new IDs TWICE0, TWICE1 and so on, so IMPORT holds 2 × s.rows.
        TStatementFileReader(*dm, Acc).reload(desktopFile);
        const auto staged = db->rows("SELECT MDATE, PAYEE, MEMO, TAG, AMOUNT, NUM FROM IMPORT WHERE ACCOUNTID = ?", {Acc});
        ASSERT_EQ(staged.size(), s.rows) << s.file;
        // n++ in the argument list numbers the copies from 0 upward.
        int n = 0;
        for (const QVariantList &r : staged)
            db->execute("INSERT INTO IMPORT (IMPORTID, ACCOUNTID, MDATE, PAYEE, MEMO, TAG, AMOUNT, NUM, DUPLICATE) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)",
                        {QStringLiteral("TWICE%1").arg(n++), Acc, r[0], r[1], r[2], r[3], r[4], r[5]});
        db->execute("UPDATE IMPORT SET CATID = 'C1', CATEGORY = 'Other' WHERE ACCOUNTID = ?", {Acc});
        // Posting saves s.rows and counts the other s.rows as duplicates. For the QIF, 12 staged
        // rows give 6 saved and 6 duplicates, with its two identical rows of one day still posted
        // as two.
        const TImportPostCounts c = PostImportedStatement(*dm, Acc, importFolder());
        EXPECT_EQ(c.saved, s.rows) << s.file;
        EXPECT_EQ(c.duplicates, s.rows) << s.file;
        EXPECT_EQ(count("SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID = ?"), s.rows) << s.file;
        dm->CloseTables();
    }
}

namespace {

// A post of the account's staging as each program makes it: the desktop's
// Step 2, the web's Save (one framed unit of work).
int post(TDM &dm, Program p, const QString &importFolder) {
    // The desktop path returns PostImportedStatement's saved count. The web path runs
    // PostStagedRows inside one database transaction on the module's connection and returns its
    // saved count.
    if (p == Program::Desktop) return int(PostImportedStatement(dm, Acc, importFolder).saved);
    return int(kv::db::runInTransaction(dm.IBDatabase1, [&] { return PostStagedRows(dm, Acc, 1); }).saved);
}

} // namespace

// Two posts of one staging, the second reading and locking while the first
// holds the account: the statement is posted once, and the balance is the
// statement's.
TEST_F(StagingRace, TwoPostsOfOneStagingPostItOnce) {
    // The QIF: 6 rows summing to 2010.91.
    const Statement &s = Statements[0];
    const QString desktopFile = place(s.file);
    const std::pair<Program, Program> pairs[] = {
        {Program::Web, Program::Web}, {Program::Web, Program::Desktop}, {Program::Desktop, Program::Desktop}};
    // Six rounds go through the three pairs twice.
    for (int round = 0; round < 6; ++round) {
        const auto &[a, b] = pairs[round % 3];
        const std::string what = std::string(a == Program::Web ? "web" : "desktop") + (b == Program::Web ? "+web" : "+desktop") +
                                 " round " + std::to_string(round);
        db->execute("DELETE FROM IMPORT");
        db->execute("DELETE FROM PERSONAL");
        db->execute("UPDATE ACCOUNTS SET ENDBALANCE = 0");
        auto stager = module();
        // Staged and categorised once before either post starts, so both posts face the same rows.
        TStatementFileReader(*stager, Acc).reload(desktopFile);
        stager->CloseTables();
        db->execute("UPDATE IMPORT SET CATID = 'C1', CATEGORY = 'Other' WHERE ACCOUNTID = ?", {Acc});

        auto first = module(), second = module();
        // A slot keeps its -1 if its post throws, which also spoils the sum check.
        int saved[2] = {-1, -1};
        QStringList errors;
        std::mutex m;
        // Each thread writes only its own saved slot; the error list is shared, so it is appended
        // under m.
        auto run = [&](TDM &dm, Program p, int &n) {
            try {
                n = post(dm, p, importFolder());
            } catch (const std::exception &e) {
                std::lock_guard<std::mutex> lock(m);
                errors << QString::fromUtf8(e.what());
            }
        };
        {
            // The jthreads are declared after the barrier, so they are joined when the block ends,
            // before the barrier is destroyed and before the tables are closed.
            kv::test::FirstLockBarrier barrier(2);
            std::jthread one([&] { barrier.run([&] { run(*first, a, saved[0]); }); });
            std::jthread two([&] { barrier.run([&] { run(*second, b, saved[1]); }); });
        }
        first->CloseTables();
        second->CloseTables();
        EXPECT_EQ(errors, QStringList{}) << what;
        // Together the two posts save exactly the statement's 6 rows, never more.
        EXPECT_EQ(saved[0] + saved[1], s.rows) << what;
        EXPECT_EQ(count("SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID = ?"), s.rows) << what;
        // The staging is used up, with no row left to post again.
        EXPECT_EQ(count("SELECT COUNT(*) FROM IMPORT WHERE ACCOUNTID = ?"), 0) << what;
        EXPECT_EQ(db->scalar("SELECT ENDBALANCE FROM ACCOUNTS WHERE ACCOUNTID = ?", {Acc}).value<Money>().toFixed(2),
                  QLatin1String(s.sum))
            << what;
    }
}

// A post of one statement while the desktop imports another file over it,
// each reading and locking while the other holds the account:
// either the whole statement is posted and the new file staged after it, or
// nothing of it is posted and the new file stays staged, unposted (its rows
// have no category yet).
TEST_F(StagingRace, APostAndANewStagingLeaveOneWholeStatementAndTheNewFile) {
    // Each round stages and categorises the QIF; the concurrent import brings in the OFX copied
    // into Downloads.
    const QString oldFile = place(Statements[0].file);
    const QString newFile = folder + QStringLiteral("/Downloads/statement-race.ofx");
    QFile::copy(QStringLiteral(KV_TEST_DATA "/statement-race.ofx"), newFile);
    for (int round = 0; round < 4; ++round) {
        db->execute("DELETE FROM IMPORT");
        db->execute("DELETE FROM PERSONAL");
        db->execute("UPDATE ACCOUNTS SET ENDBALANCE = 0");
        auto stager = module();
        TStatementFileReader(*stager, Acc).reload(oldFile);
        stager->CloseTables();
        db->execute("UPDATE IMPORT SET CATID = 'C1', CATEGORY = 'Other' WHERE ACCOUNTID = ?", {Acc});

        auto poster = module(), importer = module();
        QStringList errors;
        std::mutex m;
        auto guarded = [&](const std::function<void()> &work) {
            try {
                work();
            } catch (const std::exception &e) {
                std::lock_guard<std::mutex> lock(m);
                errors << QString::fromUtf8(e.what());
            }
        };
        // The desktop's Import of a file: the old staging goes and the new
        // file's rows come, under the account's lock.
        auto import = [&] {
            guarded([&] {
                // Runs on the importer's own connection. Deleting the old staging and reloading
                // the new file both happen inside one StageUnderAccountLock call.
                kv::db::Connection &c = importer->IBDatabase1;
                StageUnderAccountLock(c, Acc, [&] {
                    c.execute("DELETE FROM IMPORT WHERE ACCOUNTID = ?", {Acc});
                    TStatementFileReader(*importer, Acc).reload(newFile);
                });
            });
        };
        // The web's Save of the categorised QIF staging.
        auto save = [&] { guarded([&] { post(*poster, Program::Web, importFolder()); }); };
        {
            kv::test::FirstLockBarrier barrier(2);
            std::jthread one([&] { barrier.run(save); });
            std::jthread two([&] { barrier.run(import); });
        }
        poster->CloseTables();
        importer->CloseTables();
        EXPECT_EQ(errors, QStringList{}) << "round " << round;
        const int posted = count("SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID = ?");
        // Either all 6 of the QIF rows were posted or none were.
        EXPECT_TRUE(posted == 0 || posted == Statements[0].rows) << "round " << round << ": " << posted;
        // The OFX's 4 rows are staged either way, and none carries a category because nothing
        // categorised them.
        EXPECT_EQ(count("SELECT COUNT(*) FROM IMPORT WHERE ACCOUNTID = ?"), Statements[1].rows) << "round " << round;
        EXPECT_EQ(count("SELECT COUNT(*) FROM IMPORT WHERE ACCOUNTID = ? AND CATID IS NOT NULL AND CATID <> ''"), 0)
            << "round " << round;
        // COALESCE gives 0 when nothing was posted, so an untouched balance of 0 still matches.
        const auto balance = db->rows("SELECT ENDBALANCE, (SELECT COALESCE(SUM(AMOUNT), 0) FROM PERSONAL WHERE ACCOUNTID = ?) "
                                      "FROM ACCOUNTS WHERE ACCOUNTID = ?",
                                      {Acc, Acc});
        EXPECT_EQ(balance[0][0].value<Money>(), balance[0][1].value<Money>()) << "round " << round;
    }
}

// A post of a statement whose rows name another account's transfer
// category, while that account is deleted, each reading and locking while
// the other holds its lock: no register row is left naming the gone
// category, and the statement is posted whole (before the delete) or not at
// all (its rows left staged, uncategorised), never in part.
TEST_F(StagingRace, APostAndTheDeleteOfANamedAccountLeaveNoRowNamingAGoneCategory) {
    const QString savings = QStringLiteral("ACC000000000000002");
    // 300 rows of -1 each, so a whole post moves the balance by -300.
    constexpr int Rows = 300;
    for (int round = 0; round < 8; ++round) {
        // Even rounds use the web post, odd rounds the desktop's.
        const Program p = round % 2 == 0 ? Program::Web : Program::Desktop;
        const std::string what = std::string(p == Program::Web ? "web" : "desktop") + " round " + std::to_string(round);
        db->execute("DELETE FROM IMPORT");
        db->execute("DELETE FROM PERSONAL");
        // Removes the previous round's CT, so the insert below can add it again.
        db->execute("DELETE FROM CATEGORY WHERE CATID = 'CT'");
        db->execute("UPDATE ACCOUNTS SET ENDBALANCE = 0");
        db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED) VALUES (?, 'Savings', 'Bank', 0, 0)",
                    {savings});
        db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('CT', '[Savings]', '[Savings]', "
                    "'Transfers', 0)");
        {
            kv::db::TransactionScope tx(*db);
            // All rows are inserted in one transaction and committed together. Their IMPORTIDs are
            // zero-padded to five digits (I00000 to I00299), and each has its own NUM.
            for (int i = 0; i < Rows; ++i)
                db->execute("INSERT INTO IMPORT (IMPORTID, ACCOUNTID, MDATE, PAYEE, AMOUNT, NUM, DUPLICATE, CATID, CATEGORY) "
                            "VALUES (?, ?, ?, 'To savings', -1, ?, 0, 'CT', '[Savings]')",
                            {QStringLiteral("I%1").arg(i, 5, 10, QChar(u'0')), Acc, QDateTime(QDate(2024, 5, 1), QTime()),
                             QStringLiteral("T%1").arg(i)});
            tx.commit();
        }
        auto poster = module(), deleter = module();
        QStringList errors;
        std::mutex m;
        auto guarded = [&](const std::function<void()> &work) {
            try {
                work();
            } catch (const std::exception &e) {
                std::lock_guard<std::mutex> lock(m);
                errors << QString::fromUtf8(e.what());
            }
        };
        // Set by the deleter's thread and read only after the block has joined it.
        bool deleted = false;
        {
            kv::test::FirstLockBarrier barrier(2);
            std::jthread one([&] { barrier.run([&] { guarded([&] { post(*poster, p, importFolder()); }); }); });
            std::jthread two([&] { barrier.run([&] { guarded([&] { deleted = DeleteAccountWithRows(*deleter, savings); }); }); });
        }
        poster->CloseTables();
        deleter->CloseTables();
        EXPECT_EQ(errors, QStringList{}) << what;
        EXPECT_TRUE(deleted) << what;
        // Counts register rows whose CATID names no live category; a NULL DELETED counts as live.
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM PERSONAL P WHERE COALESCE(P.CATID, '') <> '' AND NOT EXISTS "
                             "(SELECT 1 FROM CATEGORY C WHERE C.CATID = P.CATID AND COALESCE(C.DELETED, 0) = 0)")
                      .toInt(),
                  0)
            << what;
        const int posted = count("SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID = ?");
        // The post is all or nothing: 0 or 300 rows.
        EXPECT_TRUE(posted == 0 || posted == Rows) << what << ": " << posted;
        // Whatever was not posted stays staged.
        EXPECT_EQ(count("SELECT COUNT(*) FROM IMPORT WHERE ACCOUNTID = ?"), Rows - posted) << what;
        // No staged row still names a category. Rows with a NULL CATID do not satisfy <> '', so
        // they are not counted here.
        EXPECT_EQ(count("SELECT COUNT(*) FROM IMPORT WHERE ACCOUNTID = ? AND CATID <> ''"), 0) << what;
        const auto balance = db->rows("SELECT ENDBALANCE, (SELECT COALESCE(SUM(AMOUNT), 0) FROM PERSONAL WHERE ACCOUNTID = ?) "
                                      "FROM ACCOUNTS WHERE ACCOUNTID = ?",
                                      {Acc, Acc});
        // The stored balance equals the register's sum, which is 0 when nothing was posted.
        EXPECT_EQ(balance[0][0].value<Money>(), balance[0][1].value<Money>()) << what;
    }
}
