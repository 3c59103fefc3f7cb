// The record dialog engine.
#include "pages/uDialogs.h"
#include "data/AspVars.h"
#include "data/CalendarAccess.h"
#include "DateText.h"
#include "Clock.h"
#include "data/Datamod.h"
#include "data/FormReaders.h"
#include "pages/DialogTemplates.h"
#include "Escape.h"
#include "pages/FieldTokens.h"
#include "data/LiveRows.h"
#include "Money.h"
#include "Paths.h"
#include "data/SettingsRow.h"
#include "Statement.h"
#include "data/StoredSecret.h"
#include "Transaction.h"
#include "data/UserLogon.h"
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <stdexcept>

using kv::jsonString;
using kv::db::DataSet;
using kv::db::FieldDef;
using kv::db::FieldType;
using kv::db::Table;

// The text GetDialogHTML answers in place of a dialog when the row-access check refuses the caller
// the right to see the bound row.
const QString DialogRowHiddenText = QStringLiteral("Error: this record cannot be shown to this user");

namespace {

// Joins the filled template lines, and the phrase lines of a LoadFromGoogle save; SaveDialogRecord
// turns posted line breaks into the literal marker "CRLF" and back into this pair only inside
// values.
const QString CRLF = QStringLiteral("\r\n");

// Builds the short JSON reply of a refused save or delete, e.g. code 403 gives
// {"replyCode":403,"replyText":...} with the text passed through jsonString; callers in
// SaveDialogRecord pass it through finish so the bound table is closed.
QString refusal(int code, const QString &text) {
    return QStringLiteral("{\"replyCode\":") + QString::number(code) + QStringLiteral(",\"replyText\":") +
           jsonString(text) + u'}';
}

// The table word of a posted field name belongs to the bound table.
bool tablePartOf(const QString &part, const QString &tableName) {
    // Only the posted part is lower-cased, so tableName must already be lower case, as the binding
    // names of GetDialogTable are; "tasks" is accepted as the posted word for the "taskpad"
    // binding.
    const QString p = part.toLower();
    return p == tableName || (tableName == u"taskpad" && p == u"tasks");
}

// The column a field-token name stands for, or empty.
QString tokenColumn(const QStringList &p) {
    // A token needs a table word and a field; "{subject}" alone names no column.
    if (p.size() < 2) return {};
    QString field = p[1];
    // Only four-part names join their second and third parts, unless the last two mark a date or
    // time select or the second is an action word: "users_first_name_x" gives FIRST_NAME,
    // "events_fstart_date_select" gives FSTART, "tasks_view_a_b" gives VIEW; names of three or of
    // five or more parts use the second part alone.
    if (p.size() == 4 && !((p[2] == u"date" || p[2] == u"time") && p[3] == u"select")) {
        static const QStringList actions{QStringLiteral("view"), QStringLiteral("insert"), QStringLiteral("modify"),
                                         QStringLiteral("delete")};
        if (!actions.contains(p[1])) field = p[1] + u'_' + p[2];
    }
    // Dashes become underscores before upper-casing, so "first-name" and "first_name" name the
    // same column FIRST_NAME.
    return field.replace(u'-', u'_').toUpper();
}

// Who may see or change a dialog's row of table (upper case) whose keyColumn
// is key: events and calendars by the calendar rule (a calendar bound by its
// RESID through its CALID); tasks and users their owner or the administrator
// (a row without an owner anyone); other tables are not rows of a user.
TRowAccess dialogRowAccess(TDM &dm, const QString &table, const QString &keyColumn, const QString &key,
                           const QString &callerID, TCalendarRight right) {
    // Events, and calendars bound by CALID, are decided by the shared calendar rules; the
    // requested right (See or Change) is passed through.
    if (table == u"EVENTS") return EventAccess(dm, key, callerID, right);
    if (table == u"RESOURCE") {
        if (keyColumn == u"CALID") return CalendarAccess(dm, key, callerID, right);
        // Any other key column of RESOURCE, such as the caller's USERID of a new-resource binding,
        // is not checked here.
        if (keyColumn != u"RESID") return TRowAccess::Allowed;
        bool ok = false;
        // A RESID that is not a whole number cannot name a row, so it is treated as a missing row
        // rather than an error.
        const int resid = key.trimmed().toInt(&ok);
        if (!ok) return TRowAccess::Missing;
        // RESID is mapped to its calendar's CALID; no row, or a row with a null CALID, counts as
        // missing.
        const QVariant calid = dataFile(dm).scalar(QStringLiteral("SELECT FIRST 1 CALID FROM RESOURCE WHERE RESID = ?"), {resid});
        return calid.isNull() ? TRowAccess::Missing : CalendarAccess(dm, calid.toString(), callerID, right);
    }
    // Only tasks and users have an owner column checked here; rows of every other table are
    // allowed.
    if (table != u"TASKPAD" && table != u"USERS") return TRowAccess::Allowed;
    const QString keyName = table == u"USERS" ? QStringLiteral("USERID") : QStringLiteral("TASK_ID");
    // A user row must be live to be found; a task row is found whether or not it is marked
    // deleted.
    const auto owner = dataFile(dm).rows(QStringLiteral("SELECT FIRST 1 USERID FROM ") + table + QStringLiteral(" WHERE ") +
                                             keyName + QStringLiteral(" = ?") +
                                             (table == u"USERS" ? QStringLiteral(" AND " KV_LIVE_ROWS) : QString()),
                                         {key});
    // Missing is not Refused: GetDialogHTML still fills a dialog for an absent row, while a save
    // or a delete treats it by its own test.
    if (owner.isEmpty()) return TRowAccess::Missing;
    const QString ownerID = owner[0][0].toString().trimmed();
    // A blank caller never owns a row, so a blank caller and a blank owner do not match.
    const bool own = !callerID.trimmed().isEmpty() && ownerID == callerID.trimmed();
    // A task with no owner is open to anyone; a user row with no owner only to the administrator.
    // The administrator test reads the caller's own row.
    if (own || (table == u"TASKPAD" && ownerID.isEmpty()) || UserIsAdministrator(dataFile(dm), callerID)) return TRowAccess::Allowed;
    return TRowAccess::Refused;
}

} // namespace

// ---- readers --------------------------------------------------------------------

QString GetDialogVar(const QString &Name, const QString &Vars) { return GetTemplateVar(Name, Vars); }

// The first position of Name wins; an absent name, or a Values list shorter than Names, gives an
// empty text.
QString GetListValue(const QStringList &Names, const QStringList &Values, const QString &Name) {
    const int i = Names.indexOf(Name);
    return i < 0 ? QString() : Values.value(i);
}

// Splits Vars anew on every call; SaveDialogRecord splits once and reads several names through
// GetListValue instead.
QString GetSplitVarValue(const QString &Vars, const QString &Name) {
    QStringList names, values;
    SplitVars(Vars, names, values);
    return GetListValue(names, values, Name);
}

// ---- new-event range ------------------------------------------------------------

int MonthFromShortName(TDM &, const QString &Text) {
    // Text is compared as given against the lower-cased names, so callers pass it lower-cased
    // (ParseScriptDate lower-cases the whole posted text); only the first twelve names are tried.
    const QStringList &names = ProcessShortMonthNames();
    for (int i = 0; i < names.size() && i < 12; ++i)
        if (names[i].toLower() == Text) return i + 1;
    // An unknown month name is taken as January without an error.
    return 1;
}

// Reads the value after "Name=" in the lower-cased, comma-free text, cut at the next AspVarEnd; a
// missing name gives the current time instead of an error.
QDateTime ParseScriptDate(TDM &dm, const QString &Name, const QString &Vars) {
    QString v = Vars.toLower();
    v.remove(u',');
    const int at = v.indexOf(Name + u'=');
    if (at < 0) return kv::Clock::now();
    QString value = v.mid(at + Name.size() + 1);
    const int end = value.indexOf(AspVarEnd);
    if (end >= 0) value = value.left(end);
    // The first four characters are skipped and the rest read at fixed places: for "fstart=tue jan
    // 06 2015 10:30:00" s is "jan 06 2015 10:30:00", giving month "jan", day 06, year 2015, hour
    // 10, minute 30; seconds are not read.
    const QString s = value.mid(4, 20);
    auto number = [&](int from, int count) {
        bool ok = false;
        const int n = s.mid(from, count).toInt(&ok);
        // A place that is not a number throws std::invalid_argument quoting at most forty
        // characters of the value.
        if (!ok) throw std::invalid_argument(QStringLiteral("'%1' is not a date").arg(value.left(40)).toStdString());
        return n;
    };
    const QDate d(number(7, 4), MonthFromShortName(dm, s.mid(0, 3)), number(4, 2));
    const QTime t(number(12, 2), number(15, 2));
    // Numbers that parse but make no date or time, such as day 31 of February or hour 25, are
    // refused the same way.
    if (!d.isValid() || !t.isValid())
        throw std::invalid_argument(QStringLiteral("'%1' is not a date").arg(value.left(40)).toStdString());
    return QDateTime(d, t);
}

// The test is a substring, so "fstart=undefined" stops it as well as "start=undefined"; then
// NewEventRangeSet and both times stay as they were.
void SetNewEventRange(TDM &dm, const QString &Vars) {
    if (Vars.contains(u"start=undefined")) return;
    dm.NewEventRangeSet = true;
    // The start is read from the "fstart" entry; the end is found by the first "end=" in the text.
    dm.NewEventStart = ParseScriptDate(dm, QStringLiteral("fstart"), Vars);
    dm.NewEventEnd = ParseScriptDate(dm, QStringLiteral("end"), Vars);
}

// ---- binding --------------------------------------------------------------------

namespace {

// Opens t on the rows whose column equals key, read through the column's
// index, and makes the one that equals it exactly current; when none does
// (trailing blanks count), t holds no row. A text key is compared as text of
// any length, so that a key longer than the column finds no row instead of
// failing.
void keyedRow(kv::db::Table &t, const QString &column, const QVariant &key) {
    // The table is closed first so that the new filter and its parameter take effect when it
    // reopens.
    t.close();
    if (key.typeId() == QMetaType::QString) {
        const QString text = key.toString();
        // A text key longer than 8191 characters could not fit the cast, so it opens on a filter
        // that matches nothing.
        if (text.size() > 8191) t.setFilter(QStringLiteral("1 = 0"));
        else t.setFilter(column + QStringLiteral(" = CAST(? AS VARCHAR(8191))"), {text});
    } else {
        t.setFilter(column + QStringLiteral(" = ?"), {key});
    }
    t.setFiltered(true);
    t.open();
    // The SQL comparison may also return rows that differ only in trailing blanks; locate makes
    // current only the row equal to key.
    if (t.locate(column, key)) return;
    // With no exact match the table is reopened empty, so a later read cannot pick up a near
    // match.
    t.close();
    t.setFilter(QStringLiteral("1 = 0"));
    t.open();
}

} // namespace

TDialogBinding GetDialogTable(TDM &dm, const QString &TheType, const QString &Operation, const QString &Unique_ID,
                              const QString &LocalID, const QString &UserID) {
    // Opens the whole dataset when it is not active and stores key as the binding's key field text
    // as given (for languages the Unique_ID passed in).
    auto bind = [&](const char *name, DataSet &ds, const QString &key) {
        if (!ds.active()) ds.open();
        return TDialogBinding{QString::fromLatin1(name), &ds, key};
    };
    // The table read on the one row whose key column holds key (through its
    // index: the table is never walked), current when there is one.
    auto bindRow = [&](const char *name, kv::db::Table &t, const QString &keyField, const QString &column,
                       const QVariant &key) {
        // Unlike bind, this replaces whatever filter the table had with a single-row filter on
        // column.
        keyedRow(t, column, key);
        return TDialogBinding{QString::fromLatin1(name), &t, keyField};
    };
    // Only the bound dataset is opened (CATEGORY only when no test holds).
    const QString t = TheType.toLower();
    TDialogBinding b;
    if (t.contains(u"modifylanguage") || t.contains(u"editlanguage") || t.contains(u"loadfromgoogle")) {
        b = bind("language", dm.TableLanguage, Unique_ID);
    } else if (TheType == u"ModifyGlobals" || t.contains(u"options")) {
        b = bind("globals", dm.TableGlobals, QStringLiteral("CATID"));
        // The settings table is read whole and its first row made current.
        dm.TableGlobals.first();
    } else if (t.contains(u"account")) {
        b = bindRow("accounts", dm.TableAccounts, QStringLiteral("accountid"), QStringLiteral("ACCOUNTID"), LocalID);
    } else if (t.contains(u"event")) {
        b = bindRow("events", dm.TableEvents, QStringLiteral("eventid"), QStringLiteral("EVENTID"), LocalID);
    } else if (t.contains(u"task")) {
        b = bindRow("taskpad", dm.TableTasks, QStringLiteral("task_id"), QStringLiteral("TASK_ID"), LocalID);
    } else if (t.contains(u"modifyresource") && !UserID.isEmpty() && Operation == u"New") {
        b = bind("resource", dm.TableResource, QStringLiteral("userID"));
        keyedRow(dm.TableUsers, QStringLiteral("USERID"), UserID);
    } else if (t.contains(u"modifyresource") || t.contains(u"resource") || t.contains(u"editcalendar") ||
               t.contains(u"deletecalendar")) {
        b = bindRow("resource", dm.TableResource, QStringLiteral("calid"), QStringLiteral("CALID"), LocalID);
    } else if (t.contains(u"user")) {
        b = bindRow("users", dm.TableUsers, QStringLiteral("userid"), QStringLiteral("USERID"), LocalID);
    } else if (t.contains(u"modifysettings")) {
        b = bindRow("users", dm.TableUsers, QStringLiteral("userID"), QStringLiteral("USERID"), UserID);
    } else if (t.contains(u"calendar")) {
        // A non-empty LocalID must be a whole number RESID or the call throws; an empty one binds
        // the whole resource table.
        if (!LocalID.trimmed().isEmpty()) {
            bool ok = false;
            const int resid = LocalID.trimmed().toInt(&ok);
            if (!ok) throw std::invalid_argument(QStringLiteral("'%1' is not a valid integer value").arg(LocalID.left(40)).toStdString());
            b = bindRow("resource", dm.TableResource, QStringLiteral("resid"), QStringLiteral("RESID"), resid);
        } else {
            b = bind("resource", dm.TableResource, QStringLiteral("resid"));
        }
    } else {
        // Anything not matched above binds the category whose CATID is Unique_ID.
        b = bindRow("category", dm.TableCategory, QStringLiteral("CATID"), QStringLiteral("CATID"), Unique_ID);
    }
    return b;
}

// Compares by address, so only the three tables named here give a key field; any other dataset,
// including a copy, gives an empty text.
QString GetKeyFieldName(TDM &dm, const DataSet &ds) {
    if (&ds == &dm.TableCategory) return QStringLiteral("catid");
    if (&ds == &dm.TableAccounts) return QStringLiteral("accountid");
    if (&ds == &dm.TablePersonal) return QStringLiteral("trans_id");
    return {};
}

// Tries the upper-case name first, then the name as given.
bool HasField(const DataSet &ds, const QString &Name) { return ds.fieldIndex(Name.toUpper()) >= 0 || ds.fieldIndex(Name) >= 0; }

// Looks up only live users by the trimmed id; no match gives an empty text.
QString GetUserName(TDM &dm, const QString &UserID) {
    return dataFile(dm)
        .scalar(QStringLiteral("SELECT FIRST 1 USERNAME FROM USERS WHERE USERID = ? AND " KV_LIVE_ROWS), {UserID.trimmed()})
        .toString();
}

// Only resources, tasks and events can be deleted here, and only with a non-empty key; the row is
// removed with DELETE, not marked.
bool DeleteByKey(TDM &dm, Table *table, const QString &key) {
    if (!table) return false;
    QString column;
    if (table == &dm.TableResource) column = QStringLiteral("CALID");
    else if (table == &dm.TableTasks) column = QStringLiteral("TASK_ID");
    else if (table == &dm.TableEvents) column = QStringLiteral("EVENTID");
    else return false;
    if (key.isEmpty()) return false;
    // A database error is reported as false, the same as a key that matched no row, so callers
    // cannot tell the two apart.
    try {
        return dataFile(dm).execute(QStringLiteral("DELETE FROM ") + table->tableName() + QStringLiteral(" WHERE ") +
                                        column + QStringLiteral(" = ?"),
                                    {key}) > 0;
    } catch (const std::exception &) {
        return false;
    }
}

// ---- site folder ----------------------------------------------------------------

std::optional<kv::platform::ServedFile> OpenSiteFile(const QString &siteFolder, const QString &relative) {
    // Trailing slashes are trimmed so the joined path has one separator; a root of "/" is kept.
    QString root = kv::platform::nativePath(siteFolder);
    while (root.endsWith(u'/') && root.size() > 1) root.chop(1);
    // Refuses empty names, absolute names, backslashes and NUL characters before any path is
    // built.
    if (root.isEmpty() || relative.isEmpty() || relative.startsWith(u'/') || relative.contains(u'\\') ||
        relative.contains(QChar(0)))
        return std::nullopt;
    // Any ".." segment refuses the whole name: "mobi/Budget/Edit.htm" is opened, "mobi/../x.htm"
    // is not.
    for (const QString &part : relative.split(u'/'))
        if (part == QLatin1String("..")) return std::nullopt;
    // The file name is matched without regard to case, and the folder root is given to the opener
    // as well.
    return kv::platform::openServedFile(root, kv::platform::resolveCaseInsensitive(root + u'/' + relative));
}

// Empty whenever OpenSiteFile refuses the name or cannot open the file.
QString SiteFilePath(const QString &siteFolder, const QString &relative) {
    const std::optional<kv::platform::ServedFile> f = OpenSiteFile(siteFolder, relative);
    return f ? f->path() : QString();
}

// Throws std::invalid_argument, quoting at most eighty characters of the name, when the name fails
// isSafeName, when the site folder does not exist, or when no such file is found; inMobi looks
// under the "mobi" sub-folder.
QString DialogTemplatePath(const QString &siteFolder, const QString &HTMLFile, bool inMobi) {
    if (!kv::platform::isSafeName(HTMLFile))
        throw std::invalid_argument(QStringLiteral("The dialog \"%1\" is not a file of the site").arg(HTMLFile.left(80)).toStdString());
    QString root = kv::platform::nativePath(siteFolder);
    while (root.endsWith(u'/') && root.size() > 1) root.chop(1);
    // canonicalFilePath is empty for a path that does not exist, so a missing site folder is
    // refused here.
    if (root.isEmpty() || QFileInfo(root).canonicalFilePath().isEmpty())
        throw std::invalid_argument(QStringLiteral("The site folder does not exist").toStdString());
    const QString path = SiteFilePath(root, inMobi ? QStringLiteral("mobi/") + HTMLFile : HTMLFile);
    if (path.isEmpty())
        throw std::invalid_argument(QStringLiteral("The dialog \"%1\" is not a file of the site").arg(HTMLFile.left(80)).toStdString());
    return path;
}

// Collects upper-case column names, the form SaveDialogRecord's writable test looks up in
// rules.Shown, from every brace token on one template line: "{tasks_subject}" with tableWord
// "taskpad" gives SUBJECT.
QSet<QString> TemplateFieldColumns(const QString &templatePath, const QString &tableWord) {
    QSet<QString> out;
    // A token cannot span lines or hold another brace, so "{a{b}}" yields only "b".
    static const QRegularExpression token(QStringLiteral("\\{([^{}\\r\\n]*)\\}"));
    for (const QString &line : LoadTemplateLines(templatePath)) {
        for (auto it = token.globalMatch(line); it.hasNext();) {
            const QStringList p = NormalizeTokenName(it.next().captured(1)).split(u'_');
            if (p.size() >= 2 && tablePartOf(p[0], tableWord)) out.insert(tokenColumn(p));
        }
    }
    return out;
}

// ---- the dialog -----------------------------------------------------------------

QString GetDialogHTML(TDM &dm, const QString &TemplatePath, const QString &MyVars, const QString &Unique_ID,
                      const QString &LocalID, const QString &TheAction, const QString &TheType,
                      const QString &Operation, const QString &SelectedTab, const QString &Skin,
                      const QString &Language, const QString &UserID, const QString &ReadOnly,
                      const QString &Issue_id) {
    // A new dialog binds a key of three blanks, which keyedRow makes current only for a row keyed
    // by exactly those blanks; a new contact also drops its Unique_ID.
    QString key = LocalID, uid = Unique_ID, op = Operation;
    if (Operation == u"New") {
        key = QStringLiteral("   ");
        if (TheType == u"EditContact") uid.clear();
        op = QStringLiteral("new");
    }
    // EditItem templates take the key from the posted "uniqitemid" entry, even for a new dialog.
    if (TemplatePath.contains(u"EditItem") && (!MyVars.isEmpty() || TemplatePath.contains(u"frameEditTop")))
        key = GetDialogVar(QStringLiteral("uniqitemid"), MyVars);
    // The lower-cased "new" is passed, not the caller's "New".
    const TDialogBinding b = GetDialogTable(dm, TheType, op, uid, key, UserID);
    if (!b.Table->active()) b.Table->open();
    // A binding by the caller's own USERID ("userID") shows his own row.
    if (op != u"new" && b.KeyField != u"userID" &&
        dialogRowAccess(dm, b.TableName.toUpper(), b.KeyField.toUpper(), key, UserID, TCalendarRight::See) == TRowAccess::Refused)
        return DialogRowHiddenText;
    QStringList lines;
    // The template receives the original LocalID, not the key chosen above.
    FillDialogTemplate(dm, TemplatePath, lines, TheAction, op, uid, b.TableName, SelectedTab, Skin, Language, UserID,
                       ReadOnly, MyVars, LocalID, TheType, Issue_id);
    QString out;
    // Every line, the last one included, ends with CRLF.
    for (const QString &l : lines) out += l + CRLF;
    return out;
}

namespace {

// Thrown by the value readers inside the save's field loop and turned into a 400 refusal before
// anything is written.
struct TSaveError {
    QString text;
};

// The value of a posted text for a column, by the column's type; numbers as
// the data file's locale fs writes them: a tax rate as a decimal
// (ReadFormTaxRate), any other amount as ReadFormAmount reads it.
QVariant convertValue(const TFormatSettings &fs, const FieldDef &def, const QString &v) {
    // Builds the error text from the column name and at most sixty characters of the posted value.
    auto bad = [&](const char *what) {
        return TSaveError{QStringLiteral("Error: %1: \"%2\" is not %3").arg(def.name, v.left(60), QLatin1String(what))};
    };
    const QString t = v.trimmed();
    switch (def.type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::BigInt: {
        // Empty integer text stores 0; out-of-range values are refused, e.g. "40000" for a
        // SmallInt column or "3000000000" for an Integer.
        if (t.isEmpty()) return 0;
        bool ok = false;
        const qlonglong n = t.toLongLong(&ok);
        if (!ok || (def.type == FieldType::SmallInt && (n < -32768 || n > 32767)) ||
            (def.type == FieldType::Integer && (n < INT32_MIN || n > INT32_MAX)))
            throw bad("a whole number");
        return def.type == FieldType::BigInt ? QVariant(n) : QVariant(int(n));
    }
    case FieldType::Numeric: {
        // Empty numeric text stores a default Money value; columns whose names start with TAXRATE
        // are read as tax rates, all others as amounts, and a failure quotes the reader's reason.
        if (t.isEmpty()) return QVariant::fromValue(kv::Money());
        QString why;
        const auto m = def.name.toUpper().startsWith(QLatin1String("TAXRATE")) ? ReadFormTaxRate(fs, t, &why)
                                                                              : ReadFormAmount(fs, t, &why);
        if (!m) throw TSaveError{QStringLiteral("Error: %1: %2").arg(def.name, why)};
        return QVariant::fromValue(*m);
    }
    case FieldType::Double: {
        if (t.isEmpty()) return 0.0;
        bool ok = false;
        const double d = t.toDouble(&ok);
        if (!ok) throw bad("a number");
        return d;
    }
    // Only "1" or "true" in any case is true; any other text, even "yes", stores false without an
    // error.
    case FieldType::Boolean: return t == u"1" || t.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
    case FieldType::Date: {
        if (t.isEmpty()) return {};
        const std::optional<QDate> d = kv::isoDate(t.left(10));
        // The first ten characters must be an ISO date and anything after must start with a blank:
        // "2015-01-06 10:00" stores the date 2015-01-06, "2015-01-06T10" is refused.
        if (!d || (t.size() > 10 && t[10] != u' ')) throw bad("a date (yyyy-mm-dd)");
        return *d;
    }
    case FieldType::Timestamp: {
        if (t.isEmpty()) return {};
        // A full date-time is tried first; a plain date is stored at midnight.
        if (const std::optional<QDateTime> dt = kv::isoDateTime(t)) return *dt;
        const std::optional<QDate> d = kv::isoDate(t);
        if (!d) throw bad("a date (yyyy-mm-dd)");
        return QDateTime(*d, QTime(0, 0));
    }
    case FieldType::String:
        // The limit counts characters of the value as posted; the save has already trimmed it.
        if (def.size > 0 && v.size() > def.size)
            throw TSaveError{QStringLiteral("Error: %1: the text is longer than %2 characters").arg(def.name).arg(def.size)};
        return v;
    default: return v;
    }
}

// Used for the event date and time parts; the value is trimmed and the error names the posted
// field.
int partNumber(const QString &column, const QString &v) {
    bool ok = false;
    const int n = v.trimmed().toInt(&ok);
    if (!ok) throw TSaveError{QStringLiteral("Error: %1: \"%2\" is not a whole number").arg(column, v.left(60))};
    return n;
}

// "Edit" replies 202, any other operation 201, e.g. a new task gives
// {"replyCode":201,"replyText":"Ok",...} with the ids and the table.
QString recordReply(const QString &op, const QString &uid, const QString &ouid, const QString &localID,
                    const QString &table) {
    return QStringLiteral("{\"replyCode\":") + (op == u"Edit" ? QStringLiteral("202") : QStringLiteral("201")) +
           QStringLiteral(",\"replyText\":\"Ok\",\"unique_id\":") + jsonString(uid) + QStringLiteral(",\"ounique_id\":") +
           jsonString(ouid) + QStringLiteral(",\"local_id\":") + jsonString(localID) +
           QStringLiteral(",\"operation\":") + jsonString(op) + QStringLiteral(",\"TheTable\":") + jsonString(table) +
           u'}';
}

void savePhrases(TDM &dm, const QString &TheType, const QStringList &lines, const QString &Unique_ID) {
    // Unique_ID names the language column to write; unknown columns and ENGLISH, the key of every
    // phrase, are refused silently.
    const QString column = Unique_ID.toUpper();
    if (!GetLanguageColumns(dm).contains(column) || column == u"ENGLISH") return;
    // Phrases live in the global database, which is connected on demand.
    if (!dm.IBDatabase3.connected()) dm.IBDatabase3.connect();
    const QString sql = QStringLiteral("UPDATE LANGUAGE SET ") + column + QStringLiteral(" = ? WHERE ENGLISH = ?");
    auto update = [&](const QString &english, const QString &text) {
        try {
            dm.IBDatabase3.execute(sql, {text, english});
        } catch (const std::exception &) {
            // a failing phrase is skipped
        }
    };
    if (TheType == u"LoadFromGoogle") {
        const QString text = lines.join(CRLF);
        const int at = text.indexOf(QStringLiteral("GoogleOther="));
        if (at < 0) return;
        // The English phrases run from the fifteenth character up to the marker, the translations
        // from just after the twelve characters of "GoogleOther=", one per line, paired by
        // position up to the shorter list.
        const QStringList a = text.mid(14, at - 14).split(CRLF);
        const QStringList b = text.mid(at + 12).split(CRLF);
        // A translation list of five lines or fewer stores nothing.
        if (b.size() <= 5) return;
        for (int i = 0; i < std::min(a.size(), b.size()); ++i) update(a[i], b[i]);
    } else {
        for (const QString &line : lines) {
            // Entries without "=" are skipped; the English phrase ends at the first "=" and the
            // translation's "CRLF" markers become line breaks.
            const int eq = line.indexOf(u'=');
            if (eq < 0) continue;
            update(line.left(eq), QString(line.mid(eq + 1)).replace(QStringLiteral("CRLF"), CRLF).trimmed());
        }
    }
}

} // namespace

QString SaveDialogRecord(TDM &dm, const QString &MyVars, const QString &Unique_ID_, const QString &LocalID_,
                         const QString &TheType, const QString &Operation, const QString &UserID_,
                         const TDialogSaveRules &rules) {
    QString Unique_ID = Unique_ID_, LocalID = LocalID_, UserID = UserID_;
    // ModifyUser writes the user that LocalID names instead of the caller.
    if (TheType == u"ModifyUser") UserID = LocalID;
    // Makes that user's row current in TableUsers before anything else reads it.
    dm.OpenTable(dm.TableUsers);
    dm.TableUsers.locate(QStringLiteral("USERID"), UserID);
    if (TheType == u"ModifyResource" && LocalID.isEmpty() && Operation != u"New") LocalID = UserID;

    QString op = Operation;
    // The operation is settled in order, later rules winning: "undefined" becomes Edit for a
    // modify type, else new; ModifyResource keeps the operation as passed; no Unique_ID and no
    // usable LocalID always make it new.
    if (op == u"undefined") op = TheType.toLower().contains(u"modify") ? QStringLiteral("Edit") : QStringLiteral("new");
    if (TheType == u"LoadFromGoogle") op = QStringLiteral("Edit");
    if (TheType == u"ModifyResource") op = Operation;
    if (Unique_ID.isEmpty() && (LocalID.isEmpty() || LocalID == u"undefined")) op = QStringLiteral("new");

    QStringList lines;
    if (TheType == u"LoadFromGoogle") {
        QString v = MyVars;
        // A LoadFromGoogle post is split at every line break and entry end; any other post keeps
        // line breaks inside values as "CRLF" markers and treats a lone CR as an entry end.
        v.replace(CRLF, QStringLiteral("\n")).replace(u'\r', u'\n').replace(AspVarEnd, u'\n');
        lines = v.split(u'\n');
    } else {
        QString v = MyVars;
        v.replace(CRLF, QStringLiteral("CRLF")).replace(u'\n', QStringLiteral("CRLF")).replace(u'\r', AspVarEnd);
        lines = v.split(AspVarEnd);
    }
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (QString &l : lines) l = AspVarValueText(l);
    QStringList names, values;
    // The three control entries below are read from the raw post, not from the lines.
    SplitVars(MyVars, names, values);
    const QString ouid = GetListValue(names, values, QStringLiteral("items_ounique_id"));
    const QString prod = GetListValue(names, values, QStringLiteral("uniqprodid"));
    // A posted "uniqprodid" replaces LocalID unless it is "undefined".
    if (!prod.isEmpty() && prod != u"undefined") LocalID = prod;
    const QString newUID = GetListValue(names, values, QStringLiteral("newunique_id"));
    // A posted "newunique_id" replaces Unique_ID and, in the field loop, the posted unique_id of
    // calls, events, issues, notes, oppor and tasks.
    if (!newUID.isEmpty()) Unique_ID = newUID;

    // The binding gets the caller's Operation, not the one settled above.
    const TDialogBinding b = GetDialogTable(dm, TheType, Operation, Unique_ID, LocalID, UserID);
    const QString TN = b.TableName;
    QString K = LocalID;
    // The settings dialog always edits the caller's own row.
    if (TheType == u"ModifySettings") {
        K = UserID;
        op = QStringLiteral("Edit");
    }
    if (K == u"{}") K.clear();
    // K2 falls back to Unique_ID only when the key is "undefined"; any non-empty K2 makes the save
    // an edit, e.g. LocalID "undefined" with Unique_ID "abc" edits "abc".
    const QString K2 = K == u"undefined" ? Unique_ID : K;
    if (Operation == u"undefined" && K.isEmpty()) op = QStringLiteral("new");
    const bool phrases = TheType == u"ModifyLanguage" || TheType == u"LoadFromGoogle";
    if (phrases || TheType == u"ModifyGlobals") op = QStringLiteral("Edit");
    if (!K2.isEmpty()) op = QStringLiteral("Edit");

    // The administrator test uses rules.CallerID, not UserID, which a ModifyUser save replaces.
    const bool admin = UserIsAdministrator(dataFile(dm), rules.CallerID);
    // Every reply built through finish closes the bound table; an exception other than a
    // TSaveError leaves without it.
    auto finish = [&](const QString &reply) {
        b.Table->close();
        return reply;
    };

    if (phrases) {
        // Phrase saves are the administrator's alone and never reach the table writes below.
        if (!admin) return finish(refusal(403, QStringLiteral("Error: only the administrator changes the phrases")));
        savePhrases(dm, TheType, lines, Unique_ID);
        return finish(recordReply(op, Unique_ID, ouid, LocalID, TN));
    }
    // Category, account and language dialogs are refused here, whatever was posted.
    if (TN == u"category" || TN == u"accounts" || TN == u"language")
        return finish(refusal(403, QStringLiteral("Error: categories and accounts are changed on their own pages")));
    if (TN == u"globals" && !admin)
        return finish(refusal(403, QStringLiteral("Error: only the administrator changes the settings of the data file")));

    auto &conn = dataFile(dm);
    const QString table = TN.toUpper();
    // The row's key column and value.
    QString keyColumn = b.KeyField.toUpper();
    // Resource rows are always written by CALID, whatever field the binding used.
    if (table == u"RESOURCE") keyColumn = QStringLiteral("CALID");

    // The table's columns.
    QVector<FieldDef> defs;
    {
        // The column definitions are read from the prepared SELECT.
        kv::db::Statement st(conn);
        st.prepare(QStringLiteral("SELECT * FROM ") + table);
        defs = st.columns();
    }
    // Finds a column case-insensitively; the pointer stays valid because defs is not changed
    // afterwards.
    auto def = [&](const QString &c) -> const FieldDef * {
        for (const FieldDef &d : defs)
            if (d.name.compare(c, Qt::CaseInsensitive) == 0) return &d;
        return nullptr;
    };
    // Tables with a DELETED column are written only on live rows.
    const bool hasDeleted = def(QStringLiteral("DELETED")) != nullptr;
    const QString live = hasDeleted ? QStringLiteral(" AND " KV_LIVE_ROWS) : QString();

    bool isNew = op == u"new";
    // This count reads any row, deleted ones too, so a deleted row is not taken as new; the live
    // test below then answers 404.
    if (!isNew && TN != u"globals")
        isNew = conn.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table + QStringLiteral(" WHERE ") +
                                b.KeyField.toUpper() + QStringLiteral(" = ?"),
                            {K2})
                    .toInt() == 0;
    if (TN == u"globals") isNew = false;
    // Only events, tasks and resources can gain a row from a dialog.
    if (isNew && table != u"EVENTS" && table != u"TASKPAD" && table != u"RESOURCE")
        return finish(refusal(400, QStringLiteral("Error: no new %1 rows are made by this dialog").arg(TN)));

    // The row to write and who owns it.
    QString rowKey = LocalID;
    // A user dialog writes UserID, which for ModifyUser is the LocalID it named.
    if (table == u"USERS" && !UserID.isEmpty()) rowKey = UserID;
    // A user dialog writes the caller's own row (ModifyUser: the row it names):
    // one naming another row is refused rather than answered for a row it did not write.
    if (table == u"USERS" && !LocalID.isEmpty() && LocalID != u"undefined" && LocalID != rowKey)
        return finish(refusal(403, QStringLiteral("Error: this dialog changes only your own user settings")));
    // An existing row must be live, and the caller needs the Change right: Missing refuses here
    // just as Refused does.
    if (!isNew && table != u"GLOBALS") {
        if (conn.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table + QStringLiteral(" WHERE ") + keyColumn +
                            QStringLiteral(" = ?") + live,
                        {rowKey})
                .toInt() == 0)
            return finish(refusal(404, QStringLiteral("Error: the record was not found")));
        if (dialogRowAccess(dm, table, keyColumn, rowKey, rules.CallerID, TCalendarRight::Change) != TRowAccess::Allowed)
            return finish(refusal(403, table == u"EVENTS" || table == u"RESOURCE"
                                           ? QStringLiteral("Error: this user may not change this calendar or event")
                                           : QStringLiteral("Error: only the administrator changes the records of other users")));
    }
    // This insert runs before the transaction below is opened.
    if (table == u"GLOBALS" && conn.scalar(QStringLiteral("SELECT COUNT(*) FROM GLOBALS")).toInt() == 0)
        // unstamped: the empty row a file without one needs; the dialog's save stamps it
        conn.execute(QStringLiteral("INSERT INTO GLOBALS (WEBSITE) VALUES ('http://')"));

    // What the dialog may write.
    QSet<QString> protectedColumns{keyColumn, QStringLiteral("USERID"), QStringLiteral("DIRTY"),
                                   QStringLiteral("MODIFIED"), QStringLiteral("DELETED"), QStringLiteral("FITID"),
                                   QStringLiteral("MPASSWORD"), QStringLiteral("EVENTID"), QStringLiteral("TASK_ID")};
    if (table == u"USERS") {
        for (const char *c : {"LOGGEDIN", "LOGGEDOUT", "LOGGEDSTAT", "LOGGEDIP", "SESSIONID"})
            protectedColumns.insert(QString::fromLatin1(c));
        // Only the administrator may set a user's type.
        if (!admin) protectedColumns.insert(QStringLiteral("USERTYPE"));
    }
    // A column is writable only when the table has it, it is not protected, and, when the template
    // is known, the template shows it.
    auto writable = [&](const QString &column) {
        return def(column) && !protectedColumns.contains(column) && (!rules.TemplateKnown || rules.Shown.contains(column));
    };

    QStringList setColumns;
    QVariantList setValues;
    // Values are appended in order; the checks before each call keep a column from being assigned
    // twice.
    auto assign = [&](const QString &column, const QVariant &v) {
        setColumns << column;
        setValues << v;
    };
    QString password;
    bool passwordPosted = false;
    // Date parts of an event; a part left at 0 was not posted.
    int y = 0, mo = 0, d = 0, sh = 0, sm = 0, fh = 0, fm = 0, fy = 0, fmo = 0, fd = 0;
    bool dateParts = false;
    try {
        QString lastTable;
        for (QString line : lines) {
            // The test covers the whole entry, name and value: any entry containing "contact" is
            // skipped, except one starting "events_mess".
            if (line.contains(u"contact") && !line.startsWith(u"events_mess")) continue;
            if (line.contains(u"uniqitemid")) continue;
            // A bare unique_id entry takes the table word of the entry before it: after
            // "events_subject=x", "unique_id=7" is read as "events_unique_id=7".
            if (line.startsWith(u"unique_id")) line = lastTable + u'_' + line;
            QString t, f, v;
            SplitFieldVar(line, t, f, v);
            lastTable = t;
            v = v.trimmed();
            // Entries without a table word, and any posted event id, never become columns.
            if (t.isEmpty() || f == u"eventid") continue;
            static const QStringList uidTables{QStringLiteral("calls"), QStringLiteral("events"), QStringLiteral("issues"),
                                               QStringLiteral("notes"), QStringLiteral("oppor"), QStringLiteral("tasks")};
            if (uidTables.contains(t) && f == u"unique_id" && !newUID.isEmpty()) v = newUID;
            // Restores the line breaks that the split turned into "CRLF" markers.
            v.replace(QStringLiteral("CRLF"), CRLF);
            if (!tablePartOf(t, TN)) continue;
            const QString fl = f.toLower();
            // Of all posted password fields the first non-empty value is kept; it is hashed after
            // the loop rather than stored as posted.
            if (table == u"USERS" && (fl == u"password" || fl == u"mpassword")) {
                if (!v.isEmpty() && !passwordPosted) password = v;
                passwordPosted = passwordPosted || !v.isEmpty();
                continue;
            }
            // Every fstart or finish entry of an event feeds the parts and never becomes a column
            // by itself: "events_fstart=2015-01-06" gives year 2015, month 1, day 6, and any hours
            // come from the _hrs and _minutes entries.
            if (t.toLower() == u"events" && (fl.startsWith(u"fstart") || fl.startsWith(u"finish"))) {
                dateParts = true;
                if (fl == u"fstart" || fl == u"finish") {
                    const QDate date = kv::isoDate(v.left(10)).value_or(QDate());
                    if (!date.isValid()) throw TSaveError{QStringLiteral("Error: %1: \"%2\" is not a date (yyyy-mm-dd)").arg(fl.toUpper(), v.left(60))};
                    if (fl == u"fstart") y = date.year(), mo = date.month(), d = date.day();
                    else fy = date.year(), fmo = date.month(), fd = date.day();
                } else if (fl == u"fstart_day") d = partNumber(fl, v);
                else if (fl == u"fstart_month") mo = partNumber(fl, v);
                else if (fl == u"fstart_year") y = partNumber(fl, v);
                else if (fl == u"fstart_hrs") sh = partNumber(fl, v);
                else if (fl == u"fstart_minutes") sm = partNumber(fl, v);
                else if (fl == u"finish_day") fd = partNumber(fl, v);
                else if (fl == u"finish_month") fmo = partNumber(fl, v);
                else if (fl == u"finish_year") fy = partNumber(fl, v);
                else if (fl == u"finish_hrs") fh = partNumber(fl, v);
                else if (fl == u"finish_minutes") fm = partNumber(fl, v);
                continue;
            }
            const QString column = f.toUpper();
            // The first posted value for a column wins; columns that are not writable are dropped
            // silently.
            if (setColumns.contains(column) || !writable(column)) continue;
            // Secret columns are sealed before storing; an empty value leaves the stored secret as
            // it is.
            if (IsSecretColumn(table, column)) {
                // Stored sealed; an empty value keeps the stored one.
                if (!v.isEmpty()) assign(column, SealSecret(v));
                continue;
            }
            // Conversion uses the data file's money format; a bad value throws a TSaveError and
            // ends the save.
            assign(column, convertValue(dm.MoneyFormat(), *def(column), v));
        }

        // Dates are built only when a start year arrived, so month or day parts alone change
        // nothing.
        if (dateParts && y != 0 && table == u"EVENTS") {
            // E.g. year 2015, month 1, day 6, hour 10, minute 30 start the event at 2015-01-06
            // 10:30.
            const QDateTime start(QDate(y, mo, d), QTime(sh, sm));
            if (!start.isValid()) throw TSaveError{QStringLiteral("Error: FSTART: the start is not a valid date and time")};
            QDate finishDate = start.date();
            // Posted finish parts fill the rest from the start: only finish_day 7 gives
            // 2015-01-07.
            if (fy != 0 || fmo != 0 || fd != 0) {
                finishDate = QDate(fy ? fy : y, fmo ? fmo : mo, fd ? fd : d);
            } else if (!isNew) {
                // An event over several days keeps its length in days.
                const auto stored = conn.rows(QStringLiteral("SELECT FSTART, FINISH FROM EVENTS WHERE EVENTID = ?"), {rowKey});
                // With no finish parts an existing event keeps its day span: stored 3 to 5 January
                // and a new start on 6 January end on 8 January; a negative stored span counts as
                // 0.
                if (!stored.isEmpty() && !stored[0][0].isNull() && !stored[0][1].isNull())
                    finishDate = start.date().addDays(
                        std::max<qint64>(0, stored[0][0].toDateTime().date().daysTo(stored[0][1].toDateTime().date())));
            }
            // Finish hours and minutes default to 00:00, so an event starting at 10:30 with no
            // finish parts ends before its start on the same day and is refused.
            const QDateTime end(finishDate, QTime(fh, fm));
            if (!end.isValid()) throw TSaveError{QStringLiteral("Error: FINISH: the end is not a valid date and time")};
            if (end < start) throw TSaveError{QStringLiteral("Error: FINISH: the end lies before the start")};
            if (writable(QStringLiteral("FSTART")) && !setColumns.contains(u"FSTART")) assign(QStringLiteral("FSTART"), start);
            if (writable(QStringLiteral("FINISH")) && !setColumns.contains(u"FINISH")) assign(QStringLiteral("FINISH"), end);
        }
    } catch (const TSaveError &e) {
        // Any value error answers 400 before the transaction is opened, so nothing has been
        // written.
        return finish(refusal(400, e.text));
    }
    // An event goes only into a calendar whose events the caller changes (one
    // that stays in its calendar keeps it).
    if (table == u"EVENTS" && setColumns.contains(u"CALID")) {
        const QString calid = setValues.at(setColumns.indexOf(u"CALID")).toString().trimmed();
        const QString stored =
            isNew ? QString()
                  : conn.scalar(QStringLiteral("SELECT CALID FROM EVENTS WHERE EVENTID = ?"), {rowKey}).toString().trimmed();
        if (!calid.isEmpty() && calid != stored) {
            const auto calendar = ReadCalendarRow(dm, calid);
            if (!calendar || !ChangesEventsOf(ReadCalendarUser(dm, rules.CallerID), *calendar))
                return finish(refusal(403, QStringLiteral("Error: this user may not change this calendar or event")));
        }
    }
    // An event without a posted unique_id takes the save's Unique_ID.
    if (table == u"EVENTS" && !setColumns.contains(u"UNIQUE_ID") && !Unique_ID.isEmpty())
        assign(QStringLiteral("UNIQUE_ID"), Unique_ID);
    // MPASSWORD is protected from the post, so only this hash of the posted password reaches it.
    if (table == u"USERS" && passwordPosted && !password.isEmpty()) {
        try {
            assign(QStringLiteral("MPASSWORD"), HashLogonPassword(password));
        } catch (const std::invalid_argument &) {
            // a password of blanks keeps the stored one
        }
    }
    // Unchecked check boxes are not posted: the dialog's other check-box
    // columns become 0 (never a column the dialog does not show or may not
    // write). The settings row's boxes only where the dialog's template is
    // known to show them: a save from anywhere else writes what it posted.
    if (TheType != u"ModifySettings" && (table != u"GLOBALS" || rules.TemplateKnown))
        for (const FieldDef &c : defs)
            if ((c.type == FieldType::SmallInt || c.type == FieldType::Boolean) && writable(c.name) &&
                !setColumns.contains(c.name))
                assign(c.name, c.type == FieldType::Boolean ? QVariant(false) : QVariant(0));
    // Every written row is marked changed and stamped now when the table has these columns; for
    // settings both are dropped below, and StoreSettingsFields stamps the row itself.
    if (def(QStringLiteral("DIRTY"))) assign(QStringLiteral("DIRTY"), 1);
    if (def(QStringLiteral("MODIFIED"))) assign(QStringLiteral("MODIFIED"), kv::Clock::now());

    // A user type left empty (the dialog's select offers none) keeps the stored one.
    if (table == u"USERS")
        if (const qsizetype i = setColumns.indexOf(u"USERTYPE"); i >= 0 && setValues.at(i).toString().isEmpty()) {
            setColumns.removeAt(i);
            setValues.removeAt(i);
        }
    if (table == u"USERS")
        if (const qsizetype i = setColumns.indexOf(u"USERTYPE"); i >= 0)
            if (const QString why = UserTypeRefusal(setValues.at(i).toString()); !why.isEmpty())
                return finish(refusal(400, QStringLiteral("Error: ") + why));
    // The data file's locale is one value in two places: it is a known
    // locale, and the data-file list's copy is written with it.
    const qsizetype localeAt = table == u"GLOBALS" ? setColumns.indexOf(u"LOCALEID") : -1;
    if (localeAt >= 0 &&
        dm.IBDatabase3.scalar(QStringLiteral("SELECT COUNT(*) FROM LOCALE WHERE LOCALEID = ?"), {setValues.at(localeAt)}).toInt() == 0)
        return finish(refusal(400, QStringLiteral("Error: LOCALEID: the locale %1 is not known").arg(setValues.at(localeAt).toInt())));
    // The data-file list's copy is written in the global database, outside the data file's
    // transaction.
    if (localeAt >= 0 && !rules.DataFile.isEmpty())
        dm.IBDatabase3.execute(QStringLiteral("UPDATE QSITE SET LOCALEID = ? WHERE NAME = ?"), {setValues.at(localeAt), rules.DataFile});
    // The writes from here on are committed together at the end.
    kv::db::TransactionScope tx(conn);
    // A user's own settings dialog goes by the users' rule of both programs
    // (names, types, the last administrator).
    if (table == u"USERS" && !isNew && (setColumns.contains(u"USERNAME") || setColumns.contains(u"USERTYPE"))) {
        TUserChange change;
        change.UserID = rowKey;
        if (const qsizetype i = setColumns.indexOf(u"USERNAME"); i >= 0) {
            change.UserName = setValues.at(i).toString();
            // The name counts as changed only when it differs from the stored one; a posted type
            // always counts as a retype.
            change.Renamed = conn.scalar(QStringLiteral("SELECT USERNAME FROM USERS WHERE USERID = ?"), {rowKey}).toString() !=
                             change.UserName;
        }
        if (const qsizetype i = setColumns.indexOf(u"USERTYPE"); i >= 0) {
            change.UserType = setValues.at(i).toString();
            change.Retyped = true;
        }
        if (const QString why = UserChangeRefusal(conn, change); !why.isEmpty()) {
            tx.commit(); // nothing was written: a refusal, not a failure of the call
            return finish(refusal(400, QStringLiteral("Error: ") + why));
        }
    }
    // A new row is inserted first to get its key, which the reply then reports as LocalID.
    if (isNew) {
        QString newKey;
        dm.InsertNewRecord(dm.Query5, table, newKey);
        LocalID = newKey;
        rowKey = table == u"USERS" && !UserID.isEmpty() ? UserID : LocalID;
    }
    if (table == u"GLOBALS") {
        // The settings row: the posted columns and no other, by the one
        // writer of its parts, which stamps it.
        TSettingsFields fields;
        // The settings writer receives only the posted columns.
        for (qsizetype i = 0; i < setColumns.size(); ++i)
            if (setColumns[i] != u"DIRTY" && setColumns[i] != u"MODIFIED") fields.append({setColumns[i], setValues[i]});
        StoreSettingsFields(conn, fields);
    } else if (!setColumns.isEmpty()) {
        // Values go in as parameters; column names come from those that passed writable or were
        // set by this function.
        QStringList sets;
        for (const QString &c : setColumns) sets << c + QStringLiteral(" = ?");
        QString sql = QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + sets.join(QStringLiteral(", "));
        QVariantList params = setValues;
        // Only a live row is updated; a key matching none changes nothing and raises no error.
        sql += QStringLiteral(" WHERE ") + keyColumn + QStringLiteral(" = ?") + live;
        params << rowKey;
        conn.execute(sql, params);
    }
    // An event's reminders follow what was stored, by the one rule of every
    // event writer.
    if (table == u"EVENTS") {
        // Reminders are built from the row as stored, after the update.
        dm.QueryPrep(dm.Query1, QStringLiteral("SELECT * FROM EVENTS WHERE EVENTID = :EVENTID"), false);
        dm.Query1.setParam(QStringLiteral("EVENTID"), rowKey);
        dm.Query1.open();
        if (!dm.Query1.eof()) dm.SaveEventReminders(dm.Query1, rules.CallerID.trimmed());
        dm.Query1.close();
    }
    tx.commit();
    // Runs only after a successful commit.
    dm.CreateLogFilesFolder();
    return finish(recordReply(op, Unique_ID, ouid, LocalID, TN));
}

QString DeleteDialogRecord(TDM &dm, const QString &TheTable, const QString &LocalID, const QString &DataFromPath,
                           const QString &CallerID) {
    // The demo data file answers 203 and deletes nothing.
    if (DataFromPath.toLower() == u"demo")
        return QStringLiteral("{\"replyCode\":203,\"replyText\":\"This is a demo - data will not be deleted\","
                              "\"unique_id\":\"none\",\"ounique_id\":\"none\",\"local_id\":\"none\","
                              "\"operation\":\"none\",\"TheTable\":\"none\"}");
    bool deleted = false;
    try {
        // An unknown type leaves keyColumn empty, and DeleteByKey then reports false.
        Table *table = dm.GetTableForType(TheTable);
        QString keyColumn;
        if (table == &dm.TableResource) keyColumn = QStringLiteral("CALID");
        else if (table == &dm.TableEvents) keyColumn = QStringLiteral("EVENTID");
        else if (table == &dm.TableTasks) keyColumn = QStringLiteral("TASK_ID");
        // Only Refused stops the delete; a missing row goes on to a delete that removes nothing
        // and reports failure.
        if (!keyColumn.isEmpty() && dialogRowAccess(dm, table->tableName().toUpper(), keyColumn, LocalID, CallerID,
                                                    TCalendarRight::Change) == TRowAccess::Refused)
            return refusal(403, QStringLiteral("Error: this user may not delete this record"));
        deleted = DeleteByKey(dm, table, LocalID);
        // A deleted event reminds nobody.
        if (deleted && table == &dm.TableEvents)
            dataFile(dm).execute(QStringLiteral("DELETE FROM REMINDERS WHERE LOCALID = ? AND TRANSTYPE = 'event'"), {LocalID});
    } catch (const std::exception &) {
        // Any error, in the lookup, the access test or the delete, ends as the plain failure text.
        deleted = false;
    }
    // A failure answers plain text, not JSON; success answers 202 with the key and table.
    if (!deleted) return QStringLiteral("The record could not be deleted");
    return QStringLiteral("{\"replyCode\":202,\"replyText\":\"Ok\",\"local_id\":") + jsonString(LocalID) +
           QStringLiteral(",\"operation\":\"Delete\",\"TheTable\":") + jsonString(TheTable) + u'}';
}
