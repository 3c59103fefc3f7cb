#include "data/RegisterRows.h"
#include "Connection.h"
#include <QVariant>

namespace {

QVariant value(const std::optional<QString> &s) { return s ? QVariant(*s) : QVariant(); }
QVariant value(const std::optional<int> &i) { return i ? QVariant(*i) : QVariant(); }
QVariant value(const QDate &d) { return d.isValid() ? QVariant(d) : QVariant(); }
QVariant value(const QDateTime &t) { return t.isValid() ? QVariant(t) : QVariant(); }

} // namespace

void InsertRegisterTransaction(kv::db::Connection &db, const TRegisterRow &r, const QList<TSplitLine> &lines) {
    db.execute(QStringLiteral("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, FITID, TRANSDATE, PAYEE, MEMO, NUM, TAG, CATID, "
                              "CATEGORY, SPLITID, AMOUNT, AUTOMATIC, PAYTYPE, FLAG, ATTACHMENTS, DIRTY, MODIFIED, DELETED) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, 0)"),
               {r.AccountID, r.TransID, value(r.FitID), value(r.Date), value(r.Payee), value(r.Memo), value(r.Num),
                value(r.Tag), value(r.CatID), value(r.Category), value(r.SplitID), QVariant::fromValue(r.Amount),
                value(r.Automatic), value(r.PayType), value(r.Flag), value(r.Attachments), value(r.Modified)});
    for (TSplitLine line : lines) {
        line.AccountID = r.AccountID;
        line.TransID = r.TransID;
        line.Date = r.Date;
        InsertSplitLine(db, line);
    }
}

void InsertSplitLine(kv::db::Connection &db, const TSplitLine &s) {
    db.execute(QStringLiteral("INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, FITID, TRANSDATE, CATID, CATEGORY, "
                              "PAYEE, MEMO, NUM, AMOUNT, DIRTY, MODIFIED, DELETED) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, 0)"),
               {s.AccountID, s.TransID, s.SplitID, value(s.FitID), value(s.Date), value(s.CatID), value(s.Category),
                value(s.Payee), value(s.Memo), value(s.Num), QVariant::fromValue(s.Amount), value(s.Modified)});
}
