/*
 * Lists the categories that UnusedCategories reports, each with a check box that starts checked.
 * Mark all and Clear all set every box. Delete asks for confirmation, passes the CATIDs of the
 * checked rows to DeleteUnusedCategories and then closes as accepted. Close rejects without
 * deleting, and a failed delete shows the error and leaves the dialog open with its marks.
 */
#include "desktop/dialogs/categories/DeleteCategories.h"

#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/platform/Translation.h"

#include "data/Categories.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <exception>

namespace kv::desktop {

TfrmDeleteCategories::TfrmDeleteCategories(kv::db::Connection &db, QWidget *parent) : QDialog(parent), db_(db) {
    setObjectName(QStringLiteral("frmDeleteCategories"));
    setWindowTitle(QStringLiteral("Delete Categories"));
    auto *v = new QVBoxLayout(this);
    auto *text = new QLabel(
        QStringLiteral("The categories below do not have any entries. Select the ones you want to delete and click on Delete"), this);
    text->setWordWrap(true);
    v->addWidget(text);
    Grid = new QTableWidget(0, 2, this);
    Grid->setObjectName(QStringLiteral("cxGrid1"));
    Grid->setHorizontalHeaderLabels({QStringLiteral("Category"), QStringLiteral("Delete")});
    Grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->verticalHeader()->hide();
    v->addWidget(Grid);
    auto *bar = new QHBoxLayout;
    auto button = [&](const char *name, const char *caption) {
        auto *b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        bar->addWidget(b);
        return b;
    };
    btnDelete = button("btnDelete", "Delete");
    btnMarkAll = button("btnMarkAll", "Mark all");
    btnClearAll = button("btnClearAll", "Clear all");
    bar->addStretch();
    btnClose = button("btnClose", "Close");
    v->addLayout(bar);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmDeleteCategories::btnDeleteClick);
    connect(btnMarkAll, &QPushButton::clicked, this, &TfrmDeleteCategories::btnMarkAllClick);
    connect(btnClearAll, &QPushButton::clicked, this, &TfrmDeleteCategories::btnClearAllClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    SetLanguage(this);
    resize(420, 480);

    // Every category nothing uses, marked.
    const auto unused = kv::categories::UnusedCategories(db_);
    Grid->setRowCount(int(unused.size()));
    for (int i = 0; i < unused.size(); ++i) {
        auto *name = new QTableWidgetItem(unused[i].Category);
        // The CATID rides on column 0 under Qt::UserRole, where CatID() reads it.
        name->setData(Qt::UserRole, unused[i].CatID);
        Grid->setItem(i, 0, name);
        auto *mark = new QTableWidgetItem;
        // Checkable but not editable, so with NoEditTriggers the check box is the only thing a
        // click changes.
        mark->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        mark->setCheckState(Qt::Checked);
        Grid->setItem(i, 1, mark);
    }
}

int TfrmDeleteCategories::RowCount() const { return Grid->rowCount(); }
QString TfrmDeleteCategories::CatID(int row) const { return Grid->item(row, 0)->data(Qt::UserRole).toString(); }
bool TfrmDeleteCategories::Marked(int row) const { return Grid->item(row, 1)->checkState() == Qt::Checked; }
void TfrmDeleteCategories::SetMarked(int row, bool on) { Grid->item(row, 1)->setCheckState(on ? Qt::Checked : Qt::Unchecked); }

void TfrmDeleteCategories::markAll(bool on) {
    for (int i = 0; i < RowCount(); ++i) SetMarked(i, on);
    // When there are rows, the current cell goes back to the first row.
    if (RowCount() > 0) Grid->setCurrentCell(0, 0);
}
void TfrmDeleteCategories::btnMarkAllClick() { markAll(true); }
void TfrmDeleteCategories::btnClearAllClick() { markAll(false); }

void TfrmDeleteCategories::btnDeleteClick() {
    const QString question = Translate(QStringLiteral("Accepting this option will delete all marked categories")) + QStringLiteral("\r\r") +
                             Translate(QStringLiteral("Delete selected entries?")) + QStringLiteral("\r\n");
    if (Dialogs().Message(this, windowTitle(), question, TMsgKind::Warning, QMessageBox::Ok | QMessageBox::Cancel,
                          QMessageBox::Ok) != QMessageBox::Ok)
        return;
    QStringList marked;
    for (int i = 0; i < RowCount(); ++i)
        if (Marked(i)) marked << CatID(i);
    try {
        kv::categories::DeleteUnusedCategories(db_, marked);
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
        return;
    }
    // Accepted only after a successful delete.
    accept();
}

} // namespace kv::desktop
