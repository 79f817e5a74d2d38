#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include <nlohmann/json.hpp>

#include "Support/LoopbackServer.h"
#include "Support/TempDir.h"
#include "TovinInfer/Managed/LlamaServer.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Process/ChildProcess.h"
#include "TovinPlatform/System/HostInfo.h"

namespace tovin {
namespace {

using test::LoopbackReply;
using test::LoopbackServer;

TEST(LlamaServerRulesTest, HealthFollowsTheThreePathsInOrder) {
    struct Case {
        std::string label;
        int ready, healthz, health;  // 0: not answered (404 from the server)
        bool healthy;
        std::size_t healthzAsked;
    };
    const std::vector<Case> cases{
        {"ready", 200, 500, 500, true, 0},           {"old engine", 404, 200, 500, true, 1},
        {"oldest engine", 404, 404, 200, true, 1},   {"loading", 503, 200, 200, false, 0},
        {"no health path", 404, 404, 404, false, 1},
    };
    const HttpClient loopback;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LoopbackServer engine;
        engine.reply("GET", "/health/ready", LoopbackReply::text("", c.ready));
        engine.reply("GET", "/healthz", LoopbackReply::text("", c.healthz));
        engine.reply("GET", "/health", LoopbackReply::text("", c.health));
        const LlamaServer::Endpoint endpoint{"http://127.0.0.1:" + std::to_string(engine.port()),
                                             "k9"};
        EXPECT_EQ(LlamaServer::healthy(endpoint, loopback), c.healthy);
        EXPECT_EQ(engine.requestsFor("/healthz").size(), c.healthzAsked);
        EXPECT_EQ(engine.requestsFor("/health/ready").at(0).headers.value("Authorization"),
                  "Bearer k9");
    }
    const int closed = LoopbackServer().port();  // nothing listens once it is gone
    EXPECT_FALSE(
        LlamaServer::healthy({"http://127.0.0.1:" + std::to_string(closed), "k"}, loopback));
}

TEST(LlamaServerRulesTest, FailureLinesOfTheEngine) {
    const auto outcome = [](std::string_view output) -> std::string {
        const auto failure = LlamaServer::startupFailure(output, "Qwen3.5-9B-GGUF");
        if (!failure) {
            return "none";
        }
        try {
            std::rethrow_exception(failure);
        } catch (const AssistantProblem& problem) {
            return problem.message();
        }
    };
    const std::string notDownloaded =
        "Qwen3.5-9B-GGUF isn\u2019t fully downloaded. Download it again in Settings \u203a "
        "Assistant, or pick another.";
    // What llama-server writes for a missing file, a file cut short and one that is not a model.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "none"},
        {"main: loading model\nsrv    load_model: failed to load model, '/m/x.gguf'\n",
         notDownloaded},
        {"gguf_init_from_file: failed to open GGUF file '/m/x.gguf'\n", notDownloaded},
        {"llama_model_load: error loading model: tensor data is not within the file bounds\n",
         notDownloaded},
        {"main: server is listening on http://127.0.0.1:8080\n", "none"},
    };
    for (const auto& [output, expected] : cases) {
        EXPECT_EQ(outcome(output), expected) << output;
    }
    for (const auto& [exit, killed] :
         std::vector<std::pair<std::optional<int>, bool>>{{137, true},
                                                          {-9, true},
                                                          {9, false},
                                                          {-15, false},
                                                          {0, false},
                                                          {std::nullopt, false}}) {
        EXPECT_EQ(LlamaServer::endedForMemory(exit), killed);
    }
}

TEST(LlamaServerRulesTest, FootprintSumsTheChildrenOfEveryThreadOnce) {
    const test::TempDir proc;
    const auto process = [&](int pid, int kilobytes,
                             const std::map<int, std::string>& childrenByThread) {
        std::filesystem::create_directories(proc / std::to_string(pid));
        std::ofstream(proc / std::to_string(pid) / "status")
            << "Name:\tx\nVmPeak:\t999 kB\nVmRSS:\t" << kilobytes << " kB\n";
        for (const auto& [thread, children] : childrenByThread) {
            const auto task = proc / std::to_string(pid) / "task" / std::to_string(thread);
            std::filesystem::create_directories(task);
            std::ofstream(task / "children") << children;
        }
    };
    process(10, 100, {{10, "11 12 "}, {13, "14"}});
    process(11, 5, {});
    process(12, 7, {{12, "10"}});  // a loop in a torn read must not count twice
    process(14, 1, {});
    EXPECT_EQ(LlamaServer::footprint(10, proc.path()), (100U + 5 + 7 + 1) * 1024);
    EXPECT_EQ(LlamaServer::footprint(99, proc.path()), 0U);
    EXPECT_GT(LlamaServer::footprint(::getpid()), 0U);
}

// A process standing in for an engine (or for a running copy of the app); `stubborn` ones
// ignore SIGTERM.
std::unique_ptr<ChildProcess> standIn(bool stubborn = false) {
    ChildProcess::Options options;
    options.executable = "/bin/sh";
    options.arguments = {
        "-c", std::string(stubborn ? "trap '' TERM; " : "") + "while :; do sleep 0.1; done"};
    return std::make_unique<ChildProcess>(std::move(options));
}

nlohmann::json launchRecord(pid_t pid, pid_t owner) {
    return {{"boot", host::bootId()},
            {"pid", pid},
            {"started", *host::processStartTime(pid)},
            {"owner", owner},
            {"ownerStarted", *host::processStartTime(owner)}};
}

std::optional<ProcessExit> endOf(ChildProcess& process) {
    return process.waitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(20));
}

// Two copies of Tovin, each with its own state folder: copy A has ended and left two engines
// behind (one that ignores the polite end); copy B is running with its engine. A's next start
// ends A's engines and nothing of B's, nor a process that now has an id A wrote down.
TEST(LlamaServerRulesTest, AStartEndsOnlyTheEnginesThisCopyLeftBehind) {
    const test::TempDir a;
    const test::TempDir b;
    const auto write = [](const std::filesystem::path& file, const nlohmann::json& records) {
        std::ofstream(file) << records.dump();
    };
    auto copyA = standIn();
    auto leftover = standIn();
    auto stubborn = standIn(true);
    auto unrelated = standIn();  // given an id A wrote down, in A's view
    nlohmann::json fromA = nlohmann::json::array({launchRecord(leftover->pid(), copyA->pid()),
                                                  launchRecord(stubborn->pid(), copyA->pid()),
                                                  launchRecord(unrelated->pid(), copyA->pid())});
    fromA[2]["started"] = fromA[2]["started"].get<std::uint64_t>() + 1;
    write(a / "Engines.json", fromA);
    copyA->signal(SIGKILL);
    copyA->wait();

    auto copyB = standIn();
    auto engineB = standIn();
    write(b / "Engines.json", nlohmann::json::array({launchRecord(engineB->pid(), copyB->pid())}));

    LlamaServer::stopLeftovers(a / "Engines.json", std::chrono::milliseconds(300));
    EXPECT_EQ(endOf(*leftover), ProcessExit::signalled(SIGTERM));
    EXPECT_EQ(endOf(*stubborn), ProcessExit::signalled(SIGKILL));
    EXPECT_TRUE(unrelated->running());
    EXPECT_TRUE(engineB->running());
    EXPECT_FALSE(std::filesystem::exists(a / "Engines.json"));

    // B's own start, while B's earlier run still goes on, keeps that run's engine and its
    // record; once that run has ended, its engine is a leftover like any other.
    LlamaServer::stopLeftovers(b / "Engines.json", std::chrono::milliseconds(300));
    EXPECT_TRUE(engineB->running());
    EXPECT_TRUE(std::filesystem::exists(b / "Engines.json"));
    copyB->signal(SIGKILL);
    copyB->wait();
    LlamaServer::stopLeftovers(b / "Engines.json", std::chrono::milliseconds(300));
    EXPECT_EQ(endOf(*engineB), ProcessExit::signalled(SIGTERM));

    unrelated->signal(SIGKILL);
    unrelated->wait();
}

// This run writes down what it launches and forgets it again; a damaged file is no record.
TEST(LlamaServerRulesTest, LaunchesAreWrittenDownAndForgotten) {
    const test::TempDir folder;
    const auto file = folder / "state" / "Engines.json";
    auto engine = standIn();
    LlamaServer::recordLaunch(engine->pid(), file);
    const auto records = nlohmann::json::parse(*files::readFile(file));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], launchRecord(engine->pid(), ::getpid()));
    LlamaServer::stopLeftovers(file, std::chrono::milliseconds(100));
    EXPECT_TRUE(engine->running());  // this run's own
    LlamaServer::forgetLaunch(engine->pid(), file);
    EXPECT_FALSE(std::filesystem::exists(file));

    std::ofstream(file) << "{not json";
    LlamaServer::stopLeftovers(file, std::chrono::milliseconds(100));
    EXPECT_TRUE(engine->running());
    engine->signal(SIGKILL);
    engine->wait();
}

}  // namespace
}  // namespace tovin
