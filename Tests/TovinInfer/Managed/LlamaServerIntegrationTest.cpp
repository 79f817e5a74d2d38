#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Support/Deadline.h"
#include "TovinCore/Engine/Streaming.h"
#include "TovinInfer/Engine/LlamaEngine.h"
#include "TovinInfer/Managed/LlamaServer.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Concurrency/SystemClock.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The stand-in engine's own folder (its HOME): behaviour in, launches and requests out.
class ManagedServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::remove_all(home());
        fs::create_directories(home());
    }
    void TearDown() override { fs::remove_all(logs); }

    static fs::path home() { return LlamaEngine::home(); }

    void behave(const std::string& lines) { std::ofstream(home() / "behaviour") << lines; }

    std::vector<nlohmann::json> launches() const {
        std::vector<nlohmann::json> list;
        std::ifstream in(home() / "launches");
        for (std::string line; std::getline(in, line);) {
            list.push_back(nlohmann::json::parse(line));
        }
        return list;
    }

    LlamaServer::Config config(bool bridged = false) {
        LlamaServer::Config settings;
        settings.environment = [this](const std::string& name) -> std::optional<std::string> {
            if (name == LlamaEngine::programVariable) {
                return std::string(TOVIN_STAND_IN_ENGINE);
            }
            if (name == LlamaEngine::logVariable && log) {
                return log->string();
            }
            return std::nullopt;
        };
        settings.bridge = [bridged] {
            return bridged ? fs::path(TOVIN_BRIDGE) : fs::path("/nonexistent/tovin-bridge");
        };
        return settings;
    }

    // Waits, within a generous real-time bound, until `done` holds.
    static bool eventually(const std::function<bool()>& done) {
        for (int i = 0; i < 3000 && !done(); ++i) {
            std::this_thread::sleep_for(5ms);
        }
        return done();
    }

    std::optional<fs::path> log;
    fs::path logs = LlamaEngine::folder() / "logs";
    const fs::path modelA = "/models/Alpha-4bit";
    const fs::path modelB = "/models/Beta-4bit";
};

std::string problemOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const AssistantProblem& problem) {
        return problem.message();
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
    return "no error";
}

TEST_F(ManagedServerTest, CallersShareOneStartAndAnotherModelReplacesTheServer) {
    behave("* late-ms 700\n");
    LlamaServer server(config());
    auto first = std::async(std::launch::async, [&] { return server.ensure(modelA, 30s); });
    auto second = std::async(std::launch::async, [&] { return server.ensure(modelA, 30s); });
    ASSERT_TRUE(eventually([&] { return fs::exists(home() / "launches"); }));
    // B arrives while A is still starting: it waits for A's start, then replaces A.
    auto other = std::async(std::launch::async, [&] { return server.ensure(modelB, 30s); });
    const auto a1 = first.get();
    const auto a2 = second.get();
    const auto b = other.get();
    EXPECT_EQ(a1, a2);
    EXPECT_NE(a1.key, b.key);
    ASSERT_EQ(launches().size(), 2u);
    EXPECT_EQ(launches()[0]["arguments"][1], modelA.string());
    EXPECT_EQ(launches()[1]["arguments"][1], modelB.string());
    const pid_t old = launches()[0]["pid"].get<pid_t>();
    EXPECT_TRUE(eventually([&] { return ::kill(old, 0) != 0; })) << "A was not stopped";

    // The launch's terms: its key in its environment and not among its arguments, its whole
    // environment, nothing of the app's inherited.
    const auto environment = launches()[1]["environment"];
    EXPECT_EQ(environment["LLAMA_API_KEY"], b.key);
    EXPECT_EQ(environment["HOME"], home().string());
    EXPECT_FALSE(environment.contains("XDG_DATA_HOME"));
    EXPECT_EQ(launches()[1]["arguments"].dump().find(b.key), std::string::npos);

    // Serving: the same endpoint without a launch; once it died, a new launch.
    EXPECT_EQ(server.ensure(modelB, 30s), b);
    EXPECT_EQ(launches().size(), 2u);
    EXPECT_GT(server.memoryInUse().value_or(0), 0u);
    const pid_t serving = launches()[1]["pid"].get<pid_t>();
    ::kill(serving, SIGKILL);
    ASSERT_TRUE(eventually([&] { return server.lastExit() == -9; }));
    EXPECT_TRUE(server.endedForMemory());
    EXPECT_EQ(server.memoryInUse(), std::nullopt);
    const auto again = server.ensure(modelB, 30s);
    EXPECT_NE(again, b);
    EXPECT_EQ(launches().size(), 3u);
    EXPECT_EQ(server.lastExit(), std::nullopt);

    // Another window for the same model is another launch.
    EXPECT_NE(server.ensure(modelB, 30s, {}, 16384), again);
    ASSERT_EQ(launches().size(), 4u);
    EXPECT_EQ(launches()[3]["arguments"][9], "16384");
}

TEST_F(ManagedServerTest, HealthComesFromTheOlderPathsAndWaitsForReady) {
    behave("* no-ready\n");
    LlamaServer server(config());
    EXPECT_NO_THROW(server.ensure(modelA, 30s));

    // A server that never becomes ready within the wait fails with the general sentence and is
    // stopped.
    behave("* late-ms 60000\n");
    LlamaServer slow(config());
    EXPECT_EQ(problemOf([&] { slow.ensure(modelB, 1500ms); }), LlamaServer::couldNotStartProblem);
    const pid_t pid = launches().back()["pid"].get<pid_t>();
    EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0; }));
}

TEST_F(ManagedServerTest, FailuresOfTheStartSpeakPlainly) {
    // Killed by signal 9 during the start: out of memory, run directly (-9) or through the
    // bridge (137).
    for (const bool bridged : {false, true}) {
        SCOPED_TRACE(bridged ? "bridged" : "direct");
        SetUp();
        behave("* kill-at-start\n");
        LlamaServer server(config(bridged));
        EXPECT_EQ(problemOf([&] { server.ensure(modelA, 30s); }),
                  LlamaServer::outOfMemory().message());
        EXPECT_TRUE(eventually([&] { return server.endedForMemory(); }));
        EXPECT_EQ(server.lastExit(), bridged ? 137 : -9);
    }

    SetUp();
    behave("* fail srv    load_model: failed to load model, '/models/Alpha-4bit'\n");
    LlamaServer missing(config());
    EXPECT_EQ(problemOf([&] { missing.ensure(modelA, 30s); }),
              "Alpha-4bit isn\u2019t fully downloaded. Download it again in Settings \u203a "
              "Assistant, or pick another.");

    LlamaServer::Config settings = config();
    settings.environment = [](const std::string&) { return std::nullopt; };
    // No engine beside the test program and no override.
    LlamaServer uninstalled(std::move(settings));
    EXPECT_EQ(problemOf([&] { uninstalled.ensure(modelA, 30s); }),
              LlamaServer::notInstalledProblem);
}

TEST_F(ManagedServerTest, TheLogIsPrivateAndAFolderThatIsMissingMeansNoLog) {
    fs::create_directories(logs);
    log = logs / "engine.log";
    std::ofstream(*log) << "old run";
    ::chmod(log->c_str(), 0644);
    behave("* fail main: unknown argument\n");
    LlamaServer server(config());
    EXPECT_EQ(problemOf([&] { server.ensure(modelA, 30s); }), LlamaServer::couldNotStartProblem);
    struct stat status {};
    ASSERT_EQ(::stat(log->c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    std::ifstream in(*log);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "starting\nmain: unknown argument\n");

    log = logs / "missing" / "engine.log";
    behave("");
    EXPECT_NO_THROW(server.ensure(modelA, 30s));
    EXPECT_FALSE(fs::exists(*log));
}

// The end of the process stopped at the head of a start may be recorded only after the next
// launch began: it must not read as the end of the new server.
TEST_F(ManagedServerTest, ALateEndOfTheOldServerIsNotTheNewOnes) {
    behave("1 linger-ms 1500\n");
    LlamaServer server(config());
    const auto first = server.ensure(modelA, 30s);
    ::kill(launches()[0]["pid"].get<pid_t>(), SIGKILL);
    ASSERT_TRUE(eventually([&] { return !server.memoryInUse(); }));
    const auto second = server.ensure(modelA, 30s);
    EXPECT_NE(first, second);
    ASSERT_TRUE(eventually([&] { return fs::exists(home() / "lingered-1"); }));
    std::this_thread::sleep_for(200ms);  // lets the old end's handler run
    EXPECT_EQ(server.lastExit(), std::nullopt);
    EXPECT_FALSE(server.endedForMemory());

    // Stopping an old launch's endpoint leaves the new server alone.
    EXPECT_FALSE(server.stop(first));
    EXPECT_EQ(server.ensure(modelA, 30s), second);
    EXPECT_TRUE(server.stop(second));
    EXPECT_EQ(server.memoryInUse(), std::nullopt);
}

// A launch writes down its processes, the bridge and the engine under it, for the app's next
// start, and forgets them when they have ended.
TEST_F(ManagedServerTest, ALaunchIsWrittenDownUntilItEnds) {
    behave("");
    LlamaServer server(config(true));
    server.ensure(modelA, 30s);
    const auto recorded = [] {
        std::set<pid_t> pids;
        std::ifstream in(LlamaServer::launchesFile());
        if (in) {
            for (const auto& record : nlohmann::json::parse(in)) {
                EXPECT_EQ(record["owner"], ::getpid());
                pids.insert(record["pid"].get<pid_t>());
            }
        }
        return pids;
    };
    const auto pids = recorded();
    EXPECT_EQ(pids.size(), 2u);
    EXPECT_TRUE(pids.contains(launches().at(0)["pid"].get<pid_t>()));
    server.stopAndWait();
    EXPECT_TRUE(eventually([&] { return recorded().empty(); }));
}

TEST_F(ManagedServerTest, ACancelledWaitLeavesTheStartToTheOthers) {
    behave("* late-ms 800\n");
    LlamaServer server(config());
    std::stop_source leaving;
    auto staying = std::async(std::launch::async, [&] { return server.ensure(modelA, 30s); });
    auto left = std::async(std::launch::async,
                           [&] { return server.ensure(modelA, 30s, leaving.get_token()); });
    ASSERT_TRUE(eventually([&] { return fs::exists(home() / "launches"); }));
    leaving.request_stop();
    EXPECT_THROW(left.get(), Cancelled);
    EXPECT_NO_THROW(staying.get());
    EXPECT_EQ(launches().size(), 1u);
}

TEST_F(ManagedServerTest, TheIdleStopComesAfterTheLastEnd) {
    ManualClock clock;
    LlamaServer::Config settings = config();
    settings.clock = &clock;
    LlamaServer server(std::move(settings));
    // The start polls on the clock too: move it while the start sleeps (the wait is long, as
    // the clock runs far ahead of the engine's real start).
    auto started = std::async(std::launch::async, [&] { return server.ensure(modelA, 24h); });
    while (started.wait_for(1ms) != std::future_status::ready) {
        if (clock.sleepers() > 0) {
            clock.advance(500ms);
        }
    }
    started.get();
    const auto running = [&] { return server.memoryInUse().has_value(); };

    server.begin();
    clock.advance(400s);  // a request in progress: no idle stop
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(running());
    server.end();
    server.end();  // without a begin: the count stays at 0
    clock.advance(299s);
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(running());
    server.begin();  // cancels the countdown
    clock.advance(10s);
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(running());
    server.end();
    clock.advance(299s);
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(running());
    clock.advance(1s);
    EXPECT_TRUE(eventually([&] { return !running(); }));
}

// Eight processors whose readings move on by ten seconds each time they are read, with the other
// programs keeping `busy` of them busy meanwhile.
struct FakeProcessors {
    std::mutex mutex;
    double busy = 0;
    EngineThreads::CpuTimes times{.total = 0, .idle = 0, .processors = 8};

    LlamaServer::Config into(LlamaServer::Config config) {
        config.cores = 8;
        config.cpuTimes = [this]() -> std::optional<EngineThreads::CpuTimes> {
            std::lock_guard guard(mutex);
            const std::uint64_t ticks = 8 * 1000;
            times.total += ticks;
            times.idle += static_cast<std::uint64_t>(ticks * (8 - busy) / 8);
            return times;
        };
        return config;
    }
    void set(double processors) {
        std::lock_guard guard(mutex);
        busy = processors;
    }
};

std::string threadsOf(const nlohmann::json& launch) {
    const auto& arguments = launch["arguments"];
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "--threads") {
            return arguments[i + 1];
        }
    }
    return "none";
}

// A launch takes the cores the other programs leave free; a busy spell that found them taken
// and the engine slowed starts it again with fewer, once nobody is in the middle of a request.
// An engine still writing at half its best speed, or one whose threads the person set, is left
// alone, and the threads never go up within a launch.
TEST_F(ManagedServerTest, TheThreadsFollowWhatTheOtherProgramsLeave) {
    FakeProcessors processors;
    LlamaServer server(processors.into(config()));
    const auto quiet = server.ensure(modelA, 30s);
    ASSERT_EQ(launches().size(), 1u);
    EXPECT_EQ(threadsOf(launches()[0]), "7");
    EXPECT_EQ(server.threads(), 7);

    const auto turn = [&](const LlamaServer::Endpoint& launch, double busy, double speed) {
        processors.set(busy);
        server.begin();
        server.wrote(launch, speed);
        server.end();
    };
    // Fast, then a build beside it that the engine still outruns at half its speed: kept.
    turn(quiet, 0, 40);
    turn(quiet, 6, 25);
    EXPECT_EQ(server.ensure(modelA, 30s), quiet);
    // Slowed to a crawl with the cores taken, while another caller's request is in progress:
    // that request keeps its engine; the next start after it has fewer threads.
    turn(quiet, 6, 0.2);
    server.begin();
    EXPECT_EQ(server.ensure(modelA, 30s), quiet);
    server.end();
    const auto busy = server.ensure(modelA, 30s);
    EXPECT_NE(busy, quiet);
    ASSERT_EQ(launches().size(), 2u);
    EXPECT_EQ(threadsOf(launches()[1]), "1");

    // The build is over: the threads go up at the next launch, not within this one.
    turn(busy, 0, 900);
    EXPECT_EQ(server.ensure(modelA, 30s), busy);
    server.stop();
    processors.set(0);
    server.ensure(modelA, 30s);
    ASSERT_EQ(launches().size(), 3u);
    EXPECT_EQ(threadsOf(launches()[2]), "7");

    // Half the processors busy at the start: half the cores, less one.
    server.stop();
    processors.set(4);
    server.ensure(modelB, 30s);
    EXPECT_EQ(threadsOf(launches().back()), "3");

    // Threads that were set stay as they were set.
    LlamaServer::Config fixed = processors.into(config());
    fixed.threads = 5;
    LlamaServer own(std::move(fixed));
    processors.set(8);
    const auto set = own.ensure(modelA, 30s);
    EXPECT_EQ(threadsOf(launches().back()), "5");
    own.begin();
    own.wrote(set, 0.1);
    own.end();
    EXPECT_EQ(own.ensure(modelA, 30s), set);
}

}  // namespace
}  // namespace tovin
