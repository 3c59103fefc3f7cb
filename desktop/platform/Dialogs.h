#pragma once
// Message boxes and file/folder choice behind one interface. Windows ask
// Dialogs() and never open a QMessageBox or QFileDialog themselves, so a test
// can put a TScriptedDialogs in place (TScopedDialogs) and answer by code.
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

class QWidget;

namespace kv::desktop {

enum class TMsgKind { Information, Warning, Error, Question };

class TDialogs {
public:
    virtual ~TDialogs() = default;
    // Shows text and returns the button pressed (Cancel/Escape -> the escape button).
    virtual QMessageBox::StandardButton Message(QWidget *parent, const QString &title, const QString &text,
                                                TMsgKind kind, QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton) = 0;
    // Each returns "" (or an empty list) when the user cancels.
    virtual QString OpenFile(QWidget *parent, const QString &caption, const QString &dir, const QString &filter) = 0;
    virtual QStringList OpenFiles(QWidget *parent, const QString &caption, const QString &dir,
                                  const QString &filter) = 0;
    virtual QString SaveFile(QWidget *parent, const QString &caption, const QString &dir, const QString &filter) = 0;
    virtual QString Folder(QWidget *parent, const QString &caption, const QString &dir) = 0;
};

// The dialogs in use: the real ones unless a test put others in place.
TDialogs &Dialogs();
// Puts d in place (not owned); nullptr restores the real dialogs. Returns the previous one.
TDialogs *SetDialogs(TDialogs *d);

// Places dialog beside owner's window on its screen (right of it, else left
// of it, else below it) so that it covers none of it; where there is no room
// on any side, on the side that covers the least of it, kept on the screen.
// Sizes the dialog first.
void PlaceBeside(QWidget *dialog, const QWidget *owner);

// Shorthands over Dialogs().
void ShowMessage(const QString &text, QWidget *parent = nullptr);
void ShowError(const QString &text, QWidget *parent = nullptr);
void ShowWarning(const QString &text, QWidget *parent = nullptr);
// Yes/No question; true when Yes was pressed.
bool AskYesNo(const QString &text, QWidget *parent = nullptr,
              QMessageBox::StandardButton defaultButton = QMessageBox::Yes);

// The question before deleting the selected rows of a grid: with none
// selected, "There are no selected entries" (information) and false;
// otherwise the warning naming the count, true for OK.
bool ConfirmDeleteSelected(int count, QWidget *parent = nullptr);

// The real dialogs: QMessageBox and QFileDialog.
class TQtDialogs : public TDialogs {
public:
    QMessageBox::StandardButton Message(QWidget *parent, const QString &title, const QString &text, TMsgKind kind,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;
    QString OpenFile(QWidget *parent, const QString &caption, const QString &dir, const QString &filter) override;
    QStringList OpenFiles(QWidget *parent, const QString &caption, const QString &dir,
                          const QString &filter) override;
    QString SaveFile(QWidget *parent, const QString &caption, const QString &dir, const QString &filter) override;
    QString Folder(QWidget *parent, const QString &caption, const QString &dir) override;
};

// Answers from queues filled by a test, and a record of every question asked.
// An empty queue answers with the default button / "" (cancel).
class TScriptedDialogs : public TDialogs {
public:
    struct TAsked {
        QString what; // "message", "open", "opens", "save", "folder"
        QString title;
        QString text; // the message text, or the start folder of a file/folder dialog
        TMsgKind kind = TMsgKind::Information;
    };
    std::deque<QMessageBox::StandardButton> buttons;
    std::deque<QString> files;       // answers to OpenFile, SaveFile and Folder, in order
    std::deque<QStringList> fileLists; // answers to OpenFiles
    std::vector<TAsked> asked;

    QMessageBox::StandardButton Message(QWidget *parent, const QString &title, const QString &text, TMsgKind kind,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;
    QString OpenFile(QWidget *parent, const QString &caption, const QString &dir, const QString &filter) override;
    QStringList OpenFiles(QWidget *parent, const QString &caption, const QString &dir,
                          const QString &filter) override;
    QString SaveFile(QWidget *parent, const QString &caption, const QString &dir, const QString &filter) override;
    QString Folder(QWidget *parent, const QString &caption, const QString &dir) override;

    // The texts of the messages asked so far.
    QStringList Messages() const;

private:
    QString NextFile();
};

// Puts dialogs in place for its lifetime, restoring the previous ones after.
class TScopedDialogs {
public:
    explicit TScopedDialogs(TDialogs &d) : prev_(SetDialogs(&d)) {}
    ~TScopedDialogs() { SetDialogs(prev_); }
    TScopedDialogs(const TScopedDialogs &) = delete;
    TScopedDialogs &operator=(const TScopedDialogs &) = delete;

private:
    TDialogs *prev_;
};

} // namespace kv::desktop
