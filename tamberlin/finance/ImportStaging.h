#pragma once
// Statement import: an account's statement file staged into IMPORT (with
// duplicate marks and rules), QIF category lists, and whole QIF files read
// straight into ACCOUNTS, CATEGORY, PERSONAL and PERSONALSPLIT. Every routine
// works on the calling method's data module and lets a database error
// propagate so that the method fails.
#include <QString>

class TDM;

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
// Imports a whole QIF file's accounts, categories and transactions with their
// split lines; returns the reply text for the page ("" when nothing needs
// saying; "Error: " and the reason for a refused file, which writes nothing).
QString ImportQIFAccounts(TDM &dm, const QString &dataFolder, const QString &view, const QString &fileName);
