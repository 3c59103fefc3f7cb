// Writers that name a category, against the category list's Delete of that
// category, on one data file: each writer locks the category (after its
// accounts) before it reads it, and the delete locks it before it counts its
// uses, so that afterwards either the row or line is stored and the
// category kept, or the category is gone and the writer refused in words;
// never a row or line naming a category that no longer exists. The register
// row writer and the split editor's writer refuse a category that is not
// live; a split line always names a category.
#include "Connection.h"
#include "DBFuncs.h"
#include "PageTestText.h"
#include "Transaction.h"
#include "WebFixture.h"
#include "data/Datamod.h"
#include "data/Funcs.h"
#include "data/SplitLines.h"
#include "interface/uInterface.h"
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

using kv::pagetest::rowsOf;
using kv::pagetest::vars;
using kv::test::WebRoot;

namespace {

class CategoryLocks : public ::testing::Test {
protected:
    void SetUp() override {
        web.addDataFile(QStringLiteral("Shop"));
        file = GetAddrBooksPath() + QStringLiteral("Shop/DATA.FDB");
        db = web.dataFile(QStringLiteral("Shop"));
        db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED) VALUES ('A1', 'Everyday', 'Checking', 0, 0)");
        db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('C1', 'Food', 'Groceries', "
                    "'Expenses', 0)");
    }
    static QString call(const char *method, const QStringList &args) {
        TBudget b;
        return b.CallByName(QLatin1String(method), args);
    }
    void category(const QString &catId, const QString &name) {
        db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES (?, 'Fresh', ?, 'Expenses', 0)",
                    {catId, name});
    }
    // A split transaction of A1 (one line in C1) and a plain one.
    void transactions(const QString &split, const QString &plain) {
        db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, TRANSDATE, PAYEE, AMOUNT, CATID, CATEGORY, DIRTY, DELETED) "
                    "VALUES ('A1', ?, DATE '2024-03-05', 'Shop', -10, '--split--', '--split--', 0, 0)",
                    {split});
        db->execute("INSERT INTO PERSONALSPLIT (SPLITID, ACCOUNTID, TRANS_ID, TRANSDATE, AMOUNT, CATID, CATEGORY, DELETED) "
                    "VALUES (?, 'A1', ?, DATE '2024-03-05', -10, 'C1', 'Groceries', 0)",
                    {split + "-1", split});
        db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, TRANSDATE, PAYEE, AMOUNT, CATID, CATEGORY, DIRTY, DELETED) "
                    "VALUES ('A1', ?, DATE '2024-03-05', 'Shop', -10, 'C1', 'Groceries', 0, 0)",
                    {plain});
        db->execute("UPDATE ACCOUNTS SET ENDBALANCE = ENDBALANCE - 20 WHERE ACCOUNTID = 'A1'");
    }
    // Rows and lines whose CATID names no category row (coded ones aside).
    QStringList orphans() {
        QStringList found;
        for (const char *table : {"PERSONAL", "PERSONALSPLIT"})
            found += rowsOf(*db, QStringLiteral("SELECT '%1', TRANS_ID, CATID FROM %1 T WHERE COALESCE(T.CATID, '') <> '' AND "
                                                "T.CATID NOT STARTING WITH '--' AND NOT EXISTS (SELECT 1 FROM CATEGORY C "
                                                "WHERE C.CATID = T.CATID)")
                                     .arg(QLatin1String(table)));
        return found;
    }
    // The register's row writer: the data module's table of PERSONAL rows,
    // as the desktop register posts an edited row.
    void registerCategory(const QString &transId, const QString &catId) {
        TDM dm;
        SetParams(dm.IBDatabase1, file);
        try {
            kv::db::runInTransaction(dm.IBDatabase1, [&] {
                kv::db::Table &p = dm.TablePersonal;
                p.close();
                p.setFilter(QStringLiteral("TRANS_ID = ?"), {transId});
                p.setFiltered(true);
                p.open();
                p.edit();
                p.fieldByName(QStringLiteral("CATID")).setString(catId);
                p.fieldByName(QStringLiteral("CATEGORY")).setString(QStringLiteral("Picked"));
                p.post();
                p.close();
            });
        } catch (...) {
            dm.CloseTables();
            throw;
        }
        dm.CloseTables();
    }
    void splitEditorLine(const QString &transId, const QString &catId) {
        TDM dm;
        SetParams(dm.IBDatabase1, file);
        SaveSplitLines(dm, QStringLiteral("A1"), transId,
                       {{QString(), QDate(2024, 3, 5), QString(), QString(), catId, QStringLiteral("Picked"), QString(),
                         kv::Money::fromInt(-10)}});
        dm.CloseTables();
    }

    WebRoot web;
    QString file;
    std::unique_ptr<kv::db::Connection> db;
};

} // namespace

// A fresh category deleted by the category list while each writer names it,
// each of the two reading and locking while the other holds its first lock:
// the delete either deleted it (and the writer was refused in words) or
// found it in use (and the writer's row or line is stored); no row or line
// names a category that is gone.
TEST_F(CategoryLocks, ADeleteRacingAWriterNeverLeavesARowNamingAGoneCategory) {
    using Writer = std::function<void(const QString &catId, const QString &name, const QString &split, const QString &plain)>;
    const struct {
        const char *what;
        Writer write;
    } writers[] = {
        {"SaveTransaction",
         [](const QString &cat, const QString &, const QString &, const QString &) {
             call("SaveTransaction", {"Shop", vars({"transid=new", "accountid=A1", "chosen-select=" + cat, "AMOUNTOUT=5"})});
         }},
        {"PostTransaction",
         [](const QString &cat, const QString &, const QString &, const QString &) {
             const QString a = call("PostTransaction", {"Shop", vars({"transdate=03/05/2024", "accounttype=A1", "transid=new",
                                                                      "catid=" + cat, "amountout=5"}),
                                                        ""});
             if (a != "Post success") throw std::invalid_argument(a.toStdString());
         }},
        {"SetSplitItem",
         [](const QString &cat, const QString &, const QString &split, const QString &) {
             const QString a = call("SetSplitItem", {"Shop", vars({"accountid=A1", "transid=" + split, "splitid=new",
                                                                   "payee=Shop", "memo=", "amount=-5", "chosen-select=" + cat})});
             if (a.startsWith("Error")) throw std::invalid_argument(a.toStdString());
         }},
        {"PadSetItem",
         [](const QString &, const QString &name, const QString &split, const QString &) {
             const QString a = call("PadSetItem", {"Shop", vars({"accountid=A1", "transid=" + split, "splitid=new",
                                                                 "myamount=-5", "mymemo=",
                                                                 "chosen-select=" + name + " : Fresh (Expenses)"})});
             if (a != "saved") throw std::invalid_argument(a.toStdString());
         }},
        {"MobSetDialog",
         [](const QString &cat, const QString &, const QString &, const QString &plain) {
             call("MobSetDialog", {"Shop", "Budget\\EditTransaction.htm",
                                   vars({"personal_trans_id=" + plain, "personal_accountid=A1", "personal_amount=5",
                                         "personal_catid=" + cat}),
                                   "", "", "English", "", "", "", "U2", ""});
         }},
        {"register row", [this](const QString &cat, const QString &, const QString &, const QString &plain) { registerCategory(plain, cat); }},
        {"split editor", [this](const QString &cat, const QString &, const QString &split, const QString &) { splitEditorLine(split, cat); }},
    };
    int n = 0;
    for (const auto &w : writers)
        for (int round = 0; round < 4; ++round) {
            const QString cat = QStringLiteral("CNEW%1").arg(n), name = QStringLiteral("Fresh %1").arg(n);
            const QString split = QStringLiteral("split%1").arg(n), plain = QStringLiteral("plain%1").arg(n++);
            SCOPED_TRACE(std::string(w.what) + " " + cat.toStdString());
            category(cat, name);
            transactions(split, plain);

            QString failure, listed;
            {
                kv::test::FirstLockBarrier barrier(2);
                std::jthread writing([&] {
                    barrier.run([&] {
                        try {
                            w.write(cat, name, split, plain);
                        } catch (const std::exception &e) {
                            failure = QString::fromUtf8(e.what());
                        }
                    });
                });
                std::jthread deleting([&] {
                    barrier.run([&] { listed = call("PadGetCategoriesList", {"Shop", vars({"action=delete", "catid=" + cat})}); });
                });
            }
            const bool gone = rowsOf(*db, "SELECT COUNT(*) FROM CATEGORY WHERE CATID = ?", {cat}) == QStringList{"0"};
            const qint64 uses = rowsOf(*db, "SELECT (SELECT COUNT(*) FROM PERSONAL WHERE CATID = ?) + "
                                            "(SELECT COUNT(*) FROM PERSONALSPLIT WHERE CATID = ?) FROM RDB$DATABASE",
                                       {cat, cat})
                                    .value(0)
                                    .toLongLong();
            EXPECT_EQ(orphans(), QStringList{});
            if (gone) {
                EXPECT_EQ(uses, 0);
                EXPECT_TRUE(failure.contains(QLatin1String("categor"), Qt::CaseInsensitive)) << failure.toStdString();
            } else {
                EXPECT_EQ(failure, QString());
                EXPECT_GT(uses, 0);
                EXPECT_TRUE(listed.contains(QLatin1String("has not been deleted"))) << listed.toStdString();
            }
        }
}

// A category no live row of CATEGORY has (made up, or deleted) is refused by
// the register's row writer and the split editor's writer, in words, storing
// nothing; the web's split line without a category is refused too.
TEST_F(CategoryLocks, WritersRefuseACategoryThatIsNotLive) {
    transactions(QStringLiteral("S1"), QStringLiteral("P1"));
    db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('CDEL', 'Old', 'Gone', 'Expenses', 1)");
    const struct {
        const char *what;
        std::function<void()> write;
        const char *words;
    } cases[] = {
        {"register, made up", [this] { registerCategory("P1", "NOSUCH"); }, "The chosen category does not exist; nothing was saved"},
        {"register, deleted", [this] { registerCategory("P1", "CDEL"); }, "The chosen category does not exist; nothing was saved"},
        {"split editor, made up", [this] { splitEditorLine("S1", "NOSUCH"); }, "The chosen category does not exist (\"Picked\"); nothing was saved"},
        {"SetSplitItem, none",
         [] {
             const QString a = call("SetSplitItem", {"Shop", vars({"accountid=A1", "transid=S1", "splitid=new", "payee=Shop",
                                                                   "memo=", "amount=-5", "chosen-select="})});
             throw std::invalid_argument(a.toStdString());
         },
         "Error: choose a category for the split line; nothing was saved"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.write();
            ADD_FAILURE() << "stored";
        } catch (const std::exception &e) {
            EXPECT_STREQ(e.what(), c.words);
        }
        EXPECT_EQ(rowsOf(*db, "SELECT TRANS_ID, CATID FROM PERSONAL ORDER BY 1"), (QStringList{"P1|C1", "S1|--split--"}));
        EXPECT_EQ(rowsOf(*db, "SELECT SPLITID, CATID, CAST(AMOUNT AS VARCHAR(30)) FROM PERSONALSPLIT ORDER BY 1"), QStringList{"S1-1|C1|-10.00"});
    }
    // A live category is taken.
    registerCategory(QStringLiteral("P1"), QStringLiteral("C1"));
    EXPECT_EQ(orphans(), QStringList{});
}
