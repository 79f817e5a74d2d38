#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Support/LoopbackServer.h"
#include "TovinCore/Engine/InferenceError.h"
#include "TovinCore/Models/AssistantProblem.h"
#include "TovinInfer/Decisions/OllamaDevareRuv.h"
#include "TovinInfer/Decisions/OskaDecisionClient.h"
#include "TovinPlatform/Http/HttpClient.h"

namespace tovin {
namespace {

using test::LoopbackReply;
using test::LoopbackServer;

class DecisionEnginesTest : public ::testing::Test {
  protected:
    Url base() const { return *Url::parse(server.url("")); }

    LoopbackServer server;
    std::shared_ptr<const HttpClient> session = std::make_shared<HttpClient>();
};

TEST_F(DecisionEnginesTest, TheServiceIsAskedOnceForAllQuestions) {
    server.reply("POST", "/decide", LoopbackReply::json(R"({"answers":{"q":{"noul":0.9}}})"));
    OskaDecisionClient client(base(), session);
    EXPECT_EQ(client.decide("page", {{"q", DecisionQuestion::YesNo{"Done?"}}}, {}),
              (DecisionAnswers{{"q", DecisionAnswer::YesNo{0.9}}}));
    const auto sent = nlohmann::json::parse(server.requestsFor("/decide").at(0).body);
    EXPECT_EQ(sent,
              nlohmann::json::parse(
                  R"({"state":"page","questions":{"q":{"type":"noul","instructions":"Done?"}}})"));

    server.reply("POST", "/decide", LoopbackReply::json(R"({"answers":{}})", 500));
    try {
        client.decide("page", {}, {});
        FAIL() << "expected badReply";
    } catch (const InferenceError& error) {
        EXPECT_EQ(error, InferenceError::badReply());
    }
}

TEST_F(DecisionEnginesTest, OllamaIsAskedWithTheSortedBody) {
    server.reply("POST", "/v1/devareruv",
                 LoopbackReply::json(R"({"answers":{"q":{"choice":"go","confidence":0.5}}})"));
    OllamaDevareRuv engine(base(), "nimble", session);
    const auto answers =
        engine.decide("text", {{"q", DecisionQuestion::Choice{"Pick", {{"go", "g"}}}}}, {});
    EXPECT_EQ(answers, (DecisionAnswers{{"q", DecisionAnswer::Choice{"go", 0.5}}}));
    EXPECT_EQ(server.requestsFor("/v1/devareruv").at(0).body,
              R"({"keep_alive":"30m","model":"nimble","questions":{"q":{"criteria":{"go":"g"},)"
              R"("instructions":"Pick","type":"choice"}},"state":{"state":"text"}})");
    server.reply("POST", "/v1/devareruv", LoopbackReply::json("{}", 503));
    EXPECT_THROW(engine.decide("text", {}, {}), InferenceError);
}

TEST_F(DecisionEnginesTest, FindingTheModel) {
    struct Case {
        const char* version;  // nullptr: "api/version" answers 404
        const char* tags;
        std::string expected;  // model name, "old:<version>", "noOllama" or "noModel"
    };
    const std::vector<Case> cases{
        {"0.35", R"({"models":[{"name":"nimble:latest"}]})", "nimble"},
        {"1.0", R"({"models":[{"name":"var1:latest"},{"name":"nimble"}]})", "nimble"},
        {"0.35.1", R"({"models":[{"name":"var1:0.8b"},{"size":1}]})", "var1:0.8b"},
        {"0.35.0", R"({"models":[{"name":"nimble:q4"}]})", "noModel"},
        {"0.40", R"({"models":"none"})", "noModel"},
        {"0.34.9", R"({"models":[{"name":"nimble"}]})", "old:0.34.9"},
        {"0.4", R"({"models":[{"name":"nimble"}]})", "old:0.4"},
        {nullptr, R"({"models":[{"name":"nimble"}]})", "noOllama"},
    };
    for (const auto& c : cases) {
        LoopbackServer ollama;
        ollama.reply("GET", "/api/version",
                     c.version ? LoopbackReply::json(nlohmann::json{{"version", c.version}}.dump())
                               : LoopbackReply::json("{}", 404));
        ollama.reply("GET", "/api/tags", LoopbackReply::json(c.tags));
        const auto status = OllamaDevareRuv::find(*Url::parse(ollama.url("")), session);
        std::string got;
        if (const auto engine = OllamaDevareRuv::engine(status)) {
            got = engine->model();
        } else if (const auto* old = std::get_if<OllamaDevareRuv::OldOllama>(&status)) {
            got = "old:" + old->version;
        } else {
            got =
                std::holds_alternative<OllamaDevareRuv::NoOllama>(status) ? "noOllama" : "noModel";
        }
        EXPECT_EQ(got, c.expected) << (c.version ? c.version : "404");
    }
}

TEST_F(DecisionEnginesTest, PullingReportsProgressAndOllamasError) {
    server.reply("POST", "/api/pull",
                 LoopbackReply::text("{\"status\":\"pulling\",\"total\":0,\"completed\":0}\n"
                                     "not json\n"
                                     "{\"total\":200,\"completed\":50}\n"
                                     "{\"total\":200,\"completed\":200}"));
    std::vector<double> reports;
    OllamaDevareRuv::pull(
        "nimble", base(), [&](double share) { reports.push_back(share); }, session);
    EXPECT_EQ(reports, (std::vector<double>{0.25, 1.0, 1.0}));
    EXPECT_EQ(nlohmann::json::parse(server.requestsFor("/api/pull").at(0).body),
              (nlohmann::json{{"model", "nimble"}, {"stream", true}}));

    server.reply("POST", "/api/pull",
                 LoopbackReply::text("{\"total\":10,\"completed\":1}\n{\"error\":\"pull model "
                                     "manifest: file does not exist\"}\n"));
    reports.clear();
    try {
        OllamaDevareRuv::pull(
            "nimble", base(), [&](double share) { reports.push_back(share); }, session);
        FAIL() << "expected Ollama's error";
    } catch (const AssistantProblem& problem) {
        EXPECT_EQ(problem.message(), "pull model manifest: file does not exist");
    }
    EXPECT_EQ(reports, std::vector<double>{0.1});

    server.reply("POST", "/api/pull", LoopbackReply::text("", 500));
    EXPECT_THROW(OllamaDevareRuv::pull(
                     "nimble", base(), [](double) {}, session),
                 InferenceError);
}

}  // namespace
}  // namespace tovin
