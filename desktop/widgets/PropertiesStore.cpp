/*
 * Keeps register column layouts as string maps and moves them between an INI file and live views.
 * StoredColumnProperties fixes the property names and the order they are written in, and
 * RegisterViewColumns builds the first layout with every name present. TPropertiesStore writes
 * whole sections with StoreTo and overlays found values with RestoreFrom, which therefore needs a
 * list already filled. The CaptureColumns and ApplyColumns pairs copy width and visibility between
 * the list and a grid or header, plus caption and sort for a QTableView. All values stay strings
 * such as "True", "-1" or "soNone".
 */
#include "desktop/widgets/PropertiesStore.h"
#include "desktop/widgets/RegisterColumns.h"

#include "data/Funcs.h"
#include "IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QSaveFile>
#include <QTableView>

#include <stdexcept>

namespace kv::desktop {

const QStringList &StoredColumnProperties() {
    // Twenty-seven names; StoreTo writes each column's keys in this order.
    static const QStringList names = {
        QStringLiteral("AlternateCaption"),  QStringLiteral("BestFitMaxWidth"),
        QStringLiteral("Caption"),           QStringLiteral("DataBinding"),
        QStringLiteral("DateTimeGrouping"),  QStringLiteral("FooterAlignmentHorz"),
        QStringLiteral("GroupIndex"),        QStringLiteral("GroupSummaryAlignment"),
        QStringLiteral("HeaderAlignmentHorz"), QStringLiteral("HeaderAlignmentVert"),
        QStringLiteral("HeaderGlyph"),       QStringLiteral("HeaderGlyphAlignmentHorz"),
        QStringLiteral("HeaderGlyphAlignmentVert"), QStringLiteral("MinWidth"),
        QStringLiteral("Name"),              QStringLiteral("Options"),
        QStringLiteral("Properties"),        QStringLiteral("PropertiesClassName"),
        QStringLiteral("RepositoryItem"),    QStringLiteral("SortIndex"),
        QStringLiteral("SortOrder"),         QStringLiteral("Styles"),
        QStringLiteral("Summary"),           QStringLiteral("Tag"),
        QStringLiteral("Visible"),           QStringLiteral("VisibleForCustomization"),
        QStringLiteral("Width"),
    };
    return names;
}

QList<TStoredColumn> RegisterViewColumns() {
    // The list order matters: the QTableView overloads pair list entry i with model column i.
    struct Def { const char *field, *caption; bool visible; int width; };
    // Field, caption, shown, width.
    static const Def defs[] = {
        {"ACCOUNTID", "ACCOUNTID", false, 64},   {"AMOUNT", "Payment", true, 90},
        {"ATTACHMENTS", "", true, 24},          {"AUTOMATIC", "AUTOMATIC", false, 64},
        {"Balance", "Balance", true, 100},      {"CATEGORY", "Sub Category", true, 150},
        {"CATID", "CATID", false, 64},          {"Column1", "Deposit", true, 90},
        {"ColumnMainCat", "Main Category", true, 150}, {"DELETED", "DELETED", false, 64},
        {"DIRTY", "DIRTY", false, 64},          {"FITID", "FITID", false, 64},
        {"FLAG", "", true, 24},                 {"MEMO", "Memo", true, 200},
        {"MODIFIED", "MODIFIED", false, 64},    {"NUM", "#", true, 60},
        {"PAYEE", "Payee", true, 200},          {"PAYTYPE", "Clr", true, 30},
        {"SPLITID", "SPLITID", false, 64},      {"TAG", "Tag", false, 64},
        {"TheTotal", "TheTotal", false, 64},    {"TRANS_ID", "TRANS_ID", false, 64},
        {"TRANSDATE", "Date", true, 90},
    };
    QList<TStoredColumn> columns;
    for (const Def &d : defs) {
        TStoredColumn c;
        // Example: AMOUNT becomes "ViewTrans2AMOUNT", which StoreTo writes under the section
        // "[ViewTrans2.ViewTrans2AMOUNT]" for the register view.
        c.Name = kRegisterView + QString::fromLatin1(d.field);
        // Every property starts empty, so each stored section lists all names even when unset.
        for (const QString &p : StoredColumnProperties()) c.Properties.insert(p, QString());
        c.Properties[QStringLiteral("Name")] = c.Name;
        c.Properties[QStringLiteral("Caption")] = QString::fromLatin1(d.caption);
        c.Properties[QStringLiteral("Visible")] = d.visible ? QStringLiteral("True") : QStringLiteral("False");
        c.Properties[QStringLiteral("VisibleForCustomization")] = QStringLiteral("True");
        // A shown column starts as wide as the register sizes it.
        const int width = d.visible ? RegisterColumnWidth(QString::fromLatin1(d.caption)) : 0;
        c.Properties[QStringLiteral("Width")] = QString::number(width > 0 ? width : d.width);
        c.Properties[QStringLiteral("GroupIndex")] = QStringLiteral("-1");
        c.Properties[QStringLiteral("SortIndex")] = QStringLiteral("-1");
        c.Properties[QStringLiteral("SortOrder")] = QStringLiteral("soNone");
        columns << c;
    }
    return columns;
}

QString TPropertiesStore::DefaultStorageName() {
    return GetAppPath(QStringLiteral("Datamain")) + QStringLiteral("/KestrovaMain.ini");
}

void TPropertiesStore::StoreTo(const QString &view, const QList<TStoredColumn> &columns) const {
    QString text;
    for (const TStoredColumn &c : columns) {
        text += u'[' + view + u'.' + c.Name + QStringLiteral("]\r\n");
        for (const QString &p : StoredColumnProperties()) {
            QString v = c.Value(p);
            // Line breaks become spaces, since a break would split the value over two lines of the
            // file.
            v.replace(u'\r', u' ').replace(u'\n', u' ');
            // Surrounding blanks survive inside quotes (values are read trimmed).
            if (v != v.trimmed()) v = u'"' + v + u'"';
            text += p + u'=' + v + QStringLiteral("\r\n");
        }
        text += QStringLiteral("\r\n");
    }
    // Creates the folder holding the file when it is missing, since QSaveFile does not create
    // folders.
    QDir().mkpath(QFileInfo(StorageName).absolutePath());
    QSaveFile f(StorageName);
    // QSaveFile writes to a temporary file and replaces the target only on commit; a failure at
    // open, write or commit throws with Qt's error text.
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0 || !f.commit())
        throw std::runtime_error("Cannot write " + StorageName.toStdString() + ": " + f.errorString().toStdString());
}

void TPropertiesStore::RestoreFrom(const QString &view, QList<TStoredColumn> &columns) const {
    // A missing file leaves the defaults untouched and skips opening the INI reader.
    if (!QFileInfo::exists(StorageName)) return;
    kv::platform::IniFile ini(StorageName);
    for (TStoredColumn &c : columns) {
        QStringList values;
        ini.ReadSectionValues(view + u'.' + c.Name, values);
        for (const QString &line : values) {
            const qsizetype eq = line.indexOf(u'=');
            // Skips lines with no '=' or with an empty key.
            if (eq <= 0) continue;
            const QString key = line.left(eq).trimmed();
            // Keeps the Name set in code, so a section cannot rename its column.
            if (key == QLatin1String("Name")) continue; // the column is named by its section
            // Unknown keys are dropped; the value is taken as it stands after the '='.
            if (StoredColumnProperties().contains(key)) c.Properties[key] = line.mid(eq + 1);
        }
    }
}

namespace {
// Accepts "True" in any case, or "1". Anything else, an empty value included, counts as false, so
// ApplyColumns hides that column.
bool IsTrue(const QString &v) { return v.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || v == QLatin1String("1"); }
} // namespace

void CaptureColumns(const QTableView &grid, QList<TStoredColumn> &columns) {
    const QHeaderView *h = grid.horizontalHeader();
    // -1 when no indicator is shown, so no column gets SortIndex 0.
    const int sorted = h->isSortIndicatorShown() ? h->sortIndicatorSection() : -1;
    // Stops at the shorter of the list and the model's columns, and at once when there is no
    // model.
    for (int i = 0; i < columns.size() && grid.model() && i < grid.model()->columnCount(); ++i) {
        TStoredColumn &c = columns[i];
        const bool hidden = h->isSectionHidden(i);
        c.Properties[QStringLiteral("Visible")] = hidden ? QStringLiteral("False") : QStringLiteral("True");
        // A hidden section's size is not recorded, so its width from when it was last shown is
        // kept.
        if (!hidden) c.Properties[QStringLiteral("Width")] = QString::number(h->sectionSize(i));
        c.Properties[QStringLiteral("Caption")] = grid.model()->headerData(i, Qt::Horizontal).toString();
        // At most one column gets SortIndex 0: the one under the indicator.
        c.Properties[QStringLiteral("SortIndex")] = i == sorted ? QStringLiteral("0") : QStringLiteral("-1");
        c.Properties[QStringLiteral("SortOrder")] =
            i != sorted ? QStringLiteral("soNone")
                        : (h->sortIndicatorOrder() == Qt::AscendingOrder ? QStringLiteral("soAscending")
                                                                         : QStringLiteral("soDescending"));
    }
}

void ApplyColumns(QTableView &grid, const QList<TStoredColumn> &columns) {
    QHeaderView *h = grid.horizontalHeader();
    for (int i = 0; i < columns.size() && grid.model() && i < grid.model()->columnCount(); ++i) {
        const TStoredColumn &c = columns[i];
        bool ok = false;
        const int width = c.Value(QStringLiteral("Width")).toInt(&ok);
        // Non-numbers, 0, negatives and widths of 10000 or more leave the section size as it is;
        // e.g. "abc" fails toInt, and "250" resizes the section to 250.
        if (ok && width > 0 && width < 10000) h->resizeSection(i, width);
        h->setSectionHidden(i, !IsTrue(c.Value(QStringLiteral("Visible"))));
        const QString caption = c.Value(QStringLiteral("Caption"));
        grid.model()->setHeaderData(i, Qt::Horizontal, caption);
        // Only a column with SortIndex "0" and a known order turns the indicator on; the others
        // leave the header's sort as it is.
        if (c.Value(QStringLiteral("SortIndex")) == QLatin1String("0")) {
            const QString order = c.Value(QStringLiteral("SortOrder"));
            if (order == QLatin1String("soAscending") || order == QLatin1String("soDescending")) {
                h->setSortIndicatorShown(true);
                h->setSortIndicator(i, order == QLatin1String("soAscending") ? Qt::AscendingOrder : Qt::DescendingOrder);
            }
        }
    }
}

void CaptureColumns(const QHeaderView &header, const QStringList &names, QList<TStoredColumn> &columns) {
    for (TStoredColumn &c : columns) {
        // Matched by name, not position: with names {"ViewTrans2NUM", ""}, a column named
        // ViewTrans2NUM maps to section 0, and no column can reach section 1.
        const int i = names.indexOf(c.Name);
        if (i < 0 || i >= header.count() || c.Name.isEmpty()) continue;
        const bool hidden = header.isSectionHidden(i);
        c.Properties[QStringLiteral("Visible")] = hidden ? QStringLiteral("False") : QStringLiteral("True");
        if (!hidden) c.Properties[QStringLiteral("Width")] = QString::number(header.sectionSize(i));
    }
}

void ApplyColumns(QHeaderView &header, const QStringList &names, const QList<TStoredColumn> &columns) {
    for (const TStoredColumn &c : columns) {
        const int i = names.indexOf(c.Name);
        // Same matching as the capture: unnamed columns and names beyond the header's sections are
        // skipped.
        if (i < 0 || i >= header.count() || c.Name.isEmpty()) continue;
        bool ok = false;
        const int width = c.Value(QStringLiteral("Width")).toInt(&ok);
        if (ok && width > 0 && width < 10000) header.resizeSection(i, width);
        header.setSectionHidden(i, !IsTrue(c.Value(QStringLiteral("Visible"))));
    }
}

} // namespace kv::desktop
