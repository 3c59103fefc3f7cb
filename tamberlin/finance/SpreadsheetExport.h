#pragma once
// The spreadsheet export of an account's transactions, written without a
// spreadsheet application: a workbook (.xlsx, through libxlsxwriter) and an
// XML spreadsheet (.xml, the 2003 XML form, our own writer). Both hold one
// sheet: the bold headings Date, Description, Category and Amount in row 1,
// then one row per transaction: the date as "d mmmm yyyy" in the data file's
// language, the payee, "main:sub" category and the amount as the data file's
// number text. Every cell is a text cell, so a payee such as "=HYPERLINK(...)"
// is never a formula; column A is aligned left.
#include "Money.h"
#include <QDate>
#include <QList>
#include <QLocale>
#include <QString>

// One transaction as the export shows it.
struct TSheetRow {
    QDate TransDate;
    QString Payee;
    QString Type;     // the category row's TYPE (main category); empty when there is none
    QString Category; // the transaction's own CATEGORY text
    kv::Money Amount;
};

// The cell texts of a row in a locale (a Windows locale identifier).
class TSheetTexts {
public:
    explicit TSheetTexts(int lcid);
    // "5 January 2015" with the locale's month names.
    QString Date(const QDate &d) const;
    // The amount with two decimals and the locale's decimal separator, a
    // leading minus and no digit grouping ("-1234,50").
    QString Amount(kv::Money m) const;

private:
    QLocale locale_;
    QChar decimal_;
};

// TYPE ":" CATEGORY, or CATEGORY alone when there is no main category.
QString SheetCategory(const QString &type, const QString &category);

// Writes the rows to xmlPath (XML spreadsheet) and xlsxPath (workbook) with
// the texts of lcid, replacing files of those names. Raises
// std::runtime_error when a file cannot be written; a file left half written
// is removed.
void ExportToExcel(const QList<TSheetRow> &rows, int lcid, const QString &xmlPath, const QString &xlsxPath);
// Each of the two files alone (path must not exist; raises as above).
void WriteXmlSpreadsheet(const QList<TSheetRow> &rows, int lcid, const QString &path);
void WriteWorkbook(const QList<TSheetRow> &rows, int lcid, const QString &path);
