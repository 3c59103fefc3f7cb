#include "FirebirdEnv.h"
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <cstdlib>
#include <mutex>

#ifndef KV_FIREBIRD_ROOT
#define KV_FIREBIRD_ROOT ""
#endif

namespace kv::db {

namespace {
std::once_flag g_once;
QString g_root;
} // namespace

void ensureFirebirdEnvironment() {
    std::call_once(g_once, [] {
        // Every date and time the layer converts goes through the C library's
        // local time, which looks at /etc/localtime again on each conversion
        // while TZ is unset; naming that same zone in TZ reads it once.
        if (!qEnvironmentVariableIsSet("TZ") && QFileInfo::exists(QStringLiteral("/etc/localtime")))
            setenv("TZ", ":/etc/localtime", 0);
        QByteArray fromEnv = qgetenv("FIREBIRD");
        if (!fromEnv.isEmpty()) {
            g_root = QString::fromLocal8Bit(fromEnv);
            return;
        }
        QString root = QString::fromLocal8Bit(qgetenv("KESTROVA_FBROOT"));
        if (root.isEmpty()) root = QStringLiteral(KV_FIREBIRD_ROOT);
        if (root.isEmpty() || !QFileInfo(root + "/firebird.conf").exists()) {
            // Fall back to the installed engine's own configuration.
            root = QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0");
        }
        g_root = root;
        setenv("FIREBIRD", QFile::encodeName(root).constData(), 1);
    });
}

QString firebirdRoot() {
    ensureFirebirdEnvironment();
    return g_root;
}

} // namespace kv::db
