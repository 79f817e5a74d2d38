#include "TovinCore/Reporting/UsageCounts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <memory>
#include <string>

#include "Support/Deadline.h"
#include "Support/LoopbackServer.h"
#include "TovinCore/Task/TovinTask.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/Channel.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/CaseMapping.h"

namespace tovin {
namespace {

using namespace std::chrono_literals;
using Value = UsageCounts::Value;
using Properties = UsageCounts::Properties;

constexpr std::int64_t startSeconds = 1741529002;  // 2025-03-09T14:03:22Z

// Usage counts with the switch on, both clocks in the test's hands and every batch caught.
class UsageCountsTest : public ::testing::Test {
  protected:
    UsageCountsTest() { UsageCounts::setOn(*defaults, true); }

    UsageCounts::Options options() {
        UsageCounts::Options made;
        made.defaults = defaults;
        made.clock = &clock;
        made.wallClock = [this] {
            return std::chrono::system_clock::time_point(
                std::chrono::milliseconds(wallMillis.load()));
        };
        made.version = "1.4.2";
        made.send = [this](const std::string& body, std::stop_token) { sent.send(body); };
        return made;
    }

    // The next batch sent, waiting for it.
    UsageCounts::Batch nextBatch() {
        const auto body = sent.receive(deadline.token());
        return decodeJsonText<UsageCounts::Batch>(*body);
    }

    void recordTasks(UsageCounts& counts, int n) {
        for (int i = 0; i < n; ++i) {
            counts.record("task", {{"steps", Value::int_(i)}}, true);
        }
    }

    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    ManualClock clock;
    std::atomic<std::int64_t> wallMillis{startSeconds * 1000 + 999};
    Channel<std::string> sent;
    Deadline deadline;
};

TEST_F(UsageCountsTest, NothingIsQueuedOrSentUnlessThePersonTurnedCountsOn) {
    MemoryUserDefaults fresh;
    EXPECT_FALSE(UsageCounts::isOn(fresh));
    EXPECT_EQ(UsageCounts::installID(fresh), std::nullopt);

    UsageCounts counts(options());
    counts.record("launch", {{"chip", Value::word("M3")}}, UsageCounts::isOn(fresh));
    EXPECT_TRUE(counts.queued().empty());
    counts.flush();
    clock.advance(10min);
    EXPECT_EQ(sent.tryReceive(), std::nullopt);
}

TEST_F(UsageCountsTest, KeepsOnlyKnownEventsAndTheirAllowedProperties) {
    UsageCounts counts(options());
    counts.record("launch",
                  {{"chip", Value::word("M3")},
                   {"serial", Value::word("C02XYZ")},
                   {"Memory_gb", Value::int_(16)}},
                  true);
    counts.record("crash", {{"chip", Value::word("M3")}}, true);
    EXPECT_EQ(counts.queued(), std::vector<UsageCounts::Event>(
                                   {{"launch", startSeconds, {{"chip", Value::word("M3")}}}}));
}

TEST_F(UsageCountsTest, ABatchGoesOut120SecondsAfterItsFirstEvent) {
    UsageCounts counts(options());
    counts.record("launch", {}, true);
    clock.advance(30s);
    recordTasks(counts, 23);  // 24 in all: below the batch size
    clock.advance(89s);
    EXPECT_EQ(sent.tryReceive(), std::nullopt);
    clock.advance(1s);
    const auto batch = nextBatch();
    EXPECT_EQ(batch.install, UsageCounts::installID(*defaults));
    EXPECT_EQ(batch.version, "1.4.2");
    ASSERT_EQ(batch.events.size(), 24u);
    EXPECT_EQ(batch.events[0].name, "launch");
    EXPECT_EQ(batch.events[23].props.at("steps"), Value::int_(22));
    EXPECT_TRUE(counts.queued().empty());
}

// A send may wait on the network for a minute; meanwhile the next batches form and go out on
// their own clocks.
TEST_F(UsageCountsTest, ASlowSendHoldsBackNeitherTheNextTimerNorTheNextFullBatch) {
    Channel<int> release;
    std::atomic<int> sends{0};
    auto made = options();
    made.send = [&](const std::string& body, std::stop_token stop) {
        const bool first = sends.fetch_add(1) == 0;
        sent.send(body);
        if (first) {
            try {
                release.receive(stop);  // the network is slow
            } catch (const Cancelled&) {
            }
        }
    };
    UsageCounts counts(std::move(made));

    counts.record("launch", {}, true);
    clock.advance(120s);
    EXPECT_EQ(nextBatch().events.size(), 1u);  // and its send now hangs

    counts.record("onboarding", {}, true);
    clock.advance(120s);
    EXPECT_EQ(nextBatch().events.at(0).name, "onboarding");

    recordTasks(counts, 25);
    EXPECT_EQ(nextBatch().events.size(), 25u);
    release.send(1);
}

TEST_F(UsageCountsTest, TheTwentyFifthEventSendsTheBatchAtOnceAndEndsItsWait) {
    UsageCounts counts(options());
    recordTasks(counts, 25);
    EXPECT_EQ(nextBatch().events.size(), 25u);

    // The next batch waits its own 120 seconds, not what was left of the first one's.
    clock.advance(10s);
    counts.record("launch", {}, true);
    clock.advance(115s);  // past the first batch's time
    counts.record("onboarding", {}, true);
    clock.advance(5s);
    const auto batch = nextBatch();
    ASSERT_EQ(batch.events.size(), 2u);
    EXPECT_EQ(batch.events[1].name, "onboarding");
}

TEST_F(UsageCountsTest, TurningCountsOffDropsTheQueue) {
    UsageCounts counts(options());
    recordTasks(counts, 3);
    UsageCounts::setOn(*defaults, false);
    counts.discard();
    EXPECT_TRUE(counts.queued().empty());
    clock.advance(5min);
    counts.flush();
    EXPECT_EQ(sent.tryReceive(), std::nullopt);
}

TEST_F(UsageCountsTest, WithoutAnInstallIdentifierTheEventsAreDropped) {
    defaults->remove(std::string(UsageCounts::installKey));
    auto noVersion = options();
    noVersion.version = std::nullopt;
    UsageCounts counts(std::move(noVersion));
    recordTasks(counts, 2);
    counts.flush();
    EXPECT_TRUE(counts.queued().empty());
    EXPECT_EQ(sent.tryReceive(), std::nullopt);

    UsageCounts::resetID(*defaults);
    recordTasks(counts, 1);
    counts.flush();
    EXPECT_EQ(nextBatch().version, "dev");
}

TEST_F(UsageCountsTest, TheIdentifierIsMadeOnceAndKeptWhenCountsGoOffAndOn) {
    MemoryUserDefaults fresh;
    UsageCounts::setOn(fresh, true);
    const auto id = UsageCounts::installID(fresh);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->size(), 36u);
    EXPECT_TRUE(Uuid::parse(*id));
    EXPECT_EQ(*id, text::lowercased(*id));
    UsageCounts::setOn(fresh, false);
    UsageCounts::setOn(fresh, true);
    EXPECT_EQ(UsageCounts::installID(fresh), id);
    UsageCounts::resetID(fresh);
    EXPECT_NE(UsageCounts::installID(fresh), id);
}

TEST(UsageCountsValueTest, SendsShortValues) {
    const std::vector<std::pair<Value, Json>> cases{
        {Value::double_(12.3456), 12.346},
        {Value::double_(0.0005), 0.001},
        {Value::double_(-0.0005), -0.001},
        {Value::double_(2), 2.0},
        {Value::int_(-7), -7},
        {Value::bool_(false), false},
        {Value::word(std::string(100, 'x')), std::string(64, 'x')},
        {Value::word(std::string(63, 'x') + "e\u0301zz"), std::string(63, 'x') + "e\u0301"},
    };
    for (const auto& [value, json] : cases) {
        EXPECT_EQ(encodeJson(value), json) << json;
    }
    EXPECT_THROW((void)encodeJson(Value::double_(std::numeric_limits<double>::infinity())),
                 EncodingError);
}

TEST(UsageCountsToolKindTest, MapsStepIcons) {
    EXPECT_EQ(UsageCounts::toolKind("magnifyingglass"), "search");
    EXPECT_EQ(UsageCounts::toolKind("doc.text.magnifyingglass"), "page");
    EXPECT_EQ(UsageCounts::toolKind("cursorarrow.click"), "browser");
    EXPECT_EQ(UsageCounts::toolKind("arrow.down.circle"), "files");
    EXPECT_EQ(UsageCounts::toolKind("puzzlepiece.extension"), "apps");
    EXPECT_EQ(UsageCounts::toolKind("sparkles"), std::nullopt);
    EXPECT_EQ(UsageCounts::toolKind(std::nullopt), std::nullopt);
}

TaskStep step(TaskStep::Sender sender, std::optional<std::string> icon = std::nullopt,
              std::optional<TaskStep::Decision> decision = std::nullopt) {
    TaskStep made;
    made.id = Uuid::random();
    made.text = "step";
    made.status = TaskStep::Status::done;
    made.sender = sender;
    made.icon = std::move(icon);
    made.decision = std::move(decision);
    return made;
}

TovinTask taskWith(std::vector<TaskStep> steps) {
    return TovinTask(Uuid::random(), "Find a train", "Train", TaskState::done, "Done",
                     std::move(steps), std::nullopt, {}, Date(), std::nullopt);
}

TEST(UsageCountsTaskTest, CountsTheAssistantsStepsAndTools) {
    using Sender = TaskStep::Sender;
    TovinTask task = taskWith(
        {step(Sender::person, "magnifyingglass"), step(Sender::assistant, "magnifyingglass"),
         step(Sender::assistant, "magnifyingglass"), step(Sender::assistant, "safari"),
         step(Sender::message, "terminal")});
    task.worked = 42.5;
    const Properties props = UsageCounts::task(task, "tovin", "brave");
    EXPECT_EQ(props, (Properties{{"outcome", Value::word("done")},
                                 {"seconds", Value::double_(42.5)},
                                 {"steps", Value::int_(3)},
                                 {"tools", Value::int_(3)},
                                 {"used_browser", Value::bool_(true)},
                                 {"project", Value::bool_(false)},
                                 {"specialist", Value::word("tovin")},
                                 // The provider keeps its key; the count of searches has its own.
                                 {"search", Value::word("brave")},
                                 {"search_steps", Value::int_(2)},
                                 {"browser", Value::int_(1)},
                                 {"approved", Value::int_(0)},
                                 {"declined", Value::int_(0)}}));
}

TEST(UsageCountsTaskTest, SumsTheDecisionsOfEveryStep) {
    using Sender = TaskStep::Sender;
    using Kind = Approval::Kind;
    const auto decision = [](bool approved, Kind kind) {
        return TaskStep::Decision(approved, kind, "summary", std::nullopt);
    };
    const TovinTask task =
        taskWith({step(Sender::message, std::nullopt, decision(true, Kind::send)),
                  step(Sender::message, std::nullopt, decision(false, Kind::send)),
                  step(Sender::person, std::nullopt, decision(true, Kind::buy)),
                  step(Sender::message, std::nullopt, decision(true, Kind::delete_))});
    const Properties props = UsageCounts::task(task, "custom", "exa");
    EXPECT_EQ(props.at("approved"), Value::int_(3));
    EXPECT_EQ(props.at("declined"), Value::int_(1));
    EXPECT_EQ(props.at("approval_kinds"), Value::word("buy,delete,send"));
    EXPECT_EQ(props.at("steps"), Value::int_(0));
    EXPECT_FALSE(UsageCounts::task(taskWith({}), "tovin", "exa").contains("approval_kinds"));
}

TEST(UsageCountsTaskTest, AddsUsageFiguresOnlyWhenTheTaskHasThem) {
    TovinTask task = taskWith({});
    task.folder = Url::fromFilePath("/home/ada/Projects/Trains");
    const Properties bare = UsageCounts::task(task, "tovin", "exa");
    EXPECT_EQ(bare.at("project"), Value::bool_(true));
    EXPECT_EQ(bare.at("seconds"), Value::double_(0));
    for (const char* key : {"replies", "read", "wrote", "on_this_mac", "assistant", "cost"}) {
        EXPECT_FALSE(bare.contains(key)) << key;
    }

    task.usage = TaskUsage("gpt-5-mini", false);
    task.usage->replies = 4;
    task.usage->read = 1200;
    task.usage->wrote = 300;
    const Properties used = UsageCounts::task(task, "tovin", "exa");
    EXPECT_EQ(used.at("replies"), Value::int_(4));
    EXPECT_EQ(used.at("read"), Value::int_(1200));
    EXPECT_EQ(used.at("wrote"), Value::int_(300));
    EXPECT_EQ(used.at("on_this_mac"), Value::bool_(false));
    EXPECT_EQ(used.at("assistant"), Value::word("gpt-5-mini"));
    EXPECT_FALSE(used.contains("cost"));

    task.usage->cost = 0.0123;
    EXPECT_EQ(UsageCounts::task(task, "tovin", "exa").at("cost"), Value::double_(0.0123));
}

TEST_F(UsageCountsTest, ATasksPropertiesSurviveRecording) {
    UsageCounts counts(options());
    const TovinTask task = taskWith({step(TaskStep::Sender::assistant, "magnifyingglass")});
    const Properties props = UsageCounts::task(task, "tovin", "tavily");
    counts.record("task", props, true);
    EXPECT_EQ(counts.queued().at(0).props, props);
}

TEST_F(UsageCountsTest, TheDefaultSendPostsTheBatchToTheConfiguredService) {
    test::LoopbackServer service;
    service.reply("POST", "/v1/events", test::LoopbackReply::text("nope", 500));
    defaults->set(std::string(UsageCounts::endpointKey), service.url("/v1/events"));
    auto posting = options();
    posting.send = UsageCounts::post(defaults, UsageCounts::makeClient());
    UsageCounts counts(std::move(posting));
    counts.record("onboarding", {{"step", Value::word("finished")}, {"news", Value::bool_(true)}},
                  true);
    counts.flush();  // an error status changes nothing

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.value("Content-Type"), "application/json");
    EXPECT_EQ(Json::parse(requests[0].body),
              Json::parse(R"({"install":")" + *UsageCounts::installID(*defaults) +
                          R"(","version":"1.4.2","events":[{"name":"onboarding","at":1741529002,
                              "props":{"news":true,"step":"finished"}}]})"));
    EXPECT_TRUE(counts.queued().empty());
}

}  // namespace
}  // namespace tovin
