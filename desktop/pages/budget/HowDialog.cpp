/*
 * Fills a dialog owned by the caller with a vertical layout whose widgets it parents: a bold
 * heading 1.3 times the font size, one word-wrapped label per line, and an OK box wired to accept.
 * It then sizes the dialog 460 pixels wide and centres it.
 */
#include "desktop/pages/budget/HowDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace kv::desktop {

void BuildHowDialog(QDialog &dialog, const QString &caption, const QString &heading, const QStringList &lines) {
    dialog.setWindowTitle(caption);
    auto *l = new QVBoxLayout(&dialog);
    auto *head = new QLabel(heading, &dialog);
    head->setObjectName(QStringLiteral("Heading"));
    head->setTextFormat(Qt::PlainText);
    QFont f = head->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    head->setFont(f);
    l->addWidget(head);
    for (const QString &line : lines) {
        auto *t = new QLabel(line, &dialog);
        t->setWordWrap(true);
        // Plain text, so a character such as < in a line shows as typed and is not read as markup.
        t->setTextFormat(Qt::PlainText);
        l->addWidget(t);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    l->addWidget(buttons);
    dialog.resize(460, dialog.sizeHint().height());
    // With no primary screen, the dialog keeps its position.
    if (const QScreen *s = QGuiApplication::primaryScreen()) {
        QRect r = dialog.frameGeometry();
        r.moveCenter(s->availableGeometry().center());
        dialog.move(r.topLeft());
    }
}

} // namespace kv::desktop
