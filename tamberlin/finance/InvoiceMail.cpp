// Invoice mail through libcurl's SMTP: implicit TLS (smtps), STARTTLS or a
// plain connection as GLOBALS says; AUTH LOGIN when an authentication user is
// set; a MIME message (curl_mime) of the text and the attachments.
#include "finance/InvoiceMail.h"
#include "FieldValue.h"
#include "data/AspVars.h"
#include "Clock.h"
#include "data/Datamod.h"
#include "Escape.h"
#include "data/FuncsWeb.h"
#include "finance/InvoicePDF.h"
#include "data/LiveRows.h"
#include "finance/OFXRequest.h"
#include "Settings.h"
#include "data/StoredSecret.h"
#include <QFileInfo>
#include <QUuid>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

using kv::db::text;

namespace {

bool isOn(const QVariant &v) { return !v.isNull() && v.toInt() == 1; }

bool hasLineBreakOrNul(const QString &s) {
    return s.contains(u'\r') || s.contains(u'\n') || s.contains(QChar(0));
}

// A host name, an IPv4 address or a bracketed IPv6 address; nothing that
// could end the host part of the address handed to libcurl.
bool isHostName(const QString &host) {
    // A bracketed host needs at least one character between the brackets, and it may hold only hex
    // digits, ":" and "."; for example "[::1]" passes and "[]" fails.
    if (host.size() > 2 && host.startsWith(u'[') && host.endsWith(u']')) {
        for (QChar c : host.mid(1, host.size() - 2))
            if (!(c.isDigit() || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u':' || c == u'.'))
                return false;
        return true;
    }
    // Without brackets, only ASCII letters, digits, ".", "-" and "_" pass, so ":", "/", "@" and
    // "?" are refused. Any of those would change how the URL built from the host is split.
    for (QChar c : host)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c.isDigit() || c == u'.' || c == u'-' || c == u'_'))
            return false;
    // Every character passed, so the host is refused only when it is empty.
    return !host.isEmpty();
}

// The SMTP conversation as libcurl reports it, credentials masked: the
// arguments of AUTH and every client line sent while the server asks for
// credentials (334) are replaced by "****".
struct TTranscript {
    // Each entry is one protocol line, prefixed "S: " for the server or "C: " for the client.
    QStringList lines;
    // Set by a client AUTH line. It stays set only while each server reply starts with 334, that
    // is, while the server keeps asking for credentials.
    bool inAuth = false;

    void add(curl_infotype type, const char *data, size_t size) {
        // Only protocol lines count. Message data and TLS details are ignored, so the body and the
        // attachments never enter the transcript.
        if (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) return;
        // One callback may carry several lines, so the data is split on CR LF and empty pieces are
        // dropped.
        const QStringList parts = QString::fromUtf8(data, qsizetype(size)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        for (QString line : parts) {
            line.remove(u'\n');
            if (type == CURLINFO_HEADER_IN) {
                // Any server reply other than 334 ends the credential exchange. For example, "235
                // ok" clears inAuth, so the client line after it is shown in full.
                inAuth = inAuth && line.startsWith(QLatin1String("334"));
                lines << QStringLiteral("S: ") + line;
                continue;
            }
            // Only the verb and the mechanism are kept. "AUTH LOGIN dXNl" becomes "AUTH LOGIN
            // ****", while a bare "AUTH LOGIN" stays as it is.
            if (line.startsWith(QLatin1String("AUTH "), Qt::CaseInsensitive)) {
                const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
                line = words.mid(0, 2).join(u' ') + (words.size() > 2 ? QStringLiteral(" ****") : QString());
                inAuth = true;
            } else if (inAuth) {
                line = QStringLiteral("****");
            }
            lines << QStringLiteral("C: ") + line;
        }
    }
};

// The libcurl debug callback. user is the TTranscript given as CURLOPT_DEBUGDATA, and the callback
// returns 0 as libcurl expects.
int onDebug(CURL *, curl_infotype type, char *data, size_t size, void *user) {
    static_cast<TTranscript *>(user)->add(type, data, size);
    return 0;
}

// Failures before the server's conversation could start (or while TLS was
// set up): "Could not connect to" in the log.
bool isConnectFailure(CURLcode rc) {
    // The codes listed here get the short "Could not connect to" lines in the log. Every other
    // failure gets the error block.
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
        return true;
    default:
        return false;
    }
}

// Line breaks as CR LF.
QByteArray crlfText(const QString &body) {
    // The order of the steps matters. CR LF becomes LF first, then a lone CR becomes LF, then
    // every LF becomes CR LF. For example, "a\r\nb\rc" gives "a\r\nb\r\nc"; doing the lone-CR step
    // first would turn the CR LF into two line breaks.
    QString t = body;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n').replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return t.toUtf8();
}

// Owns the libcurl handles of one send. The destructor frees them on every return and every throw
// in SendSMTPMail, and it frees the lists and the MIME structure before the easy handle they were
// made for.
struct TCurlMail {
    CURL *curl = nullptr;
    curl_mime *mime = nullptr;
    curl_slist *headers = nullptr, *recipients = nullptr;
    ~TCurlMail() {
        curl_slist_free_all(recipients);
        curl_slist_free_all(headers);
        if (mime) curl_mime_free(mime);
        if (curl) curl_easy_cleanup(curl);
    }
};

} // namespace

// The CR LF goes before the line, so a log built from empty starts with a line break. For example,
// adding "a" and then "b" gives "\r\na\r\nb".
void AddLogLine(QString &log, const QString &line) { log += QStringLiteral("\r\n") + line; }

// The checks run in order: empty, then a line break or NUL, then single characters, then the "@".
// The first check that fails gives the reason.
QString MailAddressRefusal(const QString &address) {
    if (address.isEmpty()) return QStringLiteral("no address was given");
    if (hasLineBreakOrNul(address)) return QStringLiteral("the address holds a line break");
    // "<" and ">" are refused because SendSMTPMail adds the angle brackets itself. "," and ";"
    // would make the address a list.
    for (QChar c : address)
        if (c.isSpace() || c == u',' || c == u';' || c == u'<' || c == u'>' || c.unicode() < 0x20)
            return QStringLiteral("\"%1\" is not one e-mail address").arg(address);
    // at < 1 covers both a missing "@" (-1) and a leading one (0). "a@b@c" fails because its first
    // and last "@" differ, and "a@" fails because nothing follows the "@".
    const qsizetype at = address.indexOf(u'@');
    if (at < 1 || at != address.lastIndexOf(u'@') || at == address.size() - 1)
        return QStringLiteral("\"%1\" is not one e-mail address").arg(address);
    return QString();
}

// Any character outside 0x20..0x7E, control characters included, switches the whole value to
// encoded words. Printable ASCII comes back unchanged.
QByteArray MimeHeaderWords(const QString &text) {
    bool plain = true;
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) plain = false;
    if (plain) return text.toLatin1();
    // Whole characters per word: 45 bytes give 60 base64 digits, 72 in all.
    QList<QByteArray> words;
    QByteArray chunk;
    // Steps through UTF-16 units and takes a surrogate pair together, so the four UTF-8 bytes of
    // such a character never end up split between two words.
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QByteArray bytes = text.mid(i, n).toUtf8();
        // A chunk is closed before it would pass 45 bytes. With three-byte characters, the 16th
        // would make 48 bytes, so 15 of them (45 bytes) form the first word and the 16th starts
        // the next.
        if (chunk.size() + bytes.size() > 45) {
            words << chunk;
            chunk.clear();
        }
        chunk += bytes;
        i += n;
    }
    if (!chunk.isEmpty()) words << chunk;
    QByteArray out;
    for (const QByteArray &w : words) {
        // CR LF followed by a space folds each further word onto a continuation line of the
        // header.
        if (!out.isEmpty()) out += "\r\n ";
        // Each chunk of at most 45 bytes gives at most 60 base64 characters. The 12 characters of
        // "=?UTF-8?B?" and "?=" bring each word to 72 at most.
        out += "=?UTF-8?B?" + w.toBase64() + "?=";
    }
    return out;
}

// Reads only the first live GLOBALS row. Without one, every field keeps the struct's default:
// empty strings, both flags off and the default timeouts.
TSMTPSettings ReadSMTPSettings(TDM &dm) {
    const auto rows = dataFile(dm).rows(
        QStringLiteral("SELECT FIRST 1 EMAILSMTPSERVER, EMAILPORTNUMBER, EMAILUSERNAME, EMAILPASSWORD, EMAILAUTHUSER, "
                       "EMAILAUTHPASS, EMAILSSL, EMAILTLS FROM GLOBALS WHERE " KV_LIVE_ROWS));
    TSMTPSettings s;
    if (rows.isEmpty()) return s;
    const QVariantList &r = rows[0];
    s.Host = text(r[0]).trimmed();
    // Kept as text; SendSMTPMail parses it and checks its range.
    s.Port = text(r[1]);
    s.UserName = text(r[2]).trimmed();
    // Secrets are stored sealed (GlobalSettings.h); opened only here.
    s.Password = OpenSecret(text(r[3])).trimmed();
    // AuthUser and AuthPass are kept as stored, untrimmed.
    s.AuthUser = text(r[4]);
    s.AuthPass = OpenSecret(text(r[5]));
    s.Ssl = isOn(r[6]);
    s.Tls = isOn(r[7]);
    s.CAFile = kv::platform::setting(QStringLiteral("SmtpCAFile")).trimmed();
    // The struct's current value is passed as the fallback, so 10000 ms for connecting and 120000
    // ms for the whole send apply when the setting is absent.
    s.ConnectTimeoutMs = int(kv::platform::positiveSetting(QStringLiteral("SmtpConnectTimeoutMs"), s.ConnectTimeoutMs));
    s.TimeoutMs = int(kv::platform::positiveSetting(QStringLiteral("SmtpTimeoutMs"), s.TimeoutMs));
    return s;
}

namespace {

// The error block of a send that failed after the connection was made.
void addErrorBlock(QString &log, const QString &error) {
    // The block starts and ends with an empty line. The error itself is HTML-escaped because the
    // log is shown as HTML.
    for (const char *line : {"", "-----------------------", "ERROR DESCRIPTION START"}) AddLogLine(log, QString::fromLatin1(line));
    AddLogLine(log, kv::htmlEscape(error));
    for (const char *line : {"----Authentication failed-------------------------------",
                             "Check the following from the Outgoing Mail Server (SMTP)", "  1. Account name", "  2. Password",
                             "ERROR DESCRIPTION ENDS", "------------------------", ""})
        AddLogLine(log, QString::fromLatin1(line));
}

} // namespace

TSMTPOutcome SendSMTPMail(const TSMTPSettings &s, const TSMTPMessage &m) {
    // 2., 3. Settings the client cannot take end the send before any log line.
    const int port = WholeNumberVar(QStringLiteral("EMAILPORTNUMBER"), s.Port);
    if (port < 1 || port > 65535)
        throw std::invalid_argument(QStringLiteral("EMAILPORTNUMBER: %1 is no port number").arg(port).toStdString());
    // Tls asks for STARTTLS, which this send treats as a form of the SSL layer, so Tls without Ssl
    // is refused outright.
    if (s.Tls && !s.Ssl)
        throw std::invalid_argument("Explicit TLS (EMAILTLS) needs the SSL/TLS layer: set EMAILSSL as well");
    // Only AuthUser decides whether AUTH is used. UserName is not read here, and Password appears
    // only in the masking at the end.
    const bool authenticate = !s.AuthUser.isEmpty();

    // 5. The banner. Values in the log are HTML-escaped (the log is shown as HTML).
    TSMTPOutcome out;
    // A reference into the outcome, so every AddLogLine below writes out.Log directly.
    QString &log = out.Log;
    AddLogLine(log, QStringLiteral("*** Message Send Test Start ***************** "));
    AddLogLine(log, QStringLiteral("*** I will try for 10 seconds, so please wait "));
    AddLogLine(log, QStringLiteral("**********************************************"));
    AddLogLine(log, QString());
    AddLogLine(log, QStringLiteral("Trying to send a test email to ") + kv::htmlEscape(s.Host) + QStringLiteral(" Port:") +
                        QString::number(port));
    AddLogLine(log, s.Ssl ? QStringLiteral("Using a secure connection ") : QStringLiteral("Not using a secure connection "));

    // 8. No host, or none that can be handed on: not tried.
    if (s.Host.isEmpty() || !isHostName(s.Host)) {
        out.Error = s.Host.isEmpty() ? QStringLiteral("Host name is empty - could not connect")
                                     : QStringLiteral("\"%1\" is not a host name").arg(s.Host);
        if (!s.Host.isEmpty()) AddLogLine(log, QStringLiteral("Could not connect to ") + kv::htmlEscape(s.Host));
        AddLogLine(log, kv::htmlEscape(out.Error));
        return out;
    }
    // 1. The message: a line break or NUL in a header, or more than one
    // recipient, refuses it before the server is contacted.
    const QString from = m.From.trimmed(), to = m.To.trimmed();
    if (const QString why = MailAddressRefusal(from); !why.isEmpty())
        out.Error = QStringLiteral("The sender is refused: ") + why;
    else if (const QString why = MailAddressRefusal(to); !why.isEmpty())
        out.Error = QStringLiteral("The recipient is refused: ") + why;
    else if (hasLineBreakOrNul(m.Subject))
        out.Error = QStringLiteral("The subject is refused: it holds a line break");
    // A refused message returns Sent false with the error block, and no connection is made.
    if (!out.Error.isEmpty()) {
        addErrorBlock(log, out.Error);
        return out;
    }

    // 6. Connect, authenticate and send in one transfer.
    static std::once_flag init;
    // curl_global_init runs once per process; call_once keeps concurrent first sends from racing.
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    TCurlMail c;
    c.curl = curl_easy_init();
    // Throws rather than returning an outcome; SendInvoiceEmail catches it.
    if (!c.curl) throw std::runtime_error("libcurl cannot start a transfer");
    CURL *curl = c.curl;

    const QByteArray url = (s.Ssl && !s.Tls ? QByteArray("smtps://") : QByteArray("smtp://")) + s.Host.toUtf8() + ':' +
                           QByteArray::number(port);
    // MAIL FROM and RCPT TO take bracketed addresses. Brackets inside the addresses were refused
    // earlier, so each holds exactly one pair.
    const QByteArray mailFrom = '<' + from.toUtf8() + '>', rcpt = '<' + to.toUtf8() + '>';
    const QByteArray user = s.AuthUser.toUtf8(), pass = s.AuthPass.toUtf8();
    // The list holds exactly one recipient.
    c.recipients = curl_slist_append(nullptr, rcpt.constData());

    const QByteArray date = "Date: " + kv::Clock::now().toString(Qt::RFC2822Date).toLatin1();
    const QByteArray subject = "Subject: " + MimeHeaderWords(m.Subject);
    const QByteArray fromHeader = "From: " + from.toUtf8(), toHeader = "To: " + to.toUtf8();
    // A random UUID at the sender's domain. The sender passed MailAddressRefusal, so the "@"
    // exists and the domain is not empty.
    const QByteArray messageId = "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '@' +
                                 from.mid(from.indexOf(u'@') + 1).toUtf8() + '>';
    for (const QByteArray *h : {&date, &messageId, &fromHeader, &toHeader, &subject})
        c.headers = curl_slist_append(c.headers, h->constData());

    c.mime = curl_mime_init(curl);
    const QByteArray body = crlfText(m.Body);
    curl_mimepart *part = curl_mime_addpart(c.mime);
    curl_mime_data(part, body.constData(), size_t(body.size()));
    curl_mime_type(part, "text/plain; charset=UTF-8");
    // Quoted-printable keeps non-ASCII and long body lines within SMTP's line rules. crlfText has
    // already made every break CR LF.
    curl_mime_encoder(part, "quoted-printable");
    for (const QString &path : m.Attachments) {
        const QFileInfo fi(path);
        // A directory or a missing path is skipped without any log line.
        if (!fi.isFile()) continue;
        part = curl_mime_addpart(c.mime);
        // A path that libcurl will not take as file data throws, and the send never starts.
        if (curl_mime_filedata(part, QFile::encodeName(path).constData()) != CURLE_OK)
            throw std::runtime_error(QStringLiteral("The attachment %1 cannot be read").arg(fi.fileName()).toStdString());
        curl_mime_filename(part, fi.fileName().toUtf8().constData());
        // The type follows the suffix, case-insensitively: "a.PDF" is application/pdf, and
        // anything else is application/octet-stream.
        curl_mime_type(part, fi.suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0 ? "application/pdf"
                                                                                                 : "application/octet-stream");
        curl_mime_encoder(part, "base64");
    }

    // An opened file is read from its descriptor as curl takes it, never
    // again by its path.
    struct OpenedPart {
        const kv::platform::ServedFile *file;
        curl_off_t at = 0;
    };
    std::vector<std::unique_ptr<OpenedPart>> opened;
    for (const std::shared_ptr<const kv::platform::ServedFile> &f : m.Opened) {
        if (!f) continue;
        opened.push_back(std::make_unique<OpenedPart>(OpenedPart{f.get()}));
        part = curl_mime_addpart(c.mime);
        // pread reads at the part's own offset and never moves the descriptor's shared position. A
        // result of 0 ends the part, and a read error aborts the transfer.
        const auto read = [](char *buffer, size_t size, size_t items, void *arg) -> size_t {
            auto *p = static_cast<OpenedPart *>(arg);
            const ssize_t n = ::pread(p->file->fd(), buffer, size * items, off_t(p->at));
            if (n < 0) return CURL_READFUNC_ABORT;
            p->at += n;
            return size_t(n);
        };
        // Only absolute seeks are honoured; any other origin tells libcurl the part cannot seek.
        const auto seek = [](void *arg, curl_off_t offset, int origin) -> int {
            if (origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
            static_cast<OpenedPart *>(arg)->at = offset;
            return CURL_SEEKFUNC_OK;
        };
        // The size tells libcurl the part's length. The unary "+" turns the capture-free lambdas
        // into plain function pointers. No free function is given because the opened vector owns
        // the OpenedPart.
        curl_mime_data_cb(part, curl_off_t(f->size()), +read, +seek, nullptr, opened.back().get());
        const QFileInfo fi(f->path());
        curl_mime_filename(part, fi.fileName().toUtf8().constData());
        curl_mime_type(part, fi.suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0 ? "application/pdf"
                                                                                                 : "application/octet-stream");
        curl_mime_encoder(part, "base64");
    }

    TTranscript transcript;
    // Zeroed, so an untouched buffer falls back to curl_easy_strerror below.
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // The URL may use only smtp or smtps.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(s.Ssl ? CURLUSESSL_ALL : CURLUSESSL_NONE));
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray caFile = QFile::encodeName(s.CAFile);
    // An empty CAFile leaves libcurl's default certificate store in place.
    if (!caFile.isEmpty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    if (authenticate) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, pass.constData());
        // Limits AUTH to the LOGIN mechanism, whose credential lines the transcript masks.
        curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, mailFrom.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, c.recipients);
    // For a MIME mail, this option carries the message's top-level header lines.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, c.headers);
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, c.mime);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(s.ConnectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(s.TimeoutMs));
    // Keeps libcurl from using signals for its timeouts.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, onDebug);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &transcript);
    // The debug callback is called only in verbose mode, so the transcript depends on this option.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    // The whole conversation runs here and blocks for at most TimeoutMs.
    const CURLcode rc = curl_easy_perform(curl);

    if (rc == CURLE_OK) {
        out.Sent = true;
        // On success the banner is dropped, and the log holds only the green alert.
        log.clear();
        AddLogLine(log, GetAlertHTML(QStringLiteral("green"), QStringLiteral("Message send successful")));
        return out;
    }
    // The error buffer's text is preferred when libcurl filled it; otherwise the generic text for
    // the code is used.
    out.Error = errorText[0] ? QString::fromUtf8(errorText) : QString::fromUtf8(curl_easy_strerror(rc));
    if (isConnectFailure(rc)) {
        AddLogLine(log, QStringLiteral("Could not connect to ") + kv::htmlEscape(s.Host));
        AddLogLine(log, kv::htmlEscape(out.Error));
    } else {
        addErrorBlock(log, out.Error);
    }
    // The masked transcript follows the error lines, one escaped line per protocol line.
    for (const QString &line : transcript.lines) AddLogLine(log, kv::htmlEscape(line));
    // Belt and braces: no secret in any form reaches the log.
    for (const QString &secret : {s.AuthPass, s.Password}) {
        if (secret.isEmpty()) continue;
        for (const QString &form : {secret, QString::fromLatin1(secret.toUtf8().toBase64())}) {
            log.replace(form, QStringLiteral("****"));
            out.Error.replace(form, QStringLiteral("****"));
        }
    }
    return out;
}

// The parameters come in a different order from TSMTPMessage's fields, with the subject last here.
// No opened files are attached.
TSMTPOutcome SendSMTPMessage(TDM &dm, const QString &sender, const QString &recipient, const QStringList &attachments,
                             const QString &body, const QString &subject) {
    return SendSMTPMail(ReadSMTPSettings(dm), TSMTPMessage{sender, recipient, subject, body, attachments});
}

QString InvoiceMailDraft(TDM &dm, const QString &OUniqueID, const QString &TransType) {
    kv::db::Connection &db = dataFile(dm);
    // The first ORDERS row of the document, taking rows that are not Payment or Credit first, then
    // ordering by OTRANS_ID and TRANS_ID.
    const auto docs = db.rows(QStringLiteral("SELECT FIRST 1 TRANS_ID, UNIQUE_ID FROM ORDERS WHERE OUNIQUE_ID = ? "
                                             "ORDER BY CASE WHEN TRANS_TYPE IN ('Payment', 'Credit') THEN 1 ELSE 0 END, "
                                             "OTRANS_ID, TRANS_ID"),
                              {OUniqueID});
    // Without a row, TRANS_ID and the customer stay empty, but the draft still has all seven
    // fields.
    const QString transId = docs.isEmpty() ? QString() : text(docs[0][0]);
    QString email, salutation;
    if (!docs.isEmpty() && !text(docs[0][1]).isEmpty()) {
        const auto c = db.rows(QStringLiteral("SELECT FIRST 1 EMAIL, MR_MS, NAME, SURNAME FROM ADDRBOOK WHERE UNIQUE_ID = ?"),
                               {docs[0][1]});
        if (!c.isEmpty()) {
            email = text(c[0][0]);
            // Only the ends are trimmed. An empty MR_MS gives "Ann Lee", while an empty NAME
            // leaves "Mr  Lee" with two inner spaces.
            salutation = (text(c[0][1]) + u' ' + text(c[0][2]) + u' ' + text(c[0][3])).trimmed();
        }
    }
    const auto g = db.rows(QStringLiteral("SELECT FIRST 1 EMAILEMAIL, COMPANY FROM GLOBALS WHERE " KV_LIVE_ROWS));
    const QString sender = g.isEmpty() ? QString() : text(g[0][0]), company = g.isEmpty() ? QString() : text(g[0][1]);
    // The subject joins the type, the TRANS_ID and the company name. For example, "Invoice",
    // "1001" and "Co" give "Invoice 1001 from Co".
    const QStringList fields{sender, email, TransType + u' ' + transId + QStringLiteral(" from ") + company, salutation,
                             QStringLiteral("This is the message"), QStringLiteral("[Enter your name here]"), transId};
    // Plain text: the page fills its boxes with them and posts them back to
    // SendEmail as they stand.
    QStringList escaped;
    for (const QString &f : fields) escaped << kv::pipeFieldText(f);
    return escaped.join(u'|');
}

QString SendInvoiceEmail(TDM &dm, const QString &OUniqueID, const QString &DataFromPath, const QString &MyFrmVars,
                         const QString &MyQryVars, const std::function<void(const std::function<void()> &)> &waitOutside) {
    // The reason is escaped here, but the log is appended as it stands because SendSMTPMail has
    // already escaped its values.
    const auto failed = [](const QString &why, const QString &log = QString()) {
        return QStringLiteral("EXCEPTION: message=") + kv::htmlEscape(why) + log;
    };
    // 1. The document and its PDF.
    kv::db::Connection &db = dataFile(dm);
    // A blank id skips the query and is reported as no document.
    const auto docs = OUniqueID.trimmed().isEmpty()
                          ? QVector<QVariantList>()
                          : db.rows(QStringLiteral("SELECT FIRST 1 TRANS_ID FROM ORDERS WHERE OUNIQUE_ID = ? "
                                                   "ORDER BY CASE WHEN TRANS_TYPE IN ('Payment', 'Credit') THEN 1 ELSE 0 END, "
                                                   "OTRANS_ID, TRANS_ID"),
                                    {OUniqueID});
    // The id is cut to 40 characters in the message.
    if (docs.isEmpty()) return failed(QStringLiteral("There is no document \"%1\"").arg(OUniqueID.left(40)));
    const QString pdf = InvoicePDFPath(DataFromPath, OUniqueID, text(docs[0][0]));
    if (!QFileInfo(pdf).isFile())
        return failed(QStringLiteral("The PDF of document %1 has not been made yet: create the PDF first").arg(text(docs[0][0])));
    // Mailed only as /invoices/ would serve it (OpenInvoicePDF), and read from
    // what was opened then.
    std::optional<kv::platform::ServedFile> opened = OpenInvoicePDF(DataFromPath, QFileInfo(pdf).fileName());
    if (!opened)
        return failed(QStringLiteral("The PDF of document %1 cannot be sent: it is not a file of the data file's Invoices "
                                     "folder of its own (a link, or a file with another name)")
                          .arg(text(docs[0][0])));
    // The opened file moves into a shared_ptr so the message's Opened list can hold it.
    const auto attachment = std::make_shared<const kv::platform::ServedFile>(std::move(*opened));

    // 2. The posted mail. The body keeps its line breaks and its commas.
    bool inForm = false;
    // The mail is read from the form variables when any form entry is "emailfrom="; otherwise it
    // comes from the query variables.
    for (const QString &entry : AspVarEntries(MyFrmVars))
        inForm = inForm || entry.startsWith(QLatin1String("emailfrom="), Qt::CaseInsensitive);
    const QString &vars = inForm ? MyFrmVars : MyQryVars;
    const QString &other = inForm ? MyQryVars : MyFrmVars;
    const QString from = GetValFromVars(QStringLiteral("emailfrom"), vars);
    const QString to = GetValFromVars(QStringLiteral("emailto"), vars);
    const QString subject = GetValFromVars(QStringLiteral("subject"), vars);
    const QString content = GetValFromVars(QStringLiteral("content"), vars);

    // 3. Send; nothing raised ends the request.
    try {
        const TSMTPSettings settings = ReadSMTPSettings(dm);
        TSMTPOutcome sent;
        // The lambda captures by reference and stores the outcome in sent, which is read after the
        // send.
        const auto send = [&] { sent = SendSMTPMail(settings, TSMTPMessage{from, to, subject, content, {}, {attachment}}); };
        // When waitOutside is given, the send is handed to it; otherwise it runs directly on this
        // thread.
        if (waitOutside) waitOutside(send);
        else send();
        if (!sent.Sent) return failed(sent.Error, sent.Log);
    } catch (const std::exception &x) {
        return failed(QString::fromUtf8(x.what()));
    }
    // 4. Sent.
    return vars + other + pdf;
}

namespace {

// The form is read first; the query is read only when the form gives an empty value.
QString requestTransType(const QString &MyFrmVars, const QString &MyQryVars) {
    bool hadComma = false;
    QString value;
    ExtractVarValue(QStringLiteral("trans_type"), MyFrmVars, hadComma, value, true);
    if (value.isEmpty()) ExtractVarValue(QStringLiteral("trans_type"), MyQryVars, hadComma, value, true);
    return value;
}

} // namespace

// WriteInvoicePDF reports the document type through transType, and that type sets the draft's
// subject. The PDF link follows as an eighth field.
QString CreateInvoicePDF(TDM &dm, const QString &OUniqueID, const QString &DataFromPath, const QString &MyFrmVars,
                         const QString &MyQryVars, const QString &LogoFile) {
    QString transType;
    const QString path =
        WriteInvoicePDF(dm, DataFromPath, OUniqueID, requestTransType(MyFrmVars, MyQryVars), LogoFile, &transType);
    return InvoiceMailDraft(dm, OUniqueID, transType) + u'|' + InvoicePDFLink(path);
}
