#include "DataRoot.h"
#include "DBFuncs.h"
#include "DataFolder.h"
#include "data/Funcs.h"
#include "SqlDataSet.h"
#include "Settings.h"
#include "data/UDataModMain.h"
#include "data/UserLogon.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace kv::tools {

namespace {
// The template data folder, DATAMAIN.FDB and the folder of data files, each
// only when missing.
void makeRootFiles() {
    kv::db::ensureTemplateFolder(GetAppPath(QStringLiteral("Data")));
    QDir().mkpath(GetAppPath(QStringLiteral("DataMain")));
    kv::db::ensureGlobalDatabase(GetAppPath(QStringLiteral("DataMain\\DATAMAIN.FDB")));
    QDir().mkpath(GetAddrBooksPath());
}

QString demoFolder() { return GetAddrBooksPath() + QStringLiteral("demo"); }

// Marks a data root whose demo data file was made: a demo the user removed
// since (its listing or its folder) is not made again.
QString demoMadeMark() { return GetAppPath(QStringLiteral("DataMain\\DemoMade")); }
} // namespace

QString makeDemoFiles() {
    makeRootFiles();
    const QString demo = demoFolder();
    if (!QFileInfo::exists(demo + QStringLiteral("/DATA.FDB")))
        kv::db::createDataFileFromTemplate(GetAppPath(QStringLiteral("Data")), demo, {QStringLiteral("demo")});
    return demo;
}

QString prepareDataRoot() {
    const bool newRoot = !QFileInfo::exists(demoMadeMark());
    if (!newRoot) makeRootFiles();
    const QString demo = newRoot ? makeDemoFiles() : demoFolder();
    const QString site = kv::platform::webSiteFolder();
    if (!QDir().mkpath(site))
        throw std::runtime_error(QStringLiteral("The web site folder %1 cannot be made").arg(site).toStdString());
    if (!newRoot) return demo;

    TDMMain dm;
    dm.OpenTables();
    dm.TableQsite.open();
    if (!dm.TableQsite.locate(QStringLiteral("NAME"), QStringLiteral("demo"), kv::db::DataSet::CaseInsensitive)) {
        dm.TableQsite.append();
        dm.TableQsite.fieldByName(QStringLiteral("NAME")).setString(QStringLiteral("demo"));
        dm.TableQsite.fieldByName(QStringLiteral("SITENAME")).setString(QStringLiteral("demo"));
        dm.TableQsite.fieldByName(QStringLiteral("PATHNAME")).setString(demo + u'/');
        dm.TableQsite.fieldByName(QStringLiteral("LOCALEID")).setInteger(1033);
        dm.TableQsite.post();
    }
    dm.CloseTables();

    // The demo data file's administrator logs on with the "DemoPassword"
    // setting, stored as its hash; the template leaves the password empty, and
    // a password set since then stays. An empty setting gives none.
    const QString password = kv::platform::setting(QStringLiteral("DemoPassword"), QStringLiteral("demo"));
    if (!NormalizeLogonPassword(password).isEmpty()) {
        kv::db::Connection conn;
        conn.setParams(kv::db::connectionParams(demo + QStringLiteral("/DATA.FDB")));
        conn.connect();
        const QString unset = QStringLiteral(
            "LOWER(USERNAME) = 'admin' AND (MPASSWORD IS NULL OR TRIM(MPASSWORD) = '')");
        if (conn.scalar(QStringLiteral("SELECT COUNT(*) FROM USERS WHERE ") + unset).toInt() > 0)
            conn.execute(QStringLiteral("UPDATE USERS SET MPASSWORD = ? WHERE ") + unset, {HashLogonPassword(password)});
        conn.disconnect();
    }
    QFile mark(demoMadeMark());
    if (!mark.open(QIODevice::WriteOnly))
        throw std::runtime_error(QStringLiteral("The file %1 cannot be written").arg(mark.fileName()).toStdString());
    return demo;
}

} // namespace kv::tools
