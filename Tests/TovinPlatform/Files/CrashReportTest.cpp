#include "TovinPlatform/Files/CrashReport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "Support/TempDir.h"
#include "TovinPlatform/Files/StoreNotices.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A process of its own with the handler installed, that waits until killed.
pid_t waitingChild(const fs::path& log, int ready) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_NAME, "tovin-waiting", 0, 0, 0);
        CrashReport::install(log);
        (void)!::write(ready, "r", 1);
        while (true) {
            ::pause();
        }
    }
    return child;
}

// A fatal signal, sent by another process or raised by a fault of the program, ends the process
// as it would have, after the report of it went to the problem log; the next launch finds the
// mark once, naming the log.
TEST(CrashReportTest, AFatalSignalLeavesItsReasonAndEndsTheProcessAsBefore) {
    struct Case {
        const char* name;
        int signal;
        bool fault;  // raised by the program's own fault, not sent
        const char* said;
    };
    const std::vector<Case> cases{
        {"killed with SIGSEGV", SIGSEGV, false, "SIGSEGV (signal 11)"},
        {"killed with SIGABRT", SIGABRT, false, "SIGABRT (signal 6)"},
        {"killed with SIGBUS", SIGBUS, false, "SIGBUS (signal 7)"},
        {"a trap", SIGILL, true, "SIGILL (signal 4) at address 0x"},
        {"abort()", SIGABRT, true, "SIGABRT (signal 6)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path log = dir / "state/problems.log";
        EXPECT_FALSE(CrashReport::takeLastCrash(log));
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        pid_t child = 0;
        if (c.fault) {
            child = ::fork();
            if (child == 0) {
                CrashReport::install(log);
                if (c.signal == SIGABRT) {
                    std::abort();
                }
                __builtin_trap();
            }
        } else {
            child = waitingChild(log, pipeEnds[1]);
            char ready = 0;
            ASSERT_EQ(::read(pipeEnds[0], &ready, 1), 1);
            ::kill(child, c.signal);
        }
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), c.signal);

        const std::string said = readAll(log);
        EXPECT_THAT(said, MatchesRegex("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z Tovin closed "
                                       "unexpectedly: .*"));
        EXPECT_THAT(said, HasSubstr(c.said));
        EXPECT_THAT(said, HasSubstr("in thread " + std::to_string(child)));
        if (!c.fault) {
            EXPECT_THAT(said, HasSubstr("“tovin-waiting” (the main thread); backtrace:\n"));
            EXPECT_THAT(said, HasSubstr("sent by process " + std::to_string(::getpid())));
            EXPECT_THAT(said, Not(HasSubstr("at address")));
        }
        // Symbolised: the frames name the functions the libraries export, down to the start.
        EXPECT_THAT(said, HasSubstr("(__libc_start_main+"));
        StoreNotices::reset();
        CrashReport::sayLastCrash(log);
        const auto notice = StoreNotices::find(StoreNotices::lastRunCrashed);
        ASSERT_TRUE(notice);
        EXPECT_THAT(notice->text, HasSubstr("Tovin closed unexpectedly the last time it ran"));
        EXPECT_THAT(notice->text, HasSubstr("“problems.log” in " + log.parent_path().string()));
        EXPECT_EQ(notice->place, log);
        // Said once: the next launch after that says nothing.
        StoreNotices::reset();
        CrashReport::sayLastCrash(log);
        EXPECT_FALSE(StoreNotices::find(StoreNotices::lastRunCrashed));
    }
}

}  // namespace
}  // namespace tovin
