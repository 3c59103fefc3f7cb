/*
 * Runs the file-selection dialog over the QSITE list of data files. The constructor builds two
 * stacked pages, a welcome page for an empty list and a grid page, then fills rows_ through Reload
 * and picks the page with SelectTab. Each button handler runs inside RunGuarded, so an exception
 * becomes an error box. Open goes through NowOpenIt, which sets busy_ and disables the buttons,
 * and then openCurrent. openCurrent resolves the folder, checks its version stamp with
 * UpdatedVersion (which can offer Upgraded through the converter), opens the data module with
 * QSITE positioned on the chosen row, and records opened_ before accepting. ChooseDataFile runs
 * the dialog and returns opened_.
 */
#include "desktop/dialogs/files/FileManager.h"
#include "desktop/data/DeskDatamod.h"
#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Translation.h"
#include "desktop/dialogs/users/Logon.h"
#include "desktop/platform/DeskSettings.h"
#include "desktop/data/UDMUser.h"
#include "desktop/widgets/WindowServices.h"
#include "desktop/platform/Dialogs.h"

#include "desktop/data/DataFileList.h"
#include "desktop/dialogs/files/NewDataFile.h"
#include "desktop/platform/Version.h"
#include "DataFolder.h"
#include "IniFile.h"
#include "KnownFolders.h"
#include "Settings.h"
#include "data/Datamod.h"
#include "data/Funcs.h"
#include "data/ProfileVersion.h"
#include "data/UDataModMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kv::desktop {

namespace {

// The message boxes of the file manager.
QMessageBox::StandardButton Message(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok) {
    // Maps the Qt icon to the message kind of the shared Dialogs service. Any other icon, NoIcon
    // included, shows as Information.
    const TMsgKind kind = icon == QMessageBox::Critical   ? TMsgKind::Error
                          : icon == QMessageBox::Warning  ? TMsgKind::Warning
                          : icon == QMessageBox::Question ? TMsgKind::Question
                                                          : TMsgKind::Information;
    // The title is always the program name, and NoButton is passed as the default button.
    return Dialogs().Message(parent, ProgramName(), text, kind, buttons, QMessageBox::NoButton);
}

// Strips only trailing whitespace, so leading blanks still count when Reload compares names. For
// example, "Home  " becomes "Home", but " Home" stays as it is.
QString trimRight(const QString &s) {
    int n = s.size();
    while (n > 0 && s.at(n - 1).isSpace()) --n;
    return s.left(n);
}

// Accepts a UNC-style path in either slash form, such as \\server\share or //server/share.
// openCurrent has already turned backslashes into slashes before UpdatedVersion calls this.
bool isNetworkPath(const QString &p) {
    return p.startsWith(QStringLiteral("\\\\")) || p.startsWith(QStringLiteral("//"));
}

// The ini file name is appended directly, so folder must already end with a separator. The default
// "0.0" stands for "no stamp", which UpdatedVersion shows as "(Unknown)".
QString stampOf(const QString &folder) {
    return platform::IniFile(folder + QStringLiteral("Kestrova.ini"))
        .ReadString(QStringLiteral("Address Book Version"), QStringLiteral("Version"), QStringLiteral("0.0"));
}

// The hourglass, taken off once, at the latest when the scope ends.
struct WaitCursor {
    // Tracks whether the override cursor is still pushed, so off and the destructor together
    // restore it exactly once.
    bool on = true;
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { off(); }
    // Called early so that a message box shows the normal pointer; the later destructor call then
    // does nothing.
    void off() {
        if (on) QApplication::restoreOverrideCursor();
        on = false;
    }
};

// Sets a flag for the scope; an exception clears it too.
struct FlagScope {
    // A reference to the caller's flag (busy_ here), so the flag must outlive this scope.
    bool &flag;
    explicit FlagScope(bool &f) : flag(f) { flag = true; }
    // Clears the flag instead of restoring its earlier value. NowOpenIt creates one only after
    // checking that busy_ was false.
    ~FlagScope() { flag = false; }
};

// The converter's exit status for a data file open elsewhere.
constexpr int kConverterInUse = 3;

} // namespace

// Only std::exception and its subclasses are caught. The message text is read as UTF-8.
void RunGuarded(QWidget *parent, const std::function<void()> &handler) {
    try {
        handler();
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), parent);
    }
}

QString ConverterProgram() {
    return platform::setting(QStringLiteral("ConverterProgram"),
                             platform::programFolder() + QStringLiteral("/ormbridge"));
}

// Builds both pages before connecting the signals, then reads the list and picks the page.
// lastName_, the name stored at the last successful open, becomes the current row when it is
// found; otherwise the first row does.
TfrmOpenAddr::TfrmOpenAddr(::TDMMain &dmMain, TDM &dm, QWidget *mainWindow, TFileDialogHost host)
    : QDialog(mainWindow), dmMain_(dmMain), dm_(dm), mainWindow_(mainWindow), host_(host) {
    setWindowTitle(QStringLiteral("Kes-Trova: File Setup and Selection"));
    lastName_ = GetRegString(QStringLiteral("Control"), QStringLiteral("CurrentAddrBook"), QString());

    pages_ = new QStackedWidget(this);
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(pages_);

    // Page 0: no files yet.
    auto *p0 = new QWidget;
    auto *l0 = new QVBoxLayout(p0);
    l0->addWidget(new QLabel(QStringLiteral("Welcome to Kes-Trova")));
    l0->addWidget(new QLabel(QStringLiteral(
        "There are no files yet, so to start off, click the Create button to create a new file")));
    l0->addWidget(new QLabel(QStringLiteral("If you already have a Kes-Trova file, click on the Link button to link to it")));
    status_[0] = new QLabel;
    status_[0]->setTextFormat(Qt::PlainText);
    status_[0]->hide();
    l0->addWidget(status_[0]);
    auto *b0 = new QHBoxLayout;
    auto *cancel0 = new QPushButton(QStringLiteral("Cancel"));
    // btnCreate0_ is kept so SelectTab can move the default button and the focus between this
    // page's Create and the list's Open.
    auto *create0 = btnCreate0_ = new QPushButton(QStringLiteral("Create"));
    auto *link0 = new QPushButton(QStringLiteral("Link"));
    create0->setDefault(true);
    b0->addWidget(cancel0);
    b0->addWidget(create0);
    b0->addWidget(link0);
    l0->addLayout(b0);
    pages_->addWidget(p0);

    // Page 1: the list.
    auto *p1 = new QWidget;
    auto *l1 = new QVBoxLayout(p1);
    l1->addWidget(new QLabel(QStringLiteral("Manage Files")));
    l1->addWidget(new QLabel(QStringLiteral("Please select the file to open and click on Open")));
    // Column 0 holds the path-exists mark and column 1 the file name; column 0's header is left
    // blank.
    grid_ = new QTableWidget(0, 2);
    grid_->setHorizontalHeaderLabels({QString(), Translate(QStringLiteral("Existing budgets"))});
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells are never edited in place, so a double click opens the file instead of starting an
    // edit.
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the list for the buttons; the arrow keys choose the file.
    grid_->setTabKeyNavigation(false);
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->verticalHeader()->hide();
    l1->addWidget(grid_);
    emptyText_ = new QLabel(QStringLiteral("There are no files available - To start you have to create a file by "
                                           "clicking on  \"Create \""));
    // The object name lets a style sheet address this label.
    emptyText_->setObjectName(QStringLiteral("emptyGridText"));
    emptyText_->hide();
    l1->addWidget(emptyText_);
    pathLabel_ = new QLabel;
    pathLabel_->setTextFormat(Qt::PlainText);
    l1->addWidget(pathLabel_);
    status_[1] = new QLabel;
    status_[1]->setTextFormat(Qt::PlainText);
    status_[1]->hide();
    l1->addWidget(status_[1]);
    auto *b1 = new QHBoxLayout;
    auto *create1 = new QPushButton(QStringLiteral("Create"));
    auto *cancel1 = new QPushButton(QStringLiteral("Cancel"));
    btnRemove_ = new QPushButton(QStringLiteral("Delete"));
    btnOpen_ = new QPushButton(QStringLiteral("Open"));
    auto *link1 = new QPushButton(QStringLiteral("Link"));
    btnOpen_->setDefault(true);
    for (auto *b : {create1, cancel1, btnRemove_, btnOpen_, link1}) b1->addWidget(b);
    l1->addLayout(b1);
    pages_->addWidget(p1);

    // No exception leaves a handler: it is shown and the dialog stays open.
    const auto guarded = [this](void (TfrmOpenAddr::*handler)()) {
        return [this, handler] { RunGuarded(this, [this, handler] { (this->*handler)(); }); };
    };
    for (auto *b : {cancel0, cancel1}) connect(b, &QPushButton::clicked, this, guarded(&TfrmOpenAddr::btnCancelClick));
    for (auto *b : {create0, create1}) connect(b, &QPushButton::clicked, this, guarded(&TfrmOpenAddr::btnNewClick));
    for (auto *b : {link0, link1}) connect(b, &QPushButton::clicked, this, guarded(&TfrmOpenAddr::btnLinkClick));
    connect(btnRemove_, &QPushButton::clicked, this, guarded(&TfrmOpenAddr::btnRemoveClick));
    connect(btnOpen_, &QPushButton::clicked, this, guarded(&TfrmOpenAddr::btnOpenClick));
    // A double click takes the same path as the Open button, including the empty-name check.
    connect(grid_, &QTableWidget::cellDoubleClicked, this, guarded(&TfrmOpenAddr::btnOpenClick));
    // Only the row argument is used. During Reload the signal blocker suppresses this signal,
    // which is why Reload sets the label, the buttons and the count itself.
    connect(grid_, &QTableWidget::currentCellChanged, this, [this](int row) {
        pathLabel_->setText(row >= 0 && row < rows_.size() ? rows_.at(row).path : QString());
        SetButtonStates();
        ShowCount();
    });
    // The filter refreshes the status-bar count when the mouse enters the grid and handles Return
    // or Enter on it.
    grid_->installEventFilter(this);

    // The skin's look, and the main window's status-bar counts for the list.
    // The window colour goes with the skin's text colours, so that every text
    // stays readable on it (a dark skin has light texts). The colours are the
    // skin's as the application holds them: the main window's own follow
    // them only once it is shown, which at the program's start it is not.
    if (mainWindow_ && host_.Services) {
        QPalette look = palette();
        const QPalette main = QApplication::palette(this);
        // Copies eight roles in all three colour groups from the application palette into this
        // dialog's own palette, so disabled widgets also follow the skin.
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            for (const QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText, QPalette::Text,
                                                   QPalette::Base, QPalette::AlternateBase, QPalette::Button,
                                                   QPalette::ButtonText, QPalette::PlaceholderText})
                look.setColor(group, role, main.color(group, role));
        setPalette(look);
        host_.Services->SetGridDefaultColors(grid_);
    }

    SetLanguage(this);
    // Reload queries the global database directly, so it is opened here when it is not yet
    // connected.
    if (!dmMain_.IBDatabase1.connected()) dmMain_.OpenTables();
    Reload(lastName_);
    // Called after Reload so that the page shown follows whether any row exists.
    SelectTab();
}

TfrmOpenAddr::~TfrmOpenAddr() = default;

// Rebuilds rows_ and the grid from scratch. The signal blocker keeps currentCellChanged quiet
// while the rows are replaced, so the label, buttons and count are set at the end instead.
bool TfrmOpenAddr::Reload(const QString &name, const QString &path) {
    rows_.clear();
    for (const auto &r : dmMain_.IBDatabase1.rows(
             QStringLiteral("SELECT NAME, PATHNAME, ABSFOLDER, PATHEXISTS FROM QSITE")))
        rows_.append({r.at(0).toString(), r.at(1).toString(), r.at(2).toString(), r.at(3).toInt()});
    const QSignalBlocker block(grid_);
    grid_->setRowCount(rows_.size());
    int found = -1;
    // An empty name means no match is sought, and the first row becomes current.
    const QString want = trimRight(name).toUpper();
    for (int i = 0; i < rows_.size(); ++i) {
        auto *check = new QTableWidgetItem(rows_.at(i).pathExists == 1 ? QStringLiteral("\u2713") : QString());
        grid_->setItem(i, 0, check);
        grid_->setItem(i, 1, new QTableWidgetItem(rows_.at(i).name));
        // Names match when they are equal after dropping trailing blanks and upper-casing; for
        // example, "home  " matches "HOME".
        if (want.isEmpty() || trimRight(rows_.at(i).name).toUpper() != want) continue;
        // Without a path, the first matching row wins. With a path, each later match with the same
        // PATHNAME replaces the earlier one, so the last such row in the query's order is chosen.
        if (path.isNull()) {
            if (found < 0) found = i;
        } else if (rows_.at(i).path == path) {
            found = i;
        }
    }
    // With no match this falls back to row 0, or to -1 on an empty list; for example, 3 rows and
    // no match give row 0.
    const int row = found >= 0 ? found : (rows_.isEmpty() ? -1 : 0);
    grid_->setCurrentCell(row, 1);
    emptyText_->setVisible(rows_.isEmpty());
    pathLabel_->setText(row >= 0 ? rows_.at(row).path : QString());
    SetButtonStates();
    ShowCount();
    // Reports whether a named match was found, not whether any row is current.
    return found >= 0;
}

int TfrmOpenAddr::currentRow() const { return grid_->currentRow(); }
int TfrmOpenAddr::rowCount() const { return rows_.size(); }
QString TfrmOpenAddr::currentName() const {
    const int r = currentRow();
    // An out-of-range or missing current row gives a null name, which btnOpenClick reports as no
    // file selected.
    return r >= 0 && r < rows_.size() ? rows_.at(r).name : QString();
}

// Does nothing without host services, for example when the dialog runs without a main window.
void TfrmOpenAddr::ShowCount() {
    if (host_.Services)
        host_.Services->ShowSelectedCount(grid_, this, QStringLiteral("Database"));
}

bool TfrmOpenAddr::eventFilter(QObject *watched, QEvent *event) {
    // Enter here is the mouse entering the grid, not the Enter key.
    if (watched == grid_ && event->type() == QEvent::Enter) ShowCount();
    // Return on the list opens the file chosen, as "Open" does.
    if (watched == grid_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Only an unmodified Return or Enter is taken, with the keypad flag allowed. With Shift or
        // Ctrl held, the key passes on to the grid.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
            !(static_cast<QKeyEvent *>(event)->modifiers() & ~Qt::KeypadModifier)) {
            if (btnOpen_->isEnabled()) btnOpen_->click();
            // The key is consumed even when Open is disabled, so it never reaches the grid or the
            // dialog.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmOpenAddr::SetButtonStates() {
    // Both buttons need a current row. Reload on an empty list sets row -1, which disables them.
    const bool any = !rows_.isEmpty() && currentRow() >= 0;
    btnOpen_->setEnabled(any);
    btnRemove_->setEnabled(any);
}

void TfrmOpenAddr::SelectTab() {
    const bool list = !rows_.isEmpty();
    // Index 0 is the welcome page and index 1 is the list.
    pages_->setCurrentIndex(list ? 1 : 0);
    // Return presses the shown page's default button: "Create" on the empty
    // page, "Open" on the list (where the focus starts on the list).
    btnCreate0_->setDefault(!list);
    btnOpen_->setDefault(list);
    if (list) grid_->setFocus();
    else btnCreate0_->setFocus();
}

void TfrmOpenAddr::SetStatus(const QString &text) {
    // status_ holds one label per page, so the text goes to the page now shown.
    QLabel *l = status_[pages_->currentIndex()];
    l->setText(text);
    l->show();
    // repaint and processEvents make the text visible at once while the caller blocks on the
    // converter. processEvents can also deliver clicks, which is why NowOpenIt disables the
    // buttons and reject checks busy_.
    l->repaint();
    QApplication::processEvents();
}

void TfrmOpenAddr::HideStatus() {
    for (QLabel *l : status_) l->hide();
}

void TfrmOpenAddr::btnOpenClick() {
    // A blank or all-space name counts as no selection.
    if (currentName().trimmed().isEmpty()) {
        Message(this, QMessageBox::Critical, QStringLiteral("No File selected"));
        return;
    }
    NowOpenIt();
}

void TfrmOpenAddr::btnRemoveClick() {
    const int r = currentRow();
    if (r >= 0 && r < rows_.size()) {
        // Copied before the delete, because Reload clears rows_.
        const Row row = rows_.at(r);
        const QString text = QStringLiteral("Are you sure you want to delete the link to the file\r") + row.name +
                             QStringLiteral("?\r\rNote: This will NOT delete the file itself");
        if (Message(this, QMessageBox::Warning, text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok) {
            // Only this list row goes (one of identical duplicates); the
            // folder and its files stay.
            dmMain_.IBDatabase1.execute(
                QStringLiteral("DELETE FROM QSITE WHERE NAME IS NOT DISTINCT FROM ? AND PATHNAME IS NOT DISTINCT FROM ? "
                               "ROWS 1"),
                {row.name, row.path});
            // TableQsite reads the same QSITE table, so it is refreshed when open to drop the
            // removed row.
            if (dmMain_.TableQsite.active()) dmMain_.TableQsite.refresh();
            Reload();
        }
    }
    // Runs whether or not the user confirmed, so the dialog switches to the welcome page once the
    // last row is gone.
    SetButtonStates();
    SelectTab();
}

void TfrmOpenAddr::btnCancelClick() { reject(); }

// While busy_ is set the close is silently ignored; the dialog stays open and the open continues.
void TfrmOpenAddr::reject() {
    // A file being opened (or upgraded) is finished first.
    if (!busy_) QDialog::reject();
}

void TfrmOpenAddr::NowOpenIt() {
    // Guards against re-entry, since processEvents in SetStatus can deliver another Open click or
    // Return while a file opens.
    if (busy_) return;
    const int r = currentRow();
    if (r < 0 || r >= rows_.size()) return;
    FlagScope busy(busy_);
    // While a file opens (and an upgrade runs) no other button acts.
    QList<QPushButton *> buttons;
    // Only the buttons enabled now are disabled and later re-enabled, so any that were already
    // disabled stay disabled.
    for (QPushButton *b : findChildren<QPushButton *>())
        if (b->isEnabled()) buttons << b;
    for (QPushButton *b : buttons) b->setEnabled(false);
    // The guard runs at every exit and is destroyed before the FlagScope. SetButtonStates then
    // sets Open and Delete again from the current row.
    const auto enable = qScopeGuard([this, &buttons] {
        for (QPushButton *b : buttons) b->setEnabled(true);
        SetButtonStates();
    });
    // openCurrent reports its expected failures itself; this catch handles whatever else is
    // thrown.
    try {
        openCurrent(r);
    } catch (const std::exception &e) {
        // What the steps did not report themselves reaches the user here; the
        // dialog stays usable.
        Message(this, QMessageBox::Critical, QString::fromUtf8(e.what()));
    }
}

void TfrmOpenAddr::openCurrent(int r) {
    WaitCursor cursor;
    const Row row = rows_.at(r);
    // The trailing separator from AddBackSlash is what stampOf and the DATA.FDB checks append to.
    QString folder = AddBackSlash(row.path);
    // Resolves a path relative to the program folder. For example, ".\data\Home\" becomes
    // "<program folder>/data/Home/" after the slash replacement below.
    if (folder.startsWith(QStringLiteral(".\\")) || folder.startsWith(QStringLiteral("./")))
        folder = platform::programFolder() + u'/' + folder.mid(2);
    folder.replace(u'\\', u'/');

    // A sync copy is opened by the sync alone.
    if (IsSyncCopyPath(folder)) {
        cursor.off();
        Message(this, QMessageBox::Critical, SyncCopyNotOpenedText(folder));
        return;
    }
    // The current data file is closed before the version check, so an upgrade never finds it held
    // open by this module.
    dm_.CloseTables();
    // The hourglass is removed before UpdatedVersion, whose questions and messages need the normal
    // pointer.
    cursor.off();
    if (!UpdatedVersion(folder)) return;
    // Re-reads the list after a possible upgrade and moves the current row back to this name. With
    // no path given, the first row of that name is picked.
    Reload(row.name);

    const QString database = GetDataRemote(folder, row.absFolder);
    WaitCursor opening;
    try {
        dm_.CloseTables();
        dm_.DataFilePath = database;
        WriteAbsPath(GetRemotePath(database));
        // The main window's SetLocaleId (run by OpenTables) reads the locale of
        // the current QSITE row: the one being opened.
        kv::db::Table &site = dmMain_.TableQsite;
        if (site.active())
            site.refresh();
        else
            site.open();
        // Locates by name and path together, so that among rows sharing a name it lands on the row
        // the user chose.
        site.locate(QStringList{QStringLiteral("NAME"), QStringLiteral("PATHNAME")}, QVariantList{row.name, row.path});
        // Must follow the locate, because OpenTables applies the locale from QSITE's current row.
        dm_.OpenTables();
        const QString name = row.name.trimmed();
        if (mainWindow_)
            mainWindow_->setWindowTitle(QStringLiteral("Kes-Trova [") + name + QStringLiteral(": ") + database +
                                        u']');
        SetRegString(QStringLiteral("Control"), QStringLiteral("CurrentAddrBook"), name);
        // opened_ is set only after every step above has succeeded, and it is what ChooseDataFile
        // returns.
        opened_ = OpenedDataFile{name, folder, database};
    } catch (const std::exception &) {
        opening.off();
        // The folder, then a second try on its DATA.FDB directly; the dialog
        // stays open either way.
        Message(this, QMessageBox::NoIcon, GetDataPath(folder));
        dm_.DataFilePath = folder;
        try {
            dm_.OpenTables();
        } catch (const std::exception &e) {
            Message(this, QMessageBox::Critical, QString::fromUtf8(e.what()));
            return;
        }
        // Even a successful retry ends here with an error and no accept; opened_ stays unset and
        // the dialog remains open.
        Message(this, QMessageBox::Critical, QStringLiteral("Could not open File."));
        return;
    }

    // Runs only after a successful open, and the flag is cleared so that a later open keeps all
    // categories.
    if (NewFile) {
        // A data file just made from the template keeps the starter categories
        // of the chosen set only.
        const QString other = StartCategory == QStringLiteral("personal") ? QStringLiteral("business")
                                                                          : QStringLiteral("personal");
        // The category table is closed while rows are deleted under it, then reopened and moved to
        // its first row.
        dm_.TableCategory.close();
        dm_.IBDatabase1.execute(QStringLiteral("DELETE FROM CATEGORY WHERE BUDGETTYPE = ?"), {other});
        // Rows a new file never had are no deletions for the sync to carry.
        if (dm_.IBDatabase1.hasTable(QStringLiteral("SYNCDELETED")))
            dm_.IBDatabase1.execute(QStringLiteral("DELETE FROM SYNCDELETED"));
        dm_.OpenTable(dm_.TableCategory);
        dm_.TableCategory.first();
        NewFile = false;
    }
    accept();
}

// Returns true only when the stamp matches this build, or, for a local file, after the user agreed
// and the upgrade succeeded. Each refusal has already shown its own message.
bool TfrmOpenAddr::UpdatedVersion(const QString &folder) {
    const QString p = ProgramVersion();
    const QString v = stampOf(folder);
    const QString shown = v == QStringLiteral("0.0") ? QStringLiteral("(Unknown)") : v;
    // An exact text match skips the numeric comparison entirely.
    if (v == p) return true;
    // All four numbers are compared, not only a*500+b: a stamp written by a
    // later build with the same first two numbers is newer and refused, never
    // "upgraded" downwards by this build.
    int cmp = 0;
    try {
        // A negative result means the file is newer than this program, and a positive one that it
        // is older. If the comparison throws, its message is shown and the open is refused.
        cmp = CompareVersions(p, v);
    } catch (const std::exception &e) {
        Message(this, QMessageBox::Critical, QString::fromUtf8(e.what()));
        return false;
    }
    // Different text with equal numbers opens without an upgrade.
    if (cmp == 0) return true;
    if (cmp < 0) {
        Message(this, QMessageBox::Information,
                QStringLiteral("You cannot open this File because of different versions\r\r"
                               "Please upgrade Kes-Trova for this computer\r"
                               "The version of your Kes-Trova is ") +
                    p + QStringLiteral("\rbut the version of the File is newer at ") + shown +
                    QStringLiteral("\r\rYou need to have them both the same"));
        return false;
    }
    // Only a local folder is upgraded here; for a network folder the user is told to upgrade it on
    // the server.
    if (!isNetworkPath(folder)) {
        // Either data file form counts as present.
        if (!QFile::exists(folder + QStringLiteral("DATA.FDB")) && !QFile::exists(folder + QStringLiteral("ADDRBOOK.DBF"))) {
            Message(this, QMessageBox::Critical, QStringLiteral("A valid File does not exist in this directory"));
            return false;
        }
        const QString ask =
            QStringLiteral("The version of the File you want to open is ") + shown +
            QStringLiteral("\rThe version of the Kes-Trova Program that you are running is ") + p +
            QStringLiteral("\rThese 2 versions need to be the same\r\rKes-Trova can upgrade the File to version ") + p +
            QStringLiteral("\rwhich will allow you to open it with this version of Kes-Trova\r\r"
                           "Do you want to upgrade the File to the new version?");
        if (Message(this, QMessageBox::Question, ask, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok)
            return Upgraded(folder);
        Message(this, QMessageBox::NoIcon, QStringLiteral("Update aborted"));
        return false;
    }
    // Takes the server name from the network path: after the two leading slashes, up to the next
    // slash or backslash. For example, "//srv/share/Home/" gives "srv", and with no further
    // separator the whole rest is used.
    const QString rest = folder.mid(2);
    const QString server = rest.left(rest.indexOf(QRegularExpression(QStringLiteral("[\\\\/]"))));
    Message(this, QMessageBox::Information,
            QStringLiteral("You cannot open this File because of different versions\r\rPlease go to computer\r\r") +
                server + QStringLiteral("\r\rand open the File from there with Version ") + p +
                QStringLiteral("\rThat will automatically upgrade the File from\rVersion ") + shown +
                QStringLiteral(" to ") + p + QStringLiteral("\r\rand then you can reopen it from here"));
    return false;
}

bool TfrmOpenAddr::Upgraded(const QString &folder) {
    SetStatus(QStringLiteral("Preparing for upgrade...Please wait"));
    // cleanPath drops the trailing slash, so the converter's arguments and the pooled-connection
    // key each get exactly one separator before their suffix.
    const QString dataFolder = QDir::cleanPath(folder);
    // Nothing of this process may hold the data file open while it is replaced.
    kv::db::Connection::releasePooled(dataFolder + QStringLiteral("/DATA.FDB"));

    WaitCursor cursor;
    SetStatus(QStringLiteral("Please wait...preparing file..."));
    // The converter names each table as it starts on it.
    TExecWait how;
    // Each line the converter prints becomes the status text, shown at once.
    how.OnLine = [this](const QString &line) { SetStatus(line); };
    SetStatus(QStringLiteral("Upgrade started..."));
    // The converter gets the data folder and a second path formed from it with a suffix.
    const bool ran = ExecAndWait(ConverterProgram(), {dataFolder, dataFolder + QStringLiteral("xox")}, how);
    // A negative exit code is taken to mean the converter did not exit normally.
    const bool exited = ran && how.ExitCode >= 0;
    // Success needs both exit code 0 and a stamp now equal to this build's. A converter that exits
    // cleanly without restamping still counts as failed.
    const bool ok = exited && how.ExitCode == 0 && stampOf(folder) == ProgramVersion();
    cursor.off();
    HideStatus();
    // The in-use status is told apart from other failures and gets its own advice.
    if (exited && how.ExitCode == kConverterInUse) {
        Message(this, QMessageBox::Critical,
                QStringLiteral("Someone is busy on the File\r"
                               "or another application (e.g. Windows Explorer) is open\r"
                               "and browsing the directory which contains the File\r\r"
                               "It cannot be upgraded at this time\r\r"
                               "Please close the File (possibly open on another computer) or\r"
                               "close the application that is browsing the directory\r"
                               "and try again"));
        return false;
    }
    if (!ok) {
        // If the converter never started, its start error is shown instead of its error output.
        const QString why = ran ? how.Errors : how.StartError;
        Message(this, QMessageBox::Critical,
                QStringLiteral("The File could not be upgraded\r\r") + why +
                    QStringLiteral("\r\rThe File has been left as it was"));
        return false;
    }
    Message(this, QMessageBox::Information, QStringLiteral("The File has been upgraded"));
    return true;
}

// Stamps the current row's folder, with a trailing separator added; does nothing without a current
// row.
void TfrmOpenAddr::WriteVersion() {
    const int r = currentRow();
    if (r < 0 || r >= rows_.size()) return;
    kv::db::writeVersionStamp(AddBackSlash(rows_.at(r).path), ProgramVersion());
}

void TfrmOpenAddr::btnNewClick() {
    // The creation dialog receives this dialog, through which it can reach the list and the
    // opening.
    TfrmNewAddrBook dlg(*this, this);
    dlg.setWindowTitle(QStringLiteral("New File"));
    dlg.Folder = DataFilesFolder();
    PlaceBeside(&dlg, this);
    // Acceptance alone is not enough: opened_ must also be set, meaning the new file was opened
    // through this dialog.
    if (dlg.exec() == QDialog::Accepted && opened_) {
        Message(this, QMessageBox::Information,
                QStringLiteral("A new File has been created\rAn Administrator user has been added\r\r"
                               "The user name is admin\rThe password is ") +
                    AdminInitialPassword() +
                    QStringLiteral("\r\rPlease remember this because you will need it to login"));
        accept();
    }
    // Runs on every outcome, so the list page appears if the creation added a row.
    SetButtonStates();
    SelectTab();
}

void TfrmOpenAddr::btnLinkClick() {
    TfrmAddrLinkBook dlg(*this, this);
    dlg.setWindowTitle(QStringLiteral("Link to existing File"));
    dlg.Foldername->setText(DataFilesFolder());
    PlaceBeside(&dlg, this);
    if (dlg.exec() == QDialog::Accepted) {
        // The new row, not an older one of the same name.
        Reload(dlg.Bookname->text().trimmed(), dlg.LinkedPath);
        SelectTab();
        // A successful open accepts the dialog. The user list is reloaded after the attempt,
        // whether or not the open succeeded.
        NowOpenIt();
        if (host_.Users) host_.Users->LoadUsers();
    }
    SetButtonStates();
    SelectTab();
}

// The file's path comes from GetAppPath, as it does for the restore.
void SaveSitesToIni(::TDMMain &dmMain) { WriteSitesCsv(dmMain, GetAppPath(QStringLiteral("Sites.csv"))); }

void RestoreSitesFromIni(::TDMMain &dmMain, QWidget *parent) {
    // No box appears when no line was skipped.
    const SitesRestore r = ReadSitesCsv(dmMain, GetAppPath(QStringLiteral("Sites.csv")));
    if (r.skipped > 0)
        Message(parent, QMessageBox::Warning,
                QString::number(r.skipped) +
                    QStringLiteral(" line(s) of Sites.csv could not be restored: a name and a folder are needed"));
}

std::optional<OpenedDataFile> ChooseDataFile(::TDMMain &dmMain, TDM &dm, QWidget *mainWindow, TFileDialogHost host) {
    TfrmOpenAddr dlg(dmMain, dm, mainWindow, host);
    // A cancel returns none; an accepted dialog returns opened_ as it stands.
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.opened();
}

} // namespace kv::desktop
