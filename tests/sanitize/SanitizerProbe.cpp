// Makes one fault on purpose, named by its argument, and then says "went on".
// The sanitizer build's tests expect each fault's report and never "went on":
// a runtime option, a suppression or the embedded engine that silenced the
// sanitizers would fail them.
#include "TestSupport.h"
#include <QtGlobal>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <sanitizer/lsan_interface.h>

namespace {

void *volatile g_sink;

// Opens a fresh database, so that the embedded engine is loaded and running.
void startEngine(const kv::test::TempRoot &root) {
    const QString path = root.file(QStringLiteral("probe.fdb"));
    kv::test::makeDatabaseWith(path, QStringLiteral("CREATE TABLE T (A INTEGER);"));
    auto c = kv::test::connectTo(path);
    c->execute(QStringLiteral("INSERT INTO T (A) VALUES (?)"), {1});
    if (c->scalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt() != 1) std::abort();
}

[[gnu::noinline]] void leakedBuffer() {
    g_sink = new char[48];
    g_sink = nullptr;
}

} // namespace

int main(int argc, char **argv) {
    const char *fault = argc > 1 ? argv[1] : "";
    kv::test::TempRoot root;
    if (!std::strcmp(fault, "leak")) {
        startEngine(root);
        leakedBuffer();
        // The check that would run at exit, run now: a leak found ends the
        // program here, whatever the exit path would have flushed first.
        __lsan_do_leak_check();
    } else if (!std::strcmp(fault, "wild-read")) {
        startEngine(root);
        std::printf("%d\n", *static_cast<volatile int *>(reinterpret_cast<void *>(uintptr_t{16})));
    } else if (!std::strcmp(fault, "heap-overflow")) {
        char *p = new char[8];
        g_sink = p;
        std::printf("%d\n", static_cast<volatile char *>(g_sink)[8]);
        delete[] p;
    } else if (!std::strcmp(fault, "int-overflow")) {
        volatile int big = INT_MAX;
        std::printf("%d\n", big + 1);
    } else if (!std::strcmp(fault, "float-cast")) {
        volatile double huge = 1e30;
        std::printf("%lld\n", static_cast<qint64>(huge));
    } else {
        std::fprintf(stderr, "usage: kv_sanitizer_probe leak|wild-read|heap-overflow|int-overflow|float-cast\n");
        return 2;
    }
    std::printf("went on\n");
    return 0;
}
