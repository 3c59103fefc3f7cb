#include "desktop/widgets/ToolBarOverflow.h"

#include <QComboBox>
#include <QEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

namespace kv::desktop {

namespace {
// Qt's own name of a tool bar's extension button.
const char *const kExtension = "qt_toolbar_ext_button";

QToolButton *extensionOf(QToolBar *bar) { return bar->findChild<QToolButton *>(QLatin1String(kExtension)); }

const char *const kMenu = "OverflowMenu";

// On the bar's "»" button: a press opens the overflow menu under it, and the
// button stays enabled (the layout disables it whenever its own list is empty).
class TOverflowPress : public QObject {
public:
    explicit TOverflowPress(QMenu *menu) : QObject(menu), menu_(menu) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        auto *button = static_cast<QToolButton *>(watched);
        switch (event->type()) {
        case QEvent::EnabledChange:
            if (button->testAttribute(Qt::WA_ForceDisabled))
                QMetaObject::invokeMethod(button, [button] { button->setEnabled(true); }, Qt::QueuedConnection);
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton) return false;
            menu_->popup(button->mapToGlobal(QPoint(0, button->height())));
            return true;
        case QEvent::MouseButtonRelease:
            return static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
        default:
            return false;
        }
    }

private:
    QMenu *menu_;
};

QString plainCaption(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}
} // namespace

void UseOverflowMenu(QToolBar *bar) {
    QToolButton *ext = extensionOf(bar);
    if (!ext || ext->findChild<QMenu *>(QLatin1String(kMenu), Qt::FindDirectChildrenOnly)) return;
    // The bar's layout keeps its own fold-out list on the button (empty here,
    // and then the button disabled), setting it again at every layout: the
    // button keeps it, and a press opens this menu instead.
    auto *menu = new QMenu(ext);
    menu->setObjectName(QLatin1String(kMenu));
    QObject::connect(menu, &QMenu::aboutToShow, bar, [bar] { FillOverflowMenu(bar); });
    ext->installEventFilter(new TOverflowPress(menu));
    ext->setEnabled(true);
}

QMenu *OverflowMenu(QToolBar *bar) {
    QToolButton *ext = extensionOf(bar);
    return ext ? ext->findChild<QMenu *>(QLatin1String(kMenu), Qt::FindDirectChildrenOnly) : nullptr;
}

void FillOverflowMenu(QToolBar *bar) {
    QMenu *menu = OverflowMenu(bar);
    if (!menu) return;
    menu->clear();
    QString label; // the caption of the label before a list
    for (QAction *a : bar->actions()) {
        if (!a->isVisible() || a->isSeparator()) continue;
        QWidget *w = bar->widgetForAction(a);
        const bool shown = w && !w->isHidden();
        if (auto *l = qobject_cast<QLabel *>(w)) {
            label = l->text();
            continue;
        }
        if (shown) {
            label.clear();
            continue;
        }
        if (auto *combo = qobject_cast<QComboBox *>(w)) {
            QMenu *sub = menu->addMenu(label.isEmpty() ? combo->currentText() : label);
            for (int i = 0; i < combo->count(); ++i) {
                QAction *item = sub->addAction(combo->itemText(i));
                item->setCheckable(true);
                item->setChecked(i == combo->currentIndex());
                QObject::connect(item, &QAction::triggered, combo, [combo, i] {
                    combo->setCurrentIndex(i);
                    emit combo->activated(i);
                    emit combo->textActivated(combo->itemText(i));
                });
            }
            sub->setEnabled(combo->isEnabled());
        } else if (auto *button = qobject_cast<QToolButton *>(w); button && !qobject_cast<QWidgetAction *>(a)) {
            menu->addAction(a); // a command of the bar: the entry is the command itself
        } else if (button) {
            QAction *entry = menu->addAction(plainCaption(button->text()));
            entry->setCheckable(button->isCheckable());
            entry->setChecked(button->isChecked());
            entry->setEnabled(button->isEnabled());
            QObject::connect(entry, &QAction::triggered, button, [button] { button->click(); });
        } else if (!qobject_cast<QWidgetAction *>(a)) {
            menu->addAction(a);
        }
        label.clear();
    }
}

} // namespace kv::desktop
