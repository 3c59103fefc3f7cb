/*
 * Creates new data files from a template and links existing data folders, and provides the two
 * dialogs that drive this. CreateDataFile runs every check before it writes anything. It then
 * makes the folder, copies the template, stamps the version, aligns the locale and appends the
 * list row, and deletes the folder again if any of these steps fails. LinkDataFile needs a folder
 * that already holds DATA.FDB and lists it under the locale stored in that file. TfrmNewAddrBook
 * passes its Folder, name and locale to CreateDataFile and then has the manager reload and open
 * the result, setting NewFile for that one call only. TfrmAddrLinkBook calls LinkDataFile, reloads
 * the manager and records the name under Control/CurrentAddrBook.
 */
#include "desktop/dialogs/files/NewDataFile.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/dialogs/files/EditBudget.h"

#include "desktop/data/DataFileList.h"
#include "desktop/platform/DeskFuncs.h"
#include "desktop/dialogs/files/FileManager.h"
#include "desktop/platform/Version.h"
#include "DataFolder.h"
#include "KnownFolders.h"
#include "data/FuncsWeb.h"
#include "data/Funcs.h"
#include "data/DataFileLocale.h"
#include "data/UDataModMain.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kv::desktop {

namespace {

// Passes the text and the parent to ShowError in the order that function takes them; used only by
// the two dialogs below.
void ErrorBox(QWidget *parent, const QString &text) { ShowError(text, parent); }

} // namespace

// Returns an empty string on success, otherwise the first message that applies. The text checks
// come first, then the file-system checks, and only then does anything get written. Example:
// parent " C:/Data " and name "Home" give dataFolder "C:/Data/Home".
QString CreateDataFile(TDMMain &dmMain, const QString &parent, const QString &name, int localeId, QString *path) {
    const QString folder = parent.trimmed();
    if (folder.isEmpty()) return QStringLiteral("The folder is not filled in.");
    // Network paths are refused on the trimmed text, whether they are written with backslashes or
    // with forward slashes.
    if (folder.startsWith(QStringLiteral("\\\\")) || folder.startsWith(QStringLiteral("//")))
        return QStringLiteral("You cannot create a file on another machine");
    const QString n = name.trimmed();
    if (n.isEmpty()) return QStringLiteral("The File name is not filled in.");
    // Each if-with-initializer returns its helper's message when it is non-empty; an empty result
    // means the check passed. The checks at 49 and 51 follow the same pattern.
    if (const QString bad = BadDataFileName(n); !bad.isEmpty()) return bad;
    if (!QFileInfo(folder).isDir()) return QStringLiteral("The folder does not exist.");
    // The name is checked against the data files already listed before any folder is built for it.
    if (AddrBookExists(dmMain, n)) return QStringLiteral("The folder already exists.");
    if (const QString clash = SyncCopyNameClash(n); !clash.isEmpty()) return clash;
    // cleanPath drops a doubled separator, so "C:/Data/" + "/" + "Home" becomes "C:/Data/Home".
    const QString dataFolder = QDir::cleanPath(folder + u'/' + n);
    if (const QString tooLong = SiteTooLong(n, dataFolder); !tooLong.isEmpty()) return tooLong;
    // A folder left behind by a removed link holds another data file: never
    // stamp it current or touch its categories.
    if (QFileInfo::exists(dataFolder))
        return QStringLiteral("A folder of that name exists already:\r") + dataFolder +
               QStringLiteral("\r\rLink to it, or choose another name.");

    // The parent was checked as an existing directory above, so only the last level is new here. A
    // false result returns before anything is copied.
    if (!QDir().mkpath(dataFolder)) return QStringLiteral("Error: could not create ") + dataFolder;
    // The folder is new: on any failure from here it goes again.
    QString error;
    // Helper failures and thrown exceptions both end up in error, so the new folder is removed at
    // a single point below.
    try {
        const QString templ = GetAppPath(QStringLiteral("Data"));
        kv::db::ensureTemplateFolder(templ);
        // Because of short-circuiting, DATA.FDB is looked for only after the copy reports success.
        // A copy that succeeds but leaves no DATA.FDB still counts as a failure.
        if (!CopyAllFiles(templ, dataFolder, true) || !QFileInfo::exists(dataFolder + QStringLiteral("/DATA.FDB")))
            error = QStringLiteral("Error: could not copy the template files into ") + dataFolder;
        else {
            // The stamp and the locale are written before AppendSite, so the file is complete
            // before it is added to the list.
            kv::db::writeVersionStamp(dataFolder, ProgramVersion());
            // The file's own locale and the list's copy, together.
            AlignDataFileLocaleAt(dataFolder + QStringLiteral("/DATA.FDB"), localeId);
            // If AppendSite throws, the catch fills error and the folder, already stamped, is
            // still removed.
            AppendSite(dmMain, n, dataFolder, localeId);
        }
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (!error.isEmpty()) {
        // The result of removeRecursively is not checked, so the caller always receives the
        // original error text.
        QDir(dataFolder).removeRecursively();
        return error;
    }
    // path is written only on success; on any error the caller's variable keeps its previous
    // value.
    if (path) *path = dataFolder;
    return {};
}

// A fixed subfolder of the documents folder, used as the starting folder of the link dialog's
// Browse.
QString DataFilesFolder() { return GetMyDocumentsFolder() + QStringLiteral("/Kestrova/Addrbooks"); }

// Nothing is copied: the folder is listed in place. AddBackSlash adds a trailing separator so that
// f + "DATA.FDB" is the database path, e.g. "D:/Books/sales" becomes "D:/Books/sales/" and then
// "D:/Books/sales/DATA.FDB".
QString LinkDataFile(TDMMain &dmMain, const QString &name, const QString &folder, QString *path) {
    const QString f = AddBackSlash(folder.trimmed());
    if (!QFile::exists(f + QStringLiteral("DATA.FDB")))
        return QStringLiteral("This folder does not contain a valid address book.");
    if (f.isEmpty()) return QStringLiteral("The folder is not filled in.");
    if (name.trimmed().isEmpty()) return QStringLiteral("The File name is not filled in.");
    if (!QFileInfo(f).isDir()) return QStringLiteral("The folder does not exist.");
    // A synced-copy path is refused with its own explanation instead of being listed.
    if (IsSyncCopyPath(f)) return SyncCopyNotOpenedText(f);
    if (const QString tooLong = SiteTooLong(name, f); !tooLong.isEmpty()) return tooLong;
    // Listed in the locale the file keeps (the list's default when it names none).
    AppendSite(dmMain, name, f, DataFileOwnLocaleAt(f + QStringLiteral("DATA.FDB")));
    // As in CreateDataFile, *path is set only after the row has been added.
    if (path) *path = f;
    return {};
}

// Builds the dialog top to bottom. The signals are connected before the default locale is
// selected, so the selection at the end fills the country and language labels through the same
// handler.
TfrmNewAddrBook::TfrmNewAddrBook(TfrmOpenAddr &manager, QWidget *parent) : QDialog(parent), manager_(manager) {
    setWindowTitle(QStringLiteral("New budget"));
    auto *l = new QVBoxLayout(this);
    l->addWidget(new QLabel(QStringLiteral("Create a file")));
    l->addWidget(new QLabel(QStringLiteral("Name your new file")));
    Bookname = new QLineEdit;
    l->addWidget(Bookname);
    l->addWidget(new QLabel(QStringLiteral("A file is a collection of accounts,  categories and a budget that goes with it")));
    l->addWidget(new QLabel(QStringLiteral("Select start categories to populate your file with")));
    personal = new QRadioButton(QStringLiteral("Personal / family"));
    business = new QRadioButton(QStringLiteral("Business"));
    personal->setChecked(true);
    l->addWidget(personal);
    l->addWidget(business);
    l->addWidget(new QLabel(QStringLiteral("Locale ID")));
    locale = NewLocaleLookup(LocaleList(manager_.dmMain()));
    l->addWidget(locale);
    country_ = new QLabel;
    language_ = new QLabel;
    l->addWidget(country_);
    l->addWidget(language_);
    auto *b = new QHBoxLayout;
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    btnOK = new QPushButton(QStringLiteral("Create"));
    btnOK->setDefault(true);
    b->addWidget(cancel);
    b->addWidget(btnOK);
    l->addLayout(b);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The OK and locale handlers run through RunGuarded with this dialog; the name handler only
    // toggles the button and is called directly.
    connect(btnOK, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btnOKClick(); }); });
    connect(Bookname, &QLineEdit::textChanged, this, [this] { FoldernamePropertiesChange(); });
    connect(locale, &QComboBox::currentIndexChanged, this,
            [this] { RunGuarded(this, [this] { LocalePropertiesChange(); }); });
    SetLanguage(this);
    // If the list has an item with data 1033, that item is selected; otherwise findData gives -1
    // and the selection is cleared, which the locale handler then turns into the 2048 entry.
    locale->setCurrentIndex(locale->findData(1033));
    // Called explicitly as well, because setCurrentIndex emits no signal when the index is already
    // the one requested.
    RunGuarded(this, [this] { LocalePropertiesChange(); });
    // The name box starts empty, so Create starts disabled.
    FoldernamePropertiesChange();
}

void TfrmNewAddrBook::FoldernamePropertiesChange() {
    // A name of spaces only, such as "  ", leaves Create disabled.
    btnOK->setEnabled(!Bookname->text().trimmed().isEmpty());
}

// No selection, and item data that is 0 or not an integer, both give 2048. Example: index -1 gives
// id 0, which gives 2048.
int TfrmNewAddrBook::chosenLocale() const {
    const int id = locale->currentIndex() >= 0 ? locale->currentData().toInt() : 0;
    return id == 0 ? 2048 : id;
}

void TfrmNewAddrBook::LocalePropertiesChange() {
    // With nothing selected, the 2048 entry is chosen if it exists. That selection emits
    // currentIndexChanged and runs this handler again with a valid index, so this call returns
    // without filling the labels. Without a 2048 entry both labels are cleared.
    if (locale->currentIndex() < 0) {
        const int neutral = locale->findData(2048);
        if (neutral >= 0) {
            locale->setCurrentIndex(neutral); // runs this handler again
            return;
        }
    }
    const int i = locale->currentIndex();
    const QAbstractItemModel *m = locale->model();
    // The lookup model's column 2 fills the country label and column 1 fills the language label.
    country_->setText(i >= 0 ? m->index(i, 2).data().toString() : QString());
    language_->setText(i >= 0 ? m->index(i, 1).data().toString() : QString());
}

// Folder is never set by this dialog. If the caller leaves it empty, CreateDataFile returns "The
// folder is not filled in."
void TfrmNewAddrBook::btnOKClick() {
    const int id = chosenLocale();
    const QString name = Bookname->text().trimmed();
    QString path;
    if (const QString err = CreateDataFile(manager_.dmMain(), Folder, name, id, &path); !err.isEmpty()) {
        ErrorBox(this, err);
        return;
    }
    // Without its own row current, NowOpenIt would open (and strip the
    // categories of) another data file.
    if (!manager_.Reload(name, path)) {
        ErrorBox(this, QStringLiteral("Could not open ") + name);
        return;
    }
    // NewFile is true only while NowOpenIt runs and is reset before the dialog closes.
    manager_.NewFile = true;
    // The start category is "business" when that button is checked, otherwise "personal", which is
    // checked by default.
    manager_.StartCategory = business->isChecked() ? QStringLiteral("business") : QStringLiteral("personal");
    manager_.NowOpenIt();
    manager_.NewFile = false;
    accept();
}

// OK is never disabled here; every check happens in LinkDataFile when it is clicked.
TfrmAddrLinkBook::TfrmAddrLinkBook(TfrmOpenAddr &manager, QWidget *parent) : QDialog(parent), manager_(manager) {
    setWindowTitle(QStringLiteral("Link to a file"));
    auto *l = new QVBoxLayout(this);
    l->addWidget(new QLabel(QStringLiteral("Name for the file link")));
    Bookname = new QLineEdit;
    Bookname->setPlaceholderText(QStringLiteral("Example: sales"));
    l->addWidget(Bookname);
    l->addWidget(new QLabel(QStringLiteral("Folder name that contains the file")));
    auto *row = new QHBoxLayout;
    Foldername = new QLineEdit;
    Foldername->setPlaceholderText(QStringLiteral("Example: \\\\My1stComputer\\test"));
    auto *browse = new QPushButton(QStringLiteral("Browse"));
    row->addWidget(Foldername);
    row->addWidget(browse);
    l->addLayout(row);
    auto *b = new QHBoxLayout;
    auto *okb = new QPushButton(QStringLiteral("OK"));
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    b->addWidget(okb);
    b->addWidget(cancel);
    l->addLayout(b);
    connect(browse, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { RzButton1Click(); }); });
    connect(okb, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { RzButton2Click(); }); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    setMinimumWidth(520); // a data folder's path fits
    SetLanguage(this);
}

// Browse starts in DataFilesFolder. A cancelled dialog returns empty and changes nothing. A chosen
// "D:/Books/sales" fills the name "sales", but only when the name box is blank.
void TfrmAddrLinkBook::RzButton1Click() {
    const QString chosen =
        Dialogs().Folder(this, QStringLiteral("Browse for folder"), DataFilesFolder());
    if (chosen.isEmpty()) return;
    Foldername->setText(chosen);
    if (Bookname->text().trimmed().isEmpty()) Bookname->setText(QDir(chosen).dirName());
}

// The raw box texts are passed on; LinkDataFile trims the folder itself.
void TfrmAddrLinkBook::RzButton2Click() {
    QString path;
    if (const QString err = LinkDataFile(manager_.dmMain(), Bookname->text(), Foldername->text(), &path);
        !err.isEmpty()) {
        ErrorBox(this, err);
        return;
    }
    // LinkedPath is set before accept so the caller can read it after exec returns.
    LinkedPath = path;
    // Reload and the registry entry both receive the trimmed name, so "  sales " is stored as
    // "sales".
    manager_.Reload(Bookname->text().trimmed(), path);
    SetRegString(QStringLiteral("Control"), QStringLiteral("CurrentAddrBook"), Bookname->text().trimmed());
    accept();
}

} // namespace kv::desktop
