#pragma once
// tamberlin/finance: the finance workers (statement import, OFX, invoicing, PDF, e-mail, calendar, spreadsheet, business settings).
// The quick form of one register transaction: loading its fields and saving
// it, a new row through the register's gate (data/RegisterRows.h), an edit
// through the data module's PERSONAL dataset (whose record events stamp DIRTY
// and MODIFIED).
//
// Posted names with a meaning of their own: transid (the row's TRANS_ID,
// "new" or empty for a new row), accountid (the row's account),
// chosen-select (the CATID picked in the category select), AMOUNTOUT and
// AMOUNTIN (the payment and the deposit, without a sign), transdate
// ("mm/dd/yyyy"). Besides these the form writes only TransactionFormColumns();
// any other posted name is ignored.
#include <QDate>
#include <QString>
#include <QStringList>

class TDM;

// The PERSONAL columns a posted form may set by name (besides TRANSDATE,
// CATID, AMOUNT and ACCOUNTID, which have their own rules; CATEGORY follows
// CATID and is never posted).
const QStringList &TransactionFormColumns();

// The posted form as pair lines: every entry "name=value" of the ASP
// variable string on a line of its own, each line ended by CR LF; a CR LF
// inside a value is carried as U+00FE.
QString FormPairLines(const QString &posted);

// A "mm/dd/yyyy" date (month, day and year as whole numbers, in that order);
// throws std::invalid_argument naming the text when it is no such date.
QDate ParseUSDate(const QString &text);

// Saves the posted quick form in one transaction and returns its pair lines.
// transid "new" or empty appends a row with a new TRANS_ID; any other transid
// must name a live PERSONAL row, which is edited. The account is the posted
// accountid when given (it must name a live account; an edited row moves to
// it with its split lines), else the edited row's own; a new row without one is refused. CATID :=
// chosen-select when posted and not empty (an edit that does not post one
// keeps its own; a new row without one has none), which must name a live
// category, and CATEGORY := that category's name; AMOUNT := minus AMOUNTOUT when AMOUNTOUT is given, else
// AMOUNTIN, whatever sign the row held before (a sign typed into either field
// is dropped: the field says which way the money went). Amounts are exact to
// the cent ("1,234.50"); a transdate, when given, must be a real date; text
// longer than its column is refused. ACCOUNTS.ENDBALANCE of the row's account,
// and of the account it left, is recomputed in the same transaction. Every
// refusal throws std::invalid_argument with the reason before anything is
// written.
QString SaveTransactionForm(TDM &dm, const QString &DataFromPath, const QString &MyFrmVars);
// The worker behind SaveTransactionForm (the table name is not used).
QString SaveRegisterTransaction(TDM &dm, const QString &TableName, const QString &Posted);

// The 8 "|"-separated fields of the form for a live PERSONAL row: TRANSDATE
// as "mm/dd/yyyy", the category select with the row's CATID selected,
// CATEGORY, PAYEE, MEMO, AMOUNT as plain decimal text, the payment (minus a
// negative AMOUNT) and the deposit (a positive AMOUNT), each plain decimal
// text and empty for zero. A TransID that names no live row gives today's
// date, a select without a selection and empty texts. Texts go through
// pipeFieldEscape.
QString GetTransactionFields(TDM &dm, const QString &TransID);
