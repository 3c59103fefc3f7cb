#pragma once
// The navigation bar: a column of groups, each a header button over its own
// control; groups can be hidden one by one and one group is active. A
// register row dragged over a header opens that group after a short hover.
#include <QWidget>

class QVBoxLayout;
class QToolButton;

namespace kv::desktop {

class TNavBar : public QWidget {
    Q_OBJECT
public:
    explicit TNavBar(QWidget *parent = nullptr);

    // Adds a group; returns its control (the place of its content).
    QWidget *AddGroup(const QString &name, const QString &caption);
    int GroupCount() const { return groups_.size(); }
    QString GroupName(int index) const;
    QString GroupCaption(int index) const;
    int IndexOf(const QString &name) const;
    // The control of a group (the place of its content); nullptr for none.
    QWidget *GroupControl(int index) const;
    void SetGroupVisible(const QString &name, bool visible);
    bool IsGroupVisible(const QString &name) const;
    QStringList VisibleGroupCaptions() const;

    int ActiveGroup() const { return active_; }
    void SetActiveGroup(int index);

signals:
    void ActiveGroupChanged(int index);
    // A group's header was clicked (after the group became the active one).
    void GroupClicked(int index);

private:
    struct Group {
        QString name, caption;
        QToolButton *header;
        QWidget *control;
        bool visible = true;
    };
    QList<Group> groups_;
    QVBoxLayout *layout_;
    int active_ = -1;
};

} // namespace kv::desktop
