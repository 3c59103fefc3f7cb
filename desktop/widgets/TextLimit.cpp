#include "desktop/widgets/TextLimit.h"

#include "desktop/platform/Translation.h"

#include <QLineEdit>
#include <QString>
#include <QToolTip>

namespace kv::desktop {

namespace {
const char *const kLimit = "kvTextLimit";
const char *const kNotice = "kvTextCutNotice";
} // namespace

void SetTextLimit(QLineEdit *edit, int maxLength) {
    if (!edit) return;
    const bool watched = edit->property(kLimit).isValid();
    edit->setProperty(kLimit, maxLength);
    // The box's own limit would cut without a word: the check below cuts instead.
    edit->setMaxLength(32767);
    if (watched) return;
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString &typed) {
        const int limit = edit->property(kLimit).toInt();
        if (limit <= 0 || typed.size() <= limit) return;
        // What went in last ends at the cursor: its end is what does not fit.
        const int over = int(typed.size()) - limit;
        const int end = edit->cursorPosition();
        const int from = std::max(0, end - over);
        QString kept = typed;
        kept.remove(from, end - from);
        if (kept.size() > limit) kept.truncate(limit);
        edit->setText(kept);
        edit->setCursorPosition(std::min<int>(from, kept.size()));
        const QString notice =
            Translate(QStringLiteral("The text was cut to %1 characters: the field holds no more.")).arg(limit);
        edit->setProperty(kNotice, notice);
        QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())), notice, edit);
    });
}

QString TextCutNotice(const QLineEdit *edit) { return edit ? edit->property(kNotice).toString() : QString(); }

} // namespace kv::desktop
