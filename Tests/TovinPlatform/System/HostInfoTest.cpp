#include "TovinPlatform/System/HostInfo.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tovin {
namespace {

TEST(HostInfoTest, ReadsThePhysicalMemory) {
    EXPECT_GT(host::physicalMemory().value_or(0), 0u);
}

// A running process gives its arguments whole; one that has ended, or an id that names nothing,
// gives none and throws nothing (processes end while the browser's leftovers are looked for).
TEST(HostInfoTest, ReadsTheArgumentsOfARunningProcessAndNothingOfAnEndedOne) {
    // A shell that waits (the trailing command keeps it from handing its process to `sleep`),
    // in a group of its own so the sleep ends with it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setpgid(0, 0);
        ::execlp("sh", "sh", "-c", "sleep 30; :", "tovin-test", "two words",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const std::vector<std::string> expected{"sh", "-c", "sleep 30; :", "tovin-test", "two words"};
    std::vector<std::string> arguments;
    for (int attempt = 0; attempt < 500 && arguments != expected; ++attempt) {
        ::usleep(10'000);  // until the child has replaced itself with the shell
        arguments = host::processArguments(child);
    }
    EXPECT_EQ(arguments, expected);
    ::kill(-child, SIGKILL);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(host::processArguments(child).empty()) << "a process that was reaped";
    EXPECT_TRUE(host::processArguments(0).empty());
    EXPECT_TRUE(host::processArguments(-1).empty());
}

}  // namespace
}  // namespace tovin
