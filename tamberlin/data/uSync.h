#pragma once
// The sync table text: the changed rows of one data-file table, exchanged
// between the server and a sync client.
//
//   <table> TAB <field> BS <field> BS ... TAB <value> BS <value> BS ... TAB ... Records:<n>
//
// TAB is U+0009 and BS U+0008. The table name comes first, then the field names
// (each followed by BS), then one line per record (each value followed by BS),
// each part ended by TAB; the text ends with "Records:" and the number of
// records (no TAB after it). A reader splits the text at every TAB.
//
// Escape (both ends use SyncEscapeValue / SyncUnescapeValue): a value may hold
// any character. The character ESC (U+001B) introduces an escape:
//   ESC "t" = TAB      ESC "b" = BS (U+0008)    ESC "e" = ESC itself
//   ESC "n" = LF       ESC "r" = CR
//   ESC "0" as the whole value = an empty text (as opposed to NULL)
// NULL is written as the empty value, as the unescaped format always did, and
// every value the unescaped format could carry (one without TAB, BS, CR, LF or
// ESC) is written exactly as before, so a peer that knows nothing of the escape
// still reads it. An ESC followed by any other character stands for that
// character; an ESC at the end of a value is dropped.
//
// Value forms: integers in decimal; NUMERIC values with "." and no grouping;
// floating-point values in the shortest form that reads back to the same
// number; dates "yyyy-MM-dd", times "HH:mm:ss.zzz", timestamps
// "yyyy-MM-dd HH:mm:ss.zzz"; binary blobs in Base64; text as it is (escaped).
// A reader also takes timestamps without milliseconds, with "T", and in the
// form "MM/dd/yyyy HH:mm:ss".
#include "DataSet.h"
#include "SqlDataSet.h"
#include <QDateTime>
#include <QString>
#include <QStringList>

// Escaping of one value or field name (isNull: the column's value is NULL).
QString SyncEscapeValue(const QString &text, bool isNull = false);
// The value of an escaped text; *isNull tells whether it stands for NULL
// (the empty text).
QString SyncUnescapeValue(const QString &escaped, bool *isNull = nullptr);

// The text form (escaped) of a value of a column of the given type.
QString SyncValueText(const QVariant &value, kv::db::FieldType type);
// The text form of the current row's value of field i of a dataset (escaped).
QString SyncFieldText(kv::db::DataSet &ds, int i);
// Reads a date-time written in any of the forms the text uses: the date and
// the time as written, in a QDateTime of Qt::UTC so that no time zone rule
// moves them; an invalid QDateTime when the text is none.
QDateTime SyncParseDateTime(const QString &text);
// A date-time of the text's "since" form: days since 30 December 1899 with the
// time of day as the fraction ("45000.5" is noon), in a QDateTime of Qt::UTC
// that holds that date and time of day. Throws std::invalid_argument when the
// text is no such number.
QDateTime SyncSinceToDateTime(const QString &since);
// The "since" form of a date and time of day (its wall-clock values, whatever
// its time zone): the day number with the fraction of the day, in the general
// number form with up to 15 significant digits and always "." as the decimal
// separator ("45000.5" for noon of 15 March 2023).
QString SyncSinceText(const QDateTime &moment);

// Splits a sync table text into its lines (at every TAB).
QStringList SplitSyncText(const QString &text);

// The column in which a sync copy stamps when it stored a row (set by
// ApplyTableChanges for a copy alone, never from a text, never in a text).
extern const QString SyncStoredColumn;

// The table of deleted rows the sync carries (db/sql/data.sql): storing a
// row of it deletes the row of TABLENAME whose key is ROWKEY.
extern const QString SyncDeletedTable;

// Whether the sync carries a data-file table's rows and deletions: every
// table of the data file but USERS (the users and their rights stay each
// data file's own).
bool SyncCarriesTable(const QString &table);
// Whether the sync carries a column of a carried table: every column but the
// stored secrets (StoredSecret.h: a bank's or the mail server's password),
// which are sealed under the key of the computer that stored them and open
// nowhere else. Each computer keeps its own; a text that names one (a peer of
// an earlier build) leaves the receiver's value as it is.
bool SyncCarriesColumn(const QString &table, const QString &column);

// How GetTableChanges picks its rows: by MODIFIED (a data file's own changes)
// or, on a sync copy, by when the copy stored them (SyncStoredColumn; by
// MODIFIED for a row stored before the copy kept that time).
enum class TSyncSince { Modified, Stored };

// The sync table text of the rows of table whose MODIFIED is at or after Since
// (a "since" number; a NULL MODIFIED counts as day 0), in the dataset's order
// and within its filter. The database selects the rows and they go into the
// text one by one: the dataset is not opened or moved, and no other copy of
// the rows is held. Count := the number of records written. Throws
// kv::db::DbError for a table without a MODIFIED field and
// std::invalid_argument for a Since that is no number.
void GetTableChanges(kv::db::Table &table, int &Count, const QString &Since, QString &Text,
                     TSyncSince by = TSyncSince::Modified);

// The value (still escaped) of field Name in one record: the entry of Values at
// the position of the first entry of Names equal to Name, an empty text when
// Names lacks it. When SyncShift is set, or when Names and Values differ in
// length and Name is the last entry of Names, the entry before it is taken and
// SyncShift is set (it stays set for the rest of the apply).
void GetSyncValue(const QString &Name, const QStringList &Names, QString &Value, const QStringList &Values,
                  bool &SyncShift);
