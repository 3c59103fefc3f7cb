// The local web host in the foreground: serves until Ctrl+C (SIGINT) or SIGTERM.
//   kestrova-web [--address A] [--port N] [--site FOLDER] [--threads N] [--pid-file FILE]
// Without options the settings WebAddress, WebPort, WebSiteFolder and
// WebThreads apply (defaults 127.0.0.1, 8080, <data root>/Site, 16); HTTPS is
// served beside HTTP on WebHttpsPort (default 44300) once the set-up has made
// the certificate (WebCertificateFile, WebCertificateKeyFile). A port
// or thread count that is not a whole number in its range (1 to 65535, 1 to
// 1024), in a setting or an option, and a port already in use, end the program
// with a message and exit status 1; a wrong option with status 2. With
// --pid-file the host holds that PID lock (platform/PidLock.h) while it runs
// and writes its PID once it listens; when another process holds it the host
// ends at once with status 3 (one host per lock).
#include "HostProgram.h"
#include "KnownFolders.h"
#include "PidLock.h"
#include "WebHost.h"
#include <QCoreApplication>

int main(int argc, char **argv) {
    using namespace kv::webhost;
    HostProgram program("kestrova-web", "[--address A] [--port N] [--site FOLDER] [--threads N] [--pid-file FILE]");
    QCoreApplication app(argc, argv);
    HostOptions opts;
    QString pidFile;
    try {
        opts = HostOptions::fromSettings();
        const bool parsed = program.parse(
            app.arguments(),
            {{"--address", [&](const QString &v) { opts.address = v; }},
             {"--port", [&](const QString &v) { opts.port = WholeNumber(v, 1, 65535, QStringLiteral("--port")); }},
             {"--site", [&](const QString &v) { opts.siteFolder = v; }},
             {"--pid-file", [&](const QString &v) { pidFile = v; }},
             {"--threads", [&](const QString &v) { opts.threads = WholeNumber(v, 1, 1024, QStringLiteral("--threads")); }}});
        if (!parsed) return 2;
    } catch (const std::exception &e) {
        return program.fail(e);
    }

    kv::platform::PidLock pidLock;
    if (!pidFile.isEmpty() && !pidLock.acquire(pidFile))
        return program.fail(QStringLiteral("another web host holds %1").arg(pidFile), 3);
    WebHost host(opts);
    try {
        host.bind();
    } catch (const std::exception &e) {
        return program.fail(e);
    }
    if (pidLock.held()) pidLock.publish();
    QStringList lines{QStringLiteral("Kestrova web host: %1").arg(host.url())};
    if (host.httpsPort() > 0) lines << QStringLiteral("Kestrova web host (HTTPS): %1").arg(host.httpsUrl());
    lines << QStringLiteral("Data root: %1").arg(kv::platform::dataRoot());
    return program.serve(lines, [&] { host.run(); }, [&] { host.stop(); }, QStringLiteral("Kestrova web host stopped."));
}
