// ormbridge "<data folder>"  "<work folder>": brings the data file in the first
// folder to this build's table layout and version, in place, through the safe
// upgrade; the converted DATA.FDB is left in the first folder. The second
// folder is the caller's scratch folder; it is removed when empty.
// Exit status 0 when the data file now carries this build's version; 1 with
// the reason on standard error otherwise, the data file then as it was.
#include "tamberlin/data/ProfileVersion.h"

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
    QString error;
    bool ok = false;
    try {
        ok = UpgradeProfileFolder(folder, &error);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (args.size() > 2 && !args.at(2).isEmpty()) QDir().rmdir(args.at(2));
    if (!ok) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
