/*
 * Shows six months of per-category budget, spent and balance figures from the data module's
 * TableMem in a grouped grid. A strip of month panels above the grid holds each month's totals.
 * Changing the period calls SetStartPeriod, which sets month_[0..6] and the panel texts, and then
 * PopulateGrid, which refills TableMem and the panel totals. Budget cells write through their
 * column's Store, and a stored-amount notice refreshes the panels. Resizes restart a short timer
 * whose ShowBands hides the months that do not fit, after which SetWidths lines each panel up over
 * its three columns.
 */
#include "desktop/pages/budget/Budget.h"
#include "desktop/widgets/AmountLabel.h"

#include "desktop/data/DeskBudget.h"
#include "desktop/pages/budget/BalanceHow.h"
#include "desktop/pages/budget/BudgetPeriod.h"
#include "desktop/pages/budget/OutflowHow.h"
#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/platform/Translation.h"
#include "desktop/platform/Version.h"
#include "desktop/pages/PageHost.h"
#include "desktop/data/DeskDatamod.h"
#include "data/WriteTries.h"
#include "desktop/widgets/WindowServices.h"
#include "desktop/widgets/DataSetModel.h"
#include "desktop/widgets/GroupedGrid.h"
#include "desktop/widgets/MoneyEdit.h"
#include "Clock.h"
#include "Paths.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

namespace kv::desktop {

using kv::Money;

namespace {

// Maroon marks negative cell figures; maroon and green also colour the panel totals by sign in
// UpdateTopTotals.
const QColor kMaroon(128, 0, 0);
const QColor kGreenText(0, 128, 0);
const QColor kThisMonth(240, 255, 240); // the colour value 15794160
const QColor kDarkSkinBand(232, 232, 232); // every other month's, in a dark skin

// The list is built once. The month box takes it and then translates its items, so index 0 is
// always January and index = month - 1.
const QStringList &monthItems() {
    static const QStringList items = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                                      QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                                      QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                                      QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    return items;
}

// Only a QVariant that holds a Money is read. Any other type, null included, gives a
// default-constructed Money.
Money moneyIn(const QVariant &v) { return v.metaType() == QMetaType::fromType<Money>() ? v.value<Money>() : Money(); }

QLabel *valueLabel(QWidget *parent) {
    // An amount: whole, or cut visibly at its end with the whole in its tool tip.
    auto *l = new TAmountLabel(parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

} // namespace

// The toolbar, panel strip and grid are added to the vertical layout in that order. The combo
// boxes, arrows and panels must exist before the FormCreate step below uses them.
TfrmBudget::TfrmBudget(TPageHost &host, QWidget *parent) : QFrame(parent), host_(host) {
    setObjectName(QStringLiteral("frmBudget"));
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    buildToolbar();
    buildPanels();
    buildGrid();
    cxGroupTips = new QFrame(this);
    cxGroupTips->setObjectName(QStringLiteral("cxGroupTips"));
    auto *tl = new QVBoxLayout(cxGroupTips);
    WebWalk = new QTextBrowser(cxGroupTips);
    WebWalk->setObjectName(QStringLiteral("WebWalk"));
    tl->addWidget(WebWalk);
    l->addWidget(cxGroupTips);
    cxGroupTips->hide();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    // Single-shot at 20 ms: each resizeEvent restarts it, so a burst of resizes runs ShowBands
    // once, after the last one.
    Timer1->setInterval(20);
    connect(Timer1, &QTimer::timeout, this, &TfrmBudget::ShowBands);

    // FormCreate: the lists on today's month.
    const QDate today = kv::Clock::today();
    BarYear->setCurrentIndex(BarYear->findText(QString::number(today.year())));
    // The index is zero-based and the month one-based, so March selects index 2.
    BarMonth->setCurrentIndex(today.month() - 1);
    SetStartPeriod(today);
    // A stored amount: the month panels, and the change.
    connect(&host_.Data().Notices, &TDataNotices::BudgetAmountStored, this, [this](kv::Money change) {
        UpdateTopTotals();
        AdjustBudgetTop(change);
    });
}

TfrmBudget::~TfrmBudget() {
    // The grid's signals must not reach a window that is going.
    Grid->View()->header()->disconnect(this);
    Grid->Grouping()->disconnect(this);
    Grid->View()->disconnect(this);
}

void TfrmBudget::buildToolbar() {
    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("dxBarManager1Bar1"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->addWidget(new QLabel(QStringLiteral("Period start "), bar));
    BarMonth = new QComboBox(bar);
    BarMonth->setObjectName(QStringLiteral("BarMonth"));
    BarMonth->addItems(monthItems());
    TranslateItems(BarMonth);
    bar->addWidget(BarMonth);
    BarYear = new QComboBox(bar);
    BarYear->setObjectName(QStringLiteral("BarYear"));
    BarYear->addItems(BudgetYears(kv::Clock::today()));
    BarYear->setMaxVisibleItems(30);
    bar->addWidget(BarYear);
    // Each action is added to the bar, named, and made checkable when asked; checkable ones report
    // their new state through toggled.
    auto action = [&](const char *name, const char *text, bool checkable) {
        QAction *a = bar->addAction(QString::fromLatin1(text));
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(checkable);
        return a;
    };
    btnLeft = action("btnLeft", "Previous month", false);
    btnRight = action("dxBarLargeButton2", "Next month", false);
    btnNewCategory = action("dxBarLargeButton3", "New Category", false);
    bar->addSeparator();
    btnExpand = action("btnExpand", "Expand/Collapse", true);
    CheckGroupTotals = action("CheckGroupTotals", "Group Totals", true);
    CheckTotals = action("CheckTotals", "Budget Totals", true);
    layout()->addWidget(bar);

    // activated fires only on a user's choice, not on setCurrentIndex, so btnLeftClick and
    // btnRightClick call ChangeBudgetMonthYear themselves.
    connect(BarMonth, &QComboBox::activated, this, [this] { ChangeBudgetMonthYear(); });
    connect(BarYear, &QComboBox::activated, this, [this] { ChangeBudgetMonthYear(); });
    connect(btnLeft, &QAction::triggered, this, &TfrmBudget::btnLeftClick);
    connect(btnRight, &QAction::triggered, this, &TfrmBudget::btnRightClick);
    connect(btnNewCategory, &QAction::triggered, this, &TfrmBudget::NewCategory);
    connect(btnExpand, &QAction::toggled, this, [this](bool down) {
        if (down) Grid->View()->expandAll();
        else Grid->View()->collapseAll();
    });
    // Group footers change the grouping model's rows, and ShowBands then re-applies the month
    // columns and panel positions.
    connect(CheckGroupTotals, &QAction::toggled, this, [this](bool down) {
        Grid->Grouping()->SetGroupFooters(down);
        ShowBands();
    });
    // Budget Totals shows or hides only the grid's footer strip; group footers follow
    // CheckGroupTotals.
    connect(CheckTotals, &QAction::toggled, this, [this](bool down) { Grid->Footer()->setVisible(down); });
}

void TfrmBudget::buildPanels() {
    auto *strip = new QFrame(this);
    strip->setObjectName(QStringLiteral("Panel1"));
    strip->setAutoFillBackground(true);
    // White under dark texts, whatever the skin's colours (a dark skin's
    // light texts would not show on it).
    QPalette pal = strip->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    strip->setPalette(pal);
    PanCat = new QFrame(strip);
    PanCat->setObjectName(QStringLiteral("PanCat"));
    PanCat->setAutoFillBackground(true);
    MonthMenu = new QMenu(this);
    MonthMenu->setObjectName(QStringLiteral("PopupMonth"));
    QAction *del = MonthMenu->addAction(QStringLiteral("Delete budget amounts for this month"));
    del->setObjectName(QStringLiteral("btnDelCurrentMonthBudget"));
    // The menu acts on CurMonth, which the panel's "..." button sets just before popping it up, so
    // the delete applies to that panel's month.
    connect(del, &QAction::triggered, this, [this] { DeleteMonthBudget(CurMonth); });

    // Records the tallest panel's size hint; the strip is fixed 4 px taller because SetWidths
    // places each panel 2 px down and 4 px shorter than the strip.
    int height = 0;
    for (int k = 1; k <= 6; ++k) {
        // Panels run 1..6, as month_ and the grid's column triples do; index 0 is not built.
        TMonthPanel &p = Panels[k];
        p.Panel = new QFrame(strip);
        p.Panel->setObjectName(QStringLiteral("PanPer%1").arg(k));
        p.Panel->setFrameShape(QFrame::Box);
        auto *g = new QGridLayout(p.Panel);
        g->setContentsMargins(6, 4, 6, 4);
        g->setVerticalSpacing(1);
        p.Caption = new QLabel(p.Panel);
        QFont bold = p.Caption->font();
        bold.setBold(true);
        bold.setPointSizeF(bold.pointSizeF() * 1.2);
        p.Caption->setFont(bold);
        SetsOwnTexts(p.Caption);
        g->addWidget(p.Caption, 0, 0, 1, 3);
        // Each pair is a caption label, filled by SetStartPeriod, and a value label, filled by
        // UpdateTopTotals; the pairs take grid rows 1 to 5 under the caption.
        const std::array<std::pair<QLabel **, QLabel **>, 5> rows{{{&p.BalanceFromText, &p.BalanceFrom},
                                                                   {&p.OverspentText, &p.Overspent},
                                                                   {&p.IncomeText, &p.Income},
                                                                   {&p.BudgetedText, &p.Budgeted},
                                                                   {&p.BalanceToText, &p.BalanceTo}}};
        // %1 takes the panel number: panel 3's values are named L3_1 to L3_4 and T3Tot.
        const char *valueNames[] = {"L%1_1", "L%1_2", "L%1_3", "L%1_4", "T%1Tot"};
        for (int r = 0; r < 5; ++r) {
            *rows[r].first = new QLabel(p.Panel);
            SetsOwnTexts(*rows[r].first);
            *rows[r].second = valueLabel(p.Panel);
            (*rows[r].second)->setObjectName(QString::fromLatin1(valueNames[r]).arg(k));
            g->addWidget(*rows[r].first, r + 1, 0);
            g->addWidget(*rows[r].second, r + 1, 1);
        }
        p.MenuButton = new QToolButton(p.Panel);
        p.MenuButton->setObjectName(QStringLiteral("cxButton%1").arg(k));
        p.MenuButton->setText(QStringLiteral("..."));
        p.MenuButton->setToolTip(QStringLiteral("Delete budget amounts for this month"));
        // The button shares grid row 5 with the last pair, in column 2, while column 1, the
        // values, takes the spare width.
        g->addWidget(p.MenuButton, 5, 2);
        g->setColumnStretch(1, 1);
        connect(p.MenuButton, &QToolButton::clicked, this, [this, k] {
            CurMonth = k;
            MonthMenu->popup(QCursor::pos());
        });
        height = std::max(height, p.Panel->sizeHint().height());
    }
    strip->setFixedHeight(height + 4);
    layout()->addWidget(strip);
}

// Zero shows as empty text and other amounts without a currency sign. Cells, group rows and the
// footer all go through this.
QString TfrmBudget::moneyText(Money m) const { return m.isZero() ? QString() : host_.Services().FormatNoCurrency(m); }

void TfrmBudget::buildGrid() {
    QList<TModelColumn> columns;
    TModelColumn cat;
    cat.Field = QStringLiteral("CATEGORY");
    cat.Caption = QStringLiteral("Category");
    cat.ReadOnly = true;
    columns << cat;
    // Parallel arrays: kind 0 is the editable Budget column of a month, 1 Spent and 2 Balance,
    // both read-only.
    const char *captions[] = {"Budget", "Spent", "Balance"};
    const char *fields[] = {"BUDGET", "OUTFLOW", "BALANCE"};
    for (int k = 1; k <= 6; ++k) {
        for (int kind = 0; kind < 3; ++kind) {
            TModelColumn c;
            // Month k, kind j lands at model column 1 + 3(k-1) + j, so column 4 is BUDGET2, column
            // 5 OUTFLOW2 and column 6 BALANCE2.
            c.Field = QString::fromLatin1(fields[kind]) + QString::number(k);
            c.Caption = QString::fromLatin1(captions[kind]);
            c.ReadOnly = kind != 0;
            const QString field = c.Field;
            // The field index is looked up through model_ on every read. model_ is created only
            // after these lambdas, so they capture this rather than an index.
            c.Data = [this, k, field](const kv::db::DataSet::Row &row, int role) -> QVariant {
                const QVariant v = row.value(model_->FieldIndex(field));
                const Money m = moneyIn(v);
                switch (role) {
                case Qt::DisplayRole: return v.isNull() ? QString() : moneyText(m);
                case Qt::EditRole:
                case TDataSetModel::MoneyRole: return QVariant::fromValue(m);
                case Qt::TextAlignmentRole: return int(Qt::AlignRight | Qt::AlignVCenter);
                case Qt::ForegroundRole:
                    // The current month shows every figure in black, negatives included, on its
                    // own light background.
                    if (month_[k].year() == kv::Clock::today().year() && month_[k].month() == kv::Clock::today().month())
                        return QColor(Qt::black);
                    return m < Money() ? kMaroon : QColor(Qt::black);
                case Qt::BackgroundRole: {
                    const QDate today = kv::Clock::today();
                    if (month_[k].year() == today.year() && month_[k].month() == today.month()) return kThisMonth;
                    // The figures are dark (black, maroon): a skin's dark
                    // colours give way to light ones under them.
                    const QColor band = palette().color(k % 2 == 1 ? QPalette::AlternateBase : QPalette::Base);
                    if (band.lightness() < 128) return k % 2 == 1 ? kDarkSkinBand : QColor(Qt::white);
                    // On a light skin, even months return no background and keep the view's own.
                    return k % 2 == 1 ? QVariant(band) : QVariant();
                }
                default: return {};
                }
            };
            if (kind == 0)
                c.Store = [field](kv::db::DataSet &ds, const QVariant &value) {
                    std::optional<Money> m;
                    if (value.metaType() == QMetaType::fromType<Money>()) m = value.value<Money>();
                    else m = Money::parse(value.toString().trimmed());
                    if (!m) throw std::invalid_argument("\"" + value.toString().toStdString() + "\" is not an amount");
                    ds.fieldByName(field).setCurrency(*m);
                };
            columns << c;
        }
    }
    TModelColumn group;
    group.Caption = QStringLiteral("Type");
    group.ReadOnly = true;
    group.Data = [this](const kv::db::DataSet::Row &row, int role) -> QVariant {
        if (role != Qt::DisplayRole) return {};
        // The kind of category is the program's word; the group is the user's.
        return Translate(row.value(model_->FieldIndex(QStringLiteral("TYPEMAIN"))).toString().trimmed()) +
               QStringLiteral(" - ") +
               row.value(model_->FieldIndex(QStringLiteral("TYPE"))).toString();
    };
    columns << group;
    // The group column comes after the category and the 18 month columns, so it is column 19.
    const int groupColumn = int(columns.size()) - 1;

    model_ = new TDataSetModel(host_.Data().TableMem, columns, this);
    connect(model_, &TDataSetModel::WriteFailed, this, [this](const QString &reason) { host_.ReportError(reason); });
    Grid = new TGroupedGrid(this);
    Grid->setObjectName(QStringLiteral("cxGrid3"));
    Grid->SetSourceModel(model_);
    TGroupingModel *g = Grid->Grouping();
    QList<int> sums;
    // Columns 1 to 18, every month's three figures, are summed in group rows and the footer; the
    // category and group columns are not.
    for (int c = 1; c < groupColumn; ++c) sums << c;
    g->SetSumColumns(sums);
    g->SetGroupFooters(false);
    // Group rows and the footer read as the cells do.
    g->SetMoneyText([this](Money m) { return moneyText(m); });
    // Rows group by the hidden Type column, whose text is the translated main kind, then the
    // user's type.
    g->SetGroupColumn(groupColumn);
    // The rows the web page lists: no transfer category (TableMem holds them
    // for their opening balances, which the totals count as income).
    g->SetRowFilter([this](int sourceRow) {
        kv::db::MemTable &t = host_.Data().TableMem;
        return kv::budget::isListed(t.rowAt(sourceRow).value(t.fieldIndex(QStringLiteral("TYPEMAIN"))).toString());
    });
    QTreeView *v = Grid->View();
    v->setObjectName(QStringLiteral("ViewBud"));
    // The Type column is hidden because its text already heads each group row.
    v->setColumnHidden(groupColumn, true);
    v->setSelectionBehavior(QAbstractItemView::SelectItems);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    QHeaderView *h = v->header();
    h->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    h->setStretchLastSection(false);
    // Every column stretches except the category column, which stays fixed at 210 px.
    h->setSectionResizeMode(QHeaderView::Stretch);
    h->setSectionResizeMode(0, QHeaderView::Fixed);
    h->resizeSection(0, 210);
    h->setSectionsMovable(false);
    auto *money = new TMoneyDelegate(v);
    // One delegate object serves all six Budget columns; Spent and Balance need none, being
    // read-only.
    for (int k = 1; k <= 6; ++k) v->setItemDelegateForColumn(BudgetColumn(k), money);
    Grid->Footer()->hide();
    connect(money, &TMoneyDelegate::Refused, this, [this](const QString &why) { host_.ReportError(why); });
    connect(v, &QTreeView::clicked, this, &TfrmBudget::CellClicked);
    connect(h, &QHeaderView::sectionResized, this, [this] { SetWidths(); });
    // The panels follow the columns' positions, so a column resize or a rebuilt grouping lays them
    // out again.
    connect(g, &QAbstractItemModel::modelReset, this, [this] { SetWidths(); });
    layout()->addWidget(Grid);
    static_cast<QVBoxLayout *>(layout())->setStretchFactor(Grid, 1);
}

QString TfrmBudget::TipsPage() {
    return kv::platform::resolveCaseInsensitive(GetExePath() + QStringLiteral("htmlhelp/BudgetTips.htm"));
}

// The locale is set before the formats are read, so the delegate parses and shows amounts in the
// data file's settings. After the refill, both check states are applied again.
void TfrmBudget::Reload() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    host_.SetLocaleId();
    const TFormatSettings &fs = host_.Services().Formats();
    // Only the first Budget column's delegate is looked up, since one delegate serves all six
    // columns.
    if (auto *d = qobject_cast<TMoneyDelegate *>(Grid->View()->itemDelegateForColumn(BudgetColumn(1))))
        d->SetFormats(fs);
    PopulateGrid();
    Grid->View()->expandAll();
    SetColors();
    Grid->Grouping()->SetGroupFooters(CheckGroupTotals->isChecked());
    Grid->Footer()->setVisible(CheckTotals->isChecked());
    const QString tips = TipsPage();
    // The tips load only when the file exists; otherwise the browser keeps what it showed before.
    if (QFileInfo(tips).isFile()) WebWalk->setSource(QUrl::fromLocalFile(tips));
    QApplication::restoreOverrideCursor();
}

void TfrmBudget::SetStartPeriod(const QDate &TheDate) {
    // month_[1] is the first day of the start month and month_[0] the month before it. Starting in
    // November, month_[0] is October and month_[2..6] are December to April.
    month_[1] = QDate(TheDate.year(), TheDate.month(), 1);
    month_[0] = month_[1].addMonths(-1);
    for (int k = 2; k <= 6; ++k) month_[k] = month_[1].addMonths(k - 1);
    // The data file's month names; English before a file is open.
    QStringList longNames, shortNames;
    // If the settings cannot be read, both lists stay empty, so every name falls back to English.
    try {
        longNames = ShownMonthNames(host_.Data().RegionalSettings->MonthNames, true);
        shortNames = ShownMonthNames(host_.Data().RegionalSettings->ShortMonthNames, false);
    } catch (const std::exception &) {
    }
    const QLocale english(QLocale::English);
    auto name = [&](const QDate &d, bool full) {
        const QStringList &names = full ? longNames : shortNames;
        // A list is used only with exactly 12 names; any other size takes the English name.
        return names.size() == 12 ? names[d.month() - 1]
                                  : english.monthName(d.month(), full ? QLocale::LongFormat : QLocale::ShortFormat);
    };
    for (int k = 1; k <= 6; ++k) {
        TMonthPanel &p = Panels[k];
        p.Caption->setText(name(month_[k], true) + u' ' + QString::number(month_[k].year()));
        // Balance from names the month before, and Balance to the month after, so a March panel
        // reads "Balance from Feb" and "Balance to Apr".
        p.BalanceFromText->setText(Translate(QStringLiteral("Balance from")) + u' ' + name(month_[k - 1], false));
        p.OverspentText->setText(Translate(QStringLiteral("Overspent")));
        p.IncomeText->setText(Translate(QStringLiteral("Income")));
        p.BudgetedText->setText(Translate(QStringLiteral("Budgeted")));
        p.BalanceToText->setText(Translate(QStringLiteral("Balance to")) + u' ' + name(month_[k].addMonths(1), false));
    }
    const QDate today = kv::Clock::today();
    // The arrows are enabled by comparing the start month with today, through CanGoPrevious and
    // CanGoNext.
    btnLeft->setEnabled(CanGoPrevious(month_[1], today));
    btnRight->setEnabled(CanGoNext(month_[1], today));
}

void TfrmBudget::PopulateGrid() {
    try {
        // The categories are read with the amounts, every time.
        TableMemReopen(host_.Data());
        FillBudget2(host_.Data(), month_[1].year(), month_[1].month(), QStringLiteral("Expenses"));
    } catch (const std::exception &e) {
        // A failed fill is reported, and the panels and bands are still refreshed from whatever
        // TableMem then holds.
        host_.ReportError(QString::fromUtf8(e.what()));
    }
    UpdateTopTotals();
    Grid->View()->expandAll();
    ShowBands();
}

void TfrmBudget::UpdateTopTotals() {
    // One pass gives per-month arrays indexed 1..6, like the panels.
    const kv::budget::Totals t = BudgetTotals(host_.Data());
    for (int k = 1; k <= 6; ++k) {
        TMonthPanel &p = Panels[k];
        const std::array<std::pair<QLabel *, Money>, 5> values{{{p.BalanceFrom, t.notBudget[k]},
                                                                {p.Overspent, t.overspent[k]},
                                                                {p.Income, t.income[k]},
                                                                {p.Budgeted, t.budget[k]},
                                                                {p.BalanceTo, t.available[k]}}};
        // When the sums overflow, every figure is replaced by the out-of-range text, with the note
        // as its tool tip; otherwise the tool tip is cleared.
        const bool outOfRange = host_.Data().BudgetOutOfRange;
        for (const auto &[label, value] : values) {
            // Sums beyond the range are no figures: said in words.
            label->setText(outOfRange ? Translate(SumOutOfRangeText) : host_.Services().FormatCurrency(value));
            // The cast holds because valueLabel creates every value label as a TAmountLabel.
            static_cast<TAmountLabel *>(label)->SetOwnToolTip(outOfRange ? Translate(kv::budget::BudgetOutOfRangeNote) : QString());
            // A style sheet of the label's own: the panels' style sheets
            // (SetColors) would override a palette.
            const QColor c = value < Money() ? kMaroon : value > Money() ? kGreenText : QColor(Qt::black);
            label->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(c.name()));
        }
    }
}

void TfrmBudget::AdjustBudgetTop(Money Diff) { (void)Diff; }

void TfrmBudget::ReloadAfterSync() {
    // The fill reconnects the data file and reopens the module's tables.
    PopulateGrid();
    Grid->View()->expandAll();
}

void TfrmBudget::SetColors() {
    // The panel borders take the skin's Mid colour, and PanCat, the area over the category column,
    // takes AlternateBase.
    const QColor border = palette().color(QPalette::Mid);
    const QColor content = palette().color(QPalette::AlternateBase);
    // The panels lie on white: their texts are dark in every skin (a style
    // sheet's palette ignores the strip's; a value's own style sheet colours it).
    for (int k = 1; k <= 6; ++k)
        Panels[k].Panel->setStyleSheet(
            QStringLiteral("QFrame#PanPer%1 { border: 1px solid %2; } QFrame#PanPer%1 QLabel { color: black; }")
                .arg(k)
                .arg(border.name()));
    QPalette pal = PanCat->palette();
    pal.setColor(QPalette::Window, content);
    PanCat->setPalette(pal);
}

bool TfrmBudget::DeleteMonthBudget(int k) {
    // Only months 1 to 6 exist; any other k returns false without asking.
    if (k < 1 || k > 6) return false;
    const QDate month = month_[k];
    QString name;
    try {
        // value() gives an empty string when the list is short, which sends the name to the
        // English fallback.
        name = ShownMonthNames(host_.Data().RegionalSettings->MonthNames, true).value(month.month() - 1);
    } catch (const std::exception &) {
    }
    if (name.isEmpty()) name = QLocale(QLocale::English).monthName(month.month());
    const QString text =
        Translate(QStringLiteral("Accepting this option will delete the budget amounts of every category for")) + u' ' +
        name + u' ' + QString::number(month.year()) + QStringLiteral("\r\r") +
        Translate(QStringLiteral("Delete budget amounts for this month?"));
    // Cancel is the default button, so Enter alone deletes nothing.
    if (Dialogs().Message(this, ProgramName(), text, TMsgKind::Warning, QMessageBox::Ok | QMessageBox::Cancel,
                          QMessageBox::Cancel) != QMessageBox::Ok)
        return false;
    try {
        // The delete runs as a short write on IBDatabase1. A failure is reported and returns false
        // without reloading.
        RunShortWrite(host_.Data().IBDatabase1, [&] { host_.Data().DeleteBudgetMonth(month); });
    } catch (const std::exception &e) {
        host_.ReportError(QString::fromUtf8(e.what()));
        return false;
    }
    // After the delete, the grid and panels are refilled for the same period.
    ReloadAfterSync();
    return true;
}

void TfrmBudget::NewCategory() {
    // The new category goes under the main category of the row the grid is on.
    const int row = Grid->CurrentSourceRow();
    if (row >= 0) {
        const QString catId = host_.Data().TableMem.rowAt(row).value(host_.Data().TableMem.fieldIndex(QStringLiteral("CATID"))).toString();
        try {
            kv::db::Table &cat = host_.Data().TableCategory;
            if (!cat.active()) host_.Data().OpenTable(cat);
            // TableCategory is placed on the current row's category; any failure here is left for
            // AddCategory to report.
            cat.locate(QStringLiteral("CATID"), catId);
        } catch (const std::exception &) {
            // AddCategory reports what fails
        }
    }
    host_.AddCategory();
    // TableMem is reopened, and the period is then re-applied, which refills the grid with the new
    // category.
    TableMemReopen(host_.Data());
    ChangeBudgetMonthYear();
    Grid->View()->expandAll();
}

void TfrmBudget::ChangeBudgetMonthYear() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QDate today = kv::Clock::today();
    // A box with no selection falls back to today's year or month before the start date is read
    // from them.
    if (BarYear->currentIndex() < 0) BarYear->setCurrentIndex(BarYear->findText(QString::number(today.year())));
    if (BarMonth->currentIndex() < 0) BarMonth->setCurrentIndex(today.month() - 1);
    // Month index 2 and the year text give the first of March of that year as the new start.
    SetStartPeriod(QDate(BarYear->currentText().toInt(), BarMonth->currentIndex() + 1, 1));
    PopulateGrid();
    QApplication::restoreOverrideCursor();
    // Once the cursor is restored, the host is asked to expand the account list.
    host_.ExpandAccountList();
}

void TfrmBudget::btnLeftClick() {
    // PreviousBudgetMonth picks the target month. Both boxes are set to it, and the period is
    // re-applied by hand because setCurrentIndex sends no activated.
    const QDate to = PreviousBudgetMonth(month_[1], kv::Clock::today());
    BarYear->setCurrentIndex(BarYear->findText(QString::number(to.year())));
    BarMonth->setCurrentIndex(to.month() - 1);
    ChangeBudgetMonthYear();
}

void TfrmBudget::btnRightClick() {
    // As for the left arrow, with NextBudgetMonth picking the target.
    const QDate to = NextBudgetMonth(month_[1], kv::Clock::today());
    BarYear->setCurrentIndex(BarYear->findText(QString::number(to.year())));
    BarMonth->setCurrentIndex(to.month() - 1);
    ChangeBudgetMonthYear();
}

void TfrmBudget::CellClicked(const QModelIndex &index) {
    // Group and footer rows map to a negative source row and are ignored.
    if (Grid->Grouping()->SourceRow(index) < 0) return;
    const int c = index.column();
    // Only the month columns 1 to 18 act: c % 3 == 1 is Budget, 2 is Spent and 0 is Balance.
    if (c < 1 || c > 18) return;
    if (c % 3 == 1) {
        // Column 7 gives 7 % 3 = 1, a Budget cell, and CurMonth = (7 + 2) / 3 = 3.
        CurMonth = (c + 2) / 3;
        return;
    }
    if (c % 3 == 2) {
        // A Spent cell explains the outflow and a Balance cell the balance; the host runs the
        // dialog.
        TfrmOutflowHow d(this);
        host_.RunDialog(d);
    } else {
        TfrmBalanceHow d(this);
        host_.RunDialog(d);
    }
}

void TfrmBudget::resizeEvent(QResizeEvent *e) {
    QFrame::resizeEvent(e);
    // Each resize restarts the timer, so ShowBands waits until resizing stops.
    Timer1->start();
}

void TfrmBudget::ShowBands() {
    Timer1->stop();
    // n is how many months fit in the grid's width; the months after n have their three columns
    // hidden.
    const int n = BudgetMonthsForWidth(Grid->width());
    QTreeView *v = Grid->View();
    // Repaints are off while up to 18 columns change, and a column changes only when its hidden
    // state differs.
    v->setUpdatesEnabled(false);
    for (int k = 1; k <= 6; ++k)
        for (int c : {BudgetColumn(k), SpentColumn(k), BalanceColumn(k)})
            if (v->isColumnHidden(c) != (k > n)) v->setColumnHidden(c, k > n);
    // SetWidths reads monthsShown_ to hide the panels of months that are not shown.
    monthsShown_ = n;
    v->setUpdatesEnabled(true);
    SetWidths();
}

void TfrmBudget::SetWidths() {
    QHeaderView *h = Grid->View()->header();
    // Columns are placed in the viewport, panels in the strip above it.
    const int offset = Grid->View()->viewport()->mapTo(this, QPoint(0, 0)).x() -
                       PanCat->parentWidget()->mapTo(this, QPoint(0, 0)).x();
    const int strip = PanCat->parentWidget()->height();
    const int first = h->sectionViewportPosition(BudgetColumn(1)) + offset;
    // PanCat spans from the strip's left edge to the first Budget column, and is clamped to zero
    // width when that column is scrolled off to the left.
    PanCat->setGeometry(0, 0, std::max(0, first), strip);
    for (int k = 1; k <= 6; ++k) {
        QFrame *p = Panels[k].Panel;
        const bool shown = k <= monthsShown_;
        p->setVisible(shown);
        if (!shown) continue;
        const int x = h->sectionViewportPosition(BudgetColumn(k)) + offset;
        // A panel spans its month's three columns, so three 80 px columns give a 240 px panel.
        const int w = h->sectionSize(BudgetColumn(k)) + h->sectionSize(SpentColumn(k)) + h->sectionSize(BalanceColumn(k));
        p->setGeometry(x, 2, w, strip - 4);
    }
}

} // namespace kv::desktop
