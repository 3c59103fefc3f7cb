/*
 * Performs one GET by copying the options into a platform HttpRequest and copying the reply back
 * into an HttpAnswer.
 */
#include "HttpGet.h"
#include "HttpRequest.h"

namespace kv::remote {

HttpAnswer httpGet(const QString &url, const HttpGetOptions &options) {
    kv::platform::HttpRequest request;
    request.url = url.toUtf8();
    request.connectMs = options.connectMs;
    request.totalMs = options.totalMs;
    request.http10 = options.http10;
    request.caFile = options.caFile;
    const kv::platform::HttpReply r = kv::platform::httpRequest(request);
    HttpAnswer a;
    a.reached = r.reached;
    // Status is forced to 0 when no answer arrived, and timedOut is set only for a time-out
    // failure.
    a.status = r.reached ? r.status : 0;
    a.statusLine = r.statusLine;
    a.location = r.location;
    a.body = r.body;
    a.error = r.error;
    a.timedOut = r.failure == kv::platform::HttpFailure::TimedOut;
    return a;
}

} // namespace kv::remote
