#pragma once
// The register's attachment panel: the files beside the data file, in a
// folder view that opens them (through the shell wrapper), adds a new
// document from a template and links files from elsewhere (a symbolic link,
// the shell's shortcut); it never deletes or renames anything.
#include <QWidget>
#include <functional>
#include <optional>

class QFileSystemModel;
class QListView;

namespace kv::desktop {

struct TNewDocType;

class TRegisterAttachments : public QWidget {
    Q_OBJECT
public:
    explicit TRegisterAttachments(QWidget *parent = nullptr);

    // SetAttachPath: the view's root becomes folder when it exists.
    void SetAttachPath(const QString &folder);
    QString RootFolder() const { return root_; }
    // The folder the view stands in (new documents and links go there).
    QString CurrentFolder() const;
    // Opens the chosen file (a folder: goes into it).
    void OpenSelected();
    // "Shortcut": a link in the current folder to each file chosen; returns the links made.
    QStringList AddShortcuts();
    // "New Document": the new-document window, then the new file opened.
    QString NewDocument();
    // The new-document window; tests replace it.
    std::function<std::optional<TNewDocType>(QWidget *parent)> ChooseDocumentType;

    QListView *View() const { return view_; }
    QFileSystemModel *Model() const { return model_; }

private:
    QFileSystemModel *model_;
    QListView *view_;
    QString root_;
};

} // namespace kv::desktop
