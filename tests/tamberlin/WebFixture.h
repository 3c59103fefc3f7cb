#pragma once
// A data root for the request methods: the global database, the template
// data folder and data files made from it, under a temporary KESTROVA_HOME.
#include "DataFolder.h"
#include "data/Funcs.h"
#include "TestSupport.h"
#include "interface/uInterface.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <atomic>
#include <memory>

namespace kv::test {

class WebRoot {
public:
    WebRoot() {
        datamain = GetAppPath(QStringLiteral("DataMain")) + QStringLiteral("/DATAMAIN.FDB");
        seedDataRoot(QStringLiteral("web"), [] { make(); });
        make(); // finds them made
        QDir().mkpath(GetAddrBooksPath());
        // Attachments are reused between calls, as the web host reuses them:
        // a call's frame costs what it costs in the host.
        kv::db::Connection::setPooling(true);
    }
    // Detaches the idle attachments before the root is removed.
    ~WebRoot() { kv::db::Connection::setPooling(false); }
    // A data file made from the template; listed in QSITE with the locale
    // identifier when lcid is not 0.
    QString addDataFile(const QString &name, int lcid = 0) {
        const QString folder = GetAddrBooksPath() + name;
        const QString templ = GetAppPath(QStringLiteral("Data"));
        kv::db::Connection::releasePooled(folder + QStringLiteral("/DATA.FDB")); // a file made again in its place
        kv::db::createDataFileFromTemplate(templ, folder);
        if (lcid != 0)
            global()->execute(QStringLiteral("INSERT INTO QSITE (NAME, PATHNAME, LOCALEID) VALUES (?, ?, ?)"),
                              {name, folder, lcid});
        return folder;
    }
    kv::db::Connection *global() {
        if (!global_) global_ = connectTo(datamain);
        return global_.get();
    }
    std::unique_ptr<kv::db::Connection> dataFile(const QString &name) {
        return connectTo(GetAddrBooksPath() + name + QStringLiteral("/DATA.FDB"));
    }
    // Every file under the root with its size and modification time.
    QMap<QString, QString> snapshot() const {
        QMap<QString, QString> m;
        QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            const QFileInfo fi(p);
            m.insert(p, QString::number(fi.size()) + u'@' + fi.lastModified().toString(Qt::ISODateWithMs));
        }
        return m;
    }

    TempRoot root; // first member: KESTROVA_HOME is set before anything else
    QString datamain;

private:
    // The global database and the template data folder, each when missing.
    static void make() {
        QDir().mkpath(GetAppPath(QStringLiteral("DataMain")));
        kv::db::ensureGlobalDatabase(GetAppPath(QStringLiteral("DataMain")) + QStringLiteral("/DATAMAIN.FDB"));
        kv::db::ensureTemplateFolder(GetAppPath(QStringLiteral("Data")));
    }

    std::unique_ptr<kv::db::Connection> global_;
};

// Counts the SetComplete calls of the frame; may be told to fail.
class CountingContext : public TObjectContext {
public:
    void SetComplete() override {
        ++completed;
        if (fail) throw std::runtime_error("the object context is gone");
    }
    std::atomic<int> completed{0};
    bool fail = false;
};

} // namespace kv::test
