#pragma once
// The drag data of a register row: one MIME type that every window which
// takes a dragged transaction accepts, holding the row's TRANS_ID and
// ACCOUNTID ("TRANS_ID\nACCOUNTID", UTF-8).
#include <QByteArray>
#include <QMimeData>
#include <QString>
#include <optional>

namespace kv::desktop {

inline const QString RegisterRowMimeType = QStringLiteral("application/x-kestrova-register-row");

struct TRegisterRowRef {
    QString TransID;
    QString AccountID;
};

// The drag data of a register row.
inline QMimeData *NewRegisterRowMime(const TRegisterRowRef &row) {
    auto *mime = new QMimeData;
    mime->setData(RegisterRowMimeType, (row.TransID + u'\n' + row.AccountID).toUtf8());
    return mime;
}

// The row a drag carries; none for any other drag or a row without TRANS_ID.
inline std::optional<TRegisterRowRef> RegisterRowOf(const QMimeData *mime) {
    if (!mime || !mime->hasFormat(RegisterRowMimeType)) return std::nullopt;
    const QString text = QString::fromUtf8(mime->data(RegisterRowMimeType));
    const int nl = text.indexOf(u'\n');
    TRegisterRowRef row{text.left(nl < 0 ? text.size() : nl).trimmed(), nl < 0 ? QString() : text.mid(nl + 1).trimmed()};
    if (row.TransID.isEmpty()) return std::nullopt;
    return row;
}

} // namespace kv::desktop
