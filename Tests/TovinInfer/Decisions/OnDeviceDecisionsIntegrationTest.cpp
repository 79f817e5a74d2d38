#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>

#include "Support/LoopbackServer.h"
#include "Support/TempDir.h"
#include "TovinCore/Engine/InferenceError.h"
#include "TovinCore/Models/AssistantProblem.h"
#include "TovinInfer/Decisions/DevareRuvFinder.h"
#include "TovinInfer/Decisions/ManagedDecisionEngine.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Http/HttpClient.h"

namespace tovin {
namespace {

using test::LoopbackReply;
using test::LoopbackServer;

// SHA-256 of "abc".
constexpr const char* abcDigest =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

void writeWeights(const std::filesystem::path& folder, std::string_view bytes) {
    std::ofstream(folder / "model.safetensors", std::ios::binary) << bytes;
}

class OnDeviceDecisionsTest : public ::testing::Test {
  protected:
    ManagedDecisionEngine makeEngine(std::string digest) {
        return ManagedDecisionEngine(
            folder.path(), std::move(digest),
            [this](const std::filesystem::path& model, std::chrono::seconds wait, std::stop_token) {
                ++ensured;
                EXPECT_EQ(model, folder.path());
                EXPECT_EQ(wait, std::chrono::seconds(120));
                return LlamaServer::Endpoint{server.url(""), "k1"};
            },
            session);
    }

    test::TempDir folder;
    LoopbackServer server;
    std::atomic<int> ensured{0};
    std::shared_ptr<const HttpClient> session = std::make_shared<HttpClient>();
};

TEST_F(OnDeviceDecisionsTest, AskedWithTheKeyAndTheStateAsOneFieldWithoutKeepAlive) {
    writeWeights(folder.path(), "abc");
    server.reply("POST", "/v1/devareruv",
                 LoopbackReply::json(R"({"answers":{"q":{"choice":"go","confidence":0.5}}})"));
    auto engine = makeEngine(abcDigest);
    const auto answers = engine.decide(
        "page", {{"q", DecisionQuestion::Choice{"Pick", {{"go", "g"}, {"back", "b"}}}}}, {});
    EXPECT_EQ(answers, (DecisionAnswers{{"q", DecisionAnswer::Choice{"go", 0.5}}}));
    const auto sent = server.requestsFor("/v1/devareruv").at(0);
    EXPECT_EQ(sent.headers.value("Authorization"), "Bearer k1");
    EXPECT_EQ(sent.body, R"({"model":"oska-rl-agent","questions":{"q":{"criteria":{"back":"b",)"
                         R"("go":"g"},"instructions":"Pick","type":"choice"}},)"
                         R"("state":{"state":"page"}})");

    for (const int status : {401, 500}) {
        server.reply("POST", "/v1/devareruv", LoopbackReply::json(R"({"answers":{}})", status));
        try {
            engine.decide("page", {}, {});
            FAIL() << "expected badReply for " << status;
        } catch (const InferenceError& error) {
            EXPECT_EQ(error, InferenceError::badReply());
        }
    }
    server.reply("POST", "/v1/devareruv", LoopbackReply::json(R"({"answers":{}})"));
    EXPECT_TRUE(engine.decide("page", {}, {}).empty());
}

TEST_F(OnDeviceDecisionsTest, WrongWeightsFailEveryCallWithoutReachingTheServer) {
    writeWeights(folder.path(), "abd");
    auto engine = makeEngine(abcDigest);
    for (int call = 0; call < 2; ++call) {
        try {
            engine.decide("page", {}, {});
            FAIL() << "expected the mismatch";
        } catch (const AssistantProblem& problem) {
            EXPECT_EQ(problem.message(),
                      "Devare Ruv's files don't match the published ones. Remove and download "
                      "them again in Settings \u203a Browser.");
        }
    }
    EXPECT_EQ(ensured, 0);
    EXPECT_EQ(server.requestCount(), 0U);
}

TEST_F(OnDeviceDecisionsTest, MissingWeightsFailUntilPlacedAndAPassedCheckIsKept) {
    server.reply("POST", "/v1/devareruv", LoopbackReply::json(R"({"answers":{}})"));
    auto engine = makeEngine(abcDigest);
    EXPECT_THROW(engine.decide("page", {}, {}), std::filesystem::filesystem_error);
    EXPECT_EQ(ensured, 0);
    writeWeights(folder.path(), "abc");
    EXPECT_NO_THROW(engine.decide("page", {}, {}));
    writeWeights(folder.path(), "changed");
    EXPECT_NO_THROW(engine.decide("page", {}, {}));
    EXPECT_EQ(server.requestCount(), 2U);
}

TEST(WeightDigestTest, ReadsAcrossChunksLikeOneWhole) {
    const test::TempDir folder;
    const auto file = folder / "weights";
    {
        // Two whole chunks and a tail: each byte is its offset's low byte, so a chunk dropped or
        // repeated changes the digest.
        std::ofstream out(file, std::ios::binary);
        for (std::size_t i = 0; i < 2 * ManagedDecisionEngine::readChunk + 3; ++i) {
            out.put(static_cast<char>(i & 0xff));
        }
    }
    EXPECT_EQ(ManagedDecisionEngine::sha256(file),
              "18a38005f8d075ef78597b4e16417c65ec9a823be88f9a7af1a69ea8bda9bb8e");
    writeWeights(folder.path(), "");
    EXPECT_EQ(ManagedDecisionEngine::sha256(folder / "model.safetensors"),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

class FinderTest : public ::testing::Test {
  protected:
    DevareRuvFinder makeFinder(std::function<bool()> available = {}) {
        DevareRuvFinder::Config config;
        config.ollama = *Url::parse(ollama.url(""));
        config.session = std::make_shared<HttpClient>();
        config.clock = &clock;
        config.nativeAvailable = std::move(available);
        config.makeNative = [this] {
            ++made;
            return std::make_shared<ManagedDecisionEngine>(
                "/nowhere", abcDigest,
                [](const std::filesystem::path&, std::chrono::seconds, std::stop_token) {
                    return LlamaServer::Endpoint{};
                },
                std::make_shared<HttpClient>());
        };
        return DevareRuvFinder(std::move(config));
    }

    LoopbackServer ollama;
    ManualClock clock;
    int made = 0;
};

TEST_F(FinderTest, AStatusIsKeptForAMinute) {
    auto finder = makeFinder();
    EXPECT_TRUE(std::holds_alternative<OllamaDevareRuv::NoOllama>(finder.status(false)));
    EXPECT_EQ(ollama.requestsFor("/api/version").size(), 1U);

    ollama.reply("GET", "/api/version", LoopbackReply::json(R"({"version":"0.40"})"));
    ollama.reply("GET", "/api/tags", LoopbackReply::json(R"({"models":[{"name":"nimble"}]})"));
    clock.advance(std::chrono::seconds(59));
    EXPECT_TRUE(std::holds_alternative<OllamaDevareRuv::NoOllama>(finder.status(false)));
    EXPECT_EQ(ollama.requestsFor("/api/version").size(), 1U);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(OllamaDevareRuv::engine(finder.status(false))->model(), "nimble");
    EXPECT_EQ(ollama.requestsFor("/api/version").size(), 2U);
    // A refresh always checks, and moves the minute.
    finder.status(true);
    clock.advance(std::chrono::seconds(59));
    finder.status(false);
    EXPECT_EQ(ollama.requestsFor("/api/version").size(), 3U);
}

TEST_F(FinderTest, TheOnDeviceEngineWinsAndIsMadeOnce) {
    ollama.reply("GET", "/api/version", LoopbackReply::json(R"({"version":"0.40"})"));
    ollama.reply("GET", "/api/tags", LoopbackReply::json(R"({"models":[{"name":"nimble"}]})"));
    bool available = true;
    auto finder = makeFinder([&available] { return available; });
    const auto first = finder.engine();
    ASSERT_NE(dynamic_cast<ManagedDecisionEngine*>(first.get()), nullptr);
    EXPECT_EQ(finder.engine(), first);
    EXPECT_EQ(ollama.requestCount(), 0U);

    // Without the model or the program, Ollama answers; when they come back, the kept engine.
    available = false;
    EXPECT_NE(dynamic_cast<OllamaDevareRuv*>(finder.engine().get()), nullptr);
    available = true;
    EXPECT_EQ(finder.engine(), first);
    EXPECT_EQ(made, 1);
}

TEST_F(FinderTest, NoEngineWithoutTheModelOrAReadyOllama) {
    ollama.reply("GET", "/api/version", LoopbackReply::json(R"({"version":"0.40"})"));
    ollama.reply("GET", "/api/tags", LoopbackReply::json(R"({"models":[]})"));
    auto finder = makeFinder([] { return false; });
    EXPECT_EQ(finder.engine(), nullptr);
    EXPECT_EQ(made, 0);
}

}  // namespace
}  // namespace tovin
