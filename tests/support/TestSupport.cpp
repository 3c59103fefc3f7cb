#include "TestSupport.h"
#include "DBFuncs.h"
#include "DataFolder.h"
#include "Script.h"
#include <QDir>
#include <QFileInfo>
#include <cstdlib>

namespace kv::test {

TempRoot::TempRoot() {
    hadHome_ = qEnvironmentVariableIsSet("KESTROVA_HOME");
    oldHome_ = qgetenv("KESTROVA_HOME");
    qputenv("KESTROVA_HOME", dir_.path().toLocal8Bit());
}

TempRoot::~TempRoot() {
    if (hadHome_) qputenv("KESTROVA_HOME", oldHome_);
    else qunsetenv("KESTROVA_HOME");
}

void makeDatabase(const QString &path, const QStringList &scripts) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    kv::db::createDatabase(path, scripts);
}

void makeDatabaseWith(const QString &path, const QString &sql) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    kv::db::Connection::createDatabase(path, QStringLiteral("SYSDBA"), kv::db::adminPassword());
    auto c = connectTo(path);
    kv::db::runSqlScript(*c, sql);
}

std::unique_ptr<kv::db::Connection> connectTo(const QString &path) {
    auto c = std::make_unique<kv::db::Connection>();
    c->setParams(kv::db::connectionParams(path));
    c->connect();
    return c;
}

} // namespace kv::test
