// The desktop program kestrova.
#include "desktop/Version.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(kv::desktop::ProgramName());
    QMainWindow w;
    w.setWindowTitle(kv::desktop::ProgramName());
    w.show();
    return app.exec();
}
