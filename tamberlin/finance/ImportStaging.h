#pragma once
// Statement import: an account's statement file staged into IMPORT (with
// duplicate marks and rules), QIF category lists, and whole QIF files read
// straight into ACCOUNTS, CATEGORY, PERSONAL and PERSONALSPLIT. Every routine
// works on the calling method's data module and lets a database error
// propagate so that the method fails.
#include <QString>

class TDM;

// The account's import folder inside the folder of a data file (the folder
// holding DATA.FDB): ImportFiles/<accountId>/final, each part found in any
// letter case ("Final" as well as "final"), made (in lower case where
// missing) when there is none. Raises std::invalid_argument for an account ID
// that is not a plain name.
QString AccountImportFolder(const QString &dataFileFolder, const QString &accountId);
// The full name of the account's statement file (the first import file of
// <profiles root>/<dataFolder>/ImportFiles/<accountId>/final, the folder made
// when missing), or "" when there is none.
QString GetImportFileName(TDM &dm, const QString &dataFolder, const QString &accountId);
// Stages the account's statement file when the account has no staged rows,
// then marks duplicates and applies the import rules; IMPORT is left filtered
// to the account.
void StageImportTransactions(TDM &dm, const QString &dataFolder, const QString &accountId);
// Adds the categories of a QIF category list that CATEGORY lacks, then
// deletes the file (unless removeFile is false: a caller whose transaction
// may still be run again removes it after its commit); returns "". QIF
// imports into one data file run one at a time (the second waits for the
// first to commit).
QString ImportQIFCategoryList(TDM &dm, const QString &dataFolder, const QString &view, const QString &fileName,
                              bool removeFile = true);
// What reading a QIF category list did: records added, records CATEGORY
// held already (kind, main and sub category alike), records lacking one of
// the three (each record needs its own "I" or "E" line).
struct TQIFCategoryCounts {
    int imported = 0, duplicates = 0, missing = 0;
    // Records the category rule refuses (a name in brackets: an account's
    // transfer category, made only with its account); the first one's reason.
    int refused = 0;
    QString refusedWhy;
    // "Imported: n", "Duplicates: n", "Missing Data: n", one a line (CR LF),
    // and "Refused: n - why" when any was refused.
    QString message() const;
};
// Adds the categories of a QIF category list in one transaction and counts
// its records; the file stays. Raises when the file cannot be read.
TQIFCategoryCounts ImportQIFCategoryFile(TDM &dm, const QString &fileName);
// Imports a whole QIF file's accounts, categories and transactions with their
// split lines; returns the reply text for the page ("" when nothing needs
// saying; "Error: " and the reason for a refused file, which writes nothing).
QString ImportQIFAccounts(TDM &dm, const QString &dataFolder, const QString &view, const QString &fileName);
