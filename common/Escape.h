#pragma once
// Escaping of data values for the places generated text puts them in.
#include <QChar>
#include <QString>
#include <QStringList>

namespace kv {

// For HTML text and attribute values: & < > " ' become entities.
QString htmlEscape(const QString &text);

// For text inside a JavaScript string literal in single, double or back quotes.
// Backslash and line breaks are escaped; quotes, < > & and other control
// characters become \xHH and U+2028/U+2029 become \u2028/\u2029, so the result
// can also stand inside a <script> block or an HTML attribute unchanged.
QString jsEscape(const QString &text);

// Percent-encodes the UTF-8 bytes of text; only the unreserved characters
// A-Z a-z 0-9 - . _ ~ stay as they are.
QString urlEncode(const QString &text);

// Decodes %XX sequences (as UTF-8); with plusIsSpace, as in form data and query
// strings, "+" stands for a blank. A "%" not followed by two hex digits stays.
QString urlDecode(const QString &text, bool plusIsSpace = true);

// The content of a JSON string, without the surrounding quotes: " \ and control
// characters escaped (\b \f \n \r \t, others as \u00XX), and U+2028/U+2029 as
// \u2028/\u2029. Unpaired surrogates become U+FFFD.
QString jsonEscape(const QString &text);
// A whole JSON string: jsonEscape between double quotes.
QString jsonString(const QString &text);
// A whole JSON string that may also stand inside a <script> block: as
// jsonString, with every "<" written as \u003c (so "</script>" and "<!--"
// never appear); it parses back to the same text.
QString jsonScriptString(const QString &text);

// One CSV field: quoted when it holds the separator, a double quote, CR or LF,
// with double quotes inside doubled; otherwise unchanged.
QString csvQuote(const QString &text, QChar separator = u',');
// One CSV field of a text column (a payee, a memo, a category, a name):
// always quoted, quotes inside doubled, and a text that a spreadsheet would
// run as a formula, quoted or not (first character = + - @, TAB or CR), gets
// a leading apostrophe inside the quotes, so that it opens as text. Numbers
// (amounts, balances) and dates are never guarded: they use csvQuote.
QString csvTextField(const QString &text, QChar separator = u',');
// The fields of one CSV line, as csvQuote writes them: separated by commas
// outside double quotes; a quoted field loses its quotes and reads "" as one
// quote. An empty line is one empty field.
QStringList csvFields(const QString &line);

// Data values inside one field of a "|"-separated reply, so that no value
// ever adds a field: for HTML, htmlEscape with "|" as &#124;; for a
// JavaScript string, jsEscape with "|" as \x7C. Every "|" reply uses these.
QString pipeFieldEscape(const QString &text);
QString pipeFieldJsEscape(const QString &text);
// A plain-text value inside one field of a "|" reply (a value the page puts
// into a box as it stands: an address, a subject, a setting): the text
// unchanged but for "|", which is &#124; as in every "|" reply.
QString pipeFieldText(const QString &text);

// For OFX (SGML) element content: & < > become entities.
QString sgmlEscape(const QString &text);

// For XML 1.0 element content and attribute values: & < > " ' as entities,
// TAB, CR and LF as character references (so that attribute and line-end
// normalisation keep them), and characters XML cannot carry (other C0
// controls, U+FFFE, U+FFFF, unpaired surrogates) as U+FFFD.
QString xmlEscape(const QString &text);

} // namespace kv
