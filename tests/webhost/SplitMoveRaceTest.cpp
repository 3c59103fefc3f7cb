// Two logged-on sessions through the web host on 127.0.0.1: one adds four
// split lines to a transaction while the other moves the transaction to
// another account. Every line answered as saved goes with its transaction;
// none is left behind in the account it left, and each account's end
// balance is the sum of its rows.
#include "HostFixture.h"

#include "DataSet.h"

#include <QSet>
#include <barrier>
#include <chrono>
#include <thread>

using kv::test::HostFixture;
using kv::test::Reply;

namespace {

class SplitMoveRace : public HostFixture {};

QStringList column(kv::db::Connection &db, const QString &sql) {
    QStringList out;
    for (const QVariantList &r : db.rows(sql)) {
        QStringList fields;
        for (const QVariant &v : r) fields << kv::db::valueToString(v);
        out << fields.join(u'|');
    }
    return out;
}

} // namespace

TEST_F(SplitMoveRace, LinesAddedWhileTheTransactionMovesGoWithIt) {
    const QString file = GetAddrBooksPath() + QStringLiteral("other/DATA.FDB");
    auto db = kv::test::connectTo(file);
    db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('RACEC1', 'Race', 'Groceries', 'Expenses', 0)");
    db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED) VALUES ('RACEA1', 'Everyday', 'Checking', 0, 0)");
    db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED) VALUES ('RACEA2', 'Visa', 'CCard', 0, 0)");

    const std::string adder = logon("other", "admin", "pw");
    const std::string mover = logon("other", "admin", "pw");
    ASSERT_NE(adder, mover);

    constexpr int Rounds = 16;
    QStringList saved, unexpected;
    for (int round = 0; round < Rounds; ++round) {
        const QString t = QStringLiteral("race-%1").arg(round);
        db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, TRANSDATE, PAYEE, AMOUNT, CATID, CATEGORY, DIRTY, DELETED) VALUES "
                    "('RACEA1', ?, DATE '2024-03-05', 'Shop', -100, '--split--', '--split--', 0, 0)",
                    {t});
        db->execute("UPDATE ACCOUNTS SET ENDBALANCE = ENDBALANCE - 100 WHERE ACCOUNTID = 'RACEA1'");
        std::barrier start(2);
        std::vector<Reply> lines(4);
        Reply moved;
        std::thread adding([&] {
            start.arrive_and_wait();
            for (Reply &r : lines)
                r = call("SetSplitItem",
                         {{"DataFromPath", "other"}, {"accountid", "RACEA1"}, {"transid", t.toStdString()}, {"splitid", "new"},
                          {"payee", "Shop"}, {"memo", ""}, {"amount", "-25"}, {"chosen-select", "RACEC1"}},
                         adder);
        });
        std::thread moving([&] {
            start.arrive_and_wait();
            // The move meets the adder at another of its four lines each round.
            std::this_thread::sleep_for(std::chrono::milliseconds(round % 4 * 3));
            // Moved by the phone form.
            moved = call("MobSetDialog",
                         {{"DataFromPath", "other"}, {"HTMLFile", "Budget\\EditTransaction.htm"},
                          {"MyVars", "personal_trans_id=" + t.toStdString() + "\xC3\xBFpersonal_accountid=RACEA2\xC3\xBF"}},
                         mover);
        });
        adding.join();
        moving.join();
        EXPECT_EQ(moved.status, 200) << moved.body;
        EXPECT_EQ(moved.body, "<html><body>done</body></html>") << "round " << round;
        for (const Reply &r : lines) {
            const QString body = QString::fromStdString(r.body);
            EXPECT_EQ(r.status, 200) << r.body;
            const QStringList fields = body.split(u'|');
            // Saved before the move, or refused after it.
            if (fields.size() == 7 && fields[0] == "RACEA1" && fields[1] == t) saved << fields[2];
            else if (body != "Error: the transaction does not exist; nothing was saved") unexpected << body;
        }
    }
    EXPECT_EQ(unexpected, QStringList{});
    EXPECT_FALSE(saved.isEmpty());

    // Every saved line is with its transaction in the account it went to.
    const QStringList kept = column(*db, "SELECT S.SPLITID FROM PERSONALSPLIT S JOIN PERSONAL P "
                                         "ON P.ACCOUNTID = S.ACCOUNTID AND P.TRANS_ID = S.TRANS_ID "
                                         "WHERE S.TRANS_ID STARTING WITH 'race-' AND S.ACCOUNTID = 'RACEA2'");
    EXPECT_EQ(QSet<QString>(kept.begin(), kept.end()), QSet<QString>(saved.begin(), saved.end()));
    EXPECT_EQ(column(*db, "SELECT S.ACCOUNTID, S.TRANS_ID, S.SPLITID FROM PERSONALSPLIT S WHERE S.TRANS_ID STARTING WITH 'race-' AND "
                          "NOT EXISTS (SELECT 1 FROM PERSONAL P WHERE P.ACCOUNTID = S.ACCOUNTID AND P.TRANS_ID = S.TRANS_ID)"),
              QStringList{});
    // Every end balance is its rows, and every moved split keeps the amount
    // it had: its lines never change it.
    EXPECT_EQ(column(*db, "SELECT ACCOUNTID, ENDBALANCE FROM ACCOUNTS A WHERE ACCOUNTID STARTING WITH 'RACEA' AND ENDBALANCE IS "
                          "DISTINCT FROM (SELECT COALESCE(SUM(AMOUNT), 0) FROM PERSONAL P WHERE P.ACCOUNTID = A.ACCOUNTID)"),
              QStringList{});
    EXPECT_EQ(column(*db, "SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID = 'RACEA1'"), QStringList{"0"});
    EXPECT_EQ(column(*db, "SELECT P.TRANS_ID FROM PERSONAL P WHERE P.TRANS_ID STARTING WITH 'race-' AND P.AMOUNT <> -100"),
              QStringList{});
}
