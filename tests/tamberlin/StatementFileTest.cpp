// The desktop's statement file reader on real data files: OFX, QIF and CSV
// files staged into IMPORT with their NUMs and duplicate marks.
#include "DBFuncs.h"
#include "data/Datamod.h"
#include "data/Funcs.h"
#include "finance/StatementFile.h"
#include "finance/StatementMatch.h"
#include "finance/StatementReaders.h"
#include "TestSupport.h"
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using kv::Money;

namespace {

const QString Acc1 = QStringLiteral("ACC000000000000001");
const QString Acc2 = QStringLiteral("ACC000000000000002");

// Each test gets a fresh DATA.FDB in the Home address-book folder, seeded with two bank accounts,
// and a TDM opened on it. The helpers write a file, run the reader on it, and read the IMPORT
// table back through the direct connection.
class StatementFile : public ::testing::Test {
protected:
    // The accounts must be inserted before any reader is built, because the reader's constructor
    // throws StatementError for an account it cannot find.
    void SetUp() override {
        folder = GetAddrBooksPath() + QStringLiteral("Home");
        kv::test::makeDatabase(folder + QStringLiteral("/DATA.FDB"), {QStringLiteral("data"), QStringLiteral("data-seed")});
        db = kv::test::connectTo(folder + QStringLiteral("/DATA.FDB"));
        db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ACCNO, DELETED) VALUES (?, 'Checking', 'Bank', '1234', 0)",
                    {Acc1});
        db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, DELETED) VALUES (?, 'Savings', 'Bank', 0)", {Acc2});
        dm = std::make_unique<TDM>();
        SetParams(dm->IBDatabase1, folder + QStringLiteral("/DATA.FDB"));
    }
    // The TDM's tables are closed and the TDM is released before the direct connection is
    // released.
    void TearDown() override {
        if (dm) dm->CloseTables();
        dm.reset();
        db.reset();
    }
    // The files/ subfolder is created on demand. A failed open is only a non-fatal expectation, so
    // the path is still returned and the read that follows reports the problem.
    QString write(const QString &name, const QByteArray &data) {
        const QString path = folder + QStringLiteral("/files/") + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }
    // Each call builds a fresh reader, so a date format set here never carries into the next read.
    // An empty format leaves the choice to the reader: the account's DL_DATE, or a guess.
    TStatementFileResult read(const QString &name, const QByteArray &data, const QString &acc = Acc1,
                              const QString &format = QString()) {
        TStatementFileReader reader(*dm, acc);
        if (!format.isEmpty()) reader.setDateFormat(format);
        return reader.reload(write(name, data));
    }
    // The reader's StatementError message is returned as text. A file that reads cleanly yields a
    // sentinel, so the callers' contains() checks fail instead of throwing.
    QString errorOf(const QString &name, const QByteArray &data, const QString &format = QString()) {
        try {
            read(name, data, Acc1, format);
        } catch (const StatementError &e) {
            return e.message();
        }
        return QStringLiteral("(no error)");
    }
    // date|amount|payee|memo|duplicate of the account's staged rows.
    QStringList staged(const QString &acc = Acc1) {
        QStringList out;
        // The ORDER BY makes the list stable. Two rows alike in date, amount and payee sort by
        // DUPLICATE, so the unmarked one (0) comes before the marked one (1).
        for (const auto &r : db->rows("SELECT CAST(MDATE AS DATE), AMOUNT, PAYEE, MEMO, DUPLICATE FROM IMPORT "
                                      "WHERE ACCOUNTID = ? ORDER BY MDATE, AMOUNT, PAYEE, DUPLICATE",
                                      {acc})) {
            QStringList cells;
            for (const QVariant &v : r) cells << kv::db::valueToString(v);
            // The amount cell is redone with toFixed(2) so that 12.5 reads "12.50" whatever the
            // generic conversion gives.
            cells[1] = r.value(1).value<Money>().toFixed(2);
            out << cells.join(u'|');
        }
        return out;
    }
    // Lists the account's NUM values in sorted order, so tests can check them as a set or count a
    // pattern in them.
    QStringList nums(const QString &acc = Acc1) {
        QStringList out;
        for (const auto &r : db->rows("SELECT NUM FROM IMPORT WHERE ACCOUNTID = ? ORDER BY NUM", {acc}))
            out << kv::db::valueToString(r.value(0));
        return out;
    }
    // Puts a row straight into PERSONAL, without going through the program, so duplicate marking
    // can be tested against a known register. An empty num is bound as NULL and the date is parsed
    // as ISO.
    void registerRow(const QString &acc, const char *date, const char *amount, const char *payee, const QString &num,
                     int deleted = 0) {
        // The counter is static, so it keeps counting across tests and the IDs stay distinct. The
        // first ID is "T" plus 1 padded to 17 digits, which is 18 characters like the account IDs.
        static int n = 0;
        db->execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, TRANSDATE, PAYEE, NUM, AMOUNT, DELETED) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?)",
                    {QStringLiteral("T%1").arg(++n, 17, 10, QChar(u'0')), acc, QDate::fromString(date, Qt::ISODate),
                     QString::fromUtf8(payee), num.isEmpty() ? QVariant() : QVariant(num), QString::fromLatin1(amount),
                     deleted});
    }
    kv::test::TempRoot root;
    QString folder;
    std::unique_ptr<kv::db::Connection> db;
    std::unique_ptr<TDM> dm;
};

// Separates the records with ^ lines and ends the text with one, under a Bank header. For example,
// {"A","B"} becomes "!Type:Bank\nA\n^\nB\n^\n".
QByteArray qif(const QStringList &records) {
    return ("!Type:Bank\n" + records.join(QStringLiteral("\n^\n")) + "\n^\n").toUtf8();
}

} // namespace

// Pins the hash of "abc" and shows that an empty string hashes to 0.
TEST(ElfHash, SixtyFourBitVariant) {
    EXPECT_EQ(ElfHash(QStringLiteral("abc")), 26499);
    EXPECT_EQ(ElfHash(QString()), 0);
}

// Amounts are given with either comma or dot as the decimal mark and with thousands separators.
// For example, "1.234,56" stages 1234.56 and "-7,5" stages -7.50.
TEST_F(StatementFile, AmountsAreExactNotHundredths) {
    struct Case {
        const char *text, *staged;
    } cases[] = {{"12.5", "12.50"}, {"100", "100.00"}, {"-1,234.56", "-1234.56"}, {"1.234,56", "1234.56"}, {"-7,5", "-7.50"}};
    QStringList records;
    int day = 1;
    // Each case gets its own day, so staged(), which sorts by date, returns the rows in case
    // order.
    for (const Case &c : cases) records << QStringLiteral("D01/%1/2020\nT%2\nPShop %1").arg(day++, 2, 10, QChar(u'0')).arg(c.text);
    read(QStringLiteral("a.qif"), qif(records));
    const QStringList rows = staged();
    ASSERT_EQ(rows.size(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rows.at(i).section(u'|', 1, 1), QString::fromLatin1(cases[i].staged)) << i;
}

TEST_F(StatementFile, QifDatesByTheFormatOrGuessed) {
    struct Case {
        const char *format, *date, *expected;
    } cases[] = {
        {"DDMMYY", "24/12/13", "2013-12-24"}, {"YYMMDD", "13-12-24", "2013-12-24"}, {"MMDDYY", "12/24'13", "2013-12-24"},
        {"MMDDYY", "12/24'99", "2099-12-24"}, {"MMDDYY", "12/24/99", "1999-12-24"}, {"MMDDYY", "12/24/2013", "2013-12-24"},
    };
    for (const Case &c : cases) {
        // IMPORT is cleared first, so staged().value(0) is this case's row.
        db->execute("DELETE FROM IMPORT");
        read(QStringLiteral("d.qif"), qif({QStringLiteral("D%1\nT-1.00\nPX").arg(c.date)}), Acc1, c.format);
        // With MMDDYY, a two-digit year after an apostrophe is expected as 20xx ("12/24'99" gives
        // 2099), and after a slash as 19xx (1999).
        EXPECT_EQ(staged().value(0).section(u'|', 0, 0), QString::fromLatin1(c.expected)) << c.format << " " << c.date;
    }
    // No format chosen: a day-first file is read day first throughout.
    db->execute("DELETE FROM IMPORT");
    // 22 cannot be a month, so the file is taken as day first. 02/01/2018 then reads as 2 January,
    // not 1 February.
    read(QStringLiteral("g.qif"), qif({"D22/12/2017\nT-1.00\nPA", "D02/01/2018\nT-2.00\nPB"}));
    EXPECT_EQ(staged(), QStringList({"2017-12-22|-1.00|A||0", "2018-01-02|-2.00|B||0"}));
    // The account's DL_DATE is the format when the window sets none.
    db->execute("DELETE FROM IMPORT");
    // No format is passed here, so the DL_DATE set on the account decides that 03/04 means 3
    // April.
    db->execute("UPDATE ACCOUNTS SET DL_DATE = 'DDMMYY' WHERE ACCOUNTID = ?", {Acc1});
    read(QStringLiteral("h.qif"), qif({"D03/04/2018\nT-2.00\nPB"}));
    EXPECT_EQ(staged(), QStringList({"2018-04-03|-2.00|B||0"}));
}

TEST_F(StatementFile, QifRecordsPayeeMemoAndNum) {
    // N is ignored.
    const QByteArray text = "!Type:Bank\nD01/02/2020\nN77\nPACME  CORP ltd\nMfirst\nLRent/Home\nT-10.00\n^\n"
                            "D01/04/2020\nT5.00\nMonly memo\n^";
    read(QStringLiteral("r.qif"), text);
    // Payee and memo come out in title case with their inner double space kept. The N line has no
    // effect on the staged row.
    EXPECT_EQ(staged(), QStringList({"2020-01-02|-10.00|Acme  Corp Ltd|First|0", "2020-01-04|5.00|Only Memo||0"}));
    // The hash of day, payee, memo and amount, and the digest of the whole
    // content.
    const QString key = QString::number(QDate(1899, 12, 30).daysTo(QDate(2020, 1, 2))) + "acme  corp ltdfirst-10";
    // The NUM is the hash, a tilde, and the digest of the lowercased date|amount|payee|memo line.
    EXPECT_TRUE(nums().contains(QString::number(ElfHash(key)) + "~" + StatementDigest("2020-01-02|-10.00|acme  corp ltd|first")))
        << nums().join(' ').toStdString();
    // The L category "Rent/Home" stages its part after the slash as TAG.
    EXPECT_EQ(db->scalar("SELECT TAG FROM IMPORT WHERE AMOUNT = -10").toString(), QStringLiteral("Home"));

    // Swopped: PAYEE and MEMO both hold a memo-only text.
    db->execute("DELETE FROM IMPORT");
    // With SWOPONIMPORT set, payee and memo trade places. A memo-only record fills both fields
    // with the memo.
    db->execute("UPDATE ACCOUNTS SET SWOPONIMPORT = 1 WHERE ACCOUNTID = ?", {Acc1});
    read(QStringLiteral("s.qif"), qif({"D01/04/2020\nT5.00\nMonly memo", "D01/05/2020\nT6.00\nPpayee\nMmemo"}));
    EXPECT_EQ(staged(), QStringList({"2020-01-04|5.00|Only Memo|Only Memo|0", "2020-01-05|6.00|Memo|Payee|0"}));
}

TEST_F(StatementFile, ErrorsStageNothingAndNameTheRecord) {
    read(QStringLiteral("ok.qif"), qif({"D01/01/2020\nT1.00\nPKept"}));
    const QString e = errorOf(QStringLiteral("bad.qif"), qif({"D01/02/2020\nT2.00\nPA", "D01/03/2020\nTabc\nPB"}));
    EXPECT_TRUE(e.contains(QStringLiteral("Transaction 2")) && e.contains(QStringLiteral("\"abc\""))) << e.toStdString();
    EXPECT_TRUE(errorOf(QStringLiteral("bad2.qif"), qif({"D13/45/2020\nT2.00\nPA"}), QStringLiteral("MMDDYY"))
                    .contains(QStringLiteral("not a date")));
    EXPECT_TRUE(errorOf(QStringLiteral("missing.qif"), QByteArray()).contains(QStringLiteral("neither an OFX nor a QIF")));
    EXPECT_TRUE(errorOf(QStringLiteral("lists.qif"), "!Type:Cat\nNFood\nE\n^\n").contains(QStringLiteral("no transactions")));
    EXPECT_TRUE(errorOf(QStringLiteral("not.qif"), qif({"D01/02/2020\nT2.00\nPA", "D01/03/2020\nPNo amount"}))
                    .contains(QStringLiteral("Transaction 2 of the statement (line 6) has no amount")));
    // A missing file throws, and so does building a reader for an account that does not exist.
    EXPECT_THROW(TStatementFileReader(*dm, Acc1).reload(folder + "/files/none.qif"), StatementError);
    EXPECT_THROW(TStatementFileReader(*dm, QStringLiteral("NOSUCHACCOUNT")), StatementError);
    EXPECT_EQ(staged(), QStringList({"2020-01-01|1.00|Kept||0"}));
}

TEST_F(StatementFile, OfxOneLineIndentedAndLedgerBalance) {
    // One-line SGML with leaf tags left unclosed. The \xe9 byte under CHARSET:1252 is expected as
    // é, and &amp; as &.
    const QByteArray sgml = "OFXHEADER:100\nDATA:OFXSGML\nCHARSET:1252\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS>"
                            "<BANKACCTFROM><ACCTID>1234</BANKACCTFROM><BANKTRANLIST>"
                            "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20200105120000[-5:EST]<TRNAMT>-12.5<FITID>F1<NAME>Caf\xe9 &amp; Bar</STMTTRN>"
                            "<STMTTRN><TRNTYPE>CREDIT<DTPOSTED>20200106<TRNAMT>100<NAME>Pay<MEMO>June</STMTTRN>"
                            "</BANKTRANLIST><LEDGERBAL><BALAMT>1,234.50<DTASOF>20200107</LEDGERBAL>"
                            "<AVAILBAL><BALAMT>99.00<DTASOF>20200107</AVAILBAL></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>";
    const TStatementFileResult r = read(QStringLiteral("one.OFX"), sgml);
    // The time and the bracketed zone after DTPOSTED do not change the staged day.
    EXPECT_EQ(staged(), QStringList({"2020-01-05|-12.50|Café & Bar||0", "2020-01-06|100.00|Pay|June|0"}));
    ASSERT_TRUE(r.fileEndBalance.has_value());
    // The end balance comes from LEDGERBAL: "1,234.50" gives 1234.5. AVAILBAL's 99.00 is not used.
    EXPECT_EQ(r.fileEndBalance->toString(), QStringLiteral("1234.5"));
    EXPECT_EQ(r.staged, 2);
    // The total is -12.5 + 100 = 87.5.
    EXPECT_EQ(r.total.toString(), QStringLiteral("87.5"));
    // A FITID becomes the row's NUM.
    EXPECT_TRUE(nums().contains(QStringLiteral("F1")));

    // An XML OFX 2 credit-card statement, indented and with closing tags, is staged into Acc2.
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?OFX OFXHEADER=\"200\"?>\n<OFX>\n"
                           "  <CREDITCARDMSGSRSV1><CCSTMTTRNRS><CCSTMTRS>\n    <BANKTRANLIST>\n"
                           "      <STMTTRN>\n        <DTPOSTED>20200201</DTPOSTED>\n        <TRNAMT>-3.20</TRNAMT>\n"
                           "        <FITID>X9</FITID>\n        <NAME>Tea</NAME>\n      </STMTTRN>\n    </BANKTRANLIST>\n"
                           "  </CCSTMTRS></CCSTMTTRNRS></CREDITCARDMSGSRSV1>\n</OFX>\n";
    read(QStringLiteral("two.ofx"), xml, Acc2);
    EXPECT_EQ(staged(Acc2), QStringList({"2020-02-01|-3.20|Tea||0"}));
}

TEST_F(StatementFile, RereadingAddsOnlyWhatIsNewAndRepeatsCount) {
    const QByteArray first = "DATE,PAYEE,AMOUNT\n2020/01/02,Coffee,-3.00\n2020/01/02,Coffee,-3.00\n2020/01/03,Bread,-2.00\n";
    // The header line is skipped and both identical coffees are staged, giving 3 rows.
    EXPECT_EQ(read(QStringLiteral("a.csv"), first).staged, 3);
    // A re-downloaded, longer range: the same three and one new.
    const QByteArray second = "2020/01/01,Milk,-1.00\n2020/01/02,Coffee,-3.00\n2020/01/02,Coffee,-3.00\n"
                              "2020/01/03,Bread,-2.00\n";
    // Only Milk is new. The three rows already staged are counted in alreadyStaged and not staged
    // again.
    const TStatementFileResult r = read(QStringLiteral("b.csv"), second);
    EXPECT_EQ(r.staged, 1);
    EXPECT_EQ(r.alreadyStaged, 3);
    EXPECT_EQ(staged().size(), 4);
    const QStringList n = nums();
    // The two identical coffees carry distinct NUMs, and exactly one of them carries the "#2"
    // suffix.
    EXPECT_EQ(QSet<QString>(n.begin(), n.end()).size(), 4);
    EXPECT_EQ(n.filter(QStringLiteral("#2")).size(), 1);
    // The same NUM staged under another account does not block this one.
    EXPECT_EQ(read(QStringLiteral("c.csv"), first, Acc2).staged, 3);
}

TEST_F(StatementFile, DuplicateMarksFollowTheOneRule) {
    registerRow(Acc1, "2020-01-05", "-12.50", "Cafe", QStringLiteral("F1"));        // FITID held: 1
    registerRow(Acc2, "2020-01-05", "-9.00", "Other", QStringLiteral("F2"));        // other account: 0
    registerRow(Acc1, "2020-01-05", "-8.00", "Gone", QStringLiteral("F3"), 1);      // deleted: 0
    registerRow(Acc1, "2020-01-05", "500.00", "Opening balance", QStringLiteral("1")); // never matches
    registerRow(Acc1, "2020-01-06", "100.00", "Pay", QString());                    // content, once
    const QByteArray ofx = "<OFX><STMTRS><BANKTRANLIST>"
                           "<STMTTRN><DTPOSTED>20200105<TRNAMT>-12.50<FITID>F1<NAME>Cafe</STMTTRN>"
                           "<STMTTRN><DTPOSTED>20200105<TRNAMT>-9.00<FITID>F2<NAME>Other</STMTTRN>"
                           "<STMTTRN><DTPOSTED>20200105<TRNAMT>-8.00<FITID>F3<NAME>Gone</STMTTRN>"
                           "<STMTTRN><DTPOSTED>20200105<TRNAMT>-7.00<FITID>1<NAME>One</STMTTRN>"
                           "<STMTTRN><DTPOSTED>20200106<TRNAMT>100.00<NAME>Pay</STMTTRN>"
                           "<STMTTRN><DTPOSTED>20200106<TRNAMT>100.00<NAME>Pay</STMTTRN>"
                           "</BANKTRANLIST></STMTRS></OFX>";
    const TStatementFileResult r = read(QStringLiteral("d.ofx"), ofx);
    // Two rows are marked: F1, whose FITID is held in this account's register, and the second Pay.
    // The one register Pay row, matched by content, accounts for only one staged Pay.
    EXPECT_EQ(r.duplicates, 2);
    EXPECT_EQ(staged(), QStringList({"2020-01-05|-12.50|Cafe||1", "2020-01-05|-9.00|Other||0", "2020-01-05|-8.00|Gone||0",
                                     "2020-01-05|-7.00|One||0", "2020-01-06|100.00|Pay||0", "2020-01-06|100.00|Pay||1"}));
    // F2 reaches this account's register later: struck through on the next read.
    registerRow(Acc1, "2020-01-05", "-9.00", "Other", QStringLiteral("F2"));
    // Re-reading the same file stages nothing new, but it revisits the marks on the rows already
    // staged.
    EXPECT_EQ(read(QStringLiteral("d.ofx"), ofx).staged, 0);
    EXPECT_EQ(db->scalar("SELECT DUPLICATE FROM IMPORT WHERE NUM = 'F2' AND ACCOUNTID = ?", {Acc1}).toInt(), 2);
}

TEST_F(StatementFile, CsvFieldsAndLines) {
    // A quoted field can hold a comma and doubled quotes. The blank line is skipped and 20200103
    // is read without separators. Title casing turns "Jr" into "jr" in the output.
    const QByteArray good = "DATE,PAYEE,AMOUNT\n"
                            "2020/01/02,\"Smith, J \"\"Jr\"\"\",\"1,234.50\"\n"
                            "\n"
                            "20200103,Plain,-5\n";
    const TStatementFileResult ok = read(QStringLiteral("f.CSV"), good);
    EXPECT_EQ(staged(), QStringList({"2020-01-02|1234.50|Smith, J \"jr\"||0", "2020-01-03|-5.00|Plain||0"}));
    EXPECT_EQ(ok.lineErrors, QStringList{});

    // Only a first line can be a header; any other line that does not read
    // refuses the file, named by its number, and nothing of it is staged.
    const struct {
        const char *what;
        QByteArray text;
        QStringList errors;
    } refused[] = {
        {"short line and bad date", good + "2020/01/04,Short\n2020/13/05,Bad date,1.00\n",
         {"Error in line 5 Date:20200104 Amount: Payee:Short", "Error in line 6 Date:20201305 Amount:1.00 Payee:Bad date"}},
        {"a month named between two good lines", "2026/12/05,Shop,-1.00\nDec 06 2026,Month Named,-2.00\n2026/12/07,Shop,-3.00\n",
         {"Error in line 2 Date:Dec 06 2026 Amount:-2.00 Payee:Month Named"}},
        {"a first line with an amount is no header", "notadate,Shop,1.00\n2020/01/02,Tea,-1.00\n",
         {"Error in line 1 Date:notadate Amount:1.00 Payee:Shop"}},
        {"a header after the first line", "2020/01/02,Tea,-1.00\nDATE,PAYEE,AMOUNT\n",
         {"Error in line 2 Date:DATE Amount:AMOUNT Payee:PAYEE"}},
    };
    for (const auto &c : refused) {
        db->execute("DELETE FROM IMPORT");
        // Any line error refuses the whole file: nothing is staged, not even its good lines.
        const TStatementFileResult r = read(QStringLiteral("r.csv"), c.text);
        EXPECT_EQ(r.lineErrors, c.errors) << c.what;
        EXPECT_EQ(r.staged, 0) << c.what;
        EXPECT_EQ(staged(), QStringList{}) << c.what;
    }
}

// A junk file named .csv: every line is an error, and a message box shows
// the first ten, each field cut to what a box can show, and how many more.
TEST_F(StatementFile, CsvErrorsShowTheFirstFewAndHowManyMore) {
    QByteArray junk;
    // 500 lines, each with an unreadable 302-character date.
    for (int i = 0; i < 500; ++i) junk += "1x" + QByteArray(300, 'z') + ",payee,amount\n";
    const TStatementFileResult r = read(QStringLiteral("junk.csv"), junk);
    EXPECT_EQ(r.staged, 0);
    ASSERT_EQ(r.lineErrors.size(), 500);
    const QStringList shown = r.lineErrorText().split(QStringLiteral("\r\n"));
    // Ten error lines plus one summary line make 11.
    ASSERT_EQ(shown.size(), 11);
    // The date field is cut to 40 characters ("1x" and 38 z's) and followed by an ellipsis.
    EXPECT_EQ(shown.first(), QStringLiteral("Error in line 1 Date:1x") + QString(38, u'z') + QStringLiteral("… Amount:amount Payee:payee"));
    // 500 errors minus the 10 shown leaves 490.
    EXPECT_EQ(shown.last(), QStringLiteral("... and 490 more"));
    TStatementFileResult few;
    few.lineErrors = QStringList{QStringLiteral("a"), QStringLiteral("b")};
    // Under the limit, the errors are only joined with CRLF and no summary line is added.
    EXPECT_EQ(few.lineErrorText(), QStringLiteral("a\r\nb"));
}

TEST_F(StatementFile, AccountIdWithAQuoteIsBound) {
    // The ID contains quotes and SQL text, so it only works if it is bound as a parameter.
    const QString odd = QStringLiteral("O'B' OR 1=1 --");
    db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, DELETED) VALUES (?, 'Odd', 'Bank', 0)", {odd});
    // Acc1 gets a row first, so that IMPORT holds a row of another account.
    read(QStringLiteral("q.csv"), "2020/01/02,Tea,-1.00\n");
    read(QStringLiteral("q.csv"), "2020/01/02,Tea,-1.00\n", odd);
    EXPECT_EQ(staged(odd).size(), 1);
    int shown = 0;
    // After the read for odd, TableImport shows only that account's single row, not Acc1's.
    dm->TableImport.first();
    while (!dm->TableImport.eof()) ++shown, dm->TableImport.next();
    EXPECT_EQ(shown, 1);
}
