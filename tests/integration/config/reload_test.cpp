#include "utils/reload.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "support/process.h"

namespace {

// Blocked before any thread of this test program exists, so every thread inherits it and the hang-up the test
// sends stays pending until the test takes it, instead of ending the program.
const bool kHangUpBlocked = [] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGHUP);
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}();

class PathOverride {
public:
    explicit PathOverride(const std::string& value) {
        const char* old = std::getenv("PATH");
        saved_ = old ? old : "";
        setenv("PATH", value.c_str(), 1);
    }
    ~PathOverride() { setenv("PATH", saved_.c_str(), 1); }

private:
    std::string saved_;
};

TEST(Reload, SendsTheHangUpSignalToThisProcess) {
    ASSERT_TRUE(kHangUpBlocked);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGHUP);

    std::optional<std::string> err = utils::Reload();
    ASSERT_FALSE(err) << *err;
    timespec limit{30, 0};  // a bound against hanging, not a timing check
    EXPECT_EQ(sigtimedwait(&set, nullptr, &limit), SIGHUP);
}

TEST(Reload, MissingCommandIsAnError) {
    testsupport::TempDir empty;
    PathOverride path(empty.path().string());
    std::optional<std::string> err = utils::Reload();
    ASSERT_TRUE(err);
    EXPECT_THAT(*err, testing::HasSubstr("not found"));
}

TEST(Reload, FailingCommandIsAnError) {
    testsupport::TempDir bin;
    {
        std::ofstream script(bin.path() / "kill");
        script << "#!/bin/sh\nexit 3\n";
    }
    chmod((bin.path() / "kill").c_str(), 0755);
    PathOverride path(bin.path().string() + ":/usr/bin:/bin");
    std::optional<std::string> err = utils::Reload();
    ASSERT_TRUE(err);
    EXPECT_EQ(*err, "exit status 3");
}

}  // namespace
