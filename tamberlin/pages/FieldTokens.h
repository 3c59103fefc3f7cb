#pragma once
// tamberlin/pages: the page toolkit and the record dialogs.
// Field tokens of the dialog templates and the form controls they stand for,
// and the way back: posted "table_field=value" lines written into a row.
//
// A field token is a normalised template name "table_field_kind"
// ({personal_trans_id_val}, {events_fstart_time_select}). Its text is the
// column's value or a control built from the record and from lookup tables.
// Every data value is HTML-escaped where it is put into the page; the fixed
// literals of the controls stay exactly as they are.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

class TDM;

// What a token is rendered in: one dialog filling. StartDT/EndDT invalid
// stands for "no preset range".
struct TFieldContext {
    TDM *dm = nullptr;
    QString Language;
    QString Op; // "new" for a new record
    QString Unique_ID;
    QString TableName;
    QString UserID;
    QString ReadOnly; // "readonly" for a read-only dialog
    QDateTime StartDT, EndDT;
};

// The text of the field token Name (lower case, no braces). A table word that
// no dataset serves gives "Error! Table:<word>"; a column the table lacks
// raises the data layer's error; failures rendering an existing record's
// value give "Error! Field <COLUMN>".
QString RenderFieldToken(const TFieldContext &c, const QString &Name);

// The select control of a token split into parts, or none (the caller keeps
// its own text).
std::optional<QString> RenderSelectToken(const TFieldContext &c, const QStringList &Parts,
                                         const QString &CurrentValue);

// The value a new record shows for a column ("" for none); dates "yyyy-MM-dd".
QString GetNewRecordDefaults(TDM &dm, const QString &tableWord, const QString &column);

// ---- control builders ----
// The event's calendar select: the calendars whose events c.UserID changes,
// and the one of CurrentValue (HTML-escaped CALID) when he sees it
// (CalendarAccess.h); read-only, that calendar's name.
QString BuildLookupSelect(const TFieldContext &c, const QStringList &Parts, const QString &CurrentValue);
QString BuildEventDateSelect(const TFieldContext &c, const QString &column);
// Numbers 1..last ("_day", "_month"), or for "_year" the years from
// firstYear to last; selected marks the one equal to it.
QString BuildDatePartSelect(const QString &column, int selected, int firstNumber, int lastNumber,
                            const QString &attributes, const QString &suffix, const QStringList &monthNames);
QString BuildEventTimeSelect(const TFieldContext &c, const QString &column);
QString BuildTimePartSelect(const QString &column, int selected, const QString &suffix, const QString &readOnly);
QString BuildTransMonthSelect(const TFieldContext &c);
QString BuildTransDaySelect(const TFieldContext &c);
QString BuildTransYearSelect(const TFieldContext &c);
QString BuildTransCategorySelect(const TFieldContext &c);
QString BuildTransAccountSelect(const TFieldContext &c);
QString BuildCheckboxToken(const TFieldContext &c, const QStringList &Parts);

// The years a year select offers: a range around today that always holds
// the year shown (when there is one).
void YearRange(int shownYear, int yearsBefore, int yearsAfter, int &first, int &last);

// The server's short month names (those of the process, not of a session).
const QStringList &ProcessShortMonthNames();

// ---- posted values ----

// "table_field=value": the table word before the first "_", the field word up
// to the first "=" after it, the value after that "=". Without "_" all three
// are empty; without "=" after the "_" only the table word is set.
void SplitFieldVar(const QString &Line, QString &Table, QString &Field, QString &Value);

// Writes one posted value into the current row of the table of tableWord
// (which the caller has put into edit or insert state) by the column's type.
// Unknown tables and columns change nothing. Changed is set when the row
// changed (never cleared); Log gets a line for text-like columns. PERSONAL's
// AMOUNT takes the value with the sign ("-" for a payment), compared signed;
// ACCOUNTS is left alone: a caller that changes an amount posts the row and
// then has its account's ENDBALANCE (and a former account's) set through
// RegisterRowsChanged (data/RegisterRows.h), in the same transaction.
void GetRecordVars(TDM &dm, const QString &tableWord, const QString &fieldWord, const QString &value,
                   const QString &sign, bool &Changed, QString &Log);
