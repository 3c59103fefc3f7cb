// One statement file staged by two imports at once, each on its own
// connection: the desktop's reader and the web's staging, or two of one
// program. The second waits for the first under the account's lock and
// stages nothing twice; posting then writes the statement's rows once, and
// the balance is the statement's.
#include "DBFuncs.h"
#include "Transaction.h"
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

const QString Acc = QStringLiteral("ACC000000000000001");

enum class Program { Desktop, Web };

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
        folder = GetAddrBooksPath() + QStringLiteral("Home");
        file = folder + QStringLiteral("/DATA.FDB");
        kv::test::makeDatabase(file, {QStringLiteral("data"), QStringLiteral("data-seed")});
        db = kv::test::connectTo(file);
        db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED) VALUES (?, 'Checking', 'Bank', 0, 0)",
                    {Acc});
        db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('C1', 'Misc', 'Other', "
                    "'Expenses', 0)");
    }
    std::unique_ptr<TDM> module() {
        auto dm = std::make_unique<TDM>();
        SetParams(dm->IBDatabase1, file);
        return dm;
    }
    QString importFolder() { return folder + QStringLiteral("/ImportFiles/") + Acc + QStringLiteral("/final"); }
    // The statement where each program reads it: the web's import folder,
    // a download folder for the desktop.
    QString place(const char *name) {
        QFile in(QStringLiteral(KV_TEST_DATA "/") + QLatin1String(name));
        EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << name;
        const QByteArray data = in.readAll();
        QDir(importFolder()).removeRecursively();
        QString desktopFile;
        for (const QString &dir : {importFolder(), folder + QStringLiteral("/Downloads")}) {
            QDir().mkpath(dir);
            QFile out(dir + u'/' + QLatin1String(name));
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(data);
            desktopFile = out.fileName();
        }
        return desktopFile;
    }
    static void stage(TDM &dm, Program p, const QString &desktopFile) {
        if (p == Program::Desktop) TStatementFileReader(dm, Acc).reload(desktopFile);
        else StageImportTransactionsReport(dm, QStringLiteral("Home"), Acc);
    }
    int count(const char *sql) { return db->scalar(sql, {Acc}).toInt(); }

    kv::test::TempRoot root;
    QString folder, file;
    std::unique_ptr<kv::db::Connection> db;
};

} // namespace

TEST_F(StagingRace, OneStatementStagedOnceAndPostedOnce) {
    const std::pair<Program, Program> pairs[] = {
        {Program::Desktop, Program::Web}, {Program::Desktop, Program::Desktop}, {Program::Web, Program::Web}};
    constexpr int Rounds = 3;
    for (const Statement &s : Statements) {
        const QString desktopFile = place(s.file);
        for (const auto &[a, b] : pairs) {
            for (int round = 0; round < Rounds; ++round) {
                const std::string what = std::string(s.file) + (a == Program::Web ? " web" : " desktop") +
                                         (b == Program::Web ? "+web" : "+desktop") + " round " + std::to_string(round);
                db->execute("DELETE FROM IMPORT");
                db->execute("DELETE FROM PERSONAL");
                db->execute("UPDATE ACCOUNTS SET ENDBALANCE = 0");
                auto first = module(), second = module();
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
                std::thread one(run, std::ref(*first), a), two(run, std::ref(*second), b);
                one.join();
                two.join();
                first->CloseTables();
                second->CloseTables();
                EXPECT_EQ(errors, QStringList{}) << what;
                EXPECT_EQ(count("SELECT COUNT(*) FROM IMPORT WHERE ACCOUNTID = ?"), s.rows) << what;

                db->execute("UPDATE IMPORT SET CATID = 'C1', CATEGORY = 'Other' WHERE ACCOUNTID = ?", {Acc});
                auto poster = module();
                EXPECT_EQ(PostImportedStatement(*poster, Acc, importFolder()).saved, s.rows) << what;
                poster->CloseTables();
                EXPECT_EQ(count("SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID = ?"), s.rows) << what;
                const auto balance = db->rows("SELECT ENDBALANCE, (SELECT SUM(AMOUNT) FROM PERSONAL WHERE ACCOUNTID = ?) "
                                              "FROM ACCOUNTS WHERE ACCOUNTID = ?",
                                              {Acc, Acc});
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
        TStatementFileReader(*dm, Acc).reload(desktopFile);
        const auto staged = db->rows("SELECT MDATE, PAYEE, MEMO, TAG, AMOUNT, NUM FROM IMPORT WHERE ACCOUNTID = ?", {Acc});
        ASSERT_EQ(staged.size(), s.rows) << s.file;
        int n = 0;
        for (const QVariantList &r : staged)
            db->execute("INSERT INTO IMPORT (IMPORTID, ACCOUNTID, MDATE, PAYEE, MEMO, TAG, AMOUNT, NUM, DUPLICATE) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)",
                        {QStringLiteral("TWICE%1").arg(n++), Acc, r[0], r[1], r[2], r[3], r[4], r[5]});
        db->execute("UPDATE IMPORT SET CATID = 'C1', CATEGORY = 'Other' WHERE ACCOUNTID = ?", {Acc});
        const TImportPostCounts c = PostImportedStatement(*dm, Acc, importFolder());
        EXPECT_EQ(c.saved, s.rows) << s.file;
        EXPECT_EQ(c.duplicates, s.rows) << s.file;
        EXPECT_EQ(count("SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID = ?"), s.rows) << s.file;
        dm->CloseTables();
    }
}
