#pragma once
// The OFX statement download: the OFX 1.02 (SGML) statement request of one
// account, its post to the bank's OFX server and the check of the reply.
//
// Settings:
//   OfxConnectTimeoutMs  connect time-out of the post (default 5000)
//   OfxReadTimeoutMs     time allowed for the answer once connected (default 15000)
//   OfxAllowLoopbackHttp "1": plain http to 127.0.0.1, ::1 or localhost is
//                        posted to as well (tests); default off: https only
#include "finance/StatementReaders.h"
#include <QByteArray>
#include <optional>
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

class TDM;

// StripAccountNumber (the text without "#", blanks and "-"): StatementReaders.h.

// Which request an account type takes.
enum class TOFXStatementKind {
    None,       // no bank statement (cash, assets, loans, ...)
    Bank,       // STMTRQ with BANKACCTFROM and an ACCTTYPE
    CreditCard, // CCSTMTRQ with CCACCTFROM
};
struct TOFXAccountKind {
    TOFXStatementKind Kind = TOFXStatementKind::None;
    QString AcctType; // CHECKING, SAVINGS, MONEYMRKT or CREDITLINE for Bank
};
// The request an ACCOUNTS.TYPE takes (letter case, blanks and "-" ignored):
// Checking, Savings, Money Market, Credit Line and Other Credit the bank
// request; Credit Card (also CCard) the credit-card request; others none.
TOFXAccountKind OFXAccountKind(const QString &type);

// The values of an ACCOUNTS row that the request carries, the password in
// clear (decoded for this request only).
struct TOFXAccount {
    QString UserId, Password, Org, FID, BankID, AccNo, Type;
    QDate LastUpdate; // invalid: never downloaded
};

// Appends the request lines (see the .cpp for the layout) to lines. Values
// are SGML-escaped with line breaks removed; FID, BANKID and ACCTID go
// through StripAccountNumber. clientTime is DTCLIENT, trnuid TRNUID.
// Raises std::invalid_argument for an account type without bank statements.
void BuildOFXStatementRequest(const TOFXAccount &account, const QDateTime &clientTime, int trnuid, QStringList &lines);
// The same for the live ACCOUNTS row accountId of the data module, DTCLIENT
// the clock's local time, TRNUID a random number from 1111111 to 9999998;
// the stored password is opened (OpenSecret, StoredSecret.h; a stored
// password that does not open raises ESecretRefused).
void BuildOFXStatementRequest(TDM &dm, const QString &accountId, QStringList &lines);
// The request lines with the value after "<USERPASS>" left out.
QStringList MaskOFXPassword(const QStringList &lines);

// A text in the Windows-1252 character set that the request's header names
// (CHARSET:1252); none when it holds a character that set lacks.
std::optional<QByteArray> Windows1252Text(const QString &text);


// The HTTP body of a request: the lines joined with CR LF.
// Throws std::invalid_argument, in words, for a line with a character the
// set lacks: nothing is sent then.
QByteArray OFXRequestBody(const QStringList &lines);

// Why an address is not posted to ("" when it is): it must parse, name a host
// and use https, or http to a loopback host when OfxAllowLoopbackHttp is on.
QString OFXAddressRefusal(const QString &url);

// Codes stored in OFXERRORCODE for failures that are no bank status code
// (an HTTP error stores its HTTP status, a bank error its OFX status code).
namespace OFXError {
constexpr int Answered = 200;   // the last download succeeded
constexpr int Refused = 400;    // not sent: account type or address refused
constexpr int TimedOut = 408;   // no answer within the time-outs
constexpr int NotOFX = 502;     // the answer was no OFX document
constexpr int NoStatement = 422;// an OFX document without a statement that can be read
constexpr int NoConnection = 503; // no connection (refused, name, TLS, redirect)
} // namespace OFXError

// The outcome of a post, or of the check of its reply.
struct TOFXResult {
    bool Ok = false;
    int Code = 0;     // OFXERRORCODE
    QString Message;  // OFXERRORMSG ("" when Ok)
    QByteArray Body;  // the reply (Ok: an OFX statement)
};

// Posts body to url (Content-Type application/x-ofx, HTTP/1.0, the
// time-outs of the settings, redirects followed to https only) and checks the
// reply with CheckOFXReply. Never raises for a network or server failure.
TOFXResult PostOFXRequest(const QString &url, const QByteArray &body);

// An HTTP 200 reply body: an OFX document (an OFX header or an <OFX>
// element) whose sign-on status and statement status codes are both 0.
TOFXResult CheckOFXReply(const QByteArray &body);
