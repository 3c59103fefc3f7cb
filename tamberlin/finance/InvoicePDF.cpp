#include "InvoicePDF.h"
#include "Funcs.h"
#include "Paths.h"
#include <QFileInfo>
#include <stdexcept>

namespace {

// Letters, digits, "-", "_" and "." kept; no leading or trailing ".".
QString safePart(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text.trimmed()) {
        const bool keep = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                          c == u'-' || c == u'_' || c == u'.';
        out += keep ? c : QChar(u'_');
    }
    while (out.startsWith(u'.')) out[0] = u'_';
    while (out.endsWith(u'.')) out[out.size() - 1] = u'_';
    return out;
}

} // namespace

QString InvoicePDFPath(const QString &DataFromPath, const QString &OUniqueID, const QString &TransID) {
    if (!kv::platform::isSafeName(DataFromPath))
        throw std::invalid_argument(
            QStringLiteral("The data file name \"%1\" is not a plain name").arg(DataFromPath.left(40)).toStdString());
    const QString folder = kv::platform::resolveCaseInsensitive(GetAddrBooksPath() + DataFromPath);
    if (!QFileInfo(folder).isDir())
        throw std::invalid_argument(QStringLiteral("The data file \"%1\" does not exist").arg(DataFromPath).toStdString());
    const QString key = safePart(OUniqueID), number = safePart(TransID);
    if (key.isEmpty()) throw std::invalid_argument("A document without a key has no PDF file");
    return folder + QStringLiteral("/Invoices/") + (number.isEmpty() ? key : number + u'-' + key) + QStringLiteral(".pdf");
}
