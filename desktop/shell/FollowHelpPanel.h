#pragma once
// The follow-help dock site of the main window: the walkthrough panel
// (heading, page, step count, back and next, close button) docked at the
// right, and the ribbon's "Follow me" button that goes with it.
//
// A walkthrough is a folder <program folder>/FollowHelp/<name>/ whose files are
// its pages, in the order of the number in their names "StepN" (files of
// other names after them, by name). Links in a page to a name without "."
// start the walkthrough of that name; http(s) links open in the system browser.
#include <QDockWidget>
#include <QStringList>

class QLabel;
class QMenu;
class QTextBrowser;
class QToolButton;
class QAction;
class QUrl;

namespace kv::desktop {

// The pages of a walkthrough folder in walking order: names "Step<N>.<ext>"
// (any letter case) by N, then the others by name.
QStringList OrderWalkSteps(QStringList files);
// The folder of a walkthrough: the one entry of root whose name equals name
// in any letter case. "" when there is none, or when name is empty, holds a
// separator or NUL, or is "." or "..".
QString FindWalkFolder(const QString &root, const QString &name);
// The one line a walkthrough that is not installed shows.
QString WalkNotInstalledText(const QString &caption);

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

    // ---- walkthroughs ----
    // The folder that holds the walkthroughs; <program folder>/FollowHelp by default.
    QString FollowHelpFolder() const { return root_; }
    void SetFollowHelpFolder(const QString &root) { root_ = root; }
    // Starts the walkthrough of the folder name under the heading caption, on
    // its first page; nothing while "Follow me" is up.
    void FollowHelp(const QString &name, const QString &caption);
    // Shows page n (from 1) of the walkthrough and "Step n of <pages>".
    void SetWalkStep(int n);
    // The panel's next and back: one page on while there is one, one page back while above 1.
    void NextStep();
    void PreviousStep();
    const QStringList &WalkSteps() const { return walkSteps_; }
    int WalkStep() const { return walkStep_; }
    // A link chosen in a walkthrough page (see above).
    void WebWalkBeforeNavigate2(const QUrl &url);
    // The walkthrough menu: one entry per walkthrough, its object name the
    // folder and its text the heading; an entry starts its walkthrough and
    // shows the panel (HowtousewalkthroughsClick).
    QMenu *MakeWalkthroughMenu(QWidget *parent);
    void HowtousewalkthroughsClick(const QAction *entry);

    QTextBrowser *Browser() const { return WebWalk; }
    QString Heading() const;
    QString StepText() const;
    QToolButton *BackButton() const { return btnWalkBack_; }
    QToolButton *NextButton() const { return btnWalkNext_; }

signals:
    void Closed();

private:
    void ShowPage(const QString &file);
    void BrowserStep(bool forward);
    QToolButton *followMe_;
    QWidget *dxDockPanelWalk;
    QWidget *bottomBar_;
    QLabel *WalkHead;
    QLabel *PanelWalkSteps;
    QTextBrowser *WebWalk;
    QToolButton *btnWalkBack_, *btnWalkNext_;
    QAction *browserBack_, *browserForward_;
    QString root_;
    QString folder_; // the walkthrough shown; "" when none is installed
    QStringList walkSteps_;
    int walkStep_ = 1;
};

} // namespace kv::desktop
