/*
 * Builds an About dialog from a side caption and a column of labels: the program name, the
 * version, the running system and two link labels made by linkLabel. Labels are built with
 * untranslated captions and SetLanguage is applied to the whole dialog. Then the version and
 * system labels are rewritten with translated captions.
 */
#include "desktop/dialogs/about/About.h"

#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Shell.h"
#include "desktop/platform/Translation.h"
#include "desktop/platform/WebAddress.h"
#include "desktop/platform/Version.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPainter>
#include <QSysInfo>
#include <QVBoxLayout>

namespace kv::desktop {

namespace {

// A caption written from top to bottom down the box's left edge.
class TVerticalCaption : public QWidget {
public:
    TVerticalCaption(const QString &text, QWidget *parent) : QWidget(parent), text_(text) {
        QFont f = font();
        f.setBold(true);
        // The caption font is bold at 1.6 times the widget's size. The strip is one line height
        // plus 16 pixels wide and at least the text's length plus 16 tall, leaving 8 pixels at
        // each end.
        f.setPointSizeF(f.pointSizeF() * 1.6);
        setFont(f);
        const QFontMetrics m(f);
        setFixedWidth(m.height() + 16);
        setMinimumHeight(m.horizontalAdvance(text_) + 16);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Highlight));
        p.setPen(palette().color(QPalette::HighlightedText));
        // Turned a quarter clockwise: the glyphs stand to the right of the
        // baseline, which runs down the middle of the strip.
        const QFontMetrics m(font());
        // The baseline sits left of centre by half of ascent minus descent, so the glyph box from
        // descent to ascent is centred. A 40-pixel strip with ascent 20 and descent 6 puts it at x
        // 13, the glyphs spanning 7 to 33.
        p.translate(width() / 2.0 - (m.ascent() - m.descent()) / 2.0, 8);
        p.rotate(90);
        p.drawText(0, 0, text_);
    }

private:
    QString text_;
};

QLabel *linkLabel(const QString &caption, const QString &address) {
    auto *label = new QLabel;
    const std::optional<QUrl> url = WebPageUrl(address);
    // When WebPageUrl gives no URL, the caption is shown as escaped plain text and disabled, with
    // no link.
    if (!url) {
        label->setText(caption.toHtmlEscaped());
        label->setEnabled(false);
        return label;
    }
    // Both the encoded URL and the caption are HTML-escaped before going into the anchor.
    label->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                       .arg(url->toString(QUrl::FullyEncoded).toHtmlEscaped(), caption.toHtmlEscaped()));
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The URL is copied into the handler, which opens it through ShellOpen when the link is
    // activated.
    QObject::connect(label, &QLabel::linkActivated, label, [url = *url](const QString &) { ShellOpen(url); });
    return label;
}

} // namespace

QString RunningSystemText() {
    return QStringLiteral("%1 (%2 %3, %4)")
        .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
             QSysInfo::currentCpuArchitecture());
}

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About"));
    auto *outer = new QHBoxLayout(this);
    outer->addWidget(new TVerticalCaption(Translate(QStringLiteral("About Kes-trova")), this));
    auto *body = new QVBoxLayout;
    outer->addLayout(body, 1);
    auto *info = new QLabel(QStringLiteral("Product and Company Information"));
    QFont bold = info->font();
    bold.setBold(true);
    info->setFont(bold);
    body->addWidget(info);
    auto *name = new QLabel(ProgramName());
    body->addWidget(name);
    Version = new QLabel(QStringLiteral("Version :") + u' ' + ProgramVersion());
    Version->setObjectName(QStringLiteral("Version"));
    body->addWidget(Version);
    Systems = new QLabel(QStringLiteral("Runs on: ") + RunningSystemText());
    Systems->setObjectName(QStringLiteral("Systems"));
    Systems->setWordWrap(true);
    body->addWidget(Systems);
    // With no product site address the link shows the translated Web site caption; otherwise it
    // shows the address itself.
    SiteLink = linkLabel(ProductSiteAddress().isEmpty() ? Translate(QStringLiteral("Web site")) : ProductSiteAddress(),
                         ProductSiteAddress());
    SiteLink->setObjectName(QStringLiteral("SiteLink"));
    body->addWidget(SiteLink);
    body->addSpacing(8);
    auto *support = new QLabel(QStringLiteral("Technical Support"));
    support->setFont(bold);
    body->addWidget(support);
    ContactLink = linkLabel(Translate(QStringLiteral("Contact us")), ProductContactAddress());
    ContactLink->setObjectName(QStringLiteral("ContactLink"));
    body->addWidget(ContactLink);
    body->addStretch();
    auto *ok = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(ok, &QDialogButtonBox::accepted, this, &QDialog::accept);
    body->addWidget(ok);
    SetLanguage(this);
    // The version and the system are facts, not texts to translate; their labels are.
    Version->setText(Translate(QStringLiteral("Version :")) + u' ' + ProgramVersion());
    Systems->setText(Translate(QStringLiteral("Runs on: ")) + RunningSystemText());
}

} // namespace kv::desktop
