/*
 * Reads the advertisement server's settings, each with a built-in default, and turns them into the
 * address, port, host names, folder paths, database file and site addresses the rest of the server
 * uses. Every function reads through kv::platform::setting when it is called, so no value is kept
 * here between calls.
 */
#include "AdsSettings.h"
#include "KnownFolders.h"
#include "Settings.h"

namespace {
QString withSlash(QString s) {
    s = s.trimmed();
    // Adds the "/" that callers join file names onto; an empty value stays empty rather than
    // becoming "/".
    if (!s.isEmpty() && !s.endsWith(u'/')) s += u'/';
    return s;
}
} // namespace

QString AdsAddress() { return kv::platform::setting(QStringLiteral("AdsAddress"), QStringLiteral("127.0.0.1")).trimmed(); }

int AdsPort() {
    bool ok = false;
    const int p = kv::platform::setting(QStringLiteral("AdsPort"), QStringLiteral("8090")).trimmed().toInt(&ok);
    // -1 stands for any value that is not a whole number from 1 to 65535, for example "abc" or
    // "70000", so callers can tell a bad setting from a port.
    return ok && p >= 1 && p <= 65535 ? p : -1;
}

QStringList AdsHostNames() {
    // Commas split the names and empty pieces are dropped, so "a,,b" gives two names; the pieces
    // themselves are not trimmed.
    return kv::platform::setting(QStringLiteral("AdsHostNames")).split(u',', Qt::SkipEmptyParts);
}

TAdsPaths GetRegPaths() {
    const QString base = kv::platform::commonAppDataFolder() + QStringLiteral("/Kestrova/");
    TAdsPaths p;
    p.DataPath = kv::platform::setting(QStringLiteral("AdsDataPath"), base + QStringLiteral("Ads")).trimmed();
    p.DataAdPath = withSlash(kv::platform::setting(
        QStringLiteral("AdsSiteURL"), QStringLiteral("http://127.0.0.1:%1/").arg(AdsPort())));
    p.ImgPath = withSlash(kv::platform::setting(QStringLiteral("AdsImagePath"), base + QStringLiteral("AdImages")));
    return p;
}

QString AdsDatabaseFile(const QString &dataPath) {
    // A path already ending in the database file's name, in any letter case, is kept as it stands;
    // otherwise "/data/Ads" becomes "/data/Ads/ADS.FDB".
    if (dataPath.toLower().endsWith(QLatin1String("ads.fdb"))) return dataPath;
    QString folder = dataPath.trimmed();
    if (!folder.endsWith(u'/')) folder += u'/';
    return folder + QStringLiteral("ADS.FDB");
}

QString ProductSiteURL() {
    return withSlash(kv::platform::setting(QStringLiteral("MenuProductSiteURL"), QStringLiteral("https://www.kestrova.com/")));
}
QString MakerSiteURL() {
    return withSlash(kv::platform::setting(QStringLiteral("AdsMakerSiteURL"), QStringLiteral("https://www.ulvenhart.com/")));
}
