/*
 * Builds a column of groups. Each AddGroup adds a checkable header button and a hidden control
 * widget above a trailing stretch. SetActiveGroup checks one header and shows only that group's
 * control, provided the group is visible. SetGroupVisible hides or shows a group's header and
 * control without changing which group is active. A header click first activates its group and
 * then emits GroupClicked. ActiveGroupChanged fires only when the active index actually changes.
 */
#include "desktop/shell/NavBar.h"

#include "desktop/widgets/DragHoverOpen.h"
#include "desktop/widgets/RegisterMime.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace kv::desktop {

// The stretch added here stays last because AddGroup inserts each header and control at count() -
// 1, which stacks the groups from the top.
TNavBar::TNavBar(QWidget *parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(2, 2, 2, 2);
    layout_->setSpacing(2);
    layout_->addStretch(1);
}

QWidget *TNavBar::AddGroup(const QString &name, const QString &caption) {
    auto *header = new QToolButton(this);
    header->setObjectName(name);
    header->setText(caption);
    header->setCheckable(true);
    header->setToolButtonStyle(Qt::ToolButtonTextOnly);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *control = new QWidget(this);
    control->setObjectName(name + QStringLiteral("Control"));
    control->setVisible(false);
    // Taken before the append, this equals the new group's position in groups_. The click lambda
    // below captures it.
    const int index = groups_.size();
    layout_->insertWidget(layout_->count() - 1, header);
    layout_->insertWidget(layout_->count() - 1, control);
    groups_.append({name, caption, header, control, true});
    // Clicking the active header again emits only GroupClicked, not ActiveGroupChanged. The
    // checkable button toggles itself off on that click, and SetActiveGroup checks it again.
    connect(header, &QToolButton::clicked, this, [this, index] {
        SetActiveGroup(index);
        emit GroupClicked(index);
    });
    // A register row dragged over a header opens its group, so it can be dropped on that page.
    OpenOnDragHover(header, [](const QMimeData *m) { return RegisterRowOf(m).has_value(); });
    return control;
}

// An out-of-range index gives an empty string.
QString TNavBar::GroupName(int index) const { return index >= 0 && index < groups_.size() ? groups_[index].name : QString(); }
QString TNavBar::GroupCaption(int index) const {
    return index >= 0 && index < groups_.size() ? groups_[index].caption : QString();
}

QWidget *TNavBar::GroupControl(int index) const {
    return index >= 0 && index < groups_.size() ? groups_[index].control : nullptr;
}

int TNavBar::IndexOf(const QString &name) const {
    for (int i = 0; i < groups_.size(); ++i)
        if (groups_[i].name == name) return i;
    return -1;
}

void TNavBar::SetGroupVisible(const QString &name, bool visible) {
    const int i = IndexOf(name);
    if (i < 0) return;
    groups_[i].visible = visible;
    groups_[i].header->setVisible(visible);
    // Hiding the active group leaves active_ pointing at it; its header and control are simply
    // hidden.
    groups_[i].control->setVisible(visible && i == active_);
}

bool TNavBar::IsGroupVisible(const QString &name) const {
    const int i = IndexOf(name);
    return i >= 0 && groups_[i].visible;
}

QStringList TNavBar::VisibleGroupCaptions() const {
    QStringList out;
    for (const Group &g : groups_)
        if (g.visible) out << g.caption;
    return out;
}

void TNavBar::SetActiveGroup(int index) {
    if (index < 0 || index >= groups_.size()) return;
    // This must be computed before active_ is overwritten.
    const bool changed = index != active_;
    active_ = index;
    for (int i = 0; i < groups_.size(); ++i) {
        groups_[i].header->setChecked(i == index);
        // When a hidden group is activated, its header is checked but its control stays hidden.
        groups_[i].control->setVisible(groups_[i].visible && i == index);
    }
    if (changed) emit ActiveGroupChanged(index);
}

} // namespace kv::desktop
