// The statement readers as tables of cases: amounts, dates, text decoding,
// the OFX tag stream and QIF records, each quirk of real files in a few lines.
#include "finance/ImportFiles.h"
#include "finance/StatementReaders.h"
#include "TestSupport.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using kv::Money;

namespace {

// Runs the statement readers over tables of inputs and expected outputs: amounts with their
// rounding flag and refusal text, OFX and QIF dates and date-order detection, text cleanup, byte
// decoding and kind detection, whole OFX and QIF reads, and the listing of import files in a
// folder. Small helpers in an anonymous namespace turn each result into a string, so one EXPECT_EQ
// can compare amounts, whole transaction lists or thrown messages. Each table loop streams the
// input text into the failure message, so a failing row names itself.
QString amountText(const QString &text, bool *rounded = nullptr) {
    Money m;
    // A refused parse yields the word "refused" instead of a number, so refusals and amounts share
    // one expected-string column; rounded is passed through, and stays null when the caller gives
    // none.
    if (!ParseStatementAmount(text, m, rounded)) return QStringLiteral("refused");
    return m.toFixed(2);
}

// The default header is an SGML version 102 header ending in the blank line that separates it from
// the body; the XML case below passes its own text instead of calling this.
QString ofx(const QString &body, const QString &header = QStringLiteral("OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\n\n")) {
    return header + body;
}

// Each transaction becomes "date amount payee|memo|number", one per line; empty fields leave bars
// side by side, as in "2024-01-01 1.00 ||a".
QString sums(const TStatementContent &c) {
    QStringList out;
    for (const auto &t : c.transactions)
        out << t.date.toString(Qt::ISODate) + u' ' + t.amount.toFixed(2) + u' ' + t.payee + u'|' + t.memo + u'|' + t.number;
    return out.join(u'\n');
}

// Only StatementError is caught, so any other exception escapes and fails the test rather than
// being compared.
QString errorOf(const std::function<void()> &f) {
    try {
        f();
    } catch (const StatementError &e) {
        return e.message();
    }
    // A call that returns normally gives this fixed text, which no expected message equals.
    return QStringLiteral("no error");
}

} // namespace

TEST(StatementAmounts, ReadAsWrittenExactly) {
    // Each row holds the written text, the two-decimal result or "refused", and whether nonzero
    // digits past the second decimal were rounded away.
    const struct { const char *text, *expected; bool rounded; } cases[] = {
        {"100", "100.00", false},          // no decimals: never divided by 100
        {"-45.5", "-45.50", false},
        {"-1,234.56", "-1234.56", false},
        {"1.234,56", "1234.56", false},    // comma decimal mark, dot groups
        {"1234,56", "1234.56", false},
        {"-222,22", "-222.22", false},
        {"           -222,22", "-222.22", false}, // right-aligned
        {"+00000000000115.8331", "115.83", true}, // plus sign, leading zeros, four decimals
        {"-00000000001500.0000", "-1500.00", false},
        {"-30.000", "-30.00", false},      // decimals that change nothing
        {"-3.77000", "-3.77", false},
        {"0.125", "0.13", true},           // half away from zero
        {"-0.125", "-0.13", true},
        {"2.12499", "2.12", true},
        {"13318.36 ", "13318.36", false},
        {"-33.3", "-33.30", false},
        {"1,234", "1234.00", false},       // a comma before three digits groups
        {"(12.00)", "-12.00", false},
        {".5", "0.50", false},
        {"", "refused", false},
        {"-", "refused", false},
        {"12a", "refused", false},
        {"1.2.3", "refused", false},
        {"1234567890123.00", "refused", false}, // beyond what the register holds
        {"999999999999.99", "999999999999.99", false},
        {"1000000000000", "refused", false},
    };
    // A comma or dot followed by exactly three digits groups, otherwise it marks decimals: "1,234"
    // reads as 1234.00, but "1234,56" reads as 1234.56.
    for (const auto &c : cases) {
        // Reset for every row so no earlier row's flag is carried into this comparison.
        bool rounded = false;
        EXPECT_EQ(amountText(QString::fromLatin1(c.text), &rounded), QString::fromLatin1(c.expected)) << c.text;
        // Only dropped nonzero digits set the flag: "+00000000000115.8331" becomes 115.83 with
        // rounded true, while "-30.000" becomes -30.00 with rounded false; "0.125" rounds half
        // away from zero to 0.13, and "-0.125" to -0.13.
        EXPECT_EQ(rounded, c.rounded) << c.text;
    }
    // A refusal says why: too large, or no amount at all.
    EXPECT_EQ(StatementAmountRefusal(QStringLiteral("-1,000,000,000,000.00")),
              QStringLiteral("is too large (the largest amount is 999,999,999,999.99)"));
    // The limit sits between 999999999999.99, accepted, and 1000000000000, refused as too large;
    // text that is not a number at all gets this other reason.
    EXPECT_EQ(StatementAmountRefusal(QStringLiteral("12a")), QStringLiteral("is not an amount"));
}

TEST(StatementDates, OfxTakesTheFirstEightDigits) {
    const struct { const char *text; QDate expected; } cases[] = {
        {"20120720000000.000[-4:EDT]", QDate(2012, 7, 20)},
        {"20180507", QDate(2018, 5, 7)},
        {"20231231235959[+14:LINT]", QDate(2023, 12, 31)}, // the zone is not applied
        {" 20180804093914:014 ", QDate(2018, 8, 4)},
        {"20120231", QDate()}, // impossible
        {"00000000", QDate()},
        {"2012073", QDate()},
        {"", QDate()},
    };
    // Only the first eight digits after leading blanks count; time, fraction and the bracketed
    // zone are ignored, so "+14:LINT" does not move the day. Seven digits, all zeros or a day past
    // the month's end give a null date.
    for (const auto &c : cases) EXPECT_EQ(ParseOFXDate(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(StatementDates, QifFormsAndTwoDigitYears) {
    const struct { const char *text; bool dayFirst; QDate expected; } cases[] = {
        {"12/31'2004", false, QDate(2004, 12, 31)},
        {"1/ 2'05", false, QDate(2005, 1, 2)},
        {"1/15'35", false, QDate(2035, 1, 15)}, // below 50: the 2000s, whatever the separator
        {"1/15/50", false, QDate(1950, 1, 15)},
        {"12/31/04", false, QDate(2004, 12, 31)},
        {"1/15/49", false, QDate(2049, 1, 15)},
        {"1/15/50", false, QDate(1950, 1, 15)},
        {"31/12/2004", true, QDate(2004, 12, 31)},
        {"31.12.2004", true, QDate(2004, 12, 31)},
        {"2004-12-31", false, QDate(2004, 12, 31)}, // year first whatever the order
        {"2004-12-31", true, QDate(2004, 12, 31)},
        {"01152015", false, QDate(2015, 1, 15)},
        {"2/30/2004", false, QDate()},
        {"12/31", false, QDate()},
        {"a/b/c", false, QDate()},
    };
    for (const auto &c : cases) {
        // The two calls swap the first two field positions, reading the same text day first or
        // month first; the year is always the third field.
        const QDate d = c.dayFirst ? ParseQIFDate(QString::fromLatin1(c.text), 0, 1, 2)
                                   : ParseQIFDate(QString::fromLatin1(c.text), 1, 0, 2);
        // Two-digit years split at 50: "1/15/49" is 2049 and "1/15/50" is 1950. A year-first form
        // like "2004-12-31" reads the same under either order, and "12/31" with no year gives a
        // null date.
        EXPECT_EQ(d, c.expected) << c.text;
    }
}

TEST(StatementDates, OrderDetectedOverTheWholeFile) {
    const struct { QStringList lines; int month; } cases[] = {
        {{"!Type:Bank", "D01/02/2015", "D25/01/2015"}, 1},  // one day above 12: day first throughout
        {{"!Type:Bank", "D01/02/2015", "D12/11/2015"}, 0},  // nothing decides: month first
        {{"!Type:Bank", "D01.02.2015"}, 1},                 // dotted dates are day first
        {{"!Type:Bank", "D01/25/2015", "D13/01/2015"}, 0},  // both parts above 12: month first
        {{"!Type:Cat", "D25 per cent", "!Type:Bank", "D01/02/2015"}, 0}, // a category's description is no date
        {{"!Type:Bank", "D2015-01-25"}, 0},
    };
    for (const auto &c : cases) {
        // All three start at -1, so each check below also shows the call wrote that position.
        int m = -1, d = -1, y = -1;
        // Every D line of a transaction section is weighed: one day above 12, as in 25/01, or a
        // dotted date makes the whole file day first. Lines under !Type:Cat are skipped, so "D25
        // per cent" is not taken as a date.
        DetectQIFDateOrder(c.lines, m, d, y);
        EXPECT_EQ(m, c.month) << c.lines.join(u' ').toStdString();
        // The day position is the other of 0 and 1 in every case, and the year stays at 2 even for
        // the year-first "2015-01-25" row.
        EXPECT_EQ(d, 1 - c.month);
        EXPECT_EQ(y, 2);
    }
}

TEST(StatementText, CapitalizeAndStrip) {
    // Each word is lowercased after its first letter and the inner double blank is kept.
    EXPECT_EQ(CapitalizeWords(QStringLiteral("ACME  store")), QStringLiteral("Acme  Store"));
    // Outer blanks are trimmed and a word of digits is left unchanged.
    EXPECT_EQ(CapitalizeWords(QStringLiteral("  card 1234 ")), QStringLiteral("Card 1234"));
    // Accented letters are lowercased like plain ones.
    EXPECT_EQ(CapitalizeWords(QStringLiteral("CRÉDITO")), QStringLiteral("Crédito"));
    // Every character except a digit is dropped: "12-345 678#" gives "12345678".
    EXPECT_EQ(StripAccountNumber(QStringLiteral("12-345 678#")), QStringLiteral("12345678"));
}

TEST(StatementText, DecodingFollowsTheBytes) {
    // Windows-1252 (not valid UTF-8), UTF-8 with and without a byte order
    // mark, and a header naming 1252 over UTF-8 bytes.
    EXPECT_EQ(DecodeStatementBytes(QByteArray("CR\xC9" "DITO \x80")), QStringLiteral("CRÉDITO €"));
    // The UTF-8 byte order mark is removed rather than kept as a character.
    EXPECT_EQ(DecodeStatementBytes(QByteArray("\xEF\xBB\xBF" "caf\xC3\xA9")), QStringLiteral("café"));
    // Bytes that are valid UTF-8 win over a header naming 1252: C2 A6 decodes to a single ¦, not
    // two characters.
    EXPECT_EQ(DecodeStatementBytes(QByteArray("CHARSET:1252\n<NAME>\xC2\xA6")), QStringLiteral("CHARSET:1252\n<NAME>¦"));
    // Under an ISO-8859-1 header, byte 0x80 becomes the control character U+0080 rather than the
    // euro sign.
    EXPECT_EQ(DecodeStatementBytes(QByteArray("CHARSET:ISO-8859-1\n\x80")), QStringLiteral("CHARSET:ISO-8859-1\n") + QChar(0x80));
}

TEST(StatementText, KindByContent) {
    // Blank lines before <OFX> do not hide it, and the XML form with its OFX processing
    // instruction counts too; a CSV or an HTML error page is neither kind.
    EXPECT_EQ(DetectStatementKind(QStringLiteral("\n\n<OFX><BANKMSGSRSV1>")), TStatementKind::OFX);
    EXPECT_EQ(DetectStatementKind(QStringLiteral("<?xml version=\"1.0\"?><?OFX OFXHEADER=\"200\"?><OFX>")), TStatementKind::OFX);
    EXPECT_EQ(DetectStatementKind(QStringLiteral("!Type:Bank\nD1/1/20\nT1\n^")), TStatementKind::QIF);
    EXPECT_EQ(DetectStatementKind(QStringLiteral("Date,Payee,Amount\n2020-01-01,Shop,-1.00\n")), TStatementKind::None);
    EXPECT_EQ(DetectStatementKind(QStringLiteral("<html><body>Service unavailable</body></html>")), TStatementKind::None);
}

TEST(OfxReader, TagStreamLayouts) {
    // A single transaction with a closing tag; its TRNTYPE does not appear in what sums prints.
    const QString trn = QStringLiteral("<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240105<TRNAMT>-12.50<FITID>A1<NAME>SHOP</STMTTRN>");
    const struct { const char *name; QString text; } cases[] = {
        {"SGML, one element a line",
         ofx("<OFX>\n<BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKACCTFROM><ACCTID>1</BANKACCTFROM><BANKTRANLIST>\n<STMTTRN>\n"
             "<DTPOSTED>20240105\n<TRNAMT>-12.50\n<FITID>A1\n<NAME>SHOP\n</STMTTRN>\n</BANKTRANLIST></STMTRS>")},
        {"whole file on one line, closing tags", ofx("<OFX><STMTRS><BANKTRANLIST>" + trn + "</BANKTRANLIST></STMTRS></OFX>")},
        {"indented, CR line ends",
         ofx("<OFX>\r  <STMTRS>\r    <STMTTRN>\r\t<DTPOSTED>20240105\r\t<TRNAMT>-12.50\r\t<FITID>A1\r    <NAME>SHOP\r  "
             "</STMTTRN>\r</STMTRS>")},
        {"XML 2.x with closing tags",
         QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<?OFX OFXHEADER=\"200\" VERSION=\"200\"?>\r\n"
                        "<OFX><CREDITCARDMSGSRSV1><CCSTMTTRNRS><CCSTMTRS><BANKTRANLIST><STMTTRN><DTPOSTED>20240105120000"
                        "</DTPOSTED><TRNAMT>-12.50</TRNAMT><FITID>A1</FITID><NAME><![CDATA[ SHOP ]]></NAME></STMTTRN>"
                        "</BANKTRANLIST></CCSTMTRS></CCSTMTTRNRS></CREDITCARDMSGSRSV1></OFX>")},
        {"several elements on a line, blanks before tags",
         ofx("<OFX>\n  <STMTTRN>  <DTPOSTED>20240105   <TRNAMT>  -12.50 <FITID>A1 <NAME>SHOP  </NAME> </STMTTRN>")},
    };
    // Every layout must give the same single line: the FITID A1 becomes the transaction's number,
    // and the CDATA " SHOP " is trimmed to SHOP.
    for (const auto &c : cases)
        EXPECT_EQ(sums(ReadOFXStatement(c.text, QString())), QStringLiteral("2024-01-05 -12.50 SHOP||A1")) << c.name;
    // A text that ends inside its last record was cut short: no layout makes it whole.
    EXPECT_TRUE(errorOf([] { ReadOFXStatement(ofx("<OFX><STMTRS><STMTTRN><DTPOSTED>20240105<TRNAMT>-12.50<FITID>A1<NAME>SHOP"), QString()); })
                    .startsWith(QStringLiteral("The statement file ends early")));
}

TEST(OfxReader, ValuesAreDecodedAndClearedAtEachRecord) {
    const QString text = ofx(QStringLiteral(
        "<OFX><STMTRS>"
        "<STMTTRN><DTPOSTED>20240101<TRNAMT>1<FITID>X<NAME>A &amp; B &amp;lt;C&amp;gt;<MEMO>M & N \"Q\"</STMTTRN>"
        "<STMTTRN><DTPOSTED>20240102<TRNAMT>2</STMTTRN>" // nothing of the first leaks in
        "<STMTTRN><DTPOSTED>20240103<TRNAMT>3<FITID>%1</STMTTRN></STMTRS>")
                                 .arg(QString(255, u'F')));
    const TStatementContent c = ReadOFXStatement(text, QString());
    ASSERT_EQ(c.transactions.size(), 3);
    // Entities are decoded once: "&amp;lt;" becomes "&lt;", not "<".
    EXPECT_EQ(c.transactions[0].payee, QStringLiteral("A & B &lt;C&gt;"));
    // A bare ampersand and quotes, which are not entities, come through unchanged.
    EXPECT_EQ(c.transactions[0].memo, QStringLiteral("M & N \"Q\""));
    // The second record has no NAME, MEMO or FITID, and all three come out empty, so nothing from
    // the first record is carried over.
    EXPECT_EQ(c.transactions[1].payee + c.transactions[1].memo + c.transactions[1].number, QString());
    EXPECT_EQ(c.transactions[2].number, QString(255, u'F')); // kept whole
}

TEST(OfxReader, StatementOfTheAccountOnly) {
    const QString text = ofx(QStringLiteral(
        "<OFX><STMTRS><BANKACCTFROM><ACCTID>111-1</BANKACCTFROM></STMTRS>"
        "<STMTRS><BANKACCTFROM><ACCTID>222 2</BANKACCTFROM><STMTTRN><DTPOSTED>20240101<TRNAMT>1<FITID>a</STMTTRN></STMTRS>"
        "<CCSTMTRS><CCACCTFROM><ACCTID>333</CCACCTFROM><STMTTRN><DTPOSTED>20240101<TRNAMT>-3<FITID>b"
        "<BANKACCTTO><ACCTID>999</BANKACCTTO></STMTTRN></CCSTMTRS>"));
    // Numbers are matched on digits: "2222" picks the statement numbered "222 2". The ACCTID 999
    // inside BANKACCTTO in the third statement is not taken as that statement's account.
    EXPECT_EQ(sums(ReadOFXStatement(text, QStringLiteral("2222"))), QStringLiteral("2024-01-01 1.00 ||a"));
    // The "#" is ignored, so "#333" picks the credit card statement.
    EXPECT_EQ(sums(ReadOFXStatement(text, QStringLiteral("#333"))), QStringLiteral("2024-01-01 -3.00 ||b"));
    // When nothing matches, the message lists every account in file order, including 111-1, which
    // has no transactions.
    EXPECT_EQ(errorOf([&] { ReadOFXStatement(text, QStringLiteral("444")); }),
              QStringLiteral("The statement file holds no statement of this account (account number 444); it holds the "
                             "accounts 111-1, 222 2, 333. Nothing was staged."));
    // With no number given, only the statements that have transactions are offered, which is why
    // 111-1 is left out here.
    EXPECT_EQ(errorOf([&] { ReadOFXStatement(text, QString()); }),
              QStringLiteral("The statement file holds statements of several accounts (222 2, 333); enter this account's "
                             "account number to choose one. Nothing was staged."));
    // A match on a statement with no transactions is not an error about accounts but about an
    // empty statement.
    EXPECT_EQ(errorOf([&] { ReadOFXStatement(text, QStringLiteral("111-1")); }),
              QStringLiteral("The statement holds no transactions; nothing was staged."));
}

TEST(OfxReader, MaskedAndOtherNumbers) {
    // X, x and * mask digits; the visible digits must line up at the end of the other number.
    // "XX11" matches, but a plain "1111" does not match a full 16-digit number, a visible 9
    // against a 4 fails, and a number with no visible digit matches nothing.
    const struct { const char *a, *b; bool same; } numbers[] = {
        {"XXXXXXXXXXXX1111", "4111111111111111", true}, {"****1111", "4111 1111 1111 1111", true},
        {"4111111111111111", "xxxx-xxxx-xxxx-1111", true}, {"XXXXXXXXXXXX1112", "4111111111111111", false},
        {"XXXX", "4111", false}, {"XX11", "4111111111111111", true}, {"1111", "4111111111111111", false},
        {"XXXX1111", "1111", true}, {"9XXX1111", "41111111", false}, {"", "1111", false},
    };
    for (const auto &n : numbers)
        EXPECT_EQ(AccountNumbersMatch(QString::fromLatin1(n.a), QString::fromLatin1(n.b)), n.same) << n.a << " " << n.b;

    // A file of one account is read whatever number it carries, or none.
    const QString one = ofx(QStringLiteral("<OFX><CCSTMTRS><CCACCTFROM><ACCTID>XXXXXXXXXXXX1111</CCACCTFROM>"
                                           "<STMTTRN><DTPOSTED>20240101<TRNAMT>-5<FITID>c</STMTTRN></CCSTMTRS>"));
    // A file holding one account is read even though its number does not match the one given.
    const TStatementContent c = ReadOFXStatement(one, QStringLiteral("5500000000000004"));
    EXPECT_EQ(sums(c), QStringLiteral("2024-01-01 -5.00 ||c"));
    // The account number is reported as written in the file, mask and all.
    EXPECT_EQ(c.accountNumber, QStringLiteral("XXXXXXXXXXXX1111"));
    const QString none = ofx(QStringLiteral("<OFX><STMTRS><STMTTRN><DTPOSTED>20240101<TRNAMT>2<FITID>n</STMTTRN></STMTRS>"));
    // A statement without any ACCTID is read just the same.
    EXPECT_EQ(sums(ReadOFXStatement(none, QStringLiteral("123"))), QStringLiteral("2024-01-01 2.00 ||n"));
    // A statement asked for by number (a download) tells when it is of another account.
    EXPECT_EQ(OtherAccountsOfStatement(one, QStringLiteral("5500000000000004")), QStringLiteral("XXXXXXXXXXXX1111"));
    EXPECT_EQ(OtherAccountsOfStatement(one, QStringLiteral("4111111111111111")), QString());
    EXPECT_EQ(OtherAccountsOfStatement(none, QStringLiteral("123")), QString());

    // Of several accounts, a masked number is chosen by its visible digits.
    const QString two = ofx(QStringLiteral(
        "<OFX><CCSTMTRS><CCACCTFROM><ACCTID>XXXXXXXXXXXX2222</CCACCTFROM>"
        "<STMTTRN><DTPOSTED>20240101<TRNAMT>-2<FITID>d</STMTTRN></CCSTMTRS>"
        "<CCSTMTRS><CCACCTFROM><ACCTID>XXXXXXXXXXXX1111</CCACCTFROM>"
        "<STMTTRN><DTPOSTED>20240101<TRNAMT>-1<FITID>e</STMTTRN></CCSTMTRS>"));
    // Of two masked numbers, only XXXXXXXXXXXX1111 ends in the visible digits of 4111111111111111.
    EXPECT_EQ(sums(ReadOFXStatement(two, QStringLiteral("4111111111111111"))), QStringLiteral("2024-01-01 -1.00 ||e"));
    EXPECT_EQ(errorOf([&] { ReadOFXStatement(two, QStringLiteral("4111111111113333")); }),
              QStringLiteral("The statement file holds no statement of this account (account number 4111111111113333); it "
                             "holds the accounts XXXXXXXXXXXX2222, XXXXXXXXXXXX1111. Nothing was staged."));
    // "XXXX" shows no digit, so it matches neither account.
    EXPECT_EQ(errorOf([&] { ReadOFXStatement(two, QStringLiteral("XXXX")); }),
              QStringLiteral("The statement file holds no statement of this account (account number XXXX); it "
                             "holds the accounts XXXXXXXXXXXX2222, XXXXXXXXXXXX1111. Nothing was staged."));
    QString alike = two;
    alike.replace(QStringLiteral("XXXXXXXXXXXX2222"), QStringLiteral("XXXXXXXX11111111"));
    // Once both accounts end in 1111, two statements match, and the read stops rather than choose
    // one.
    EXPECT_EQ(errorOf([&] { ReadOFXStatement(alike, QStringLiteral("4111111111111111")); }),
              QStringLiteral("The statement file holds statements of several accounts that match this account's number "
                             "4111111111111111 (XXXXXXXX11111111, XXXXXXXXXXXX1111); nothing was staged."));
    // A number made only of mask characters fares like "XXXX": no account matches.
    EXPECT_EQ(errorOf([&] { ReadOFXStatement(two, QStringLiteral("**")); }),
              QStringLiteral("The statement file holds no statement of this account (account number **); it "
                             "holds the accounts XXXXXXXXXXXX2222, XXXXXXXXXXXX1111. Nothing was staged."));
}

TEST(OfxReader, BadRecordsStopTheRead) {
    const struct { const char *record, *error; } cases[] = {
        {"<TRNAMT>1<FITID>F9", "Transaction 2 of the statement (FITID F9) has no date (DTPOSTED); nothing was staged."},
        {"<DTPOSTED><TRNAMT>1", "Transaction 2 of the statement has no date (DTPOSTED); nothing was staged."},
        {"<DTPOSTED>20120231<TRNAMT>1",
         "Transaction 2 of the statement has the date \"20120231\", which is not a date; nothing was staged."},
        {"<DTPOSTED>20120201", "Transaction 2 of the statement has no amount (TRNAMT); nothing was staged."},
        {"<DTPOSTED>20120201<TRNAMT>1.2.3",
         "Transaction 2 of the statement has the amount \"1.2.3\", which is not an amount; nothing was staged."},
        {"<DTPOSTED>20120201<TRNAMT>-1000000000000.00",
         "Transaction 2 of the statement has the amount \"-1000000000000.00\", which is too large (the largest amount is "
         "999,999,999,999.99); nothing was staged."},
    };
    for (const auto &c : cases) {
        // The first record is always valid, so each bad record is transaction 2, counted from 1.
        const QString text = ofx(QStringLiteral("<OFX><STMTRS><STMTTRN><DTPOSTED>20120101<TRNAMT>5</STMTTRN><STMTTRN>%1"
                                                "</STMTTRN></STMTRS>")
                                     .arg(QString::fromLatin1(c.record)));
        // The FITID is named when the record has one, and an empty DTPOSTED counts as no date;
        // amount refusals reuse the wording of StatementAmountRefusal.
        EXPECT_EQ(errorOf([&] { ReadOFXStatement(text, QString()); }), QString::fromLatin1(c.error)) << c.record;
    }
    // An unreadable server date outside the transactions does not matter.
    EXPECT_EQ(ReadOFXStatement(ofx("<OFX><DTSERVER>00000000000000<STMTRS><STMTTRN><DTPOSTED>20120101<TRNAMT>5</STMTRS>"),
                               QString())
                  .transactions.size(),
              1);
}

TEST(QifReader, RecordsAndSections) {
    const QString text = QStringLiteral(
        "### comment lines before the first section\n\n"
        "!Type:Cat\nNFood\nDgroceries\nE\n^\n"
        "!Type:Class\nNHome\n^\n"
        "!Type:Bank\n^\n" // an empty record
        "D2/14'2020\nT67.50\nPT-Mobile\nLBills:Cell/Home\nSBills:Cell\nD1/10'2020\n$-15.00\nMafter splits\n^^\n"
        "D2/15'2020\nT-1\n^\n"
        "!Type:Memorized\nD2/16'2020\nT-2\nPMemorised\n^\n"
        "!Type:CCard\r\n  D2/17'2020  \r\n  T  -3.5\r\nPCARD\r\n^");
    // Category and class sections, the empty "^" record and the Memorized section give no
    // transactions; the CCard lines with CRLF endings and blanks around them are still read.
    const TStatementContent c = ReadQIFStatement(text);
    // The date, amount and memo come from the record's own D, T and M lines; the D and $ lines
    // after the split S line change neither the date nor the amount, and "^^" ends the record.
    EXPECT_EQ(sums(c), QStringLiteral("2020-02-14 67.50 T-Mobile|after splits|\n2020-02-15 -1.00 ||\n2020-02-17 -3.50 CARD||"));
    // The L line Bills:Cell/Home is split at the slash into the category Bills:Cell and the class
    // Home.
    EXPECT_EQ(c.transactions[0].category, QStringLiteral("Bills:Cell"));
    EXPECT_EQ(c.transactions[0].classText, QStringLiteral("Home"));
    // The second record has no L line, and its category is empty.
    EXPECT_EQ(c.transactions[1].category, QString()); // cleared at the record boundary
}

TEST(QifReader, InvestmentCashAndErrors) {
    const TStatementContent c = ReadQIFStatement(QStringLiteral(
        "!Type:Invst\nD1/2/20\nNBuy\nT100.00\n^\nD1/3/20\nNDiv\nT5\n^\nD1/4/20\nNShrsIn\nQ3\n^\nD1/5/20\nNBuy\n$1\n^"));
    // A Buy of 100.00 is money out, so it is staged as -100.00, while a Div of 5 is staged as
    // 5.00.
    EXPECT_EQ(sums(c), QStringLiteral("2020-01-02 -100.00 ||\n2020-01-03 5.00 ||"));
    // ShrsIn has no T line and the last Buy has only a $ line, so both are counted as not staged
    // rather than raising an error.
    EXPECT_EQ(c.notStaged, 2);
    EXPECT_EQ(errorOf([] { ReadQIFStatement(QStringLiteral("!Type:Bank\nD1/2/20\nT1\n^\nT2\nPX\n^")); }),
              QStringLiteral("Transaction 2 of the statement (line 5) has no date (D line); nothing was staged."));
    EXPECT_EQ(errorOf([] { ReadQIFStatement(QStringLiteral("!Type:Bank\nD13/13/20\nT1\n^")); }),
              QStringLiteral("Transaction 1 of the statement (line 2) has the date \"13/13/20\", which is not a date; "
                             "nothing was staged."));
    EXPECT_EQ(errorOf([] { ReadQIFStatement(QStringLiteral("!Type:Bank\nD1/2/20\nPX\n^")); }),
              QStringLiteral("Transaction 1 of the statement (line 2) has no amount (T line); nothing was staged."));
    // A file with only category records has nothing to stage, and that is an error.
    EXPECT_EQ(errorOf([] { ReadQIFStatement(QStringLiteral("!Type:Cat\nNFood\nE\n^")); }),
              QStringLiteral("The statement holds no transactions; nothing was staged."));
}

TEST(ImportFolder, ListsImportFilesOnly) {
    QTemporaryDir dir;
    // Extensions are matched regardless of case; .txt, a name without an extension and the ".part"
    // suffix are not import files.
    for (const char *f : {"a.OFX", "b.qfx", "c.Qif", "d.csv", "e.JPEG", "f.txt", "g", "h.ofx.part"}) {
        QFile file(dir.filePath(QString::fromLatin1(f)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A folder named like an import file is still left out.
    QDir(dir.path()).mkdir(QStringLiteral("i.ofx")); // a folder never counts
    QStringList list;
    // The path is given with its trailing slash, as the call expects for a folder.
    LoadImportFilesIntoList(dir.path() + u'/', list);
    // Reduced to bare names so the temporary folder's path does not enter the comparison.
    for (QString &p : list) p = QFileInfo(p).fileName();
    list.sort();
    EXPECT_EQ(list, (QStringList{"a.OFX", "b.qfx", "c.Qif", "d.csv", "e.JPEG"}));
    QStringList none;
    // A missing folder and a blank path add nothing and throw nothing.
    LoadImportFilesIntoList(dir.path() + QStringLiteral("/missing"), none);
    LoadImportFilesIntoList(QStringLiteral("  "), none);
    EXPECT_TRUE(none.isEmpty());
}
