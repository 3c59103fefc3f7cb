// Calls one Budget method in-process on the configured data root and prints
// its result text (the bytes a page would send, UTF-8).
//   kestrova-call <Method> [Name=Value ...]
//     Parameters are named as in the method table (without regard to letter
//     case); those not given are empty. Exit 0 on success, 1 when the call
//     fails (its message on standard error), 2 for a usage error.
//   kestrova-call --list
//     Prints the methods that are built, one a line: the name, its parameters
//     in order, and who may call it through the web host.
//   kestrova-call --hash-password
//     Reads a password from standard input and prints its hash, for the
//     settings that take one (ServerAdminPassword).
#include "interface/uInterface.h"
#include "data/UserLogon.h"
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

namespace {
int usage() {
    std::fprintf(stderr, "usage: kestrova-call <Method> [Name=Value ...]\n"
                         "       kestrova-call --list\n"
                         "       kestrova-call --hash-password < password\n");
    return 2;
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 2) return usage();

    if (a[1] == QLatin1String("--list")) {
        QList<const TMethodInfo *> built;
        for (const TMethodInfo &m : MethodTable())
            if (m.Handler) built << &m;
        std::sort(built.begin(), built.end(), [](const TMethodInfo *x, const TMethodInfo *y) {
            return x->Name.compare(y->Name, Qt::CaseInsensitive) < 0;
        });
        for (const TMethodInfo *m : built) {
            const char *access = m->Access == TAccess::Public      ? "anyone"
                                 : m->Access == TAccess::FileAdmin ? "administrators of the data file"
                                 : m->Access == TAccess::ServerAdmin ? "the server administrator"
                                 : m->DataFileParam >= 0             ? "users of the data file"
                                                                     : "logged-on users";
            std::printf("%s(%s)  [%s]\n", m->Name.toUtf8().constData(),
                        m->Params.join(QStringLiteral(", ")).toUtf8().constData(), access);
        }
        return 0;
    }

    if (a[1] == QLatin1String("--hash-password")) {
        std::string line;
        std::getline(std::cin, line);
        try {
            std::printf("%s\n", HashLogonPassword(QString::fromStdString(line)).toLatin1().constData());
            return 0;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "kestrova-call: %s\n", e.what());
            return 1;
        }
    }

    const TMethodInfo *m = FindMethod(a[1]);
    if (!m) {
        std::fprintf(stderr, "kestrova-call: unknown method %s\n", a[1].toUtf8().constData());
        return 2;
    }
    QList<QPair<QString, QString>> named;
    for (int i = 2; i < a.size(); ++i) {
        const qsizetype eq = a[i].indexOf(u'=');
        if (eq < 1) return usage();
        named.append({a[i].left(eq), a[i].mid(eq + 1)});
    }
    QStringList unknown;
    const QStringList args = ArgsFromNamed(*m, named, &unknown);
    if (!unknown.isEmpty()) {
        std::fprintf(stderr, "kestrova-call: %s has no parameter %s (parameters: %s)\n", m->Name.toUtf8().constData(),
                     unknown.join(QStringLiteral(", ")).toUtf8().constData(),
                     m->Params.join(QStringLiteral(", ")).toUtf8().constData());
        return 2;
    }
    try {
        TBudget budget;
        const QByteArray out = ResultBytes(m->Result, budget.CallByName(m->Name, args));
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        std::fputc('\n', stdout);
        return 0;
    } catch (const EBudgetError &e) {
        std::fprintf(stderr, "kestrova-call: %s\n", e.message().toUtf8().constData());
        return 1;
    }
}
