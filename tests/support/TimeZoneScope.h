#pragma once
#include <QByteArray>
#include <QtGlobal>
#include <ctime>

namespace kv::test {

// The process's local time zone, for the life of the object.
struct TimeZoneScope {
    explicit TimeZoneScope(const char *tz) : old(qgetenv("TZ")), had(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", tz);
        tzset();
    }
    ~TimeZoneScope() {
        if (had) qputenv("TZ", old);
        else qunsetenv("TZ");
        tzset();
    }
    QByteArray old;
    bool had;
};

} // namespace kv::test
