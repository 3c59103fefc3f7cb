#include "desktop/platform/AccessKeys.h"

#include "desktop/platform/Translation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSet>

namespace kv::desktop {

namespace {

// A control that takes a key, with the reader and writer of its caption.
struct TCaptioned {
    QWidget *w;
    QString (*get)(const QWidget *);
    void (*set)(QWidget *, const QString &);
};

const char *const kNoKeyKey = "kvNeedsNoAccessKey";

// Decided when the button is first keyed: a button that only has the focus
// is the default for as long as it has it.
bool NeedsNone(QAbstractButton *b) {
    const QVariant kept = b->property(kNoKeyKey);
    if (kept.isValid()) return kept.toBool();
    bool none = false;
    if (auto *p = qobject_cast<const QPushButton *>(b); p && p->isDefault() && !p->hasFocus()) none = true;
    // A button box's cancel is Escape's; its OK is Return's.
    if (auto *box = qobject_cast<const QDialogButtonBox *>(b->parentWidget())) {
        const auto standard = box->standardButton(b);
        if (standard == QDialogButtonBox::Ok || standard == QDialogButtonBox::Cancel) none = true;
        if (box->buttonRole(b) == QDialogButtonBox::RejectRole) none = true;
    }
    b->setProperty(kNoKeyKey, none);
    return none;
}

bool Captioned(QWidget *w, TCaptioned &c) {
    if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        if (b->text().isEmpty() || NeedsNone(b)) return false;
        c = {w, [](const QWidget *x) { return static_cast<const QAbstractButton *>(x)->text(); },
             [](QWidget *x, const QString &t) { static_cast<QAbstractButton *>(x)->setText(t); }};
        return true;
    }
    if (auto *l = qobject_cast<QLabel *>(w)) {
        if (!l->buddy() || l->text().isEmpty() || l->textFormat() == Qt::RichText ||
            (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text())))
            return false;
        c = {w, [](const QWidget *x) { return static_cast<const QLabel *>(x)->text(); },
             [](QWidget *x, const QString &t) { static_cast<QLabel *>(x)->setText(t); }};
        return true;
    }
    if (auto *g = qobject_cast<QGroupBox *>(w)) {
        if (!g->isCheckable() || g->title().isEmpty()) return false;
        c = {w, [](const QWidget *x) { return static_cast<const QGroupBox *>(x)->title(); },
             [](QWidget *x, const QString &t) { static_cast<QGroupBox *>(x)->setTitle(t); }};
        return true;
    }
    return false;
}

QString WithoutKey(const QString &text) {
    const int at = AccessKeyAt(text);
    if (at < 0) return text;
    QString out = text;
    out.remove(at, 1);
    return out;
}

// text with "&" before its first letter (or digit) not in used: a word's
// first before any other; the text as it is when every one is taken.
QString WithFreeKey(const QString &text, QSet<QChar> &used) {
    qsizetype pick = -1;
    for (int pass = 0; pass < 2 && pick < 0; ++pass)
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (!c.isLetterOrNumber() || used.contains(c.toLower())) continue;
            if (pass == 0 && i > 0 && (text[i - 1].isLetterOrNumber() || text[i - 1] == u'&')) continue;
            pick = i;
            break;
        }
    if (pick < 0) return text;
    used.insert(text[pick].toLower());
    QString out = text;
    out.insert(pick, u'&');
    return out;
}

// Qt's own dialogs (message boxes, file dialogs) keep their own keys.
bool OwnDialog(const QWidget *w) {
    if (!w || !w->isWindow() || !qobject_cast<const QDialog *>(w)) return false;
    const QString cls = QString::fromLatin1(w->metaObject()->className());
    return !cls.startsWith(u'Q') || cls == u"QDialog";
}

const char *const kQueuedKey = "kvAccessKeysQueued";

class TAccessKeyFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *obj, QEvent *e) override {
        if (e->type() == QEvent::Show && obj->isWidgetType()) {
            // The window shown, or a part of it (a page, a control): its
            // keys, once the show has set its texts.
            auto *w = static_cast<QWidget *>(obj);
            QWidget *window = w->window();
            if (!OwnDialog(window)) return false;
            if (w == window) GiveAccessKeys(window);
            if (!window->property(kQueuedKey).toBool()) {
                window->setProperty(kQueuedKey, true);
                QMetaObject::invokeMethod(
                    window,
                    [window] {
                        window->setProperty(kQueuedKey, false);
                        GiveAccessKeys(window);
                    },
                    Qt::QueuedConnection);
            }
        }
        return false;
    }
};

} // namespace

QChar AccessKeyOf(const QWidget *control) {
    TCaptioned c{};
    if (!control || !Captioned(const_cast<QWidget *>(control), c)) return {};
    const QString text = c.get(control);
    const int at = AccessKeyAt(text);
    return at < 0 ? QChar() : text[at + 1].toLower();
}

void GiveAccessKeys(QWidget *window) {
    if (!window) return;
    // A form's label names the field beside it.
    for (QFormLayout *form : window->findChildren<QFormLayout *>()) {
        for (int r = 0; r < form->rowCount(); ++r) {
            QLayoutItem *label = form->itemAt(r, QFormLayout::LabelRole);
            QLayoutItem *field = form->itemAt(r, QFormLayout::FieldRole);
            auto *l = label ? qobject_cast<QLabel *>(label->widget()) : nullptr;
            QWidget *f = field ? field->widget() : nullptr;
            if (l && f && !l->buddy() && (f->focusPolicy() & Qt::TabFocus)) l->setBuddy(f);
        }
    }
    // The controls shown together; a hidden one (another page's) is keyed
    // when it shows.
    QList<TCaptioned> controls;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        TCaptioned c{};
        if (w->window() == window && w->isVisibleTo(window) && Captioned(w, c)) controls << c;
    }
    // Keys the captions have, each to its first holder; then the others.
    QSet<QChar> used;
    QList<TCaptioned> open;
    for (const TCaptioned &c : controls) {
        const QString text = c.get(c.w);
        const int at = AccessKeyAt(text);
        if (at >= 0 && text[at + 1].isLetterOrNumber() && !used.contains(text[at + 1].toLower())) {
            used.insert(text[at + 1].toLower());
            continue;
        }
        if (at >= 0) c.set(c.w, WithoutKey(text));
        open << c;
    }
    for (const TCaptioned &c : open) {
        const QString text = c.get(c.w);
        const QString keyed = WithFreeKey(text, used);
        if (keyed != text) c.set(c.w, keyed);
    }
}

void UseAccessKeys() {
    static bool installed = false;
    if (installed || !qApp) return;
    installed = true;
    qApp->installEventFilter(new TAccessKeyFilter(qApp));
}

} // namespace kv::desktop
