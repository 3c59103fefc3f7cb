/*
 * Runs walkthroughs in a docked panel. FollowHelp finds the walkthrough's folder under the
 * FollowHelp root, orders its page files and shows the first; SetWalkStep then loads one page and
 * keeps the step label and the back and next buttons in line with walkStep_. Links clicked in a
 * page go to WebWalkBeforeNavigate2, which opens web links outside, starts another walkthrough for
 * a dot-less name, or loads a page only when it lies inside the program folder. While "Follow me"
 * is up, no walkthrough starts.
 */
#include "desktop/shell/FollowHelpPanel.h"

#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Shell.h"
#include "desktop/platform/Translation.h"

#include <QStyle>
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace kv::desktop {

namespace {

// The walkthrough menu: folder and heading.
const std::pair<const char *, const char *> kWalkthroughs[] = {
    {"GettingStarted", "Getting Started with Kes-Trova Budget"},
    {"EnteringAccountData", "Entering account data"},
    {"Budget", "Budget"},
    {"LearnAboutFollowHelp", "What is Follow Help?"},
};

// The N of "Step<N>.<ext>", or -1.
qint64 StepNumber(const QString &file) {
    // Whole name, any letter case: "Step12.htm" gives 12 and "step3" gives 3, while "Step1.a.htm"
    // and "Steps.htm" give -1. At most nine digits are accepted, so the number always fits.
    static const QRegularExpression step(QStringLiteral("^step(\\d{1,9})(\\.[^.]*)?$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto m = step.match(file);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

} // namespace

QStringList OrderWalkSteps(QStringList files) {
    // Numbered names come before all others, in order of their number; ties and unnumbered names
    // go by case-insensitive name. For example, {"Intro.htm", "Step10.htm", "step2.htm"} becomes
    // {"step2.htm", "Step10.htm", "Intro.htm"}.
    std::stable_sort(files.begin(), files.end(), [](const QString &a, const QString &b) {
        const qint64 na = StepNumber(a), nb = StepNumber(b);
        if ((na < 0) != (nb < 0)) return na >= 0;
        if (na >= 0 && na != nb) return na < nb;
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return files;
}

QString FindWalkFolder(const QString &root, const QString &name) {
    // Names that could lead out of root are refused before any lookup. The case-insensitive match
    // against the real entries lets "budget" find a folder named "Budget" on a case-sensitive file
    // system.
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/') || name.contains(u'\\') ||
        name.contains(QChar(0)))
        return {};
    const QStringList entries = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0) return QDir(root).filePath(e);
    return {};
}

QString WalkNotInstalledText(const QString &caption) {
    return QStringLiteral("The walkthrough \"%1\" is not installed.").arg(caption);
}

TFollowHelpPanel::TFollowHelpPanel(QToolButton *followMe, QWidget *parent)
    : QDockWidget(QStringLiteral("Follow Help"), parent), followMe_(followMe),
      root_(GetExePath() + QStringLiteral("FollowHelp")) {
    setObjectName(QStringLiteral("dxDockSite1"));
    setFeatures(QDockWidget::DockWidgetMovable);
    dxDockPanelWalk = new QWidget(this);
    dxDockPanelWalk->setObjectName(QStringLiteral("dxDockPanelWalk"));
    auto *v = new QVBoxLayout(dxDockPanelWalk);
    // The browser's own back and forward.
    auto *toolbar = new QToolBar(QStringLiteral("Walkthrough"), dxDockPanelWalk);
    toolbar->setObjectName(QStringLiteral("ToolbarWalk"));
    browserBack_ = toolbar->addAction(style()->standardIcon(QStyle::SP_ArrowBack), QStringLiteral("Back"));
    browserBack_->setObjectName(QStringLiteral("btnBrowserBack"));
    browserForward_ = toolbar->addAction(style()->standardIcon(QStyle::SP_ArrowForward), QStringLiteral("Forward"));
    browserForward_->setObjectName(QStringLiteral("btnBrowserForward"));
    connect(browserBack_, &QAction::triggered, this, [this] { BrowserStep(false); });
    connect(browserForward_, &QAction::triggered, this, [this] { BrowserStep(true); });
    WalkHead = new QLabel(dxDockPanelWalk);
    WalkHead->setTextFormat(Qt::PlainText);
    WalkHead->setObjectName(QStringLiteral("WalkHead"));
    WalkHead->setWordWrap(true);
    QFont headFont = WalkHead->font();
    headFont.setBold(true);
    WalkHead->setFont(headFont);
    // Room for a heading of two lines; a word-wrapped label does not ask for it.
    WalkHead->setMinimumHeight(QFontMetrics(headFont).lineSpacing() * 2 + 4);
    WalkHead->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    WebWalk = new QTextBrowser(dxDockPanelWalk);
    WebWalk->setObjectName(QStringLiteral("WebWalk"));
    // With the browser's own link handling off, every click reaches WebWalkBeforeNavigate2, which
    // decides what is opened.
    WebWalk->setOpenLinks(false);
    connect(WebWalk, &QTextBrowser::anchorClicked, this, &TFollowHelpPanel::WebWalkBeforeNavigate2);
    bottomBar_ = new QWidget(dxDockPanelWalk);
    auto *rows = new QVBoxLayout(bottomBar_);
    rows->setContentsMargins(0, 0, 0, 0);
    auto *h = new QHBoxLayout;
    auto stepButton = [this](const char *name, QStyle::StandardPixmap icon, const QString &tip) {
        auto *b = new QToolButton(bottomBar_);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(style()->standardIcon(icon));
        b->setToolTip(tip);
        b->setEnabled(false);
        return b;
    };
    btnWalkBack_ = stepButton("btnWalkBack", QStyle::SP_MediaSeekBackward, QStringLiteral("Previous step"));
    btnWalkNext_ = stepButton("btnWalkNext", QStyle::SP_MediaSeekForward, QStringLiteral("Next step"));
    connect(btnWalkBack_, &QToolButton::clicked, this, &TFollowHelpPanel::PreviousStep);
    connect(btnWalkNext_, &QToolButton::clicked, this, &TFollowHelpPanel::NextStep);
    PanelWalkSteps = new QLabel(bottomBar_);
    PanelWalkSteps->setTextFormat(Qt::PlainText);
    PanelWalkSteps->setObjectName(QStringLiteral("PanelWalkSteps"));
    auto *close = new QPushButton(QStringLiteral("Close"), bottomBar_);
    close->setObjectName(QStringLiteral("btnWalkClose"));
    h->addWidget(btnWalkBack_);
    PanelWalkSteps->setAlignment(Qt::AlignCenter);
    h->addWidget(PanelWalkSteps, 1);
    h->addWidget(btnWalkNext_);
    rows->addLayout(h);
    rows->addWidget(close, 0, Qt::AlignRight);
    v->addWidget(toolbar);
    v->addWidget(WalkHead);
    v->addWidget(WebWalk, 1);
    v->addWidget(bottomBar_);
    setWidget(dxDockPanelWalk);
    dxDockPanelWalk->setMinimumWidth(240);
    connect(close, &QPushButton::clicked, this, &TFollowHelpPanel::btnWalkCloseClick);
}

// Both the dock and the panel inside it must be visible; ActionFollowHelpExecute hides only the
// panel.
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

QString TFollowHelpPanel::Heading() const { return WalkHead->text(); }
QString TFollowHelpPanel::StepText() const { return PanelWalkSteps->text(); }

void TFollowHelpPanel::FollowHelp(const QString &name, const QString &caption) {
    // With "Follow me" up nothing changes, not even the heading. A panel built without the button
    // always goes on.
    if (followMe_ && !followMe_->isChecked()) return;
    // The steps are cleared first, so a missing or empty folder leaves no pages of the last
    // walkthrough behind.
    walkSteps_.clear();
    WalkHead->setText(Translate(caption));
    folder_ = FindWalkFolder(root_, name);
    if (!folder_.isEmpty())
        walkSteps_ = OrderWalkSteps(QDir(folder_).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name));
    // With no pages, the history is cleared so that Back cannot return to the last walkthrough.
    // The caption is HTML-escaped into a one-line notice, and both step buttons are disabled.
    if (walkSteps_.isEmpty()) {
        folder_.clear();
        walkStep_ = 1;
        WebWalk->clearHistory();
        WebWalk->setHtml(QStringLiteral("<p>%1</p>").arg(WalkNotInstalledText(Translate(caption)).toHtmlEscaped()));
        PanelWalkSteps->clear();
        btnWalkBack_->setEnabled(false);
        btnWalkNext_->setEnabled(false);
        return;
    }
    SetWalkStep(1);
}

void TFollowHelpPanel::SetWalkStep(int n) {
    // An out-of-range n is ignored. n counts from 1, while walkSteps_ counts from 0: with 5 pages,
    // SetWalkStep(5) shows walkSteps_[4], reads "Step 5 of 5" and disables Next.
    if (n < 1 || n > walkSteps_.size()) return;
    walkStep_ = n;
    ShowPage(QDir(folder_).filePath(walkSteps_[n - 1]));
    PanelWalkSteps->setText(Translate(QStringLiteral("Step")) + u' ' + QString::number(n) + u' ' +
                            Translate(QStringLiteral("of")) + u' ' + QString::number(walkSteps_.size()));
    btnWalkBack_->setEnabled(n > 1);
    btnWalkNext_->setEnabled(n < walkSteps_.size());
}

void TFollowHelpPanel::NextStep() {
    if (walkStep_ < walkSteps_.size()) SetWalkStep(walkStep_ + 1);
}

void TFollowHelpPanel::PreviousStep() {
    if (walkStep_ > 1) SetWalkStep(walkStep_ - 1);
}

void TFollowHelpPanel::ShowPage(const QString &file) {
    // Loaded as HTML whatever the file's extension.
    WebWalk->setSource(QUrl::fromLocalFile(file), QTextDocument::HtmlResource);
}

void TFollowHelpPanel::BrowserStep(bool forward) {
    // When the browser has nowhere to go that way, only the pressed action is disabled. A later
    // successful move enables both again.
    QAction *pressed = forward ? browserForward_ : browserBack_;
    if (forward ? !WebWalk->isForwardAvailable() : !WebWalk->isBackwardAvailable()) {
        pressed->setEnabled(false);
        return;
    }
    if (forward) WebWalk->forward();
    else WebWalk->backward();
    browserBack_->setEnabled(true);
    browserForward_->setEnabled(true);
}

void TFollowHelpPanel::WebWalkBeforeNavigate2(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https") {
        ShellOpen(url);
        return;
    }
    if (!scheme.isEmpty() && scheme != u"file") return; // mail, scripts and the like: not followed
    // Backslashes become slashes, so the last segment is found with either separator.
    QString path = url.path(QUrl::FullyDecoded);
    path.replace(u'\\', u'/');
    const QString name = path.section(u'/', -1);
    // An empty last segment is a link within the page shown, such as "#top": the page scrolls to
    // it and nothing is loaded.
    if (name.isEmpty()) {
        if (url.hasFragment()) WebWalk->scrollToAnchor(url.fragment(QUrl::FullyDecoded));
        return;
    }
    // A dot-less name is a walkthrough. "Entering account data" looks for folder
    // "Enteringaccountdata" under that heading, and the letter-case match finds
    // "EnteringAccountData".
    if (!name.contains(u'.')) {
        QString folder = name;
        folder.remove(u' ');
        FollowHelp(folder, name);
        return;
    }
    // A page: only one inside the program's folder is opened.
    const QUrl target = WebWalk->source().resolved(url);
    // The canonical path has ".." and symbolic links resolved and is empty for a missing file. The
    // root is the folder above root_, that is, the program folder.
    const QString file = QFileInfo(target.toLocalFile()).canonicalFilePath();
    const QString root = QFileInfo(QFileInfo(root_).absolutePath()).canonicalFilePath();
    // The added "/" keeps a sibling folder whose name merely begins with the root's name from
    // matching.
    if (file.isEmpty() || root.isEmpty() || !file.startsWith(root + u'/')) return;
    WebWalk->setSource(target, QTextDocument::HtmlResource);
}

QMenu *TFollowHelpPanel::MakeWalkthroughMenu(QWidget *parent) {
    auto *menu = new QMenu(QStringLiteral("Walkthroughs"), parent);
    menu->setObjectName(QStringLiteral("WalkthroughMenu"));
    for (const auto &[folder, caption] : kWalkthroughs) {
        QAction *a = menu->addAction(QString::fromLatin1(caption));
        a->setObjectName(QString::fromLatin1(folder));
        // The entry itself is captured, so the click hands over its folder (object name) and
        // heading (text); the panel is the connection's context.
        connect(a, &QAction::triggered, this, [this, a] { HowtousewalkthroughsClick(a); });
    }
    return menu;
}

void TFollowHelpPanel::HowtousewalkthroughsClick(const QAction *entry) {
    // This returns before ShowAll, so with "Follow me" up the panel does not open either.
    if (!entry || (followMe_ && !followMe_->isChecked())) return;
    FollowHelp(entry->objectName(), entry->text());
    ShowAll();
}

} // namespace kv::desktop
