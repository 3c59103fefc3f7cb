#include "desktop/widgets/AmountLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace kv::desktop {

QString FittedAmount(const QFontMetrics &metrics, const QString &text, int width) {
    return metrics.horizontalAdvance(text) <= width ? text : metrics.elidedText(text, Qt::ElideRight, width);
}

TAmountLabel::TAmountLabel(QWidget *parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

void TAmountLabel::SetOwnToolTip(const QString &tip) {
    ownTip_ = tip;
    updateTip();
}

bool TAmountLabel::IsCut() const { return ShownText() != text(); }

QString TAmountLabel::ShownText() const { return FittedAmount(fontMetrics(), text(), contentsRect().width() - 2 * margin()); }

QSize TAmountLabel::minimumSizeHint() const {
    // An amount of usual size asks for its whole width; a longer one for the
    // room of a usual one (its sign and first digits, then the mark).
    const QSize whole = QLabel::minimumSizeHint();
    return {std::min(whole.width(), fontMetrics().horizontalAdvance(QStringLiteral("($0,000.00)\u2026")) + 2 * margin()),
            whole.height()};
}

bool TAmountLabel::event(QEvent *e) {
    // setText sends no event of its own: the tool tip is brought in line when
    // the label is drawn and when a tool tip is asked for.
    if (e->type() == QEvent::ToolTip || e->type() == QEvent::Paint) updateTip();
    return QLabel::event(e);
}

void TAmountLabel::paintEvent(QPaintEvent *) {
    QPainter p(this);
    QStyleOption opt;
    opt.initFrom(this);
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    // A label that is not on the screen (drawn into a picture while hidden)
    // has no room laid out for it yet: drawn whole, as a plain label would be.
    const QString shown = isVisible() ? FittedAmount(fontMetrics(), text(), room.width()) : text();
    style()->drawItemText(&p, room, QStyle::visualAlignment(layoutDirection(), alignment()), opt.palette, isEnabled(), shown,
                          foregroundRole());
}

void TAmountLabel::resizeEvent(QResizeEvent *e) {
    QLabel::resizeEvent(e);
    updateTip();
}

void TAmountLabel::updateTip() {
    QString tip = ownTip_;
    if (IsCut()) tip = tip.isEmpty() ? text() : text() + u'\n' + tip;
    if (toolTip() != tip) setToolTip(tip);
}

} // namespace kv::desktop
