/*
 * Builds the reconciliation window, fills its two panes from the account's live PERSONAL rows, and
 * turns clicks in the "C" column into writes of PAYTYPE. The constructor lays out the panes
 * (BuildPane) and the bottom bar, then Refresh runs Fill for payments and then deposits, which
 * rebuilds each grid and its sums, and ShowTotals derives the balances from those sums and the
 * target box. Toggle writes and then calls Refresh, so grids and sums are read again after each
 * click. current_ is shared state: ShowTotals sets it and Difference reads it, so Difference
 * matches the shown sums only after ShowTotals has run.
 */
#include "desktop/dialogs/reconcile/Reconcile.h"

#include "desktop/data/DeskDatamod.h"
#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/widgets/WindowServices.h"
#include "data/LiveRows.h"
#include "data/WriteTries.h"
#include "data/RegisterRows.h"
#include "data/FormReaders.h"
#include "Clock.h"
#include "MoneyExpression.h"
#include "Transaction.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kv::desktop {

using kv::Money;

namespace {

// Column indexes shared by both grids; ColumnCount follows the last column, so it equals the
// number of columns (4).
enum { ColDate, ColDescription, ColC, ColAmount, ColumnCount };
// Item data roles kept on each row's Date cell: the transaction key, its PAYTYPE and its stored
// (unnegated) AMOUNT.
const int TransIdRole = Qt::UserRole;
const int PaytypeRole = Qt::UserRole + 1;
const int AmountRole = Qt::UserRole + 2;

// The cleared mark of the "C" column.
const QString kClearedMark = QString(QChar(0x2713));

} // namespace

TfrmReconcile::TfrmReconcile(TDM &dm, const QString &accountID, const TWindowServices &services, QWidget *parent)
    : QDialog(parent), dm_(dm), accountID_(accountID), services_(services) {
    setObjectName(QStringLiteral("frmReconcile"));
    setWindowTitle(QStringLiteral("Reconcile"));
    // Must be set before BuildPane and Fill: BuildPane picks the object names from this flag, and
    // Fill picks the query's sign test and the shown-amount sign from it. Deposits keeps the
    // default false.
    Payments.Payments = true;
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 9); // the panes span the window's width
    Splitter = new QSplitter(Qt::Horizontal, this);
    Splitter->addWidget(BuildPane(Payments, QStringLiteral("Payments")));
    Splitter->addWidget(BuildPane(Deposits, QStringLiteral("Deposits")));
    v->addWidget(Splitter, 1);

    auto *bottom = new QGridLayout;
    bottom->setContentsMargins(9, 0, 9, 0);
    auto *hint = new QLabel(QStringLiteral("Click on the clear columns to reconcile or clear a transaction"), this);
    bottom->addWidget(hint, 0, 0, 1, 4);
    // Makes a right-aligned value label with an object name; the caller places it in the grid
    // layout.
    auto value = [this](const char *name) {
        auto *l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    LblBeginning = value("LblBeginning");
    LblCurrent = value("LblCurrent");
    LblDifference = value("LblDifference");
    EdtTarget = new QLineEdit(this);
    EdtTarget->setObjectName(QStringLiteral("EdtTarget"));
    EdtTarget->setAlignment(Qt::AlignRight);
    bottom->addWidget(new QLabel(QStringLiteral("Beginning balance"), this), 1, 0);
    bottom->addWidget(LblBeginning, 1, 1);
    bottom->addWidget(new QLabel(QStringLiteral("Current balance"), this), 2, 0);
    bottom->addWidget(LblCurrent, 2, 1);
    bottom->addWidget(new QLabel(QStringLiteral("Target balance"), this), 1, 2);
    bottom->addWidget(EdtTarget, 1, 3);
    bottom->addWidget(new QLabel(QStringLiteral("Difference"), this), 2, 2);
    bottom->addWidget(LblDifference, 2, 3);
    auto *buttons = new QHBoxLayout;
    auto button = [this, buttons](const char *name, const char *caption) {
        auto *b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setEnabled(false); // nothing defines what they do
        buttons->addWidget(b);
        return b;
    };
    BtnNew = button("BtnNew", "New");
    BtnEdit = button("BtnEdit", "Edit");
    BtnDelete = button("BtnDelete", "Delete");
    BtnUnmarkAll = button("BtnUnmarkAll", "Unmark all");
    BtnFinishLater = button("BtnFinishLater", "Finish later");
    BtnDone = button("BtnDone", "Done");
    bottom->addLayout(buttons, 3, 0, 1, 4);
    v->addLayout(bottom);
    // Every change of the target text, typed or set, recomputes the totals and the difference.
    connect(EdtTarget, &QLineEdit::textChanged, this, &TfrmReconcile::ShowTotals);
    resize(1000, 640);
    SetLanguage(this);
    // Runs last because ShowTotals writes into the labels and the target box created above.
    Refresh();
}

// Creates one captioned pane: a grid, its cleared and uncleared sum labels, and the click handler;
// the widget pointers are stored in pane, and the returned box goes into the splitter.
QWidget *TfrmReconcile::BuildPane(TPane &pane, const QString &caption) {
    auto *box = new QWidget(this);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(6, 6, 6, 0);
    v->addWidget(new QLabel(caption, box));
    pane.Grid = new QTableWidget(0, ColumnCount, box);
    pane.Grid->setObjectName(pane.Payments ? QStringLiteral("GridPayments") : QStringLiteral("GridDeposits"));
    pane.Grid->setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Description"), QStringLiteral("C"),
                                          QStringLiteral("Amount")});
    // Cells cannot be edited, so the cleared state changes only through the click handler below.
    pane.Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pane.Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    pane.Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    pane.Grid->verticalHeader()->hide();
    pane.Grid->horizontalHeader()->setSectionResizeMode(ColDescription, QHeaderView::Stretch);
    pane.Grid->setColumnWidth(ColC, 28);
    services_.SetGridDefaultColors(pane.Grid);
    v->addWidget(pane.Grid, 1);
    auto *sums = new QGridLayout;
    pane.Cleared = new QLabel(box);
    pane.Cleared->setObjectName(pane.Payments ? QStringLiteral("LblPaymentsCleared") : QStringLiteral("LblDepositsCleared"));
    pane.Uncleared = new QLabel(box);
    pane.Uncleared->setObjectName(pane.Payments ? QStringLiteral("LblPaymentsUncleared") : QStringLiteral("LblDepositsUncleared"));
    sums->addWidget(new QLabel(QStringLiteral("Cleared"), box), 0, 0);
    sums->addWidget(pane.Cleared, 0, 1);
    sums->addWidget(new QLabel(QStringLiteral("Uncleared"), box), 1, 0);
    sums->addWidget(pane.Uncleared, 1, 1);
    v->addLayout(sums);
    QTableWidget *grid = pane.Grid;
    // The key is read from the Date cell of the clicked row, where Fill stores it under
    // TransIdRole; a row without that cell is ignored.
    connect(grid, &QTableWidget::cellClicked, this, [this, grid](int row, int column) {
        if (column != ColC) return; // other columns change nothing
        const QTableWidgetItem *item = grid->item(row, ColDate);
        if (!item) return;
        try {
            Toggle(item->data(TransIdRole).toString());
        } catch (const std::exception &e) { // the data file refused: told, nothing half done
            ShowError(QString::fromUtf8(e.what()), this);
        }
    });
    return box;
}

// Rebuilds one pane from its own query and recomputes its sums. Payments take AMOUNT <= 0 and
// deposits AMOUNT >= 0, so a row with amount 0 is listed in both panes. The current row is kept by
// index, not by transaction.
void TfrmReconcile::Fill(TPane &pane) {
    const int current = pane.Grid->currentRow();
    const QVector<QVariantList> rows = dm_.IBDatabase1.rows(
        QStringLiteral("SELECT TRANS_ID, TRANSDATE, PAYEE, PAYTYPE, AMOUNT FROM PERSONAL WHERE ACCOUNTID = ? AND " KV_LIVE_ROWS
                       " AND AMOUNT %1 0 ORDER BY TRANSDATE, TRANS_ID")
            .arg(pane.Payments ? QStringLiteral("<=") : QStringLiteral(">=")),
        {accountID_});
    // Sums restart at zero because the loop below adds every listed row into one of them.
    pane.ClearedSum = pane.UnclearedSum = Money();
    // Setting the row count drops surplus rows, and setItem replaces the items of the rows that
    // are kept.
    pane.Grid->setRowCount(int(rows.size()));
    const TFormatSettings &fs = services_.Formats();
    for (int i = 0; i < rows.size(); ++i) {
        const QVariantList &r = rows[i];
        // A null AMOUNT counts as zero, and a null PAYTYPE as 0 (uncleared).
        const Money amount = r[4].isNull() ? Money() : r[4].value<Money>();
        // Payments are shown positive: a stored -25.00 appears as 25.00 and adds 25.00 to the
        // pane's sum.
        const Money shown = pane.Payments ? -amount : amount;
        const int paytype = r[3].isNull() ? 0 : r[3].toInt();
        auto *date = new QTableWidgetItem(r[1].toDate().toString(fs.ShortDateFormat));
        date->setData(TransIdRole, r[0]);
        date->setData(PaytypeRole, paytype);
        date->setData(AmountRole, QVariant::fromValue(amount));
        pane.Grid->setItem(i, ColDate, date);
        pane.Grid->setItem(i, ColDescription, new QTableWidgetItem(r[2].toString()));
        // Only PAYTYPE 1 shows the mark and counts as cleared; 0, 2 and any other value go to the
        // uncleared sum.
        auto *c = new QTableWidgetItem(paytype == 1 ? kClearedMark : QString());
        c->setTextAlignment(Qt::AlignCenter);
        pane.Grid->setItem(i, ColC, c);
        auto *a = new QTableWidgetItem(services_.FormatNoCurrency(shown).trimmed());
        a->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        pane.Grid->setItem(i, ColAmount, a);
        (paytype == 1 ? pane.ClearedSum : pane.UnclearedSum) += shown;
    }
    // The old row index is restored only while it still exists; after that many rows it may point
    // at another transaction.
    if (current >= 0 && current < pane.Grid->rowCount()) pane.Grid->setCurrentCell(current, pane.Grid->currentColumn());
}

void TfrmReconcile::Refresh() {
    Fill(Payments);
    Fill(Deposits);
    ShowTotals();
}

// Target less current balance. An empty target counts as zero; text that ReadFormExpression cannot
// read as an amount, or a subtraction that overflows, gives no value. Example: target 1000.00 and
// current 850.00 give 150.00.
std::optional<Money> TfrmReconcile::Difference() const {
    const TFormatSettings &fs = services_.Formats();
    const QString t = EdtTarget->text().trimmed();
    const std::optional<Money> target = t.isEmpty() ? std::optional<Money>(Money())
                                                    : ReadFormExpression(fs, t);
    if (!target) return std::nullopt;
    try {
        return *target - current_;
    } catch (const kv::MoneyOverflow &) {
        return std::nullopt;
    }
}

// Writes the four pane sums, then derives the current balance and the difference. The beginning
// balance is always zero here.
void TfrmReconcile::ShowTotals() {
    for (TPane *p : {&Payments, &Deposits}) {
        p->Cleared->setText(services_.FormatCurrency(p->ClearedSum));
        p->Uncleared->setText(services_.FormatCurrency(p->UnclearedSum));
    }
    const Money beginning;
    // Payment sums hold positive values, so they are subtracted. Example: cleared deposits 500.00
    // and cleared payments 120.00 give 0 + 500.00 - 120.00 = 380.00.
    current_ = beginning + Deposits.ClearedSum - Payments.ClearedSum;
    LblBeginning->setText(services_.FormatCurrency(beginning));
    LblCurrent->setText(services_.FormatCurrency(current_));
    const std::optional<Money> difference = Difference();
    // The difference label stays blank while Difference has no value.
    LblDifference->setText(difference ? services_.FormatCurrency(*difference) : QString());
}

// One UPDATE flips PAYTYPE: 1 becomes 0, and any other value, NULL included, becomes 1. It also
// sets DIRTY and MODIFIED. The account and live-row conditions make a foreign or deleted
// transaction match no row, which gives 0. Exceptions from RunShortWrite reach the caller.
bool TfrmReconcile::Toggle(const QString &transID) {
    const int changed = RunShortWrite(dm_.IBDatabase1, [&] {
        const int n = dm_.IBDatabase1.execute(
            QStringLiteral("UPDATE PERSONAL SET PAYTYPE = CASE WHEN PAYTYPE = 1 THEN 0 ELSE 1 END, DIRTY = 1, MODIFIED = ? "
                           "WHERE TRANS_ID = ? AND ACCOUNTID = ? AND " KV_LIVE_ROWS),
            {kv::Clock::now(), transID, accountID_});
        // Register listeners are told only inside the write and only when a row really changed.
        if (n > 0) RegisterRowsChanged(dm_, accountID_);
        return n;
    });
    // The notice is sent after the write has returned; the panes are read again whether or not
    // anything changed.
    if (changed > 0) emit dm_.Notices.RegisterRowPosted();
    Refresh();
    return changed > 0;
}

// Keeps the splitter's panes equal. Example: width 1000 and handle width 5 give 500 and 495;
// std::max keeps a narrow window from giving a negative size.
void TfrmReconcile::resizeEvent(QResizeEvent *e) {
    QDialog::resizeEvent(e);
    const int half = width() / 2;
    Splitter->setSizes({half, std::max(0, width() - half - Splitter->handleWidth())});
}

} // namespace kv::desktop
