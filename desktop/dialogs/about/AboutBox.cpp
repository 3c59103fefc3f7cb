/*
 * Builds an About dialog from a rotated side caption beside a column with a heading, the program
 * name, the version, the system text and two link labels. The links are plain-text labels styled
 * as links; one TLinkClick filter opens a label's text as a web address on mouse release. The site
 * address comes from kv::platform::productSiteUrl and is dropped unless IsWebAddress accepts it.
 * The contact address is built from it.
 */
#include "desktop/dialogs/about/AboutBox.h"

#include "desktop/platform/Shell.h"
#include "desktop/program/Version.h"
#include "Settings.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSysInfo>
#include <QVBoxLayout>

namespace kv::desktop {

namespace {

// A caption drawn top to bottom down the box's left edge.
class TSideCaption : public QWidget {
public:
    TSideCaption(const QString &text, QWidget *parent) : QWidget(parent), text_(text) {
        QFont f = font();
        // The caption font is 6 points larger and bold. The strip is at least a line height plus
        // 16 wide and the text's length plus 24 tall.
        f.setPointSize(f.pointSize() + 6);
        f.setBold(true);
        setFont(f);
        setMinimumWidth(fontMetrics().height() + 16);
        setMinimumHeight(fontMetrics().horizontalAdvance(text_) + 24);
        setAutoFillBackground(true);
        QPalette p = palette();
        // With auto fill, Window paints the strip in the highlight colour and WindowText draws the
        // text in the highlighted text colour.
        p.setColor(QPalette::Window, p.color(QPalette::Highlight));
        p.setColor(QPalette::WindowText, p.color(QPalette::HighlightedText));
        setPalette(p);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        // Shifted to the right edge and turned a quarter clockwise, the rotated x axis runs down
        // the strip. The text rectangle starts 12 pixels down, ends 12 above the bottom and spans
        // the strip's width, where AlignVCenter centres it.
        p.translate(width(), 0);
        p.rotate(90);
        p.drawText(QRect(12, 0, height() - 24, width()), Qt::AlignLeft | Qt::AlignVCenter, text_);
    }

private:
    QString text_;
};

QLabel *linkLabel(const QString &address, QWidget *parent) {
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText); // the address is a setting: shown, never read as markup
    l->setText(address);
    l->setCursor(Qt::PointingHandCursor);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, p.color(QPalette::Link));
    l->setPalette(p);
    QFont f = l->font();
    f.setUnderline(true);
    l->setFont(f);
    // An empty address hides the label, which also hides the link for a site that IsWebAddress
    // rejected.
    l->setVisible(!address.isEmpty());
    return l;
}

// A click on a link label opens its address.
class TLinkClick : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::MouseButtonRelease)
            if (auto *l = qobject_cast<QLabel *>(o)) OpenWebAddress(l->text());
        // Returning false lets the label handle the release as usual.
        return false;
    }
};

} // namespace

QString ProductSiteAddress() {
    const QString site = kv::platform::productSiteUrl();
    return IsWebAddress(site) ? site : QString();
}

QString ProductContactAddress() {
    const QString site = ProductSiteAddress();
    // contact.asp is appended with no separator, so the site text supplies any trailing slash; an
    // empty site gives an empty contact address.
    return site.isEmpty() ? QString() : site + QStringLiteral("contact.asp");
}

QString RunningSystemText() {
    return QSysInfo::prettyProductName() + QStringLiteral(", ") + QSysInfo::kernelType() + u' ' +
           QSysInfo::kernelVersion() + QStringLiteral(", ") + QSysInfo::currentCpuArchitecture();
}

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(tr("About"));
    auto *side = new TSideCaption(tr("About Kes-trova"), this);
    auto *heading = new QLabel(tr("Product and Company Information"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    auto *name = new QLabel(ProgramName(), this);
    QFont large = name->font();
    large.setPointSize(large.pointSize() + 8);
    large.setBold(true);
    name->setFont(large);
    Version = new QLabel(tr("Version :") + u' ' + ProgramVersion(), this);
    Version->setObjectName(QStringLiteral("Version"));
    Systems = new QLabel(RunningSystemText(), this);
    Systems->setObjectName(QStringLiteral("Systems"));
    Systems->setTextFormat(Qt::PlainText);
    Systems->setWordWrap(true);
    auto *support = new QLabel(tr("Technical Support"), this);
    support->setFont(bold);
    SiteLink = linkLabel(ProductSiteAddress(), this);
    SiteLink->setObjectName(QStringLiteral("SiteLink"));
    ContactLink = linkLabel(ProductContactAddress(), this);
    ContactLink->setObjectName(QStringLiteral("ContactLink"));
    // The Technical Support heading shows only when a contact address exists.
    support->setVisible(!ContactLink->text().isEmpty());
    auto *clicks = new TLinkClick(this);
    SiteLink->installEventFilter(clicks);
    ContactLink->installEventFilter(clicks);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *text = new QVBoxLayout;
    text->addWidget(heading);
    text->addSpacing(8);
    text->addWidget(name);
    text->addWidget(Version);
    text->addWidget(Systems);
    text->addWidget(SiteLink);
    text->addSpacing(8);
    text->addWidget(support);
    text->addWidget(ContactLink);
    text->addStretch(1);
    text->addWidget(buttons);
    auto *l = new QHBoxLayout(this);
    l->addWidget(side);
    l->addLayout(text, 1);
    setMinimumWidth(440);
}

} // namespace kv::desktop
