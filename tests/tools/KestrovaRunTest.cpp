// kestrova-run as a new user types it: --help and a mistyped option print the
// usage and prepare nothing, under the default data root (in HOME) as under
// KESTROVA_HOME.
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// As long as a loaded machine running the sanitizer build may need.
constexpr int kWaitMs = 120000;

QStringList everythingUnder(const QString &dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST(KestrovaRun, HelpAndUnknownOptionsPrintTheUsageAndPrepareNothing) {
    const struct {
        QStringList args;
        int exitCode;
        bool usageOnStdout; // else on standard error, after the argument named
        const char *named;
    } cases[] = {
        {{"--help"}, 0, true, ""},
        {{"-h"}, 0, true, ""},
        {{"--bogus"}, 2, false, "kestrova-run: unknown argument \"--bogus\"\n"},
        {{"--help", "demo"}, 2, false, "kestrova-run: unknown argument \"demo\"\n"},
    };
    for (const bool withHomeSetting : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.args.join(u' ').toStdString() + (withHomeSetting ? " with KESTROVA_HOME" : " with HOME"));
            QTemporaryDir home;
            ASSERT_TRUE(home.isValid());
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("HOME"), home.path());
            env.remove(QStringLiteral("XDG_DATA_HOME"));
            if (withHomeSetting) env.insert(QStringLiteral("KESTROVA_HOME"), home.path() + QStringLiteral("/root"));
            else env.remove(QStringLiteral("KESTROVA_HOME"));
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(KV_RUN_PROGRAM), c.args);
            ASSERT_TRUE(p.waitForFinished(kWaitMs));
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p.exitCode(), c.exitCode);
            const QString out = QString::fromUtf8(p.readAllStandardOutput()), err = QString::fromUtf8(p.readAllStandardError());
            const QString usage = c.usageOnStdout ? out : err;
            EXPECT_TRUE(usage.startsWith(QString::fromUtf8(c.named) + QStringLiteral("usage: kestrova-run\n"))) << usage.toStdString();
            EXPECT_TRUE(usage.contains(QStringLiteral("--help"))) << usage.toStdString();
            EXPECT_TRUE((c.usageOnStdout ? err : out).isEmpty());
            // Nothing was prepared: the home folder is as it was, empty.
            EXPECT_EQ(everythingUnder(home.path()), QStringList());
        }
    }
}
