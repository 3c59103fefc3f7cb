// kestrova-startkv: StartKVNow (StartKV.h). Takes no arguments.
#include "StartKV.h"

#include <QApplication>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    kv::remote::runStartKV();
    return 0;
}
