// An account deleted through the web host on 127.0.0.1 while other sessions
// write into it: new transactions saved into it, a transaction moved into it,
// its statement staged by the web and by the desktop's reader. Every writer
// locks the account's row before it writes and the delete locks it first, so
// no row of a deleted account stays in PERSONAL, PERSONALSPLIT or IMPORT,
// and every account's end balance is the sum of its rows.
#include "HostFixture.h"

#include "DataSet.h"
#include "data/Datamod.h"
#include "finance/StatementFile.h"

#include <barrier>
#include <chrono>
#include <thread>

using kv::test::HostFixture;
using kv::test::Reply;

namespace {

// Uses the fixture's web host and its data files as they are. The test adds no setup of its own.
class AccountDeleteRace : public HostFixture {};

// Joins the fields of each row with '|'. A result equal to an empty list means the query returned
// no rows.
QStringList column(kv::db::Connection &db, const QString &sql) {
    QStringList out;
    for (const QVariantList &r : db.rows(sql)) {
        QStringList fields;
        for (const QVariant &v : r) fields << kv::db::valueToString(v);
        out << fields.join(u'|');
    }
    return out;
}

// Row i gets day i % 28 + 1 of March and the amount -(i + 1).25. For example, i = 0 gives 3/1/2024
// and -1.25, and i = 28 wraps back to day 1.
QByteArray statement(int rows) {
    QByteArray qif("!Type:Bank\n");
    for (int i = 0; i < rows; ++i)
        qif += QStringLiteral("D3/%1/2024\nT-%2.25\nPShop %3\n^\n").arg(i % 28 + 1).arg(i + 1).arg(i).toUtf8();
    return qif;
}

void write(const QString &path, const QByteArray &data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

TEST_F(AccountDeleteRace, NothingStaysInAnAccountDeletedWhileWrittenTo) {
    const QString dataFile = GetAddrBooksPath() + QStringLiteral("other/DATA.FDB");
    auto db = kv::test::connectTo(dataFile);
    // DELC1 is the category every posting uses. DELKEEP is the account that survives every round
    // and holds the row that gets moved.
    db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('DELC1', 'Race', 'Fuel', 'Expenses', 0)");
    db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED) VALUES ('DELKEEP', 'Kept', 'Checking', 0, 0)");

    // Four separate logons, so each of the four web calls runs in its own session.
    const std::string saver = logon("other", "admin", "pw");
    const std::string mover = logon("other", "admin", "pw");
    const std::string stager = logon("other", "admin", "pw");
    const std::string deleter = logon("other", "admin", "pw");
    const QByteArray qif = statement(150);

    constexpr int Rounds = 6;
    QStringList unexpected;
    for (int round = 0; round < Rounds; ++round) {
        const QString acc = QStringLiteral("DELACC%1").arg(round);
        const std::string account = acc.toStdString();
        const QString moved = QStringLiteral("delmove-%1").arg(round);
        db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED) VALUES (?, ?, 'Checking', 0, 0)",
                    {acc, QStringLiteral("Going %1").arg(round)});
        // The row is inserted and DELKEEP's balance is lowered by the same 30, so the end-balance
        // check holds before the move.
        db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, TRANSDATE, PAYEE, AMOUNT, CATID, CATEGORY, DIRTY, DELETED) VALUES "
                    "('DELKEEP', ?, DATE '2024-03-05', 'Garage', -30, 'DELC1', 'Fuel', 0, 0)",
                    {moved});
        db->execute("UPDATE ACCOUNTS SET ENDBALANCE = ENDBALANCE - 30 WHERE ACCOUNTID = 'DELKEEP'");
        // The web staging reads the statement from the account's ImportFiles/<id>/final folder.
        // The desktop reader gets its own copy of the same file.
        write(GetAddrBooksPath() + QStringLiteral("other/ImportFiles/") + acc + QStringLiteral("/final/bank.qif"), qif);
        const QString desktopFile = root->file(QStringLiteral("Downloads/bank-%1.qif").arg(round));
        write(desktopFile, qif);

        // A barrier of five: all the writers and the delete are released at the same moment.
        std::barrier start(5);
        std::vector<Reply> saves(4);
        Reply move, staged, deleted;
        QString desktopError;
        std::thread saving([&] {
            start.arrive_and_wait();
            for (Reply &r : saves)
                r = call("PostTransaction",
                         {{"DataFromPath", "other"}, {"transdate", "03/05/2024"}, {"accounttype", account}, {"transid", "new"},
                          {"catid", "DELC1"}, {"amountout", "10"}, {"PAYEE", "Station"}},
                         saver);
        });
        std::thread moving([&] {
            start.arrive_and_wait();
            // The move starts 0, 4 or 8 ms after the others, depending on the round.
            std::this_thread::sleep_for(std::chrono::milliseconds(round % 3 * 4));
            move = call("PostTransaction",
                        {{"DataFromPath", "other"}, {"transdate", "03/05/2024"}, {"accounttype", account},
                         {"transid", moved.toStdString()}, {"catid", "DELC1"}, {"amountout", "30"}, {"PAYEE", "Garage"}},
                        mover);
        });
        std::thread webStaging([&] {
            start.arrive_and_wait();
            staged = call("PadGetImportTransactions",
                          {{"DataFromPath", "other"}, {"View", ""}, {"accountid", account}, {"MyFrmVars", ""}, {"ShowTrans", "all"}},
                          stager);
        });
        std::thread desktopStaging([&] {
            start.arrive_and_wait();
            // The desktop reader opens its own connection. Its exception is caught and stored
            // rather than allowed to leave the thread.
            TDM dm;
            SetParams(dm.IBDatabase1, dataFile);
            try {
                TStatementFileReader(dm, acc).reload(desktopFile);
            } catch (const std::exception &e) {
                desktopError = QString::fromUtf8(e.what());
            }
            dm.CloseTables();
        });
        std::thread deleting([&] {
            start.arrive_and_wait();
            // The delete meets the writers at another point each round.
            std::this_thread::sleep_for(std::chrono::milliseconds(round * 5));
            deleted = call("DeleteBank", {{"DataFromPath", "other"}, {"accountid", account}, {"verifydelete", ""}}, deleter);
        });
        for (std::thread *t : {&saving, &moving, &webStaging, &desktopStaging, &deleting}) t->join();

        // The delete succeeds every round, whatever state the writers are in when it runs.
        EXPECT_EQ(deleted.status, 200) << deleted.body;
        EXPECT_EQ(deleted.body, QStringLiteral("<font color=#00cc00>Going %1 has been deleted</font></br>").arg(round).toStdString());
        for (const Reply *r : {&saves[0], &saves[1], &saves[2], &saves[3], &move}) {
            // Saved before the delete, or refused after it in plain words.
            if (r->status != 200 || (r->body != "Post success" && r->body != "Error: The account no longer exists; nothing was saved"))
                unexpected << QString::number(r->status) + u' ' + QString::fromStdString(r->body);
        }
        // Staged before the delete, or refused after it in plain words: the
        // staging checks the account before it starts and again under its lock.
        const auto refusedAsGone = [&](const std::string &body) {
            // A refusal counts as expected only if it names the account and uses one of the known
            // wordings.
            if (body.find(account) == std::string::npos) return false;
            for (const char *words : {"no longer exists; nothing was staged", "does not exist; nothing was staged", "There is no account"})
                if (body.find(words) != std::string::npos) return true;
            return false;
        };
        if (staged.status != 200 && !refusedAsGone(staged.body))
            unexpected << QString::number(staged.status) + u' ' + QString::fromStdString(staged.body);
        // The desktop reader may only fail with a message about the account not existing.
        if (!desktopError.isEmpty() && !desktopError.contains(QLatin1String("exist")))
            unexpected << QStringLiteral("desktop: ") + desktopError;
    }
    EXPECT_EQ(unexpected, QStringList{});

    // No table may keep a row whose ACCOUNTID has no ACCOUNTS row.
    for (const char *table : {"PERSONAL", "PERSONALSPLIT", "IMPORT"})
        EXPECT_EQ(column(*db, QStringLiteral("SELECT ACCOUNTID, COUNT(*) FROM %1 T WHERE NOT EXISTS "
                                             "(SELECT 1 FROM ACCOUNTS A WHERE A.ACCOUNTID = T.ACCOUNTID) GROUP BY 1")
                                  .arg(QLatin1String(table))),
                  QStringList{})
            << table;
    EXPECT_EQ(column(*db, "SELECT ACCOUNTID FROM ACCOUNTS WHERE ACCOUNTID STARTING WITH 'DELACC'"), QStringList{});
    // IS DISTINCT FROM also flags an end balance that is NULL. COALESCE makes an account with no
    // rows count as a sum of 0.
    EXPECT_EQ(column(*db, "SELECT ACCOUNTID, ENDBALANCE FROM ACCOUNTS A WHERE ENDBALANCE IS DISTINCT FROM "
                          "(SELECT COALESCE(SUM(AMOUNT), 0) FROM PERSONAL P WHERE P.ACCOUNTID = A.ACCOUNTID AND "
                          "(P.DELETED IS NULL OR P.DELETED <> 1))"),
              QStringList{});
}
