#pragma once
// tamberlin/finance: the finance workers (statement import, OFX, invoicing, PDF, e-mail, calendar, spreadsheet, business settings).
// Invoice mail: the proposed mail of a document, the send of a document's PDF
// to its customer and the SMTP send itself (libcurl), with the send log that
// the pages show.
//
// The SMTP password is decoded only to be handed to libcurl; it never reaches
// the log, which records the SMTP conversation with every credential masked.
// Sender, recipient and subject are checked before anything is sent: a line
// break or NUL in any of them, or a recipient list in place of one address,
// refuses the send, which is then reported as not sent.
#include "ServedFile.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TDM;

// The GLOBALS e-mail settings, passwords in clear.
struct TSMTPSettings {
    QString Host;       // EMAILSMTPSERVER, trimmed
    QString Port;       // EMAILPORTNUMBER as stored (a whole number)
    QString UserName;   // EMAILUSERNAME, trimmed
    QString Password;   // EMAILPASSWORD, trimmed
    QString AuthUser;   // EMAILAUTHUSER: empty sends without AUTH
    QString AuthPass;   // EMAILAUTHPASS
    bool Ssl = false;   // EMAILSSL = 1: TLS (implicit, or STARTTLS with Tls)
    bool Tls = false;   // EMAILTLS = 1: STARTTLS after the greeting
    QString CAFile;     // setting SmtpCAFile: certificates trusted for the server; empty: the system's
    int ConnectTimeoutMs = 10000; // setting SmtpConnectTimeoutMs
    int TimeoutMs = 120000;       // setting SmtpTimeoutMs: the whole send
};
// The settings of the live GLOBALS row (all empty without one) and the
// settings SmtpCAFile, SmtpConnectTimeoutMs and SmtpTimeoutMs. The server's certificate is always verified.
TSMTPSettings ReadSMTPSettings(TDM &dm);

struct TSMTPMessage {
    QString From, To, Subject, Body;
    QStringList Attachments; // full paths; one that does not exist is left out
    // Files opened already (by the served-file rule), attached from their
    // descriptors under their own names after Attachments.
    std::vector<std::shared_ptr<const kv::platform::ServedFile>> Opened;
};

// The outcome of one send: Sent only when the server took the message.
struct TSMTPOutcome {
    bool Sent = false;
    QString Error; // why it was not sent
    QString Log;   // SMTPSendLog
};

// Appends CR LF and then line.
void AddLogLine(QString &log, const QString &line);

// Why an address cannot be a sender or the one recipient ("" when it can):
// empty, a line break, NUL, blank, ",", ";", "<", ">" or not exactly one "@"
// with text on both sides.
QString MailAddressRefusal(const QString &address);
// A header value as MIME encoded words ("=?UTF-8?B?...?=", each at most 75
// characters, folded onto continuation lines); printable ASCII stays as it is.
QByteArray MimeHeaderWords(const QString &text);

// Sends the message with the settings. Raises std::invalid_argument, before
// any log line, for a port that is no whole number from 1 to 65535 and for
// STARTTLS without SSL. Anything else that stops the send (no or a malformed
// host name, a refused sender, recipient or subject, no connection, TLS,
// authentication, a sender or recipient the server refuses) comes back with
// Sent false, its error and the log; the log's values are HTML-escaped.
TSMTPOutcome SendSMTPMail(const TSMTPSettings &settings, const TSMTPMessage &message);
// The same with the data module's GLOBALS settings; its Log is SMTPSendLog.
TSMTPOutcome SendSMTPMessage(TDM &dm, const QString &sender, const QString &recipient, const QStringList &attachments,
                             const QString &body, const QString &subject);

// The proposed mail of a document (seven fields joined by "|"): sender,
// recipient, subject, salutation, "This is the message",
// "[Enter your name here]", TRANS_ID. TransType is the document type posted.
// Each field is plain text (pipeFieldText: only "|" is written &#124;), so
// that a draft posted back to SendEmail as it stands sends what it shows.
QString InvoiceMailDraft(TDM &dm, const QString &OUniqueID, const QString &TransType);

// Mails the document's PDF (InvoicePDFPath; it must exist) with the posted
// emailfrom, emailto, subject and content. Sent: the variables text holding
// emailfrom, the other variables text and the PDF path. Not sent, or refused:
// "EXCEPTION: message=" with the reason, then the send log when there is one.
// The send itself (which touches no data module) runs through waitOutside
// when one is given (TBudget::WaitOutside: the caller's slot is lent out).
QString SendInvoiceEmail(TDM &dm, const QString &OUniqueID, const QString &DataFromPath, const QString &MyFrmVars,
                         const QString &MyQryVars,
                         const std::function<void(const std::function<void()> &)> &waitOutside = {});
// The request worker of CreatePDF: reads trans_type from the request
// variables (MyFrmVars, then MyQryVars; commas removed), writes the PDF
// (WriteInvoicePDF) and answers the mail draft: sender (GLOBALS.EMAILEMAIL),
// recipient (the customer's EMAIL), subject ("<type> <TRANS_ID> from
// <COMPANY>"), salutation (MR_MS NAME SURNAME, trimmed), "This is the
// message", "[Enter your name here]" and TRANS_ID, then the PDF's link
// (InvoicePDFLink), joined by "|" (the draft's fields as InvoiceMailDraft
// writes them). When no trans_type is posted, the document's own
// TRANS_TYPE is shown.
QString CreateInvoicePDF(TDM &dm, const QString &OUniqueID, const QString &DataFromPath, const QString &MyFrmVars,
                         const QString &MyQryVars, const QString &LogoFile);
