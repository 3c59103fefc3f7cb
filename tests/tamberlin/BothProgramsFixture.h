/*
 * Builds one data folder, "Home" under GetAddrBooksPath(), with a seeded database that holds the
 * bank account Acc and category C1. The file is opened twice: db for direct SQL checks and dm for
 * the program code. A test stages a statement through desktopStage (a file under Downloads, the
 * reader, then RunImportRules) or through webStage (one file alone in the final import folder,
 * then StageImportTransactionsReport). It then posts through desktopPost or webPost, and both
 * first give C1 to rows with a blank category. stagedRows, rowsOf and registerRows read the
 * results back through db.
 */
#pragma once
// One data file and one account that both programs import statements into:
// the desktop's reader, rule run and posting, and the web's staging and save,
// on a real embedded database.
#include "DBFuncs.h"
#include "Transaction.h"
#include "data/Datamod.h"
#include "data/Funcs.h"
#include "finance/ImportPosting.h"
#include "finance/ImportRules.h"
#include "finance/ImportStaging.h"
#include "finance/StatementFile.h"
#include "finance/StatementMatch.h"
#include "finance/StatementStaging.h"
#include "TestSupport.h"
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <functional>

using kv::Money;


// The one account id shared by SetUp, both staging paths, the posting calls and every query.
const QString Acc = QStringLiteral("ACC000000000000001");

// Reads a test data file by name from KV_TEST_DATA. A failed open is recorded as a non-fatal
// failure, so the test goes on with whatever readAll returns.
inline QByteArray fixture(const char *name) {
    QFile f(QStringLiteral(KV_TEST_DATA "/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

class BothPrograms : public ::testing::Test {
protected:
    // The database is created and seeded before dm's connection is pointed at it, so dm sees Acc
    // and C1.
    void SetUp() override {
        folder = GetAddrBooksPath() + QStringLiteral("Home");
        kv::test::makeDatabase(folder + QStringLiteral("/DATA.FDB"), {QStringLiteral("data"), QStringLiteral("data-seed")});
        db = kv::test::connectTo(folder + QStringLiteral("/DATA.FDB"));
        db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, DELETED) VALUES (?, 'Checking', 'Bank', 0)", {Acc});
        db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('C1', 'Misc', 'Other', "
                    "'Expenses', 0)");
        dm = std::make_unique<TDM>();
        SetParams(dm->IBDatabase1, folder + QStringLiteral("/DATA.FDB"));
    }
    void TearDown() override {
        // dm's tables are closed before dm, and then db, are released. The null check covers a
        // SetUp that stopped before dm was made.
        if (dm) dm->CloseTables();
        dm.reset();
        db.reset();
    }
    // The web path reads from here, and desktopPost hands the same folder to
    // PostImportedStatement.
    QString importFolder() { return folder + QStringLiteral("/ImportFiles/") + Acc + QStringLiteral("/final"); }
    // Creates the parent folders first and returns the path, so a call can be passed straight on.
    QString put(const QString &path, const QByteArray &data) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }
    // The statement read by one program: rows staged, of them duplicates.
    struct Staged {
        int staged = 0, duplicates = 0;
    };
    // The counts are the reader's, taken before RunImportRules works on the staged rows.
    Staged desktopStage(const QString &name, const QByteArray &data) {
        const TStatementFileResult r =
            TStatementFileReader(*dm, Acc).reload(put(folder + QStringLiteral("/Downloads/") + name, data));
        RunImportRules(*dm, Acc);
        return {r.staged, r.duplicates};
    }
    Staged webStage(const QString &name, const QByteArray &data) {
        // Emptying the folder first leaves only this file to stage, so a second call does not pick
        // up the first file again.
        QDir(importFolder()).removeRecursively();
        put(importFolder() + u'/' + name, data);
        const TStagingReport r = StageImportTransactionsReport(*dm, QStringLiteral("Home"), Acc);
        return {r.staged, r.duplicates};
    }
    // Every new row gets a category, then the program posts: the rows saved.
    qint64 desktopPost() {
        categoriseAll();
        return PostImportedStatement(*dm, Acc, importFolder()).saved;
    }
    qint64 webPost() {
        categoriseAll();
        // Posting runs inside a transaction on dm's database, and the saved count is read from its
        // result.
        return kv::db::runInTransaction(dm->IBDatabase1, [&] { return PostStagedRows(*dm, Acc, 1); }).saved;
    }
    // Only rows with a NULL or blank CATID are filled, so categories already set by the import
    // rules stay.
    void categoriseAll() {
        db->execute("UPDATE IMPORT SET CATID = 'C1', CATEGORY = 'Other' WHERE ACCOUNTID = ? AND "
                    "(CATID IS NULL OR TRIM(CATID) = '')",
                    {Acc});
    }
    // date|amount|payee|memo of the staged rows.
    QStringList stagedRows() {
        // Rows are sorted on all four columns, so the list does not depend on insert order.
        // Amounts are fixed to two decimals.
        QStringList out;
        for (const auto &r : db->rows("SELECT CAST(MDATE AS DATE), AMOUNT, PAYEE, MEMO FROM IMPORT WHERE ACCOUNTID = ? "
                                      "ORDER BY 1, 2, 3, 4",
                                      {Acc}))
            out << QStringLiteral("%1|%2|%3|%4")
                       .arg(kv::db::valueToString(r[0]), r[1].value<Money>().toFixed(2), kv::db::valueToString(r[2]),
                            kv::db::valueToString(r[3]));
        return out;
    }
    // Runs any query and joins the fields of each row with |.
    QStringList rowsOf(const char *sql) {
        QStringList out;
        for (const auto &r : db->rows(QLatin1String(sql))) {
            QStringList fields;
            for (const QVariant &v : r) fields << kv::db::valueToString(v);
            out << fields.join(u'|');
        }
        return out;
    }
    int registerRows() { return db->scalar("SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID = ?", {Acc}).toInt(); }

    // Declared first, so it is destroyed after dm, db and folder.
    kv::test::TempRoot root;
    QString folder;
    std::unique_ptr<kv::db::Connection> db;
    std::unique_ptr<TDM> dm;
};

