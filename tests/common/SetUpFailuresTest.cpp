#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

// A suite whose set-up fails when KV_FAILING_SETUP_CHILD is set: this test
// program started again by TestHarness.AFailedSuiteSetUpFailsTheProgram.
class FailingSetUpChild : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (qEnvironmentVariableIsSet("KV_FAILING_SETUP_CHILD")) FAIL() << "the set-up fails as asked";
    }
};

} // namespace

TEST_F(FailingSetUpChild, IsNeverReportedAsSkipped) {
    GTEST_SKIP() << "run by TestHarness.AFailedSuiteSetUpFailsTheProgram";
}

TEST(TestHarness, AFailedSuiteSetUpFailsTheProgram) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KV_FAILING_SETUP_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("/proc/self/exe"), {QStringLiteral("--gtest_filter=FailingSetUpChild.*")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString out = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 1) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[  FAILED  ] FailingSetUpChild.IsNeverReportedAsSkipped"))) << out.toStdString();
    // CTest counts a test whose output says so as skipped, whatever the exit code.
    EXPECT_FALSE(out.contains(QStringLiteral("[  SKIPPED ]"))) << out.toStdString();
}
