// Velmquay, the advertisement and directory server, in the foreground: serves
// until Ctrl+C (SIGINT) or SIGTERM.
//   velmquay [--address A] [--port N]
// Without options the settings AdsAddress and AdsPort apply (defaults
// 127.0.0.1 and 8090). The advertisement database (setting AdsDataPath) is
// made when missing and upgraded when older. A port that is not a whole
// number from 1 to 65535, or in use, ends the program with status 1; a wrong
// option with status 2.
#include "AdsHost.h"
#include "AdsSettings.h"
#include "DataFolder.h"
#include "HostProgram.h"
#include <QCoreApplication>
#include <QDir>

int main(int argc, char **argv) {
    using namespace kv::webhost;
    HostProgram program("velmquay", "[--address A] [--port N]");
    QCoreApplication app(argc, argv);
    kv::adserver::AdsHostOptions opts;
    try {
        opts = kv::adserver::AdsHostOptions::fromSettings();
        const bool parsed = program.parse(
            app.arguments(),
            {{"--address", [&](const QString &v) { opts.address = v; }},
             {"--port", [&](const QString &v) { opts.port = WholeNumber(v, 1, 65535, QStringLiteral("--port")); }}});
        if (!parsed) return 2;
        const TAdsPaths paths = GetRegPaths();
        QDir().mkpath(paths.DataPath);
        QDir().mkpath(paths.ImgPath);
        kv::db::ensureAdsDatabase(AdsDatabaseFile(paths.DataPath));
    } catch (const std::exception &e) {
        return program.fail(e);
    }
    kv::adserver::AdsHost host(opts);
    try {
        host.bind();
    } catch (const std::exception &e) {
        return program.fail(e);
    }
    return program.serve({QStringLiteral("Velmquay advertisement server: %1").arg(host.url()),
                          QStringLiteral("Advertiser pages: %1kvweb/ads/default.asp").arg(GetRegPaths().DataAdPath)},
                         [&] { host.run(); }, [&] { host.stop(); }, QStringLiteral("Velmquay stopped."));
}
