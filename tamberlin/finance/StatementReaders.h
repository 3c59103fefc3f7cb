#pragma once
// Statement readers: OFX and QIF text in, transactions out. Nothing here
// touches a database or a file, so that each quirk of the files banks and
// programs write can be shown by a few lines of text.
#include "Money.h"
#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

// A statement that cannot be read as it stands (not a statement, a record
// without a date or an amount, no statement of the account). what() is the
// message for the user and names the record.
class StatementError : public std::runtime_error {
public:
    explicit StatementError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// A statement refused for a value longer than the register keeps: the file's
// own fault, said in plain words (a web call answers it as a bad request).
class StatementValueTooLong : public StatementError {
public:
    using StatementError::StatementError;
};

// The most characters of a FITID that IMPORT and PERSONAL keep (their NUM);
// the OFX reader refuses a statement with a longer one.
constexpr int kStatementFitIdWidth = 255;

// One statement transaction as read. Texts are trimmed; number is the OFX
// FITID (opaque, kept whole), empty for QIF.
struct TStatementTransaction {
    QDate date;
    kv::Money amount;       // rounded to cents, half away from zero
    bool rounded = false;   // the text had more than two decimals that mattered
    QString payee, memo, number, category, classText;
    int record = 0; // the transaction's position in the file, from 1
};

struct TStatementContent {
    QList<TStatementTransaction> transactions;
    QString accountNumber;   // the OFX account number read (as written), "" for QIF
    int roundedAmounts = 0;  // transactions whose amount was rounded to cents
    int notStaged = 0;       // investment records without a cash amount, left out
    // OFX: the last ledger balance (LEDGERBAL's BALAMT) of the statements
    // taken; none when the file gives none or it is not an amount.
    std::optional<kv::Money> ledgerBalance;
    // Transactions the reader left out, one sentence each naming the record
    // and why (a record that repeats another whole).
    QStringList leftOut;
};

enum class TStatementKind { None, OFX, QIF };

// The text of a statement file: a byte order mark decides; otherwise valid
// UTF-8 is read as UTF-8 and anything else as Windows-1252 (ISO-8859-1 where
// an OFX header names it).
QString DecodeStatementBytes(const QByteArray &bytes);
// Windows-1252 bytes as text.
QString DecodeWindows1252(const QByteArray &bytes);
// OFX when the text holds an OFX element or header, QIF when it has a QIF
// section line ("!Type:", "!Account") or "^"-ended records with D and T
// lines; None for anything else (a CSV, an HTML page).
TStatementKind DetectStatementKind(const QString &text);
// Lines split at CR LF, LF or CR.
QStringList SplitStatementLines(const QString &text);

// An amount as written, exact: blanks around it, a leading "+" or "-",
// leading zeros, no or any number of decimals; "," or "." groups thousands,
// and a "," followed by one or two digits at the end is the decimal mark
// ("1.234,56", "-222,22"). More than two decimals are rounded half away from
// zero (*rounded tells whether that changed the value). False for anything
// else, and for amounts beyond 12 whole digits.
bool ParseStatementAmount(const QString &text, kv::Money &amount, bool *rounded = nullptr);
// Why ParseStatementAmount refuses text, to end a sentence about it: "is too
// large (...)" for more than 12 whole digits, else "is not an amount".
QString StatementAmountRefusal(const QString &text);
// The QIF whole-file import's amount reader: the same rules.
bool ParseQIFAmount(const QString &text, kv::Money &amount, bool *rounded = nullptr);

// Year, month and day from the first eight characters (digits) of an OFX
// date; the time and its zone are not read. An invalid date when they are
// not a date.
QDate ParseOFXDate(const QString &text);

// The day/month order of a QIF file's "D" lines, over the whole file: day
// first when some date's first part exceeds 12 and none's second part does,
// or when no value decides and the dates are written with "."; otherwise
// month first. Year-first dates (2004-12-31) do not take part.
void DetectQIFDateOrder(const QStringList &lines, int &monthIndex, int &dayIndex, int &yearIndex);
// A QIF date in the given order: 12/31'2004, 1/ 2'05, 12/31/04, 31.12.2004,
// 2004-12-31 (a first part of four digits is read year, month, day). Two-digit
// years: after "'" always the 2000s, else below 50 the 2000s and the 1900s
// from 50. An invalid date for anything else.
QDate ParseQIFDate(const QString &text, int dayIndex, int monthIndex, int yearIndex);
// ParseQIFDate in the order a date format names: "MMDDYY" (also for an
// empty or unknown format), "DDMMYY" or "YYMMDD"; a single part of eight
// digits is MMDDYYYY.
QDate ParseQIFDateFormat(const QString &text, const QString &format);
// The part order of a date format as ParseQIFDateFormat reads it.
void QIFDateFormatOrder(const QString &format, int &monthIndex, int &dayIndex, int &yearIndex);

// Every blank-separated word with its first letter in upper case and the
// rest in lower case; runs of blanks inside stay, blanks around go.
QString CapitalizeWords(const QString &text);
// The text without "#", blanks and "-".
QString StripAccountNumber(const QString &text);

// True when two account numbers as written name one account: equal once
// stripped, or, where one is masked ("XXXXXXXXXXXX1111", "****1111"; X, x
// and * hide a digit), equal in every digit both show, read from the right.
bool AccountNumbersMatch(const QString &a, const QString &b);

// Reads an OFX statement (1.x SGML with or without closing tags, 2.x XML;
// bank, credit-card and investment cash statements). A file whose statements
// are all of one account (or name none) is taken whatever its number: the
// person chose the account it goes to, and accountNumber of the result says
// what the file carries. From a file of several accounts, the statements whose
// number is accountNumber's (stripped), else the one account matching it
// (AccountNumbersMatch), are taken; with an empty accountNumber, the one
// account holding transactions. Raises StatementError naming the accounts
// found when that is not one account, and naming the record for a
// transaction without a readable date or amount; also when no transaction is
// found.
TStatementContent ReadOFXStatement(const QString &text, const QString &accountNumber);
// The one rule for a FITID that recurs in one statement: a record that
// repeats an earlier record whole (FITID, date, amount, payee and memo) is
// the same transaction listed twice and is left out, named in leftOut; a
// record whose FITID an earlier record of other content holds is another
// transaction (banks reuse FITIDs) and is kept, with its FITID: the staging
// tells such rows apart by their content, never by their place in the file
// (TRegisterMatcher). ReadOFXStatement applies it.
void KeepRepeatedFitIdsApart(TStatementContent &content);
// The account numbers (as written, joined by ", ") of an OFX statement that
// holds no statement of accountNumber (AccountNumbersMatch); "" when it holds
// one, names no account, cannot be read (the reader says why), or when
// accountNumber is empty. For a statement asked for by account number.
QString OtherAccountsOfStatement(const QString &text, const QString &accountNumber);
// Reads a QIF statement: the transactions of its Bank, Cash, CCard, Oth A,
// Oth L and Invst sections (records before any section line count too).
// Raises StatementError naming the record for a transaction without a
// readable date or amount, and when none is found. A last transaction
// without its "^" is read when the file closes no record with "^" (a writer
// that never does); in a file that closes its records, the file was cut
// inside it, and that raises StatementError. Dates are read in the
// order dateFormat names (see ParseQIFDateFormat), or, when it is empty, in
// the order DetectQIFDateOrder finds.
TStatementContent ReadQIFStatement(const QString &text, const QString &dateFormat = QString());

// Reads a statement file's text (fileName names it in messages) as OFX
// (ReadOFXStatement with accountNumber) or QIF (ReadQIFStatement with
// dateFormat), as its content shows (DetectStatementKind), whatever its
// name. Raises StatementError for anything else: the file is neither an OFX
// nor a QIF statement.
TStatementContent ReadStatementText(const QString &text, const QString &fileName, const QString &accountNumber,
                                    const QString &dateFormat = QString());

// ---- whole QIF files ----

enum class TQIFSection { None, Transactions, Investments, Account, Category, Other };

// One record of a QIF file: its section, its trimmed non-empty lines, and the
// number of the line it starts on (from 1).
struct TQIFRecord {
    TQIFSection section = TQIFSection::None;
    QStringList lines;
    int line = 0;
    bool closed = false; // ended by "^"
    bool atEnd = false;  // the text ends inside it (no "^" and no section line after it)
};
// The records of a QIF file; a last record without "^" counts. Section lines
// (trimmed, compared without regard to case) set the section of the records
// that follow; "!Option" and "!Clear" lines change nothing. Records before
// the first section line are read as transactions only in a file without
// section lines.
QList<TQIFRecord> SplitQIFRecords(const QString &text);
// The section a "!" line names (Other for a section that is not read).
TQIFSection QIFSectionOf(const QString &line, TQIFSection current);

// The fields of one transaction record. Values are trimmed; a "D" line after
// the first "S" line (inside the splits) never replaces the date.
struct TQIFSplit {
    QString category, memo, amountText;
};
struct TQIFTransactionFields {
    QString date, amount, cleared, number, payee, memo, address, category;
    bool hasAmount = false;
    QList<TQIFSplit> splits;
};
TQIFTransactionFields ReadQIFTransactionFields(const QStringList &lines);
// The cash amount of an investment record: +/- its T (or U) value by its
// action; false when the record moves no cash or has no amount.
bool QIFInvestmentCash(const TQIFTransactionFields &fields, QString &amountText);
