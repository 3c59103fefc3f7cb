// Linked into every test program: a suite whose SetUpTestSuite failed ends the
// program with a failure before its tests are reported. GoogleTest would
// otherwise report each of them as "[  SKIPPED ]", which CTest counts as a
// skip, not a failure, although the program exits 1.
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

class SetUpFailures : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &test) override {
        const ::testing::TestSuite *suite = ::testing::UnitTest::GetInstance()->current_test_suite();
        if (suite == nullptr || !suite->ad_hoc_test_result().Failed()) return;
        std::printf("[  FAILED  ] %s.%s: the set-up of %s failed (see above)\n", test.test_suite_name(), test.name(),
                    test.test_suite_name());
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(1);
    }
};

const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SetUpFailures);
    return true;
}();

} // namespace
