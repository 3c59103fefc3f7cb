#include "DataRoot.h"
#include "DBFuncs.h"
#include "DataFolder.h"
#include "Funcs.h"
#include "SqlDataSet.h"
#include "UDataModMain.h"
#include <QDir>
#include <QFileInfo>

namespace kv::tools {

QString prepareDataRoot() {
    const QString templ = GetAppPath(QStringLiteral("Data"));
    kv::db::ensureTemplateFolder(templ);
    QDir().mkpath(GetAppPath(QStringLiteral("DataMain")));
    kv::db::ensureGlobalDatabase(GetAppPath(QStringLiteral("DataMain\\DATAMAIN.FDB")));
    QDir().mkpath(GetAddrBooksPath());
    const QString demo = GetAddrBooksPath() + QStringLiteral("demo");
    if (!QFileInfo::exists(demo + QStringLiteral("/DATA.FDB")))
        kv::db::createDataFileFromTemplate(templ, demo, {QStringLiteral("demo")});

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
    return demo;
}

} // namespace kv::tools
