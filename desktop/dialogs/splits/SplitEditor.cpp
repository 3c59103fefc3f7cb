/*
 * Edits the split lines of one transaction in an in-memory DataSet (lines_) and shows them in a
 * grouped grid through a TDataSetModel. The constructor defines the lines' fields, loads the
 * category types, reads the stored lines (ReadStored), then builds the model, the grid and its
 * delegates. OK compares the lines' sum with the transaction total, asks through AskAdjust when
 * they differ, and saves with SaveSplitLinesAsRead inside RunShortWrite; when the stored lines
 * changed meanwhile, it reads them again. "Clear all split lines" works on the data file directly.
 * Category picks go through the caller-set ChooseCategory.
 */
#include "desktop/dialogs/categories/CatList.h"
#include "desktop/dialogs/splits/SplitEditor.h"

#include "desktop/data/DeskRegisterRows.h"
#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/platform/Translation.h"
#include "desktop/widgets/WindowServices.h"
#include "desktop/widgets/CellEditors.h"
#include "desktop/widgets/GroupedGrid.h"
#include "desktop/widgets/LookupDelegate.h"
#include "desktop/widgets/MoneyEdit.h"
#include "desktop/widgets/RegisterColumns.h"

#include "ColumnWidths.h"
#include "FieldValue.h"
#include "data/Datamod.h"
#include "data/LiveRows.h"
#include "data/SplitLines.h"
#include "data/WriteTries.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <exception>

namespace kv::desktop {

using kv::Money;
using kv::db::DataSet;
using kv::db::FieldType;

// Modal question about a remainder. Returns true only for "Adjust original transaction" (accept
// role); "Continue editing" or closing the window returns false. The two amount lines are
// translated before the amounts are joined on.
bool AskSplitChange(QWidget *parent, const QString &total, const QString &sum) {
    QDialog d(parent);
    d.setObjectName(QStringLiteral("frmSplitChange"));
    d.setWindowTitle(QStringLiteral("Split transaction"));
    auto *l = new QVBoxLayout(&d);
    l->addWidget(new QLabel(QStringLiteral("How do you want to handle the unassigned"), &d));
    l->addWidget(new QLabel(Translate(QStringLiteral("The total transaction is")) + QStringLiteral("  ") + total, &d));
    l->addWidget(new QLabel(Translate(QStringLiteral("The sum of the splits are")) + QStringLiteral("  ") + sum, &d));
    auto *buttons = new QDialogButtonBox(&d);
    buttons->addButton(QStringLiteral("Continue editing"), QDialogButtonBox::RejectRole);
    buttons->addButton(QStringLiteral("Adjust original transaction"), QDialogButtonBox::AcceptRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    l->addWidget(buttons);
    SetLanguage(&d);
    return d.exec() == QDialog::Accepted;
}

TfrmSplit::TfrmSplit(::TDM &dm, const TWindowServices &services, const QString &accountID, const QString &transID,
                     QWidget *parent)
    : QDialog(parent), dm_(dm), services_(services), account_(accountID), trans_(transID) {
    setObjectName(QStringLiteral("frmSplit"));
    setWindowTitle(QStringLiteral("Split transaction"));
    // Default question for btnOKClick; it can be replaced. Both amounts are formatted with
    // FormatSum(…, true).
    AskAdjust = [this](Money total, Money sum) {
        return AskSplitChange(this, services_.FormatSum(total, true), services_.FormatSum(sum, true));
    };

    // The fields must be defined before open(). SPLITID and CATID hold keys of up to 18
    // characters, and AMOUNT is numeric with 2 decimals.
    lines_.addField(QStringLiteral("SPLITID"), FieldType::String, 18);
    lines_.addField(QStringLiteral("TRANSDATE"), FieldType::Date);
    lines_.addField(QStringLiteral("NUM"), FieldType::String, 32);
    lines_.addField(QStringLiteral("PAYEE"), FieldType::String, 150);
    lines_.addField(QStringLiteral("CATID"), FieldType::String, 18);
    lines_.addField(QStringLiteral("CATEGORY"), FieldType::String, 120);
    lines_.addField(QStringLiteral("MEMO"), FieldType::String, 100);
    lines_.addField(QStringLiteral("AMOUNT"), FieldType::Numeric, 18, 2);
    lines_.open();

    kv::db::Connection &db = dataFile(dm_);
    // Map from CATID to TYPE for the "Main Category" column, built from live categories only; an
    // unknown CATID shows empty.
    for (const QVariantList &r : db.rows(QStringLiteral("SELECT CATID, TYPE FROM CATEGORY WHERE " KV_LIVE_ROWS)))
        catTypes_.insert(kv::db::text(r[0]), kv::db::text(r[1]));
    // Runs while origTotal_ is still null, which ReadStored checks; the model is built afterwards,
    // on the filled lines_.
    ReadStored();
    model_ = std::make_unique<TDataSetModel>(lines_, Columns());

    auto *l = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Split transaction"), this);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    l->addWidget(title);
    l->addWidget(new QLabel(QStringLiteral("Enter multiple categories to itemize this transaction"), this));
    auto *bar = new QHBoxLayout;
    auto button = [this](QBoxLayout *into, const QString &name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(name);
        // Not an auto-default button, so Return pressed in the grid does not click it.
        b->setAutoDefault(false);
        into->addWidget(b);
        return b;
    };
    connect(button(bar, QStringLiteral("dxBarAddLine"), QStringLiteral("Add line")), &QPushButton::clicked, this,
            &TfrmSplit::dxBarAddLineClick);
    connect(button(bar, QStringLiteral("btnDelete"), QStringLiteral("Delete Line")), &QPushButton::clicked, this,
            &TfrmSplit::btnDeleteClick);
    bar->addStretch();
    l->addLayout(bar);

    grid_ = new TGroupedGrid(this);
    grid_->SetSourceModel(model_.get());
    // The grouping rows add up the Balance column.
    grid_->Grouping()->SetSumColumns({Column(QStringLiteral("Balance"))});
    grid_->Grouping()->SetMoneyText([this](Money m) { return services_.FormatSum(m); });
    auto *money = new TMoneyDelegate(this);
    money->SetFormats(services_.Formats());
    // One money delegate serves Payment and Deposit, and its refusals are shown as errors.
    for (const char *c : {"Payment", "Deposit"}) grid_->View()->setItemDelegateForColumn(Column(QString::fromLatin1(c)), money);
    connect(money, &TMoneyDelegate::Refused, this, [this](const QString &why) { ShowError(why, this); });
    grid_->View()->setObjectName(QStringLiteral("ViewTrans2"));
    // Text editors take no more than their column of PERSONALSPLIT holds.
    QHash<QString, int> widths;
    try {
        widths = kv::db::textColumnWidths(db, QStringLiteral("PERSONALSPLIT"));
    } catch (const std::exception &) {
        // the save refuses what does not fit
    }
    // Each width is fixed when the grid is built; a column missing from the map, or a failed width
    // read, gives 0.
    auto width = [widths](const char *column) { return [n = widths.value(QString::fromLatin1(column))] { return n; }; };
    grid_->View()->setItemDelegateForColumn(Column(QStringLiteral("#")),
                                            new TLookupDelegate([this] { return RegisterNumChoices(dm_); }, 30, this, width("NUM")));
    grid_->View()->setItemDelegateForColumn(
        Column(QStringLiteral("Payee")), new TLookupDelegate([this] { return RegisterPayeeChoices(dm_); }, 20, this, width("PAYEE")));
    grid_->View()->setItemDelegateForColumn(Column(QStringLiteral("Memo")), new TTextDelegate(width("MEMO"), this));
    // Dates as the data file's regional format shows them.
    auto *dates = new TDateDelegate([this] { return services_.Formats(); }, this);
    grid_->View()->setItemDelegateForColumn(Column(QStringLiteral("Date")), dates);
    connect(dates, &TDateDelegate::Refused, this, [this](const QString &why) { ShowError(why, this); });
    connect(grid_->View(), &QTreeView::clicked, this, [this](const QModelIndex &index) {
        // A click on a Sub Category cell opens the category list for the selected rows.
        if (index.column() == Column(QStringLiteral("Sub Category"))) PopupCatList();
    });
    // The category cells are Tab stops; Return, F2, Alt+Down or a typed text
    // there opens the category list, as a click does.
    auto isCategory = [this](const QModelIndex &cell) {
        return cell.column() == Column(QStringLiteral("Sub Category")) || cell.column() == Column(QStringLiteral("Main Category"));
    };
    // Category cells are Tab stops even when they are not editable; other cells are stops only
    // when editable.
    grid_->TabStop = [isCategory](const QModelIndex &cell) { return isCategory(cell) || bool(cell.flags() & Qt::ItemIsEditable); };
    grid_->OpenOn = [this, isCategory](const QModelIndex &cell, const QString &typed) {
        if (!isCategory(cell)) return false;
        PopupCatList(typed);
        return true;
    };
    // Column widths follow the captions of the model's columns.
    SizeRegisterColumns(*grid_->View()->header(),
                        [this](int c) { return model_->Columns().value(c).Caption; });
    l->addWidget(grid_, 1);

    auto *bottom = new QHBoxLayout;
    connect(button(bottom, QStringLiteral("btnOK"), QStringLiteral("OK")), &QPushButton::clicked, this, &TfrmSplit::btnOKClick);
    connect(button(bottom, QStringLiteral("btnCancel"), QStringLiteral("Cancel")), &QPushButton::clicked, this, &QDialog::reject);
    bottom->addStretch();
    origTotal_ = new QLineEdit(this);
    origTotal_->setObjectName(QStringLiteral("OrigTotal"));
    origTotal_->setReadOnly(true);
    origTotal_->setAlignment(Qt::AlignRight);
    // Read-only view of the transaction total, in the currency mask.
    origTotal_->setText(FormatMasked(total_, services_.GetCurrencyFormat(true), services_.Formats()));
    bottom->addWidget(origTotal_);
    connect(button(bottom, QStringLiteral("btnClearSplitLines"), QStringLiteral("Clear all split lines")), &QPushButton::clicked,
            this, &TfrmSplit::btnClearSplitLinesClick);
    l->addLayout(bottom);
    resize(900, 420);
    SetLanguage(this);
}

// Replaces lines_ with the stored lines and sets read_, total_ and parentDate_. read_ is later the
// base against which the save checks for changes made elsewhere. The views are detached during the
// bulk append and attached again at the end.
void TfrmSplit::ReadStored() {
    // The transaction and its lines as stored.
    read_ = ReadSplitEdit(dm_, account_, trans_);
    total_ = read_.Amount;
    // The parent's date is copied into new lines; with no live parent row the date is invalid, and
    // new lines get no date.
    const QVariant date = dataFile(dm_).scalar(
        QStringLiteral("SELECT FIRST 1 TRANSDATE FROM PERSONAL WHERE ACCOUNTID = ? AND TRANS_ID = ? AND " KV_LIVE_ROWS), {account_, trans_});
    parentDate_ = date.toDate();
    lines_.disableControls();
    // A pending edit is cancelled first so that emptying the table does not post it.
    if (lines_.editing()) lines_.cancel();
    lines_.emptyTable();
    for (const TSplitEditLine &l : read_.Lines) {
        lines_.append();
        lines_.fieldByName(QStringLiteral("SPLITID")).setString(l.SplitID);
        // An invalid stored date leaves TRANSDATE null.
        if (l.TransDate.isValid()) lines_.fieldByName(QStringLiteral("TRANSDATE")).setDate(l.TransDate);
        lines_.fieldByName(QStringLiteral("NUM")).setString(l.Num);
        lines_.fieldByName(QStringLiteral("PAYEE")).setString(l.Payee);
        lines_.fieldByName(QStringLiteral("CATID")).setString(l.CatID);
        lines_.fieldByName(QStringLiteral("CATEGORY")).setString(l.Category);
        lines_.fieldByName(QStringLiteral("MEMO")).setString(l.Memo);
        lines_.fieldByName(QStringLiteral("AMOUNT")).setCurrency(l.Amount);
        lines_.post();
    }
    lines_.enableControls();
    // Null only during the constructor's first call.
    if (origTotal_) origTotal_->setText(FormatMasked(total_, services_.GetCurrencyFormat(true), services_.Formats()));
}

// The grid is deleted here, before the model_ member is destroyed; left to the base QWidget, the
// child view would still exist after its model was gone.
TfrmSplit::~TfrmSplit() {
    delete grid_;
    grid_ = nullptr;
}

// Column layout of the model. "Main Category" is computed from catTypes_ by the line's CATID.
// "Balance" shows the line's own amount, with MoneyRole for the grouping sums. Payment and Deposit
// come from PaymentDepositColumns.
QList<TModelColumn> TfrmSplit::Columns() {
    auto field = [this](const DataSet::Row &row, const char *name) { return row.value(lines_.fieldIndex(QString::fromLatin1(name))); };
    auto amountOf = [field](const DataSet::Row &row) { return kv::db::money(field(row, "AMOUNT")); };
    auto text = [this](Money m) { return services_.FormatNoCurrency(m); };
    auto right = [](int role) { return role == Qt::TextAlignmentRole ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant(); };
    QList<TModelColumn> c;
    c << TransDateColumn(lines_, [this] { return services_.Formats().ShortDateFormat; });
    c << TModelColumn{QStringLiteral("NUM"), QStringLiteral("#")};
    c << TModelColumn{QStringLiteral("PAYEE"), QStringLiteral("Payee")};
    c << TModelColumn{QString(), QStringLiteral("Main Category"),
                      [this, field](const DataSet::Row &row, int role) -> QVariant {
                          return role == Qt::DisplayRole ? QVariant(catTypes_.value(field(row, "CATID").toString())) : QVariant();
                      },
                      {}, true};
    c << TModelColumn{QStringLiteral("CATEGORY"), QStringLiteral("Sub Category"), {}, {}, true};
    c << TModelColumn{QStringLiteral("MEMO"), QStringLiteral("Memo")};
    c << PaymentDepositColumns(lines_, text);
    c << TModelColumn{QString(), QStringLiteral("Balance"),
                      [amountOf, text, right](const DataSet::Row &row, int role) -> QVariant {
                          const Money a = amountOf(row);
                          // In the file's format, as the amounts beside it and the register's Balance.
                          if (role == Qt::DisplayRole) return text(a);
                          if (role == TDataSetModel::MoneyRole) return QVariant::fromValue(a);
                          return right(role);
                      },
                      {}, true};
    return c;
}

// Sum of AMOUNT over every line in lines_.
Money TfrmSplit::LinesSum() {
    Money sum;
    const int amount = lines_.fieldIndex(QStringLiteral("AMOUNT"));
    for (int r = 0; r < lines_.recordCount(); ++r) sum += kv::db::money(lines_.rowAt(r).value(amount));
    return sum;
}

// Appends and posts a line at once, with the parent's date and a zero amount, then moves the
// current cell to its Sub Category.
void TfrmSplit::dxBarAddLineClick() {
    lines_.append();
    if (parentDate_.isValid()) lines_.fieldByName(QStringLiteral("TRANSDATE")).setDate(parentDate_);
    lines_.fieldByName(QStringLiteral("AMOUNT")).setCurrency(Money());
    lines_.post();
    // Typing goes on in the new line's category: its first letter opens the list.
    grid_->SetCurrentSourceRow(lines_.recNo(), Column(QStringLiteral("Sub Category")));
    grid_->View()->setFocus(Qt::OtherFocusReason);
}

// Deletes the selected lines from lines_ only; nothing is written to the data file until OK.
void TfrmSplit::btnDeleteClick() {
    QList<int> rows = grid_->SelectedSourceRows();
    if (!ConfirmDeleteSelected(rows.size(), this)) return;
    lines_.disableControls();
    // Highest index first, so each deletion leaves the lower indexes still to be deleted in place.
    // Example: rows 1 and 3 are deleted as 3 and then 1.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int r : rows)
        if (lines_.moveTo(r)) lines_.deleteRecord();
    lines_.enableControls();
}

// Applies one category choice to the selected lines, or to the current line when none is selected.
// The first line's CATID is passed as the current choice. The typed text reaches the list through
// CatListTypedSearch only for the length of the call.
void TfrmSplit::PopupCatList(const QString &typed) {
    QList<int> rows = grid_->SelectedSourceRows();
    if (rows.isEmpty() && grid_->CurrentSourceRow() >= 0) rows << grid_->CurrentSourceRow();
    if (rows.isEmpty() || !ChooseCategory) return;
    const QString current = kv::db::text(lines_.rowAt(rows.first()).value(lines_.fieldIndex(QStringLiteral("CATID"))));
    const int at = grid_->CurrentSourceRow();
    CatListTypedSearch() = typed;
    const auto choice = ChooseCategory(this, current);
    CatListTypedSearch().clear();
    if (!choice) return;
    lines_.disableControls();
    for (int r : rows) {
        // A row that cannot be reached is skipped.
        if (!lines_.moveTo(r)) continue;
        lines_.edit();
        lines_.fieldByName(QStringLiteral("CATID")).setString(choice->CatID);
        lines_.fieldByName(QStringLiteral("CATEGORY")).setString(choice->Category);
        lines_.post();
    }
    lines_.enableControls();
    // The keys go on from the category cell the pick was made on.
    if (at >= 0) grid_->SetCurrentSourceRow(at, Column(QStringLiteral("Sub Category")));
}

// Removes the transaction's split lines in the data file, not in lines_, and closes with accept;
// on failure the error is shown and the window stays open.
void TfrmSplit::btnClearSplitLinesClick() {
    try {
        RunShortWrite(dataFile(dm_), [&] { ClearSplitLines(dm_, account_, trans_); });
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
        return;
    }
    accept();
}

void TfrmSplit::btnOKClick() {
    // Asked only when the lines leave a remainder: "Continue editing" writes nothing.
    if (const Money sum = LinesSum(); sum != total_ && !AskAdjust(total_, sum)) return;
    // Snapshot of every line, in the order of lines_, for the save.
    QVector<TSplitEditLine> lines;
    auto value = [this](int r, const char *name) { return lines_.rowAt(r).value(lines_.fieldIndex(QString::fromLatin1(name))); };
    for (int r = 0; r < lines_.recordCount(); ++r)
        lines.append({kv::db::text(value(r, "SPLITID")), value(r, "TRANSDATE").toDate(), kv::db::text(value(r, "NUM")),
                      kv::db::text(value(r, "PAYEE")), kv::db::text(value(r, "CATID")), kv::db::text(value(r, "CATEGORY")),
                      kv::db::text(value(r, "MEMO")), kv::db::money(value(r, "AMOUNT"))});
    try {
        // A person waits: a short lock wait and a few tries, then plain words.
        // Saved only over what the editor read: another's change is never overwritten.
        RunShortWrite(dataFile(dm_), [&] { SaveSplitLinesAsRead(dm_, account_, trans_, read_, lines); });
    } catch (const ESplitChangedElsewhere &e) {
        // Refused in words; then the lines as they are stored now.
        ShowError(QString::fromUtf8(e.what()), this);
        // The edits in lines_ are replaced by the stored lines, and read_ becomes the new base for
        // the next save.
        ReadStored();
        return;
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
        return;
    }
    // Closes only after the save has succeeded.
    accept();
}

} // namespace kv::desktop
