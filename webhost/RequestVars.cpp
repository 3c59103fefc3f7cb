/*
 * Maps a request-string parameter name to its collection, parses URL-encoded text into ordered
 * name/value pairs, merges repeated names, and builds the server-variable list from a RequestInfo.
 */
#include "RequestVars.h"
#include "Escape.h"

namespace kv::webhost {

RequestString RequestStringOf(const QString &param) {
    QString p = param.toLower();
    // Tested before "my" is stripped, since the bare "vars" or "var" left over would match
    // nothing.
    if (p == QLatin1String("myvars") || p == QLatin1String("myvar")) return RequestString::QueryAndForm;
    // The "my" prefix is optional for the others: "QryVars" and "MyQryVars" both give Query.
    if (p.startsWith(QLatin1String("my"))) p = p.mid(2);
    if (p == QLatin1String("qryvars")) return RequestString::Query;
    if (p == QLatin1String("frmvars")) return RequestString::Form;
    if (p == QLatin1String("sesvars")) return RequestString::Session;
    if (p == QLatin1String("servars")) return RequestString::Server;
    return RequestString::None;
}

VarList ParseUrlEncoded(const QByteArray &text) {
    VarList out;
    // Empty parts, as from "a=1&&b=2" or a trailing "&", are skipped.
    for (const QByteArray &part : text.split('&')) {
        if (part.isEmpty()) continue;
        // Only the first "=" splits: "a=b=c" gives name "a" and value "b=c"; a part without "="
        // gets a null value.
        const qsizetype eq = part.indexOf('=');
        // The text is split before decoding, so an encoded "&" or "=" inside a name or value does
        // not split it.
        const QString name = kv::urlDecode(QString::fromUtf8(eq < 0 ? part : part.left(eq)));
        const QString value = eq < 0 ? QString() : kv::urlDecode(QString::fromUtf8(part.mid(eq + 1)));
        out.append({name, value});
    }
    return out;
}

// The first spelling of a name is kept: ("A","1"), ("b","2"), ("a","3") give ("A","1, 3"),
// ("b","2"). Each name is searched linearly among those already kept.
VarList JoinRepeated(const VarList &entries) {
    VarList out;
    for (const auto &[name, value] : entries) {
        bool joined = false;
        for (auto &e : out) {
            if (e.first.compare(name, Qt::CaseInsensitive) == 0) {
                e.second += QStringLiteral(", ") + value;
                joined = true;
                break;
            }
        }
        if (!joined) out.append({name, value});
    }
    return out;
}

const QStringList &ServerVariableNames() {
    static const QStringList names{
        QStringLiteral("APPL_PHYSICAL_PATH"), QStringLiteral("CONTENT_LENGTH"), QStringLiteral("CONTENT_TYPE"),
        QStringLiteral("HTTP_ACCEPT_LANGUAGE"), QStringLiteral("HTTP_HOST"), QStringLiteral("HTTP_REFERER"),
        QStringLiteral("HTTP_USER_AGENT"), QStringLiteral("HTTPS"), QStringLiteral("LOCAL_ADDR"),
        QStringLiteral("PATH_INFO"), QStringLiteral("QUERY_STRING"), QStringLiteral("REMOTE_ADDR"),
        QStringLiteral("REMOTE_PORT"), QStringLiteral("REQUEST_METHOD"), QStringLiteral("SCRIPT_NAME"),
        QStringLiteral("SERVER_NAME"), QStringLiteral("SERVER_PORT"), QStringLiteral("SERVER_PROTOCOL"),
        QStringLiteral("URL")};
    return names;
}

VarList ServerVariables(const RequestInfo &r) {
    QString serverName = r.host;
    // "[::1]:8080" gives "::1"; "host:8080" gives "host".
    if (serverName.startsWith(u'[')) serverName = serverName.section(u']', 0, 0).mid(1);
    else serverName = serverName.section(u':', 0, 0);
    // Without a Host value the local address stands in.
    if (serverName.isEmpty()) serverName = r.localAddr;
    QString physical = r.siteFolder;
    // A non-empty folder always ends in "/".
    if (!physical.isEmpty() && !physical.endsWith(u'/')) physical += u'/';
    // Same order as ServerVariableNames; HTTPS is always "off", and PATH_INFO, SCRIPT_NAME and URL
    // all hold the path.
    return {
        {QStringLiteral("APPL_PHYSICAL_PATH"), physical},
        {QStringLiteral("CONTENT_LENGTH"), r.contentLength},
        {QStringLiteral("CONTENT_TYPE"), r.contentType},
        {QStringLiteral("HTTP_ACCEPT_LANGUAGE"), r.acceptLanguage},
        {QStringLiteral("HTTP_HOST"), r.host},
        {QStringLiteral("HTTP_REFERER"), r.referer},
        {QStringLiteral("HTTP_USER_AGENT"), r.userAgent},
        {QStringLiteral("HTTPS"), QStringLiteral("off")},
        {QStringLiteral("LOCAL_ADDR"), r.localAddr},
        {QStringLiteral("PATH_INFO"), r.path},
        {QStringLiteral("QUERY_STRING"), r.queryString},
        {QStringLiteral("REMOTE_ADDR"), r.remoteAddr},
        {QStringLiteral("REMOTE_PORT"), QString::number(r.remotePort)},
        {QStringLiteral("REQUEST_METHOD"), r.method},
        {QStringLiteral("SCRIPT_NAME"), r.path},
        {QStringLiteral("SERVER_NAME"), serverName},
        {QStringLiteral("SERVER_PORT"), QString::number(r.localPort)},
        {QStringLiteral("SERVER_PROTOCOL"), r.protocol},
        {QStringLiteral("URL"), r.path},
    };
}

} // namespace kv::webhost
