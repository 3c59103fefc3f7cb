/*
 * Lists the advertisement categories of the global database in a two-column grid of name and tick,
 * and writes each tick change straight to CATAGORYADS. Because nothing is held back, OK and Cancel
 * only close the dialog. Load fills the grid and a parallel list rows_ of each row's CATID and
 * CATEGORY. It raises loading_ so the grid's itemChanged signal does not write while the items are
 * created. Afterwards a user click or SetSelected changes a tick, itemChanged calls Store, and a
 * failed write puts the old tick back under loading_ so that undo is not written in turn.
 */
#include "desktop/dialogs/ads/UEditAds.h"

#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/widgets/WindowServices.h"

#include "Connection.h"
#include "data/WriteTries.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kv::desktop {

TfrmEditAds::TfrmEditAds(kv::db::Connection &global, const TWindowServices *services, QWidget *parent)
    : QDialog(parent), global_(global) {
    setWindowTitle(QStringLiteral("Edit Advertisements"));
    auto *outer = new QVBoxLayout(this);
    auto *intro = new QLabel(QStringLiteral("Select which advertiments you prefer to see. If you do not choose any then "
                                            "all advertisements will be selected"));
    intro->setWordWrap(true);
    outer->addWidget(intro);
    Grid = new QTableWidget(0, 2);
    Grid->setObjectName(QStringLiteral("cxGrid1"));
    Grid->setHorizontalHeaderLabels({QStringLiteral("Category"), QStringLiteral("Selected")});
    Grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    Grid->verticalHeader()->hide();
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    outer->addWidget(Grid);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);
    // Only the tick column is stored. The loading_ flag silences both Load's filling and Store's
    // own undo of a failed write.
    connect(Grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (!loading_ && item->column() == 1) Store(item);
    });
    resize(420, 420);
    // A failing read is shown and the dialog still opens.
    try {
        Load();
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
    }
    if (Grid->rowCount() > 0) Grid->setCurrentCell(0, 0);
    SetLanguage(this);
    if (services) services->SetGridDefaultColors(Grid);
}

void TfrmEditAds::Load() {
    loading_ = true;
    rows_.clear();
    const auto rows = global_.rows(QStringLiteral("SELECT CATID, CATEGORY, SELECTED FROM CATAGORYADS ORDER BY CATEGORY"));
    // rows_ is rebuilt in the same order as the grid rows, so a grid row number indexes that row's
    // CATID and CATEGORY in Store.
    Grid->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        rows_ << QVariantList{rows[r][0], rows[r][1]};
        auto *name = new QTableWidgetItem(rows[r][1].toString());
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        Grid->setItem(r, 0, name);
        auto *tick = new QTableWidgetItem;
        tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // Only a stored 1 shows as ticked; 0, null or any other value shows unticked.
        tick->setCheckState(rows[r][2].toInt() == 1 ? Qt::Checked : Qt::Unchecked);
        Grid->setItem(r, 1, tick);
    }
    loading_ = false;
}

bool TfrmEditAds::SetSelected(int row, bool selected) {
    QTableWidgetItem *tick = Grid->item(row, 1);
    if (!tick) return false;
    const Qt::CheckState wanted = selected ? Qt::Checked : Qt::Unchecked;
    // An unchanged tick fires no itemChanged, so nothing is written and success is reported.
    if (tick->checkState() == wanted) return true;
    tick->setCheckState(wanted); // stored by itemChanged
    // Store runs from itemChanged before setCheckState returns. If the write failed, Store has
    // already restored the old state, so comparing against the wanted state gives the result.
    return tick->checkState() == wanted;
}

bool TfrmEditAds::Store(QTableWidgetItem *tick) {
    const int row = tick->row();
    const int selected = tick->checkState() == Qt::Checked ? 1 : 0;
    // QList::value returns empty values for a row outside rows_. Such a row gets an empty CATID
    // and a null category instead of an out-of-range access.
    const QString catId = rows_.value(row).value(0).toString();
    const QVariant category = rows_.value(row).value(1);
    try {
        // A row without an ID is known by its category name alone.
        RunShortWrite(global_, [&] {
            if (!catId.isEmpty())
                global_.execute(QStringLiteral("UPDATE CATAGORYADS SET SELECTED = ? WHERE CATID = ?"), {selected, catId});
            else
                global_.execute(
                    QStringLiteral("UPDATE CATAGORYADS SET SELECTED = ? WHERE CATID IS NULL AND CATEGORY IS NOT DISTINCT FROM ?"),
                    {selected, category});
        });
        return true;
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
        // The tick is flipped back to its state before the click, under loading_, so this undo
        // does not trigger another write.
        loading_ = true;
        tick->setCheckState(selected ? Qt::Unchecked : Qt::Checked);
        loading_ = false;
        return false;
    }
}

} // namespace kv::desktop
