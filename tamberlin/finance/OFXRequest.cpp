// The OFX statement request, its post through libcurl and the reply check.
#include "finance/OFXRequest.h"
#include "data/LiveRows.h"
#include "Clock.h"
#include "data/Datamod.h"
#include "Escape.h"
#include "FieldValue.h"
#include "data/StoredSecret.h"
#include "HttpRequest.h"
#include "Settings.h"
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <stdexcept>

// Upper-cases the type and drops blanks, "-" and "_" before matching, so "Money-Market", "money
// market" and "MONEY_MARKET" all give MONEYMRKT.
TOFXAccountKind OFXAccountKind(const QString &type) {
    QString t;
    for (QChar c : type.toUpper())
        if (c != u' ' && c != u'-' && c != u'_') t += c;
    if (t == QLatin1String("CHECKING")) return {TOFXStatementKind::Bank, QStringLiteral("CHECKING")};
    if (t == QLatin1String("SAVINGS")) return {TOFXStatementKind::Bank, QStringLiteral("SAVINGS")};
    if (t == QLatin1String("MONEYMARKET") || t == QLatin1String("MONEYMRKT"))
        return {TOFXStatementKind::Bank, QStringLiteral("MONEYMRKT")};
    if (t == QLatin1String("CREDITLINE") || t == QLatin1String("OTHERCREDIT"))
        return {TOFXStatementKind::Bank, QStringLiteral("CREDITLINE")};
    if (t == QLatin1String("CREDITCARD") || t == QLatin1String("CCARD")) return {TOFXStatementKind::CreditCard, QString()};
    // A default TOFXAccountKind has Kind None, which BuildOFXStatementRequest refuses.
    return {};
}

namespace {

// An element value: SGML-escaped, on one line.
QString value(const QString &v) {
    // CR is dropped and LF becomes a blank, because an SGML OFX element value runs only to the end
    // of its line.
    QString s = v;
    s.remove(u'\r');
    s.replace(u'\n', u' ');
    return kv::sgmlEscape(s);
}

} // namespace

// Builds the header block, a blank line, then SONRQ and one statement request; the bank and card
// branches differ only in their aggregate names and account block.
void BuildOFXStatementRequest(const TOFXAccount &a, const QDateTime &clientTime, int trnuid, QStringList &lines) {
    const TOFXAccountKind kind = OFXAccountKind(a.Type);
    if (kind.Kind == TOFXStatementKind::None)
        throw std::invalid_argument(QStringLiteral("An account of type \"%1\" has no bank statement to download: statements "
                                                   "are downloaded for checking, savings, money-market, credit-line and "
                                                   "credit-card accounts only")
                                        .arg(a.Type.trimmed())
                                        .toStdString());
    const bool card = kind.Kind == TOFXStatementKind::CreditCard;
    // The header promises CHARSET:1252, which OFXRequestBody enforces when the lines are encoded.
    lines << QStringLiteral("OFXHEADER:100") << QStringLiteral("DATA:OFXSGML") << QStringLiteral("VERSION:102")
          << QStringLiteral("SECURITY:NONE") << QStringLiteral("ENCODING:USASCII") << QStringLiteral("CHARSET:1252")
          << QStringLiteral("COMPRESSION:NONE") << QStringLiteral("OLDFILEUID:NONE") << QStringLiteral("NEWFILEUID:NONE")
          << QString();
    lines << QStringLiteral("<OFX>") << QStringLiteral("  <SIGNONMSGSRQV1>") << QStringLiteral("    <SONRQ>");
    // DTCLIENT is the local time formatted to the second, with no time zone suffix.
    lines << QStringLiteral("      <DTCLIENT>") + clientTime.toString(QStringLiteral("yyyyMMddHHmmss"));
    lines << QStringLiteral("      <USERID>") + value(a.UserId);
    lines << QStringLiteral("      <USERPASS>") + value(a.Password);
    lines << QStringLiteral("      <LANGUAGE>ENG");
    lines << QStringLiteral("      <FI>") << QStringLiteral("        <ORG>") + value(a.Org)
          << QStringLiteral("        <FID>") + value(StripAccountNumber(a.FID)) << QStringLiteral("      </FI>");
    lines << QStringLiteral("      <APPID>QWIN") << QStringLiteral("      <APPVER>0900");
    lines << QStringLiteral("    </SONRQ>") << QStringLiteral("  </SIGNONMSGSRQV1>");
    if (card) {
        lines << QStringLiteral("  <CREDITCARDMSGSRQV1>") << QStringLiteral("    <CCSTMTTRNRQ>");
        lines << QStringLiteral("      <TRNUID>") + QString::number(trnuid);
        lines << QStringLiteral("      <CCSTMTRQ>") << QStringLiteral("        <CCACCTFROM>")
              << QStringLiteral("          <ACCTID>") + value(StripAccountNumber(a.AccNo))
              << QStringLiteral("        </CCACCTFROM>");
    } else {
        lines << QStringLiteral("  <BANKMSGSRQV1>") << QStringLiteral("    <STMTTRNRQ>");
        lines << QStringLiteral("      <TRNUID>") + QString::number(trnuid);
        lines << QStringLiteral("      <STMTRQ>") << QStringLiteral("        <BANKACCTFROM>")
              << QStringLiteral("          <BANKID>") + value(StripAccountNumber(a.BankID))
              << QStringLiteral("          <ACCTID>") + value(StripAccountNumber(a.AccNo))
              << QStringLiteral("          <ACCTTYPE>") + kind.AcctType << QStringLiteral("        </BANKACCTFROM>");
    }
    // The start date belongs inside INCTRAN, before INCLUDE.
    lines << QStringLiteral("        <INCTRAN>");
    // Without a valid LastUpdate, DTSTART is left out and the request carries no start date.
    if (a.LastUpdate.isValid()) lines << QStringLiteral("          <DTSTART>") + a.LastUpdate.toString(QStringLiteral("yyyyMMdd"));
    lines << QStringLiteral("          <INCLUDE>Y") << QStringLiteral("        </INCTRAN>");
    if (card)
        lines << QStringLiteral("      </CCSTMTRQ>") << QStringLiteral("    </CCSTMTTRNRQ>") << QStringLiteral("  </CREDITCARDMSGSRQV1>");
    else
        lines << QStringLiteral("      </STMTRQ>") << QStringLiteral("    </STMTTRNRQ>") << QStringLiteral("  </BANKMSGSRQV1>");
    lines << QStringLiteral("</OFX>");
}

void BuildOFXStatementRequest(TDM &dm, const QString &accountId, QStringList &lines) {
    // FIRST 1 with KV_LIVE_ROWS reads one live row of the account; the column order matches the
    // TOFXAccount initialiser below.
    const auto rows = dataFile(dm).rows(
        QStringLiteral("SELECT FIRST 1 OFXUSERID, OFXUSERPASS, OFXORG, OFXFID, BANKID, ACCNO, TYPE, OFXLASTUPDATE "
                       "FROM ACCOUNTS WHERE ACCOUNTID = ? AND " KV_LIVE_ROWS),
        {accountId});
    if (rows.isEmpty())
        throw std::invalid_argument(QStringLiteral("There is no account \"%1\"").arg(accountId.left(40)).toStdString());
    const QVariantList &r = rows[0];
    using kv::db::text;
    // LastUpdate is left empty here and set only from a usable date below.
    TOFXAccount a{text(r[0]), OpenSecret(text(r[1])), text(r[2]), text(r[3]), text(r[4]), text(r[5]), text(r[6]), {}};
    const QDate last = r[7].isNull() ? QDate() : r[7].toDateTime().date();
    if (last.isValid() && last > QDate(1899, 12, 30)) a.LastUpdate = last; // zero (1899-12-30) is "not set"
    // The upper bound is exclusive, so TRNUID always has seven digits, from 1111111 to 9999998.
    const int trnuid = static_cast<int>(QRandomGenerator::global()->bounded(1111111, 9999999));
    BuildOFXStatementRequest(a, kv::Clock::now().toLocalTime(), trnuid, lines);
}

QStringList MaskOFXPassword(const QStringList &lines) {
    QStringList out = lines;
    for (QString &l : out) {
        const qsizetype at = l.indexOf(QLatin1String("<USERPASS>"));
        // Cuts each line just after the 10 characters of "<USERPASS>", so the tag stays and the
        // password is gone; every line holding the tag is cut.
        if (at >= 0) l.truncate(at + 10);
    }
    return out;
}

std::optional<QByteArray> Windows1252Text(const QString &text) {
    // The characters of 0x80 to 0x9F; 0 where the set has none.
    static constexpr char16_t high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                          0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // ASCII and U+00A0 to U+00FF have the same byte value in Windows-1252 as their code point.
        // Only the 0x80 to 0x9F block needs the table.
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out += char(u);
            continue;
        }
        int at = -1;
        // The table is searched linearly and its empty slots are skipped. A match at index i
        // becomes byte 0x80 + i, so U+20AC becomes 0x80.
        for (int i = 0; i < 32 && at < 0; ++i)
            if (high[i] != 0 && high[i] == u) at = i;
        // One character outside the set refuses the whole text; nothing partial is returned.
        if (at < 0) return std::nullopt;
        out += char(0x80 + at);
    }
    return out;
}

QByteArray OFXRequestBody(const QStringList &lines) {
    // The lines are joined with CR LF and no line break follows the last line.
    const QString text = lines.join(QStringLiteral("\r\n"));
    const std::optional<QByteArray> body = Windows1252Text(text);
    if (!body)
        throw std::invalid_argument("The bank's request holds a character outside the Windows-1252 character set its "
                                    "header names (in the password, user ID or another bank setting): change that "
                                    "setting; nothing was sent.");
    return *body;
}

namespace {

bool loopbackAllowed() { return kv::platform::settingOn(QStringLiteral("OfxAllowLoopbackHttp")); }

// 64 MiB is the largest reply body accepted; a larger one ends the post as TooLarge.
constexpr qsizetype kMaxReply = 64 * 1024 * 1024;

// The text of a reply for OFXERRORMSG: UTF-8 when it is, else Windows-1252 read as Latin-1.
QString replyText(const QByteArray &b) {
    QString s = QString::fromUtf8(b);
    // Valid UTF-8 is kept. Any U+FFFD makes the whole reply read as Latin-1 instead, including a
    // UTF-8 reply that itself contains U+FFFD.
    if (s.contains(QChar::ReplacementCharacter)) s = QString::fromLatin1(b);
    return s;
}

// The value after an element's tag (up to the next "<" or line end), from pos on, before end.
QString elementValue(const QString &upper, const QString &text, const QString &tag, qsizetype from, qsizetype end,
                     bool *found = nullptr) {
    // The tag is found in the upper-cased copy but the value is cut from the original text. Both
    // are indexed alike, because text.toUpper() here keeps the length.
    const qsizetype at = upper.indexOf(tag, from);
    if (found) *found = at >= 0 && at < end;
    if (at < 0 || at >= end) return {};
    const qsizetype start = at + tag.size();
    qsizetype stop = start;
    while (stop < text.size() && text[stop] != u'<' && text[stop] != u'\r' && text[stop] != u'\n') ++stop;
    return text.mid(start, stop - start).trimmed();
}

// The STATUS block's code and message of the aggregate opened by one of the
// tags; false when none of the tags is there.
bool statusOf(const QString &upper, const QString &text, const QStringList &tags, int &code, QString &message,
              bool &codeRead) {
    // Tags are tried in list order, and the first one present wins even if a later one appears
    // earlier in the reply.
    qsizetype at = -1;
    QString tag;
    for (const QString &t : tags) {
        at = upper.indexOf(t);
        if (at >= 0) {
            tag = t;
            break;
        }
    }
    if (at < 0) return false;
    QString close = tag;
    // The closing tag is built by inserting "/", so "<SONRS>" becomes "</SONRS>". Without a close
    // the search runs to the end of the reply.
    close.insert(1, u'/');
    qsizetype end = upper.indexOf(close, at);
    if (end < 0) end = upper.size();
    // CODE and MESSAGE are read from the first <STATUS> after the tag, or from the tag itself when
    // none follows. A STATUS beyond the close yields no code.
    const qsizetype status = upper.indexOf(QLatin1String("<STATUS>"), at);
    bool found = false;
    const QString c = elementValue(upper, text, QStringLiteral("<CODE>"), status < 0 ? at : status, end, &found);
    codeRead = found && !c.isEmpty();
    bool ok = false;
    // A CODE that is absent, empty or not an integer leaves codeRead false, and callers then treat
    // the status as missing.
    code = c.toInt(&ok);
    if (!ok) codeRead = false;
    message = elementValue(upper, text, QStringLiteral("<MESSAGE>"), status < 0 ? at : status, end);
    message.replace(QLatin1String("&lt;"), QLatin1String("<")).replace(QLatin1String("&gt;"), QLatin1String(">"));
    // &amp; is decoded last, so "&amp;lt;" becomes "&lt;" and not "<".
    message.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return true;
}

} // namespace

QString OFXAddressRefusal(const QString &url) {
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    // A user name and password in the address are never repeated.
    const QString shown = (u.isValid() ? u.toString(QUrl::RemoveUserInfo) : url.trimmed()).left(150);
    if (url.trimmed().isEmpty()) return QStringLiteral("The account has no OFX address");
    // An address carrying user info is refused outright, so credentials in a URL are never posted
    // to.
    if (!u.isValid() || u.host().isEmpty() || !u.userInfo().isEmpty())
        return QStringLiteral("The OFX address \"%1\" is not a valid web address").arg(shown);
    const QString scheme = u.scheme().toLower();
    if (scheme == QLatin1String("https")) return {};
    // Plain http passes only when the setting is on and the host is a loopback host.
    if (scheme == QLatin1String("http") && loopbackAllowed() && kv::platform::isLoopbackHost(u.host())) return {};
    return QStringLiteral("The OFX address \"%1\" does not start with https://: a statement is only requested over a "
                          "secure connection")
        .arg(shown);
}

TOFXResult CheckOFXReply(const QByteArray &body) {
    TOFXResult r;
    const QString text = replyText(body);
    const QString upper = text.toUpper();
    qsizetype lead = 0;
    while (lead < text.size() && (text[lead].isSpace() || text[lead] == QChar(0xFEFF))) ++lead;
    // An OFX header counts only at the start, after blanks and a byte-order mark; an <OFX> element
    // counts anywhere.
    const bool ofx = upper.mid(lead, 10) == QLatin1String("OFXHEADER:") || upper.contains(QLatin1String("<OFX>"));
    if (!ofx) {
        r.Code = OFXError::NotOFX;
        QString start = text.left(200).simplified();
        r.Message = QStringLiteral("The bank's server did not answer with an OFX statement") +
                    (start.isEmpty() ? QStringLiteral(" (its answer was empty)") : QStringLiteral(": ") + start);
        return r;
    }
    int code = 0;
    QString message;
    bool codeRead = false;
    // The sign-on status is checked first. A refused sign-on returns its own OFX code and message
    // without looking for a statement.
    if (!statusOf(upper, text, {QStringLiteral("<SONRS>")}, code, message, codeRead) || !codeRead) {
        r.Code = OFXError::NoStatement;
        r.Message = QStringLiteral("The bank's OFX answer holds no sign-on status");
        return r;
    }
    if (code != 0) {
        r.Code = code;
        // The bank's MESSAGE is preferred; the code goes into the fallback text only when MESSAGE
        // is empty.
        r.Message = message.isEmpty() ? QStringLiteral("The bank refused the sign-on (OFX status %1)").arg(code) : message;
        return r;
    }
    // A bank statement (STMTTRNRS) or a card statement (CCSTMTTRNRS) answer is accepted, and it
    // too must carry a readable code of 0.
    if (!statusOf(upper, text, {QStringLiteral("<STMTTRNRS>"), QStringLiteral("<CCSTMTTRNRS>")}, code, message, codeRead) ||
        !codeRead) {
        r.Code = OFXError::NoStatement;
        r.Message = QStringLiteral("The bank's OFX answer holds no statement");
        return r;
    }
    if (code != 0) {
        r.Code = code;
        r.Message = message.isEmpty() ? QStringLiteral("The bank refused the statement request (OFX status %1)").arg(code)
                                      : message;
        return r;
    }
    r.Ok = true;
    r.Code = OFXError::Answered;
    // Only a successful check keeps the body; every failure result has an empty Body.
    r.Body = body;
    return r;
}

TOFXResult PostOFXRequest(const QString &url, const QByteArray &body) {
    TOFXResult r;
    // An address refused here is never contacted.
    const QString refusal = OFXAddressRefusal(url);
    if (!refusal.isEmpty()) {
        r.Code = OFXError::Refused;
        r.Message = refusal;
        return r;
    }
    const int connectMs = int(kv::platform::positiveSetting(QStringLiteral("OfxConnectTimeoutMs"), 5000));
    const int readMs = int(kv::platform::positiveSetting(QStringLiteral("OfxReadTimeoutMs"), 15000));
    kv::platform::HttpRequest request;
    // The address is re-parsed strictly and sent fully percent-encoded.
    request.url = QUrl(url.trimmed(), QUrl::StrictMode).toString(QUrl::FullyEncoded).toUtf8();
    request.post = true;
    request.postBody = body;
    // An empty "Expect:" header is how libcurl is told to leave out its Expect: 100-continue round
    // trip.
    request.headers = {"Content-Type: application/x-ofx", "Accept: application/x-ofx, */*", "Expect:"};
    request.http10 = true;
    request.connectMs = connectMs;
    // The overall limit is connect plus read time: 5000 + 15000 = 20000 ms by default.
    request.totalMs = connectMs + readMs;
    // Redirects are followed, to https addresses only, posting the body again.
    request.maxRedirects = 5;
    // Only the first request may use http, and only to an allowed loopback host; redirects are
    // limited to https separately.
    request.protocols = loopbackAllowed() && kv::platform::isLoopbackHost(QUrl(url.trimmed()).host()) ? "http,https" : "https";
    request.redirectProtocols = "https";
    request.maxBody = kMaxReply;
    const kv::platform::HttpReply reply = kv::platform::httpRequest(request);

    using kv::platform::HttpFailure;
    if (reply.failure == HttpFailure::TimedOut) {
        // The message names the limit that ended the post.
        r.Code = OFXError::TimedOut;
        // The message names the limit that was passed, depending on whether the connection was
        // made. The default 5000 ms prints as "5".
        r.Message = !reply.connected
                        ? QStringLiteral("The bank's OFX server did not accept the connection in time (%1 seconds)")
                              .arg(QString::number(connectMs / 1000.0, 'g', 3))
                        : QStringLiteral("The bank's OFX server did not answer in time (%1 seconds)")
                              .arg(QString::number((connectMs + readMs) / 1000.0, 'g', 3));
        return r;
    }
    if (reply.failure == HttpFailure::TooLarge) {
        r.Code = OFXError::NotOFX;
        r.Message = QStringLiteral("The bank's answer is larger than %1 MB").arg(kMaxReply / (1024 * 1024));
        return r;
    }
    // A redirect that was not followed is resolved against the posted address. Its target is named
    // only when it is not https; other unfollowed redirects fall through to the generic failure
    // below.
    if (!reply.reached && reply.status >= 300 && reply.status < 400 && !reply.location.isEmpty()) {
        // A redirect the post did not follow: to anything but https.
        const QUrl to = QUrl(url.trimmed()).resolved(QUrl(reply.location));
        if (to.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
            r.Code = OFXError::NoConnection;
            r.Message = QStringLiteral("The bank's OFX server sent the request on to \"%1\", which does not start with "
                                       "https://: a statement is only requested over a secure connection")
                            .arg(to.toString(QUrl::RemoveUserInfo).left(150));
            return r;
        }
    }
    if (!reply.reached) {
        r.Code = OFXError::NoConnection;
        // For CannotStart the error text stands alone without the "could not be reached" prefix.
        r.Message = reply.failure == HttpFailure::CannotStart
                        ? reply.error
                        : QStringLiteral("The bank's OFX server could not be reached: ") + reply.error;
        return r;
    }
    if (reply.status != 200) {
        // A status below 100 (such as 0) is no HTTP status and is stored as NoConnection.
        r.Code = reply.status >= 100 ? reply.status : OFXError::NoConnection;
        r.Message = QStringLiteral("The bank's OFX server answered with an HTTP error: ") +
                    (reply.statusLine.isEmpty() ? QString::number(reply.status) : reply.statusLine);
        return r;
    }
    // Only an HTTP 200 body reaches the OFX status check.
    return CheckOFXReply(reply.body);
}
