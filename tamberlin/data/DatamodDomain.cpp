// The main data module's routines shared by the page builders: period
// filters, transfer and opening-balance rows, end balances, money texts,
// calendar locale and reminders, the category select and invoice statuses.
#include "FieldValue.h"
#include "Transaction.h"
#include "data/LiveRows.h"
#include "Clock.h"
#include "DateRange.h"
#include "data/Datamod.h"
#include "data/DeleteTransactions.h"
#include "data/EventRecurrence.h"
#include "data/RegisterRows.h"
#include "Escape.h"
#include "Regional.h"
#include <algorithm>
#include <optional>
#include <stdexcept>

using namespace kv::db;

namespace {

const QString kNotDeleted = kv::live::rows();

// The days of a period name relative to the clock's today; none for "All",
// "alldates" and any other name.
std::optional<kv::DateRange> periodRange(const QString &period, bool withLastMonth) {
    const QDate today = kv::Clock::today();
    if (period == u"Today" || period == u"today") return kv::dayRange(today);
    if (period == u"Yesterday" || period == u"yesterday") return kv::dayRange(today.addDays(-1));
    if (period.isEmpty() || period == u"This month" || period == u"thismonth") return kv::monthRange(today);
    if (withLastMonth && (period == u"Last month" || period == u"lastmonth")) return kv::monthRange(today.addMonths(-1));
    if (period == u"This year" || period == u"thisyear") return kv::yearRange(today);
    if (period == u"Last year" || period == u"lastyear") return kv::yearRange(today.addYears(-1));
    return std::nullopt;
}

// The condition on ACTIVEDATE of a period name (its bounds appended to
// params), or an empty text for none.
QString periodCondition(const QString &period, bool withLastMonth, QVariantList &params) {
    const auto range = periodRange(period, withLastMonth);
    if (!range) return {};
    params << range->params();
    return range->condition(QStringLiteral("ACTIVEDATE"));
}

QString joinFilter(const QString &prefix, const QString &cond, bool connectiveGiven) {
    QString result;
    if (prefix.trimmed().isEmpty()) {
        if (!cond.isEmpty()) result = QStringLiteral(" WHERE ") + u' ' + cond;
    } else {
        result = prefix;
        if (!cond.isEmpty() && !connectiveGiven) result += QStringLiteral(" AND ");
        result += u' ' + cond;
    }
    const QString t = result.trimmed();
    if (t == u"AND" || t == u"WHERE") return {};
    return result;
}

} // namespace

// ---- period filters -----------------------------------------------------------

QString TDM::GetActiveDateFilter(const QString &prefix, const QString &period, QVariantList &params) {
    return joinFilter(prefix, periodCondition(period, false, params), false);
}

QString TDM::GetActiveDateFilter2(const QString &prefix, const QString &period, QVariantList &params) {
    const bool given = prefix.contains(QStringLiteral("AND")) || prefix.contains(QStringLiteral("WHERE"));
    return joinFilter(prefix, periodCondition(period, true, params), given);
}

// ---- accounts -------------------------------------------------------------------

QString TDM::AddTransferCat() {
    // Only an account that is there and has a name gets a transfer category.
    const bool onRow = TableAccounts.active() && (TableAccounts.editing() || (TableAccounts.recNo() >= 0 && !TableAccounts.eof()));
    const QString accountName = onRow ? TableAccounts.fieldByName(QStringLiteral("NAME")).asString().trimmed() : QString();
    if (accountName.isEmpty())
        throw std::runtime_error(onRow ? "The account has no name; no transfer category was added."
                                       : "No account is chosen; no transfer category was added.");
    const QString name = u'[' + accountName + u']';
    OpenTable(TableCategory);
    // A live row with that TYPE, as stored (the table may be filtered or read
    // before a rename); a deleted one does not count.
    const bool found = !IBDatabase1
                            .rows(QStringLiteral("SELECT FIRST 1 CATID FROM CATEGORY WHERE TYPE = ? AND " KV_LIVE_ROWS), {name})
                            .isEmpty();
    if (!found) {
        TableCategory.append();
        try {
            TableCategory.fieldByName(QStringLiteral("CATID")).setString(GetNewUniqueID());
            TableCategory.fieldByName(QStringLiteral("TYPE")).setString(name);
            TableCategory.fieldByName(QStringLiteral("CATEGORY")).setString(name);
            TableCategory.fieldByName(QStringLiteral("TYPEMAIN")).setString(QStringLiteral("Transfers"));
            TableCategory.post();
        } catch (...) {
            TableCategory.cancel();
            throw;
        }
    }
    return name;
}

void TDM::UpdateOpeningBalance(const QString &catID, const QDate &date, kv::Money amount, kv::Money oldValue,
                               kv::Money newValue) {
    OpenTable(TableCategory);
    OpenTable(TablePersonal);
    const QString accountId = TableAccounts.fieldByName(QStringLiteral("ACCOUNTID")).asString();
    const QString type = TableAccounts.fieldByName(QStringLiteral("TYPE")).asString();
    const QVariant startDate = TableAccounts.fieldByName(QStringLiteral("STARTDATE")).value();
    const kv::Money startBalance = TableAccounts.fieldByName(QStringLiteral("STARTBALANCE")).asCurrency();
    // The name as stored now (the table may be filtered or read before a rename).
    const auto named = IBDatabase1.rows(QStringLiteral("SELECT FIRST 1 CATEGORY FROM CATEGORY WHERE CATID = ?"), {catID});
    const QVariant category = named.isEmpty() ? QVariant() : named[0][0];

    const bool asset = type == u"House" || type == u"Car" || type == u"Vehicle" || type == u"Other Asset";
    const bool liability = type == u"Mortgage" || type == u"Loan or Liability";

    // The rows go through the register's gate, which keeps the account's end
    // balance with them.
    TRegisterWrite write(*this);
    auto appendRow = [&](const QString &payee, int payType, kv::Money value, const QVariant &transDate) {
        TRegisterRow row;
        row.AccountID = accountId;
        row.Date = transDate.isNull() ? QDate() : transDate.toDate();
        row.Num = QStringLiteral("1");
        row.Payee = payee;
        row.PayType = payType;
        row.CatID = catID;
        if (!category.isNull()) row.Category = category.toString();
        row.Amount = value;
        write.Add(row);
    };

    // The account's own opening rows are updated where they exist (a second
    // completion of the account editor must not add them again): the row of
    // that payee with NUM "1", that PAYTYPE and a Transfers category.
    auto ownRow = [&](const QString &payee, int payType) {
        return kv::db::text(IBDatabase1.scalar(
            QStringLiteral("SELECT FIRST 1 P.TRANS_ID FROM PERSONAL P WHERE P.ACCOUNTID = ? AND P.NUM = '1' AND P.PAYTYPE = ? "
                           "AND P.PAYEE = ? AND " KV_LIVE("P") " AND P.CATID IN (SELECT C.CATID FROM CATEGORY C "
                           "WHERE C.TYPEMAIN = 'Transfers' AND " KV_LIVE("C") ") ORDER BY P.TRANSDATE, P.TRANS_ID"),
            {accountId, payType, payee}));
    };
    auto writeRow = [&](const QString &payee, int payType, kv::Money value, const QVariant &transDate) {
        const QString id = ownRow(payee, payType);
        if (id.isEmpty()) {
            appendRow(payee, payType, value, transDate);
            return;
        }
        IBDatabase1.execute(QStringLiteral("UPDATE PERSONAL SET TRANSDATE = ?, CATID = ?, CATEGORY = ?, AMOUNT = ?, "
                                           "MODIFIED = ?, DIRTY = 1 WHERE TRANS_ID = ? AND ACCOUNTID = ?"),
                            {transDate, catID, category, QVariant::fromValue(value), kv::Clock::now(), id, accountId});
        write.Touch(accountId);
    };

    // The rows land together or not at all.
    kv::db::TransactionScope tx(IBDatabase1);
    try {
        if (asset) writeRow(QStringLiteral("Opening balance"), 1, amount, date);
        else if (liability) writeRow(QStringLiteral("Opening balance"), 1, -amount, date);
        else writeRow(QStringLiteral("Opening balance"), 1, startBalance, startDate);
        const QString adjustment = QStringLiteral("Balance adjustment");
        if ((asset || liability) && oldValue != newValue) {
            writeRow(adjustment, 2, newValue - oldValue, startDate);
        } else if (const QString id = ownRow(adjustment, 2); !id.isEmpty()) {
            // No longer wanted (the values now agree, or the type changed).
            DeleteTransactions(*this, {id}, accountId);
        }
        write.Settle();
        tx.commit();
    } catch (...) {
        if (tx.owns()) {
            tx.rollback();
            try { TablePersonal.refresh(); } catch (...) {}
        }
        throw;
    }
    try { TablePersonal.refresh(); } catch (...) {}
}

kv::Money TDM::UpdateEndBalance(const QString &accountID) {
    // The sum is read and written by one statement, in a transaction that a
    // concurrent writer's balance cannot interleave with (a clash runs it again).
    // A balance that is already right is not written: a refresh then neither
    // waits for nor clashes with another writer of the account's row.
    return kv::db::runInTransaction(IBDatabase1, [&] {
        // unstamped: each data file's own sums
        IBDatabase1.execute(QStringLiteral("UPDATE ACCOUNTS SET ENDBALANCE = (SELECT COALESCE(SUM(P.AMOUNT), 0) FROM PERSONAL P "
                                           "WHERE P.ACCOUNTID = ACCOUNTS.ACCOUNTID AND " KV_LIVE("P") ") "
                                           "WHERE ACCOUNTID = ? AND ENDBALANCE IS DISTINCT FROM (SELECT COALESCE(SUM(P.AMOUNT), 0) "
                                           "FROM PERSONAL P WHERE P.ACCOUNTID = ACCOUNTS.ACCOUNTID AND " KV_LIVE("P") ")"),
                            {accountID});
        QVariant total = IBDatabase1.scalar(QStringLiteral("SELECT FIRST 1 ENDBALANCE FROM ACCOUNTS WHERE ACCOUNTID = ?"), {accountID});
        if (total.isNull()) // no such account: nothing written, the sum all the same
            total = IBDatabase1.scalar(QStringLiteral("SELECT SUM(AMOUNT) FROM PERSONAL WHERE ACCOUNTID = ? AND ") + kNotDeleted,
                                       {accountID});
        return total.isNull() ? kv::Money() : total.value<kv::Money>();
    });
}

void TDM::SetImportFilter(const QString &accountID) {
    TableImport.close();
    TableImport.setFilter(QStringLiteral("ACCOUNTID = ?"), {accountID});
    TableImport.setFiltered(true);
    TableImport.open();
    TableImport.first();
}

// ---- money texts ------------------------------------------------------------------

QString TDM::MyFormat(int lcid, kv::Money amount) {
    if (!moneyFormat_ || moneyFormatLcid_ != lcid) {
        moneyFormat_ = TFormatSettings::ForLocale(lcid);
        moneyFormatLcid_ = lcid;
    }
    return CurrencyText(*moneyFormat_, amount);
}

QString TDM::FormatMoney(bool zeroDash, kv::Money amount) {
    if (zeroDash && amount.isZero()) return QStringLiteral("-");
    return CurrencyText(MoneyFormat(), amount);
}

const TFormatSettings &TDM::MoneyFormat() {
    // The data file's own value, once the list's copy has put it right.
    if (FormatSettings.lookUpPending()) FormatSettings.get();
    if (!moneyLcid_) {
        // The data file's locale, read once for this module.
        const QVariant lcid = IBDatabase1.scalar(QStringLiteral("SELECT FIRST 1 LOCALEID FROM GLOBALS WHERE ") + kNotDeleted);
        moneyLcid_ = lcid.isNull() ? 0 : lcid.toInt();
    }
    if (!moneyFormat_ || moneyFormatLcid_ != *moneyLcid_) {
        moneyFormat_ = TFormatSettings::ForLocale(*moneyLcid_);
        moneyFormatLcid_ = *moneyLcid_;
    }
    return *moneyFormat_;
}

void TDM::ResetMoneyFormat() {
    moneyLcid_.reset();
    moneyFormat_.reset();
}

QString TDM::FormatMyFloat(double x) {
    if (x == 0.0) return {};
    return FormatMoney(true, kv::Money::fromDouble(x));
}

QString TDM::FormatAmount(kv::Money amount) {
    // The server's pair of separators: "." for decimals, "," for thousands.
    return amount.toFixed(2, u'.', u',', 3);
}

QString TDM::FormatSQLDateTime(const QDateTime &x) {
    static const QString fmt = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    if (x.isValid()) {
        const QString s = x.toString(fmt);
        if (!s.isEmpty()) return s;
    }
    return kv::Clock::now().toString(fmt);
}

QString TDM::Translate(const QString &text, const QString &language) { return text; }

// ---- calendar ---------------------------------------------------------------------

QString TDM::GetCalendarLocale(const QString &language) {
    auto quotedList = [](const QStringList &names) {
        QStringList q;
        for (const QString &n : names) q << u'"' + kv::jsEscape(n) + u'"';
        return q.join(u',');
    };
    // Day names start on Monday; the widget wants Sunday first.
    auto sundayFirst = [](const QStringList &days) {
        QStringList out;
        if (days.size() == 7) out << days.at(6) << days.mid(0, 6);
        else out = days;
        return out;
    };
    QStringList lines;
    lines << QStringLiteral("// locale ") << QStringLiteral("isRTL: false,") << QStringLiteral("firstDay: 0,")
          << QStringLiteral("monthNames: [") + quotedList(RegionalSettings->MonthNames) + QStringLiteral("],")
          << QStringLiteral("monthNamesShort: [") + quotedList(RegionalSettings->ShortMonthNames) + QStringLiteral("],")
          << QStringLiteral("dayNames: [") + quotedList(sundayFirst(RegionalSettings->DayNames)) + QStringLiteral("],")
          << QStringLiteral("dayNamesShort: [") + quotedList(sundayFirst(RegionalSettings->ShortDayNames)) + QStringLiteral("],")
          << QStringLiteral("buttonText: {")
          << QStringLiteral("\ttoday: \"") + Translate(QStringLiteral("today"), language) + QStringLiteral("\",")
          << QStringLiteral("\tmonth: \"") + Translate(QStringLiteral("month"), language) + QStringLiteral("\",")
          << QStringLiteral("\tweek: \"") + Translate(QStringLiteral("week"), language) + QStringLiteral("\",")
          << QStringLiteral("\tday: \"") + Translate(QStringLiteral("day"), language) + u'"'
          << QStringLiteral("},");
    return lines.join(u'\r');
}

void TDM::SaveEventReminders(DataSet &events, const QString &userID) {
    // A reminder is the event owner's, whoever saves or moves the event.
    const QString owner = events.fieldByName(QStringLiteral("USERID")).asString().trimmed();
    const QString remindee = owner.isEmpty() ? userID : owner;
    // Both reminders land together; a concurrent save of the same event runs it again.
    kv::db::runInTransaction(IBDatabase1, [&] {
        SaveReminder(events, QStringLiteral("EVENTID"), remindee, events.fieldByName(QStringLiteral("REMPOPMIN")).asInteger(),
                     events.fieldByName(QStringLiteral("REMPOPUP")).asInteger() == 1, QStringLiteral("popup"), QStringLiteral("event"));
        SaveReminder(events, QStringLiteral("EVENTID"), remindee, events.fieldByName(QStringLiteral("REMEMLMIN")).asInteger(),
                     events.fieldByName(QStringLiteral("REMEMAIL")).asInteger() == 1, QStringLiteral("email"), QStringLiteral("event"));
    });
}

void TDM::SaveReminder(DataSet &events, const QString &keyColumn, const QString &userID, int minutes, bool on,
                       const QString &remType, const QString &transType) {
    const QString localId = events.fieldByName(keyColumn).asString();
    // A series with no occurrence left reminds of nothing.
    if (on && transType == u"event" && events.findField(QStringLiteral("RRULE")) &&
        SeriesHasEnded(events.fieldByName(QStringLiteral("RRULE")).asString(),
                       events.fieldByName(QStringLiteral("FSTART")).asDateTime(), kv::Clock::now()))
        on = false;
    if (!on) {
        IBDatabase1.execute(QStringLiteral("DELETE FROM REMINDERS WHERE LOCALID = ? AND TRANSTYPE = ? AND REMTYPE = ?"),
                            {localId, transType, remType});
        return;
    }
    // When to remind, to the second; a start that cannot be read gives now.
    // An event's reminder is for its next occurrence.
    QDateTime start = events.fieldByName(QStringLiteral("FSTART")).asDateTime();
    if (transType == u"event" && events.findField(QStringLiteral("RRULE")))
        start = NextOccurrenceStart(events.fieldByName(QStringLiteral("RRULE")).asString(), start, kv::Clock::now());
    QDateTime remDate = QDateTime::fromString(FormatSQLDateTime(start.isValid() ? start.addSecs(-60LL * minutes) : QDateTime()),
                                              QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // One statement finds the row and updates it or inserts it; the unique key
    // of REMINDERS refuses a second row that a concurrent save would add.
    kv::db::runInTransaction(IBDatabase1, [&] {
        IBDatabase1.execute(QStringLiteral("UPDATE OR INSERT INTO REMINDERS (LOCALID, TRANSTYPE, REMTYPE, USERID, REMDATE) "
                                           "VALUES (?, ?, ?, ?, ?) MATCHING (LOCALID, TRANSTYPE, REMTYPE)"),
                            {localId, transType, remType, userID, remDate});
    });
}

// ---- HTML pieces --------------------------------------------------------------------

// The select goes into "|" replies: its names never add a field.
QString TDM::GetCategorySelect(const QString &catID) {
    QString html = QStringLiteral(
        "<select selected=selected name=\"chosen-select\" id=\"chosen-select\"  data-placeholder=\"Select a category by start typing it here\" "
        "style=\"width:100%;\" class=\"chosen-select\" tabindex=\"5\">");
    html += QStringLiteral("<option value=\"\"></option>");
    const auto rows = IBDatabase1.rows(QStringLiteral("SELECT CATID,TYPE,CATEGORY,TYPEMAIN FROM CATEGORY WHERE ") + kNotDeleted +
                                       QStringLiteral(" ORDER BY TYPEMAIN,CATEGORY,TYPE"));
    QString group;
    bool groupOpen = false;
    for (const QVariantList &r : rows) {
        const QString id = r.value(0).toString(), type = r.value(1).toString(), category = r.value(2).toString(),
                      typeMain = r.value(3).toString();
        if (typeMain != group) {
            if (groupOpen) html += QStringLiteral("</optgroup>");
            html += QStringLiteral("<optgroup label=\"") + kv::pipeFieldEscape(typeMain) + QStringLiteral("\">");
            group = typeMain;
            groupOpen = true;
        }
        if (id.startsWith(QStringLiteral("--")) || type.trimmed().isEmpty() || category.trimmed().isEmpty()) continue;
        const QString sel = id == catID ? QStringLiteral(" selected ") : QString();
        html += QStringLiteral("<option value=\"") + kv::pipeFieldEscape(id) + QStringLiteral("\" ") + sel + QStringLiteral("  >") +
                kv::pipeFieldEscape(category) + QStringLiteral(" : ") + kv::pipeFieldEscape(type) + QStringLiteral(" (") +
                kv::pipeFieldEscape(typeMain) + QStringLiteral(")</option>");
    }
    html += QStringLiteral("</select>");
    return html;
}

QString TDM::GetStatusLabel(const QString &status) {
    QString cls;
    if (status == u"partial") cls = QStringLiteral("label-warning");
    else if (status == u"paid") cls = QStringLiteral("label-primary");
    else if (status == u"unpaid" || status == u"unsent") cls = QStringLiteral("label-danger");
    else if (status == u"sent") cls = QStringLiteral("label-success");
    else if (status == u"void") cls = QStringLiteral("label-information");
    else if (status == u"draft") cls = QStringLiteral("label-plain");
    else return u' ' + kv::htmlEscape(status) + u' ';
    return QStringLiteral("<span class=\"label ") + cls + QStringLiteral("\">") + status + QStringLiteral("</span> ");
}

QString GetStatusColor(const QString &status) {
    if (status == u"partial") return QStringLiteral("yellow");
    if (status == u"paid") return QStringLiteral("blue");
    if (status == u"unpaid" || status == u"unsent" || status == u"draft") return QStringLiteral("red");
    if (status == u"sent") return QStringLiteral("gold");
    if (status == u"void") return QStringLiteral("grey");
    return QStringLiteral("red");
}
