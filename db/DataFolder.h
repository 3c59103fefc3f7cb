#pragma once
// Building databases from the schema scripts: the template data folder, the
// global database, and new data files made from the template.
#include <QString>
#include <QStringList>

namespace kv::db {

class Connection;

// The text of a built-in schema script: "data", "data-seed",
// "data-seed-business", "datamain", "datamain-seed", "ads", "ads-seed" or "demo". Throws DbError for any other name.
QString schemaScript(const QString &name);

// Creates a database file and runs the named built-in scripts in it, in one
// transaction each. The file is built beside its final name and renamed into
// place only when complete; an existing file is never replaced.
void createDatabase(const QString &path, const QStringList &scripts);

// Writes the version stamp ([Address Book Version] Version) of a data folder.
void writeVersionStamp(const QString &folder, const QString &version);
// The version of this build (e.g. "3.2.1.0"), stamped into data files.
QString productVersion();

// Makes the template data folder (DATA.FDB and Kestrova.ini) when it is
// missing, and makes it again when its stamp is not this build's version (an
// older layout: data files are upgraded from the template) or its rows are of
// an older revision. It holds both starter category sets ("personal" and
// "business"); a new data file keeps one. Returns true when it built something.
bool ensureTemplateFolder(const QString &templateFolder);
// Stamps a template folder as this build's (version and row revision), so
// that ensureTemplateFolder keeps it.
void writeTemplateStamp(const QString &templateFolder);
// Makes DATAMAIN.FDB when it is missing. Returns true when it built it.
bool ensureGlobalDatabase(const QString &datamainPath);
// Makes ADS.FDB (the advertisement database) when it is missing, and brings
// an existing one up to the current layout (upgradeAdsDatabase). Returns true
// when it built it.
bool ensureAdsDatabase(const QString &adsPath);
// Brings an advertisement database of an older layout up to this one, in
// place: MPASSWORD widened to hold a password hash, the columns of the
// confirmation token and the temporary password added. Does nothing to a
// current one.
void upgradeAdsDatabase(Connection &conn);
// Makes a data-file folder from the template: copies DATA.FDB and Kestrova.ini
// into a new folder (which must not exist yet), keeps the starter categories
// of one set ("personal" or "business"), then runs the given extra scripts
// (e.g. "demo") in the copy.
void createDataFileFromTemplate(const QString &templateFolder, const QString &folder,
                                const QStringList &extraScripts = {},
                                const QString &starterSet = QStringLiteral("personal"));

} // namespace kv::db
