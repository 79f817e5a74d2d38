#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "Support/LoopbackServer.h"
#include "Support/TempDir.h"
#include "TovinInfer/Managed/LlamaServer.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Process/ChildProcess.h"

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

TEST(LlamaServerRulesTest, LeftoversOfTheShippedEngineAreEndedAndNothingElse) {
    const test::TempDir home;
    const auto place = [&](const std::string& folder) {
        const auto program = home / folder / "libexec" / "llama-server";
        std::filesystem::create_directories(program.parent_path());
        std::ofstream(program) << "#!/bin/sh\nwhile :; do sleep 1; done\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        return program;
    };
    const auto engine = place("tovin(1).x");
    // Would match the pattern if "." and "()" were left unescaped.
    const auto lookalike = place("tovin1yx");
    const auto launch = [](const std::filesystem::path& program) {
        ChildProcess::Options options;
        options.executable = program;
        options.arguments = {"--port", "1"};
        return std::make_unique<ChildProcess>(std::move(options));
    };
    auto leftover = launch(engine);
    auto other = launch(lookalike);
    EXPECT_EQ(LlamaServer::leftoverPattern(engine).back(), ' ');

    LlamaServer::stopLeftovers(engine);
    const auto ended =
        leftover->waitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(20));
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(*ended, ProcessExit::signalled(SIGTERM));
    EXPECT_TRUE(other->running());
    other->signal(SIGKILL);
    other->wait();
}

}  // namespace
}  // namespace tovin
