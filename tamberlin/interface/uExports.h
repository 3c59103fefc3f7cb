#pragma once
// The export methods: the export form's parts, the transactions of a period
// and the category list as CSV, and one account's transactions as
// tab-separated and comma-separated text and as spreadsheets.
//
// Every file is a new one of the data file's export folder (ExportFiles.h),
// named per call, and the reply links to it through the web host
// ("/files/<name>"). Text files are UTF-8 with CR LF line ends, RFC 4180:
// text columns always quoted (kv::csvTextField: a leading = + - @ opens as
// text), dates and amounts as they are. Only live rows of live accounts are
// exported; a transaction whose category row is missing is kept. Rows come
// in date order, then by TRANS_ID. A call that fails leaves none of its files.
#include "finance/SpreadsheetExport.h"
#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

class TDM;

// The data file's locale identifier (its GLOBALS row; 0 when none).
int DataFileLocaleID(TDM &dm);

// The live transactions of the live account accountId, those dated from
// `from` to the day before `until` when both are valid, with the TYPE of
// their live category row (empty when none).
QList<TSheetRow> AccountExportRows(TDM &dm, const QString &accountId, const QDate &from = {}, const QDate &until = {});

// The text of the account export: with separator TAB the tab-separated file
// (a TAB, CR or LF inside a value becomes a blank, so every row is one line),
// with "," the comma-separated one. Heading line, then one line per row:
// date "yyyy/mm/dd", payee, "main:sub" category, amount with two decimals.
QByteArray AccountExportText(const QList<TSheetRow> &rows, QChar separator);

// Writes bytes to path (all of them or, raising std::runtime_error, none).
void WriteExportFile(const QString &path, const QByteArray &bytes);
