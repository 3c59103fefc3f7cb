/*
 * Shows the folder given by SetAttachPath as icons of a read-only file model. Open or a
 * double-click enters a folder or hands a file to the shell. Shortcut places symbolic links to
 * chosen files in the folder being shown. New Document creates a document of a chosen type there
 * and opens it. Until a valid folder is set, the buttons do nothing.
 */
#include "desktop/pages/register/RegisterAttachments.h"

#include "desktop/dialogs/documents/UAddNewDoc.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/platform/Shell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::desktop {

TRegisterAttachments::TRegisterAttachments(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AttachmentPanel"));
    model_ = new QFileSystemModel(this);
    model_->setReadOnly(true); // no rename, no drop, no delete
    view_ = new QListView(this);
    view_->setObjectName(QStringLiteral("cxShellListView1"));
    view_->setModel(model_);
    view_->setViewMode(QListView::IconMode);
    view_->setResizeMode(QListView::Adjust);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(view_, &QListView::doubleClicked, this, [this] { OpenSelected(); });

    // The default asks the user for a type. An empty function makes NewDocument return at once.
    ChooseDocumentType = [](QWidget *parent) { return ChooseNewDocumentType(parent); };
    auto *bar = new QHBoxLayout;
    auto button = [this, bar](const char *name, const char *caption, auto slot) {
        auto *b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, this, slot);
        bar->addWidget(b);
    };
    button("btnOpenAttachment", "Open", [this] { OpenSelected(); });
    button("btnNewDocument", "New Document", [this] { NewDocument(); });
    button("btnShortcut", "Shortcut", [this] { AddShortcuts(); });
    bar->addStretch();
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addLayout(bar);
    l->addWidget(view_, 1);
}

void TRegisterAttachments::SetAttachPath(const QString &folder) {
    // An empty path, or one that is not a folder, is ignored and the previous folder stays.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
    root_ = QDir(folder).absolutePath();
    view_->setRootIndex(model_->setRootPath(root_));
}

QString TRegisterAttachments::CurrentFolder() const {
    // The folder browsed into by Open, or the set folder when the view's root maps to no path.
    const QString at = model_->filePath(view_->rootIndex());
    return at.isEmpty() ? root_ : at;
}

void TRegisterAttachments::OpenSelected() {
    const QModelIndex i = view_->currentIndex();
    if (!i.isValid()) return;
    if (model_->isDir(i)) {
        view_->setRootIndex(i);
        return;
    }
    ShellOpen(model_->filePath(i));
}

QStringList TRegisterAttachments::AddShortcuts() {
    QStringList made;
    const QString folder = CurrentFolder();
    if (folder.isEmpty()) return made;
    for (const QString &file : Dialogs().OpenFiles(this, QStringLiteral("Shortcut"), QDir::homePath(), QString())) {
        const QFileInfo target(file);
        // On a clash a counter goes before the suffix: with report.pdf present, report (1).pdf,
        // then report (2).pdf. isSymLink also catches a dangling link, which exists() reports as
        // absent.
        QString link = folder + u'/' + target.fileName();
        // An existing name is never replaced.
        for (int n = 1; QFileInfo(link).exists() || QFileInfo(link).isSymLink(); ++n)
            link = folder + u'/' + target.completeBaseName() + QStringLiteral(" (%1)").arg(n) +
                   (target.suffix().isEmpty() ? QString() : u'.' + target.suffix());
        // A link that cannot be made is left out of the returned list without a message.
        if (QFile::link(target.absoluteFilePath(), link)) made << link;
    }
    return made;
}

QString TRegisterAttachments::NewDocument() {
    const QString folder = CurrentFolder();
    if (folder.isEmpty() || !ChooseDocumentType) return {};
    const auto type = ChooseDocumentType(this);
    // Cancelling the choice returns empty. The document is opened only when a path came back.
    if (!type) return {};
    const QString path = CreateNewDocument(folder, *type);
    if (!path.isEmpty()) ShellOpen(path);
    return path;
}

} // namespace kv::desktop
