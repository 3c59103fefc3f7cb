/*
 * Lists every stored import rule in a read-only grid and lets the user delete the selected rules
 * or edit one in the rule window. Reload reads IMPORTRULES with a LEFT JOIN on CATEGORY, so a rule
 * whose CATID names no category still shows, with empty category columns. The grid's columns
 * follow the SELECT's field order, which the Column enum mirrors. The constructor, delete and edit
 * each end with Reload, so the grid shows what is stored, and then with SetButtonStatus. Database
 * errors are shown as messages.
 */
#include "desktop/dialogs/import/ImportRuleList.h"
#include "desktop/dialogs/import/ImportRule.h"
#include "desktop/data/DeskDatamod.h"
#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/widgets/WindowServices.h"
#include "finance/ImportRules.h"
#include "FieldValue.h"
#include "Transaction.h"
#include "data/WriteTries.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kv::desktop {

using kv::db::text;

TfrmImportRules::TfrmImportRules(TDM &dm, const TWindowServices &services, QWidget *parent)
    : QDialog(parent), dm_(dm), services_(services) {
    setObjectName(QStringLiteral("frmImportRules"));
    setWindowTitle(tr("Import Rules"));
    auto *top = new QVBoxLayout(this);
    Grid = new QTableWidget(0, ColumnCount, this);
    Grid->setObjectName(QStringLiteral("cxGrid1"));
    Grid->setHorizontalHeaderLabels({tr("Payee String 1"), tr("Payee String 2"), tr("Main Category"), tr("Sub Category"),
                                     QStringLiteral("IMPORTID"), QStringLiteral("AMOUNT"), tr("Payee"), QStringLiteral("CATID"),
                                     QStringLiteral("DIRTY"), QStringLiteral("MODIFIED"), QStringLiteral("CATEGORY"),
                                     QStringLiteral("FITID"), QStringLiteral("RULEID"), tr("Verify"), QStringLiteral("ONETIMEONLY")});
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Grid->verticalHeader()->setVisible(false);
    Grid->horizontalHeader()->setStretchLastSection(true);
    // Only the first four columns (the two search strings, main and sub category) show at first;
    // btnCustomizeClick shows the rest.
    for (int c = ColImportID; c < ColumnCount; ++c) Grid->setColumnHidden(c, true);
    for (int c = ColSearch; c <= ColCategory; ++c) Grid->setColumnWidth(c, 170);
    services_.SetGridDefaultColors(Grid);
    auto *selectAll = new QAction(tr("Select All"), Grid);
    auto *deleteSelection = new QAction(tr("Delete Selection"), Grid);
    Grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    Grid->addAction(selectAll);
    Grid->addAction(deleteSelection);
    top->addWidget(Grid, 1);
    lblNote = new QLabel(tr("Note: Rules showing as checked in the last column will only be used once and then deleted"), this);
    top->addWidget(lblNote);
    auto *buttons = new QHBoxLayout;
    btnDelete = new QPushButton(tr("Delete"), this);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    btnCustomize = new QPushButton(tr("Visible Columns"), this);
    btnCustomize->setObjectName(QStringLiteral("btnCustomize"));
    btnCustomize->setCheckable(true);
    btnClose = new QPushButton(tr("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    buttons->addWidget(btnDelete);
    buttons->addWidget(btnCustomize);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    top->addLayout(buttons);
    // With auto-default off, Enter does not press whichever of these buttons has focus.
    for (QPushButton *b : {btnDelete, btnCustomize, btnClose}) b->setAutoDefault(false);
    resize(760, 420);
    SetLanguage(this);

    connect(selectAll, &QAction::triggered, Grid, &QTableWidget::selectAll);
    connect(deleteSelection, &QAction::triggered, this, &TfrmImportRules::btnDeleteClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmImportRules::btnDeleteClick);
    connect(btnCustomize, &QPushButton::toggled, this, &TfrmImportRules::btnCustomizeClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(Grid, &QTableWidget::itemSelectionChanged, this, &TfrmImportRules::SetButtonStatus);
    connect(Grid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { btnEditClick(row); });
    // A failed read is shown but still opens the window, with an empty grid.
    try {
        Reload();
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
    }
    SetButtonStatus();
}

void TfrmImportRules::Reload() {
    const auto rows = dm_.IBDatabase1.rows(QStringLiteral(
        "SELECT R.SEARCHSTR, R.SEARCHSTR2, C.TYPE, C.CATEGORY, R.IMPORTID, R.AMOUNT, R.REPLACESTR, R.CATID, R.DIRTY, "
        "R.MODIFIED, R.CATEGORY, R.FITID, R.RULEID, R.VERIFY, R.ONETIMEONLY FROM IMPORTRULES R "
        "LEFT JOIN CATEGORY C ON C.CATID = R.CATID ORDER BY R.IMPORTID, R.RULEID"));
    // Blocks itemSelectionChanged while the rows are cleared and refilled; the callers run
    // SetButtonStatus afterwards.
    QSignalBlocker block(Grid);
    Grid->clearContents();
    Grid->setRowCount(0);
    QSet<QString> seen; // a CATID held by two CATEGORY rows lists its rule once
    for (const QVariantList &v : rows) {
        // The separator keeps distinct pairs apart: IMPORTID "1" with RULEID "23" and IMPORTID
        // "12" with RULEID "3" would both give "123" if simply joined.
        const QString key = text(v[ColImportID]) + QChar(1) + text(v[ColRuleID]);
        if (seen.contains(key)) continue;
        seen.insert(key);
        const int r = Grid->rowCount();
        Grid->insertRow(r);
        // Grid column c takes SELECT field c, because both follow the same order.
        for (int c = 0; c < ColumnCount; ++c) {
            QString t = c == ColAmount ? services_.FormatNoCurrency(kv::db::money(v[c])) : text(v[c]);
            // The two flag columns show a check mark for 1 and nothing for any other value; a null
            // converts to 0 and shows nothing.
            if (c == ColOneTimeOnly || c == ColVerify) t = v[c].toInt() == 1 ? QString(QChar(0x2713)) : QString();
            Grid->setItem(r, c, new QTableWidgetItem(t));
        }
    }
}

void TfrmImportRules::SetButtonStatus() { btnDelete->setEnabled(!Grid->selectionModel()->selectedRows().isEmpty()); }

QStringList TfrmImportRules::SelectedRules() const {
    QStringList ids;
    // A rule stored without a RULEID gives an empty string here.
    for (const QModelIndex &i : Grid->selectionModel()->selectedRows()) ids << Grid->item(i.row(), ColRuleID)->text();
    return ids;
}

void TfrmImportRules::btnDeleteClick() {
    const QList<QModelIndex> rows = Grid->selectionModel()->selectedRows();
    if (!ConfirmDeleteSelected(int(rows.size()), this)) return;
    try {
        kv::db::Connection &db = dm_.IBDatabase1;
        // The selected rows are read before the write and the grid is only reloaded after it, so
        // their row numbers stay valid. If a deletion throws, the error is shown and the grid is
        // reloaded anyway.
        RunShortWrite(db, [&] {
            for (const QModelIndex &i : rows) {
                const QString ruleId = Grid->item(i.row(), ColRuleID)->text();
                // A rule stored without a RULEID is known by its IMPORTID.
                if (!ruleId.isEmpty()) RemoveImportRule(db, ruleId);
                else db.execute(QStringLiteral("DELETE FROM IMPORTRULES WHERE IMPORTID = ?"), {Grid->item(i.row(), ColImportID)->text()});
            }
        });
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
    }
    // Reloading after a failure too shows which rules are really still stored.
    Reload();
    SetButtonStatus();
}

void TfrmImportRules::btnEditClick(int row) {
    // Guards against a row number outside the grid.
    if (row < 0 || row >= Grid->rowCount()) return;
    const QString ruleId = Grid->item(row, ColRuleID)->text();
    TfrmImportRule w(dm_, services_, this);
    // SetRule fails when the rule is no longer stored; the list is then reloaded so that row
    // disappears.
    if (!w.SetRule(ruleId)) {
        ShowMessage(QStringLiteral("Rule not found"), this);
        Reload();
        return;
    }
    // Runs the window modally by default; the edits it saves appear through the Reload that
    // follows.
    ExecRuleWindow(w);
    try {
        Reload();
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
    }
    SetButtonStatus();
}

// Pressed: row numbers and every hidden column show; released: they are hidden again.
void TfrmImportRules::btnCustomizeClick(bool down) {
    Grid->verticalHeader()->setVisible(down);
    for (int c = ColImportID; c < ColumnCount; ++c) Grid->setColumnHidden(c, !down);
}

// Delete acts like the Delete button; every other key goes to QDialog, so Escape and Enter keep
// their usual handling.
void TfrmImportRules::keyPressEvent(QKeyEvent *e) {
    if (e->key() == Qt::Key_Delete) {
        btnDeleteClick();
        return;
    }
    QDialog::keyPressEvent(e);
}

} // namespace kv::desktop
