#pragma once
// tamberlin/finance: the finance workers (statement import, OFX, invoicing, PDF, e-mail, calendar, spreadsheet, business settings).
// The PDF file of a sales document: one file per document in the data file's
// own folder "Invoices", which the web host serves only to a session of that
// data file.
#include "ServedFile.h"
#include <QString>
#include <optional>

class TDM;

// The full name of the PDF file of a document: <data file folder>/Invoices/
// followed by the document number made safe for a file name (only letters,
// digits, "-", "_" and single inner "."; anything else becomes "_"), "-", the
// document key made safe likewise, and ".pdf"; the key alone when the number
// is empty. Two documents never share a file. Raises std::invalid_argument
// when DataFromPath is not a safe name or names no data file. Does not make
// the folder.
QString InvoicePDFPath(const QString &DataFromPath, const QString &OUniqueID, const QString &TransID);

// Lays the document OUniqueID out as one A4 page (logo, business block, the
// customer's addresses, heading, details, items, totals, comment and terms;
// real text, any script) and writes it to InvoicePDFPath, making the Invoices
// folder when missing: written to a temporary file beside it and renamed into
// place, so a reader never sees half a file. TransType is the document type
// shown ("Estimate" makes the heading "ESTIMATE"; empty: the document's own
// TRANS_TYPE, which shownType receives when given); LogoFile may be empty.
// Raises std::runtime_error when the document has no row or the file cannot
// be written, std::invalid_argument for an unusable data file name. Returns
// the file's full path.
QString WriteInvoicePDF(TDM &dm, const QString &DataFromPath, const QString &OUniqueID, const QString &TransType,
                        const QString &LogoFile, QString *shownType = nullptr);

// For the web host (GET /invoices/<name>): the PDF file `name` in the
// Invoices folder of dataFile, opened by the served-file rule
// (kv::platform::openServedFileIn: the data file's folder is the root and
// Invoices a real folder in it); none when name is not a plain ".pdf" file
// name of that folder (no "/", "\", "..", NUL, leading ".") or the rule
// refuses the file (a link, a hard link, a FIFO, an Invoices folder that is a
// link).
std::optional<kv::platform::ServedFile> OpenInvoicePDF(const QString &dataFile, const QString &name);
// The real path of the file OpenInvoicePDF opens; "" when it opens none.
QString ExistingInvoicePDF(const QString &dataFile, const QString &name);
// The link a reply gives for an invoice PDF: "/invoices/<file name>".
QString InvoicePDFLink(const QString &fullName);
