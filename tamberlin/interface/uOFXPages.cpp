// The statement download methods: GetOFX (with TBudget::RequestOFX) and
// GetBankTrans.
//
// A statement waiting in an account's import folder is never replaced or
// deleted while it counts: while the account has staged rows, or while the
// folder holds a statement file that is not empty (uploaded, not yet staged).
// GetOFX then refuses before anything is sent; GetBankTrans leaves that
// account's folder alone.
#include "Clock.h"
#include "FieldValue.h"
#include "data/LiveRows.h"
#include "data/Datamod.h"
#include "Escape.h"
#include "data/FuncsWeb.h"
#include "finance/ImportFiles.h"
#include "finance/OFXRequest.h"
#include "data/StoredSecret.h"
#include "finance/StatementStaging.h"
#include "interface/uImportPages.h"
#include "interface/uInterface.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <stdexcept>

using kv::db::text;

namespace {

const QString kLive = kv::live::rows();
const QString kStatementName = QStringLiteral("statement.ofx");


QString alert(const QString &message) { return GetAlertHTML(QStringLiteral("red"), kv::htmlEscape(message)); }

void storeStatus(kv::db::Connection &db, const QString &accountId, int code, const QString &message) {
    // unstamped: the outcome of this computer's own bank call
    db.execute(QStringLiteral("UPDATE ACCOUNTS SET OFXERRORCODE = ?, OFXERRORMSG = ? WHERE ACCOUNTID = ?"),
               {code, message, accountId});
}

// Why the account's statement must stay as it is ("" when it may be replaced).
QString waitingStatement(kv::db::Connection &db, const QString &folder, const QString &accountId, const QString &name) {
    const QVariant staged = db.scalar(QStringLiteral("SELECT COUNT(*) FROM IMPORT WHERE ACCOUNTID = ?"), {accountId});
    if (!staged.isNull() && staged.toLongLong() > 0)
        return QStringLiteral("The account \"%1\" has %2 imported transactions not yet saved: save or discard them first")
            .arg(name, QString::number(staged.toLongLong()));
    QStringList files;
    LoadImportFilesIntoList(folder, files);
    for (const QString &f : files)
        if (QFileInfo(f).size() > 0)
            return QStringLiteral("The account \"%1\" has a statement waiting to be imported (%2): save or discard it first")
                .arg(name, QFileInfo(f).fileName());
    return {};
}

// The reply, written beside and renamed into place as the folder's one
// statement file: the folder's (empty) other import files are set aside until
// the staging has taken it (Keep) and put back when it has not (the
// destructor).
class TNewStatement {
public:
    TNewStatement(const QString &folder, const QByteArray &body) : file_(folder + u'/' + kStatementName) {
        QStringList files;
        LoadImportFilesIntoList(folder, files);
        for (const QString &f : files)
            if (QFileInfo(f).fileName() != kStatementName && QFile::rename(f, f + QStringLiteral(".aside"))) aside_ << f;
        QSaveFile out(file_);
        if (!out.open(QIODevice::WriteOnly) || out.write(body) != body.size() || !out.commit()) {
            restore();
            throw std::runtime_error(QStringLiteral("The statement could not be saved: %1").arg(out.errorString()).toStdString());
        }
    }
    ~TNewStatement() {
        if (kept_) return;
        QFile::remove(file_);
        restore();
    }
    void Keep() {
        kept_ = true;
        for (const QString &f : aside_) QFile::remove(f + QStringLiteral(".aside"));
    }

private:
    void restore() {
        for (const QString &f : aside_) QFile::rename(f + QStringLiteral(".aside"), f);
        aside_.clear();
    }
    QString file_;
    QStringList aside_;
    bool kept_ = false;
};

QString replyText(const QByteArray &b) {
    QString s = QString::fromUtf8(b);
    if (s.contains(QChar::ReplacementCharacter)) s = QString::fromLatin1(b);
    return s;
}

QString doGetOFX(TMethodCall &call, const TGetOFXArgs &a) {
    // The bank is asked once: a clash is never answered by asking again.
    return call.FramedOnce([&](TDM &dm) {
        kv::db::Connection &db = dataFile(dm);
        const QString columns = QStringLiteral("SELECT ACCOUNTID, NAME, OFXURL, ACCNO FROM ACCOUNTS WHERE ") + kLive;
        const auto accounts = a.accountid.isEmpty()
                                  ? db.rows(columns + QStringLiteral(" ORDER BY NAME, ACCOUNTID"))
                                  : db.rows(columns + QStringLiteral(" AND ACCOUNTID = ?"), {a.accountid});
        if (!a.accountid.isEmpty() && accounts.isEmpty())
            return alert(QStringLiteral("There is no account \"%1\"").arg(a.accountid.left(40)));
        QStringList alerts;
        QString reply;
        for (const QVariantList &row : accounts) {
            const QString id = text(row[0]), name = text(row[1]);
            if (text(row[2]).trimmed().isEmpty()) {
                if (!a.accountid.isEmpty()) alerts << alert(QStringLiteral("The account \"%1\" has no OFX address").arg(name));
                continue;
            }
            const QString folder = ImportFolderOf(a.DataFromPath, id);
            const QString waiting = waitingStatement(db, folder, id, name);
            if (!waiting.isEmpty()) {
                alerts << alert(waiting);
                continue;
            }
            const TOFXResult r = call.Budget().RequestOFX(dm, id);
            if (!r.Ok) {
                alerts << alert(QStringLiteral("The statement of \"%1\" was not downloaded (error %2): %3")
                                    .arg(name, QString::number(r.Code), r.Message));
                continue;
            }
            // The bank was asked for this account's statement: one of another
            // account is refused (an uploaded file is staged whatever its number).
            const QString others = OtherAccountsOfStatement(DecodeStatementBytes(r.Body), text(row[3]));
            if (!others.isEmpty()) {
                const QString why = QStringLiteral("The bank's answer holds no statement of this account (account number "
                                                   "%1); it holds the accounts %2. Nothing was staged.")
                                        .arg(text(row[3]).trimmed(), others);
                storeStatus(db, id, OFXError::NoStatement, why);
                alerts << alert(QStringLiteral("The statement of \"%1\" could not be imported (error %2): %3")
                                    .arg(name, QString::number(OFXError::NoStatement), why));
                continue;
            }
            TNewStatement saved(folder, r.Body);
            try {
                BuildImportTable(dm, a.DataFromPath, QString(), id, a.MyFrmVars, QString());
            } catch (const std::exception &e) {
                // A statement refused, or its account gone meanwhile.
                if (!dynamic_cast<const StatementError *>(&e) && !dynamic_cast<const std::invalid_argument *>(&e)) throw;
                const QString why = QString::fromUtf8(e.what());
                storeStatus(db, id, OFXError::NoStatement, why);
                alerts << alert(QStringLiteral("The statement of \"%1\" could not be imported (error %2): %3")
                                    .arg(name, QString::number(OFXError::NoStatement), why));
                continue;
            }
            saved.Keep();
            reply = replyText(r.Body);
        }
        return alerts.isEmpty() ? reply : alerts.join(QString());
    }, alert);
}

QString doGetBankTrans(TMethodCall &call, const TGetBankTransArgs &a) {
    return call.Framed([&](TDM &dm) {
        kv::db::Connection &db = dataFile(dm);
        const QString columns = QStringLiteral("SELECT ACCOUNTID, NAME FROM ACCOUNTS WHERE ") + kLive;
        const auto accounts = a.accountid.isEmpty() ? db.rows(columns + QStringLiteral(" ORDER BY NAME, ACCOUNTID"))
                                                    : db.rows(columns + QStringLiteral(" AND ACCOUNTID = ?"), {a.accountid});
        QStringList kept;
        for (const QVariantList &row : accounts) {
            const QString id = text(row[0]).trimmed();
            if (id.isEmpty()) continue;
            const QString folder = ImportFolderOf(a.DataFromPath, id);
            const QString waiting = waitingStatement(db, folder, text(row[0]), text(row[1]));
            if (!waiting.isEmpty()) {
                kept << waiting;
                continue;
            }
            DeleteFolderFiles(folder);
            QFile empty(folder + QStringLiteral("/Bank") + kv::Clock::now().toLocalTime().toString(QStringLiteral("yyyyMMddHHmmss")) +
                        QStringLiteral(".ofx"));
            if (!empty.open(QIODevice::WriteOnly))
                throw std::runtime_error(QStringLiteral("The file %1 cannot be made").arg(QFileInfo(empty).fileName()).toStdString());
        }
        QString reply;
        for (const QString &k : kept) reply += alert(k);
        return reply;
    });
}

} // namespace

TOFXResult TBudget::RequestOFX(TDM &dm, const QString &accountId) {
    kv::db::Connection &db = dataFile(dm);
    const auto rows = db.rows(QStringLiteral("SELECT OFXURL FROM ACCOUNTS WHERE ACCOUNTID = ? AND ") + kLive, {accountId});
    if (rows.isEmpty()) throw std::invalid_argument(QStringLiteral("There is no account \"%1\"").arg(accountId.left(40)).toStdString());
    const QString url = text(rows[0][0]).trimmed();
    TOFXResult r;
    QStringList lines;
    r.Message = OFXAddressRefusal(url);
    if (r.Message.isEmpty()) {
        try {
            BuildOFXStatementRequest(dm, accountId, lines);
        } catch (const std::invalid_argument &e) {
            r.Message = QString::fromUtf8(e.what());
        } catch (const ESecretRefused &e) {
            r.Message = QString::fromUtf8(e.what());
        }
    }
    if (!r.Message.isEmpty()) {
        // Refused before anything was sent: OFXMSGSENT keeps the last request sent.
        r.Code = OFXError::Refused;
        // unstamped: the outcome of this computer's own bank call
        db.execute(QStringLiteral("UPDATE ACCOUNTS SET OFXERRORCODE = ?, OFXERRORMSG = ? WHERE ACCOUNTID = ?"),
                   {r.Code, r.Message, accountId});
        return r;
    }
    QByteArray body;
    try {
        body = OFXRequestBody(lines);
    } catch (const std::invalid_argument &e) {
        r.Code = OFXError::Refused;
        r.Message = QString::fromUtf8(e.what());
        // unstamped: the outcome of this computer's own bank call
        db.execute(QStringLiteral("UPDATE ACCOUNTS SET OFXERRORCODE = ?, OFXERRORMSG = ? WHERE ACCOUNTID = ?"),
                   {r.Code, r.Message, accountId});
        return r;
    }
    WaitOutside([&] { r = PostOFXRequest(url, body); });
    const QString sent = url + QStringLiteral("\r\n\r\n") + MaskOFXPassword(lines).join(QStringLiteral("\r\n"));
    lines.clear(); // the password in clear goes no further
    // unstamped: the outcome of this computer's own bank call
    db.execute(QStringLiteral("UPDATE ACCOUNTS SET OFXERRORCODE = ?, OFXERRORMSG = ?, OFXMSGSENT = ? WHERE ACCOUNTID = ?"),
               {r.Code, r.Ok ? QString() : r.Message, sent, accountId});
    return r;
}

void RegisterOFXMethods(TMethodBinder &b) {
    b.Bind<TGetOFXArgs>(doGetOFX);
    b.Bind<TGetBankTransArgs>(doGetBankTrans);
}
