// ormbridge "<data folder>"  "<work folder>": brings the data file in the first
// folder to this build's table layout and version, in place, through the safe
// upgrade; the converted DATA.FDB is left in the first folder. The second
// folder is the caller's scratch folder; it is removed when empty.
// Exit status 0 when the data file now carries this build's version; 3 when
// the data file is open elsewhere, 1 otherwise, with the reason on standard
// error and the data file as it was. Each table's step ("Upgrading..." and
// the table's name) is written as a line on standard output as it starts.
#include "data/DataFileReplace.h"
#include "data/ProfileVersion.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: ormbridge \"<data folder>\" \"<work folder>\"\n");
        return 2;
    }
    const QString folder = QDir::cleanPath(args.at(1));
    if (!QFile::exists(folder + QStringLiteral("/DATA.FDB"))) {
        std::fprintf(stderr, "%s\n", qPrintable(QStringLiteral("No DATA.FDB in ") + folder));
        return 1;
    }
    SetReplaceObserver([](const QString &step) {
        if (!step.startsWith(QStringLiteral("Upgrading..."))) return;
        std::fprintf(stdout, "%s\n", step.toUtf8().constData());
        std::fflush(stdout);
    });
    QString error;
    bool ok = false;
    bool inUse = false;
    try {
        ok = UpgradeProfileFolder(folder, &error, &inUse);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (args.size() > 2 && !args.at(2).isEmpty()) QDir().rmdir(args.at(2));
    if (!ok) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return inUse ? 3 : 1;
    }
    return 0;
}
