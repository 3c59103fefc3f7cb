#pragma once
// One HTTP GET through libcurl, for the remote-access programs: the address
// report and the launcher's look at the local site. Redirects are never
// followed here (the caller reads Location and decides).
#include <QByteArray>
#include <QString>

namespace kv::remote {

struct HttpGetOptions {
    int connectMs = 12000;  // time to connect
    int totalMs = 27000;    // time for the whole answer, connecting included
    bool http10 = false;    // HTTP/1.0 instead of 1.1
    QString caFile;         // https: the certificates trusted (PEM file); empty: the system's
};

struct HttpAnswer {
    bool reached = false;   // an HTTP answer arrived (any status)
    int status = 0;         // its status code
    QString statusLine;     // e.g. "HTTP/1.0 404 Not Found", without CR LF
    QString location;       // the Location header, empty when none
    QByteArray body;
    QString error;          // when !reached: libcurl's reason (no connection, time-out, ...)
    bool timedOut = false;  // when !reached: the time ran out
};

HttpAnswer httpGet(const QString &url, const HttpGetOptions &options = {});

} // namespace kv::remote
