#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "Support/TempDir.h"
#include "TovinInfer/Managed/EngineThreads.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

TEST(EngineThreadsTest, TheProcessorsTimeIsReadFromTheFirstLineAndTheProcessorsCounted) {
    test::TempDir root;
    // user nice system idle iowait irq softirq steal guest guest_nice: the guests' time is in
    // the user's already.
    std::ofstream(root / "stat") << "cpu  100 5 50 800 20 3 2 1 40 0\n"
                                    "cpu0 50 2 25 400 10 1 1 0 20 0\n"
                                    "cpu1 50 3 25 400 10 2 1 1 20 0\n"
                                    "intr 12345\nctxt 999\n";
    EXPECT_EQ(EngineThreads::cpuTimes(root / "stat"),
              (EngineThreads::CpuTimes{.total = 981, .idle = 820, .processors = 2}));

    // An old kernel's four columns; a file that is not the processors' time; none.
    std::ofstream(root / "old") << "cpu 10 0 10 80\ncpu0 10 0 10 80\n";
    EXPECT_EQ(EngineThreads::cpuTimes(root / "old"),
              (EngineThreads::CpuTimes{.total = 100, .idle = 80, .processors = 1}));
    std::ofstream(root / "other") << "MemTotal: 1 kB\n";
    EXPECT_EQ(EngineThreads::cpuTimes(root / "other"), std::nullopt);
    std::ofstream(root / "noprocessor") << "cpu 10 0 10 80\n";
    EXPECT_EQ(EngineThreads::cpuTimes(root / "noprocessor"), std::nullopt);
    EXPECT_EQ(EngineThreads::cpuTimes(root / "missing"), std::nullopt);

    const auto here = EngineThreads::cpuTimes();
    ASSERT_TRUE(here.has_value());
    EXPECT_EQ(here->processors, static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)));
}

TEST(EngineThreadsTest, AProcesssTicksAreItsUserAndSystemTime) {
    test::TempDir root;
    fs::create_directories(root / "41");
    fs::create_directories(root / "42");
    // A name with spaces and parentheses of its own; utime and stime are fields 14 and 15.
    std::ofstream(root / "41" / "stat")
        << "41 (llama (server) x) S 1 41 41 0 -1 4194560 100 0 0 0 700 60 0 0 20 0 9 0 123\n";
    std::ofstream(root / "42" / "stat") << "42 (tovin-bridge) S 1 42 42 0 -1 0 0 0 0 0 3 2 0 0\n";
    EXPECT_EQ(EngineThreads::processTicks({41, 42}, root.path()), 765u);
    EXPECT_EQ(EngineThreads::processTicks({41, 99}, root.path()), 760u);  // 99 is gone
    EXPECT_GT(EngineThreads::processTicks({::getpid()}), 0u);
}

// Of 8 processors over 100 ticks each (800 in all): 300 idle, so 500 busy; the engine ran 200 of
// them, so the others kept 300 ticks, 3 processors, busy.
TEST(EngineThreadsTest, WhatTheOthersKeepBusyLeavesOutTheEngine) {
    const EngineThreads::CpuTimes before{.total = 1000, .idle = 500, .processors = 8};
    const EngineThreads::CpuTimes after{.total = 1800, .idle = 800, .processors = 8};
    EXPECT_DOUBLE_EQ(EngineThreads::othersBusy(before, after, 200), 3.0);
    EXPECT_DOUBLE_EQ(EngineThreads::othersBusy(before, after, 0), 5.0);
    // An engine that counted more than all the busy time (ticks are sampled): nobody else.
    EXPECT_DOUBLE_EQ(EngineThreads::othersBusy(before, after, 900), 0.0);
    // Readings that do not follow each other say nothing.
    EXPECT_DOUBLE_EQ(EngineThreads::othersBusy(after, before, 0), 0.0);
    EXPECT_DOUBLE_EQ(EngineThreads::othersBusy(before, before, 0), 0.0);
}

TEST(EngineThreadsTest, TheThreadsAreTheFreeCoresLessOne) {
    struct Case {
        int cores;
        int processors;
        double busy;
        int threads;
    };
    for (const Case& c : std::vector<Case>{
             {8, 8, 0.0, 7},     // quiet: the physical cores less one
             {8, 8, 0.3, 7},     // the desktop's own small work
             {8, 8, 2.0, 5},     // a program on two cores
             {8, 8, 5.6, 1},     // a build beside the engine
             {8, 8, 8.0, 1},     // every processor taken: one thread still
             {8, 8, 12.0, 1},    // more than there is (a reading's noise)
             {8, 16, 8.0, 3},    // two threads a core: half the processors is half the cores
             {4, 4, -1.0, 3},    // never more than a quiet computer gives
             {1, 2, 0.0, 1},     // one core
             {0, 0, 0.0, 1}}) {  // a computer that says nothing of itself
        EXPECT_EQ(EngineThreads::fitting(c.cores, c.processors, c.busy), c.threads)
            << c.cores << " cores, " << c.processors << " processors, " << c.busy << " busy";
    }
    EXPECT_EQ(EngineThreads::quiet(8), 7);
    EXPECT_EQ(EngineThreads::quiet(1), 1);
}

}  // namespace
}  // namespace tovin
