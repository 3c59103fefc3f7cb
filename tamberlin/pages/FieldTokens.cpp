// Field tokens and form controls; posted values written back into a row.
#include "pages/FieldTokens.h"
#include "data/FormReaders.h"
#include "data/CalendarAccess.h"
#include "Clock.h"
#include "data/Datamod.h"
#include "data/FormatSettings.h"
#include "Escape.h"
#include "data/LiveRows.h"
#include <stdexcept>

using kv::htmlEscape;
using kv::db::DataSet;
using kv::db::Field;
using kv::db::FieldType;
using kv::db::Table;

namespace {

// Line ends for the generated markup: CR after most controls, CRLF in the transaction selects.
const QString CR = QStringLiteral("\r");
const QString CRLF = QStringLiteral("\r\n");

// SmallInt and Boolean columns render as check boxes; in RenderFieldToken a stored 1 gives
// "checked".
bool isCheckBox(FieldType t) { return t == FieldType::SmallInt || t == FieldType::Boolean; }
// Only Timestamp columns take the date and 12-hour time forms; Date columns go through plainText
// instead.
bool isDateTime(FieldType t) { return t == FieldType::Timestamp; }

// A row counts as current while the dataset is in edit state, or when it is open, non-empty and
// positioned at a record number of zero or more.
bool hasRow(DataSet &ds) { return ds.active() && (ds.editing() || (!ds.isEmpty() && ds.recNo() >= 0)); }

// The value of a column in the current row, or a null value without one.
QVariant rowValue(DataSet &ds, const QString &column) {
    // The field is looked up before the row check, so the column lookup runs even when a null
    // value is returned.
    Field f = ds.fieldByName(column);
    if (!hasRow(ds)) return {};
    return f.value();
}

// The ReadOnly text goes into the tag as bare attribute text, escaped, so "readonly" becomes the
// readonly attribute and an empty text adds nothing.
QString attr(const QString &readOnly) { return htmlEscape(readOnly); }

// The TDM is not used; the names come from the process-wide list.
QStringList shortMonths(TDM &) { return ProcessShortMonthNames(); }

// Pads 0 to 9 with a leading zero: 7 gives "07", 12 gives "12".
QString twoDigits(int v) { return v < 10 ? QStringLiteral("0") + QString::number(v) : QString::number(v); }

// The plain text of a stored value as the data layer shows it.
QString plainText(const QVariant &v, FieldType type) {
    // A null value shows as empty text for every type.
    if (v.isNull()) return {};
    switch (type) {
    // Numeric values print through kv::Money, Date values in the short date format of a
    // default-built TFormatSettings, and all others as the data layer converts them.
    case FieldType::Numeric: return v.value<kv::Money>().toString();
    case FieldType::Date: return v.toDate().toString(TFormatSettings{}.ShortDateFormat);
    default: return kv::db::valueToString(v);
    }
}

} // namespace

const QStringList &ProcessShortMonthNames() {
    // Built once on first use and kept for the process, so later changes to the regional settings
    // are not seen.
    static const QStringList names = [] {
        // Missing names are filled with their month numbers, so index n-1 exists for every month 1
        // to 12: ten names give "11" and "12" as the last two entries.
        QStringList m = TgtRegionalSettings().ShortMonthNames;
        while (m.size() < 12) m << QString::number(m.size() + 1);
        return m;
    }();
    return names;
}

// ---- the token ----------------------------------------------------------------

QString RenderFieldToken(const TFieldContext &c, const QString &Name) {
    TDM &dm = *c.dm;
    // The three transaction date selects are matched by their whole name before any splitting.
    if (Name == u"personal_transdatemonth_select") return BuildTransMonthSelect(c);
    if (Name == u"personal_transdateday_select") return BuildTransDaySelect(c);
    if (Name == u"personal_transdateyear_select") return BuildTransYearSelect(c);

    // Tokens have the shape table_column_kind with an optional fourth word; a name with fewer than
    // three words is not a field token and is written back unchanged.
    QStringList parts = Name.split(u'_');
    if (parts.size() < 3) return Name;
    const int partCount = parts.size();
    // Four words mean either a date or time part select, or a column name that holds an
    // underscore: unless the second word is an action, the second and third words join, so
    // "customer_first_name_val" reads as table customer, column first_name, kind val.
    if (partCount == 4) {
        if ((parts[2] == u"date" || parts[2] == u"time") && parts[3] == u"select") {
            // A null result from RenderSelectToken leaves the token text itself in the page.
            if (auto t = RenderSelectToken(c, parts, QString())) return *t;
            return Name;
        }
        static const QStringList actions{QStringLiteral("view"), QStringLiteral("insert"), QStringLiteral("modify"),
                                         QStringLiteral("delete")};
        if (!actions.contains(parts[1])) parts = QStringList{parts[0], parts[1] + u'_' + parts[2], parts[3]};
    }
    const QString kind = parts[2];
    static const QStringList valueKinds{QStringLiteral("val"), QStringLiteral("timeval"), QStringLiteral("orig"),
                                        QStringLiteral("dateval"), QStringLiteral("select")};
    // partCount is the count before joining, so a four-word token whose kind is outside the list
    // goes to the select builder even after joining; three-word tokens of other kinds, such as tf,
    // continue below.
    if (!valueKinds.contains(kind) && partCount > 3) {
        if (auto t = RenderSelectToken(c, parts, QString())) return *t;
        return Name;
    }

    // An unknown table word shows an error text in the page rather than raising.
    Table *table = dm.GetTableForType(parts[0]);
    if (!table) return QStringLiteral("Error! Table:") + parts[0];
    // Hyphens stand for underscores in token words: "rem-email" names the column REM_EMAIL.
    const QString column = QString(parts[1]).replace(u'-', u'_').toUpper();
    const FieldType type = table->fieldByName(column).dataType(); // a missing column raises

    // A new record reads no row; its text comes from the defaults, and each later step overrides
    // the earlier ones.
    if (c.Op == u"new") {
        QString v;
        // The request's unique id is used for every table except CUSTOMER, which takes its default
        // like any other column.
        if (column == u"UNIQUE_ID" && c.TableName != u"CUSTOMER") v = htmlEscape(c.Unique_ID);
        else v = GetNewRecordDefaults(dm, parts[0], column);
        // A start time given with the request sets the date shown for FSTART.
        if (column == u"FSTART" && c.StartDT.isValid()) v = c.StartDT.toString(QStringLiteral("yyyy-MM-dd"));
        // Numeric columns always start at "0.00", whatever GetNewRecordDefaults gave.
        if (type == FieldType::Numeric) v = QStringLiteral("0.00");
        // The default so far is passed as the current value; a null result leaves the token empty
        // here, whereas an existing row keeps the token text.
        if (Name.contains(u"_select")) v = RenderSelectToken(c, parts, v).value_or(QString());
        if (Name.contains(u"_tf")) v = BuildCheckboxToken(c, parts);
        return v;
    }

    // Null when the table has no current row, which then renders like an empty column.
    const QVariant value = rowValue(*table, column);
    // Only a stored 1 writes "checked" here; a token without "_tf" gives just that word, for a
    // check box written out in the template itself.
    if (isCheckBox(type) || kind == u"tf") {
        if (Name.contains(u"_tf")) return BuildCheckboxToken(c, parts);
        return !value.isNull() && value.toInt() == 1 ? QStringLiteral("checked") : QString();
    }
    // Failures while converting or building the text show as an error text naming the column; the
    // type lookup above stays outside this block and still raises.
    try {
        if (Name.contains(u"_select")) {
            // The stored text arrives escaped, so the select builders compare it against escaped
            // keys.
            if (auto t = RenderSelectToken(c, parts, htmlEscape(plainText(value, type)))) return *t;
            return Name;
        }
        if (isDateTime(type)) {
            if (value.isNull()) return {};
            const QDateTime dt = value.toDateTime();
            // Twelve-hour form: 00:05 gives "12:05 AM", 13:30 gives "01:30 PM", and 12:00 gives
            // "12:00 PM".
            if (kind == u"timeval") {
                const int h = dt.time().hour();
                const int h12 = h % 12 == 0 ? 12 : h % 12;
                return twoDigits(h12) + u':' + twoDigits(dt.time().minute()) +
                       (h < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
            }
            // Any other kind shows only the date part.
            return dt.toString(QStringLiteral("yyyy-MM-dd"));
        }
        // An orig token of a non-timestamp column writes only a closing select tag.
        if (kind == u"orig") return QStringLiteral("</select>");
        // A tax rate as the save reads it back: in the data file's locale.
        if (type == FieldType::Numeric && column.startsWith(QLatin1String("TAXRATE")) && !value.isNull())
            return htmlEscape(FormDecimalText(dm.MoneyFormat(), value.value<kv::Money>()));
        return htmlEscape(plainText(value, type));
    } catch (const std::exception &) {
        return QStringLiteral("Error! Field ") + column;
    }
}

std::optional<QString> RenderSelectToken(const TFieldContext &c, const QStringList &Parts,
                                         const QString &CurrentValue) {
    // Missing words read as empty strings, so a three-word token has an empty p3.
    const QString p0 = Parts.value(0);
    const QString p1 = QString(Parts.value(1)).replace(u'-', u'_');
    const QString p2 = Parts.value(2);
    const QString p3 = Parts.value(3);
    // The four-word date and time tokens of events build part selects for the upper-cased column.
    if (Parts.size() == 4 && p0 == u"events" && p2 == u"date" && p3 == u"select")
        return BuildEventDateSelect(c, p1.toUpper());
    if (Parts.size() == 4 && p0 == u"events" && p2 == u"time" && p3 == u"select")
        return BuildEventTimeSelect(c, p1.toUpper());
    // Call date and time tokens get no markup, so RenderFieldToken leaves the token text in place.
    if (Parts.size() == 4 && p0 == u"calls" && (p2 == u"date" || p2 == u"time") && p3 == u"select")
        return std::nullopt;
    if (p0 == u"events" && p1 == u"calid" && p2 == u"select") return BuildLookupSelect(c, Parts, CurrentValue);
    if (p0 == u"personal" && p1 == u"category" && p2 == u"select") return BuildTransCategorySelect(c);
    if (p0 == u"personal" && p1 == u"accountid" && p2 == u"select") return BuildTransAccountSelect(c);
    // The table list is matched as a substring, so a word that is part of a listed one, such as
    // "cust", also matches; the empty word is excluded because every string contains it.
    if (p1 == u"userid" && p2 == u"select" && !p0.isEmpty() &&
        QStringLiteral("customer calls issues notes tasks oppor events accounts campaigns orders").contains(p0))
        return std::nullopt;
    // A null result from this check and the ones around it tells the caller to keep the token
    // text, or, for a new record, to write nothing.
    if (p1 == u"view" || p1 == u"insert" || p1 == u"modify" || p1 == u"delete") return std::nullopt;
    if (p0 == u"events" && p1 == u"remaccount" && p2 == u"select") return std::nullopt;

    // The generic select: an empty choice of the column.
    const QString name = htmlEscape(Parts.value(0) + u'_' + Parts.value(1));
    // Fallback: a select named table_column with at most one empty choice; CurrentValue is not
    // used, so nothing is preselected.
    QString s = QStringLiteral("<div align=\"Left\">") + CR +
                QStringLiteral("<select class=\"form-control\" width=100 class=\"turnintodropdowndummy\" name=\"") +
                name + QStringLiteral("\" data-theme=\"b\">") + CR;
    // The raw column word is matched against this list by substring; matching columns get no
    // choices at all, and every other column gets one empty choice.
    if (Parts.value(1).isEmpty() || !QStringLiteral("calminhrs calmaxhrs calminmin calmaxmin calslotmin usertype").contains(Parts.value(1)))
        s += QStringLiteral("<option  value=\"\" ></option>") + CR;
    return s + QStringLiteral("</select> </div>");
}

QString GetNewRecordDefaults(TDM &dm, const QString &tableWord, const QString &column) {
    // The column is compared lower-cased; unmatched tables and columns give an empty default.
    const QString col = column.toLower();
    // Dates are ISO text from kv::Clock, the same year-month-day form that GetRecordVars reads
    // back.
    const QString today = kv::Clock::today().toString(QStringLiteral("yyyy-MM-dd"));
    if (tableWord == u"events") {
        if (col == u"modified") return today;
        // Serves both as the value text and as the marker BuildCheckboxToken looks for: any
        // default that contains "checked" ticks the box.
        if (col == u"rempopup" || col == u"rememail") return QStringLiteral("1 checked ");
        if (col == u"rempopmin" || col == u"rememlmin") return QStringLiteral("10");
        // While the data module holds a new event range, start and finish dates come from it;
        // otherwise both default to today.
        if (col == u"fstart")
            return dm.NewEventRangeSet ? dm.NewEventStart.date().toString(QStringLiteral("yyyy-MM-dd")) : today;
        if (col == u"finish")
            return dm.NewEventRangeSet ? dm.NewEventEnd.date().toString(QStringLiteral("yyyy-MM-dd")) : today;
    } else if (tableWord == u"tasks") {
        if (col == u"duedate" || col == u"modified") return today;
        if (col == u"priority") return QStringLiteral("3");
        if (col == u"status") return QStringLiteral("new");
    }
    return {};
}

// ---- controls -----------------------------------------------------------------

void YearRange(int shownYear, int yearsBefore, int yearsAfter, int &first, int &last) {
    // Years run from the current year minus yearsBefore to the current year plus yearsAfter,
    // widened to hold shownYear when it is positive: with current year Y, 15 and 10 give Y-15 to
    // Y+10, and a shown year of Y-20 moves first to Y-20.
    const int now = kv::Clock::today().year();
    first = now - yearsBefore;
    last = now + yearsAfter;
    if (shownYear > 0) {
        first = std::min(first, shownYear);
        last = std::max(last, shownYear);
    }
}

QString BuildDatePartSelect(const QString &column, int selected, int firstNumber, int lastNumber,
                            const QString &attributes, const QString &suffix, const QStringList &monthNames) {
    // Names are "events_" + column + suffix, for example events_FSTART_day, which GetRecordVars
    // maps back to the FSTART column.
    QString s = QStringLiteral("<select class=\"form-control\" ") + attributes + QStringLiteral(" name=\"events_") +
                column + suffix + QStringLiteral("\" size=\"1\" data-theme=\"b\">");
    // Days always run from 1 to 31 whatever the month; an impossible day is caught only when the
    // post is saved.
    for (int n = firstNumber; n <= lastNumber; ++n) {
        // Only the month select shows captions, taken at index n-1 of monthNames; the others show
        // the number.
        const QString caption = suffix == u"_month" ? htmlEscape(monthNames.value(n - 1)) : QString::number(n);
        // A selected value outside the range, such as 0 for no date, matches no option.
        s += QStringLiteral("<option") + (n == selected ? QStringLiteral(" selected") : QString()) +
             QStringLiteral(" value=\"") + QString::number(n) + QStringLiteral("\">") + caption +
             QStringLiteral("</option>") + CR;
    }
    return s + CR + QStringLiteral("</select>");
}

QString BuildEventDateSelect(const TFieldContext &c, const QString &column) {
    TDM &dm = *c.dm;
    Table *events = dm.GetTableForType(QStringLiteral("events"));
    // Read from the events table's current row; no row or a null value leaves all three parts
    // unselected.
    const QVariant v = rowValue(*events, column);
    const QDate d = v.isNull() ? QDate() : v.toDateTime().date();
    // Read-only dialogs disable the selects, and browsers do not post disabled controls.
    const QString a = c.ReadOnly == u"readonly" ? QStringLiteral("disabled") : QString();
    const QStringList months = shortMonths(dm);
    int first = 0, last = 0;
    // Years run from this year to 40 years ahead, widened back to an earlier stored year.
    YearRange(d.isValid() ? d.year() : 0, 0, 40, first, last);
    return BuildDatePartSelect(column, d.isValid() ? d.day() : 0, 1, 31, a, QStringLiteral("_day"), months) +
           BuildDatePartSelect(column, d.isValid() ? d.month() : 0, 1, 12, a, QStringLiteral("_month"), months) +
           BuildDatePartSelect(column, d.isValid() ? d.year() : 0, first, last, a, QStringLiteral("_year"), months);
}

QString BuildTimePartSelect(const QString &column, int selected, const QString &suffix, const QString &readOnly) {
    // Read-only gives "readonly disabled "; any other ReadOnly text is placed, escaped, as
    // attribute text.
    const QString a = readOnly == u"readonly" ? QStringLiteral("readonly disabled ") : attr(readOnly);
    QString s = QStringLiteral("<select class=\"form-control\" ") + a + QStringLiteral(" name=\"events_") + column +
                suffix + QStringLiteral("\" size=\"1\">");
    const bool hours = suffix == u"_hrs";
    // Hours offer 0 to 23, and minutes offer 0 to 55 in steps of 5, so a stored minute such as 07
    // matches no option.
    for (int v = 0; v < (hours ? 24 : 60); v += hours ? 1 : 5) {
        const QString t = twoDigits(v);
        s += QStringLiteral("<option") + (v == selected ? QStringLiteral(" selected") : QString()) +
             QStringLiteral(" value=\"") + t + QStringLiteral("\">") + t + QStringLiteral("</option>") + CR;
    }
    return s + QStringLiteral("</select>");
}

QString BuildEventTimeSelect(const TFieldContext &c, const QString &column) {
    TDM &dm = *c.dm;
    QDateTime t;
    // For FSTART and FINISH while a new event range is set, the range's time is shown unless the
    // request gave its own; otherwise the stored value is shown, again overridden by the request's
    // time.
    if (column == u"FSTART" && dm.NewEventRangeSet) {
        t = dm.NewEventStart;
        if (c.StartDT.isValid()) t = c.StartDT;
    } else if (column == u"FINISH" && dm.NewEventRangeSet) {
        t = dm.NewEventEnd;
        if (c.EndDT.isValid()) t = c.EndDT;
    } else {
        const QVariant v = rowValue(*dm.GetTableForType(QStringLiteral("events")), column);
        if (!v.isNull()) t = v.toDateTime();
        if (column == u"FSTART" && c.StartDT.isValid()) t = c.StartDT;
        if (column == u"FINISH" && c.EndDT.isValid()) t = c.EndDT;
    }
    // No valid time gives -1, which matches no option.
    const int hour = t.isValid() ? t.time().hour() : -1;
    const int minute = t.isValid() ? t.time().minute() : -1;
    return BuildTimePartSelect(column, hour, QStringLiteral("_hrs"), c.ReadOnly) + QStringLiteral(":") +
           BuildTimePartSelect(column, minute, QStringLiteral("_minutes"), c.ReadOnly);
}

QString BuildLookupSelect(const TFieldContext &c, const QStringList &Parts, const QString &CurrentValue) {
    TDM &dm = *c.dm;
    dataFile(dm);
    // The calendars whose events the user changes, and the event's own
    // calendar when he sees it (CalendarAccess.h).
    const TCalendarUser u = ReadCalendarUser(dm, c.UserID);
    struct Row { QString calid, name; };
    QList<Row> rows;
    for (const auto &values :
         dm.IBDatabase1.rows(QStringLiteral("SELECT ") + CalendarRowColumns + QStringLiteral(" FROM RESOURCE"))) {
        const TCalendarRow calendar = CalendarRowOf(values);
        const QString calid = values.value(0).toString(); // as stored: CurrentValue is the stored text
        // A calendar is listed when the user changes its events, or when it is the event's current
        // calendar and the user can see it, so an existing event keeps its own calendar in the
        // list.
        if (ChangesEventsOf(u, calendar) || (htmlEscape(calid) == CurrentValue && SeesCalendar(u, calendar)))
            rows.append({calid, calendar.name});
    }
    // CurrentValue arrives HTML-escaped; compare with the escaped keys.
    if (c.ReadOnly == u"readonly") {
        // Read-only dialogs show the matching calendar's name in a text box; with no match the box
        // is empty.
        QString name;
        for (const Row &r : rows)
            if (htmlEscape(r.calid) == CurrentValue) {
                name = r.name;
                break;
            }
        return QStringLiteral("<input input-sm class=\"form-control\" size=\"30\" name=\"contact\" id=\"contact\" "
                              "readonly=\"readonly\" value=\"") +
               htmlEscape(name) + QStringLiteral("\">");
    }
    QString s = QStringLiteral("<select  class=\"form-control required\"  size=\"1\" name=\"") +
                htmlEscape(Parts.value(0) + u'_' + Parts.value(1)) + QStringLiteral("\" ") + attr(c.ReadOnly) +
                QStringLiteral(" data-theme=\"b\">");
    bool any = false;
    for (const Row &r : rows) {
        const QString id = r.calid.trimmed();
        // Blank ids and ids starting with "<" get no option.
        if (id.isEmpty() || id.startsWith(u'<')) continue;
        const bool sel = htmlEscape(r.calid) == CurrentValue;
        any = any || sel;
        s += QStringLiteral("<option ") + (sel ? QStringLiteral("selected") : QStringLiteral(" ")) +
             QStringLiteral(" value=\"") + htmlEscape(r.calid) + QStringLiteral("\" >") + htmlEscape(r.name) +
             QStringLiteral("</option>") + CR;
    }
    // The empty choice comes last and is selected when no listed calendar matched CurrentValue.
    s += QStringLiteral("<option ") + (any ? QString() : QStringLiteral("selected")) +
         QStringLiteral(" value=\"\" ></option>") + CR;
    return s + CR + QStringLiteral("</select>");
}

namespace {

QDate transDate(const TFieldContext &c) {
    // New transactions, and rows without a stored date, show today.
    if (c.Op == u"new") return kv::Clock::today();
    const QVariant v = rowValue(c.dm->TablePersonal, QStringLiteral("TRANSDATE"));
    return v.isNull() ? kv::Clock::today() : v.toDate();
}

// The name doubles as the element id; captions, when given, are taken at index n-1, as for months.
QString transPartSelect(const QString &name, int first, int last, int selected, const QStringList *captions) {
    QString s = QStringLiteral("<select class=\"form-control\" name=\"") + name + QStringLiteral("\" id=\"") + name +
                QStringLiteral("\" data-theme=\"b\">");
    for (int n = first; n <= last; ++n) {
        s += (n == selected ? QStringLiteral("<option selected value=\"") : QStringLiteral("<option value=\"")) +
             QString::number(n) + QStringLiteral("\">") +
             (captions ? htmlEscape(captions->value(n - 1)) : QString::number(n)) + QStringLiteral("</option>") + CRLF;
    }
    return s + QStringLiteral("</select>");
}

} // namespace

QString BuildTransMonthSelect(const TFieldContext &c) {
    const QStringList months = shortMonths(*c.dm);
    return transPartSelect(QStringLiteral("personal_transdateMonth"), 1, 12, transDate(c).month(), &months);
}

QString BuildTransDaySelect(const TFieldContext &c) {
    return transPartSelect(QStringLiteral("personal_transdateDay"), 1, 31, transDate(c).day(), nullptr);
}

QString BuildTransYearSelect(const TFieldContext &c) {
    const int year = transDate(c).year();
    int first = 0, last = 0;
    // Years run from 15 before to 10 after the current year, widened to hold the shown year.
    YearRange(year, 15, 10, first, last);
    return transPartSelect(QStringLiteral("personal_transdateYear"), first, last, year, nullptr);
}

QString BuildTransCategorySelect(const TFieldContext &c) {
    TDM &dm = *c.dm;
    QString current;
    // New records preselect nothing, while existing ones mark their stored CATID.
    if (c.Op != u"new") current = rowValue(dm.TablePersonal, QStringLiteral("CATID")).toString();
    // Shares Query1 with the other builders and closes it at the end, so Query1 must not hold a
    // result the caller still needs.
    dm.QueryOpen(dm.Query1,
                 QStringLiteral("SELECT CATID, CATEGORY, TYPE, TYPEMAIN FROM CATEGORY WHERE " KV_LIVE_ROWS
                                " ORDER BY TYPEMAIN, CATEGORY"),
                 false);
    QString s = QStringLiteral("<select class=\"form-control\" name=\"personal_catid\" id=\"personal_catid\" data-theme=\"b\">");
    if (c.Op == u"new") s += QStringLiteral("<option selected value=\"\"></option>");
    QString group;
    for (dm.Query1.first(); !dm.Query1.eof(); dm.Query1.next()) {
        const QString id = dm.Query1.fieldByName(QStringLiteral("CATID")).asString();
        if (id.isEmpty()) continue;
        const QString typeMain = dm.Query1.fieldByName(QStringLiteral("TYPEMAIN")).asString();
        // Because the query orders by TYPEMAIN, each main type forms one run, so a change of
        // TYPEMAIN closes the open group and opens the next one.
        if (typeMain != group) {
            if (!group.isEmpty()) s += QStringLiteral("</optgroup>");
            s += QStringLiteral("<optgroup label=\"") + htmlEscape(typeMain) + QStringLiteral("\">");
            group = typeMain;
        }
        const QString cat = dm.Query1.fieldByName(QStringLiteral("CATEGORY")).asString();
        const QString type = dm.Query1.fieldByName(QStringLiteral("TYPE")).asString();
        // The caption adds the type after the category when the two differ.
        s += QStringLiteral("<option ") +
             (c.Op != u"new" && id == current ? QStringLiteral(" selected ") : QString()) +
             QStringLiteral("value=\"") + htmlEscape(id) + QStringLiteral("\">") + htmlEscape(cat) +
             (type != cat ? QStringLiteral("&nbsp;:&nbsp;") + htmlEscape(type) : QString()) +
             QStringLiteral("</option>") + CRLF;
    }
    if (!group.isEmpty()) s += QStringLiteral("</optgroup>");
    dm.Query1.close();
    return s + QStringLiteral("</select>") + CRLF;
}

QString BuildTransAccountSelect(const TFieldContext &c) {
    TDM &dm = *c.dm;
    // A new transaction preselects the current row of the accounts table when that table is open;
    // an existing one preselects its stored ACCOUNTID. No empty choice is offered, so with no
    // match the browser posts the first account.
    const QString current = c.Op == u"new"
                                ? (dm.TableAccounts.active() ? rowValue(dm.TableAccounts, QStringLiteral("ACCOUNTID")).toString() : QString())
                                : rowValue(dm.TablePersonal, QStringLiteral("ACCOUNTID")).toString();
    dm.QueryOpen(dm.Query1, QStringLiteral("SELECT NAME, ACCOUNTID FROM ACCOUNTS WHERE " KV_LIVE_ROWS " ORDER BY NAME"),
                 false);
    QString s = QStringLiteral("<select class=\"form-control\" name=\"personal_accountid\" id=\"personal_accountid\" data-theme=\"b\">");
    for (dm.Query1.first(); !dm.Query1.eof(); dm.Query1.next()) {
        const QString id = dm.Query1.fieldByName(QStringLiteral("ACCOUNTID")).asString();
        if (id.isEmpty()) continue;
        s += QStringLiteral("<option ") + (id == current ? QStringLiteral(" selected ") : QString()) +
             QStringLiteral("value=\"") + htmlEscape(id) + QStringLiteral("\">") +
             htmlEscape(dm.Query1.fieldByName(QStringLiteral("NAME")).asString()) + QStringLiteral("</option>") + CRLF;
    }
    dm.Query1.close();
    return s + QStringLiteral("</select>") + CRLF;
}

QString BuildCheckboxToken(const TFieldContext &c, const QStringList &Parts) {
    TDM &dm = *c.dm;
    bool checked = false;
    const QString column = QString(Parts.value(1)).replace(u'-', u'_').toUpper();
    if (c.Op == u"new") {
        // A new record shows its own default, never a value of whatever row
        // the table happens to stand on.
        checked = GetNewRecordDefaults(dm, Parts.value(0), column).contains(u"checked");
    } else if (Table *t = dm.GetTableForType(Parts.value(0))) {
        const QVariant v = rowValue(*t, column);
        // Any non-zero stored value ticks the box; an unknown table leaves it unticked.
        checked = !v.isNull() && v.toInt() != 0;
    }
    // A ticked box posts the value 1.
    return QStringLiteral("<input input-sm class=\"form-control\" type=\"checkbox\" ") + attr(c.ReadOnly) +
           QStringLiteral(" name=\"") + htmlEscape(Parts.value(0) + u'_' + Parts.value(1)) +
           QStringLiteral("\" value=\"1\" ") + (checked ? QStringLiteral("checked") : QString()) +
           QStringLiteral(">") + CR;
}

// ---- posted values ------------------------------------------------------------

void SplitFieldVar(const QString &Line, QString &Table, QString &Field, QString &Value) {
    // All three outputs are cleared first, so a line without "_" or "=" leaves empty parts.
    Table.clear();
    Field.clear();
    Value.clear();
    // The first "_" ends the table word and the first "=" after it ends the field:
    // "events_fstart_day=5" gives events, fstart_day and 5, and the value may itself hold "=" or
    // "_". A line with "_" but no "=" fills only the table.
    const int us = Line.indexOf(u'_');
    if (us < 0) return;
    Table = Line.left(us);
    const int eq = Line.indexOf(u'=', us + 1);
    if (eq < 0) return;
    Field = Line.mid(us + 1, eq - us - 1);
    Value = Line.mid(eq + 1);
}

void GetRecordVars(TDM &dm, const QString &tableWord, const QString &fieldWord, const QString &value,
                   const QString &sign, bool &Changed, QString &Log) {
    // Log is cleared on each call, but Changed is only ever set to true, so it can build up across
    // calls.
    Log.clear();
    const QString word = QString(fieldWord).replace(u'-', u'_');
    Table *table = dm.GetTableForType(tableWord);
    // Unknown tables and columns are ignored without raising.
    if (!table) return;
    QString column = word.toLower();
    // The part selects' names map back to their timestamp column, so fstart_day, fstart_hrs and
    // the rest all write FSTART.
    if (column.startsWith(u"fstart_")) column = QStringLiteral("fstart");
    else if (column.startsWith(u"finish_")) column = QStringLiteral("finish");
    auto found = table->findField(column.toUpper());
    if (!found) return;
    Field f = *found;
    const QVariant old = f.value();
    switch (f.dataType()) {
    case FieldType::Integer:
    case FieldType::BigInt: {
        // An empty post leaves the column unchanged, and text that is not a number stores 0.
        if (value.isEmpty()) return;
        bool ok = false;
        const qlonglong n = value.trimmed().toLongLong(&ok);
        const qlonglong v = ok ? n : 0;
        if (old.isNull() || old.toLongLong() != v) {
            f.setValue(v);
            Changed = true;
        }
        return;
    }
    case FieldType::Date: {
        // Dates must arrive as year-month-day; any other shape is ignored, and an impossible date
        // such as a 13th month raises.
        const QStringList p = value.split(u'-');
        if (p.size() != 3) return;
        const QDate d(p[0].trimmed().toInt(), p[1].trimmed().toInt(), p[2].trimmed().toInt());
        if (!d.isValid()) throw std::invalid_argument(QStringLiteral("'%1' is not a valid date").arg(value).toStdString());
        if (old.isNull() || old.toDate() != d) {
            f.setDate(d);
            Changed = true;
        }
        return;
    }
    case FieldType::Timestamp: {
        QDateTime dt;
        const QStringList p = value.split(u'-');
        // A full year-month-day sets the date at midnight and drops any stored time.
        if (p.size() == 3) {
            const QDate d(p[0].trimmed().toInt(), p[1].trimmed().toInt(), p[2].trimmed().toInt());
            if (!d.isValid())
                throw std::invalid_argument(QStringLiteral("'%1' is not a valid date").arg(value).toStdString());
            dt = QDateTime(d, QTime(0, 0));
        } else {
            // Otherwise the one posted part is laid over the stored value, or over today at
            // midnight, so each part select's post updates the same field in turn; seconds are not
            // kept.
            const QDateTime s = old.isNull() ? QDateTime(kv::Clock::today(), QTime(0, 0)) : old.toDateTime();
            int y = s.date().year(), mo = s.date().month(), d = s.date().day();
            int h = s.time().hour(), mi = s.time().minute();
            const int n = value.trimmed().toInt();
            // For FINISH only hours and minutes are taken, and its date parts are ignored.
            if (column != u"finish") {
                if (word.contains(u"_day")) d = n;
                else if (word.contains(u"_month")) mo = n;
                else if (word.contains(u"_year")) y = n;
            }
            if (word.contains(u"_hrs")) h = n;
            else if (word.contains(u"_minutes")) mi = n;
            // Each part is checked against the parts already stored: with the field on the 31st, a
            // month post to a 30-day month raises if it is handled before the day post.
            const QDate date(y, mo, d);
            const QTime time(h, mi);
            if (!date.isValid() || !time.isValid())
                throw std::invalid_argument(QStringLiteral("'%1' is not a valid %2").arg(value, word).toStdString());
            dt = QDateTime(date, time);
        }
        // The integer, date and timestamp paths set Changed but write no Log line.
        if (old.isNull() || old.toDateTime() != dt) {
            f.setDateTime(dt);
            Changed = true;
        }
        return;
    }
    default: break;
    }
    if (table == &dm.TablePersonal && column == u"amount") {
        // Typed as the data file's locale writes amounts, with its own sign;
        // sign "-" negates it, as the phone dialog shows amounts negated (a
        // payment as a positive number, a deposit as a negative one), so that
        // a box saved as shown keeps the amount. Compared signed: a deposit
        // turned into a payment (same digits, other sign) is a change.
        QString why;
        // why receives the reader's reason, which goes into the raised message.
        const auto parsed = ReadFormCents(dm.MoneyFormat(), value.trimmed(), &why);
        if (!parsed) throw std::invalid_argument(QStringLiteral("amount: %1").arg(why).toStdString());
        const kv::Money oldAmount = old.isNull() ? kv::Money() : old.value<kv::Money>();
        // A payment the dialog shows as 25 posts 25 with sign "-" and is stored as -25; a deposit
        // shown as -10 is stored as 10.
        const kv::Money newAmount = sign == u"-" ? -*parsed : *parsed;
        // An unchanged signed amount is no change, while a null stored amount always counts as
        // changed.
        if (!old.isNull() && oldAmount == newAmount) return;
        f.setCurrency(newAmount);
        Changed = true;
        // The log line shows the old stored amount, the sign and the posted text as typed.
        Log = QStringLiteral("  amount: ") + oldAmount.toString() + u' ' + sign + u' ' + value + u'\n';
        return;
    }
    // The stored text is trimmed but the posted text is not, so a value that differs only by
    // surrounding spaces is written again; a null stored value with an empty post is no change.
    const QString oldText = kv::db::valueToString(old).trimmed();
    if (!old.isNull() && oldText == value) return;
    if (old.isNull() && value.isEmpty()) return;
    f.setValue(value);
    Changed = true;
    Log = QStringLiteral("  ") + column + QStringLiteral(": ") + oldText + u' ' + sign + u' ' + value + u'\n';
}
