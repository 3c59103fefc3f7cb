#include "desktop/widgets/GroupedGrid.h"
#include "desktop/widgets/AmountLabel.h"

#include "desktop/widgets/CellEditors.h"
#include "desktop/widgets/DataSetModel.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPair>
#include <QPointer>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace kv::desktop {

namespace {

// A sum as it fits in width pixels (FittedAmount).
QString FittedSum(const QFontMetrics &metrics, const QString &sum, int width) { return FittedAmount(metrics, sum, width); }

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

// The grid's tree view: editors stay in their row, Tab goes along the Tab
// stops, a refused value stays on its cell (see GroupedGrid.h).
class TGridView : public QTreeView {
public:
    explicit TGridView(TGroupedGrid *grid) : QTreeView(grid), grid_(grid) { setTabKeyNavigation(true); }

    // The model that stores the source rows, when it says which writes it
    // refused (TDataSetModel): a refusal of the store is a refusal of the
    // cell's value as the delegate's is.
    void SetStore(TDataSetModel *store) {
        if (store_) store_->disconnect(this);
        store_ = store;
        if (store_)
            connect(store_, &TDataSetModel::WriteRefused, this, [this] {
                if (!committing_) return;
                storeRefused_ = committing_;
                storeRefusedText_ = committingText_;
            });
    }

protected:
    bool isStop(const QModelIndex &cell) const {
        if (!cell.isValid() || isColumnHidden(cell.column()) || grid_->Grouping()->SourceRow(cell) < 0) return false;
        return grid_->TabStop ? grid_->TabStop(cell) : bool(cell.flags() & Qt::ItemIsEditable);
    }
    // The stop of at's row from the visual column from on, step columns at a
    // time (1 or -1); none when the row has no more.
    QModelIndex stopInRow(const QModelIndex &at, int from, int step) const {
        QHeaderView *h = header();
        for (int v = from; v >= 0 && v < h->count(); v += step)
            if (const QModelIndex cell = at.siblingAtColumn(h->logicalIndex(v)); isStop(cell)) return cell;
        return {};
    }
    // The next stop after at (step 1) or before it (-1): in its row, else in
    // the rows below (above) it; none at the grid's end.
    QModelIndex nextStop(const QModelIndex &at, int step) const {
        if (!at.isValid()) return {};
        if (QModelIndex cell = stopInRow(at, header()->visualIndex(at.column()) + step, step); cell.isValid()) return cell;
        for (QModelIndex row = step > 0 ? indexBelow(at) : indexAbove(at); row.isValid();
             row = step > 0 ? indexBelow(row) : indexAbove(row)) {
            if (grid_->Grouping()->SourceRow(row) < 0) continue;
            if (QModelIndex cell = stopInRow(row, step > 0 ? 0 : header()->count() - 1, step); cell.isValid()) return cell;
        }
        return {};
    }
    // Makes cell current (its row selected as the view selects) and opens
    // its editor when it has one.
    void goTo(const QModelIndex &cell) {
        const auto rows = selectionBehavior() == SelectRows ? QItemSelectionModel::Rows : QItemSelectionModel::NoUpdate;
        selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect | rows);
        scrollTo(cell);
        if (cell.flags() & Qt::ItemIsEditable) edit(cell, AllEditTriggers, nullptr);
    }
    // The grid's first stop (last: its last one).
    QModelIndex endStop(bool first) const {
        QModelIndex found;
        for (QModelIndex row = model() ? model()->index(0, 0, rootIndex()) : QModelIndex(); row.isValid(); row = indexBelow(row)) {
            if (grid_->Grouping()->SourceRow(row) < 0) continue;
            if (const QModelIndex cell = stopInRow(row, first ? 0 : header()->count() - 1, first ? 1 : -1); cell.isValid()) {
                found = cell;
                if (first) break;
            }
        }
        return found;
    }
    void focusInEvent(QFocusEvent *event) override {
        QTreeView::focusInEvent(event);
        const bool byTab = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
        if (byTab && !currentIndex().isValid())
            if (const QModelIndex cell = endStop(event->reason() == Qt::TabFocusReason); cell.isValid()) {
                selectionModel()->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
                scrollTo(cell);
            }
    }
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
        // Tab into a grid without a current cell makes its first stop current
        // (the last for Shift+Tab), so that the focus shows where it is.
        if ((action == MoveNext || action == MovePrevious) && !currentIndex().isValid()) return endStop(action == MoveNext);
        if (action == MoveNext) return nextStop(currentIndex(), 1);
        if (action == MovePrevious) return nextStop(currentIndex(), -1);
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
    // The text of an editor (its user property: a line edit's text).
    static QString textOf(const QWidget *editor) {
        const QMetaProperty p = editor->metaObject()->userProperty();
        return p.isValid() ? p.read(editor).toString() : QString();
    }
    void commitData(QWidget *editor) override {
        if (!holds(editor)) return;
        // A refused text opened again is written again as it stands, typed
        // over or not: a row another program held may be free now, and one
        // changed elsewhere has been read again; else it is refused again in
        // words.
        if (storeRefused_ == editor) storeRefused_ = nullptr;
        // The text as typed: a refusing store may show the row as stored in
        // the editor before it closes.
        committing_ = editor;
        committingText_ = textOf(editor);
        QTreeView::commitData(editor);
        committing_ = nullptr;
    }
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override {
        if (!holds(editor)) return;
        const QPersistentModelIndex at = cellOf(editor);
        const bool byKey = hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem ||
                           hint == QAbstractItemDelegate::SubmitModelCache;
        const bool byStore = storeRefused_ && editor == storeRefused_;
        if (TRefusingDelegate::IsRefused(editor) || byStore) {
            // Nothing moves; a key that closed it brings the text back on its
            // own cell once the refusal was told (by the delegate, or by the
            // window that heard the store's refusal).
            const QString text = byStore ? storeRefusedText_ : textOf(editor);
            storeRefused_ = nullptr;
            QTreeView::closeEditor(editor, QAbstractItemDelegate::NoHint);
            if (byKey) openAgain(at, text, byStore);
            return;
        }
        if (hint != QAbstractItemDelegate::EditNextItem && hint != QAbstractItemDelegate::EditPreviousItem) {
            QTreeView::closeEditor(editor, hint);
            return;
        }
        QTreeView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        if (!at.isValid()) return;
        const bool forward = hint == QAbstractItemDelegate::EditNextItem;
        if (const QModelIndex next = nextStop(at, forward ? 1 : -1); next.isValid()) goTo(next);
        else leaveGrid(forward);
    }
    // The focus goes to the next widget of the window's Tab chain outside the
    // grid (the one before it for Shift+Tab).
    void leaveGrid(bool forward) {
        for (QWidget *w = forward ? nextInFocusChain() : previousInFocusChain(); w && w != this;
             w = forward ? w->nextInFocusChain() : w->previousInFocusChain()) {
            QWidget *target = w;
            while (target->focusProxy()) target = target->focusProxy();
            if (target == this || isAncestorOf(target) || !(w->focusPolicy() & Qt::TabFocus) || !target->isEnabled() ||
                target->window() != window() || !target->isVisibleTo(window()))
                continue;
            target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            if (target->hasFocus() || QApplication::focusWidget() == target) return;
        }
    }
    // byStore: the store refused the value (told through the store's
    // WriteFailureTold), else the cell's delegate did (its Told).
    void openAgain(const QPersistentModelIndex &at, const QString &text, bool byStore) {
        auto *refusing = qobject_cast<TRefusingDelegate *>(itemDelegateForIndex(at));
        if (byStore ? !store_ : !refusing) return;
        QPointer<TGridView> self(this);
        const int column = at.column();
        auto reopen = [self, at, column, text] {
            if (!self || !self->isVisible() || self->state() == EditingState) return;
            // A window that read its rows again as it told the refusal (the
            // grid's cells are new) made the refused cell current again.
            QModelIndex cell = at;
            if (!cell.isValid())
                if (const QModelIndex current = self->currentIndex(); current.isValid() && current.column() == column) cell = current;
            if (!cell.isValid()) return;
            const auto rows = self->selectionBehavior() == SelectRows ? QItemSelectionModel::Rows : QItemSelectionModel::NoUpdate;
            self->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect | rows);
            self->scrollTo(cell);
            if (!self->edit(cell, AllEditTriggers, nullptr)) return;
            QWidget *editor = self->indexWidget(cell);
            if (!editor) return;
            editor->metaObject()->userProperty().write(editor, text);
            if (auto *line = qobject_cast<QLineEdit *>(editor)) line->selectAll();
            else if (auto *combo = qobject_cast<QComboBox *>(editor); combo && combo->lineEdit()) combo->lineEdit()->selectAll();
        };
        if (byStore) connect(store_, &TDataSetModel::WriteFailureTold, this, reopen, Qt::SingleShotConnection);
        else connect(refusing, &TRefusingDelegate::Told, this, reopen, Qt::SingleShotConnection);
    }
    void keyPressEvent(QKeyEvent *event) override {
        const QModelIndex at = currentIndex();
        const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
        const bool tab = event->key() == Qt::Key_Tab && !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier));
        const bool backtab = event->key() == Qt::Key_Backtab ||
                             (event->key() == Qt::Key_Tab && (mods & ~Qt::ShiftModifier) == Qt::NoModifier && (mods & Qt::ShiftModifier));
        if (at.isValid() && state() != EditingState && grid_->OpenOn) {
            const bool opens = ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && mods == Qt::NoModifier) ||
                               (event->key() == Qt::Key_F2 && mods == Qt::NoModifier) ||
                               (event->key() == Qt::Key_Down && mods == Qt::AltModifier);
            const QString typed = (mods & ~Qt::ShiftModifier) == Qt::NoModifier && !event->text().isEmpty() &&
                                          event->text().at(0).isPrint()
                                      ? event->text()
                                      : QString();
            if ((opens || !typed.isEmpty()) && grid_->OpenOn(at, typed)) {
                event->accept();
                return;
            }
        }
        // The menu key (or Shift+F10) opens the grid's menu at the current cell.
        if (state() != EditingState && ((event->key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
                                        (event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier))) {
            const QRect cell = at.isValid() ? visualRect(at) : QRect();
            const QPoint pos = cell.isValid() ? cell.center() : viewport()->rect().center();
            QContextMenuEvent menu(QContextMenuEvent::Keyboard, pos, viewport()->mapToGlobal(pos), event->modifiers());
            QCoreApplication::sendEvent(viewport(), &menu);
            event->accept();
            return;
        }
        if (!tab && !backtab) {
            QTreeView::keyPressEvent(event);
            return;
        }
        // Tab opens the current stop's editor, or goes on to the next stop;
        // past the grid's last stop the focus moves on.
        if (at.isValid() && state() != EditingState) {
            if (tab && isStop(at) && (at.flags() & Qt::ItemIsEditable) && edit(at, AllEditTriggers, nullptr)) {
                event->accept();
                return;
            }
            if (const QModelIndex next = nextStop(at, tab ? 1 : -1); next.isValid()) {
                goTo(next);
                event->accept();
                return;
            }
        }
        event->ignore();
    }
    // The current cell of a grid that edits is framed, so that it shows
    // where the keys go.
    void paintEvent(QPaintEvent *event) override {
        QTreeView::paintEvent(event);
        const QModelIndex at = currentIndex();
        if (editTriggers() == NoEditTriggers || !at.isValid() || grid_->Grouping()->SourceRow(at) < 0 || indexWidget(at)) return;
        const QRect r = visualRect(at);
        if (!r.isValid()) return;
        QPainter p(viewport());
        const bool selected = selectionModel()->isSelected(at);
        p.setPen(QPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Highlight), 2));
        p.drawRect(r.adjusted(1, 1, -2, -2));
    }
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override {
        QTreeView::currentChanged(current, previous);
        // The frame leaves the old cell and shows on the new one.
        if (previous.isValid()) viewport()->update(visualRect(previous).adjusted(-2, -2, 2, 2));
        if (current.isValid()) viewport()->update(visualRect(current).adjusted(-2, -2, 2, 2));
    }

private:
    TGroupedGrid *grid_;
    using TOpenEditor = QPair<QPointer<QWidget>, QPersistentModelIndex>;
    QList<TOpenEditor> open_; // the editors opened, on their cells
    QPointer<TDataSetModel> store_;
    QPointer<QWidget> committing_;    // the editor whose value is being written
    QPointer<QWidget> storeRefused_;  // the editor whose value the store refused
    QString committingText_, storeRefusedText_; // their texts as typed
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

void TGroupedGrid::SetSourceModel(QAbstractItemModel *source) {
    grouping_->SetSourceModel(source);
    static_cast<TGridView *>(view_)->SetStore(qobject_cast<TDataSetModel *>(source));
}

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
