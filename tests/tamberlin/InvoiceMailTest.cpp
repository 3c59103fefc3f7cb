// Invoice mail against a small SMTP server on 127.0.0.1 (data/smtp-server.py,
// aiosmtpd): the invoice PDF delivered with its headers, header injection and
// recipient lists refused, failed sends reported as failures with their log,
// the log never holding the password, and the e-mail settings page.
#include "finance/InvoiceMail.h"
#include "finance/InvoicePDF.h"
#include "data/RC4.h"
#include "data/StoredSecret.h"
#include "Settings.h"
#include "WebFixture.h"
#include "interface/uInterface.h"
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kv::test;

namespace {

// Interpreter that runs the SMTP server script; if it cannot start, SmtpServer::port stays 0 and
// every test stops at its ASSERT_GT on the port.
const char *const Python = "/usr/bin/python3";

// The SMTP server of one test; every message it takes is saved in its folder.
class SmtpServer {
public:
    // Starts the server script with this test's folder and any options. The port is the first line
    // the script prints on stdout. If the process does not start within 10 s, or prints nothing
    // within 20 s, port stays 0.
    explicit SmtpServer(const QStringList &options = {}) {
        // Makes sure the folder exists before the server is pointed at it.
        QDir().mkpath(dir.path());
        // Keeps stderr apart, so readLine sees only the script's stdout and the port line cannot
        // be mixed with diagnostics.
        proc.setProcessChannelMode(QProcess::SeparateChannels);
        proc.start(QString::fromLatin1(Python),
                   QStringList{QStringLiteral(KV_TEST_DATA "/smtp-server.py"), dir.path()} + options);
        // trimmed drops the line break. toInt gives 0 for anything that is not a number, which the
        // tests treat the same as a failed start.
        if (proc.waitForStarted(10000) && proc.waitForReadyRead(20000)) port = proc.readLine().trimmed().toInt();
    }
    // Kills the server and waits for it to end. proc is declared after dir, so it is destroyed
    // first, and the process is gone before the temporary folder is removed.
    ~SmtpServer() {
        proc.kill();
        proc.waitForFinished(5000);
    }
    // The summaries of the messages received, in order.
    QList<QJsonObject> messages() const {
        QList<QJsonObject> list;
        // Files are numbered from 1 in arrival order, and the loop stops at the first missing
        // number; a gap would end the list early.
        for (int n = 1;; ++n) {
            QFile f(dir.path() + QStringLiteral("/%1.json").arg(n));
            if (!f.open(QIODevice::ReadOnly)) break;
            // A file that is not valid JSON becomes an empty object rather than failing the read.
            list << QJsonDocument::fromJson(f.readAll()).object();
        }
        return list;
    }
    // The raw message text of message n, numbered from 1 like messages(); an empty array when
    // there is no such file.
    QByteArray raw(int n) const {
        QFile f(dir.path() + QStringLiteral("/%1.eml").arg(n));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Declared before proc, so its path exists when the constructor starts the server.
    QTemporaryDir dir;
    QProcess proc;
    int port = 0;
};

// The password contains a colon, the same character that separates user and password in the --auth
// option. Tests search raw mails and logs for it to show it never appears there.
const QString Password = QStringLiteral("Pa55:word!");

class InvoiceMail : public ::testing::Test {
protected:
    // One customer K1 with one invoice D1, numbered 00012. The trailing space stored in the
    // surname does not appear in the name the draft tests expect.
    void SetUp() override {
        web.addDataFile(QStringLiteral("shop"), 1033);
        db = web.dataFile(QStringLiteral("shop"));
        db->execute("UPDATE GLOBALS SET COMPANY = 'Acme', EMAILEMAIL = 'office@acme.test'");
        db->execute("INSERT INTO ADDRBOOK (UNIQUE_ID, MR_MS, NAME, SURNAME, EMAIL) VALUES ('K1', 'Ms', 'Jane', 'Doe ', 'jane@client.test')");
        db->execute("INSERT INTO ORDERS (OUNIQUE_ID, UNIQUE_ID, TRANS_TYPE, TRANS_ID, OTRANS_ID, FINALAMT) "
                    "VALUES ('D1', 'K1', 'Invoice', '00012', 'o1', 100)");
    }
    // The settings of a server on port, with or without authentication.
    void useServer(int port, bool auth, const QString &password = Password, int ssl = 0, int tls = 0) {
        // EMAILAUTHPASS holds the real login password, while EMAILPASSWORD holds the decoy
        // "other". The failure test checks that neither appears in replies or logs. With auth
        // false, EMAILAUTHUSER is a null string, so the mail is sent without logging in. Both
        // passwords are stored in RC4 form.
        db->execute("UPDATE GLOBALS SET EMAILSMTPSERVER = '127.0.0.1', EMAILPORTNUMBER = ?, EMAILUSERNAME = 'account', "
                    "EMAILPASSWORD = ?, EMAILAUTHUSER = ?, EMAILAUTHPASS = ?, EMAILSSL = ?, EMAILTLS = ?",
                    {QString::number(port), RC4EncodeText(QStringLiteral("other")), auth ? QStringLiteral("mailer") : QString(),
                     RC4EncodeText(password), ssl, tls});
    }
    // The PDF that CreatePDF would have made.
    QString writePdf() {
        // The path the document's PDF is looked up at, built from shop, document D1 and number
        // 00012.
        const QString path = InvoicePDFPath(QStringLiteral("shop"), QStringLiteral("D1"), QStringLiteral("00012"));
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        // The result of open is not checked; a failed write only shows later, as a missing or
        // wrong attachment.
        f.open(QIODevice::WriteOnly);
        f.write(pdfBytes);
        return path;
    }
    // Form fields are "name=value" pairs, each ending in QChar(0xFF). The page field is appended
    // the same way. The form is sent for document D1 in the shop data file.
    QString sendEmail(const QString &form) { return TBudget().SendEmail(QStringLiteral("shop"), QStringLiteral("D1"), form, QStringLiteral("page=inv") + QChar(0xFF)); }

    WebRoot web;
    std::unique_ptr<kv::db::Connection> db;
    // sizeof counts the terminating NUL, so the -1 below drops it. The QByteArray(ptr, len)
    // constructor keeps the embedded NUL and high bytes, which checks that the attachment is sent
    // byte for byte.
    static constexpr char kPdf[] = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n\x00\xFF";
    const QByteArray pdfBytes = QByteArray(kPdf, sizeof kPdf - 1); // binary bytes, a NUL among them
};

} // namespace

TEST_F(InvoiceMail, DeliversThePdfToThePostedRecipientOnly) {
    // This server accepts only the login "mailer" with Password.
    SmtpServer server({QStringLiteral("--auth"), QStringLiteral("mailer:") + Password});
    ASSERT_GT(server.port, 0);
    useServer(server.port, true);
    const QString pdf = writePdf();
    // A subject long enough for several encoded words, with a comma; a body
    // with commas, a "ù", a lone dot line and both kinds of line break.
    const QString subject = QStringLiteral("Rechnung 00012 von Müller & Söhne, Grüße aus Köln – bitte prüfen €");
    const QString content = QStringLiteral("Dear Jane,\r\nplease find the invoice où attached.\r\n.\nRegards, Acme");
    // Subject and content are appended by hand as field=value plus the 0xFF terminator.
    const QString form = vars({"emailfrom=office@acme.test", "emailto=jane@client.test"}) + QStringLiteral("subject=") + subject +
                         QChar(0xFF) + QStringLiteral("content=") + content + QChar(0xFF);

    const QString reply = sendEmail(form);
    // On success the reply echoes the posted form, then the page field, then the PDF path written
    // above.
    EXPECT_EQ(reply, form + QStringLiteral("page=inv") + QChar(0xFF) + pdf);

    const auto got = server.messages();
    ASSERT_EQ(got.size(), 1);
    const QJsonObject m = got[0];
    EXPECT_EQ(m["mail_from"].toString(), "office@acme.test");
    EXPECT_EQ(m["rcpt_tos"].toArray(), QJsonArray{QStringLiteral("jane@client.test")});
    EXPECT_EQ(m["login"].toString(), "mailer");
    EXPECT_EQ(m["from"].toString(), "office@acme.test");
    EXPECT_EQ(m["to"].toString(), "jane@client.test");
    EXPECT_EQ(m["subject"].toString(), subject);
    // The lone "\n" before "Regards" arrives as "\r\n", and the line holding only a dot arrives
    // intact.
    EXPECT_EQ(m["body"].toString(), QStringLiteral("Dear Jane,\r\nplease find the invoice où attached.\r\n.\r\nRegards, Acme"));
    const QJsonArray files = m["attachments"].toArray();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0]["filename"].toString(), QFileInfo(pdf).fileName());
    EXPECT_EQ(files[0]["type"].toString(), "application/pdf");
    // The attachment is compared as hex-decoded bytes, so the NUL and 0xFF at the end of pdfBytes
    // must survive the transfer.
    EXPECT_EQ(QByteArray::fromHex(files[0]["hex"].toString().toLatin1()), pdfBytes);

    // The subject travels as encoded words of at most 75 characters.
    const QByteArray raw = server.raw(1);
    // Searching with the leading "\r\n" finds a header that starts a line, not the word inside
    // another header.
    const qsizetype at = raw.indexOf("\r\nSubject: ");
    ASSERT_GE(at, 0);
    // 11 is the length of "\r\nSubject: " (2 + 9). The header value runs from at+11 up to the next
    // "\r\n", so its length is that position minus at minus 11.
    const QByteArray header = raw.mid(at + 11, raw.indexOf("\r\n", at + 11) - at - 11);
    EXPECT_TRUE(header.startsWith("=?UTF-8?B?")) << header.toStdString();
    // Walks the Subject line and its folded continuation lines, which start with a space, and
    // stops at the next header. Splitting on '\n' leaves a trailing '\r', which trimmed removes.
    for (const QByteArray &line : raw.mid(at + 2).split('\n')) {
        if (!line.startsWith("Subject:") && !line.startsWith(' ')) break;
        for (const QByteArray &word : line.trimmed().split(' '))
            if (word.startsWith("=?")) EXPECT_LE(word.size(), 75);
    }
    // The password must not appear in the delivered message in plain form.
    EXPECT_FALSE(raw.contains(Password.toUtf8()));
}

TEST_F(InvoiceMail, RefusesInjectedHeadersAndRecipientListsWithoutSending) {
    SmtpServer server;
    ASSERT_GT(server.port, 0);
    useServer(server.port, false);
    writePdf();
    // Each case breaks one field with a line break, a second address, an empty address, a NUL or a
    // display name. The expected reply names the refused field.
    const struct {
        QString from, to, subject, says;
    } cases[] = {
        {"office@acme.test", "jane@client.test", "Invoice\r\nBcc: all@victims.test", "The subject is refused"},
        {"office@acme.test", "jane@client.test", "Invoice\nX-Spam: yes", "The subject is refused"},
        {"office@acme.test", "jane@client.test\r\nBcc: all@victims.test", "Invoice", "The recipient is refused"},
        {"office@acme.test", "jane@client.test, all@victims.test", "Invoice", "The recipient is refused"},
        {"office@acme.test", "jane@client.test;all@victims.test", "Invoice", "The recipient is refused"},
        {"office@acme.test", "", "Invoice", "The recipient is refused"},
        {QStringLiteral("office@acme.test") + QChar(0) + QStringLiteral("x"), "jane@client.test", "Invoice", "The sender is refused"},
        {"Acme <office@acme.test>", "jane@client.test", "Invoice", "The sender is refused"},
    };
    // All cases go to the same server, so the empty message list after the loop shows that none of
    // them was sent.
    for (const auto &c : cases) {
        const QString form = QStringLiteral("emailfrom=") + c.from + QChar(0xFF) + QStringLiteral("emailto=") + c.to + QChar(0xFF) +
                             QStringLiteral("subject=") + c.subject + QChar(0xFF) + QStringLiteral("content=Hello") + QChar(0xFF);
        const QString reply = sendEmail(form);
        EXPECT_TRUE(reply.startsWith(QStringLiteral("EXCEPTION: message=") + c.says)) << reply.toStdString();
    }
    EXPECT_TRUE(server.messages().isEmpty());

    // Settings the client cannot take are answered, not raised.
    db->execute("UPDATE GLOBALS SET EMAILPORTNUMBER = '25a'");
    const QString badPort = sendEmail(vars({"emailfrom=office@acme.test", "emailto=jane@client.test", "subject=Invoice", "content=Hi"}));
    EXPECT_TRUE(badPort.startsWith(QStringLiteral("EXCEPTION: message=EMAILPORTNUMBER"))) << badPort.toStdString();

    // Without its PDF a document is not mailed.
    QFile::remove(InvoicePDFPath(QStringLiteral("shop"), QStringLiteral("D1"), QStringLiteral("00012")));
    const QString reply = sendEmail(vars({"emailfrom=office@acme.test", "emailto=jane@client.test", "subject=Invoice", "content=Hi"}));
    EXPECT_TRUE(reply.startsWith(QStringLiteral("EXCEPTION: message=The PDF of document 00012 has not been made yet"))) << reply.toStdString();
    EXPECT_TRUE(server.messages().isEmpty());
}

// Failed sends: SendEmail answers the failure (never its success reply) and
// the test message of the settings page answers the log; neither holds the
// password in any form.
TEST_F(InvoiceMail, FailedSendsAreReportedWithTheirLogAndNoPassword) {
    SmtpServer server({QStringLiteral("--auth"), QStringLiteral("mailer:") + Password, QStringLiteral("--refuse"),
                       QStringLiteral("jane@client.test")});
    ASSERT_GT(server.port, 0);
    writePdf();
    const QString wrong = QStringLiteral("Wr0ng:pass");
    // Opening text of the send log. The port number follows right after it, which is why the
    // checks append c.port.
    const QString banner = QStringLiteral("\r\n*** Message Send Test Start ***************** \r\n*** I will try for 10 seconds, so please wait "
                                          "\r\n**********************************************\r\n\r\nTrying to send a test email to 127.0.0.1 Port:");
    const QString errorStart = QStringLiteral("\r\n\r\n-----------------------\r\nERROR DESCRIPTION START\r\n");
    // The four cases fail at different stages: login, recipient, TCP connection to closedPort(),
    // and a TLS handshake against a plaintext server. The last two log "Could not connect" and no
    // server reply.
    const struct {
        const char *what;
        int port, ssl;
        QString password;
        const char *recipient, *expect;
    } cases[] = {
        {"authentication refused", server.port, 0, wrong, "jane@client.test", "ERROR DESCRIPTION START"},
        {"recipient refused", server.port, 0, Password, "jane@client.test", "ERROR DESCRIPTION START"},
        {"connection refused", kv::test::closedPort(), 0, Password, "jane@client.test", "\r\nCould not connect to 127.0.0.1\r\n"},
        {"TLS to a plain server", server.port, 1, Password, "jane@client.test", "\r\nCould not connect to 127.0.0.1\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case rewrites all mail settings, so no case depends on the one before it. TLS stays
        // 0.
        useServer(c.port, true, c.password, c.ssl);
        const QString form = vars({"emailfrom=office@acme.test", "subject=Invoice 00012", "content=Hi"}) + QStringLiteral("emailto=") +
                             QString::fromLatin1(c.recipient) + QChar(0xFF);
        const QString reply = sendEmail(form);
        EXPECT_TRUE(reply.startsWith(QStringLiteral("EXCEPTION: message="))) << reply.toStdString();
        // The reply carries the whole log, starting with the banner and the port that was tried.
        EXPECT_TRUE(reply.contains(banner + QString::number(c.port))) << reply.toStdString();
        EXPECT_TRUE(reply.contains(QString::fromLatin1(c.expect))) << reply.toStdString();
        EXPECT_FALSE(reply.contains(QStringLiteral("Message send successful")));

        // The settings page's test message goes to EMAILEMAIL, which the server takes.
        db->execute("UPDATE GLOBALS SET EMAILEMAIL = ?", {QString::fromLatin1(c.recipient)});
        // EMAILSSL is posted only for the TLS case, so the settings page tries the same connection
        // mode as SendEmail did.
        const QString log = TBudget().SetEmailSettings(QStringLiteral("shop"), c.ssl ? vars({"EMAILSSL=on"}) : QString());
        db->execute("UPDATE GLOBALS SET EMAILEMAIL = 'office@acme.test'");
        EXPECT_TRUE(log.startsWith(banner + QString::number(c.port))) << log.toStdString();
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.expect))) << log.toStdString();
        // Each password is also checked in base64, because AUTH LOGIN sends credentials
        // base64-encoded and a raw dialogue log could hold them that way.
        for (const QString &secret : {c.password, QStringLiteral("other")})
            for (const QString &form : {secret, QString::fromLatin1(secret.toUtf8().toBase64())}) {
                EXPECT_FALSE(reply.contains(form)) << reply.toStdString();
                EXPECT_FALSE(log.contains(form)) << log.toStdString();
            }
    }
    // The login was refused and logged with its credentials masked.
    useServer(server.port, true, wrong);
    // The wrong password makes the login fail. The log shows the AUTH LOGIN command, but the
    // credential lines that follow appear only as "C: ****".
    const QString log = TBudget().SetEmailSettings(QStringLiteral("shop"), QString());
    EXPECT_TRUE(log.contains(errorStart)) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("\r\nC: AUTH LOGIN"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("\r\nC: ****"))) << log.toStdString();
    EXPECT_TRUE(server.messages().isEmpty());
}

TEST_F(InvoiceMail, SettingsPageStoresTheSettingsAndSendsTheTestMessage) {
    SmtpServer server({QStringLiteral("--auth"), QStringLiteral("mailer:") + Password});
    ASSERT_GT(server.port, 0);
    // The page fields posted with action=save. The port is added separately because it is only
    // known once the server is running.
    const QString page = vars({"EMAILEMAIL=office@acme.test", "EMAILSMTPSERVER=127.0.0.1", "EMAILUSERNAME=account",
                               "EMAILAUTHUSER=mailer", "action=save"}) +
                         QStringLiteral("EMAILPORTNUMBER=%1").arg(server.port) + QChar(0xFF);
    const QString success = QStringLiteral("\r\n<div class=\"alert alert-success\" role=\"alert\">Message send successful</div>");

    // EMAILPASSWORD as an earlier version stored it: read, and sealed by the save.
    db->execute("UPDATE GLOBALS SET EMAILPASSWORD = ?", {RC4EncodeText(QStringLiteral("other"))});
    // The reply is only the success alert: the settings were stored and the test message was
    // accepted with the posted password.
    EXPECT_EQ(TBudget().SetEmailSettings(QStringLiteral("shop"), page + QStringLiteral("EMAILAUTHPASS=") + Password + QChar(0xFF)), success);
    const QString stored = db->scalar("SELECT EMAILAUTHPASS FROM GLOBALS").toString();
    EXPECT_TRUE(IsSealedSecret(stored)) << stored.toStdString();
    EXPECT_EQ(OpenSecret(stored), Password);
    const QString kept = db->scalar("SELECT EMAILPASSWORD FROM GLOBALS").toString();
    EXPECT_TRUE(IsSealedSecret(kept)) << kept.toStdString();
    EXPECT_EQ(OpenSecret(kept), "other");
    // An empty password keeps the stored one, which still logs in.
    EXPECT_EQ(TBudget().SetEmailSettings(QStringLiteral("shop"), page + QStringLiteral("EMAILAUTHPASS=") + QChar(0xFF)), success);
    EXPECT_EQ(db->scalar("SELECT EMAILAUTHPASS FROM GLOBALS").toString(), stored);

    const auto got = server.messages();
    // Two messages, one from each save above.
    ASSERT_EQ(got.size(), 2);
    for (const QJsonObject &m : got) {
        EXPECT_EQ(m["mail_from"].toString(), "office@acme.test");
        EXPECT_EQ(m["rcpt_tos"].toArray(), QJsonArray{QStringLiteral("office@acme.test")});
        EXPECT_EQ(m["login"].toString(), "mailer");
        EXPECT_EQ(m["subject"].toString(), "Test email sent heading");
        EXPECT_EQ(m["body"].toString(), "Test email sent body");
        EXPECT_TRUE(m["attachments"].toArray().isEmpty());
    }

    // Without an authentication user the mail goes without AUTH, whatever
    // EMAILUSERNAME says.
    SmtpServer open;
    ASSERT_GT(open.port, 0);
    EXPECT_EQ(TBudget().SetEmailSettings(QStringLiteral("shop"), vars({"EMAILEMAIL=office@acme.test", "EMAILAUTHUSER=",
                                                                      "EMAILUSERNAME=account"}) +
                                                                    QStringLiteral("EMAILPORTNUMBER=%1").arg(open.port) + QChar(0xFF)),
              success);
    ASSERT_EQ(open.messages().size(), 1);
    EXPECT_TRUE(open.messages()[0]["login"].isNull());

    // Settings the client cannot use fail the call, and nothing is stored.
    for (const char *bad : {"EMAILPORTNUMBER=25a", "EMAILPORTNUMBER=70000", "EMAILTLS=on"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(TBudget().SetEmailSettings(QStringLiteral("shop"), vars({"EMAILEMAIL=changed@acme.test", bad})), EBudgetError);
        EXPECT_EQ(db->scalar("SELECT EMAILEMAIL FROM GLOBALS").toString(), "office@acme.test");
    }
    // A sender address the mail cannot go from is refused before anything is
    // stored or sent.
    for (const QString &bad : {QStringLiteral("office@acme.test\r\nBcc: all@evil.test"), QStringLiteral("office@acme.test\n"),
                               QStringLiteral("a@b.test, c@d.test"), QStringLiteral("no-address"), QStringLiteral("x@@y.test")}) {
        SCOPED_TRACE(bad.toStdString());
        // Every address has a line break, two addresses, no @, or a doubled @. The answer is a
        // danger alert ending in "; nothing has been saved", and the COMPANY field posted with it
        // is not stored either.
        const QString answer = TBudget().SetEmailSettings(QStringLiteral("shop"), vars({"COMPANY=Changed"}) + QStringLiteral("EMAILEMAIL=") + bad + QChar(0xFF));
        EXPECT_TRUE(answer.startsWith(QStringLiteral("<div class=\"alert alert-danger\" role=\"alert\">"))) << answer.toStdString();
        EXPECT_TRUE(answer.endsWith(QStringLiteral("; nothing has been saved</div>"))) << answer.toStdString();
        EXPECT_EQ(db->scalar("SELECT EMAILEMAIL FROM GLOBALS").toString(), "office@acme.test");
        EXPECT_NE(db->scalar("SELECT COALESCE(COMPANY, '') FROM GLOBALS").toString(), "Changed");
    }
    // None of the refused sender addresses produced a message.
    EXPECT_EQ(open.messages().size(), 1);
    // Settings that cannot reach a server are stored and the log says why:
    // an empty or malformed server name is not tried, an empty sender not sent.
    const struct {
        QString page;
        const char *logEnds;
    } logged[] = {
        {vars({"EMAILSMTPSERVER="}), "Not using a secure connection \r\nHost name is empty - could not connect"},
        {vars({"EMAILSMTPSERVER=evil.test/<b>?"}), "Could not connect to evil.test/&lt;b&gt;?\r\n&quot;evil.test/&lt;b&gt;?&quot; is not a host name"},
        {vars({"EMAILSMTPSERVER=127.0.0.1", "EMAILEMAIL="}), "ERROR DESCRIPTION START\r\nThe sender is refused: no address was given\r\n----Authentication failed"},
    };
    for (const auto &c : logged) {
        SCOPED_TRACE(c.page.toStdString());
        const QString log = TBudget().SetEmailSettings(QStringLiteral("shop"), c.page);
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logEnds))) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Message send successful")));
    }
    // The last case posted an empty EMAILEMAIL and it was stored, which shows these settings are
    // saved even though no mail could be sent.
    EXPECT_EQ(db->scalar("SELECT COALESCE(EMAILEMAIL, '') FROM GLOBALS").toString(), "");
    EXPECT_EQ(open.messages().size(), 1);
}

// TLS from the start (EMAILSSL) and STARTTLS (EMAILSSL and EMAILTLS) to
// servers with a certificate of their own: sent when SmtpCAFile trusts it,
// refused as no connection when it does not.
TEST_F(InvoiceMail, SecureConnectionsVerifyTheServer) {
    QTemporaryDir certs;
    const QString cert = certs.filePath(QStringLiteral("cert.pem")), key = certs.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert, QStringLiteral("-days"),
                   QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) GTEST_SKIP() << "openssl cannot make a certificate";

    const struct {
        const char *mode;
        int ssl, tls;
    } modes[] = {{"--smtps", 1, 0}, {"--starttls", 1, 1}};
    const QString success = QStringLiteral("\r\n<div class=\"alert alert-success\" role=\"alert\">Message send successful</div>");
    for (const auto &m : modes) {
        SCOPED_TRACE(m.mode);
        // The certificate and key paths are passed as one argument joined by ':'.
        SmtpServer server({QString::fromLatin1(m.mode), cert + u':' + key, QStringLiteral("--auth"), QStringLiteral("mailer:") + Password});
        ASSERT_GT(server.port, 0);
        useServer(server.port, true, Password, m.ssl, m.tls);
        const QString page = vars({"EMAILSSL=on"}) + (m.tls ? vars({"EMAILTLS=on"}) : QString());

        // With no CA file the self-signed certificate is not trusted. The log reports a failed
        // connection and no message arrives.
        kv::platform::setSetting(QStringLiteral("SmtpCAFile"), QString());
        const QString refused = TBudget().SetEmailSettings(QStringLiteral("shop"), page);
        EXPECT_TRUE(refused.contains(QStringLiteral("Using a secure connection \r\nCould not connect to 127.0.0.1\r\n"))) << refused.toStdString();
        EXPECT_TRUE(server.messages().isEmpty());

        kv::platform::setSetting(QStringLiteral("SmtpCAFile"), cert);
        // Trusting the server's own certificate through SmtpCAFile lets the same settings send the
        // test message and log in.
        EXPECT_EQ(TBudget().SetEmailSettings(QStringLiteral("shop"), page), success);
        ASSERT_EQ(server.messages().size(), 1);
        EXPECT_EQ(server.messages()[0]["login"].toString(), "mailer");
    }
}

TEST_F(InvoiceMail, DraftProposesTheMailToTheCustomer) {
    TBudget b;
    const QString page = b.RunFramed(QStringLiteral("English"), QStringLiteral("shop"), false, [&](TDM &dm) {
        // The draft is one string of '|'-separated fields: sender, recipient, subject, salutation
        // name, message text, signature placeholder and document number.
        return InvoiceMailDraft(dm, QStringLiteral("D1"), QStringLiteral("Invoice"));
    });
    EXPECT_EQ(page, "office@acme.test|jane@client.test|Invoice 00012 from Acme|Ms Jane Doe|This is the message|"
                    "[Enter your name here]|00012");
}

// The draft is plain text: the page fills its boxes with it, and posted back
// as it stands it goes out as shown (an address with ' + &, a subject with
// quotes), never with HTML entities. Only "|" is written &#124;, so that no
// value adds a field.
TEST_F(InvoiceMail, ADraftPostedBackAsItStandsIsSent) {
    SmtpServer server;
    ASSERT_GT(server.port, 0);
    useServer(server.port, false);
    const QString address = QStringLiteral("o'brien+inv&co@example.test");
    db->execute("UPDATE ADDRBOOK SET EMAIL = ?, NAME = ? WHERE UNIQUE_ID = 'K1'", {address, QStringLiteral("Jane <J>")});
    db->execute("UPDATE GLOBALS SET COMPANY = ?", {QStringLiteral("Acme \"Tools\" & Co")});
    const QChar E(0xFF);
    // CreatePDF answers with the draft for document D1. The page field's value is
    // "trans_type=Invoice" ending in 0xFF, and the fourth argument is empty.
    const QStringList draft =
        TBudget().CallByName(QStringLiteral("CreatePDF"), {"shop", "D1", QStringLiteral("trans_type=Invoice") + E, ""}).split(u'|');
    // Eight fields; the first seven are checked below.
    ASSERT_EQ(draft.size(), 8);
    EXPECT_EQ(draft.mid(0, 7), (QStringList{"office@acme.test", address, "Invoice 00012 from Acme \"Tools\" & Co", "Ms Jane <J> Doe",
                                            "This is the message", "[Enter your name here]", "00012"}));

    // The draft fields are posted back unchanged, with the quote, plus and ampersand in the
    // address and the quotes and ampersand in the subject.
    const QString form = QStringLiteral("emailfrom=") + draft[0] + E + QStringLiteral("emailto=") + draft[1] + E +
                         QStringLiteral("subject=") + draft[2] + E + QStringLiteral("content=Dear ") + draft[3] + E;
    const QString reply = sendEmail(form);
    EXPECT_FALSE(reply.startsWith(QStringLiteral("EXCEPTION"))) << reply.toStdString();
    const auto got = server.messages();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0]["rcpt_tos"].toArray(), QJsonArray{address});
    EXPECT_EQ(got[0]["subject"].toString(), "Invoice 00012 from Acme \"Tools\" & Co");
    // The name's angle brackets arrive as typed, not as HTML entities.
    EXPECT_EQ(got[0]["body"].toString(), "Dear Ms Jane <J> Doe");

    // A "|" in a value stays inside its field.
    db->execute("UPDATE GLOBALS SET COMPANY = 'Acme | Co'");
    const QStringList piped =
        TBudget().CallByName(QStringLiteral("CreatePDF"), {"shop", "D1", QStringLiteral("trans_type=Invoice") + E, ""}).split(u'|');
    ASSERT_EQ(piped.size(), 8);
    // A '|' inside a value is written &#124;, so the split still gives eight fields and the
    // company stays inside the subject field.
    EXPECT_EQ(piped[2], "Invoice 00012 from Acme &#124; Co");
}
