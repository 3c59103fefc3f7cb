#pragma once
// The follow-help dock site of the main window: the walkthrough panel
// (heading, page, step count and close button) docked at the right, and the
// ribbon's "Follow me" button that goes with it.
#include <QDockWidget>

class QLabel;
class QTextBrowser;
class QToolButton;

namespace kv::desktop {

class TFollowHelpPanel : public QDockWidget {
    Q_OBJECT
public:
    // followMe: the ribbon's checkable "Follow me" button (not owned).
    TFollowHelpPanel(QToolButton *followMe, QWidget *parent);

    QWidget *Panel() const { return dxDockPanelWalk; }
    QToolButton *FollowMe() const { return followMe_; }
    bool PanelShown() const;
    // The dock site and the panel shown, "Follow me" pressed.
    void ShowAll();
    // Hides the walkthrough panel; the dock site stays.
    void ActionFollowHelpExecute();
    // Closes the walkthrough: panel and its bar hidden, "Follow me" released,
    // then Closed (the main window stores that no advice is shown).
    void btnWalkCloseClick();

signals:
    void Closed();

private:
    QToolButton *followMe_;
    QWidget *dxDockPanelWalk;
    QWidget *bottomBar_;
    QLabel *WalkHead;
    QLabel *PanelWalkSteps;
    QTextBrowser *WebWalk;
};

} // namespace kv::desktop
