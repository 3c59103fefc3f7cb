/*
 * Builds the directory server's addresses, sends the report with httpGet and records the outcome.
 * reportFromWindow stores the e-mail and port only after a success. reportFromService reads them
 * back, stores a masked copy of the address, sends, and always stores a time-stamped LastMessage.
 * INI writes go one locked key at a time through an owner-only TSharedIni, and the window's last
 * check lives in its own file.
 */
#include "AddressReport.h"
#include "ComputerId.h"

#include "Clock.h"
#include "Escape.h"
#include "IniFile.h"
#include "Settings.h"
#include "SharedIni.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include "KnownFolders.h"

namespace kv::remote {

namespace {

const QString Connection = QStringLiteral("Connection");
const QString ServiceSection = QStringLiteral("Kes-Trova IP Service");
constexpr int StoredTextMax = 500;

// Written owner-only: it holds where this computer is reached.
kv::platform::TSharedIni feedbackSkin() { return kv::platform::TSharedIni(kv::platform::FeedbackSkinPath(), true); }

// The report address as it may be stored for a person to read: the computer
// identifier, which alone lets this computer's entry be moved, masked.
QString shownReportAddress(const QString &email, int port) {
    QString a = reportAddress(email, port, QString());
    // With port 8080 the address ends "&p=8080&m=" (an empty identifier) and the mask follows;
    // with port 0 there is no m, so nothing is masked.
    if (port > 0) a += QStringLiteral("********");
    return a;
}

QString answerText(const HttpAnswer &a, const QString &noConnectionTarget) {
    if (!a.reached) return QStringLiteral("Error occurred : No connection to ") + noConnectionTarget;
    // Any status below 400, redirects included, falls through to the body, decoded as UTF-8.
    if (a.status >= 400)
        return QStringLiteral("Error %1(%2) happened. Message is: %3")
            .arg(QStringLiteral("HttpProtocolError"))
            .arg(a.status)
            .arg(a.statusLine);
    return QString::fromUtf8(a.body);
}

} // namespace

QString directoryServerAddress() {
    QString a = kv::platform::setting(QStringLiteral("DirectoryServerAddress"),
                                      QStringLiteral("https://www.kes-trova.com/ip"))
                    .trimmed();
    while (a.endsWith(u'/')) a.chop(1);
    return a;
}

QString reportPageAddress() { return directoryServerAddress() + QStringLiteral("/UpdateIP.asp"); }

QString remoteConnectionAddress(const QString &email) {
    return directoryServerAddress() + QStringLiteral("?e=") + kv::urlEncode(email);
}

QString reportAddress(const QString &email, int port, const QString &computerId) {
    QString a = reportPageAddress() + QStringLiteral("?e=") + kv::urlEncode(email);
    if (port > 0) a += QStringLiteral("&p=") + QString::number(port) + QStringLiteral("&m=") + kv::urlEncode(computerId);
    return a;
}

QString iniSafeText(const QString &text) {
    QString t = text;
    // Each C0 control, DEL, NEL and the Unicode line and paragraph separators become a blank, so a
    // stored value stays on one line and keeps its length.
    for (QChar &c : t)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x85))
            c = u' ';
    // Never leave half of a surrogate pair at the cut.
    if (t.size() > StoredTextMax) t.truncate(t.at(StoredTextMax - 1).isHighSurrogate() ? StoredTextMax - 1 : StoredTextMax);
    // t now holds at most 500 UTF-16 units; when the unit at index 499 is a high surrogate the cut
    // falls at 499, dropping the pair whole.
    return t;
}

HttpGetOptions reportHttpOptions() {
    HttpGetOptions o;
    o.connectMs = 12000;
    o.totalMs = 12000 + 15000;
    o.http10 = true;
    return o;
}

ReportResult sendReport(const QString &address, const QString &noConnectionTarget, const HttpGetOptions &options) {
    const HttpAnswer a = httpGet(address, options);
    ReportResult r;
    // A 4xx or 5xx answer counts as not reached, although its text is still returned.
    r.reached = a.reached && a.status < 400;
    r.text = answerText(a, noConnectionTarget);
    return r;
}

ReportResult reportFromWindow(const QString &email, int port, const HttpGetOptions &options) {
    if (!email.contains(u'@')) return {false, QStringLiteral("Email address is not valid")};
    ReportResult r = sendReport(reportAddress(email, port, computerIdentifier()), reportPageAddress(), options);
    if (r.reached) {
        auto ini = feedbackSkin();
        ini.WriteString(Connection, QStringLiteral("CurrentEMail"), kv::platform::IniFile::Quoted(iniSafeText(email)));
        ini.WriteInteger(Connection, QStringLiteral("CurrentPort"), port);
    }
    return r;
}

QString reportFromService(const HttpGetOptions &options) {
    auto ini = feedbackSkin();
    const QString email = storedEmail().trimmed();
    QString text;
    if (!email.contains(u'@')) {
        text = QStringLiteral("Error: No email - run Kes-Trova to enter your email address");
    } else {
        const int port = storedPort();
        const QString address = reportAddress(email, port, computerIdentifier());
        // Trying is written before the request, so it stays even when the request fails; it never
        // holds the unmasked identifier.
        ini.WriteString(ServiceSection, QStringLiteral("Trying"), iniSafeText(shownReportAddress(email, port)));
        const QString host = kv::platform::setting(QStringLiteral("ProductSiteHost"), QStringLiteral("www.kes-trova.com"));
        text = sendReport(address, host, options).text;
    }
    text = iniSafeText(text);
    ini.WriteString(Connection, QStringLiteral("LastMessage"),
                    kv::platform::IniFile::Quoted(reportTimeStamp() + QStringLiteral(" - ") + text));
    return text;
}

QString storedEmail() { return feedbackSkin().ReadString(Connection, QStringLiteral("CurrentEMail"), QString()); }

int storedPort() { return feedbackSkin().ReadInteger(Connection, QStringLiteral("CurrentPort"), 8080); }

namespace {
QString windowCheckFile() { return kv::platform::dataRoot() + QStringLiteral("/WexlanLastCheck.txt"); }
} // namespace

void storeWindowCheck(const QString &answer) {
    QSaveFile f(windowCheckFile());
    if (!f.open(QIODevice::WriteOnly)) return;
    // The first line is the ISO time with milliseconds, then the answer as is; commit replaces the
    // file whole, so a reader sees either the old or the new content.
    f.write(kv::Clock::now().toString(Qt::ISODateWithMs).toUtf8() + '\n' + answer.toUtf8());
    f.commit();
}

std::optional<WindowCheck> lastWindowCheck() {
    QFile f(windowCheckFile());
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QString all = QString::fromUtf8(f.read(1 << 20));
    // At most 1 MiB is read and split at the first newline only, so newlines inside the answer
    // survive; a file without one, or with an unreadable time, gives nullopt.
    const qsizetype cut = all.indexOf(u'\n');
    if (cut < 0) return std::nullopt;
    WindowCheck c{QDateTime::fromString(all.left(cut), Qt::ISODateWithMs), all.mid(cut + 1)};
    if (!c.at.isValid()) return std::nullopt;
    return c;
}

QString reportTimeStamp() {
    // The C locale gives English month abbreviations whatever the system locale.
    return QLocale::c().toString(kv::Clock::now(), QStringLiteral("dd MMM yyyy hh:mm:ss"));
}

} // namespace kv::remote
