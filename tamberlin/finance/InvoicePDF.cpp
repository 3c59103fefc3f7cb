/*
 * Turns one sales document into a PDF file and finds such files again for the web host.
 * WriteInvoicePDF reads the document, customer, GLOBALS and item rows in one pass. invoiceLayout
 * then turns them into the display strings of a TInvoiceLayout, and writeBeside draws that under a
 * temporary name before moving it over the target. InvoicePDFPath names the file. OpenInvoicePDF
 * and ExistingInvoicePDF look a name up in the same Invoices folder of the data file's folder
 * under GetAddrBooksPath. Row values are read through the Doc, Cust and Glob enums, which must
 * stay in the order of their SELECT column lists.
 */
#include "finance/InvoicePDF.h"
#include "FieldValue.h"
#include "FileReplace.h"
#include "HeldFolder.h"
#include "data/Datamod.h"
#include "Escape.h"
#include "data/Funcs.h"
#include "finance/InvoicePDFLayout.h"
#include "data/LiveRows.h"
#include "Money.h"
#include "Paths.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cstdio>
#include <stdexcept>

using kv::db::text;
using kv::db::money;

namespace {

// Letters, digits, "-", "_" and "." kept; no leading or trailing ".".
QString safePart(const QString &text) {
    QString out;
    out.reserve(text.size());
    // The text is trimmed first, so outer blanks vanish instead of becoming "_". Any other
    // character, non-ASCII letters included, becomes one "_".
    for (QChar c : text.trimmed()) {
        const bool keep = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                          c == u'-' || c == u'_' || c == u'.';
        out += keep ? c : QChar(u'_');
    }
    // Turns the second dot of each pair into "_", so no ".." survives: "INV 12..a." becomes
    // "INV_12._a." here and "INV_12._a_" after the trailing-dot step.
    for (qsizetype i = 1; i < out.size(); ++i)
        if (out[i] == u'.' && out[i - 1] == u'.') out[i] = u'_';
    while (out.startsWith(u'.')) out[0] = u'_';
    while (out.endsWith(u'.')) out[out.size() - 1] = u'_';
    return out;
}


// Column positions of the three SELECTs in readInvoiceRows; each enum's last member is its column
// count, which padded uses.
enum Doc { TransId, UniqueId, ActiveDate, OrderId, OrderDate, Shipping, SubTotal, NetDisc, TheTotal, Paid, Tax1, Tax2,
           Tax3, FinalAmt, Comment, Terms, TransType, DocColumns };
enum Cust { AddrInv, AddrDel, Email, MrMs, Name, Surname, CustColumns };
enum Glob { Company, Address1, Address2, Phone, Fax, GEmail, Website, InvHead, TaxNumber, TaxName1, TaxName2, TaxName3,
            EmailEmail, GlobColumns };

// The rows one PDF is made from.
struct TInvoiceRows {
    // Each of doc, customer and glob is one row padded to its enum's count, so indexing by the
    // enum never runs past the end.
    QVariantList doc, customer, glob;
    QVector<QVariantList> items;
};

// Takes the first row, or none, and extends it with null QVariants to at least columns entries; a
// missing customer or GLOBALS row thus reads as null values instead of failing.
QVariantList padded(const QVector<QVariantList> &rows, int columns) {
    QVariantList row = rows.isEmpty() ? QVariantList() : rows[0];
    while (row.size() < columns) row << QVariant();
    return row;
}

// The key's Invoice, Estimate or Recurring row (a payment or credit row only
// when it has no other), its customer, GLOBALS and the items in their order.
TInvoiceRows readInvoiceRows(TDM &dm, const QString &OUniqueID) {
    kv::db::Connection &db = dm.IBDatabase1;
    TInvoiceRows r;
    // A blank key skips the query and ends in the "no document" error below. The ordering puts
    // rows whose TRANS_TYPE is not Payment or Credit first, then the lowest OTRANS_ID and
    // TRANS_ID, so FIRST 1 picks the main document.
    const auto docRows =
        OUniqueID.trimmed().isEmpty()
            ? QVector<QVariantList>()
            : db.rows(QStringLiteral("SELECT FIRST 1 TRANS_ID, UNIQUE_ID, ACTIVEDATE, ORDER_ID, ORDERDATE, SHIPPING, SUB_TOTAL, "
                                     "NETDISC, THETOTAL, PAID, TAX1, TAX2, TAX3, FINALAMT, COMMENT, TERMS, TRANS_TYPE "
                                     "FROM ORDERS WHERE OUNIQUE_ID = ? "
                                     "ORDER BY CASE WHEN TRANS_TYPE IN ('Payment', 'Credit') THEN 1 ELSE 0 END, OTRANS_ID, TRANS_ID"),
                      {OUniqueID});
    if (docRows.isEmpty())
        throw std::runtime_error(QStringLiteral("There is no document \"%1\"").arg(OUniqueID.left(40)).toStdString());
    r.doc = padded(docRows, DocColumns);
    // With no UNIQUE_ID the customer query is skipped and both addresses come from null values.
    r.customer = padded(text(r.doc[UniqueId]).isEmpty()
                            ? QVector<QVariantList>()
                            : db.rows(QStringLiteral("SELECT FIRST 1 ADDRINV, ADDRDEL, EMAIL, MR_MS, NAME, SURNAME FROM ADDRBOOK "
                                                     "WHERE UNIQUE_ID = ?"),
                                      {r.doc[UniqueId]}),
                        CustColumns);
    r.glob = padded(db.rows(QStringLiteral("SELECT FIRST 1 COMPANY, ADDRESS1, ADDRESS2, PHONE, FAX, EMAIL, WEBSITE, INVHEAD, "
                                           "TAXNUMBER, TAXNAME1, TAXNAME2, TAXNAME3, EMAILEMAIL FROM GLOBALS WHERE " KV_LIVE_ROWS)),
                    GlobColumns);
    // Items are not padded: invoiceLayout reads columns 0 to 4 by position, matching this SELECT's
    // five columns.
    r.items = db.rows(QStringLiteral("SELECT PRODNAME, PRODDESC, UNITPRICE, QUANTITY, AMOUNT FROM ITEMS WHERE OUNIQUE_ID = ? "
                                     "ORDER BY SORTORDER, UNIQITEMID"),
                      {OUniqueID});
    return r;
}

// The amount in the data file's currency format, blanks for "&nbsp;".
QString invoiceMoney(TDM &dm, const QVariant &v) {
    // FormatMoney's result may hold HTML non-breaking spaces; the PDF takes plain text, so they
    // become ordinary spaces.
    return dm.FormatMoney(false, money(v)).replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
}

// The largest logo picture read.
constexpr qint64 LogoMaxBytes = 16 * 1024 * 1024;

// "d mmm yyyy" in the session's month names; empty for no date.
QString invoiceDate(TDM &dm, const QVariant &v) {
    // A year below 1000 is zero-padded, so 987 prints as "0987". The month name comes from
    // ShortMonthNames by zero-based index, and QStringList::value gives an empty name if the list
    // is short.
    if (v.isNull()) return QString();
    const QDate d = v.toDateTime().date();
    if (!d.isValid()) return QString();
    return QString::number(d.day()) + u' ' + dm.RegionalSettings->ShortMonthNames.value(d.month() - 1) + u' ' +
           QString::number(d.year()).rightJustified(4, u'0');
}

// Builds every display string of the page and draws nothing; labels pass through dm.Translate with
// an empty second argument.
TInvoiceLayout invoiceLayout(TDM &dm, const TInvoiceRows &r, const QString &TransType, const QString &LogoFile) {
    auto tr = [&](const char *label) { return dm.Translate(QString::fromUtf8(label), QString()); };
    const QVariantList &d = r.doc, &g = r.glob, &c = r.customer;
    TInvoiceLayout l;
    if (!LogoFile.isEmpty()) {
        // Read through its folder held open: never through a link, never a
        // file with another name elsewhere (a hard link).
        const QFileInfo logo(LogoFile);
        // The folder is held as the entry named by the logo folder's last component inside its own
        // parent, so parent path and name are passed separately.
        const kv::platform::HeldFolder folder(
            QFileInfo(logo.absolutePath()).absolutePath(), QFileInfo(logo.absolutePath()).fileName(),
            QStringLiteral("The logo folder %1 is not a folder of its own (a link)").arg(logo.absolutePath()));
        const std::optional<QByteArray> bytes = folder.readOwn(logo.fileName(), LogoMaxBytes);
        if (!bytes)
            throw std::runtime_error(QStringLiteral("The logo picture %1 cannot be read: it is not a file of its own "
                                                    "(a link, or a file with another name), or is larger than %2 bytes")
                                         .arg(logo.fileName())
                                         .arg(LogoMaxBytes)
                                         .toStdString());
        // QImage::fromData picks the decoder from the bytes; an unknown or damaged format gives a
        // null image and the error below.
        l.Logo = QImage::fromData(*bytes);
        if (l.Logo.isNull())
            throw std::runtime_error(
                QStringLiteral("The logo picture %1 cannot be read").arg(QFileInfo(LogoFile).fileName()).toStdString());
    }
    // Each labelled line is kept even when its value is empty, so the company block always has
    // seven lines.
    l.CompanyLines = {text(g[Company]),
                      text(g[Address1]),
                      text(g[Address2]),
                      tr("Phone") + QStringLiteral(": ") + text(g[Phone]),
                      tr("Fax") + QStringLiteral(": ") + text(g[Fax]),
                      tr("Email") + QStringLiteral(": ") + text(g[GEmail]),
                      tr("Website") + QStringLiteral(": ") + text(g[Website])};
    l.InvoiceAddress = text(c[AddrInv]);
    l.DeliveryAddress = text(c[AddrDel]);
    // An "Estimate" type overrides GLOBALS.INVHEAD; otherwise INVHEAD is used, with "INVOICE" when
    // it is empty.
    l.Heading = TransType == QStringLiteral("Estimate") ? QStringLiteral("ESTIMATE")
                : text(g[InvHead]).isEmpty()            ? QStringLiteral("INVOICE")
                                                        : text(g[InvHead]);
    l.TaxNumber = text(g[TaxNumber]);
    l.Details = {{TransType + QStringLiteral(" #"), text(d[TransId])},
                 {tr("Invoice date") + u':', invoiceDate(dm, d[ActiveDate])},
                 {tr("Order number") + u':', text(d[OrderId])},
                 {tr("Order date") + u':', invoiceDate(dm, d[OrderDate])}};
    // Name and description share the first cell, split by CR LF, which the drawer turns into one
    // line break.
    for (const QVariantList &item : r.items)
        l.Items.append({text(item[0]) + QStringLiteral("\r\n") + text(item[1]), invoiceMoney(dm, item[2]),
                        money(item[3]).toString(), invoiceMoney(dm, item[4])});
    // Totals rows keep append order. Subtotal and total always appear; discount, shipping and paid
    // only when non-zero; each tax only when its GLOBALS name is set. Balance due appears when the
    // final amount differs from the total, e.g. total 100 with final 60 adds "Balance due" 60.
    auto total = [&](const QString &label, const QVariant &v) { l.Totals.append({label, invoiceMoney(dm, v)}); };
    total(tr("Subtotal"), d[SubTotal]);
    if (!money(d[NetDisc]).isZero()) total(tr("Discount"), d[NetDisc]);
    const int taxNames[] = {TaxName1, TaxName2, TaxName3}, taxes[] = {Tax1, Tax2, Tax3};
    for (int i = 0; i < 3; ++i)
        if (!text(g[taxNames[i]]).isEmpty()) total(text(g[taxNames[i]]), d[taxes[i]]);
    if (!money(d[Shipping]).isZero()) total(tr("Shipping"), d[Shipping]);
    total(tr("Total"), d[TheTotal]);
    if (!money(d[Paid]).isZero()) total(tr("Paid"), d[Paid]);
    if (money(d[TheTotal]) != money(d[FinalAmt])) total(tr("Balance due"), d[FinalAmt]);
    l.Comment = text(d[Comment]);
    l.Terms = text(d[Terms]);
    // Trimmed so an empty TRANS_ID leaves no trailing space; Canvas::setTitle skips an empty
    // title.
    l.Title = (TransType + u' ' + text(d[TransId])).trimmed();
    return l;
}

// Draws into a new file beside target and renames it into place.
void writeBeside(const TInvoiceLayout &layout, const QString &target) {
    // A random 64-bit hex suffix keeps two concurrent writers of the same target from sharing one
    // temporary file.
    const QString temp = target + QStringLiteral(".part-") +
                         QString::number(QRandomGenerator::global()->generate64(), 16);
    try {
        DrawInvoicePDF(layout, temp);
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
    if (!kv::platform::moveIntoPlace(temp, target)) {
        throw std::runtime_error(QStringLiteral("The PDF file %1 cannot be written").arg(QFileInfo(target).fileName()).toStdString());
    }
}

QString writeInvoicePDF(TDM &dm, const QString &DataFromPath, const QString &OUniqueID, const TInvoiceRows &rows,
                        const QString &TransType, const QString &LogoFile) {
    // The path is computed first, so a bad data file name fails before the logo is read or
    // anything is laid out.
    const QString path = InvoicePDFPath(DataFromPath, OUniqueID, text(rows.doc[TransId]));
    const TInvoiceLayout layout = invoiceLayout(dm, rows, TransType, LogoFile);
    const QFileInfo file(path);
    // Written only into a folder of the data file's own, held open: never
    // through a link, nor through one put in its place meanwhile.
    const kv::platform::HeldFolder invoices(
        QFileInfo(file.absolutePath()).absolutePath(), QStringLiteral("Invoices"),
        QStringLiteral("The folder Invoices of \"%1\" cannot be made, or is not a folder of its own").arg(DataFromPath));
    writeBeside(layout, invoices.pathOf(file.fileName()));
    return path;
}

} // namespace

// Example: TransID "12" and key "ab/c" give <folder>/Invoices/12-ab_c.pdf; an empty or blank
// TransID gives <folder>/Invoices/ab_c.pdf.
QString InvoicePDFPath(const QString &DataFromPath, const QString &OUniqueID, const QString &TransID) {
    if (!kv::platform::isSafeName(DataFromPath))
        throw std::invalid_argument(
            QStringLiteral("The data file name \"%1\" is not a plain name").arg(DataFromPath.left(40)).toStdString());
    // The folder name is matched case-insensitively under GetAddrBooksPath and must exist as a
    // directory; the Invoices subfolder is not checked here.
    const QString folder = kv::platform::resolveCaseInsensitive(GetAddrBooksPath() + DataFromPath);
    if (!QFileInfo(folder).isDir())
        throw std::invalid_argument(QStringLiteral("The data file \"%1\" does not exist").arg(DataFromPath).toStdString());
    const QString key = safePart(OUniqueID), number = safePart(TransID);
    // A blank key would leave the file named by the number alone, which is refused.
    if (key.isEmpty()) throw std::invalid_argument("A document without a key has no PDF file");
    return folder + QStringLiteral("/Invoices/") + (number.isEmpty() ? key : number + u'-' + key) + QStringLiteral(".pdf");
}

QString WriteInvoicePDF(TDM &dm, const QString &DataFromPath, const QString &OUniqueID, const QString &requested,
                        const QString &LogoFile, QString *shownType) {
    const TInvoiceRows rows = readInvoiceRows(dm, OUniqueID);
    // An empty requested type falls back to the stored TRANS_TYPE; the chosen type goes to
    // shownType so the caller can report what was printed.
    const QString shown = requested.isEmpty() ? text(rows.doc[TransType]) : requested;
    if (shownType) *shownType = shown;
    return writeInvoicePDF(dm, DataFromPath, OUniqueID, rows, shown, LogoFile);
}

std::optional<kv::platform::ServedFile> OpenInvoicePDF(const QString &dataFile, const QString &name) {
    // Names are checked before any file system access; the ".pdf" test ignores case, so "A.PDF"
    // passes.
    if (!kv::platform::isSafeName(dataFile) || !kv::platform::isSafeName(name) || name.startsWith(u'.') ||
        !name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        return std::nullopt;
    const QString folder = kv::platform::resolveCaseInsensitive(GetAddrBooksPath() + dataFile);
    if (!QFileInfo(folder).isDir()) return std::nullopt;
    return kv::platform::openServedFileIn(folder, QStringLiteral("Invoices"), name);
}

QString ExistingInvoicePDF(const QString &dataFile, const QString &name) {
    const std::optional<kv::platform::ServedFile> f = OpenInvoicePDF(dataFile, name);
    // Goes through the same checks as serving, so an empty result means the web host would refuse
    // the name too.
    return f ? f->path() : QString();
}

// Only the last path component is used, so any full path gives a link directly under /invoices/.
QString InvoicePDFLink(const QString &fullName) { return QStringLiteral("/invoices/") + QFileInfo(fullName).fileName(); }
