#include "desktop/widgets/GroupedGrid.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPair>
#include <QPointer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace kv::desktop {

namespace {

// A sum as it fits in width pixels: whole, else elided at its end with a
// visible mark, so that its sign and first digits stay.
QString FittedSum(const QFontMetrics &metrics, const QString &sum, int width) {
    return metrics.horizontalAdvance(sum) <= width ? sum : metrics.elidedText(sum, Qt::ElideRight, width);
}

// Group rows bold, group footers italic. A group row is one cell across the
// row: its caption at the left and its sums under their columns.
class TRowKindDelegate : public QStyledItemDelegate {
public:
    TRowKindDelegate(QTreeView *view) : QStyledItemDelegate(view), view_(view) {}
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const auto kind = TGroupingModel::RowKind(index.data(TGroupingModel::RowKindRole).toInt());
        if (kind == TGroupingModel::RowKind::Group) option->font.setBold(true);
        if (kind == TGroupingModel::RowKind::GroupFooter) option->font.setItalic(true);
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const auto kind = TGroupingModel::RowKind(index.data(TGroupingModel::RowKindRole).toInt());
        if (kind != TGroupingModel::RowKind::Group || index.column() != 0 || !view_->isFirstColumnSpanned(index.row(), {})) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        const QString caption = o.text;
        o.text.clear();
        QStyle *style = view_->style();
        style->drawControl(QStyle::CE_ItemViewItem, &o, painter, view_);
        painter->save();
        painter->setFont(o.font);
        painter->setPen(o.palette.color(o.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        const auto *grouping = static_cast<const TGroupingModel *>(index.model());
        // The sums in the order shown, each right-aligned under its column. A
        // sum wider than its column takes the room to its left, up to the sum
        // before it; where even that is too narrow it is elided visibly, never
        // cut so that it reads as another figure. The caption ends where the
        // first sum begins (elided there).
        QList<int> summed;
        for (int c = 1; c < grouping->columnCount(); ++c)
            if (grouping->IsSummed(c) && !view_->isColumnHidden(c)) summed << c;
        std::sort(summed.begin(), summed.end(), [this](int a, int b) {
            return view_->header()->sectionViewportPosition(a) < view_->header()->sectionViewportPosition(b);
        });
        QRect captionRect = o.rect.adjusted(4, 0, -4, 0);
        int roomLeft = captionRect.left();
        for (const int c : summed) {
            const int cellLeft = view_->header()->sectionViewportPosition(c);
            const int right = cellLeft + view_->header()->sectionSize(c) - 1 - 4;
            const QString sum = FittedSum(painter->fontMetrics(), index.siblingAtColumn(c).data().toString(),
                                          std::max(0, right - roomLeft));
            const int width = painter->fontMetrics().horizontalAdvance(sum);
            captionRect.setRight(std::min(captionRect.right(), right - width - 6));
            painter->drawText(QRect(right - width, o.rect.top(), width + 1, o.rect.height()), Qt::AlignRight | Qt::AlignVCenter,
                              sum);
            roomLeft = right + 6;
        }
        painter->drawText(captionRect, Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(caption, Qt::ElideRight, std::max(0, captionRect.width())));
        painter->restore();
    }

private:
    QTreeView *view_;
};

// The grid's tree view: editors stay in their row (see GroupedGrid.h).
class TGridView : public QTreeView {
public:
    explicit TGridView(TGroupedGrid *grid) : QTreeView(grid), grid_(grid) { setTabKeyNavigation(true); }

protected:
    // The cell of the same row beside at that can be edited, step columns
    // on (1 or -1) in the order shown; none at the end of the row.
    QModelIndex cellBeside(const QModelIndex &at, int step) const {
        if (!at.isValid()) return {};
        QHeaderView *h = header();
        for (int v = h->visualIndex(at.column()) + step; v >= 0 && v < h->count(); v += step) {
            const int column = h->logicalIndex(v);
            if (isColumnHidden(column)) continue;
            const QModelIndex cell = at.siblingAtColumn(column);
            if (cell.isValid() && (cell.flags() & Qt::ItemIsEditable)) return cell;
        }
        return {};
    }
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
        if (action == MoveNext) return cellBeside(currentIndex(), 1);
        if (action == MovePrevious) return cellBeside(currentIndex(), -1);
        return QTreeView::moveCursor(action, modifiers);
    }
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override {
        const bool opened = QTreeView::edit(index, trigger, event);
        open_.removeIf([](const TOpenEditor &e) { return e.first.isNull(); });
        if (opened)
            if (QWidget *editor = indexWidget(index); editor && !cellOf(editor).isValid()) open_.append({editor, index});
        return opened;
    }
    QPersistentModelIndex cellOf(QWidget *editor) const {
        for (const TOpenEditor &e : open_)
            if (e.first == editor) return e.second;
        return {};
    }
    // Whether the view still holds the editor on its cell: one let go when the
    // rows were read again (a reset) may still send its commit as it hides.
    bool holds(QWidget *editor) const {
        const QPersistentModelIndex at = cellOf(editor);
        return editor && at.isValid() && indexWidget(at) == editor;
    }
    void commitData(QWidget *editor) override {
        if (holds(editor)) QTreeView::commitData(editor);
    }
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override {
        if (!holds(editor)) return;
        const QPersistentModelIndex at = cellOf(editor);
        if (hint != QAbstractItemDelegate::EditNextItem && hint != QAbstractItemDelegate::EditPreviousItem) {
            QTreeView::closeEditor(editor, hint);
            return;
        }
        // Tab: the next cell of the same row, never the row below.
        QTreeView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        if (!at.isValid()) return;
        const QModelIndex next = cellBeside(at, hint == QAbstractItemDelegate::EditNextItem ? 1 : -1);
        if (!next.isValid()) return;
        selectionModel()->setCurrentIndex(next, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        edit(next, AllEditTriggers, nullptr);
    }
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab) {
            QTreeView::keyPressEvent(event);
            return;
        }
        // Tab opens the current cell's editor; elsewhere the focus moves on.
        const QModelIndex at = currentIndex();
        const bool tab = event->key() == Qt::Key_Tab && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier));
        if (tab && at.isValid() && state() != EditingState) {
            if (grid_->TabOn && grid_->TabOn(at)) {
                event->accept();
                return;
            }
            if ((at.flags() & Qt::ItemIsEditable) && edit(at, AllEditTriggers, nullptr)) {
                event->accept();
                return;
            }
        }
        event->ignore();
    }

private:
    TGroupedGrid *grid_;
    using TOpenEditor = QPair<QPointer<QWidget>, QPersistentModelIndex>;
    QList<TOpenEditor> open_; // the editors opened, on their cells
};

} // namespace

TGroupedGrid::TGroupedGrid(QWidget *parent) : QWidget(parent) {
    grouping_ = new TGroupingModel(this);
    view_ = new TGridView(this);
    view_->setModel(grouping_);
    view_->setItemDelegate(new TRowKindDelegate(view_));
    view_->setRootIsDecorated(false);
    view_->setUniformRowHeights(true);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setAllColumnsShowFocus(true);
    // No editor opens on a delayed click of the selected row (see the header).
    view_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    view_->viewport()->installEventFilter(this);
    footer_ = new QWidget(this);
    footer_->setObjectName(QStringLiteral("FooterStrip"));
    footer_->setMinimumHeight(fontMetrics().height() + 8);
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(view_, 1);
    l->addWidget(footer_);
    connect(grouping_, &TGroupingModel::TotalsChanged, this, &TGroupedGrid::layoutFooter);
    connect(grouping_, &QAbstractItemModel::modelReset, this, [this] {
        const bool grouped = grouping_->GroupColumn() >= 0;
        view_->setRootIsDecorated(grouped);
        if (grouped) {
            for (int g = 0; g < grouping_->rowCount(); ++g) view_->setFirstColumnSpanned(g, {}, true);
            view_->expandAll();
        }
        layoutFooter();
    });
    connect(view_->header(), &QHeaderView::sectionResized, this, &TGroupedGrid::layoutFooter);
    connect(view_->header(), &QHeaderView::sectionMoved, this, &TGroupedGrid::layoutFooter);
    connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, this, &TGroupedGrid::layoutFooter);
}

void TGroupedGrid::SetSourceModel(QAbstractItemModel *source) { grouping_->SetSourceModel(source); }

QString TGroupedGrid::FooterText(int column) const { return grouping_->TotalText(column); }

void TGroupedGrid::SetEmptyText(const QString &text) {
    emptyText_ = text;
    view_->viewport()->update();
}

void TGroupedGrid::layoutFooter() {
    const int n = grouping_->columnCount();
    while (footerCells_.size() < n) {
        auto *c = new QLabel(footer_);
        c->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        footerCells_ << c;
    }
    const int offset = view_->viewport()->geometry().left() + view_->geometry().left();
    for (int i = 0; i < footerCells_.size(); ++i) {
        QLabel *c = footerCells_[i];
        const bool show = i < n && grouping_->IsSummed(i) && !view_->isColumnHidden(i);
        c->setVisible(show);
        if (!show) continue;
        // A total wider than its column is elided visibly (the whole in its
        // tool tip), never clipped so that it reads as another figure.
        const QString total = grouping_->TotalText(i);
        const int x = view_->header()->sectionViewportPosition(i) + offset;
        const int width = view_->header()->sectionSize(i) - 4;
        const QString shown = FittedSum(c->fontMetrics(), total, std::max(0, width - 2 * c->margin() - 2));
        c->setText(shown);
        c->setToolTip(shown == total ? QString() : total);
        c->setGeometry(x, 0, width, footer_->height());
    }
}

bool TGroupedGrid::eventFilter(QObject *watched, QEvent *event) {
    if (watched == view_->viewport() && event->type() == QEvent::Paint && grouping_->rowCount() == 0 &&
        !emptyText_.isEmpty()) {
        // Let the view paint first, then the text over its empty area.
        view_->viewport()->removeEventFilter(this);
        QCoreApplication::sendEvent(view_->viewport(), event);
        view_->viewport()->installEventFilter(this);
        QPainter p(view_->viewport());
        p.drawText(view_->viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   emptyText_);
        return true;
    }
    if (watched == view_->viewport() && event->type() == QEvent::Resize) layoutFooter();
    return QWidget::eventFilter(watched, event);
}

QList<int> TGroupedGrid::SelectedSourceRows() const {
    QList<int> rows;
    const QModelIndexList sel = view_->selectionModel()->selectedRows(0);
    for (const QModelIndex &i : sel) {
        const int r = grouping_->SourceRow(i);
        if (r >= 0 && !rows.contains(r)) rows << r;
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

int TGroupedGrid::CurrentSourceRow() const { return grouping_->SourceRow(view_->currentIndex()); }

void TGroupedGrid::SetCurrentSourceRow(int sourceRow, int column) {
    const QModelIndex i = grouping_->IndexOfSourceRow(sourceRow, column);
    if (!i.isValid()) return;
    view_->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view_->scrollTo(i);
}

} // namespace kv::desktop
