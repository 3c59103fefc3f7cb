/*
 * Reads and writes customer records in the ADDRBOOK table for the browser forms. SaveContactRecord
 * collects the posted values of the form's columns, checks their lengths against the table's text
 * column lengths, then updates or inserts the row inside one transaction. GetCustomerFields reads
 * one record back in CustomerFormColumns order and renders choice columns as select boxes through
 * BuildSelectHTML and CustomerChoiceList. SearchCustomersJSON answers a search box with matching
 * records as JSON.
 */
#include "finance/CustomerForms.h"
#include "FieldValue.h"
#include "data/AspVars.h"
#include "Clock.h"
#include "data/Datamod.h"
#include "Escape.h"
#include "finance/SalesLedger.h"
#include "finance/TransactionForms.h" // FormPairLines
#include "Transaction.h"
#include <QRegularExpression>
#include <stdexcept>

using kv::db::text;

using kv::htmlEscape;
using kv::jsonString;
using kv::pipeFieldEscape;

namespace {

const QString CRLF = QStringLiteral("\r\n");

// Every call to this comes before the transaction opens, so a refusal leaves the table untouched.
[[noreturn]] void refuse(const QString &why) {
    throw std::invalid_argument((why + QStringLiteral("; nothing was saved.")).toStdString());
}


// Exactly 18 digits: "000000000000000042" passes, while "42" fails and an insert then takes
// NewRecordKey instead.
bool isRecordKey(const QString &key) {
    static const QRegularExpression form(QStringLiteral("^[0-9]{18}$"));
    return form.match(key).hasMatch();
}

} // namespace

// GetCustomerFields selects these in this order and joins its fields in the same order, so a
// reader of its reply depends on this order.
const QStringList &CustomerFormColumns() {
    static const QStringList columns{
        QStringLiteral("NAME"),    QStringLiteral("SURNAME"), QStringLiteral("EMAIL"),      QStringLiteral("COMPANY"),
        QStringLiteral("MR_MS"),   QStringLiteral("GENDER"),  QStringLiteral("MOBILPHONE"), QStringLiteral("PHONE"),
        QStringLiteral("HOME_PHONE"), QStringLiteral("FAX"),  QStringLiteral("ADDRESS"),    QStringLiteral("ADDRINV"),
        QStringLiteral("ADDRDEL"), QStringLiteral("IDSTATUS"), QStringLiteral("STATUS"),    QStringLiteral("COUNTRY")};
    return columns;
}

// Each list starts with an empty entry so a select can show no choice; any other column gets the
// empty list, which means free text.
const QStringList &CustomerChoiceList(const QString &column) {
    static const QStringList title{"", "mr", "mrs", "ms", "me", "dr", "prof", "rev"};
    static const QStringList gender{"", "male", "female"};
    static const QStringList idStatus{"", "active", "waiting", "phoned", "deleted"};
    static const QStringList status{"", "contact", "lead", "customer"};
    static const QStringList none;
    if (column == u"MR_MS") return title;
    if (column == u"GENDER") return gender;
    if (column == u"IDSTATUS") return idStatus;
    if (column == u"STATUS") return status;
    return none;
}

// DataFromPath is ignored, and the reply lines are built but dropped.
QString SaveCustomer(TDM &dm, const QString &DataFromPath, const QString &MyFrmVars) {
    Q_UNUSED(DataFromPath);
    QStringList lines;
    return SaveContactRecord(dm, QStringLiteral("ADDRBOOK"), MyFrmVars, lines);
}

// TableName is ignored and ADDRBOOK is always written; Lines receives the non-empty CR LF lines of
// the same reply that is returned.
QString SaveContactRecord(TDM &dm, const QString &TableName, const QString &Posted, QStringList &Lines) {
    Q_UNUSED(TableName);
    const QString reply = FormPairLines(Posted);
    Lines = reply.split(CRLF, Qt::SkipEmptyParts);

    // What the form asks for: its key and its own columns (the last value of
    // a name posted twice wins).
    QString key;
    bool keySeen = false;
    QList<QPair<QString, QString>> values;
    for (const QString &entry : AspVarEntries(Posted)) {
        const qsizetype eq = entry.indexOf(u'=');
        // Skips entries with no '=' and entries with an empty name.
        if (eq < 1) continue;
        const QString name = entry.left(eq).trimmed().toUpper();
        const QString value = entry.mid(eq + 1);
        // For the key the first posting wins, trimmed, unlike the columns below.
        if (name == u"UNIQUE_ID") {
            if (!keySeen) key = value.trimmed();
            keySeen = true;
            continue;
        }
        if (!CustomerFormColumns().contains(name)) continue;
        // Drops an earlier value of the same column, so each column appears once, with its last
        // value.
        for (auto it = values.begin(); it != values.end();)
            it = it->first == name ? values.erase(it) : it + 1;
        values.append({name, value});
    }
    // A key of "undefined" counts as no key, so the save becomes an insert with a fresh key.
    if (key == u"undefined") key.clear();

    kv::db::Connection &db = dataFile(dm);
    // Form columns the table lacks are left out of the writes below.
    const QStringList adrColumns = db.columnNames(QStringLiteral("ADDRBOOK"));
    // Each row holds a column name, its character length (null for blobs) and its type. Example:
    // 41 characters posted for a VARCHAR(40) column refuse the whole save.
    const auto sizes = db.rows(QStringLiteral("SELECT TRIM(RF.RDB$FIELD_NAME), F.RDB$CHARACTER_LENGTH, F.RDB$FIELD_TYPE "
                                              "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                                              "WHERE RF.RDB$RELATION_NAME = 'ADDRBOOK'"));
    for (const auto &[column, value] : values) {
        for (const auto &s : sizes) {
            // Text columns (CHAR, VARCHAR) have a length; text blobs have none.
            if (text(s[0]) != column || s[1].isNull()) continue;
            const int size = s[1].toInt();
            if (size > 0 && value.size() > size)
                refuse(QStringLiteral("%1: the text is longer than %2 characters").arg(column).arg(size));
        }
    }

    kv::db::runInTransaction(db, [&] {
        // An existing row needs a non-empty key that matches a row; otherwise the branch below
        // inserts.
        const bool exists = !key.isEmpty() &&
                            !db.rows(QStringLiteral("SELECT FIRST 1 UNIQUE_ID FROM ADDRBOOK WHERE UNIQUE_ID = ?"), {key}).isEmpty();
        QStringList assign;
        QVariantList params;
        for (const auto &[column, value] : values) {
            if (!adrColumns.contains(column)) continue;
            assign << column;
            params << value;
        }
        // The row is stamped with the current clock only when the table has a MODIFIED column.
        if (adrColumns.contains(QStringLiteral("MODIFIED"))) {
            assign << QStringLiteral("MODIFIED");
            params << kv::Clock::now();
        }
        if (exists) {
            // With no column to set there is nothing to write, and the row stays as it is.
            if (assign.isEmpty()) return;
            // Example: assign [NAME, MODIFIED] gives "UPDATE ADDRBOOK SET NAME = ?, MODIFIED = ?
            // WHERE UNIQUE_ID = ?", with the key as the last parameter.
            params << key;
            // stamped: MODIFIED is one of the columns
            db.execute(QStringLiteral("UPDATE ADDRBOOK SET ") + assign.join(QStringLiteral(" = ?, ")) +
                           QStringLiteral(" = ? WHERE UNIQUE_ID = ?"),
                       params);
        } else {
            assign.prepend(QStringLiteral("UNIQUE_ID"));
            // A valid 18-digit key that matched no row is inserted as given; any other key is
            // replaced by NewRecordKey.
            params.prepend(isRecordKey(key) ? key : NewRecordKey());
            // stamped: MODIFIED is one of the columns
            db.execute(QStringLiteral("INSERT INTO ADDRBOOK (") + assign.join(QStringLiteral(", ")) +
                           QStringLiteral(") VALUES (") + QStringList(assign.size(), QStringLiteral("?")).join(QStringLiteral(", ")) +
                           u')',
                       params);
        }
    });
    return reply;
}

// Marks the option whose value equals Current exactly (case-sensitive); when none matches, none
// carries "selected".
QString BuildSelectHTML(TDM &dm, const QString &Name, const QString &Current, const QStringList &Values) {
    Q_UNUSED(dm);
    QString html = QStringLiteral("<select name=") + htmlEscape(Name) + QStringLiteral(" class=\"form-control\">");
    for (const QString &v : Values)
        html += QStringLiteral("<option value=\"") + htmlEscape(v) + QStringLiteral("\" ") +
                (v == Current ? QStringLiteral(" selected ") : QStringLiteral(" ")) + u'>' + htmlEscape(v) +
                QStringLiteral("</option>");
    return html + QStringLiteral("</select>");
}

// With no matching row every value is empty, so the form still gets one field per column.
QString GetCustomerFields(TDM &dm, const QString &Key) {
    const QStringList &columns = CustomerFormColumns();
    const auto rows = dm.IBDatabase1.rows(
        QStringLiteral("SELECT FIRST 1 ") + columns.join(QStringLiteral(", ")) + QStringLiteral(" FROM ADDRBOOK WHERE UNIQUE_ID = ?"),
        {Key});
    QStringList fields;
    for (int i = 0; i < columns.size(); ++i) {
        const QString value = rows.isEmpty() ? QString() : text(rows[0][i]);
        const QStringList &choices = CustomerChoiceList(columns[i]);
        fields << (choices.isEmpty() ? pipeFieldEscape(value) : BuildSelectHTML(dm, columns[i], value, choices));
    }
    return fields.join(u'|');
}

// The search is lowercased and matched with CONTAINING against the lowered company, name and
// surname. At most CustomerSearchLimit rows come back, ordered by key.
QString SearchCustomersJSON(TDM &dm, const QString &Search) {
    const QString s = Search.toLower();
    const auto rows = dm.IBDatabase1.rows(
        QStringLiteral("SELECT FIRST %1 UNIQUE_ID, MR_MS, COMPANY, NAME, SURNAME, ADDRINV, ADDRDEL FROM ADDRBOOK "
                       "WHERE LOWER(COMPANY) CONTAINING ? OR LOWER(NAME) CONTAINING ? OR LOWER(SURNAME) CONTAINING ? "
                       "ORDER BY UNIQUE_ID")
            .arg(CustomerSearchLimit),
        {s, s, s});
    // The values as stored, in JSON strings; only the address's line breaks
    // are written "<br>".
    auto address = [](const QVariant &v) { return QString(text(v)).replace(CRLF, QStringLiteral("<br>")).trimmed(); };
    QStringList objects;
    for (const auto &r : rows) {
        // Title, name and surname joined by spaces and trimmed: an empty title with "Ann" and
        // "Lee" gives "Ann Lee".
        const QString name =
            (text(r[1]) + u' ' + text(r[3]).trimmed() + u' ' + text(r[4]).trimmed()).trimmed();
        objects << QStringLiteral("{\"company\":") + jsonString(text(r[2])) + QStringLiteral(",\"name\":") +
                       jsonString(name) + QStringLiteral(",\"addrinv\":") + jsonString(address(r[5])) +
                       QStringLiteral(",\"addrdel\":") + jsonString(address(r[6])) + QStringLiteral(",\"unique_id\":") +
                       jsonString(text(r[0])) + QStringLiteral(",\"id\":\"321\",\"ijob\":321}");
    }
    // hasMore is always false, even when the limit cut the list; id and ijob are the same fixed
    // values in every object.
    return QStringLiteral("{\"result\":[") + objects.join(u',') + QStringLiteral("],\"hasMore\":false}");
}

// Echoes q escaped, then one of two fixed result lists: q equal to "b" picks the first, anything
// else the second.
QString SearchCustSample(const QString &q) {
    const QString results =
        q == u"b" ? QStringLiteral(R"(","results":[{"id":0,"text":"Blabama"},{"id":1,"text":"BAlasba"},{"id":2,"text":"BArizoba"},{"id":3,"text":"BArkabsas"}]})")
                  : QStringLiteral(R"(","results":[{"id":0,"text":"Alabama"},{"id":1,"text":"Alaska"},{"id":2,"text":"Arizona"},{"id":3,"text":"Arkansas"}]})");
    return QStringLiteral("{\"q\":\"") + kv::jsonEscape(q) + results;
}

void SaveProductStub() {}
void GetProductListStub() {}
void GetProductStub() {}
