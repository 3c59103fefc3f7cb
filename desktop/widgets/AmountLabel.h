#pragma once
// The one rule for an amount shown in less room than it needs: whole, else
// cut at its end with a visible mark ("...") so that its sign and first
// digits stay, and the whole figure on pointing (a tool tip). Never cut at
// its left, never pushed out of sight so that it reads as another number.
#include <QLabel>
#include <QString>

class QFontMetrics;

namespace kv::desktop {

// The text as it fits in width pixels by the rule above.
QString FittedAmount(const QFontMetrics &metrics, const QString &text, int width);

// A label for an amount: it draws FittedAmount of its text in its room and,
// while the text is cut, its tool tip holds the whole text (before the tool
// tip of its own, when it has one; brought in line as the label is drawn or
// pointed at). text() stays whole.
class TAmountLabel : public QLabel {
public:
    explicit TAmountLabel(QWidget *parent = nullptr);
    // The label's own tool tip, kept beside the whole figure.
    void SetOwnToolTip(const QString &tip);
    // Whether the text is shown cut now.
    bool IsCut() const;
    // What the label shows now.
    QString ShownText() const;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void updateTip();
    QString ownTip_;
};

} // namespace kv::desktop
