#pragma once
// The request-variable strings the web host builds for a call: each request
// collection flattened into Name=Value entries, every value ended by U+00FF.
//
//   QryVars, MyQryVars          the query string of the request URL
//   FrmVars, MyFrmVars          the posted form fields (URL-encoded or multipart)
//   SesVars, MySesVars          the host's session values: profile (the data
//                               file), userid, username, usertype
//   SerVars, MySerVars          the server variables of ServerVariableNames()
//   MyVars, MyVar               the query string, then the form fields
//
// A field given several times has one entry, its values joined by ", " (as
// the request collections of the site's pages join them). A U+00FF inside a
// name or value would end it early; it is written as U+FFFD instead.
#include "data/AspVars.h"
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace kv::webhost {

using VarList = TAspVarList;
using ::AspVarString; // the writer of the format (AspVars.h)

// The collection behind a parameter name, by its name (without regard to case).
enum class RequestString { None, Query, Form, Session, Server, QueryAndForm };
RequestString RequestStringOf(const QString &param);

// "Name=Value" entries of a URL-encoded text ("+" a blank), in order.
VarList ParseUrlEncoded(const QByteArray &text);
// One entry per name (compared without regard to case) at its first place,
// the values of a repeated name joined by ", ".
VarList JoinRepeated(const VarList &entries);

// The request as the server variables describe it.
struct RequestInfo {
    QString method, path, queryString, protocol;
    QString host, userAgent, referer, acceptLanguage, contentType, contentLength;
    QString remoteAddr, localAddr;
    int remotePort = 0, localPort = 0;
    QString siteFolder;
};
// APPL_PHYSICAL_PATH, CONTENT_LENGTH, CONTENT_TYPE, HTTP_ACCEPT_LANGUAGE,
// HTTP_HOST, HTTP_REFERER, HTTP_USER_AGENT, HTTPS, LOCAL_ADDR, PATH_INFO,
// QUERY_STRING, REMOTE_ADDR, REMOTE_PORT, REQUEST_METHOD, SCRIPT_NAME,
// SERVER_NAME, SERVER_PORT, SERVER_PROTOCOL, URL.
const QStringList &ServerVariableNames();
VarList ServerVariables(const RequestInfo &r);

} // namespace kv::webhost
