// One statement imported by both programs into one data file: the desktop's
// reader, rule run and posting, and the web's staging and save, on real
// embedded databases. What one program posted, the other finds in the
// register; a NUM computed from content never stands for a row.
#include "BothProgramsFixture.h"

namespace {

const char *const Fixtures[] = {"statement-lists-splits.qif", "statement-addresses.qif", "statement-latin1-memorized.qif"};

} // namespace

// Both programs stage a row alike: the file's payee stays the payee however
// long the memo.
TEST_F(BothPrograms, StageTheSamePayeeAndMemo) {
    for (const char *name : Fixtures) {
        desktopStage(QLatin1String(name), fixture(name));
        const QStringList desktop = stagedRows();
        db->execute("DELETE FROM IMPORT");
        webStage(QLatin1String(name), fixture(name));
        EXPECT_EQ(stagedRows(), desktop) << name;
        db->execute("DELETE FROM IMPORT");
    }
    webStage(QStringLiteral("a.qif"), fixture("statement-lists-splits.qif"));
    EXPECT_TRUE(stagedRows().contains("2020-02-14|32.00|Post Office|Money Back For A Damaged Parcel"));
}

// A statement posted by one program is all duplicates when the other stages
// it, in either order; posting it again adds nothing.
TEST_F(BothPrograms, WhatOneProgramPostedTheOtherFindsInTheRegister) {
    const int rows[] = {6, 3, 3};
    for (int i = 0; i < 3; ++i) {
        const char *name = Fixtures[i];
        for (const bool desktopFirst : {true, false}) {
            db->execute("DELETE FROM PERSONAL");
            db->execute("DELETE FROM IMPORT");
            const Staged first = desktopFirst ? desktopStage(QLatin1String(name), fixture(name))
                                              : webStage(QLatin1String(name), fixture(name));
            EXPECT_EQ(first.staged, rows[i]) << name;
            EXPECT_EQ(desktopFirst ? desktopPost() : webPost(), rows[i]) << name;
            const Staged second = desktopFirst ? webStage(QLatin1String(name), fixture(name))
                                               : desktopStage(QLatin1String(name), fixture(name));
            EXPECT_EQ(second.staged, rows[i]) << name << " desktop first " << desktopFirst;
            EXPECT_EQ(second.duplicates, rows[i]) << name << " desktop first " << desktopFirst;
            EXPECT_EQ(desktopFirst ? webPost() : desktopPost(), 0) << name;
            EXPECT_EQ(registerRows(), rows[i]) << name;
        }
    }
}

// Rows posted while the web took the longer of payee and memo for the payee
// still match, in both programs.
TEST_F(BothPrograms, RowsPostedWithTheMemoAsPayeeStillMatch) {
    for (const char *name : Fixtures) {
        db->execute("DELETE FROM PERSONAL");
        db->execute("DELETE FROM IMPORT");
        desktopStage(QLatin1String(name), fixture(name));
        db->execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, TRANSDATE, AMOUNT, PAYEE, MEMO, DELETED) "
                    "SELECT IMPORTID, ACCOUNTID, CAST(MDATE AS DATE), AMOUNT, "
                    "IIF(CHAR_LENGTH(PAYEE) < CHAR_LENGTH(MEMO), MEMO, PAYEE), "
                    "IIF(CHAR_LENGTH(PAYEE) < CHAR_LENGTH(MEMO), PAYEE, MEMO), 0 FROM IMPORT WHERE ACCOUNTID = ?",
                    {Acc});
        const int held = registerRows();
        ASSERT_GT(db->scalar("SELECT COUNT(*) FROM PERSONAL WHERE CHAR_LENGTH(PAYEE) > CHAR_LENGTH(MEMO) AND "
                             "MEMO <> ''").toInt(), 0)
            << name;
        db->execute("DELETE FROM IMPORT");
        const Staged web = webStage(QLatin1String(name), fixture(name));
        EXPECT_EQ(web.duplicates, held) << name;
        db->execute("DELETE FROM IMPORT");
        const Staged desktop = desktopStage(QLatin1String(name), fixture(name));
        EXPECT_EQ(desktop.duplicates, held) << name;
        EXPECT_EQ(desktopPost(), 0) << name;
    }
}

// A statement imported again after the user changed its rows in the
// register, or posted by an earlier build, is all duplicates in both
// programs, and posting it adds nothing: a register row with the NUM the
// desktop computed for the statement row, its date and its amount is that
// row, whatever its payee became; a row posted with the bank's memo as its
// payee matches however long that memo.
TEST_F(BothPrograms, ReimportsRecogniseWhatTheUserChanged) {
    const QByteArray walmart = "!Type:Bank\nD03/01/2024\nT-12.10\nPWALMART\n^\nD03/01/2024\nT-12.10\nPWALMART\n^\n"
                               "D03/04/2024\nT-8.30\nPWALMART\nMStore 12\n^\nD03/05/2024\nT-28.00\nPGAS STATION\n^\n";
    const QString memo130 = QStringLiteral("CARD PAYMENT TO THE CORNER GROCERY AND DELICATESSEN OF MAIN STREET FOR THE "
                                           "WEEKLY SHOPPING OF FRUIT VEGETABLES BREAD AND MILK");
    const QString memo170 = memo130 + QStringLiteral(" AND A FEW MORE THINGS FOR THE WEEKEND AS WELL");
    ASSERT_GT(memo130.size(), 100);
    ASSERT_GT(memo170.size(), 150);
    const QByteArray longMemos = ("!Type:Bank\nD03/02/2024\nT-41.75\nPCARD\nM" + memo130 + "\n^\nD03/03/2024\nT-9.99\nPPOS\nM" +
                                  memo170 + "\n^\n")
                                     .toUtf8();
    // Rows as the web posted them when it took the longer of payee and memo
    // for the payee (cut to the payee's 150 characters), without a NUM.
    auto postedWithMemoAsPayee = [&] {
        const struct {
            const char *date, *amount, *payee;
            QString memo;
        } rows[] = {{"2024-03-02", "-41.75", "Card", memo130}, {"2024-03-03", "-9.99", "Pos", memo170}};
        int n = 0;
        for (const auto &r : rows)
            db->execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, TRANSDATE, AMOUNT, PAYEE, MEMO, CATID, DELETED) "
                        "VALUES (?, ?, ?, ?, ?, ?, 'C1', 0)",
                        {QStringLiteral("OLD%1").arg(++n), Acc, QDate::fromString(r.date, Qt::ISODate), r.amount,
                         CapitalizeWords(r.memo).left(150), QLatin1String(r.payee)});
    };
    const struct {
        const char *what;
        QByteArray file;
        std::function<void()> arrange; // the register before the import again
        int rows;
    } cases[] = {
        {"payee renamed after the desktop posted it", walmart,
         [&] {
             desktopStage("w.qif", walmart);
             ASSERT_EQ(desktopPost(), 4);
             db->execute("UPDATE PERSONAL SET PAYEE = 'Walmart Supercenter' WHERE PAYEE = 'Walmart'");
         },
         4},
        {"one of two same rows renamed", walmart,
         [&] {
             desktopStage("w.qif", walmart);
             ASSERT_EQ(desktopPost(), 4);
             db->execute("UPDATE PERSONAL SET PAYEE = 'Walmart Supercenter' WHERE PAYEE = 'Walmart' AND NUM NOT LIKE '%#%'");
         },
         4},
        {"payee renamed after the web posted it", walmart,
         [&] {
             webStage("w.qif", walmart);
             ASSERT_EQ(webPost(), 4);
             db->execute("UPDATE PERSONAL SET PAYEE = 'Walmart Supercenter' WHERE PAYEE = 'Walmart'");
         },
         4},
        {"every row renamed after the web posted it", walmart,
         [&] {
             webStage("w.qif", walmart);
             ASSERT_EQ(webPost(), 4);
             db->execute("UPDATE PERSONAL SET PAYEE = 'Renamed ' || TRANS_ID");
         },
         4},
        {"one of two same rows renamed after the web posted it", walmart,
         [&] {
             webStage("w.qif", walmart);
             ASSERT_EQ(webPost(), 4);
             db->execute("UPDATE PERSONAL SET PAYEE = 'Walmart Supercenter' WHERE PAYEE = 'Walmart' AND NUM NOT LIKE '%#%'");
         },
         4},
        {"memo over 100 characters taken for the payee", longMemos, postedWithMemoAsPayee, 2},
    };
    for (const auto &c : cases) {
        for (const bool desktop : {true, false}) {
            db->execute("DELETE FROM PERSONAL");
            db->execute("DELETE FROM IMPORT");
            c.arrange();
            const QStringList before = rowsOf("SELECT TRANSDATE, AMOUNT, PAYEE FROM PERSONAL ORDER BY 1, 2, 3");
            ASSERT_EQ(before.size(), c.rows) << c.what;
            const Staged again = desktop ? desktopStage("again.qif", c.file) : webStage("again.qif", c.file);
            EXPECT_EQ(again.staged, c.rows) << c.what << (desktop ? " desktop" : " web");
            EXPECT_EQ(again.duplicates, c.rows) << c.what << (desktop ? " desktop" : " web");
            EXPECT_EQ(desktop ? desktopPost() : webPost(), 0) << c.what << (desktop ? " desktop" : " web");
            EXPECT_EQ(rowsOf("SELECT TRANSDATE, AMOUNT, PAYEE FROM PERSONAL ORDER BY 1, 2, 3"), before) << c.what;
        }
    }
}

// Rows without a FITID whose computed hashes collide (with either decimal
// separator) are different rows: both are staged from one file, a statement
// holding one posted, by either program, is no reason to drop the other, and
// both are posted.
TEST_F(BothPrograms, CollidingComputedNumsAreDifferentRows) {
    const struct {
        const char *a, *b; // QIF records
    } pairs[] = {
        {"D02/03/2020\nT-37.01\nPTesco", "D02/28/2020\nT-1.00\nPTesco"},
        {"D02/03/2020\nT171.35\nPTesco", "D02/06/2020\nT-95.00\nPTesco"},
        {"D02/08/2020\nT142.44\nPTesco\nMCard 1234", "D02/13/2020\nT-187.40\nPCoffee Shop"},
        {"D02/13/2020\nT62.43\nPCoffee Shop", "D02/13/2020\nT79.30\nPCoffee Shop\nMCard 1234"},
        // One day, one amount: only the payee tells them apart.
        {"D03/10/2024\nT-10.04\nPDs1-2-9", "D03/10/2024\nT-10.04\nPDs1-4-9"},
    };
    auto qif = [](const QStringList &records) { return ("!Type:Bank\n" + records.join("\n^\n") + "\n^\n").toUtf8(); };
    // The hashes of the staged rows, with "." and ",".
    auto hashes = [&] {
        QList<QSet<QString>> out;
        for (const auto &r : db->rows("SELECT CAST(MDATE AS DATE), PAYEE, MEMO, AMOUNT FROM IMPORT WHERE ACCOUNTID = ? "
                                      "ORDER BY IMPORTID",
                                      {Acc}))
            out << (QSet<QString>()
                    << ElfStatementNum(r[0].toDate(), r[1].toString(), r[2].toString(), r[3].value<Money>(), 1, u'.')
                    << ElfStatementNum(r[0].toDate(), r[1].toString(), r[2].toString(), r[3].value<Money>(), 1, u','));
        return out;
    };
    for (const auto &p : pairs) {
        db->execute("DELETE FROM PERSONAL");
        db->execute("DELETE FROM IMPORT");
        // The pair's hashes are one number.
        EXPECT_EQ(desktopStage("ab.qif", qif({p.a, p.b})).staged, 2) << p.a;
        const auto h = hashes();
        ASSERT_EQ(h.size(), 2) << p.a;
        ASSERT_TRUE(h[0].intersects(h[1])) << p.a;
        db->execute("DELETE FROM IMPORT");

        for (const bool desktopFirst : {true, false}) {
            db->execute("DELETE FROM PERSONAL");
            db->execute("DELETE FROM IMPORT");
            // a posted by one program; then a statement of both: b is new in
            // either program.
            desktopFirst ? desktopStage("a.qif", qif({p.a})) : webStage("a.qif", qif({p.a}));
            EXPECT_EQ(desktopFirst ? desktopPost() : webPost(), 1) << p.a;
            db->execute("DELETE FROM IMPORT");
            const Staged web = webStage("ab.qif", qif({p.a, p.b}));
            EXPECT_EQ(web.staged, 2) << p.a;
            EXPECT_EQ(web.duplicates, 1) << p.a;
            db->execute("DELETE FROM IMPORT");
            const Staged both = desktopStage("ab.qif", qif({p.a, p.b}));
            EXPECT_EQ(both.staged, 2) << p.a;
            EXPECT_EQ(both.duplicates, 1) << p.a;
            // A rule run with the file read again keeps b new, with its own payee.
            TStatementFileReader(*dm, Acc).reload(folder + "/Downloads/ab.qif");
            RunImportRules(*dm, Acc);
            EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM IMPORT WHERE ACCOUNTID = ? AND DUPLICATE = 0", {Acc}).toInt(), 1) << p.a;
            EXPECT_EQ(desktopPost(), 1) << p.a;

            // The web's staging of the same statement finds both held.
            EXPECT_EQ(webStage("ab.qif", qif({p.a, p.b})).duplicates, 2) << p.a;
            EXPECT_EQ(webPost(), 0) << p.a;
            EXPECT_EQ(registerRows(), 2) << p.a;
        }

        // a posted by an earlier version (its hash alone, with either
        // separator), as it was or renamed since: b is new, a is held. A
        // renamed a of b's day and amount is left out: nothing but the hash
        // could tell the two apart.
        db->execute("DELETE FROM PERSONAL");
        db->execute("DELETE FROM IMPORT");
        webStage("a.qif", qif({p.a}));
        const auto staged = db->rows("SELECT CAST(MDATE AS DATE), PAYEE, MEMO, AMOUNT FROM IMPORT");
        ASSERT_EQ(staged.size(), 1);
        db->execute("DELETE FROM IMPORT");
        webStage("b.qif", qif({p.b}));
        const bool sameDayAndAmount =
            db->scalar("SELECT COUNT(*) FROM IMPORT WHERE CAST(MDATE AS DATE) = ? AND AMOUNT = ?", {staged[0][0], staged[0][3]})
                .toInt() == 1;
        for (const QChar sep : {u'.', u','}) {
            for (const bool renamed : {false, true}) {
                if (renamed && sameDayAndAmount) continue;
                db->execute("DELETE FROM PERSONAL");
                db->execute("DELETE FROM IMPORT");
                const auto &a = staged[0];
                db->execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, TRANSDATE, AMOUNT, PAYEE, MEMO, NUM, CATID, DELETED) "
                            "VALUES ('OLD1', ?, ?, ?, ?, ?, ?, 'C1', 0)",
                            {Acc, a[0], a[3], renamed ? QVariant("Renamed") : a[1], a[2],
                             ElfStatementNum(a[0].toDate(), a[1].toString(), a[2].toString(), a[3].value<Money>(), 1, sep)});
                const std::string what = std::string(p.a) + (sep == u'.' ? " ." : " ,") + (renamed ? " renamed" : "");
                for (const bool desktop : {true, false}) {
                    db->execute("DELETE FROM IMPORT");
                    const Staged justB = desktop ? desktopStage("b.qif", qif({p.b})) : webStage("b.qif", qif({p.b}));
                    EXPECT_EQ(justB.duplicates, 0) << what << (desktop ? " desktop" : " web");
                    db->execute("DELETE FROM IMPORT");
                    const Staged both = desktop ? desktopStage("ab.qif", qif({p.a, p.b})) : webStage("ab.qif", qif({p.a, p.b}));
                    EXPECT_EQ(both.staged, 2) << what;
                    EXPECT_EQ(both.duplicates, 1) << what << (desktop ? " desktop" : " web");
                    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM IMPORT WHERE DUPLICATE = 1 AND PAYEE = ?", {a[1]}).toInt(), 1)
                        << what << (desktop ? " desktop" : " web");
                }
                EXPECT_EQ(webPost(), 1) << what;
                EXPECT_EQ(registerRows(), 2) << what;
            }
        }
    }
}

// Rows without a bank id that an earlier version posted with the hash alone
// as their NUM (with "." or "," in the amount, "#k" for a repeat), renamed
// or given another memo since, are known again by either program: nothing
// is new, nothing is posted twice.
TEST_F(BothPrograms, RowsOfAnEarlierVersionEditedSinceAreKnownByTheirHash) {
    const QByteArray file = "!Type:Bank\nD03/01/2024\nT-12.10\nPWALMART\n^\nD03/01/2024\nT-12.10\nPWALMART\n^\n"
                            "D03/04/2024\nT-8.30\nPWALMART\nMStore 12\n^\nD03/05/2024\nT-1,028.50\nPGAS STATION\n^\n";
    // The rows as an earlier version posted them: staged, then written to
    // the register with the hash alone.
    auto postedEarlier = [&](QChar sep) {
        webStage("w.qif", file);
        QHash<QString, int> seen;
        int n = 0;
        for (const auto &r : db->rows("SELECT CAST(MDATE AS DATE), PAYEE, MEMO, AMOUNT FROM IMPORT ORDER BY IMPORTID")) {
            const int k = ++seen[StatementContentKey(r[0].toDate(), r[3].value<Money>(), r[1].toString())];
            db->execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, TRANSDATE, AMOUNT, PAYEE, MEMO, NUM, CATID, DELETED) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, 'C1', 0)",
                        {QStringLiteral("OLD%1").arg(++n), Acc, r[0], r[3], r[1], r[2],
                         ElfStatementNum(r[0].toDate(), r[1].toString(), r[2].toString(), r[3].value<Money>(), k, sep)});
        }
        db->execute("DELETE FROM IMPORT");
    };
    const struct {
        const char *what;
        QChar sep;
        const char *edit;
    } cases[] = {
        {"every payee renamed, \".\"", u'.', "UPDATE PERSONAL SET PAYEE = 'Renamed ' || TRANS_ID"},
        {"every payee renamed, \",\"", u',', "UPDATE PERSONAL SET PAYEE = 'Renamed ' || TRANS_ID"},
        {"one of two same rows renamed", u',', "UPDATE PERSONAL SET PAYEE = 'Walmart 1' WHERE TRANS_ID = 'OLD2'"},
        {"payees and memos changed", u'.', "UPDATE PERSONAL SET PAYEE = 'Renamed ' || TRANS_ID, MEMO = 'Mine'"},
        {"as posted", u'.', nullptr},
    };
    for (const auto &c : cases) {
        for (const bool desktop : {true, false}) {
            const std::string what = std::string(c.what) + (desktop ? ", desktop" : ", web");
            db->execute("DELETE FROM PERSONAL");
            db->execute("DELETE FROM IMPORT");
            postedEarlier(c.sep);
            if (c.edit) db->execute(QLatin1String(c.edit));
            ASSERT_EQ(registerRows(), 4) << what;
            const Staged again = desktop ? desktopStage("again.qif", file) : webStage("again.qif", file);
            EXPECT_EQ(again.staged, 4) << what;
            EXPECT_EQ(again.duplicates, 4) << what;
            EXPECT_EQ(desktop ? desktopPost() : webPost(), 0) << what;
            EXPECT_EQ(registerRows(), 4) << what;
        }
    }
}

// A file cut short, or one that is no statement, is refused by both programs
// in the same words, and nothing is staged.
TEST_F(BothPrograms, RefuseCutAndForeignFilesAlike) {
    const QByteArray whole = "OFXHEADER:100\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST>\n"
                             "<STMTTRN><DTPOSTED>20240105<TRNAMT>-3.10<FITID>F1<NAME>Bakery</STMTTRN>\n"
                             "<STMTTRN><DTPOSTED>20240106<TRNAMT>-25.70<FITID>F2<NAME>Garage</STMTTRN>\n"
                             "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
    const QString cutRecord = "The statement file ends early, inside transaction 2: it was cut short, perhaps by a broken "
                              "download. Download it again; nothing was staged.";
    const QString cutStatement = "The statement file ends early, before the end of its statement: it was cut short, "
                                 "perhaps by a broken download. Download it again; nothing was staged.";
    const struct {
        const char *name;
        QByteArray data;
        QString error;
    } cases[] = {
        {"cut-amount.ofx", whole.left(whole.indexOf("-25.70") + 4), cutRecord},
        {"cut-tag.ofx", whole.left(whole.lastIndexOf("</STMTTRN>") + 5), cutRecord},
        {"cut-list.ofx", whole.left(whole.indexOf("</BANKTRANLIST>")), cutStatement},
        {"cut.qif", "!Type:Bank\nD01/05/2024\nT-3.10\nPBakery\n^\nD01/06/2024\nT-25.", 
         "The statement file ends early, inside transaction 2 (line 6), which has no closing \"^\": it was cut short, "
         "perhaps by a broken download. Download it again; nothing was staged."},
        {"page.ofx", "<html><body>Service unavailable</body></html>",
         "The file page.ofx is neither an OFX nor a QIF statement; nothing was staged."},
        {"dates.ofx", "Date,Payee,Amount\n2024-01-05,Bakery,-3.10\n",
         "The file dates.ofx is neither an OFX nor a QIF statement; nothing was staged."},
        {"long-fitid.ofx", QByteArray(whole).replace("<FITID>F2", "<FITID>" + QByteArray(256, '7')),
         "Transaction 2 of the statement (FITID " + QString(40, u'7') + "...) has a FITID of 256 characters, longer "
         "than its field allows (255); nothing was staged."},
    };
    for (const auto &c : cases) {
        for (const bool desktop : {true, false}) {
            QString error = "(no error)";
            try {
                desktop ? desktopStage(QLatin1String(c.name), c.data) : webStage(QLatin1String(c.name), c.data);
            } catch (const StatementError &e) {
                error = e.message();
            }
            EXPECT_EQ(error, c.error) << c.name << (desktop ? " desktop" : " web");
            EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM IMPORT").toInt(), 0) << c.name;
        }
    }
    // The whole file, and a QIF whose writer closes no record, stage.
    EXPECT_EQ(desktopStage("whole.ofx", whole).staged, 2);
    db->execute("DELETE FROM IMPORT");
    EXPECT_EQ(webStage("whole.ofx", whole).staged, 2);
    db->execute("DELETE FROM IMPORT");
    EXPECT_EQ(desktopStage("open.qif", "!Type:Bank\nD01/05/2024\nT-3.10\nPBakery").staged, 1);
    // A FITID as long as the register keeps is staged whole.
    const QByteArray fitId255 = QByteArray(whole).replace("<FITID>F2", "<FITID>" + QByteArray(255, '7'));
    db->execute("DELETE FROM IMPORT");
    EXPECT_EQ(desktopStage("long.ofx", fitId255).staged, 2);
    db->execute("DELETE FROM IMPORT");
    EXPECT_EQ(webStage("long.ofx", fitId255).staged, 2);
    EXPECT_EQ(db->scalar("SELECT MAX(CHAR_LENGTH(NUM)) FROM IMPORT").toInt(), 255);
}

// A FITID that a bank reused for another transaction in one file: both rows
// are staged by both programs alike and posted, a record that repeats
// another whole is left out and named in the reply, and the file imported
// again by either program is all duplicates.
TEST_F(BothPrograms, ARepeatedFitIdOfOtherContentIsStagedAndARepeatedRecordNamed) {
    const QByteArray file = "OFXHEADER:100\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST>\n"
                            "<STMTTRN><DTPOSTED>20241201<TRNAMT>-5.00<FITID>9001<NAME>Bakery A</STMTTRN>\n"
                            "<STMTTRN><DTPOSTED>20241202<TRNAMT>-7.00<FITID>9001<NAME>Bakery B</STMTTRN>\n"
                            "<STMTTRN><DTPOSTED>20241203<TRNAMT>-3.00<FITID>9002<NAME>Shop</STMTTRN>\n"
                            "<STMTTRN><DTPOSTED>20241201<TRNAMT>-5.00<FITID>9001<NAME>Bakery A</STMTTRN>\n"
                            "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
    const QStringList rows = {"2024-12-01|-5.00|Bakery A|", "2024-12-02|-7.00|Bakery B|", "2024-12-03|-3.00|Shop|"};
    const QString named = "Transaction 4 of the statement (FITID 9001, 2024-12-01, Bakery A, -5.00) repeats "
                          "transaction 1 whole; it was left out.";

    const TStatementFileResult desktop = TStatementFileReader(*dm, Acc).reload(put(folder + "/Downloads/r.ofx", file));
    EXPECT_EQ(desktop.staged, 3);
    EXPECT_EQ(desktop.leftOut, QStringList{named});
    EXPECT_EQ(stagedRows(), rows);
    db->execute("DELETE FROM IMPORT");
    QDir(importFolder()).removeRecursively();
    put(importFolder() + "/r.ofx", file);
    const TStagingReport web = StageImportTransactionsReport(*dm, QStringLiteral("Home"), Acc);
    EXPECT_EQ(web.staged, 3);
    EXPECT_EQ(web.note(), named);
    EXPECT_EQ(stagedRows(), rows);
    db->execute("DELETE FROM IMPORT");

    for (const bool desktopFirst : {true, false}) {
        db->execute("DELETE FROM PERSONAL");
        db->execute("DELETE FROM IMPORT");
        desktopFirst ? desktopStage("r.ofx", file) : webStage("r.ofx", file);
        EXPECT_EQ(desktopFirst ? desktopPost() : webPost(), 3) << "desktop first " << desktopFirst;
        EXPECT_EQ(db->scalar("SELECT SUM(AMOUNT) FROM PERSONAL WHERE ACCOUNTID = ?", {Acc}).value<Money>(),
                  Money::fromInt(-15));
        for (const bool desktopAgain : {true, false}) {
            db->execute("DELETE FROM IMPORT");
            const Staged again = desktopAgain ? desktopStage("r.ofx", file) : webStage("r.ofx", file);
            EXPECT_EQ(again.staged, 3) << "desktop first " << desktopFirst << ", again " << desktopAgain;
            EXPECT_EQ(again.duplicates, 3) << "desktop first " << desktopFirst << ", again " << desktopAgain;
            EXPECT_EQ(desktopAgain ? desktopPost() : webPost(), 0);
        }
        EXPECT_EQ(registerRows(), 3);
    }

    // A QIF carries no bank id: records with one check number and other
    // content, and two identical records, are all transactions.
    const QByteArray qif = "!Type:Bank\nD12/01/2024\nT-5.00\nN9001\nPBakery A\n^\nD12/02/2024\nT-7.00\nN9001\nPBakery B\n^\n"
                           "D12/03/2024\nT-3.00\nN9001\nPShop\n^\nD12/03/2024\nT-3.00\nN9001\nPShop\n^\n";
    for (const bool desktopFirst : {true, false}) {
        db->execute("DELETE FROM PERSONAL");
        db->execute("DELETE FROM IMPORT");
        EXPECT_EQ((desktopFirst ? desktopStage("r.qif", qif) : webStage("r.qif", qif)).staged, 4);
        EXPECT_EQ(desktopFirst ? desktopPost() : webPost(), 4);
        db->execute("DELETE FROM IMPORT");
        EXPECT_EQ((desktopFirst ? webStage("r.qif", qif) : desktopStage("r.qif", qif)).duplicates, 4);
    }
}

// A bank that reuses its ids across statements: a bank id that repeats in a
// file, or that the register holds as a repeat, is told apart by the row's
// content, never by its place in the file; each statement posts every new
// purchase, in either program, and the staged rows show the file's payees.
TEST_F(BothPrograms, ABankIdReusedAcrossStatementsIsToldApartByContent) {
    struct Row {
        const char *date, *amount, *fitId, *name;
    };
    auto ofx = [](std::initializer_list<Row> rows) {
        QByteArray s = "OFXHEADER:100\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST>\n";
        for (const Row &r : rows)
            s += QByteArray("<STMTTRN><DTPOSTED>") + r.date + "<TRNAMT>" + r.amount + "<FITID>" + r.fitId + "<NAME>" + r.name +
                 "</STMTTRN>\n";
        return s + "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
    };
    const QByteArray first = ofx({{"20241201", "-5.00", "9001", "Bakery A"},
                                  {"20241202", "-7.00", "9001", "Bakery B"},
                                  {"20241203", "-9.00", "9002", "Bakery C"}});
    const QByteArray next = ofx({{"20241202", "-7.00", "9001", "Bakery B"},
                                 {"20241203", "-9.00", "9002", "Bakery C"},
                                 {"20241204", "-11.00", "9001", "Bakery D"}});
    const QByteArray later = ofx({{"20241205", "-13.00", "9001", "Bakery E"}});
    const QByteArray literal = ofx({{"20241206", "-15.00", "9001#2", "Bakery F"}});
    // Rows as an earlier version posted the first statement: the repeat
    // numbered by its place in the file.
    auto postedByAnEarlierVersion = [&](bool) {
        const struct {
            const char *num, *date, *amount, *payee;
        } rows[] = {{"9001", "2024-12-01", "-5", "Bakery A"}, {"9001#2", "2024-12-02", "-7", "Bakery B"},
                    {"9001#2024", "2024-11-30", "-1", "Other"}, {"9002", "2024-12-03", "-9", "Bakery C"}};
        for (const auto &r : rows)
            db->execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, TRANSDATE, AMOUNT, PAYEE, NUM, CATID, DELETED) "
                        "VALUES (?, ?, ?, ?, ?, ?, 'C1', 0)",
                        {QLatin1String(r.num), Acc, QDate::fromString(r.date, Qt::ISODate), r.amount, r.payee, r.num});
    };
    auto stage = [&](bool desktop, const QByteArray &file) { return desktop ? desktopStage("s.ofx", file) : webStage("s.ofx", file); };
    auto post = [&](bool desktop) { return desktop ? desktopPost() : webPost(); };
    auto postedByOne = [&](bool desktop) {
        stage(desktop, first);
        ASSERT_EQ(post(desktop), 3);
    };
    const struct {
        const char *what;
        std::function<void(bool)> arrange;
    } cases[] = {
        {"the first statement posted", postedByOne},
        {"its payees renamed since", [&](bool desktop) {
             postedByOne(desktop);
             db->execute("UPDATE PERSONAL SET PAYEE = 'Renamed ' || TRANS_ID");
         }},
        {"posted by an earlier version", postedByAnEarlierVersion},
        {"posted by an earlier version and renamed since", [&](bool desktop) {
             postedByAnEarlierVersion(desktop);
             db->execute("UPDATE PERSONAL SET PAYEE = 'Renamed ' || TRANS_ID");
         }},
    };
    for (const auto &c : cases) {
        for (const bool desktopFirst : {true, false}) {
            for (const bool desktopNext : {true, false}) {
                const std::string what = std::string(c.what) + (desktopFirst ? ", desktop" : ", web") +
                                         (desktopNext ? " then desktop" : " then web");
                db->execute("DELETE FROM PERSONAL");
                db->execute("DELETE FROM IMPORT");
                c.arrange(desktopFirst);
                const int held = registerRows();
                // B and C are held; D is new and shown as the file has it.
                db->execute("DELETE FROM IMPORT");
                const Staged s = stage(desktopNext, next);
                EXPECT_EQ(s.staged, 3) << what;
                EXPECT_EQ(s.duplicates, 2) << what;
                EXPECT_EQ(rowsOf("SELECT PAYEE, DUPLICATE FROM IMPORT ORDER BY MDATE"),
                          QStringList({"Bakery B|1", "Bakery C|1", "Bakery D|0"}))
                    << what;
                EXPECT_EQ(post(desktopNext), 1) << what;
                // A later purchase under the reused id, alone in its file, and
                // a file whose own id reads like an earlier version's repeat.
                for (const auto &[file, payee] : {std::pair{later, "Bakery E"}, std::pair{literal, "Bakery F"}}) {
                    db->execute("DELETE FROM IMPORT");
                    const Staged one = stage(!desktopNext, file);
                    EXPECT_EQ(one.staged, 1) << what;
                    EXPECT_EQ(one.duplicates, 0) << what;
                    EXPECT_EQ(rowsOf("SELECT PAYEE FROM IMPORT"), QStringList{payee}) << what;
                    EXPECT_EQ(post(!desktopNext), 1) << what;
                }
                EXPECT_EQ(registerRows(), held + 3) << what;
                // Each statement again, by either program: nothing new.
                for (const QByteArray &file : {first, next, later, literal})
                    for (const bool desktop : {true, false}) {
                        db->execute("DELETE FROM IMPORT");
                        const Staged again = stage(desktop, file);
                        EXPECT_EQ(again.duplicates, again.staged) << what;
                        EXPECT_EQ(post(desktop), 0) << what;
                    }
                EXPECT_EQ(registerRows(), held + 3) << what;
            }
        }
    }
}

// Rows a whole-QIF import posted carry the identity the statement imports
// give them: renamed in the register, they are known again when the same
// records come as an account's statement, in either program.
TEST_F(BothPrograms, WholeQifRowsRenamedAreKnownToTheStatementImports) {
    const QByteArray records = "D03/01/2024\nT-12.10\nPWALMART\n^\nD03/01/2024\nT-12.10\nPWALMART\n^\n"
                               "D03/02/2024\nT-8.30\nPWalmart\nMStore 12\n^\nD03/03/2024\nT-28.00\nPGAS STATION\nLMisc:Other\n^\n"
                               "D03/04/2024\nT1,500.00\nPEmployer\n^\nD03/05/2024\nT-3.00\nMCoffee only\n^\n"
                               "D03/06/2024\nT-41.75\nPCorner Shop\nMweekly\n^\n";
    const QString whole = put(folder + "/ImportAcc/final/all.qif", "!Account\nNChecking\nTBank\n^\n!Type:Bank\n" + records);
    for (const bool desktop : {true, false}) {
        db->execute("DELETE FROM PERSONAL");
        db->execute("DELETE FROM IMPORT");
        EXPECT_EQ(ImportQIFAccounts(*dm, "Home", "", whole), "");
        ASSERT_EQ(registerRows(), 7);
        db->execute("UPDATE PERSONAL SET PAYEE = 'Renamed ' || TRANS_ID");
        const Staged again = desktop ? desktopStage("acc.qif", "!Type:Bank\n" + records)
                                     : webStage("acc.qif", "!Type:Bank\n" + records);
        EXPECT_EQ(again.staged, 7) << (desktop ? "desktop" : "web");
        EXPECT_EQ(again.duplicates, 7) << (desktop ? "desktop" : "web");
        EXPECT_EQ(desktop ? desktopPost() : webPost(), 0);
        EXPECT_EQ(registerRows(), 7);
    }
}
