#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>
#include "AssistantFixture.h"

#include "Support/LoopbackPort.h"
#include "Support/LoopbackServer.h"
#include "TovinApp/Assistant/AssistantSettingsModel.h"
#include "TovinPlatform/Http/HttpClient.h"

namespace tovin {
namespace {

using test::LoopbackReply;
using test::LoopbackServer;

constexpr const char* kOk = R"({"choices":[{"message":{"content":"OK"}}]})";

// The online services all answer at one loopback server (a custom server at its own address).
class AssistantChecksTest : public ::testing::Test {
  protected:
    AssistantChecksTest() {
        fixture.services.assistantClient = HttpClient::loopback(nullptr);
        fixture.services.onlineBase = [this](const AssistantSettings& settings) {
            if (settings.service == OnlineService::custom) {
                return settings.onlineBase();
            }
            return Url::parse(base);
        };
        base = server.url("/v1");
    }

    AssistantSettingsModel& model() {
        if (!model_) {
            model_ = std::make_unique<AssistantSettingsModel>(fixture.services);
        }
        return *model_;
    }

    // Tries the typed key against the service and waits for the outcome.
    CheckState check(OnlineService service, const std::string& key = "sk-test") {
        model().chooseService(service);
        model().setKeyDraft(key);
        model().runCheck();
        fixture.finishChecks();
        return model().check();
    }

    LoopbackServer server;
    std::string base;
    test::AssistantFixture fixture;
    std::unique_ptr<AssistantSettingsModel> model_;
};

TEST_F(AssistantChecksTest, RefusalsReadAsTheirSentences) {
    const struct {
        int status;
        OnlineService service;
        std::string shown;
    } cases[] = {
        {400, OnlineService::openRouter, "OpenRouter doesn\u2019t know this assistant"},
        {404, OnlineService::mistral, "Mistral doesn\u2019t know this assistant"},
        {401, OnlineService::openAI, "The key isn\u2019t valid"},
        {403, OnlineService::openAI, "The key isn\u2019t valid"},
        {402, OnlineService::deepSeek, "No credits left on DeepSeek"},
        {429, OnlineService::groq, "Too many requests, try again soon"},
        // A status without a sentence of its own is said with the service's words.
        {503, OnlineService::anthropic, "Anthropic said no (503): \u201cno\u201d"},
    };
    for (const auto& c : cases) {
        LoopbackServer refusing;
        refusing.reply("POST", "/v1/chat/completions",
                       LoopbackReply::json(R"({"error":"no"})", c.status));
        base = refusing.url("/v1");
        EXPECT_EQ(check(c.service), CheckState::failed(c.shown)) << c.status;
        EXPECT_EQ(c.shown.rfind(AssistantSettingsModel::reason(c.status, c.service), 0), 0U);
    }
}

TEST_F(AssistantChecksTest, AnAnswerWorksEvenWithoutUsableText) {
    server.reply("POST", "/v1/chat/completions", LoopbackReply::json(R"({"choices":[]})"));
    EXPECT_EQ(check(OnlineService::openAI), CheckState::works("Works"));
    const auto sent = server.requestsFor("/v1/chat/completions");
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].headers.value("Authorization"), "Bearer sk-test");
    EXPECT_NE(sent[0].body.find("Reply with the word OK."), std::string::npos);
}

TEST_F(AssistantChecksTest, ACustomServerWithoutAUsableAddressIsNeverAsked) {
    for (const std::string address : {"", "ftp://127.0.0.1/v1", "http://example.com/v1"}) {
        fixture.editAssistant([&](AssistantSettings& a) { a.customURL = address; });
        EXPECT_EQ(check(OnlineService::custom),
                  CheckState::failed("Add the server\u2019s address (https://\u2026)"))
            << address;
    }
    EXPECT_EQ(server.requestCount(), 0U);

    server.reply("POST", "/v1/chat/completions", LoopbackReply::json(kOk));
    fixture.editAssistant([&](AssistantSettings& a) { a.customURL = server.url("/v1/"); });
    EXPECT_EQ(check(OnlineService::custom), CheckState::works("Works"));
}

TEST_F(AssistantChecksTest, AClosedPortCannotBeReached) {
    const auto closed = test::LoopbackPort::refusing();
    base = closed.url("/v1");
    EXPECT_EQ(check(OnlineService::openRouter),
              CheckState::failed("Couldn\u2019t reach OpenRouter"));
}

// A server that takes the request and never answers, or starts and never ends: the check says so
// at its bound (the test's clock moved there by hand) and is stopped; its late end changes
// nothing.
TEST_F(AssistantChecksTest, AServerThatDoesNotAnswerIsSaidAtTheBound) {
    const auto silent = test::LoopbackPort::silent();
    LoopbackServer stalling;
    stalling.reply("POST", "/v1/chat/completions", LoopbackReply::stallAfter("{\"choices\":"));
    for (const std::string& address : {silent.url("/v1"), stalling.url("/v1")}) {
        SCOPED_TRACE(address);
        base = address;
        model().chooseService(OnlineService::openAI);
        model().setKeyDraft("sk-test");
        model().runCheck();
        ASSERT_EQ(fixture.jobs.size(), 1U);
        auto job = std::move(fixture.jobs.front());
        fixture.jobs.pop_front();
        std::thread trying(std::move(job));
        fixture.main->advance(AssistantSettingsModel::checkLimit - std::chrono::seconds(1));
        EXPECT_EQ(model().check().kind, CheckState::Kind::checking);
        fixture.main->advance(std::chrono::seconds(1));
        const CheckState said = CheckState::failed("OpenAI didn\u2019t answer within 20 seconds");
        EXPECT_EQ(model().check(), said);
        trying.join();  // the stop ends the try
        fixture.main->runReady();
        EXPECT_EQ(model().check(), said);
    }
}

// What the check saw, said by the try itself before its bound (made small here): nothing came
// back, the service took the request and sent no word, it wrote and never finished, or it refused
// with its own words.
TEST_F(AssistantChecksTest, TheCheckSaysWhatItSawWithinItsBound) {
    fixture.services.checkLimit = std::chrono::seconds(2);
    const auto silent = test::LoopbackPort::silent();
    LoopbackServer quiet;
    quiet.reply("POST", "/v1/chat/completions", LoopbackReply::keepAlivesOnly());
    LoopbackServer endless;
    endless.reply("POST", "/v1/chat/completions",
                  LoopbackReply::wordsForEver(std::chrono::milliseconds(20)));
    LoopbackServer refusing;
    refusing.reply("POST", "/v1/chat/completions",
                   LoopbackReply::json(R"({"error":{"message":"upstream overloaded"}})", 503));
    const struct {
        const char* name;
        std::string base;
        std::string said;
        bool atTheBound;
    } cases[] = {
        {"no answer", silent.url("/v1"), "OpenAI didn\u2019t answer within 1.8 seconds", true},
        {"no first word", quiet.url("/v1"),
         "OpenAI took the request but sent no word within 1.8 seconds", true},
        {"never ends", endless.url("/v1"),
         "OpenAI started answering but didn\u2019t finish within 1.8 seconds", true},
        {"an error", refusing.url("/v1"), "OpenAI said no (503): \u201cupstream overloaded\u201d",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        base = c.base;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(check(OnlineService::openAI), CheckState::failed(c.said));
        const auto took = std::chrono::steady_clock::now() - started;
        if (c.atTheBound) {
            EXPECT_GE(took, std::chrono::milliseconds(1800));
        }
        // Well inside the real check's bound however busy the machine.
        EXPECT_LT(took, AssistantSettingsModel::checkLimit);
        RecordProperty(
            std::string(c.name) + " ms",
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    }
    // Each was asked once: a silent service is not tried again within the check.
    EXPECT_EQ(quiet.requestCount(), 1U);
    EXPECT_EQ(endless.requestCount(), 1U);
}

TEST_F(AssistantChecksTest, AReplyThatIsNotHttpIsNotUnderstood) {
    server.reply("POST", "/v1/chat/completions", LoopbackReply::hangUpAfter("{\"cho"));
    const CheckState outcome = check(OnlineService::openAI);
    EXPECT_EQ(outcome.kind, CheckState::Kind::failed);
}

TEST_F(AssistantChecksTest, ATypedKeyIsTriedButNotSaved) {
    server.reply("POST", "/v1/chat/completions", LoopbackReply::json(kOk));
    EXPECT_EQ(check(OnlineService::groq, "gsk-typed"), CheckState::works("Works"));
    EXPECT_FALSE(fixture.keys.exists(OnlineService::groq));
    EXPECT_EQ(model().keyDraft(), "gsk-typed");
    EXPECT_EQ(server.requestsFor("/v1/chat/completions").at(0).headers.value("Authorization"),
              "Bearer gsk-typed");
}

TEST_F(AssistantChecksTest, TheCheckThatEndsLastSetsTheStatus) {
    model().chooseService(OnlineService::openAI);
    LoopbackServer first;
    first.reply("POST", "/v1/chat/completions", LoopbackReply::json("{}", 401));
    LoopbackServer second;
    second.reply("POST", "/v1/chat/completions", LoopbackReply::json(kOk));

    base = first.url("/v1");
    model().setKeyDraft("sk-1");
    model().runCheck();
    base = second.url("/v1");
    model().saveKey();  // starts a second check while the first has not ended
    ASSERT_EQ(fixture.jobs.size(), 2U);

    // The later one ends first; the earlier one ends last and wins.
    auto earlier = std::move(fixture.jobs.front());
    fixture.jobs.pop_front();
    fixture.finishChecks();
    EXPECT_EQ(model().check(), CheckState::works("Works"));
    earlier();
    fixture.main->runReady();
    EXPECT_EQ(model().check(), CheckState::failed("The key isn\u2019t valid"));
}

TEST_F(AssistantChecksTest, AnOutcomeAfterThePageClosedDoesNothing) {
    server.reply("POST", "/v1/chat/completions", LoopbackReply::json(kOk));
    model().chooseService(OnlineService::openAI);
    model().setKeyDraft("sk");
    model().runCheck();
    model_.reset();
    fixture.finishChecks();
    EXPECT_EQ(server.requestCount(), 1U);
}

}  // namespace
}  // namespace tovin
