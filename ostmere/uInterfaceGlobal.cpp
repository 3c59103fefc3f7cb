/*
 * Exposes the Ostmere methods by name. A static table maps each name to its dispatch id, parameter
 * names, access level and a lambda that calls the typed member with the string arguments in order.
 * CallByName finds a row ignoring letter case, and Call checks the argument count before invoking
 * it. Methods that read the global database open a GlobScope per call; it opens DATAMAIN.FDB only
 * for a non-blank profile and closes it when the scope ends. GetAds gathers interests that way,
 * then posts the advertisement request, through WaitOutside when one is set.
 */
#include "ostmere/uInterfaceGlobal.h"
#include "ostmere/AdRequest.h"
#include "ostmere/WebFolders.h"
#include "data/Funcs.h"
#include "data/uDataGlob.h"
#include "Escape.h"
#include <stdexcept>
#include <utility>

namespace {

// The one path that both the database scope and GetDataBasesSelectTest use.
QString globalDatabasePath() { return GetAppPath(QStringLiteral("DataMain\\DATAMAIN.FDB")); }

// One call's global module (CreateDatamod ... FreeDatamod): over DATAMAIN.FDB
// when the profile, trimmed, is not empty, otherwise left unopened; closed and
// freed when the scope ends, also when the call fails.
class GlobScope {
public:
    explicit GlobScope(const QString &profile) : opened_(!profile.trimmed().isEmpty()) {
        // A blank profile leaves the module unopened: open() then throws, while the destructor
        // still calls CloseTables.
        if (!opened_) return;
        module_.DatabasePath = globalDatabasePath();
        module_.OpenTables();
    }
    ~GlobScope() {
        try {
            // Close runs whether or not tables were opened. Its exceptions are swallowed so that
            // the destructor never throws, even during unwinding.
            module_.CloseTables();
        } catch (...) {
            // Ostmere only reads: there is nothing a failed close could lose.
        }
    }
    // Copying is deleted, since two scopes would close the same module twice.
    GlobScope(const GlobScope &) = delete;
    GlobScope &operator=(const GlobScope &) = delete;

    // The module's query opened on sql (QueryOpen, not prepared first).
    kv::db::Query &open(const QString &sql) {
        if (!opened_) throw std::runtime_error("The global database is not open: no profile was given");
        // Every open reuses IBQuery1, so one scope serves one query at a time. The returned
        // reference is valid only while the scope lives.
        module_.QueryPrep(module_.IBQuery1, sql, false);
        module_.IBQuery1.open();
        return module_.IBQuery1;
    }

private:
    TDMGlob module_;
    bool opened_;
};

// One option line of a select list (AddLanguage).
QString languageOption(const QString &language, const QString &selected) {
    // Both sides are lower-cased, so "english" selects English. The language is HTML-escaped in
    // both the value and the text, so it adds no markup.
    return QStringLiteral("<option value=\"") + kv::htmlEscape(language) + QStringLiteral("\" ") +
           (language.toLower() == selected.toLower() ? QStringLiteral(" selected ") : QString()) + u'>' +
           kv::htmlEscape(language) + QStringLiteral("</option>");
}

// Calls the typed member with the arguments in the row's order.
template <class... P, std::size_t... I>
QString invokeAt(QString (TOstmere::*member)(P...), TOstmere &o, const QStringList &a, std::index_sequence<I...>) {
    // The count was already checked by Call, so each a.value(I) is a real argument converted to
    // the member's parameter type.
    return (o.*member)(a.value(int(I))...);
}
template <class... P>
QString invoke(QString (TOstmere::*member)(P...), TOstmere &o, const QStringList &a) {
    // For a member with three parameters, index_sequence_for gives 0, 1, 2, so it receives a[0],
    // a[1], a[2].
    return invokeAt(member, o, a, std::index_sequence_for<P...>{});
}

} // namespace

const std::vector<TOstmereMethod> &OstmereMethodTable() {
    using A = TAccess;
// #name serves as both the row's Name and the member taken, so a row always calls the member it is
// named after.
#define KV_OSTMERE_ROW(dispid, name, access, ...) \
    TOstmereMethod{dispid, QStringLiteral(#name), QStringList{__VA_ARGS__}, access, \
                   [](TOstmere &o, const QStringList &a) { return invoke(&TOstmere::name, o, a); }}
    // The function-local static is built on the first call only, so pointers returned by
    // FindOstmereMethod stay valid for the program's life.
    static const std::vector<TOstmereMethod> rows{
        KV_OSTMERE_ROW(201, GetRegValue, A::Public, QStringLiteral("TheVar")),
        KV_OSTMERE_ROW(202, GetDataBasesSelect, A::Public, QStringLiteral("Profile")),
        KV_OSTMERE_ROW(203, GetLanguages, A::Public, QStringLiteral("DefLanguage")),
        KV_OSTMERE_ROW(204, GetTest, A::Public),
        // The computer's name and the global database's path tell an outsider
        // about the server: for its administrator only.
        KV_OSTMERE_ROW(205, GetTheComputerName, A::ServerAdmin),
        KV_OSTMERE_ROW(206, GetMobileAd, A::Public, QStringLiteral("Profile"), QStringLiteral("Theme")),
        KV_OSTMERE_ROW(207, GetDataBasesSelectTest, A::ServerAdmin, QStringLiteral("Profile")),
        KV_OSTMERE_ROW(208, GetAds, A::Session, QStringLiteral("WindowHeight"), QStringLiteral("Profile"),
                       QStringLiteral("Theme"), QStringLiteral("Country"), QStringLiteral("City"),
                       QStringLiteral("Catagories"), QStringLiteral("degLength"), QStringLiteral("degBreed"),
                       QStringLiteral("Device")),
        KV_OSTMERE_ROW(209, GetMobAd, A::Session, QStringLiteral("DataFromPath"), QStringLiteral("Theme"),
                       QStringLiteral("MyQryVars"), QStringLiteral("MyFrmVars"), QStringLiteral("MySesVars"),
                       QStringLiteral("MySerVars"), QStringLiteral("Device")),
    };
#undef KV_OSTMERE_ROW
    return rows;
}

const TOstmereMethod *FindOstmereMethod(const QString &name) {
    // Linear search in table order; the first match ignoring case wins, so "gettest" finds
    // GetTest.
    for (const TOstmereMethod &m : OstmereMethodTable())
        if (m.Name.compare(name, Qt::CaseInsensitive) == 0) return &m;
    return nullptr;
}

QString TOstmere::CallByName(const QString &name, const QStringList &args) {
    const TOstmereMethod *m = FindOstmereMethod(name);
    if (!m) throw std::runtime_error(QStringLiteral("Unknown method: %1").arg(name).toStdString());
    return Call(*m, args);
}

QString TOstmere::Call(const TOstmereMethod &m, const QStringList &args) {
    // The count must equal the row's parameter list exactly: GetAds needs 9, and both fewer and
    // more are refused.
    if (args.size() != m.Params.size())
        throw std::runtime_error(QStringLiteral("%1: invalid number of parameters (%2 expected, %3 given)")
                                     .arg(m.Name).arg(m.Params.size()).arg(args.size())
                                     .toStdString());
    return m.Invoke(*this, args);
}

QString TOstmere::GetRegValue(const QString &) { return QStringLiteral("Test"); }

QString TOstmere::GetDataBasesSelect(const QString &ProfileIn) {
    // An empty profile becomes "Default", so the scope opens. A profile of only blanks such as " "
    // is kept as it is, which makes open() throw.
    const QString Profile = ProfileIn.isEmpty() ? QStringLiteral("Default") : ProfileIn;
    GlobScope glob(Profile);
    // NULL <> 1 is not true in SQL, so unset SUSPEND values need their own test to be listed.
    kv::db::Query &q = glob.open(QStringLiteral("SELECT NAME FROM QSITE WHERE SUSPEND <> 1 OR SUSPEND IS NULL"));
    QString result = QStringLiteral("<select name=\"profile\" id=\"profile\" size=\"1\" data-mini=\"true\"> ");
    for (q.first(); !q.eof(); q.next()) {
        const QString name = q.field(0).asString();
        // Names are compared upper-cased, so the profile "default" marks the site "DEFAULT" as
        // selected.
        const QString sel = name.toUpper() == Profile.toUpper() ? QStringLiteral("selected") : QString();
        // Listing a site also prepares its web folder from the template; the helper does nothing
        // for a name with no web folder.
        PrepareWebFolder(name);
        const QString shown = kv::htmlEscape(name);
        result += QStringLiteral("<option ") + sel + QStringLiteral(" value=\"") + shown + QStringLiteral("\">") + shown +
                  QStringLiteral("</option> ");
    }
    q.close();
    return result + QStringLiteral("</select> ");
}

QString TOstmere::GetLanguages(const QString &DefLanguage) {
    const QString crlf = QStringLiteral("\r\n");
    return QStringLiteral("<select id=\"selLanguage\" name=\"selLanguage\" class=\"LoginText\" size=\"1\" "
                          "data-mini=\"true\">") +
           crlf + languageOption(QStringLiteral("English"), DefLanguage) + crlf + QStringLiteral("</select>") + crlf;
}

QString TOstmere::GetTest() { return QStringLiteral("Die global test"); }

QString TOstmere::GetTheComputerName() { return ::GetTheComputerName(); }

QString TOstmere::GetMobileAd(const QString &, const QString &) {
    return QStringLiteral("<table><tr><td>hi there</td></tr></table>");
}

QString TOstmere::GetDataBasesSelectTest(const QString &) {
    return QStringLiteral("appPath: ") + globalDatabasePath();
}

QString TOstmere::GetInterests(const QString &ProfileIn) {
    GlobScope glob(ProfileIn.isEmpty() ? QStringLiteral("Default") : ProfileIn);
    kv::db::Query &q = glob.open(QStringLiteral("SELECT CATEGORY FROM CATAGORYADS WHERE SELECTED = 1 ORDER BY CATEGORY"));
    QStringList categories;
    for (q.first(); !q.eof(); q.next()) categories << q.field(0).asString().trimmed();
    q.close();
    // No selected rows gives Finance. Rows " Cars " and "Food" give Cars,Food, and either way the
    // result is wrapped in double quotes.
    const QString list = categories.isEmpty() ? QStringLiteral("Finance") : categories.join(u',');
    return u'"' + list + u'"';
}

QString TOstmere::GetAds(const QString &, const QString &Profile, const QString &, const QString &, const QString &,
                         const QString &, const QString &, const QString &, const QString &Device) {
    // Only Profile and Device are used; the interests come from the database, not from the
    // Catagories argument.
    const QByteArray body = AdRequestBody(GetInterests(Profile), Device);
    QString reply;
    const std::function<void()> post = [&] { reply = PostAdRequest(body); };
    // Reply is filled by reference, so WaitOutside must run post before it returns for a result to
    // come back. An exception from the post passes out to the caller.
    if (WaitOutside) WaitOutside(post);
    else post();
    return reply;
}

QString TOstmere::GetMobAd(const QString &DataFromPath, const QString &, const QString &, const QString &,
                           const QString &, const QString &, const QString &Device) {
    // DataFromPath is passed on as the profile and Device as the device; the other values are
    // fixed, and GetAds does not use them.
    return GetAds(QStringLiteral("10"), DataFromPath, QStringLiteral("theme"), QStringLiteral("South Africa"),
                  QStringLiteral("Pretoria"), QStringLiteral("Finance"), QStringLiteral("111"), QStringLiteral("222"),
                  Device);
}
