// The main window's look and help services: the skins and their "Theme"
// selectors, the hover help, and the walkthroughs of the follow-help panel.
#include "desktop/shell/Main.h"

#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/FeedbackSkin.h"
#include "desktop/shell/FollowHelpPanel.h"
#include "desktop/widgets/FuncGlob.h"
#include "desktop/shell/NavBar.h"
#include "desktop/widgets/Skins.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>

#include <exception>

namespace kv::desktop {

namespace {
// A "Theme" selector in bar, before the action before (at the end when null).
QComboBox *ThemeSelector(QToolBar *bar, const char *name, const QStringList &items, QAction *before = nullptr) {
    bar->insertSeparator(before);
    bar->insertWidget(before, new QLabel(QStringLiteral("Theme"), bar));
    auto *combo = new QComboBox(bar);
    combo->setObjectName(QString::fromLatin1(name));
    combo->addItems(items);
    combo->setMaxVisibleItems(20);
    bar->insertWidget(before, combo);
    return combo;
}
} // namespace

QString TMainForm::GetSkinPath() const { return GetExePath(); }

void TMainForm::BuildAppearance(QToolBar *home, QToolBar *tools) {
    // On the Home bar beside "Language", where a narrow window still shows it.
    skinCombo2_ = ThemeSelector(home, "SkinCombo2", SkinCombo2Items(),
                                home->findChild<QAction *>(QStringLiteral("btnGroups1Action")));
    skinCombo3_ = ThemeSelector(tools, "SkinCombo3", SkinCombo3Items());
    skinCombo3_->setCurrentText(QStringLiteral("Stardust"));
    for (QComboBox *combo : {skinCombo2_, skinCombo3_})
        connect(combo, &QComboBox::activated, this, [this](int index) {
            try {
                PaintColor(index);
            } catch (const std::exception &) {
                // a selector change that fails changes nothing more
            }
        });
}

void TMainForm::PaintColor(int number) {
    services_.SkinColors = Skins().Paint(number, GetSkinPath());
    services_.CurrentSkin = number;
    for (QComboBox *combo : {skinCombo2_, skinCombo3_}) {
        if (!combo) continue;
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(number >= 0 && number < combo->count() ? number : -1);
    }
    try {
        TFeedbackSkin::StoreSkin(number);
    } catch (const std::exception &) {
        // a file held by another program: the skin still applies
    }
    ApplySkinColors();
    emit SkinChanged();
}

void TMainForm::ApplySkinColors() {
    if (auto *split = findChild<QSplitter *>(QStringLiteral("Splitter1")))
        split->setStyleSheet(QStringLiteral("QSplitter#Splitter1::handle { background: %1; }")
                                 .arg(services_.SkinColors.Border.name()));
}

void TMainForm::ShowHoverHelp(const QString &page, int width, int height) {
    kv::desktop::ShowHoverHelp(this, page, width, height);
}

void TMainForm::FollowHelp(const QString &name, const QString &caption) { followHelp_->FollowHelp(name, caption); }

void TMainForm::WireFollowHelp() {
    if (auto *home = menuWidget()->findChild<QToolBar *>(QStringLiteral("dxBarManager1Bar11"))) {
        QAction *walks = new QAction(QStringLiteral("Walkthroughs"), home);
        walks->setObjectName(QStringLiteral("btnWalkthroughsAction"));
        walks->setMenu(followHelp_->MakeWalkthroughMenu(this));
        QAction *before = nullptr;
        if (QToolButton *help = RibbonButton(QStringLiteral("btnHelp"))) before = help->defaultAction();
        home->insertAction(before, walks);
        if (auto *b = qobject_cast<QToolButton *>(home->widgetForAction(walks))) {
            b->setObjectName(QStringLiteral("btnWalkthroughs"));
            b->setPopupMode(QToolButton::InstantPopup);
        }
    }
    // The page a navigation group brings turns the panel to its walkthrough.
    connect(this, &TMainForm::FollowHelpTopic, this, &TMainForm::FollowHelp);
}

} // namespace kv::desktop
