/*
 * Finds this machine's public internet address by fetching a lookup page, and builds the two
 * web-interface links from it. GetIP makes a blocking GET in a local event loop, bounded by a
 * connection timeout, a transfer timeout and a cap on the reply's size, and turns every failure
 * into an error text. PublicAddressFromReply accepts only a body that is exactly one IPv4 or IPv6
 * address. The dialog's button runs GetIP and fills both boxes with the tablet and phone links, or
 * with the error. Each "Open URL" button is enabled only when its box holds an address that can be
 * opened.
 */
#include "desktop/dialogs/internet/UOpenWebInterface.h"

#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Shell.h"
#include "desktop/platform/WebAddress.h"

#include "HostSettings.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

namespace kv::desktop {

namespace {

// Time allowed for the first response headers to arrive; kReadMs is the transfer timeout, which
// ends a transfer that stalls that long.
constexpr int kConnectMs = 12000;
constexpr int kReadMs = 15000;
constexpr qint64 kMostReply = 4096; // an address is a few dozen characters

} // namespace

QString PublicAddressFromReply(const QByteArray &body) {
    QString text = QString::fromUtf8(body).trimmed();
    // Brackets are stripped so that "[::1]" is checked as "::1".
    if (text.startsWith(u'[') && text.endsWith(u']')) text = text.mid(1, text.size() - 2);
    // The patterns only check the shape; setAddress must still parse the text.
    static const QRegularExpression ipv4(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    static const QRegularExpression ipv6(QStringLiteral("^[0-9A-Fa-f:.]+$"));
    const bool v4 = ipv4.match(text).hasMatch();
    // The IPv6 shape must hold a colon, so digits alone, such as "1234", are refused.
    if (!v4 && !(text.contains(u':') && ipv6.match(text).hasMatch())) return QString();
    QHostAddress address;
    if (!address.setAddress(text)) return QString();
    if (v4) return address.protocol() == QHostAddress::IPv4Protocol ? address.toString() : QString();
    return address.protocol() == QHostAddress::IPv6Protocol ? u'[' + address.toString() + u']' : QString();
}

QString WebInterfaceAddress(const QString &address, int port, bool phone) {
    return QStringLiteral("http://%1:%2/kv%3").arg(address).arg(port).arg(phone ? QStringLiteral("/mobi") : QString());
}

QString LookupErrorText() { return QStringLiteral("Error: No connection to ") + ProductSiteHost(); }

QString GetIP(const QString &lookupPage) {
    const std::optional<QUrl> url = WebPageUrl(lookupPage);
    if (!url) return LookupErrorText();
    QNetworkAccessManager manager;
    QNetworkRequest request(*url);
    // Redirects are followed only when no less safe (never from https to http), and at most five
    // times.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(kReadMs);
    request.setRawHeader("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Mozilla/3.0 (compatible; Indy Library)"));
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    bool answered = false, tooLong = false;
    // finished also comes after abort, so each way the request ends leaves the loop.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Once headers have arrived, the connection timer no longer aborts the request.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] { answered = true; });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        // A reply holding more than 4096 unread bytes is not an address; it is aborted and
        // flagged.
        if (reply->bytesAvailable() > kMostReply) {
            tooLong = true;
            reply->abort();
        }
    });
    // No answer at all within the connection time: given up.
    QTimer::singleShot(kConnectMs, &loop, [&] {
        // After 12 seconds without any headers the request is aborted, which ends the loop through
        // finished.
        if (!answered && reply->isRunning()) reply->abort();
    });
    // A reply that has already finished would never emit finished again, so the loop runs only
    // while the request is still running.
    if (reply->isRunning()) loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->read(kMostReply);
    // Any status outside 200–299 fails, such as 404; status is 0 when no HTTP answer came.
    const bool failed = tooLong || reply->error() != QNetworkReply::NoError || status < 200 || status > 299;
    delete reply;
    if (failed) return LookupErrorText();
    const QString address = PublicAddressFromReply(body);
    return address.isEmpty() ? LookupErrorText() : address;
}

TfrmWebInterface::TfrmWebInterface(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Open from web interface"));
    auto *outer = new QVBoxLayout(this);
    auto *intro = new QLabel(QStringLiteral("This dialog will determine your current connection to the internet and then "
                                            "give you a link URL from outside to connect to your database"));
    intro->setWordWrap(true);
    outer->addWidget(intro);
    Button1 = new QPushButton(QStringLiteral("Get connect URL from the internet"));
    Button1->setObjectName(QStringLiteral("Button1"));
    outer->addWidget(Button1, 0, Qt::AlignLeft);
    auto addBox = [outer](const char *caption, QLineEdit *&edit, QPushButton *&open) {
        outer->addWidget(new QLabel(QString::fromLatin1(caption)));
        auto *row = new QHBoxLayout;
        edit = new QLineEdit;
        edit->setReadOnly(true);
        edit->setMinimumWidth(360);
        open = new QPushButton(QStringLiteral("Open URL"));
        open->setEnabled(false);
        row->addWidget(edit, 1);
        row->addWidget(open);
        outer->addLayout(row);
    };
    addBox("Web Interface for Tablets, notebooks and computers", Edit1, btnOpen1);
    addBox("Phone interface for smartphones", Edit2, btnOpen2);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit2->setObjectName(QStringLiteral("Edit2"));
    // With no lookup page set there is nothing to ask, so the button is disabled and its tooltip
    // names the setting.
    if (AddressLookupPage().isEmpty()) {
        Button1->setEnabled(false);
        Button1->setToolTip(QStringLiteral("No address-lookup page is set (setting AddressLookupPage)"));
    }
    connect(Button1, &QPushButton::clicked, this, &TfrmWebInterface::Button1Click);
    connect(btnOpen1, &QPushButton::clicked, this, [this] { OpenUrl(0); });
    connect(btnOpen2, &QPushButton::clicked, this, [this] { OpenUrl(1); });
    SetLanguage(this);
}

void TfrmWebInterface::Button1Click() {
    const QString page = AddressLookupPage();
    if (page.isEmpty()) return;
    ShowWaitCursor(true);
    const QString address = GetIP(page);
    ShowWaitCursor(false);
    // Every failure text from GetIP contains "Error", and a valid address never does.
    if (address.contains(QStringLiteral("Error"))) {
        const QString text = QStringLiteral("Error: no connection to ") + ProductSiteHost();
        Edit1->setText(text);
        Edit2->setText(text);
    } else {
        // The links use the port from the host settings.
        const int port = kv::remote::readHostSettings().port;
        Edit1->setText(WebInterfaceAddress(address, port, false));
        Edit2->setText(WebInterfaceAddress(address, port, true));
    }
    // The error text is not a web address, so after a failure both Open buttons stay disabled.
    btnOpen1->setEnabled(WebPageUrl(Edit1->text()).has_value());
    btnOpen2->setEnabled(WebPageUrl(Edit2->text()).has_value());
}

bool TfrmWebInterface::OpenUrl(int box) {
    // Box 0 is the tablet link and any other value is the phone link.
    const std::optional<QUrl> url = WebPageUrl((box == 0 ? Edit1 : Edit2)->text());
    if (!url) return false;
    ShellOpen(*url);
    return true;
}

} // namespace kv::desktop
