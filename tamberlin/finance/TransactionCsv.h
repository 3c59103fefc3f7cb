#pragma once
// The transactions of a date range with their account and category as a
// comma-separated file: the one query behind the desktop's CSV export and the
// web's transaction listing.
//
// Rows: live transactions of live accounts dated start..end, both days
// included; a transaction without a (live) category row is kept with its
// category columns empty; a split transaction is written as the reports
// count it: one row per live split line, in the line's category (a line
// without a date, payee or memo takes its transaction's), never as itself.
// Ordered by account name, date, number.
#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

namespace kv::db { class Connection; }

namespace kv::finance {

// The columns in file order, with their header names.
enum class TCsvColumn { AccountID, Name, AccountsType, MainCategory, SubCategory, TransDate, Num, Payee, Memo, Amount };
constexpr int kCsvColumnCount = 10;
// "ACCOUNTID", "NAME", "ACCOUNTS_TYPE", "MAIN_CATEGORY", "SUB_CATEGORY",
// "TRANSDATE", "NUM", "PAYEE", "MEMO", "AMOUNT".
const QStringList &CsvColumnNames();

// The rows, one value per column in file order (TRANSDATE a QDate, AMOUNT
// Money). accountIds: only these accounts; empty: every account.
QVector<QVariantList> TransactionRows(kv::db::Connection &db, const QDate &start, const QDate &end,
                                      const QStringList &accountIds = {});

struct TCsvOptions {
    QDate start, end;
    QList<bool> columns = QList<bool>(kCsvColumnCount, true); // which columns are written
    QStringList accountIds;                                    // empty: every account
    QChar decimalSeparator = u'.';
};
// The whole file, UTF-8: the header of the chosen columns (no quotes), then
// one line per row; text columns through kv::csvTextField, the date as
// yyyy-mm-dd and the amount with two decimals and the decimal separator,
// both between double quotes; every line ends with CR LF.
QByteArray TransactionCsv(kv::db::Connection &db, const TCsvOptions &options);

} // namespace kv::finance
