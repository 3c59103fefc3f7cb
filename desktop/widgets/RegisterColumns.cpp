/*
 * Builds register columns over a DataSet and sizes the register header. Each TModelColumn pairs a
 * reader, answering one role for a row, with a writer that stores an edited value into the data
 * set. The readers hold ds by reference, so the data set must outlive the columns. The signed
 * AMOUNT field feeds two columns: Payment for negatives and Deposit for the rest.
 * RegisterColumnWidth gives the preset widths, SizeRegisterColumns applies them and widens to
 * captions, and FitRegisterColumns shrinks the wide text columns into the room given.
 */
#include "desktop/widgets/RegisterColumns.h"

#include "FieldValue.h"
#include "desktop/platform/Translation.h"

#include <QDate>
#include <QHash>
#include <QHeaderView>
#include <QStyle>
#include <algorithm>
#include <stdexcept>

namespace kv::desktop {

using kv::Money;
using kv::db::DataSet;
using Row = DataSet::Row;

TModelColumn TransDateColumn(const DataSet &ds, std::function<QString()> format) {
    return {QStringLiteral("TRANSDATE"), QStringLiteral("Date"),
            [&ds, format](const Row &row, int role) -> QVariant {
                const QDate d = row.value(ds.fieldIndex(QStringLiteral("TRANSDATE"))).toDate();
                if (role == Qt::EditRole) return d;
                if (role == Qt::DisplayRole) return d.toString(format());
                return {};
            },
            [](DataSet &d, const QVariant &v) {
                // An invalid date is refused by throwing before the field is touched.
                if (!v.toDate().isValid()) throw std::invalid_argument("The date does not exist");
                d.fieldByName(QStringLiteral("TRANSDATE")).setDate(v.toDate());
            }};
}

QList<TModelColumn> PaymentDepositColumns(const DataSet &ds, std::function<QString(kv::Money)> text) {
    auto amountOf = [&ds](const Row &row) { return kv::db::money(row.value(ds.fieldIndex(QStringLiteral("AMOUNT")))); };
    auto storeAmount = [](DataSet &d, Money m) { d.fieldByName(QStringLiteral("AMOUNT")).setCurrency(m.rounded(2)); };
    auto right = [](int role) { return role == Qt::TextAlignmentRole ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant(); };
    QList<TModelColumn> c;
    c << TModelColumn{QString(), QStringLiteral("Payment"),
                      [amountOf, text, right](const Row &row, int role) -> QVariant {
                          const Money a = amountOf(row);
                          // Example: AMOUNT -12.50 shows as text(12.50) here and nothing under
                          // Deposit; 0 counts as a deposit and shows only there.
                          if (role == Qt::DisplayRole) return a < Money() ? text(-a) : QString();
                          if (role == Qt::EditRole) return a < Money() ? QVariant::fromValue(-a) : QVariant();
                          return right(role);
                      },
                      [storeAmount](DataSet &d, const QVariant &v) { storeAmount(d, -v.value<Money>()); }};
    c << TModelColumn{QString(), QStringLiteral("Deposit"),
                      [amountOf, text, right](const Row &row, int role) -> QVariant {
                          const Money a = amountOf(row);
                          if (role == Qt::DisplayRole) return a >= Money() ? text(a) : QString();
                          if (role == Qt::EditRole) return a >= Money() ? QVariant::fromValue(a) : QVariant();
                          return right(role);
                      },
                      [storeAmount](DataSet &d, const QVariant &v) { storeAmount(d, v.value<Money>()); }};
    return c;
}

int RegisterColumnWidth(const QString &caption) {
    static const QHash<QString, int> widths = {
        {QStringLiteral("Flag"), 24},          {QStringLiteral("Attachments"), 24}, {QStringLiteral("Date"), 80},
        {QStringLiteral("#"), 40},             {QStringLiteral("Payee"), 130},      {QStringLiteral("Main Category"), 95},
        {QStringLiteral("Sub Category"), 110}, {QStringLiteral("Memo"), 100},       {QStringLiteral("Clr"), 30},
        {QStringLiteral("Payment"), 85},       {QStringLiteral("Deposit"), 85},     {QStringLiteral("Balance"), 95},
    };
    // A caption not in the table gives 0, which callers take as no preset width.
    return widths.value(caption);
}

void SizeRegisterColumns(QHeaderView &header, const std::function<QString(int section)> &captionOf) {
    for (int i = 0; i < header.count(); ++i)
        if (const int w = RegisterColumnWidth(captionOf(i)); w > 0) header.resizeSection(i, w);
    WidenToCaptions(header, captionOf);
}

namespace {

int captionPadding(const QHeaderView &header) {
    // Twice the style's header margin plus 12 pixels around the caption text.
    return 2 * header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header) + 12;
}

} // namespace

void FitRegisterColumns(QHeaderView &header, const std::function<QString(int section)> &captionOf, int room) {
    // A room of 0 or less shrinks nothing.
    if (room <= 0) return;
    int used = 0;
    for (int i = 0; i < header.count(); ++i)
        if (!header.isSectionHidden(i)) used += header.sectionSize(i);
    // Example: shown columns summing to 900 in a room of 800 give an excess of 100. A 100-wide
    // Memo with floor 60 gives 40, then Payee gives the remaining 60 if it is that far above its
    // own floor.
    int excess = used - room;
    for (const char *giver : {"Memo", "Payee", "Sub Category", "Main Category"}) {
        if (excess <= 0) return;
        const QString caption = QString::fromLatin1(giver);
        for (int i = 0; i < header.count() && excess > 0; ++i) {
            if (header.isSectionHidden(i) || captionOf(i) != caption) continue;
            // The floor is 60 or the translated caption's width plus padding, whichever is larger.
            const int floor = std::max(60, header.fontMetrics().horizontalAdvance(Translate(caption)) + captionPadding(header));
            const int give = std::min(excess, header.sectionSize(i) - floor);
            if (give <= 0) continue;
            header.resizeSection(i, header.sectionSize(i) - give);
            excess -= give;
        }
    }
}

void WidenToCaptions(QHeaderView &header, const std::function<QString(int section)> &captionOf) {
    // The narrow picture columns keep their width.
    const int padding = captionPadding(header);
    for (int i = 0; i < header.count(); ++i) {
        const QString caption = captionOf(i);
        // Skips captions whose preset is under 30, which covers Flag, Attachments and any caption
        // not in the table, since that gives 0.
        if (RegisterColumnWidth(caption) < 30) continue;
        const int need = header.fontMetrics().horizontalAdvance(Translate(caption)) + padding;
        if (header.sectionSize(i) < need) header.resizeSection(i, need);
    }
}

} // namespace kv::desktop
