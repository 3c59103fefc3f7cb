/*
 * Routes every message box and file or folder choice through one replaceable TDialogs, and places
 * dialogs beside their owner window. Dialogs() returns the object put in place by SetDialogs, or
 * else one shared TQtDialogs. TQtDialogs shows real QMessageBox and QFileDialog windows.
 * TScriptedDialogs answers from queues and records each question asked. The shorthand functions
 * build their texts here and always pass ProgramName() as the title.
 */
#include "desktop/platform/Dialogs.h"
#include "desktop/platform/ScreenPlace.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "desktop/platform/Translation.h"
#include "desktop/platform/Version.h"

#include <QFileDialog>

namespace kv::desktop {

namespace {
// The dialogs a test put in place; null means the real ones are used.
TDialogs *g_current = nullptr;

// Built on first use and shared by every caller while no replacement is set.
TQtDialogs &QtDialogs() {
    static TQtDialogs d;
    return d;
}
} // namespace

TDialogs &Dialogs() { return g_current ? *g_current : QtDialogs(); }

// Returning the previous object lets TScopedDialogs nest and restore in reverse order.
TDialogs *SetDialogs(TDialogs *d) {
    TDialogs *prev = g_current;
    g_current = d;
    return prev;
}

void PlaceBeside(QWidget *dialog, const QWidget *owner) {
    if (!dialog || !owner) return;
    dialog->adjustSize();
    const QRect o = owner->window()->frameGeometry();
    const QScreen *screen = owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    // Without any screen, an area three times the owner's size from its top left stands in, so the
    // placement below still has bounds.
    const QRect area = screen ? screen->availableGeometry() : QRect(o.topLeft(), o.size() * 3);
    // Before the first showing the frame is no larger than the widget, so the larger of the two is
    // used.
    const QSize d = dialog->frameGeometry().size().expandedTo(dialog->size());
    // The owner's top edge is clamped so that a dialog beside the owner starts level with it but
    // does not run off the bottom; left is used the same way for the candidate below.
    const int top = std::clamp(o.top(), area.top(), std::max(area.top(), area.bottom() - d.height()));
    const int left = std::clamp(o.left(), area.left(), std::max(area.left(), area.right() - d.width()));
    const QRect candidates[] = {
        QRect(QPoint(o.right() + 1, top), d),
        QRect(QPoint(o.left() - d.width(), top), d),
        QRect(QPoint(left, o.bottom() + 1), d),
    };
    // The first side with room; where none has, the side (kept on the
    // screen) that covers the least of the owner.
    QRect best;
    qint64 bestCover = -1;
    // Candidates are tried in order: right, left, below. For example, an owner spanning x 100..599
    // on a 1920-wide area with a 300-wide dialog gives a right candidate at x 600..899, which
    // fits, so the dialog goes there.
    for (QRect r : candidates) {
        if (area.contains(r)) {
            dialog->move(r.topLeft());
            return;
        }
        // A candidate that does not fit is shifted into the area; area.right() - width + 1 is the
        // last left edge at which it still fits.
        r.moveLeft(std::clamp(r.left(), area.left(), std::max(area.left(), area.right() - r.width() + 1)));
        r.moveTop(std::clamp(r.top(), area.top(), std::max(area.top(), area.bottom() - r.height() + 1)));
        const QRect cover = r.intersected(o);
        // The area is computed in 64 bits, so a large width times height does not overflow int.
        const qint64 covered = qint64(cover.width()) * cover.height();
        // Strictly less, so on a tie the earlier side in the order right, left, below is kept.
        if (bestCover < 0 || covered < bestCover) {
            best = r;
            bestCover = covered;
        }
    }
    // PlaceOnScreen also shrinks the dialog if it is larger than the area.
    PlaceOnScreen(dialog, best.topLeft());
}

void ShowMessage(const QString &text, QWidget *parent) {
    Dialogs().Message(parent, ProgramName(), text, TMsgKind::Information, QMessageBox::Ok, QMessageBox::Ok);
}

void ShowError(const QString &text, QWidget *parent) {
    Dialogs().Message(parent, ProgramName(), text, TMsgKind::Error, QMessageBox::Ok, QMessageBox::Ok);
}

void ShowWarning(const QString &text, QWidget *parent) {
    Dialogs().Message(parent, ProgramName(), text, TMsgKind::Warning, QMessageBox::Ok, QMessageBox::Ok);
}

bool ConfirmDeleteSelected(int count, QWidget *parent) {
    // A count of zero or less only informs the user and never asks.
    if (count <= 0) {
        ShowMessage(QStringLiteral("There are no selected entries"), parent);
        return false;
    }
    // With a count of 3, the first line reads "Accepting this option will delete 3 entries". The
    // lines are separated by "\r", and an empty line comes before the question.
    const QString text = QStringLiteral("Accepting this option will delete") + u' ' + QString::number(count) + u' ' +
                         QStringLiteral("entries") + u'\r' + QStringLiteral("and all data associated with them") +
                         QStringLiteral("\r\r") + QStringLiteral("Delete selected entries?") + QStringLiteral("\r\n");
    // OK is the default, and only OK returns true; Cancel or Escape returns false.
    return Dialogs().Message(parent, ProgramName(), text, TMsgKind::Warning, QMessageBox::Ok | QMessageBox::Cancel,
                             QMessageBox::Ok) == QMessageBox::Ok;
}

bool AskYesNo(const QString &text, QWidget *parent, QMessageBox::StandardButton defaultButton) {
    return Dialogs().Message(parent, ProgramName(), text, TMsgKind::Question, QMessageBox::Yes | QMessageBox::No,
                             defaultButton) == QMessageBox::Yes;
}

QMessageBox::StandardButton TQtDialogs::Message(QWidget *parent, const QString &title, const QString &text,
                                                TMsgKind kind, QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton) {
    QMessageBox::Icon icon = QMessageBox::Information;
    // Error maps to the Critical icon; the other kinds map to the icon of the same name.
    switch (kind) {
    case TMsgKind::Information: icon = QMessageBox::Information; break;
    case TMsgKind::Warning: icon = QMessageBox::Warning; break;
    case TMsgKind::Error: icon = QMessageBox::Critical; break;
    case TMsgKind::Question: icon = QMessageBox::Question; break;
    }
    // The text line by line in the language in force, also where it names
    // what it is about.
    QMessageBox box(icon, title, TranslateMessage(text), buttons, parent);
    // A message names accounts, files and payees as they are.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    TranslateComponent(&box); // the text and buttons, in the language in force
    // Because only standard buttons are added, exec() returns the pressed button's value, hence
    // the cast.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString TQtDialogs::OpenFile(QWidget *parent, const QString &caption, const QString &dir, const QString &filter) {
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QStringList TQtDialogs::OpenFiles(QWidget *parent, const QString &caption, const QString &dir,
                                  const QString &filter) {
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
}

QString TQtDialogs::SaveFile(QWidget *parent, const QString &caption, const QString &dir, const QString &filter) {
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString TQtDialogs::Folder(QWidget *parent, const QString &caption, const QString &dir) {
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

// Here buttons names the member queue; the parameter for the offered buttons is unnamed and
// ignored.
QMessageBox::StandardButton TScriptedDialogs::Message(QWidget *, const QString &title, const QString &text,
                                                      TMsgKind kind, QMessageBox::StandardButtons,
                                                      QMessageBox::StandardButton defaultButton) {
    asked.push_back({QStringLiteral("message"), title, text, kind});
    // An empty queue acts as if the user accepted the default button.
    if (buttons.empty()) return defaultButton;
    QMessageBox::StandardButton b = buttons.front();
    buttons.pop_front();
    return b;
}

// OpenFile, SaveFile and Folder share this one queue, so they take its answers in the order they
// are called.
QString TScriptedDialogs::NextFile() {
    if (files.empty()) return QString();
    QString f = files.front();
    files.pop_front();
    return f;
}

QString TScriptedDialogs::OpenFile(QWidget *, const QString &caption, const QString &dir, const QString &) {
    asked.push_back({QStringLiteral("open"), caption, dir});
    return NextFile();
}

QStringList TScriptedDialogs::OpenFiles(QWidget *, const QString &caption, const QString &dir, const QString &) {
    asked.push_back({QStringLiteral("opens"), caption, dir});
    // OpenFiles takes its answers from a separate queue of lists; an empty queue gives an empty
    // list, as a cancel would.
    if (fileLists.empty()) return {};
    QStringList l = fileLists.front();
    fileLists.pop_front();
    return l;
}

QString TScriptedDialogs::SaveFile(QWidget *, const QString &caption, const QString &dir, const QString &) {
    asked.push_back({QStringLiteral("save"), caption, dir});
    return NextFile();
}

QString TScriptedDialogs::Folder(QWidget *, const QString &caption, const QString &dir) {
    asked.push_back({QStringLiteral("folder"), caption, dir});
    return NextFile();
}

// Only the entries recorded by Message are returned, in the order they were asked.
QStringList TScriptedDialogs::Messages() const {
    QStringList out;
    for (const auto &a : asked)
        if (a.what == QLatin1String("message")) out << a.text;
    return out;
}

} // namespace kv::desktop
