#pragma once
// tamberlin/finance: the finance workers (statement import, OFX, invoicing, PDF, e-mail, calendar, spreadsheet, business settings).
// The PDF file of a sales document: one file per document in the data file's
// own folder "Invoices", which the web host serves only to a session of that
// data file.
#include <QString>

class TDM;

// The full name of the PDF file of a document: <data file folder>/Invoices/
// followed by the document number made safe for a file name (only letters,
// digits, "-", "_" and inner "."; anything else becomes "_"), "-", the
// document key made safe likewise, and ".pdf"; the key alone when the number
// is empty. Two documents never share a file. Raises std::invalid_argument
// when DataFromPath is not a safe name or names no data file. Does not make
// the folder.
QString InvoicePDFPath(const QString &DataFromPath, const QString &OUniqueID, const QString &TransID);
