// The account methods: PadGetAccounts, PadGetAccountsShort, PadGetFirstAccount,
// PadGetBankname, PadGetAccountname, NewAccount, GetBankDetails, UpdateAccount,
// DeleteBank, GetAccountDetails, GetMessageAccounts, NewAccountNameSuggest,
// GetNumAccounts, NumOfAccounts, GetBankFile, GetAutoDownloadStatus,
// ClearError, PadGetBanks and SetBulk.
//
// Only live ACCOUNTS rows (LiveRows.h) are accounts. An ID that names no live
// account changes nothing and is answered as not found. Names go into HTML
// escaped, into "|" replies through pipeFieldEscape and into links URL-encoded.
#include "interface/uAccounts.h"
#include "data/FormReaders.h"
#include "FieldValue.h"
#include "DateText.h"
#include "data/AccountLock.h"
#include "data/AccountNames.h"
#include "data/Categories.h"
#include "data/RC4.h"
#include "data/StoredSecret.h"
#include "data/Datamod.h"
#include "data/FormatSettings.h"
#include "Escape.h"
#include "data/FuncsWeb.h"
#include "data/LiveRows.h"
#include "Money.h"
#include "finance/ReportQueries.h"
#include "Transaction.h"
#include "data/UDataModMain.h"
#include "interface/uImportPages.h"
#include "interface/uInterface.h"
#include "finance/OFXRequest.h"
#include <stdexcept>

using kv::db::text;
using kv::db::money;

using kv::Money;
using kv::htmlEscape;
using kv::pipeFieldEscape;

namespace {

// The live-row condition, computed once and appended to every ACCOUNTS query in this file.
const QString kLive = kv::live::rows();
const QString CRLF = QStringLiteral("\r\n");


// The live account's column values, or none.
std::optional<QVariantList> accountRow(TDM &dm, const QString &columns, const QString &accountId) {
    const auto rows = dataFile(dm).rows(QStringLiteral("SELECT FIRST 1 ") + columns +
                                            QStringLiteral(" FROM ACCOUNTS WHERE ACCOUNTID = ? AND ") + kLive,
                                        {accountId});
    if (rows.isEmpty()) return std::nullopt;
    return rows[0];
}

QString colourOf(Money amount) {
    // Negative amounts are red. Zero and positive amounts are green.
    return amount < Money() ? QStringLiteral("<font color=#FF0000>") : QStringLiteral("<font color=#339933>");
}

struct TNewAccountType {
    // The type value that goes into the NewAccount.asp link, and the caption the menu shows.
    const char *query, *caption;
};
// Thirteen entries in menu order. The vehicle type is posted as "Vehicle" here, and isAssetType
// accepts both "Vehicle" and "Car".
const TNewAccountType kNewAccountMenu[] = {
    {"Checking", "Checking"},   {"CreditCard", "Credit Card"}, {"Savings", "Savings"},
    {"Cash", "Cash"},           {"OtherCredit", "Other Credit"}, {"Paypal", "Paypal"},
    {"Merchant", "Merchant"},   {"Investment", "Investment"},   {"House", "House"},
    {"Vehicle", "Vehicle"},     {"OtherAsset", "Other Asset"},  {"Mortgage", "Mortgage"},
    {"LoanorLiability", "Loan or Liability"},
};
// The options of the edit form's type select. A stored TYPE is marked selected only when it equals
// one of these exactly.
const char *const kEditFormTypes[] = {"Checking", "Credit Card", "Savings",    "Cash",     "Other Credit",
                                      "Paypal",   "Merchant",    "Investment", "House",    "Car",
                                      "Other Asset", "Mortgage", "Loan or Liability"};

bool isAssetType(const QString &type) {
    // Asset types store their estimated value in the opening balance as well.
    return type == u"House" || type == u"Car" || type == u"Vehicle" || type == u"Other Asset";
}

QString typeCaption(const QString &type) {
    // Maps the stored short type codes to headings. Any other type is shown as stored.
    if (type == u"CCard") return QStringLiteral("Credit Card");
    if (type == u"Oth A") return QStringLiteral("Asset");
    if (type == u"Oth L") return QStringLiteral("Liability");
    return type;
}

} // namespace

// ---- the list view and the dropdown ------------------------------------------------

QString BuildAccountsList(TDM &dm, const QString &Theme) {
    // The data file's locale comes with the accounts (put right by the list's
    // copy first, MoneyFormat).
    dm.MoneyFormat();
    // The LOCALEID subquery repeats the same value on every row, so only the first row's copy is
    // read.
    const auto rows = dataFile(dm).rows(QStringLiteral("SELECT ACCOUNTID, NAME, TYPE, BUDGETACC, ENDBALANCE, "
                                                       "(SELECT FIRST 1 G.LOCALEID FROM GLOBALS G WHERE " KV_LIVE("G") ") "
                                                       "FROM ACCOUNTS WHERE ") +
                                        kLive + QStringLiteral(" ORDER BY TYPE, NAME"));
    if (rows.isEmpty()) return QStringLiteral("No accounts exist");
    // A null locale becomes 0.
    const int lcid = rows[0][5].isNull() ? 0 : rows[0][5].toInt();
    // TDM::FormatMoney with zero as "-", in that locale.
    auto formatMoney = [&](Money m) { return m.isZero() ? QStringLiteral("-") : dm.MyFormat(lcid, m); };
    const QString theme = htmlEscape(Theme);
    QString html = QStringLiteral("<ul data-role=\"listview\" data-split-icon=\"plus\" qdata-theme=\"") + theme +
                   QStringLiteral("\" qdata-divider-theme=\"") + theme + QStringLiteral("\" data-inset=\"false\">") + CRLF +
                   QStringLiteral("<li  >") + CRLF +
                   QStringLiteral("<a href=\"#popupSetAccounts\" data-rel=\"popup\" data-position-to=\"window\" data-transition=\"pop\" >Accounts</a>") +
                   CRLF +
                   QStringLiteral("<a href=\"#popupMenu6\" data-rel=\"popup\" data-transition=\"slideup\" class=\"ui-btn  ui-btn-inline ui-icon-plus ui-btn-icon-right ui-btn-b\">Accounts</a>") +
                   CRLF + QStringLiteral("<div data-role=\"popup\" id=\"popupMenu6\" >") + CRLF +
                   QStringLiteral("<ul data-role=\"listview\" data-inset=\"true\" style=\"min-width:210px;\">") + CRLF +
                   QStringLiteral("<li data-role=\"list-divider\">Choose a new account type..</li>") + CRLF;
    // The last menu entry differs only by a space before its closing tag.
    const int entries = int(std::size(kNewAccountMenu));
    for (int i = 0; i < entries; ++i) {
        html += QStringLiteral("<li><a  href=\"./NewAccount.asp?type=") + QLatin1String(kNewAccountMenu[i].query) +
                QStringLiteral("\">") + QLatin1String(kNewAccountMenu[i].caption) +
                (i == entries - 1 ? QStringLiteral("</a> </li>") : QStringLiteral("</a></li>")) + CRLF;
    }
    html += QStringLiteral("</ul>") + CRLF + QStringLiteral("</div>") + CRLF + QStringLiteral("</li>") + CRLF;

    kv::finance::TPageSum netWorth;
    QString previousType;
    bool first = true;
    for (const QVariantList &r : rows) {
        const QString id = text(r[0]), name = text(r[1]), type = text(r[2]);
        const Money balance = money(r[4]);
        // Only a BUDGETACC of exactly 1 counts as on budget. Null or any other value adds the "Off
        // budget" line.
        const bool onBudget = !r[3].isNull() && r[3].toInt() == 1;
        const QString card =
            QStringLiteral("<div class=\"table-responsive\"><table   class=\"table table-striped\" data-page-size=\"15\" "
                           "data-page-size=\"15\"><tr><td >") +
            htmlEscape(ShortenText(name)) +
            QStringLiteral("</td><td width=100 style=\"text-align:right\"  rowspan=\"2\"><strong>") + colourOf(balance) +
            formatMoney(balance) + QStringLiteral("</font></strong></tr>") +
            (onBudget ? QString() : QStringLiteral("<tr><td><font color=\"#FFCACA\">&nbsp;Off budget</font></td></tr>")) +
            QStringLiteral("</table></div>");
        // Rows are sorted by TYPE, so each type gets one divider, at its first row.
        if (first || type != previousType)
            html += QStringLiteral("<li data-role=\"list-divider\" data-theme=\"a\" style=\"font-size: 16px\">") +
                    htmlEscape(typeCaption(type)) + QStringLiteral("</li>") + CRLF;
        first = false;
        previousType = type;
        // URL-encoded for the query string, then HTML-escaped because it sits inside an attribute.
        const QString idInUrl = htmlEscape(kv::urlEncode(id));
        // The same card appears twice: one link opens the account's register, the other starts a
        // new transaction in that account.
        html += QStringLiteral("<li ><a  onclick=\"ShowLoadMsg(); return true;\"    href=\"./accounts.asp?option=") + idInUrl +
                QStringLiteral("&accountname=") + htmlEscape(kv::urlEncode(name)) + QStringLiteral("\" >") + card +
                QStringLiteral("</a><a  onclick=\"ShowLoadMsg(); return true;\" href=\"./EditTransaction.asp?transid=new&option=") +
                idInUrl + QStringLiteral("\" >") + card + QStringLiteral("</a></li>") + CRLF;
        // Each live account's balance goes into the net worth, whatever its type or budget flag.
        netWorth += balance;
    }
    html += QStringLiteral("<li ddata-role=\"list-divider\" style=\"font-size: 18px; font-weight: bold\">Net worth <span "
                           "class=\"ui-li-count\">") +
            colourOf(netWorth.amount().value_or(Money())) + kv::finance::SumText(netWorth, formatMoney) +
            QStringLiteral("</span></font></li>") +
            QStringLiteral("</ul>");
    return html;
}

QString BuildAccountsDropdown(TDM &dm, const QString &mOption) {
    // "undefined" means no choice, and then the first account in type and name order is shown as
    // selected.
    const QString option = mOption == u"undefined" ? QString() : mOption;
    const auto rows = dataFile(dm).rows(QStringLiteral("SELECT ACCOUNTID, NAME FROM ACCOUNTS WHERE ") + kLive +
                                        QStringLiteral(" ORDER BY TYPE, NAME"));
    if (rows.isEmpty()) return QStringLiteral("There are no accounts");
    const QString selected = option.isEmpty() ? text(rows[0][0]) : option;
    QString caption = selected;
    for (const QVariantList &r : rows) {
        // IDs are compared without case. If no row matches, the caption stays the ID itself.
        if (text(r[0]).compare(selected, Qt::CaseInsensitive) == 0) {
            caption = text(r[1]);
            break;
        }
    }
    QString html = QStringLiteral("<a href=\"javascript:;\" class=\"user-profile dropdown-toggle\" data-toggle=\"dropdown\" "
                                  "aria-expanded=\"false\"><!-- <i class=\"fa fa-cog fa-2x\"></i> --><font size=\"6\">") +
                   htmlEscape(caption) +
                   QStringLiteral("&nbsp;</font><span class=\" fa fa-angle-down  fa-2x\"></span></a><ul class=\"dropdown-menu "
                                  "dropdown-usermenu animated fadeInDown pull-left\"><li class><a href=\"javascript:;\" "
                                  "class=\"user-profile dropdown-toggle\" data-toggle=\"dropdown\" aria-expanded=\"false\">");
    // Every live account gets an entry, the selected one included.
    for (const QVariantList &r : rows) {
        const QString name = text(r[1]);
        html += QStringLiteral("<li><a href=\"./accounts.asp?view=list&option=") + htmlEscape(kv::urlEncode(text(r[0]))) +
                QStringLiteral("&accountname=") + htmlEscape(kv::urlEncode(name)) + QStringLiteral("\">") + htmlEscape(name) +
                QStringLiteral("</a> </li>");
    }
    return html + QStringLiteral("</ul>");
}

// ---- deleting an account ------------------------------------------------------------

bool DeleteAccountRows(TDM &dm, const QString &accountId) { return DeleteAccountWithRows(dm, accountId); }

// ---- the methods ------------------------------------------------------------------

namespace {

QString doPadGetAccounts(TMethodCall &call, const TPadGetAccountsArgs &a) {
    // Like every method here except the bank list and the stubs, the page works inside
    // call.Framed.
    return call.Framed([&](TDM &dm) { return BuildAccountsList(dm, a.Theme); });
}

QString doPadGetAccountsShort(TMethodCall &call, const TPadGetAccountsShortArgs &a) {
    return call.Framed([&](TDM &dm) { return BuildAccountsDropdown(dm, a.mOption); });
}

QString doPadGetFirstAccount(TMethodCall &call, const TPadGetFirstAccountArgs &a) {
    // Any value other than "undefined" is returned unchecked, with no database read.
    if (a.mOption != u"undefined") return a.mOption;
    return call.Framed([&](TDM &dm) {
        const auto rows = dataFile(dm).rows(QStringLiteral("SELECT FIRST 1 ACCOUNTID FROM ACCOUNTS WHERE ") + kLive +
                                            QStringLiteral(" ORDER BY TYPE, NAME"));
        // Empty when there are no accounts.
        return rows.isEmpty() ? QString() : text(rows[0][0]);
    });
}

QString accountName(TMethodCall &call, const QString &accountId) {
    return call.Framed([&](TDM &dm) {
        const auto row = accountRow(dm, QStringLiteral("NAME"), accountId);
        // The name is HTML-escaped, and empty for an unknown ID.
        return row ? htmlEscape(text((*row)[0])) : QString();
    });
}
QString doPadGetBankname(TMethodCall &call, const TPadGetBanknameArgs &a) { return accountName(call, a.accountid); }
QString doPadGetAccountname(TMethodCall &call, const TPadGetAccountnameArgs &a) { return accountName(call, a.accountid); }

QString doNewAccount(TMethodCall &call, const TNewAccountArgs &a) {
    // The name, the date and onbudget are checked before call.Framed, so these refusals never
    // reach the data file.
    if (a.accountname.isEmpty())
        return QStringLiteral("error|<font color=#ccc000000>Error: no account name specified</font><br>");
    const std::optional<QDate> openDate = kv::isoDate(a.opendate);
    if (!openDate) return QStringLiteral("error|<font color=#ccc000000>Error: Please enter a valid date</font><br>");
    const int onBudget = WholeNumberVar(QStringLiteral("onbudget"), a.onbudget);
    return call.Framed([&](TDM &dm) {
        // Amounts are read, as the data file's locale writes them, before
        // anything is written.
        auto amount = [&dm](const char *name, const QString &value) {
            QString why;
            // Read as the data file's locale writes amounts. Unreadable text throws
            // invalid_argument naming the field.
            const std::optional<Money> m = ReadFormCents(dm.MoneyFormat(), value.trimmed(), &why);
            if (!m) throw std::invalid_argument((QLatin1String(name) + QStringLiteral(": ") + why).toStdString());
            return m;
        };
        std::optional<Money> startBalance, estValue;
        if (!a.startbal.trimmed().isEmpty()) startBalance = amount("startbal", a.startbal);
        // An estimated value that is empty or "undefined" is left unset.
        if (a.estvalue != u"undefined" && !a.estvalue.trimmed().isEmpty()) estValue = amount("estvalue", a.estvalue);
        kv::db::Connection &db = dataFile(dm);
        kv::db::TransactionScope tx(db);
        // A name already in use writes nothing. The reply puts what AccountNameHolder returned in
        // the first field, where a successful create puts the new ID.
        const QString existing = AccountNameHolder(db, a.accountname);
        if (!existing.isEmpty()) {
            tx.commit(); // nothing written
            return pipeFieldEscape(existing) + QStringLiteral("|<font color=#cc0000>") + pipeFieldEscape(a.accountname) +
                   QStringLiteral(" already existed. <br>You can create another account or click on <b>Banking -> Manage "
                                  "Banking accounts</b> above to select</font><br>");
        }
        kv::db::Table &acc = dm.TableAccounts;
        acc.close();
        // The "1 = 0" filter opens an empty dataset, so append() only adds a row.
        acc.setFilter(QStringLiteral("1 = 0"));
        acc.setFiltered(true);
        acc.open();
        acc.append();
        auto f = [&](const char *column) { return acc.fieldByName(QLatin1String(column)); };
        f("NAME").setString(a.accountname);
        f("BANK").setString(a.bankname);
        f("TYPE").setString(a.accounttype);
        if (startBalance) f("STARTBALANCE").setCurrency(*startBalance);
        f("STARTDATE").setDateTime(QDateTime(*openDate, QTime(0, 0)));
        f("BUDGETACC").setInteger(onBudget);
        if (estValue) f("ESTVALUE").setCurrency(*estValue);
        // Read before post. This is the first field of the reply.
        const QString accountId = f("ACCOUNTID").asString();
        // Done before post. The value it returns is the TYPE used to find the transfer category's
        // CATID afterwards.
        const QString transfer = dm.AddTransferCat();
        acc.post();
        const QString catId = text(db.scalar(QStringLiteral("SELECT FIRST 1 CATID FROM CATEGORY WHERE TYPE = ? AND ") + kLive,
                                             {transfer}));
        // A missing start balance counts as zero.
        const Money start = startBalance.value_or(Money());
        // Asset types pass the start balance twice plus the estimated value. Other types pass the
        // start balance with two zeros.
        if (isAssetType(a.accounttype)) dm.UpdateOpeningBalance(catId, *openDate, start, start, estValue.value_or(Money()));
        else dm.UpdateOpeningBalance(catId, *openDate, start, Money(), Money()); // the end balance with it
        // The account, its transfer category and its opening balance are committed together.
        tx.commit();
        return pipeFieldEscape(accountId) + u'|' +
               GetAlertHTML(QStringLiteral("green"),
                            kv::pipeFieldEscape(a.accountname) +
                                QStringLiteral(" has been created. You can create another account or <br><a "
                                               "href=\"./accounts.asp\">click here</a> to go to <b>Banking -> Manage Banking "
                                               "accounts</b> to show a list of accounts"));
    });
}

// The OFX settings the update form may post, the password among them.
const char *const kOfxColumns[] = {"OFXDTCLIENT", "OFXUSERID", "OFXUSERPASS", "OFXORG",    "OFXFID",      "OFXAPPID",
                                   "OFXAPPVER",   "OFXTRNUID", "OFXBANKID",   "OFXACCTID", "OFXACCTTYPE", "OFXURL"};

QString doGetBankDetails(TMethodCall &call, const TGetBankDetailsArgs &a) {
    return call.Framed([&](TDM &dm) {
        const auto row = accountRow(dm,
                                    QStringLiteral("NAME, BANK, TYPE, BUDGETACC, OFXDTCLIENT, OFXUSERID, OFXORG, OFXFID, OFXAPPID, "
                                                   "OFXAPPVER, OFXTRNUID, OFXBANKID, OFXACCTID, OFXACCTTYPE, OFXURL, ACCNO, BANKID"),
                                    a.accountid);
        // An unknown account: every field empty, nothing of another account.
        if (!row) return QStringList(19, QString()).join(u'|');
        const QVariantList &r = *row;
        const QString type = text(r[2]);
        QString typeSelect =
            QStringLiteral("<select class=\"form-control\" name=\"accounttype\" id=\"accounttype\"  data-native-menu=\"false\" "
                           "data-mini=\"true\" >");
        // An unknown stored type leaves every option unselected.
        for (const char *t : kEditFormTypes)
            typeSelect += QStringLiteral("<option value=\"%1\" %2>%1</option>")
                              .arg(QLatin1String(t), type == QLatin1String(t) ? QStringLiteral(" selected ") : QString());
        typeSelect += QStringLiteral("</select>");
        // Any nonzero BUDGETACC shows as On.
        const bool onBudget = !r[3].isNull() && r[3].toInt() != 0;
        const QString budgetSelect =
            QStringLiteral("<select class=\"form-control\" id=\"onbudget\" name=\"onbudget\" data-role=\"flipswitch\" "
                           "data-mini=\"true\" >") +
            (onBudget ? QStringLiteral("<option value=\"0\">Off</option><option value=\"1\" selected>On</option>")
                      : QStringLiteral("<option value=\"0\"  selected>Off</option><option value=\"1\">On</option>")) +
            QStringLiteral("</select>");
        // Eight fields come first: name, bank, type, the two selects, OFXDTCLIENT, OFXUSERID, and
        // an empty field where the password would be. The password column is never selected, so it
        // never goes out.
        QStringList fields{pipeFieldEscape(text(r[0])), pipeFieldEscape(text(r[1])), pipeFieldEscape(type), budgetSelect,
                           typeSelect, pipeFieldEscape(text(r[4])), pipeFieldEscape(text(r[5])), QString()};
        // The remaining eleven columns, from OFXORG to BANKID, make 19 fields in all.
        for (int i = 6; i < r.size(); ++i) fields << pipeFieldEscape(text(r[i]));
        return fields.join(u'|');
    });
}

QString doUpdateAccount(TMethodCall &call, const TUpdateAccountArgs &a) {
    // A bad onbudget is rejected before any database work.
    const int onBudget = WholeNumberVar(QStringLiteral("onbudget"), a.onbudget);
    return call.Framed([&](TDM &dm) {
        kv::db::TransactionScope tx(dataFile(dm));
        kv::db::Table &acc = dm.TableAccounts;
        acc.close();
        acc.setFilter(QStringLiteral("ACCOUNTID = ? AND ") + kLive, {a.accountid});
        acc.setFiltered(true);
        acc.open();
        // No live account with this ID: nothing is changed, and the reply reports that the changes
        // could not be saved.
        if (acc.isEmpty()) {
            tx.commit(); // nothing written
            return pipeFieldEscape(a.accountid) + QStringLiteral("|<div class=\"alert alert-danger\" role=\"alert\">Changes to ") +
                   pipeFieldEscape(a.accountname) + QStringLiteral(" could not be saved.</div>");
        }
        // The name is refused only when an account other than this ID holds it.
        if (!AccountNameHolder(dataFile(dm), a.accountname, a.accountid).isEmpty()) {
            tx.commit(); // nothing written
            return pipeFieldEscape(a.accountid) + QStringLiteral("|<div class=\"alert alert-danger\" role=\"alert\">Changes to ") +
                   pipeFieldEscape(a.accountname) + QStringLiteral(" could not be saved. Another account has this name.</div>");
        }
        acc.edit();
        auto f = [&](const char *column) { return acc.fieldByName(QLatin1String(column)); };
        // The account's transfer category follows its name.
        kv::categories::RenameTransferCategory(dataFile(dm), f("NAME").asString(), a.accountname, a.accountid);
        f("NAME").setString(a.accountname);
        f("BANK").setString(a.bankname);
        f("BANKID").setString(a.bankid);
        f("ACCNO").setString(a.accno);
        f("TYPE").setString(a.accounttype);
        f("BUDGETACC").setInteger(onBudget);
        for (const char *column : kOfxColumns) {
            // Each is one value (a password, an address, an ID): read whole,
            // a comma and all. A setting the form did not post keeps what is
            // stored (as an empty password does).
            const bool posted = IsPostedVar(QLatin1String(column), a.MyFrmVars);
            // A posted OFX setting that is empty clears the stored value. The password is the
            // exception.
            const QString value = FormValue(QLatin1String(column), a.MyFrmVars, false);
            if (QLatin1String(column) == QLatin1String("OFXUSERPASS")) {
                // The bank password is stored sealed, never in clear; an
                // empty one keeps the stored password (written sealed when it
                // was stored in an earlier form).
                if (value.isEmpty()) {
                    // An empty password keeps the stored one, resealed. It is written back only
                    // when resealing changed it.
                    const QString stored = f(column).asString();
                    const QString sealed = ResealSecret(stored);
                    if (sealed != stored) f(column).setString(sealed);
                    continue;
                }
                // The length limit is RC4TextBufferSize characters, checked before sealing.
                if (value.size() > RC4TextBufferSize)
                    throw EBudgetError(QStringLiteral("The OFX password can have at most 25 characters; nothing was saved."),
                                       EBudgetError::InvalidArg);
                // It is sent in the character set the bank's request names.
                if (!Windows1252Text(value))
                    throw EBudgetError(QStringLiteral("The OFX password holds a character outside the Windows-1252 character "
                                                      "set in which the bank's request is sent; nothing was saved."),
                                       EBudgetError::InvalidArg);
                f(column).setString(SealSecret(value));
                continue;
            }
            // A setting that was not posted keeps its stored value.
            if (posted) f(column).setString(value);
        }
        acc.post();
        // The end balance is recomputed inside the same transaction as the account edit.
        dm.UpdateEndBalance(a.accountid);
        tx.commit();
        return pipeFieldEscape(a.accountid) + QStringLiteral("|<div class=\"alert alert-success\" role=\"alert\">") +
               pipeFieldEscape(a.accountname) + QStringLiteral(" has been saved.</div>");
    });
}

QString doDeleteBank(TMethodCall &call, const TDeleteBankArgs &a) {
    // Only the first ID of a comma-separated list is used, trimmed. For example, "A12, A13"
    // deletes A12.
    const QString accountId = a.accountid.contains(u',') ? a.accountid.section(u',', 0, 0).trimmed() : a.accountid;
    return call.Framed([&](TDM &dm) {
        const auto row = accountRow(dm, QStringLiteral("NAME"), accountId);
        if (!row) return htmlEscape(accountId) + QStringLiteral(" does not exist");
        const QString name = htmlEscape(text((*row)[0]));
        // The demo data file refuses deletion after the name has been looked up.
        if (a.DataFromPath == u"demo")
            return QStringLiteral("<font color=#cc0000>") + name +
                   QStringLiteral(" has not been deleted: the demo data file keeps its accounts</font></br>");
        // Deleted meanwhile by another session: nothing is left to delete.
        if (!DeleteAccountRows(dm, accountId)) return htmlEscape(accountId) + QStringLiteral(" does not exist");
        return QStringLiteral("<font color=#00cc00>") + name + QStringLiteral(" has been deleted</font></br>");
    });
}

// Answers empty and reads nothing.
QString doGetAccountDetails(TMethodCall &, const TGetAccountDetailsArgs &) { return QString(); }

qint64 liveAccounts(TDM &dm) {
    // Counts only live accounts.
    return dataFile(dm).scalar(QStringLiteral("SELECT COUNT(*) FROM ACCOUNTS WHERE ") + kLive).toLongLong();
}

QString doGetMessageAccounts(TMethodCall &call, const TGetMessageAccountsArgs &) {
    return call.Framed([&](TDM &dm) {
        return liveAccounts(dm) == 0 ? QStringLiteral("<h2><font color= \"#00AA00\">No accounts exist</font></h2><br>") : QString();
    });
}

// GetNumAccounts and NumOfAccounts give the same count.
QString doGetNumAccounts(TMethodCall &call, const TGetNumAccountsArgs &) {
    return call.Framed([&](TDM &dm) { return QString::number(liveAccounts(dm)); });
}

QString doNumOfAccounts(TMethodCall &call, const TNumOfAccountsArgs &) {
    return call.Framed([&](TDM &dm) { return QString::number(liveAccounts(dm)); });
}

QString doNewAccountNameSuggest(TMethodCall &call, const TNewAccountNameSuggestArgs &a) {
    return call.Framed([&](TDM &dm) {
        kv::db::Connection &db = dataFile(dm);
        // Tries the type followed by 1, 2 and so on, and returns the first name no account holds.
        // For example, with Savings1 taken, the result is Savings2.
        for (qint64 n = 1;; ++n) {
            const QString name = a.accounttype + QString::number(n);
            if (AccountNameHolder(db, name).isEmpty())
                return htmlEscape(name);
        }
    });
}

QString doGetBankFile(TMethodCall &call, const TGetBankFileArgs &) {
    return call.Framed([](TDM &dm) {
        // Opens the accounts table and closes it again, and answers empty.
        dm.OpenTable(dm.TableAccounts);
        dm.TableAccounts.close();
        return QString();
    });
}

QString doGetAutoDownloadStatus(TMethodCall &call, const TGetAutoDownloadStatusArgs &a) {
    return call.Framed([&](TDM &dm) {
        const auto row = accountRow(dm, QStringLiteral("OFXERRORCODE, OFXERRORMSG"), a.accountid);
        // Only an error code above 200 is shown. A missing account, a null code or a code of 200
        // or less gives nothing.
        if (!row || (*row)[0].isNull() || (*row)[0].toLongLong() <= 200) return QString();
        return QStringLiteral("<div class=\"alert alert-default\" role=\"alert\"><b>Error</b>: The last download from your "
                              "account gave error number ") +
               QString::number((*row)[0].toLongLong()) + QStringLiteral("<br><br>") + htmlEscape(text((*row)[1])) +
               QStringLiteral("&nbsp;&nbsp;<button  onclick=\"location.href='./accounts.asp?clearerror=true'; \" class=\"btn "
                              "btn-success\" type=\"button\">Clear error</button></div>");
    });
}

QString doClearError(TMethodCall &call, const TClearErrorArgs &a) {
    return call.Framed([&](TDM &dm) {
        // unstamped: the outcome of this computer's own bank call
        dataFile(dm).execute(QStringLiteral("UPDATE ACCOUNTS SET OFXERRORCODE = 0, OFXERRORMSG = '' WHERE ACCOUNTID = ? AND ") + kLive,
                             {a.accountid});
        return QString();
    });
}

QString doPadGetBanks(TMethodCall &, const TPadGetBanksArgs &) {
    // Runs on its own data module, outside call.Framed, and reads BANKS without the live-row
    // condition.
    TDMMain dm;
    dm.OpenTables();
    QStringList names;
    try {
        for (const QVariantList &r : dm.IBDatabase1.rows(QStringLiteral("SELECT NAME FROM BANKS")))
            names << u'"' + kv::jsEscape(text(r[0])) + u'"';
    } catch (...) {
        // The tables are closed on both the error path and the normal path.
        dm.CloseTables();
        throw;
    }
    dm.CloseTables();
    return names.join(u',');
}

QString doSetBulk(TMethodCall &call, const TSetBulkArgs &a) {
    // Without a posted chosen-select, nothing is read or changed.
    if (FormValue(QStringLiteral("chosen-select"), a.MyFrmVars).isEmpty()) return QString();
    return call.Framed([&](TDM &dm) { return ApplyBulkCategory(dm, a.DataFromPath, a.accountid, a.MyFrmVars); });
}

} // namespace

// Binds each method to its argument type, nineteen in all.
void RegisterAccountMethods(TMethodBinder &b) {
    b.Bind<TPadGetAccountsArgs>(doPadGetAccounts);
    b.Bind<TPadGetAccountsShortArgs>(doPadGetAccountsShort);
    b.Bind<TPadGetFirstAccountArgs>(doPadGetFirstAccount);
    b.Bind<TPadGetBanknameArgs>(doPadGetBankname);
    b.Bind<TPadGetAccountnameArgs>(doPadGetAccountname);
    b.Bind<TNewAccountArgs>(doNewAccount);
    b.Bind<TGetBankDetailsArgs>(doGetBankDetails);
    b.Bind<TUpdateAccountArgs>(doUpdateAccount);
    b.Bind<TDeleteBankArgs>(doDeleteBank);
    b.Bind<TGetAccountDetailsArgs>(doGetAccountDetails);
    b.Bind<TGetMessageAccountsArgs>(doGetMessageAccounts);
    b.Bind<TNewAccountNameSuggestArgs>(doNewAccountNameSuggest);
    b.Bind<TGetNumAccountsArgs>(doGetNumAccounts);
    b.Bind<TNumOfAccountsArgs>(doNumOfAccounts);
    b.Bind<TGetBankFileArgs>(doGetBankFile);
    b.Bind<TGetAutoDownloadStatusArgs>(doGetAutoDownloadStatus);
    b.Bind<TClearErrorArgs>(doClearError);
    b.Bind<TPadGetBanksArgs>(doPadGetBanks);
    b.Bind<TSetBulkArgs>(doSetBulk);
}
