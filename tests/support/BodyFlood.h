#pragma once
// Bodies larger than a server takes, sent on several connections at once, and
// the memory of the server's process: for the tests of the bound every host
// keeps on request bodies.
#include "TestSupport.h"
#include <QtGlobal>
#include <string>
#include <vector>

namespace kv::test {

// VmRSS and VmHWM (the peak) of a process, from /proc/<pid>/status, in KiB;
// 0 when they cannot be read.
struct ProcessMemory {
    qint64 rssKiB = 0, peakKiB = 0;
};
ProcessMemory memoryOf(qint64 pid);
// How much a server's peak memory may grow while it refuses or cuts bodies:
// 64 MiB, and in the sanitizer build what AddressSanitizer keeps of freed
// memory before reusing it (its quarantine, 256 MiB by default).
#ifdef __SANITIZE_ADDRESS__
constexpr qint64 BodyFloodGrowthKiB = (64 + 256) << 10;
#else
constexpr qint64 BodyFloodGrowthKiB = 64 << 10;
#endif

// One request with a body of bodyBytes bytes, sent chunked (in 64 KiB chunks)
// or with its Content-Length.
struct OversizedRequest {
    std::string method, path;
    qint64 bodyBytes = 0;
    bool chunked = false;
};
// Sends r on `connections` connections to 127.0.0.1:port at once, over TLS
// when tls (the certificate is not checked): each sends its body until it is
// all sent, the server has answered or the connection fails, then reads the
// answer (waiting waitMs at most for each part of it): one answer per
// connection, in order.
std::vector<RawAnswer> sendAtOnce(int port, bool tls, const OversizedRequest &r, int connections,
                                  int waitMs = 60000);

} // namespace kv::test
