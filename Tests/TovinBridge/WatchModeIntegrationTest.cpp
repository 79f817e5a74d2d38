// The bridge's watch mode, run as the app runs it: the app's process id, then the program to run.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <thread>

#include "TovinBridge/SpawnedProgram.h"

namespace tovin::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr char kWatchUsageText[] = "usage: tovin-bridge --watch <pid> -- <program> [arguments]\n";

// The process the watcher watches.
enum class Watched { kTest, kEndsDuringTheRun, kMissing };
// What happens once the program has told its process id.
enum class WatchEvent { kNone, kTerminateWatcher, kInterruptWatcher, kEndWatched };

struct WatchCase {
    std::string name;
    // The watcher's arguments; "{pid}" stands for the watched process id.
    std::vector<std::string> arguments;
    int status;
    Watched watched = Watched::kTest;
    WatchEvent event = WatchEvent::kNone;
    // The program writes a process id on its first line, which must be gone when the watcher
    // has ended (the program itself, or a child it left in its group).
    bool printsPid = false;
    std::string error = "";
    seconds atLeast = seconds(0);  // from the start, or from the event when there is one
};

// Starts with its id line, then waits for the end of the world.
const std::vector<std::string> kWatchLongProgram = {"/bin/sh", "-c", "echo $$; exec sleep 100"};

std::vector<std::string> watching(std::vector<std::string> program,
                                  std::string watchedId = "{pid}") {
    std::vector<std::string> arguments = {"--watch", std::move(watchedId), "--"};
    arguments.insert(arguments.end(), program.begin(), program.end());
    return arguments;
}

void PrintTo(const WatchCase& test, std::ostream* os) {
    *os << test.name;
}

class WatchModeTest : public ::testing::TestWithParam<WatchCase> {};

TEST_P(WatchModeTest, EndsAsTheProgramEnds) {
    const WatchCase& test = GetParam();
    std::optional<SpawnedProgram> app;
    pid_t watchedId = ::getpid();
    if (test.watched == Watched::kEndsDuringTheRun) {
        app.emplace(SpawnedProgram::Options{.arguments = {"/bin/sleep", "100"}});
        watchedId = app->pid();
    } else if (test.watched == Watched::kMissing) {
        SpawnedProgram gone({.arguments = {"/bin/true"}});
        ASSERT_EQ(gone.wait(), 0);
        watchedId = gone.pid();
    }

    std::vector<std::string> arguments = {bridgeProgram()};
    for (std::string argument : test.arguments) {
        if (const auto at = argument.find("{pid}"); at != std::string::npos) {
            argument.replace(at, 5, std::to_string(watchedId));
        }
        arguments.push_back(argument);
    }
    auto started = std::chrono::steady_clock::now();
    SpawnedProgram watcher({.arguments = arguments, .pipeOutput = true, .pipeError = true});

    std::optional<pid_t> printed;
    if (test.printsPid) {
        const auto line = watcher.readLine();
        ASSERT_TRUE(line) << "the program never started";
        printed = std::stoi(*line);
    }
    switch (test.event) {
        case WatchEvent::kNone:
            break;
        case WatchEvent::kTerminateWatcher:
            ::kill(watcher.pid(), SIGTERM);
            break;
        case WatchEvent::kInterruptWatcher:
            ::kill(watcher.pid(), SIGINT);
            break;
        case WatchEvent::kEndWatched:
            ::kill(app->pid(), SIGKILL);
            ASSERT_EQ(app->wait(), 128 + SIGKILL);
            break;
    }
    if (test.event != WatchEvent::kNone) {
        started = std::chrono::steady_clock::now();
    }

    EXPECT_EQ(watcher.wait(), test.status);
    EXPECT_GE(std::chrono::steady_clock::now() - started, test.atLeast);
    EXPECT_EQ(watcher.readAllError(), test.error);
    if (printed) {
        const auto deadline = std::chrono::steady_clock::now() + seconds(5);
        while (!processGone(*printed) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(5));
        }
        EXPECT_TRUE(processGone(*printed)) << "process " << *printed << " outlived the watcher";
    }
}

const WatchCase kWatchCases[] = {
    {.name = "SleepOneSecond",
     .arguments = watching({"/bin/sleep", "1"}),
     .status = 0,
     .atLeast = seconds(1)},
    {.name = "ExitStatusPassesOn", .arguments = watching({"/bin/sh", "-c", "exit 3"}), .status = 3},
    {.name = "SegmentationFaultGives139",
     .arguments = watching({"/bin/sh", "-c", "ulimit -c 0; kill -SEGV $$"}),
     .status = 139},
    {.name = "TerminatingTheWatcherStopsTheProgram",
     .arguments = watching(kWatchLongProgram),
     .status = 0,
     .event = WatchEvent::kTerminateWatcher,
     .printsPid = true},
    {.name = "InterruptingTheWatcherStopsTheProgram",
     .arguments = watching(kWatchLongProgram),
     .status = 0,
     .event = WatchEvent::kInterruptWatcher,
     .printsPid = true},
    {.name = "ProgramIgnoringTerminationIsKilled",
     .arguments = watching({"/bin/sh", "-c", "trap '' TERM; echo $$; exec sleep 100"}),
     .status = 137,
     .event = WatchEvent::kTerminateWatcher,
     .printsPid = true,
     .atLeast = seconds(9)},
    {.name = "WatchedProcessEndingStopsTheProgram",
     .arguments = watching(kWatchLongProgram),
     .status = 0,
     .watched = Watched::kEndsDuringTheRun,
     .event = WatchEvent::kEndWatched,
     .printsPid = true},
    {.name = "MissingWatchedProcessStopsTheProgramAtOnce",
     .arguments = watching({"/bin/sleep", "100"}),
     .status = 0,
     .watched = Watched::kMissing},
    {.name = "PlusSignBeforeTheIdIsRead",
     .arguments = watching({"/bin/sh", "-c", "sleep 0.5; exit 5"}, "+{pid}"),
     .status = 5},
    {.name = "MissingProgramGives127",
     .arguments = watching({"/nonexistent/program"}),
     .status = 127},
    {.name = "ProgramIsNotSearchedForInThePath",
     .arguments = watching({"sleep", "1"}),
     .status = 127},
    {.name = "BackgroundChildDiesWithTheProgram",
     .arguments = watching({"/bin/sh", "-c", "sleep 100 & echo $!"}),
     .status = 0,
     .printsPid = true},
    {.name = "MissingSeparator",
     .arguments = {"--watch", "{pid}", "-x", "/bin/true"},
     .status = 2,
     .error = kWatchUsageText},
    {.name = "IdNotANumber",
     .arguments = watching({"/bin/true"}, "app"),
     .status = 2,
     .error = kWatchUsageText},
    {.name = "IdWithTrailingText",
     .arguments = watching({"/bin/true"}, "{pid}x"),
     .status = 2,
     .error = kWatchUsageText},
    {.name = "IdBeyond32Bits",
     .arguments = watching({"/bin/true"}, "2147483648"),
     .status = 2,
     .error = kWatchUsageText},
    // 0 and negative ids name process groups, not the app.
    {.name = "IdZero",
     .arguments = watching({"/bin/true"}, "0"),
     .status = 2,
     .error = kWatchUsageText},
    {.name = "IdNegative",
     .arguments = watching({"/bin/true"}, "-1"),
     .status = 2,
     .error = kWatchUsageText},
    {.name = "IdWithTwoSigns",
     .arguments = watching({"/bin/true"}, "+-1"),
     .status = 2,
     .error = kWatchUsageText},
    {.name = "NoProgram",
     .arguments = {"--watch", "{pid}", "--"},
     .status = 2,
     .error = kWatchUsageText},
};

INSTANTIATE_TEST_SUITE_P(Cases, WatchModeTest, ::testing::ValuesIn(kWatchCases),
                         [](const auto& info) { return info.param.name; });

// SIGTERM and SIGINT are blocked in the watcher from before the spawn; the program must still
// start with the mask the watcher was given, or it could never be interrupted.
TEST(WatchModeSignalsTest, ProgramStartsWithTheWatchersSignalMask) {
    SpawnedProgram watcher({.arguments = {bridgeProgram(), "--watch", std::to_string(::getpid()),
                                          "--", "/bin/grep", "^SigBlk", "/proc/self/status"},
                            .pipeOutput = true});
    EXPECT_EQ(watcher.readLine(), "SigBlk:\t0000000000000000");
    EXPECT_EQ(watcher.wait(), 0);
}

// The program inherits the watcher's standard streams and its arguments unchanged.
TEST(WatchModeSignalsTest, ProgramSharesTheWatchersStreams) {
    SpawnedProgram watcher(
        {.arguments = {bridgeProgram(), "--watch", std::to_string(::getpid()), "--", "/bin/sh",
                       "-c", "read line; echo \"$line $0\"", "two words"},
         .pipeInput = true,
         .pipeOutput = true});
    watcher.write("echoed\n");
    EXPECT_EQ(watcher.readLine(), "echoed two words");
    EXPECT_EQ(watcher.wait(), 0);
}

}  // namespace
}  // namespace tovin::test
