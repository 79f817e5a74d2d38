#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "Support/RecordedTrace.h"
#include "TovinCore/Engine/InferenceEngine.h"
#include "TovinCore/Models/LocalModels.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinVoice/Dictation/DictationCleanup.h"
#include "TovinVoice/Dictation/DictationTidier.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An engine whose answer the test writes; it records what it was asked.
class TidierFakeEngine final : public InferenceEngine {
  public:
    using Answer = std::function<std::string(std::stop_token)>;
    explicit TidierFakeEngine(Answer answer) : answer_(std::move(answer)) {}

    std::string generate(const std::vector<ChatTurn>& turns, bool large, int maxTokens,
                         std::stop_token stop) override {
        {
            std::lock_guard guard(mutex);
            calls.push_back(turns);
            tokens.push_back(maxTokens);
        }
        return answer_(stop);
    }

    std::mutex mutex;
    std::vector<std::vector<ChatTurn>> calls;
    std::vector<int> tokens;

  private:
    Answer answer_;
};

class DictationTidierTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* id : {"qwen3-4b-2507", "qwen3.5-9b"}) {
            fs::remove_all(LocalModels::named(id)->location());
        }
    }
    static void download(std::string_view id) {
        const auto model = LocalModels::named(id);
        fs::create_directories(model->location());
        std::ofstream(model->location() / *model->file) << "GGUF";
    }
    static AssistantSettings ownModel(std::string id) {
        AssistantSettings settings;
        settings.provider = AssistantSettings::Provider::local;
        settings.local = LocalAssistant::make(LocalAssistant::App::tovin, std::nullopt, id);
        return settings;
    }

    // Tidies on another thread with the fake engine; the test moves the clock.
    std::future<std::string> tidyLater(std::string text, std::shared_ptr<TidierFakeEngine> engine,
                                       AssistantSettings settings = {}) {
        return std::async(std::launch::async, [this, text, engine, settings] {
            DictationTidier::Options options;
            options.clock = &clock;
            options.locale = "en_US";
            options.engine = [engine, this](const LocalModel& model) {
                std::lock_guard guard(mutex);
                asked.push_back(model.id);
                return engine;
            };
            return DictationTidier::tidy(text, settings, options);
        });
    }

    ManualClock clock;
    test::RecordedTrace trace;
    std::mutex mutex;
    std::vector<std::string> asked;
    const std::string heard = "um so send the report to anna";
};

TEST_F(DictationTidierTest, TheHelperIsThePersonsOwnModelThenTheDedicatedOne) {
    EXPECT_EQ(DictationTidier::helper(ownModel("qwen3.5-9b")), std::nullopt);
    download("qwen3-4b-2507");
    EXPECT_EQ(DictationTidier::helper(AssistantSettings{})->id, "qwen3-4b-2507");
    EXPECT_EQ(DictationTidier::helper(ownModel("qwen3.5-9b"))->id, "qwen3-4b-2507");
    download("qwen3.5-9b");
    EXPECT_EQ(DictationTidier::helper(ownModel("qwen3.5-9b"))->id, "qwen3.5-9b");
    // Another app's server, or an online assistant, never tidies.
    AssistantSettings ollama = ownModel("qwen3.5-9b");
    ollama.local.app = LocalAssistant::App::ollama;
    EXPECT_EQ(DictationTidier::helper(ollama)->id, "qwen3-4b-2507");
}

TEST_F(DictationTidierTest, TheModelsCleanUpReplacesTheRules) {
    download("qwen3-4b-2507");
    auto engine = std::make_shared<TidierFakeEngine>(
        [](std::stop_token) { return "Send the report to Anna."; });
    EXPECT_EQ(tidyLater(heard, engine).get(), "Send the report to Anna.");
    const std::string rules = DictationCleanup::tidy(heard);
    ASSERT_EQ(engine->calls.size(), 1u);
    EXPECT_EQ(engine->tokens[0], static_cast<int>(rules.size() / 2 + 96));
    ASSERT_EQ(engine->calls[0].size(), 2u);
    EXPECT_EQ(engine->calls[0][0].role, ChatTurn::Role::system);
    EXPECT_NE(engine->calls[0][0].content.find("English"), std::string::npos);
    EXPECT_EQ(engine->calls[0][1].role, ChatTurn::Role::user);
    const auto events = trace.events("dictation.tidy");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["heard"], heard);
    EXPECT_EQ(events[0]["rules"], rules);
    EXPECT_EQ(events[0]["helper"], "qwen3-4b-2507");
    EXPECT_EQ(events[0]["reply"], "Send the report to Anna.");
    EXPECT_EQ(events[0]["result"], "Send the report to Anna.");
    EXPECT_EQ(events[0]["ms"], 0);
}

TEST_F(DictationTidierTest, TheRulesStandWithoutAModelOrForShortText) {
    auto engine = std::make_shared<TidierFakeEngine>([](std::stop_token) { return "x"; });
    // No model downloaded.
    EXPECT_EQ(tidyLater(heard, engine).get(), DictationCleanup::tidy(heard));
    download("qwen3-4b-2507");
    for (const std::string text : {"", "um stop", "open mail"}) {
        EXPECT_EQ(tidyLater(text, engine).get(), DictationCleanup::tidy(text)) << text;
    }
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(trace.events("dictation.tidy").empty());
}

TEST_F(DictationTidierTest, ALateOrFailingOrRejectedReplyLeavesTheRules) {
    download("qwen3-4b-2507");
    const std::string rules = DictationCleanup::tidy(heard);

    // Answers only when stopped, after the limit: the rules, and no reply in the trace.
    std::promise<void> stopped;
    auto late = std::make_shared<TidierFakeEngine>([&](std::stop_token stop) {
        clock.sleepUntil(Clock::TimePoint::max(), stop);
        stopped.set_value();
        return std::string("Too late.");
    });
    auto waiting = tidyLater(heard, late);
    clock.waitForSleepers(2);
    clock.advance(5999ms);
    EXPECT_EQ(waiting.wait_for(20ms), std::future_status::timeout);
    clock.advance(1ms);
    EXPECT_EQ(waiting.get(), rules);
    stopped.get_future().wait();  // the loser was stopped
    auto events = trace.events("dictation.tidy");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0]["reply"].is_null());
    EXPECT_EQ(events[0]["ms"], 6000);

    // Fails after 1 s: the rules at 1 s, not 6.
    auto failing = std::make_shared<TidierFakeEngine>([&](std::stop_token stop) -> std::string {
        clock.sleepFor(1s, stop);
        throw std::runtime_error("engine gone");
    });
    auto failed = tidyLater(heard, failing);
    clock.waitForSleepers(2);
    clock.advance(1s);
    EXPECT_EQ(failed.get(), rules);
    events = trace.events("dictation.tidy");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[1]["reply"].is_null());
    EXPECT_EQ(events[1]["ms"], 1000);

    // A reply that parse rejects: the rules, with the reply kept in the trace.
    const std::string runaway(2000, 'x');
    auto rejected = std::make_shared<TidierFakeEngine>([&](std::stop_token) { return runaway; });
    EXPECT_EQ(tidyLater(heard, rejected).get(), rules);
    events = trace.events("dictation.tidy");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2]["reply"], runaway);
    EXPECT_EQ(events[2]["result"], rules);
}

TEST_F(DictationTidierTest, WarmUpSaysHiForOneToken) {
    auto engine = std::make_shared<TidierFakeEngine>(
        [](std::stop_token) -> std::string { throw std::runtime_error("not loaded"); });
    DictationTidier::Options options;
    options.engine = [engine](const LocalModel&) { return engine; };
    DictationTidier::warmUp(AssistantSettings{}, options);
    EXPECT_TRUE(engine->calls.empty());  // nothing downloaded
    download("qwen3-4b-2507");
    DictationTidier::warmUp(AssistantSettings{}, options);
    ASSERT_EQ(engine->calls.size(), 1u);
    EXPECT_EQ(engine->calls[0], (std::vector<ChatTurn>{{ChatTurn::Role::user, "Hi"}}));
    EXPECT_EQ(engine->tokens[0], 1);
}

TEST(DictationTidierLanguage, NamesTheSpokenLanguageInEnglish) {
    EXPECT_EQ(DictationTidier::languageName("it_CH"), "Italian");
    EXPECT_EQ(DictationTidier::languageName("de"), "German");
    EXPECT_EQ(DictationTidier::languageName(""), "English");
    EXPECT_EQ(DictationTidier::languageName("qq"), "English");
}

}  // namespace
}  // namespace tovin
