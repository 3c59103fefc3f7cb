#pragma once
// The request-variable strings ("ASP variable strings") and their readers: the
// one owner of the format, used by the request interface, the data modules and
// the web host alike.
//
// Each request collection (query string, form, session values, server
// variables) is flattened into Name=Value entries, every value (the last one
// too) ended by U+00FF:  Name1=Value1ÿName2=Value2ÿ
// A value may hold line feeds and commas (several values of one field joined
// by ", "); the text "undefined" stands for a value the browser did not have.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The character that ends every value.
inline const QChar AspVarEnd{char16_t(0x00FF)};
// A U+00FF inside a value (a letter of the Latin-1 set, "ÿ") travels as this
// private-use character, so that it never ends its value early; every reader
// below gives it back as U+00FF.
inline const QChar AspVarEndInValue{char16_t(0xE0FF)};

// A name or value as the request carried it: every AspVarEndInValue back to
// U+00FF. The readers below return their values through it.
QString AspVarValueText(QString text);

using TAspVarList = QList<QPair<QString, QString>>;

// ---- the writer ----

// The U+00FF string of the entries, in order. A U+00FF inside a value is
// written as AspVarEndInValue, and read back whole; inside a name (never a
// field of a form) it is written as U+FFFD, as is a U+E0FF of the request
// itself anywhere.
QString AspVarString(const TAspVarList &entries);

// ---- the readers ----
// Each method reads its variables with a fixed one of these; the differences
// between them are part of their contracts.
// Names are matched whole, at the start of an entry (at the start of Vars or
// right after a U+00FF): a name never matches the end of a longer name, nor
// text inside another entry's value.

// The value of Name ("Name=value"). The value ends at its U+00FF and, except
// for note, at a line feed before it; with no U+00FF after it the value is
// empty. CommaOption: when the value holds a comma (a field sent several
// times), HadComma := true and the value becomes the trimmed part before the
// first comma (after it for cMonth and cYear). Free-text fields
// (IsFreeTextVar) are never cut.
void GetFormVar(const QString &Name, const QString &Vars, bool &HadComma, QString &Value, bool CommaOption);
// GetFormVar's value alone (CommaOption false: read whole, as amounts and
// a person's text are).
QString FormValue(const QString &Name, const QString &Vars, bool CommaOption = true);
// The comma-separated values of Name ("Name=" or "Name:") as the entries of
// List, untrimmed; Value is always empty. The value runs to the next U+00FF or
// to the end of Vars.
void GetFormVarList(const QString &Name, const QString &Vars, QString &Value, QStringList &List);
// The value of Name ("Name="), up to the next U+00FF or the end of Vars.
QString GetValFromVars(const QString &Name, const QString &Vars);
// Whether Vars holds an entry named Name ("Name="), whatever its value: a
// check box, which a form posts only when it is ticked. Text inside another
// entry never counts.
bool IsPostedVar(const QString &Name, const QString &Vars);
// The reader of the page builders: the value of Name ("Name=" or "Name:").
// comments and terms: the text up to the U+00FF (empty without one), nothing
// more. note: up to the U+00FF or the end. Others: up to the U+00FF or an
// earlier line feed, empty without a U+00FF. CommaOption deletes every comma
// (1,234.50 gives 1234.50), except in free-text fields; HadComma is not changed.
void ExtractVarValue(const QString &Name, const QString &Vars, bool &HadComma, QString &Value, bool CommaOption);
// A whole number given as a method argument or a request variable, named in
// the error when it is none: std::invalid_argument "ScreenWidth: '' is not a
// whole number" (the call then fails with that message). Blanks around the
// digits are allowed.
int WholeNumberVar(const QString &name, const QString &text);

// Fields that carry a person's free text (notes, memos, payees, addresses...):
// their commas are part of the text, never separators. Without regard to case.
bool IsFreeTextVar(const QString &name);
const QStringList &FreeTextVarNames();

// The entries of Vars ("Name=Value" texts without their U+00FF, each read
// back by AspVarValueText), in order; empty entries are left out.
QStringList AspVarEntries(const QString &Vars);
