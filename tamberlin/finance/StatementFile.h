#pragma once
// The desktop's statement file reader: one OFX, QIF or CSV file staged into
// IMPORT for one account, with a NUM for every row (the bank's FITID, else
// the number of its whole content: StatementMatch.h). No window: the import
// window calls it and shows what it returns.
//
// What both programs read alike comes from the statement readers (OFX tags,
// QIF records, amounts, dates), the payee and memo rule (StagedPayeeAndMemo)
// and the duplicate rule (StatementMatch.h); the CSV form is the desktop's
// own.
#include "Money.h"
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

class TDM;

// What one reading did.
struct TStatementFileResult {
    int staged = 0;        // rows written to IMPORT
    int alreadyStaged = 0; // rows left out: the account has them staged
    int duplicates = 0;    // staged rows already in the register (DUPLICATE 1)
    kv::Money total;       // the sum of the rows staged
    // OFX: the statement's ledger balance ("File End Balance").
    std::optional<kv::Money> fileEndBalance;
    // CSV lines that could not be read, one "Error in line ..." text each:
    // the file is refused, and nothing of it is staged.
    QStringList lineErrors;
    // Records of the file left out for another reason, one sentence each
    // naming the record (TStatementContent::leftOut).
    QStringList leftOut;
    // The first `shown` of them, one a line (CR LF), and "... and n more"
    // for the rest: what a message box can show.
    QString lineErrorText(int shown = 10) const;
};

class TStatementFileReader {
public:
    // Reads the account's SWOPONIMPORT, ACCNO and DL_DATE; raises
    // StatementError for an account that does not exist.
    TStatementFileReader(TDM &dm, const QString &accountId);
    // The date format of QIF dates ("MMDDYY", "DDMMYY", "YYMMDD"); empty:
    // guessed from the file's dates. The account's DL_DATE until set.
    void setDateFormat(const QString &format) { dateFormat_ = format; }

    // Stages the file in one transaction: a name holding ".CSV" (and not
    // ".OFX") is read as CSV; other files as OFX or QIF by their content
    // (ReadStatementText). Rows the account has staged already (StagedAlready:
    // the same number, else for a row without a bank id the same whole
    // content) are left out, so reading a file again adds only what is new;
    // staged rows that have reached the register since are marked
    // DUPLICATE 2. Rows the register holds (StatementMatch.h) are staged
    // DUPLICATE 1 with the register row's category and the file's own payee.
    // A CSV line that cannot be read (only a first line may be a header)
    // stages nothing of the file: the lines are named in lineErrors.
    // A file that cannot be read, is neither OFX nor QIF, ends early, or has
    // an OFX or QIF record without a readable date or amount raises
    // StatementError naming the file or the record; nothing is staged then.
    // Leaves IMPORT filtered to the account.
    TStatementFileResult reload(const QString &fileName);

private:
    TDM &dm_;
    QString account_, accNo_, dateFormat_;
    bool swop_ = false;
};
