/*
 * Finds the desktop's document templates and makes new documents from them. TemplatesFolder picks
 * the folder from the setting, the XDG user-dirs file or ~/Templates. NewDocumentTypes turns the
 * readable files there into rows, each holding an extension, a MIME description, a template path
 * and an index into an icon list. CreateNewDocument copies a row's template under the first free
 * "New …" name. TfrmAddNewDoc lists the rows with entry 0 of its icon list as the default file
 * icon; ChooseNewDocumentType and NewDocument chain the folder, the dialog, the copy and the
 * opening of the file.
 */
#include "desktop/dialogs/documents/UAddNewDoc.h"
#include "desktop/platform/Shell.h"
#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Dialogs.h"
#include "Settings.h"
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMimeDatabase>
#include <QPushButton>
#include <QStyle>
#include <QTextStream>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace kv::desktop {

namespace {

// XDG_TEMPLATES_DIR of the user-dirs.dirs file; empty when not set there.
QString xdgTemplatesDir() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config");
    QFile f(config + QStringLiteral("/user-dirs.dirs"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (!line.startsWith(QLatin1String("XDG_TEMPLATES_DIR="))) continue;
        // Only the first XDG_TEMPLATES_DIR line is used; its value is the rest of the line after
        // the equals sign.
        QString value = line.mid(int(qstrlen("XDG_TEMPLATES_DIR=")));
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"')) value = value.mid(1, value.size() - 2);
        // "$HOME" is five characters long, so "$HOME/Templates" becomes the home path followed by
        // "/Templates". A relative value is taken from the home folder.
        if (value.startsWith(QLatin1String("$HOME"))) value = QDir::homePath() + value.mid(5);
        else if (!QDir::isAbsolutePath(value)) value = QDir::homePath() + u'/' + value;
        return value;
    }
    return {};
}

bool isShortcut(const QString &extension) {
    return extension.compare(QLatin1String(".lnk"), Qt::CaseInsensitive) == 0 ||
           extension.compare(QLatin1String(".desktop"), Qt::CaseInsensitive) == 0;
}

// The icon of a type: its own, else its generic one, else none.
QIcon typeIcon(const QMimeType &mime) {
    QIcon icon = QIcon::fromTheme(mime.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(mime.genericIconName());
    return icon;
}

// The extension of a template file as its type knows it: the longest of the
// type's suffixes the name ends with (".tar.gz", not ".gz"); otherwise the
// text after the last dot.
QString extensionOf(const QFileInfo &fi, const QMimeType &mime) {
    const QString name = fi.fileName();
    QString best;
    // A suffix counts only when it is longer than the best so far and the name has at least one
    // character before its dot. For "a.tar.gz" with suffixes "tar.gz" and "gz", "tar.gz" wins.
    for (const QString &suffix : mime.suffixes())
        if (suffix.size() > best.size() && name.size() > suffix.size() + 1 &&
            name.endsWith(u'.' + suffix, Qt::CaseInsensitive))
            best = suffix;
    // name.right keeps the file's own spelling, so "A.TXT" gives ".TXT". A name that no suffix
    // matches falls back to the text after the last dot.
    return u'.' + (best.isEmpty() ? fi.suffix() : name.right(best.size()));
}

// A description as part of a file name: no folder separators.
QString fileNamePart(QString text) {
    // Slashes of either kind become dashes and NUL characters become spaces: "A/B" becomes "A-B",
    // so a description cannot reach into another folder.
    text.replace(u'/', u'-').replace(u'\\', u'-').replace(QChar(0), u' ');
    return text;
}

} // namespace

QString TemplatesFolder() {
    QString folder = kv::platform::setting(QStringLiteral("TemplatesFolder"));
    if (folder.trimmed().isEmpty()) folder = xdgTemplatesDir();
    if (folder.trimmed().isEmpty()) folder = QDir::homePath() + QStringLiteral("/Templates");
    folder = QDir::cleanPath(folder);
    // A setting or XDG value that names the home folder itself turns templates off; "$HOME/", for
    // example, becomes the home path after cleanPath. Callers test for the empty result.
    if (folder == QDir::cleanPath(QDir::homePath())) return {};
    return folder;
}

QList<TNewDocType> NewDocumentTypes(const QString &folder, QList<QIcon> *images) {
    QList<TNewDocType> types;
    if (folder.isEmpty()) return types;
    const QDir dir(folder);
    if (!dir.exists()) return types; // the usual case on a new account: no templates
    if (!dir.isReadable())
        throw std::runtime_error(
            QStringLiteral("The templates folder %1 cannot be read").arg(QDir::toNativeSeparators(folder)).toStdString());
    const QMimeDatabase mimes;
    // Name order is what makes "the first template by name" hold for the duplicate check below.
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    QList<QMimeType> typeOf;
    for (const QFileInfo &fi : files) {
        if (fi.suffix().isEmpty()) continue;
        // The type is the one of the name's extension: an extension the
        // database does not know is no type, whatever the file holds.
        const QMimeType mime = mimes.mimeTypeForFile(fi, QMimeDatabase::MatchExtension);
        // Unknown extensions give the default type (application/octet-stream) and are dropped, as
        // are types with an empty description.
        if (!mime.isValid() || mime.isDefault() || mime.comment().trimmed().isEmpty()) continue;
        const QString extension = extensionOf(fi, mime);
        if (isShortcut(extension)) continue;
        // One row per extension and description: the first template by name.
        const bool listed = std::any_of(types.cbegin(), types.cend(), [&](const TNewDocType &t) {
            // Extensions match without regard to case and descriptions match exactly. Of two files
            // ending ".txt" and ".TXT" with the same description, the later one adds no row.
            return t.Extension.compare(extension, Qt::CaseInsensitive) == 0 && t.Description == mime.comment();
        });
        if (listed) continue;
        TNewDocType t;
        t.Extension = extension;
        t.Description = mime.comment();
        t.TemplatePath = fi.absoluteFilePath();
        types.append(t);
        // typeOf stays parallel to types so the sorted pass can still find each row's MIME type
        // for its icon.
        typeOf.append(mime);
    }
    QList<int> order(types.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorting indexes rather than rows keeps types and typeOf aligned, and stable_sort leaves rows
    // that compare equal in file-name order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int e = types[a].Extension.compare(types[b].Extension, Qt::CaseInsensitive);
        if (e != 0) return e < 0;
        return types[a].Description.compare(types[b].Description, Qt::CaseInsensitive) < 0;
    });
    QList<TNewDocType> sorted;
    for (int i : order) {
        TNewDocType t = types[i];
        // Icons are appended in sorted order, so each IconIndex points past the entries the caller
        // already put in images. A row with no themed icon keeps IconIndex 0.
        if (images) {
            const QIcon icon = typeIcon(typeOf[i]);
            if (!icon.isNull()) {
                images->append(icon);
                t.IconIndex = int(images->size()) - 1;
            }
        }
        sorted.append(t);
    }
    return sorted;
}

QString CreateNewDocument(const QString &folder, const TNewDocType &type) {
    const QString base = folder + QStringLiteral("/New ") + fileNamePart(type.Description);
    for (int n = 0; n <= 10000; ++n) {
        // Description "Text document" and extension ".txt" give ".../New Text document0.txt", then
        // "...1.txt" and so on, for at most 10001 names.
        const QString name = base + QString::number(n) + fileNamePart(type.Extension);
        if (QFileInfo::exists(name)) continue;
        // QFile::copy never replaces a file: a name taken meanwhile is skipped.
        if (QFile::copy(type.TemplatePath, name)) {
            // The copy is made read-write for its owner and readable by group and others, whatever
            // the template's own permissions are.
            QFile(name).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
            return name;
        }
        // A failed copy onto a name that still does not exist is not a name clash, so later names
        // would fail the same way and the search stops.
        if (!QFileInfo::exists(name)) return {};
    }
    return {};
}

TfrmAddNewDoc::TfrmAddNewDoc(QWidget *parent, const QString &templatesFolder)
    : QDialog(parent), folder_(templatesFolder.isEmpty() ? TemplatesFolder() : templatesFolder) {
    setWindowTitle(QStringLiteral("New document"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Creates a document of the selected type in the current folder."), this));
    Listview = new QTreeWidget(this);
    Listview->setColumnCount(2);
    Listview->setHeaderHidden(true);
    Listview->setRootIsDecorated(false);
    Listview->setIconSize(QSize(16, 16));
    Listview->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    layout->addWidget(Listview);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    connect(Listview, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *, int) { accept(); });
    SetLanguage(this);
    // Fills the list before the dialog is shown, so ChooseNewDocumentType can check the row count
    // before exec.
    Button1Click();
    resize(420, 360);
}

void TfrmAddNewDoc::Button1Click() {
    Listview->clear();
    images.clear();
    // The default file icon goes in first so that entry 0 exists before NewDocumentTypes appends
    // the type icons after it.
    images.append(style()->standardIcon(QStyle::SP_FileIcon));
    types_.clear();
    error_.clear();
    try {
        types_ = NewDocumentTypes(folder_, &images);
    } catch (const std::exception &e) {
        error_ = QString::fromUtf8(e.what()); // the list stays empty
    }
    for (int i = 0; i < types_.size(); ++i) {
        auto *item = new QTreeWidgetItem(Listview, QStringList{types_[i].Description, types_[i].Extension});
        item->setIcon(0, images.value(types_[i].IconIndex));
        // Each row stores its index in types_, which selected() reads back.
        item->setData(0, Qt::UserRole, i);
    }
    if (Listview->topLevelItemCount() > 0) Listview->setCurrentItem(Listview->topLevelItem(0));
}

std::optional<TNewDocType> TfrmAddNewDoc::selected() const {
    const QTreeWidgetItem *item = Listview->currentItem();
    if (!item) return std::nullopt;
    const int i = item->data(0, Qt::UserRole).toInt();
    if (i < 0 || i >= types_.size()) return std::nullopt;
    return types_[i];
}

std::optional<TNewDocType> ChooseNewDocumentType(QWidget *parent) {
    const QString templates = TemplatesFolder();
    TfrmAddNewDoc dlg(parent, templates);
    if (dlg.Listview->topLevelItemCount() == 0) {
        const QString shown = QDir::toNativeSeparators(templates);
        // The first case that holds picks the message: a read error from the dialog, then no
        // folder, then a path that is not a directory, then a folder with no usable template.
        if (!dlg.error().isEmpty()) ShowError(dlg.error(), parent);
        else if (templates.isEmpty())
            ShowMessage(QStringLiteral("There are no document templates: the templates folder is turned off"), parent);
        else if (!QFileInfo(templates).isDir())
            ShowMessage(QStringLiteral("There are no document templates: the templates folder %1 does not exist").arg(shown),
                        parent);
        else ShowMessage(QStringLiteral("There are no document templates in %1").arg(shown), parent);
        return std::nullopt;
    }
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.selected();
}

QString NewDocument(const QString &folder, QWidget *parent) {
    const std::optional<TNewDocType> type = ChooseNewDocumentType(parent);
    if (!type) return {};
    const QString path = CreateNewDocument(folder, *type);
    // Only a created file is opened. An empty path means cancelled or not created and is returned
    // as it is.
    if (!path.isEmpty()) ShellOpen(path);
    return path;
}

} // namespace kv::desktop
