// The category and import-rule methods: PadGetCategories, PadSetCategory,
// PadGetMainCatSelect, PadNewCategory, PadgetRules, PadGetCategoriesList,
// PadGetCategory, PadUpdateCategory, PadDeleteRule, PadDelAllCategories,
// SetRule, GetCategoriesSelect2 and ImportCategories.
//
// Only live CATEGORY rows (LiveRows.h) are categories. A chosen category that
// names none is refused and nothing is written. A category still named by a
// transaction, split line, budget or rule is never deleted: the list says how
// many rows use it. The data file "demo" deletes nothing. The in-use test and
// the rename are the category rules of both programs (data/Categories.h): a
// rename reaches every row that keeps the name, and coded and transfer
// categories are not renamed.
#include "interface/uCategories.h"
#include "ColumnWidths.h"
#include "FieldValue.h"
#include "Clock.h"
#include "data/Categories.h"
#include "data/Datamod.h"
#include "Escape.h"
#include "data/FuncsWeb.h"
#include "finance/ImportRules.h"
#include "finance/ImportStaging.h"
#include "data/LiveRows.h"
#include "Money.h"
#include "finance/StatementReaders.h"
#include "finance/StatementMatch.h"
#include "Transaction.h"
#include "interface/uImportPages.h"
#include "interface/uInterface.h"
#include <QFile>
#include <QHash>
#include <QStringDecoder>
#include <stdexcept>

using kv::db::text;

using kv::Money;
using kv::htmlEscape;
using kv::pipeFieldEscape;

namespace {

// The condition text is read once, when the file's statics are built. Each CATEGORY query below
// splices it in after WHERE or AND, so it must stand as a whole SQL condition.
const QString kLive = kv::live::rows();


// An exact, case-sensitive comparison: only the data file named "demo" is protected, and "Demo" is
// not.
bool isDemo(const QString &dataFile) { return dataFile == u"demo"; }

// The reply starts with the plain text "Error: " and is followed by a red alert box. The message
// is put in as given, so callers escape any user text first.
QString errorAlert(const QString &message) { return QStringLiteral("Error: ") + GetAlertHTML(QStringLiteral("red"), message); }

// Appends an import rule; returns its RULEID.
QString insertRule(TDM &dm, const QString &catId, const QString &category, const QString &search, const QString &search2,
                   Money amount) {
    // The rule is stored with an empty fifth text. Callers that want the rule to match any amount
    // pass a default Money, as the other methods do.
    return InsertImportRule(dm, QString(), TImportRuleValues{catId, category, search, search2, QString(), amount});
}

} // namespace

// ---- routines -----------------------------------------------------------------------

void DeleteRule(TDM &dm, const QString &ruleId) {
    // The removal runs in its own transaction scope. If RemoveImportRule throws, commit() is never
    // reached.
    kv::db::Connection &db = dataFile(dm);
    kv::db::TransactionScope tx(db);
    RemoveImportRule(db, ruleId);
    tx.commit();
}

// Every double quote is removed, wherever it stands, and then each line and the whole text are
// trimmed. For example, `" Food "` becomes `Food`, and `a""b` becomes `ab`.
QString CleanCsvText(const QString &text) {
    QString s = text;
    s.remove(u'"');
    QStringList lines = s.split(u'\n');
    for (QString &line : lines) line = line.trimmed();
    return lines.join(u'\n').trimmed();
}

QString DecodeUploadedText(const QByteArray &bytes) {
    // A leading UTF-8 byte-order mark (its three bytes) is dropped before decoding, so it never
    // reaches the first field.
    const QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    // A stateless decoder turns the one buffer into text. hasError() then reports whether any byte
    // sequence in it was not valid UTF-8.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString out = dec.decode(body);
    // A single invalid sequence makes the whole body be decoded again as Windows-1252, not just
    // the part that failed.
    return dec.hasError() ? DecodeWindows1252(body) : out;
}

// ---- the methods ----------------------------------------------------------------------

namespace {

// The reply is the category drop-down, then "|", then dm.GetCategorySelect with nothing
// preselected. The drop-down preselects the category already on the staged IMPORT row when an
// ImportID is given.
QString doPadGetCategories(TMethodCall &call, const TPadGetCategoriesArgs &a) {
    return call.Framed([&](TDM &dm) {
        kv::db::Connection &db = dataFile(dm);
        QString selected;
        if (!a.ImportID.isEmpty())
            selected = text(db.scalar(QStringLiteral("SELECT FIRST 1 CATID FROM IMPORT WHERE IMPORTID = ?"), {a.ImportID}));
        // The group starts as "Expenses", so no separator is written before an Expenses block that
        // comes first. Rows are sorted by TYPEMAIN, so "Expenses" sorts before "Income" and
        // "Transfers", and only those later groups get the "below this line" separator.
        QString options, group = QStringLiteral("Expenses");
        bool anySelected = false;
        for (const QVariantList &r : db.rows(QStringLiteral("SELECT CATID, TYPE, CATEGORY, TYPEMAIN FROM CATEGORY WHERE ") + kLive +
                                             QStringLiteral(" ORDER BY TYPEMAIN, CATEGORY"))) {
            const QString catId = text(r[0]), category = text(r[2]), typeMain = text(r[3]);
            // Rows with an empty name, or a name that begins with "--", are not offered.
            if (category.isEmpty() || category.startsWith(QStringLiteral("--"))) continue;
            if (typeMain != group) {
                group = typeMain;
                // The separator options carry the same value, 99999, as the "Please select"
                // placeholder.
                options += QStringLiteral("<option value=\"99999\">&nbsp;</option><option value=\"99999\">----- ") +
                           pipeFieldEscape(typeMain) + QStringLiteral(" below this line -----</option>");
            }
            // A row is marked only when a CATID was found on the import row and matches this one.
            // When none matches, the placeholder below is the selected option.
            const bool mark = !selected.isEmpty() && catId == selected;
            anySelected = anySelected || mark;
            // The reply is split on "|", so option texts go through pipeFieldEscape rather than
            // htmlEscape.
            options += QStringLiteral("<option ") + (mark ? QStringLiteral(" selected ") : QString()) + QStringLiteral("value=\"") +
                       pipeFieldEscape(catId) + QStringLiteral("\">") + pipeFieldEscape(category) + QStringLiteral(": ") +
                       pipeFieldEscape(text(r[1])) + QStringLiteral("</option>");
        }
        // The placeholder is written only when no real option was marked, so exactly one option
        // ends up selected.
        return QStringLiteral("<select class=\"form-control\" name=\"selcat\" id=\"selcat\" data-mini=\"true\" >") +
               (anySelected ? QString() : QStringLiteral("<option  selected value=\"99999\">Please select a category</option>")) +
               options + QStringLiteral("</select>|") + dm.GetCategorySelect(QString());
    });
}

QString doPadSetCategory(TMethodCall &call, const TPadSetCategoryArgs &a) {
    // An empty form replies with empty text and never opens the data file.
    if (a.FrmVars.isEmpty()) return QString();
    // The category comes from searchField first, then from chosen-select. An empty value from both
    // refuses the save before anything is read.
    QString chosen = FormValue(QStringLiteral("searchField"), a.FrmVars);
    if (chosen.isEmpty()) chosen = FormValue(QStringLiteral("chosen-select"), a.FrmVars);
    if (chosen.isEmpty()) return errorAlert(QStringLiteral("Save failed - Category is not selected"));
    const QString textA = FormValue(QStringLiteral("text-a"), a.FrmVars, false).trimmed();
    QString textB = FormValue(QStringLiteral("text-b"), a.FrmVars, false).trimmed();
    // A rule with a single search text stores that text in both search columns. For example,
    // text-a "SHELL" with an empty text-b gives SEARCHSTR = SEARCHSTR2 = "SHELL".
    if (textB.isEmpty()) textB = textA;
    const QString origA = FormValue(QStringLiteral("textorig-a"), a.FrmVars, false).trimmed();
    const QString origB = FormValue(QStringLiteral("textorig-b"), a.FrmVars, false).trimmed();
    const QString importId = FormValue(QStringLiteral("ImportID"), a.FrmVars);
    // The rule's amount whole, as the data file's locale writes it; empty is
    // any amount.
    const QString amountText = FormValue(QStringLiteral("text-c"), a.FrmVars, false).trimmed();
    // With thetab "one", only the staged row is categorised. No rule is found, made or applied,
    // and ruleId stays empty.
    const bool oneRowOnly = FormValue(QStringLiteral("thetab"), a.FrmVars) == u"one";
    return call.Framed([&](TDM &dm) {
        kv::db::Connection &db = dataFile(dm);
        Money amount;
        // The page may send the literal "undefined"; it is treated like an empty field, which
        // leaves the amount at zero.
        if (!amountText.isEmpty() && amountText != u"undefined") {
            QString why;
            // The amount is read in the data file's money format. A failure replies with the
            // reason before the transaction begins, so nothing is written.
            const std::optional<Money> m = ReadFormAmount(dm.MoneyFormat(), amountText, &why);
            if (!m) return errorAlert(QStringLiteral("Save failed - the amount ") + htmlEscape(why));
            amount = *m;
        }
        // The category is looked up before the transaction. A choice that names no category is
        // refused without any write.
        const std::optional<TChosenCategory> cat = FindChosenCategory(dm, chosen);
        if (!cat) return errorAlert(QStringLiteral("Save failed - Category not found"));
        // Everything from here to commit() is one transaction: the rule change, the staged-row
        // categorisation, the restaging and the bulk update.
        kv::db::TransactionScope tx(db);
        QString ruleId;
        if (!oneRowOnly) {
            QVector<QVariantList> found;
            // The rule to rewrite is the first, in SEARCHSTR and RULEID order, whose search texts
            // contain the original texts. For example, an original "AMAZON" finds a rule searching
            // "AMAZON MKTP". With no original text, a new rule is always added.
            if (!origA.isEmpty())
                found = origB.isEmpty()
                            ? db.rows(QStringLiteral("SELECT FIRST 1 RULEID FROM IMPORTRULES WHERE POSITION(? IN SEARCHSTR) > 0 "
                                                     "ORDER BY SEARCHSTR, RULEID"),
                                      {origA})
                            : db.rows(QStringLiteral("SELECT FIRST 1 RULEID FROM IMPORTRULES WHERE POSITION(? IN SEARCHSTR) > 0 "
                                                     "AND POSITION(? IN SEARCHSTR2) > 0 ORDER BY SEARCHSTR, RULEID"),
                                      {origA, origB});
            // A found rule is rewritten whole. It takes the new texts and amount, an emptied
            // REPLACESTR and a cleared one-time mark, and is flagged dirty with a new modified
            // time.
            if (!found.isEmpty()) {
                ruleId = text(found[0][0]);
                db.execute(QStringLiteral("UPDATE IMPORTRULES SET CATID = ?, CATEGORY = ?, SEARCHSTR = ?, REPLACESTR = '', SEARCHSTR2 = ?, "
                                          "AMOUNT = ?, ONETIMEONLY = 0, DIRTY = 1, MODIFIED = ? WHERE RULEID = ?"),
                           {cat->CatID, cat->Category, textA, textB, QVariant::fromValue(amount), kv::Clock::now(), ruleId});
            } else {
                ruleId = insertRule(dm, cat->CatID, cat->Category, textA, textB, amount);
            }
        }
        // The row keeps its duplicate mark; the staging below marks what the
        // register has gained since.
        if (!importId.isEmpty()) CategoriseStagedRow(db, importId, cat->CatID, cat->Category, ruleId);
        // Staging runs for the account after the categorisation, so it works on the row's new
        // category.
        StageImportTransactions(dm, a.DataFromPath, a.accountid);
        // The new rule at once categorises the account's other staged rows
        // it matches, as the staging matches rules (without regard to case).
        if (!oneRowOnly && !textA.isEmpty()) {
            // Only the account's rows that have no category and are not marked duplicate are
            // filled. PAYEE must contain the search text, compared in upper case. For example, a
            // rule "shell" fills a row with PAYEE "SHELL OIL 123".
            QString sql = QStringLiteral("UPDATE IMPORT SET CATID = ?, CATEGORY = ?, RULEID = ? WHERE ACCOUNTID = ? "
                                         "AND (CATID IS NULL OR TRIM(CATID) = '') AND COALESCE(DUPLICATE, 0) = 0 "
                                         "AND POSITION(UPPER(?) IN UPPER(PAYEE)) > 0");
            QVariantList params{cat->CatID, cat->Category, ruleId, a.accountid, textA};
            // textB has already defaulted to textA, so with one search text this condition repeats
            // the first.
            if (!textB.isEmpty()) {
                sql += QStringLiteral(" AND POSITION(UPPER(?) IN UPPER(PAYEE)) > 0");
                params << textB;
            }
            // A zero amount adds no amount condition, so the rule matches rows of any amount.
            if (!amount.isZero()) {
                sql += QStringLiteral(" AND AMOUNT = ?");
                params << QVariant::fromValue(amount);
            }
            db.execute(sql, params);
        }
        tx.commit();
        return QStringLiteral("saved");
    });
}

QString doPadGetMainCatSelect(TMethodCall &call, const TPadGetMainCatSelectArgs &) {
    return call.Framed([&](TDM &dm) {
        QString html = QStringLiteral("<label for=\"maincat\">Select a Main Category:</label><select class=\"form-control\" "
                                      "name=\"maincat\" id=\"maincat\"  data-mini=\"true\" > ");
        // Each distinct, non-null TYPE of the live categories becomes one option, in sorted order.
        for (const QVariantList &r : dataFile(dm).rows(QStringLiteral("SELECT DISTINCT TYPE FROM CATEGORY WHERE TYPE IS NOT NULL AND ") +
                                                       kLive + QStringLiteral(" ORDER BY TYPE"))) {
            const QString type = text(r[0]);
            // A blank type, or one that begins with "[", is left out. A type with leading spaces
            // is still shown untrimmed.
            if (type.trimmed().isEmpty() || type.startsWith(u'[')) continue;
            html += QStringLiteral("<option value=\"%1\">%1</option>").arg(htmlEscape(type));
        }
        return html + QStringLiteral("</select>");
    });
}

QString doPadNewCategory(TMethodCall &call, const TPadNewCategoryArgs &a) {
    // All form checks come before call.Framed, so a refused post never opens the data file.
    if (a.MyFrmVars.isEmpty()) return QString();
    QString main = FormValue(QStringLiteral("maincategory"), a.MyFrmVars, false);
    if (main.isEmpty()) main = FormValue(QStringLiteral("maincat"), a.MyFrmVars, false);
    const QString sub = FormValue(QStringLiteral("subcategory"), a.MyFrmVars, false);
    const QString group = FormValue(QStringLiteral("selecttype"), a.MyFrmVars);
    if (main.isEmpty()) return errorAlert(QStringLiteral("Post failed - No Main Category"));
    if (sub.isEmpty()) return errorAlert(QStringLiteral("Post failed - No Sub Category"));
    // Only groups of the list; an account's transfer category comes with the account.
    QString typeMain;
    // The refusal check also returns the TYPEMAIN to store, which can differ in spelling from the
    // posted group.
    const QString refusal = kv::categories::HandMadeCategoryRefusal(group, main, sub, &typeMain);
    if (!refusal.isEmpty()) return errorAlert(QStringLiteral("Post failed - ") + htmlEscape(refusal));
    return call.Framed([&](TDM &dm) {
        // The table is reopened with a filter that matches no row, so opening it loads nothing
        // before the append. Only the three fields set below are given values here.
        kv::db::Table &t = dm.TableCategory;
        t.close();
        t.setFilter(QStringLiteral("1 = 0"));
        t.setFiltered(true);
        t.open();
        t.append();
        t.fieldByName(QStringLiteral("TYPE")).setString(main);
        t.fieldByName(QStringLiteral("CATEGORY")).setString(sub);
        t.fieldByName(QStringLiteral("TYPEMAIN")).setString(typeMain);
        t.post();
        // The reply shows the posted group, not the TYPEMAIN that was stored.
        return QStringLiteral("Category created successfully: <br>Main Category: ") + htmlEscape(main) +
               QStringLiteral("<br>Sub Category: ") + htmlEscape(sub) + QStringLiteral("<br>Type: ") + htmlEscape(group);
    });
}

QString doPadgetRules(TMethodCall &call, const TPadgetRulesArgs &a) {
    const QString ruleId = FormValue(QStringLiteral("ruleid"), a.MyQryVars);
    return call.Framed([&](TDM &dm) {
        // A ruleid in the query deletes that rule before the list is built, so the list no longer
        // shows it. The demo data file skips the delete but still lists its rules.
        if (!ruleId.isEmpty() && !isDemo(a.DataFromPath)) DeleteRule(dm, ruleId);
        QString html = QStringLiteral(
            "<div class=\"table-responsive\"><table class=\"table qtable-striped responsive-utilities jambo_table bulk_action\" "
            "border=0><thead><tr class=\"headings\"><th>#</th><th data-priority=\"1\">Category</th><th data-priority=\"1\">Description "
            "in Bank Statement contains</th><th data-priority=\"1\">(and) Description in Bank Statement contains</th><th "
            "data-priority=\"1\">Action</th></tr></thead>");
        int n = 0;
        for (const QVariantList &r : dataFile(dm).rows(
                 QStringLiteral("SELECT CATEGORY, SEARCHSTR, SEARCHSTR2, RULEID FROM IMPORTRULES ORDER BY SEARCHSTR, RULEID")))
            html += QStringLiteral("<tr><th>%1</th><td>%2</td><td>%3</td><td>%4</td><td><a  onclick=\"ShowLoadMsg(); return true;\"   "
                                   "href=\"./Rules.asp?ruleid=%5\">Delete </a></td></tr>")
                        .arg(++n)
                        .arg(htmlEscape(text(r[0])), htmlEscape(text(r[1])), htmlEscape(text(r[2])),
                             htmlEscape(kv::urlEncode(text(r[3]))));
        return html + QStringLiteral("</table></div>");
    });
}

QString doPadGetCategoriesList(TMethodCall &call, const TPadGetCategoriesListArgs &a) {
    const QString tab = FormValue(QStringLiteral("tab"), a.MyQryVars);
    const QString action = FormValue(QStringLiteral("action"), a.MyQryVars);
    const QString catId = FormValue(QStringLiteral("catid"), a.MyQryVars);
    return call.Framed([&](TDM &dm) {
        kv::db::Connection &db = dataFile(dm);
        QString alert;
        if (!catId.isEmpty() && action == u"delete") {
            // The closure returns the alert to show, or empty text when the row was deleted.
            alert = kv::db::runInTransaction(db, [&]() -> QString {
                // The category is locked before its uses are counted: a writer
                // naming it waits, or came first and is counted.
                kv::categories::LockLiveCategories(db, {catId});
                // The name is read after the lock, inside the same transaction as the use count.
                const auto row = db.rows(QStringLiteral("SELECT FIRST 1 CATEGORY FROM CATEGORY WHERE CATID = ? AND ") + kLive, {catId});
                const qint64 uses = kv::categories::UseCount(db, catId);
                // A CATID that names no live category is shown by the CATID itself.
                const QString name = row.isEmpty() ? htmlEscape(catId) : htmlEscape(text(row[0][0]));
                // The refusals are checked in this order: missing, demo data file, standard ("--")
                // category, then in use.
                if (row.isEmpty()) return GetAlertHTML(QStringLiteral("red"), name + QStringLiteral(" does not exist"));
                if (isDemo(a.DataFromPath))
                    return GetAlertHTML(QStringLiteral("red"),
                                        name + QStringLiteral(" has not been deleted: the demo data file keeps its categories"));
                if (catId.startsWith(QStringLiteral("--")))
                    return GetAlertHTML(QStringLiteral("red"), name + QStringLiteral(" is a standard category and cannot be deleted"));
                if (uses > 0)
                    return GetAlertHTML(QStringLiteral("red"), name + QStringLiteral(" is used by %1 transactions, split lines, budgets or "
                                                                                     "rules and has not been deleted")
                                                                          .arg(uses));
                db.execute(QStringLiteral("DELETE FROM CATEGORY WHERE CATID = ?"), {catId});
                return QString();
            });
        }
        QString where;
        // tab one, two and three show the Income, Expenses and Transfers groups. Any other value
        // shows every group.
        if (tab == u"one") where = QStringLiteral(" AND TYPEMAIN = 'Income'");
        else if (tab == u"two") where = QStringLiteral(" AND TYPEMAIN = 'Expenses'");
        else if (tab == u"three") where = QStringLiteral(" AND TYPEMAIN = 'Transfers'");
        // The use counts behind the Delete links are read once for the whole list, after any
        // delete above.
        const QHash<QString, qint64> uses = kv::categories::Uses(db);
        QString html = alert + QStringLiteral(
            "<div class=\"table-responsive\"><table width=\"100%\" class=\"table qtable-striped responsive-utilities jambo_table "
            "bulk_action\" border=0><thead><tr class=\"headings\"><th>#</th><th style=\"text-align:left\">Category</th><th "
            "style=\"text-align:left\" data-priority=\"1\">Type</th><th style=\"text-align:left\" data-priority=\"1\">Group</th><th "
            "style=\"text-align:left\" data-priority=\"1\">Delete</th><th style=\"text-align:left\" "
            "data-priority=\"1\">Edit</th></tr></thead>");
        int n = 0;
        QString previousMain, previousType;
        for (const QVariantList &r : db.rows(QStringLiteral("SELECT CATID, TYPE, CATEGORY, TYPEMAIN FROM CATEGORY WHERE ") + kLive +
                                             where + QStringLiteral(" ORDER BY TYPEMAIN, TYPE, CATEGORY"))) {
            const QString id = text(r[0]), type = text(r[1]), category = text(r[2]), typeMain = text(r[3]);
            // A group header is written before the first row and whenever TYPEMAIN changes. A
            // spacer row comes before every header except the first.
            if (n == 0 || typeMain != previousMain) {
                if (n > 0) html += QStringLiteral("<tr><td colspan=5>&nbsp;</td></tr>");
                html += QStringLiteral("<tr><td colspan=5 style=\"text-align:left\">") + htmlEscape(typeMain) + QStringLiteral("</td></tr>");
            }
            // A type subheader is written before the first row and whenever TYPE differs from the
            // row before.
            if (n == 0 || type != previousType)
                html += QStringLiteral("<tr><th colspan=4 style=\"text-align:left\"><br>") + htmlEscape(type) + QStringLiteral("</td></tr>");
            previousMain = typeMain;
            previousType = type;
            const QString idInUrl = htmlEscape(kv::urlEncode(id));
            // The Delete link is offered only for unused, non-standard categories. The delete
            // action checks both again inside its transaction.
            const QString deleteCell =
                uses.value(id) > 0 || id.startsWith(QStringLiteral("--"))
                    ? QStringLiteral("<td>Cannot delete </td>")
                    : QStringLiteral("<td><a onclick=\"ShowLoadMsg(); return true;\"   href=\"./Categories.asp?action=delete&catid=") +
                          idInUrl + QStringLiteral("\">Delete </a></td>");
            // The row number counts the rows shown, starting at 1.
            html += QStringLiteral("<tr><td>%1</td><td height=30>").arg(++n) + htmlEscape(category) + QStringLiteral("</td><td>") +
                    htmlEscape(typeMain) + QStringLiteral("</td><td>") + htmlEscape(type) + QStringLiteral("</td>") + deleteCell +
                    QStringLiteral("<td><a onclick=\"ShowLoadMsg(); return true;\"   href=\"./EditCategory.asp?action=edit&catid=") +
                    idInUrl + QStringLiteral("\">Edit </a></td></tr>");
        }
        return html + QStringLiteral("</table></div>");
    });
}

QString doPadGetCategory(TMethodCall &call, const TPadGetCategoryArgs &a) {
    return call.Framed([&](TDM &dm) {
        const auto row = dataFile(dm).rows(QStringLiteral("SELECT FIRST 1 CATEGORY, TYPE, TYPEMAIN FROM CATEGORY WHERE CATID = ? AND ") + kLive,
                                           {a.Catid});
        // A missing category replies with three empty fields, so the reply always splits into
        // CATEGORY, TYPE and TYPEMAIN.
        if (row.isEmpty()) return QStringLiteral("||");
        return pipeFieldEscape(text(row[0][0])) + u'|' + pipeFieldEscape(text(row[0][1])) + u'|' + pipeFieldEscape(text(row[0][2]));
    });
}

QString doPadUpdateCategory(TMethodCall &call, const TPadUpdateCategoryArgs &a) {
    const QString name = FormValue(QStringLiteral("category"), a.MyFrmVars, false);
    return call.Framed([&](TDM &dm) {
        // Renamed and NotFound both reply "Updated". Only an empty name and a standard or transfer
        // category are reported as failures.
        switch (kv::categories::RenameCategory(dataFile(dm), a.Catid, name)) {
        case kv::categories::TRenameResult::EmptyName: return errorAlert(QStringLiteral("Update failed - No Sub Category"));
        case kv::categories::TRenameResult::NotEditable:
            return errorAlert(QStringLiteral("Update failed - Standard and transfer categories cannot be renamed"));
        case kv::categories::TRenameResult::Renamed:
        case kv::categories::TRenameResult::NotFound: break;
        }
        return QStringLiteral("Updated");
    });
}

QString doPadDeleteRule(TMethodCall &call, const TPadDeleteRuleArgs &a) {
    return call.Framed([&](TDM &dm) {
        // The rule looked up is the one recorded on the staged IMPORT row. The reply is empty
        // whether or not a rule was found and deleted.
        const QString ruleId =
            text(dataFile(dm).scalar(QStringLiteral("SELECT FIRST 1 RULEID FROM IMPORT WHERE IMPORTID = ?"), {a.ImportID}));
        if (!isDemo(a.DataFromPath) && !ruleId.isEmpty()) DeleteRule(dm, ruleId);
        return QString();
    });
}

QString doPadDelAllCategories(TMethodCall &call, const TPadDelAllCategoriesArgs &a) {
    // The demo check comes before call.Framed, so the demo data file is never opened for this
    // method.
    if (isDemo(a.DataFromPath)) return QStringLiteral("Not updated: the demo data file keeps its categories");
    return call.Framed([&](TDM &dm) {
        // The table dataset is closed before its rows are deleted. No use count is taken here,
        // unlike the single delete, and every CATEGORY row goes.
        dm.TableCategory.close();
        dataFile(dm).execute(QStringLiteral("DELETE FROM CATEGORY"));
        return QStringLiteral("Updated");
    });
}

QString doSetRule(TMethodCall &call, const TSetRuleArgs &a) {
    const QString textA = FormValue(QStringLiteral("text-a"), a.MyFrmVars, false);
    const QString textB = FormValue(QStringLiteral("text-b"), a.MyFrmVars, false);
    // chosen-select carries a CATID here. It must name a live category, or nothing is written.
    const QString catId = FormValue(QStringLiteral("chosen-select"), a.MyFrmVars);
    return call.Framed([&](TDM &dm) {
        const auto row = dataFile(dm).rows(QStringLiteral("SELECT FIRST 1 CATID, CATEGORY FROM CATEGORY WHERE CATID = ? AND ") + kLive,
                                           {catId});
        if (row.isEmpty()) return errorAlert(QStringLiteral("Save failed - Category not found"));
        // A rule names a category a user may choose, never a coded one.
        for (const QString &name : {text(row[0][0]), text(row[0][1])})
            if (kv::categories::IsCodedName(name.trimmed()))
                return errorAlert(QStringLiteral("Save failed - ") + htmlEscape(kv::categories::CodedNameRefusal(name.trimmed())));
        // The texts are stored as posted: text-b is not defaulted to text-a here. The default
        // Money makes the rule match any amount.
        insertRule(dm, text(row[0][0]), text(row[0][1]), textA, textB, Money());
        return QString();
    });
}

QString doGetCategoriesSelect2(TMethodCall &call, const TGetCategoriesSelect2Args &a) {
    // The page may send the literal "undefined", which means no preselected category.
    const QString catId = a.Catid == u"undefined" ? QString() : a.Catid;
    return call.Framed([&](TDM &dm) { return dm.GetCategorySelect(catId); });
}

QString doImportCategories(TMethodCall &call, const TImportCategoriesArgs &a) {
    const QString file = GetFilesPath(a.DataFromPath, QString(), QStringLiteral("1"), QStringLiteral("ImportCategories"));
    // Upload and decoding errors are thrown before the data file is opened.
    if (file.isEmpty()) throw std::runtime_error("No category file has been uploaded");
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(("The category file cannot be read: " + f.errorString()).toStdString());
    const QString content = DecodeUploadedText(f.readAll());
    f.close();
    QStringList lines = content.split(u'\n');
    // Line ends of CRLF files lose their trailing "\r". Trailing blank lines are then dropped, so
    // a final newline adds no row.
    for (QString &line : lines)
        if (line.endsWith(u'\r')) line.chop(1);
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
    // Every line is checked before anything is written.
    struct Row {
        QString typeMain, type, category;
    };
    QVector<Row> rows;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // A plain comma split is used, so a quoted "Food, Dining" becomes two fields. Fields after
        // the third are ignored, and a blank line in the middle fails the import.
        const QStringList fields = lines[i].split(u',');
        if (fields.size() < 3)
            throw std::runtime_error(QStringLiteral("Line %1 of the category file has fewer than three fields").arg(i + 1).toStdString());
        Row r{CleanCsvText(fields[0]), CleanCsvText(fields[1]), CleanCsvText(fields[2])};
        // An empty category takes the type's name, so a line "Expenses,Auto," imports the category
        // "Auto".
        if (r.category.isEmpty()) r.category = r.type;
        // Only the groups of the list, stored as spelt there; an account's
        // transfer category comes with the account.
        const QString refusal = kv::categories::HandMadeCategoryRefusal(r.typeMain, r.type, r.category, &r.typeMain);
        if (!refusal.isEmpty())
            throw std::runtime_error(QStringLiteral("Line %1 of the category file: %2; nothing was imported")
                                         .arg(i + 1)
                                         .arg(refusal)
                                         .toStdString());
        rows << r;
    }
    const QString reply = call.Framed([&](TDM &dm) {
        kv::db::Connection &db = dataFile(dm);
        // Every field must fit its column: the line is named, nothing is written.
        const QHash<QString, int> widths = kv::db::textColumnWidths(db, QStringLiteral("CATEGORY"));
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const std::pair<const char *, const QString *> fields[] = {
                {"TYPEMAIN", &rows[i].typeMain}, {"TYPE", &rows[i].type}, {"CATEGORY", &rows[i].category}};
            for (const auto &[column, value] : fields) {
                const int width = widths.value(QLatin1String(column));
                if (width > 0 && value->size() > width)
                    throw std::runtime_error(QStringLiteral("Line %1 of the category file: the field %2 is longer than %3 characters")
                                                 .arg(i + 2)
                                                 .arg(QString::fromLatin1(column).toLower())
                                                 .arg(width)
                                                 .toStdString());
            }
        }
        // All rows are inserted in one transaction. They are only committed if every insert
        // succeeds.
        kv::db::TransactionScope tx(db);
        QString zeros, columns;
        // This builds the 21 columns BUDGET0 to BUDGET6, OUTFLOW0 to OUTFLOW6 and BALANCE0 to
        // BALANCE6, each with a matching 0 value.
        for (const char *c : {"BUDGET", "OUTFLOW", "BALANCE"})
            for (int k = 0; k <= 6; ++k) {
                columns += QStringLiteral(", %1%2").arg(QLatin1String(c)).arg(k);
                zeros += QStringLiteral(", 0");
            }
        // Each row gets two fresh IDs, one for CATID and one for FITID, a BUDGETTYPE of Personal
        // and the dirty mark.
        for (const Row &r : rows)
            db.execute(QStringLiteral("INSERT INTO CATEGORY (BUDGETTYPE, CATID, FITID, TYPEMAIN, TYPE, CATEGORY, MODIFIED, DIRTY") +
                           columns + QStringLiteral(") VALUES ('Personal', ?, ?, ?, ?, ?, ?, 1") + zeros + u')',
                       {dm.GetNewUniqueID(), dm.GetNewUniqueID(), r.typeMain, r.type, r.category, kv::Clock::now()});
        tx.commit();
        // The reply carries two parts joined by "|": a status text and the count of rows imported,
        // for example "no error|12 categories imported".
        return QStringLiteral("no error|%1 categories imported").arg(rows.size());
    });
    // The uploaded file is removed only after a successful import. Any error thrown earlier leaves
    // it in place.
    QFile::remove(file);
    return reply;
}

} // namespace

// Each argument type is bound to its handler, so the argument type chosen for a call picks which
// method runs.
void RegisterCategoryMethods(TMethodBinder &b) {
    b.Bind<TPadGetCategoriesArgs>(doPadGetCategories);
    b.Bind<TPadSetCategoryArgs>(doPadSetCategory);
    b.Bind<TPadGetMainCatSelectArgs>(doPadGetMainCatSelect);
    b.Bind<TPadNewCategoryArgs>(doPadNewCategory);
    b.Bind<TPadgetRulesArgs>(doPadgetRules);
    b.Bind<TPadGetCategoriesListArgs>(doPadGetCategoriesList);
    b.Bind<TPadGetCategoryArgs>(doPadGetCategory);
    b.Bind<TPadUpdateCategoryArgs>(doPadUpdateCategory);
    b.Bind<TPadDeleteRuleArgs>(doPadDeleteRule);
    b.Bind<TPadDelAllCategoriesArgs>(doPadDelAllCategories);
    b.Bind<TSetRuleArgs>(doSetRule);
    b.Bind<TGetCategoriesSelect2Args>(doGetCategoriesSelect2);
    b.Bind<TImportCategoriesArgs>(doImportCategories);
}
