#pragma once
// New documents by file type: the desktop's document templates (the XDG
// templates folder), each with the description and icon of its type from the
// shared MIME database.
#include <QDialog>
#include <QIcon>
#include <QList>
#include <optional>

class QTreeWidget;

namespace kv::desktop {

// One document type offered.
struct TNewDocType {
    QString Extension;    // with its leading dot
    QString Description;  // the type's description
    QString TemplatePath; // the template file the new document is made from
    int IconIndex = 0;    // in the dialog's image list; 0 = the default picture
};

// The templates folder: setting "TemplatesFolder" when not empty, otherwise
// XDG_TEMPLATES_DIR of the user's user-dirs.dirs, otherwise ~/Templates.
// Empty when that is the home folder itself (templates turned off).
QString TemplatesFolder();

// The templates of folder: one row per extension and description (the first
// file by name), for every file with an extension whose type, known by the
// extension alone, the MIME database describes; never shortcuts (".lnk",
// ".desktop"). The extension is the type's own suffix (".tar.gz"). Ordered
// by extension, then description. Icons are added to images (whose entry 0
// is the default picture). Empty for an empty folder name or a folder that
// does not exist; std::runtime_error when an existing folder cannot be read.
QList<TNewDocType> NewDocumentTypes(const QString &folder, QList<QIcon> *images = nullptr);

// Creates the new document in folder: the first of the names "New " +
// description + n + extension, for n = 0 ... 10000, that does not exist, as a
// copy of the template. Returns its path; empty when every name exists or the
// file cannot be written.
QString CreateNewDocument(const QString &folder, const TNewDocType &type);

class TfrmAddNewDoc : public QDialog {
    Q_OBJECT
public:
    // Lists the templates of templatesFolder (TemplatesFolder() when empty).
    // Never throws: a folder that cannot be read leaves the list empty and
    // error() says why.
    explicit TfrmAddNewDoc(QWidget *parent = nullptr, const QString &templatesFolder = QString());

    // Refills the list (the dialog does it once when it opens).
    void Button1Click();
    // The chosen row's type; none without a current row.
    std::optional<TNewDocType> selected() const;
    // Why the list could not be filled; empty when it was.
    QString error() const { return error_; }

    QTreeWidget *Listview = nullptr;
    QList<QIcon> images;

private:
    QString folder_;
    QList<TNewDocType> types_;
    QString error_;
};

// The document type the user chooses in the new-document window, over the
// templates folder; none when cancelled. A templates folder that is missing,
// turned off, empty or unreadable is said in a message box instead, and no
// window opens.
std::optional<TNewDocType> ChooseNewDocumentType(QWidget *parent = nullptr);

// The "New Document" command: asks for a type, creates the document in folder
// and opens it with its program. Returns the new file's path; empty when
// cancelled or nothing could be created. A templates folder that cannot be
// read, or holds no template, is said to the user instead.
QString NewDocument(const QString &folder, QWidget *parent = nullptr);

} // namespace kv::desktop
