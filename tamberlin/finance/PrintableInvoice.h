#pragma once
// tamberlin/finance: the finance workers (statement import, OFX, invoicing, PDF, e-mail, calendar, spreadsheet, business settings).
// The printable view of a sales document.
#include <QString>

class TDM;

// The printable invoice of the document OUNIQUE_ID as 17 "|"-separated
// fields: company, company address, "R ", invoice heading, tax number,
// invoice address, document number, delivery address, document date, items
// table, totals table, comment, terms, status ("MYDRAFT" when empty), the
// status's colour word, order date and order number. The document row is the
// key's Invoice, Estimate or Recurring row (its payment and credit rows only
// when it has no other). Every stored text is HTML-escaped with "|" kept out
// of the fields (pipeFieldEscape); line breaks of addresses, comment and terms
// become "<br>". Amounts in the data file's currency. A key without rows (or an
// empty key) gives
// empty document fields, zero amounts and an empty items table. Writes nothing.
QString BuildPrintableInvoice(TDM &dm, const QString &OUniqueID);
