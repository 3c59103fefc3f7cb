#include "desktop/shell/FollowHelpPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv::desktop {

TFollowHelpPanel::TFollowHelpPanel(QToolButton *followMe, QWidget *parent)
    : QDockWidget(QStringLiteral("Follow Help"), parent), followMe_(followMe) {
    setObjectName(QStringLiteral("dxDockSite1"));
    setFeatures(QDockWidget::DockWidgetMovable);
    dxDockPanelWalk = new QWidget(this);
    dxDockPanelWalk->setObjectName(QStringLiteral("dxDockPanelWalk"));
    auto *v = new QVBoxLayout(dxDockPanelWalk);
    WalkHead = new QLabel(dxDockPanelWalk);
    WalkHead->setObjectName(QStringLiteral("WalkHead"));
    WalkHead->setWordWrap(true);
    WebWalk = new QTextBrowser(dxDockPanelWalk);
    WebWalk->setObjectName(QStringLiteral("WebWalk"));
    bottomBar_ = new QWidget(dxDockPanelWalk);
    auto *h = new QHBoxLayout(bottomBar_);
    h->setContentsMargins(0, 0, 0, 0);
    PanelWalkSteps = new QLabel(bottomBar_);
    PanelWalkSteps->setObjectName(QStringLiteral("PanelWalkSteps"));
    auto *close = new QPushButton(QStringLiteral("Close"), bottomBar_);
    close->setObjectName(QStringLiteral("btnWalkClose"));
    h->addWidget(PanelWalkSteps, 1);
    h->addWidget(close);
    v->addWidget(WalkHead);
    v->addWidget(WebWalk, 1);
    v->addWidget(bottomBar_);
    setWidget(dxDockPanelWalk);
    connect(close, &QPushButton::clicked, this, &TFollowHelpPanel::btnWalkCloseClick);
}

bool TFollowHelpPanel::PanelShown() const { return !isHidden() && !dxDockPanelWalk->isHidden(); }

void TFollowHelpPanel::ShowAll() {
    show();
    dxDockPanelWalk->show();
    bottomBar_->show();
    if (followMe_) followMe_->setChecked(true);
}

void TFollowHelpPanel::ActionFollowHelpExecute() { dxDockPanelWalk->hide(); }

void TFollowHelpPanel::btnWalkCloseClick() {
    bottomBar_->hide();
    dxDockPanelWalk->hide();
    if (followMe_) followMe_->setChecked(false);
    emit Closed();
}

} // namespace kv::desktop
