#pragma once
// tamberlin/finance: the finance workers (statement import, OFX, invoicing, PDF, e-mail, calendar, spreadsheet,
// business settings). The drawing of an invoice PDF (cairo and pango) from texts already read and formatted: no
// database here.
//
// Page units are tenths of a millimetre on an A4 page (2100 x 2970). Text is
// real, selectable text in any script; fonts come from fontconfig ("Arial
// Unicode MS", else DejaVu Sans, else any sans-serif face).
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>

struct TInvoiceItemLine {
    QString Text; // the product name, a line break and its description
    QString UnitPrice, Quantity, Amount;
};

struct TInvoiceLayout {
    QImage Logo;              // null: no logo
    QStringList CompanyLines; // the business block, top left, grey
    QString InvoiceAddress, DeliveryAddress;
    QString Heading, TaxNumber;             // top right
    QList<QPair<QString, QString>> Details; // label, value: the band under the heading
    QList<TInvoiceItemLine> Items;
    QList<QPair<QString, QString>> Totals; // label, amount
    QString Comment, Terms;                // shown when not empty
    QString Title;                         // the file's title metadata
};

// The labels of the item table: "Item List", "Unit price", "Quantity", "Total".
// Draws the layout as a PDF into `file` (created or overwritten); items and
// totals that do not fit continue on further pages, each with the item header
// again. Raises std::runtime_error when the file cannot be written.
void DrawInvoicePDF(const TInvoiceLayout &layout, const QString &file);
