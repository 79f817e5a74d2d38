#include "TovinDaemon/Planners/ToolPlanner/ToolPlanner.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Support/FakeComputer.h"
#include "Support/LoopCallbacks.h"
#include "Support/RecordedTrace.h"
#include "Support/ScriptedGuard.h"
#include "Support/ScriptedToolEngine.h"
#include "Support/SecretSpellings.h"
#include "Support/TempDir.h"
#include "TovinCore/Actions/FileOperation.h"
#include "TovinCore/Agent/Narration.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinCore/Connectors/ConnectorToolTable.h"
#include "TovinCore/Engine/Embedder.h"
#include "TovinCore/Engine/SlowAssistant.h"
#include "TovinCore/Engine/Streaming.h"
#include "TovinCore/Storage/Database.h"
#include "TovinCore/Task/TaskEvent.h"
#include "TovinDaemon/Connectors/SandboxedComputer.h"
#include "TovinDaemon/Loop/AgentLoop.h"
#include "TovinDaemon/Memory/ServiceEpisodeMemory.h"
#include "TovinDaemon/Planners/ToolPlanner/Conversation.h"
#include "TovinDaemon/Tasks/TaskJournal.h"
#include "TovinMemory/Service/MemoryService.h"
#include "TovinMemory/Store/DatabaseVectorStore.h"
#include "TovinOska/Prompts/ToolPrompts.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Base64.h"

namespace tovin {

inline void PrintTo(const PlannedStep& step, std::ostream* out) {
    if (const auto* act = step.as<PlannedStep::Act>()) {
        *out << "act(" << act->action.caseName() << ", \"" << act->status << "\")";
    } else if (const auto* help = step.as<PlannedStep::AskForHelp>()) {
        *out << "askForHelp(\"" << help->status << "\")";
    } else if (const auto* finish = step.as<PlannedStep::Finish>()) {
        *out << "finish(\"" << finish->summary << "\")";
    } else if (const auto* giveUp = step.as<PlannedStep::GiveUp>()) {
        *out << "giveUp(\"" << giveUp->reason << "\")";
    }
}

namespace {

using test::ScriptedToolEngine;

// Every event the planner narrates, in order.
class PlannerEvents {
  public:
    Narration::Say sink() {
        return [this](const TaskEvent& event) {
            const std::lock_guard lock(mutex_);
            events_.push_back(event);
        };
    }
    std::vector<TaskEvent> all() const {
        const std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> statuses() const {
        std::vector<std::string> texts;
        for (const TaskEvent& event : all()) {
            if (const auto* status = event.as<TaskEvent::Status>()) {
                texts.push_back(status->text);
            }
        }
        return texts;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<TaskEvent> events_;
};

ToolCall plannerCall(std::string id, std::string name, nlohmann::json arguments) {
    arguments["status"] = "Working";
    return ToolCall{std::move(id), std::move(name), arguments.dump()};
}

ToolCall plannerPlan(int n) {
    return plannerCall(
        "plan" + std::to_string(n), "update_plan",
        {{"steps",
          {{{"step", "Step " + std::to_string(n)}, {"done", true}, {"evidence", "seen"}}}}});
}

// The text of the last message of a request: where the planner's note ends up.
std::string plannerLastText(const ScriptedToolEngine::Call& call) {
    const AgentMessage& last = call.messages.back();
    if (const auto* tool = last.as<AgentMessage::Tool>()) {
        return tool->content;
    }
    if (const auto* user = last.as<AgentMessage::User>()) {
        return user->text;
    }
    return {};
}

bool plannerHas(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

ScreenSnapshot plannerScreen() {
    ScreenSnapshot screen;
    screen.title = "Shop";
    screen.context.url = Url::parse("https://shop.example/");
    screen.elements = {ScreenElement("button", "Buy", 10, 10)};
    screen.lookSalt = 7;
    return screen;
}

class ToolPlannerTest : public ::testing::Test {
  protected:
    ToolPlanner make(ToolPlanner::Options options = {}, std::vector<ConnectorTool> apps = {},
                     bool compact = false) {
        ToolPlanner::Surroundings around{
            .permissions = [] { return DesktopPermissions{}; },
            .installedApps = [] { return std::vector<std::string>{}; },
            .catalogueMentioned = [](std::string_view) { return false; },
            .clock = clock,
            .now = [] { return Date::fromUnix(1'750'000'000); },
            .zone = "Europe/Rome",
            .locale = "en_US"};
        if (compact) {
            return ToolPlanner(
                engine, std::move(options), [apps] { return apps; }, true, around);
        }
        return ToolPlanner(engine, std::move(options), std::move(apps), around);
    }

    PlannedStep next(ToolPlanner& planner, const std::string& request,
                     const std::vector<StepRecord>& history = {},
                     const ScreenSnapshot& screen = plannerScreen()) {
        const Narration::Binding bound(events.sink());
        return planner.next(request, history, screen, std::nullopt, {});
    }

    // `secret`, given to a task, reaches it in each of `spellings` (from a page, a file, a
    // command's output, a JSON reply; only a command's output when `commandOnly`): the model is
    // sent none of them, and the task's stored row and its memory episode hold none.
    void expectMaskedEverywhere(const std::string& secret,
                                const std::vector<test::SecretSpelling>& spellings,
                                bool commandOnly);

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ScriptedToolEngine> engine = std::make_shared<ScriptedToolEngine>();
    PlannerEvents events;
    test::RecordedTrace trace;
};

TEST_F(ToolPlannerTest, ALightGreetingIsAnsweredWithoutToolsOrReasoning) {
    SkillGuide hello("say-hello", "Say hello to people", "Wave.", false);
    ToolPlanner planner = make({.skills = {hello}});
    engine->say("Hi! How can I help?");
    EXPECT_EQ(next(planner, "Hello!"), PlannedStep::finish("Hi! How can I help?", {}));
    const auto calls = engine->calls();
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_TRUE(calls[0].tools.empty());
    EXPECT_EQ(calls[0].reasoning, AssistantSettings::Reasoning::off);
    EXPECT_EQ(calls[0].maxTokens, 0);
    EXPECT_TRUE(trace.events("skill.pick").empty());
    EXPECT_EQ(trace.events("reasoning.weight").size(), 1U);

    // Work is not light: tools, no override.
    engine->say("Done.");
    ToolPlanner worker = make();
    next(worker, "Book a table for two");
    EXPECT_FALSE(engine->calls().back().tools.empty());
    EXPECT_EQ(engine->calls().back().reasoning, std::nullopt);
}

TEST_F(ToolPlannerTest, AMentionedConnectorIsNeverWeighed) {
    ConnectorTool add{.connector = "notion",
                      .name = "add",
                      .description = "Add a page",
                      .schema = R"({"type":"object"})"};
    ToolPlanner planner = make({}, {add});
    engine->say("Hello to Notion.");
    next(planner, "hello notion");
    EXPECT_TRUE(trace.events("reasoning.weight").empty());
    const auto tools = engine->calls().at(0).tools;
    EXPECT_TRUE(std::any_of(tools.begin(), tools.end(),
                            [](const ToolSpec& tool) { return tool.name == "use_app_tool"; }));
}

// Surroundings where the person has one desktop app, Parcel Desk.
ToolPlanner::Surroundings withParcelDesk(const std::shared_ptr<ManualClock>& clock) {
    return ToolPlanner::Surroundings{
        .permissions = [] { return DesktopPermissions{}; },
        .installedApps = [] { return std::vector<std::string>{"Parcel Desk"}; },
        .catalogueMentioned = [](std::string_view) { return false; },
        .clock = clock,
        .now = [] { return Date::fromUnix(1'750'000'000); },
        .zone = "Europe/Rome",
        .locale = "en_US"};
}

// A short request that names a desktop app the person has is work in that app, never weighed as
// light chat: its first turn offers the app's tools.
TEST_F(ToolPlannerTest, AnInstalledAppNamedIsWorkInIt) {
    ConnectorTool look{.connector = "mac-apps",
                       .name = "look_at_app",
                       .description = "Read an app's window",
                       .schema = R"({"type":"object"})"};
    const ToolPlanner::Surroundings around = withParcelDesk(clock);
    ToolPlanner planner(engine, {}, std::vector<ConnectorTool>{look}, around);
    engine->say("Done.");
    next(planner, "Parcel Desk: hi Ada");
    EXPECT_TRUE(trace.events("reasoning.weight").empty());
    const auto call = engine->calls().at(0);
    EXPECT_FALSE(call.tools.empty());
    EXPECT_TRUE(plannerHas(plannerLastText(call), "desktop-apps__look_at_app"))
        << plannerLastText(call);
}

// However many app tools the task's words favour, the look at the app is among those offered:
// nothing is done in an app before it.
TEST_F(ToolPlannerTest, TheLookAtAnAppIsAlwaysOffered) {
    std::vector<ConnectorTool> tools{{.connector = "mac-apps",
                                      .name = "look_at_app",
                                      .description = "Read an app's window",
                                      .schema = R"({"type":"object"})"}};
    for (int i = 0; i < 14; ++i) {
        tools.push_back({.connector = "mac-apps",
                         .name = "write_save_" + std::to_string(i),
                         .description = "Write and save a letter",
                         .schema = R"({"type":"object"})"});
    }
    const ToolPlanner::Surroundings around = withParcelDesk(clock);
    ToolPlanner planner(engine, {}, tools, around);
    engine->say("Done.");
    next(planner, "In Parcel Desk, write a letter and save it");
    const std::string text = plannerLastText(engine->calls().at(0));
    EXPECT_TRUE(plannerHas(text, "desktop-apps__look_at_app")) << text;
    EXPECT_FALSE(plannerHas(text, "desktop-apps__write_save_13")) << text;
}

TEST_F(ToolPlannerTest, EightPassesThenTheAnswerIsForced) {
    struct Case {
        const char* name;
        ScriptedToolEngine::Reply ninth;
        PlannedStep expected;
    };
    const std::vector<Case> cases{
        {"calls",
         {.reply = AgentReply(std::nullopt, {plannerPlan(9)}, 0, 0)},
         PlannedStep::giveUp(
             "The assistant couldn\u2019t finish this. Try asking for one part at a time.")},
        {"a plain answer",
         {.reply = AgentReply("Here is what I found.", {}, 0, 0)},
         PlannedStep::finish("Here is what I found.", {})},
        {"a nudge",
         {.reply = AgentReply(std::nullopt, {}, 0, 0)},
         PlannedStep::giveUp("The assistant couldn\u2019t decide what to do")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine = std::make_shared<ScriptedToolEngine>();
        for (int n = 1; n <= 8; ++n) {
            engine->call({plannerPlan(n)});
        }
        engine->add(c.ninth);
        ToolPlanner planner = make();
        EXPECT_EQ(next(planner, "Plan my week"), c.expected);
        const auto calls = engine->calls();
        ASSERT_EQ(calls.size(), 9U);
        EXPECT_FALSE(calls[7].tools.empty());
        EXPECT_TRUE(calls[8].tools.empty());
        EXPECT_TRUE(plannerHas(plannerLastText(calls[8]), ToolPrompts::answerNow));
    }
}

TEST_F(ToolPlannerTest, RepliesInWordsAreCheckedBeforeTheyFinish) {
    const std::string notATool = "<tool_call>{\"name\": \"nothing_like_this\"";
    const std::string denied = "I can\u2019t browse the internet, sorry.";
    struct Case {
        const char* name;
        std::vector<std::string> replies;
        PlannedStep expected;
        std::vector<std::string> notes;  // in the requests after the first
    };
    const std::vector<Case> cases{
        {"an empty reply",
         {"", "All done."},
         PlannedStep::finish("All done.", {}),
         {"Reply with the result in words, or call a tool."}},
        {"two announcements",
         {"I will now search for flights.", "I will now search for flights."},
         PlannedStep::giveUp("The assistant said what it would do but didn't do it. Try again, or "
                             "pick a stronger assistant."),
         {"You said what you will do next"}},
        {"an unsalvageable call, nudged twice and then taken",
         {notATool, notATool, notATool},
         PlannedStep::finish(notATool, {}),
         {"That was not a tool call Tovin could run.",
          "That was not a tool call Tovin could run."}},
        {"denying a look-up without one", {denied}, PlannedStep::finish(denied, {}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine = std::make_shared<ScriptedToolEngine>();
        for (const std::string& reply : c.replies) {
            engine->say(reply);
        }
        ToolPlanner planner = make();
        EXPECT_EQ(next(planner, "Find flights to Rome"), c.expected);
        const auto calls = engine->calls();
        ASSERT_EQ(calls.size(), c.replies.size());
        for (std::size_t i = 0; i < c.notes.size(); ++i) {
            EXPECT_TRUE(plannerHas(plannerLastText(calls[i + 1]), c.notes[i])) << i;
        }
    }
}

TEST_F(ToolPlannerTest, ADeniedLookUpAfterOneIsSentBackOnce) {
    const std::string denied = "I can\u2019t access real-time information, sorry.";
    engine->call({plannerCall("r", "research", {{"question", "Trains to Rome?"}})});
    engine->say("- Trains leave hourly https://trains.example/");  // the research notes
    engine->say(denied);
    engine->say(denied);
    ToolPlanner planner = make();
    EXPECT_EQ(next(planner, "Find trains to Rome"), PlannedStep::finish(denied, {}));
    const auto calls = engine->calls();
    ASSERT_EQ(calls.size(), 4U);
    EXPECT_TRUE(plannerHas(plannerLastText(calls[3]), ToolPrompts::useWhatYouFound));
}

TEST_F(ToolPlannerTest, WaitingForTheAssistantWhileAnotherRequestRuns) {
    ToolPlanner::ReplyCount count;
    EXPECT_FALSE(count.begin());
    EXPECT_TRUE(count.begin());
    count.end();
    count.end();
    count.end();
    EXPECT_EQ(count.running(), 0);

    ToolPlanner::ReplyCount& shared = ToolPlanner::onThisComputerReplies();
    const int before = shared.running();
    shared.begin();
    engine->say("Sure.");
    engine->fail(std::runtime_error("engine down"));
    ToolPlanner planner = make({}, {}, true);
    next(planner, "Book a table for two");
    EXPECT_EQ(events.statuses().at(0), "Waiting for the assistant");
    EXPECT_THROW(next(planner, "Book a table for two"), std::runtime_error);
    EXPECT_EQ(shared.running(), before + 1);  // both requests were counted out again
    shared.end();
}

TEST_F(ToolPlannerTest, OneStreamedReplyReachesThePersonInOrder) {
    using Piece = ScriptedToolEngine::Piece;
    const auto later = [this](int ms) {
        return [this, ms] { clock->advance(std::chrono::milliseconds(ms)); };
    };
    ReplyUsage usage;
    usage.read = 100;
    usage.wrote = 20;
    AgentReply reply("Here is the page.",
                     {plannerCall("w1", "write_file",
                                  {{"path", "~/Shared/Task/page.html"}, {"text", "<p>hi</p>"}})},
                     0, 0);
    reply.usage = usage;
    engine->add({.reply = reply,
                 .pieces = {Piece{Streaming::thought("Let me think")}, Piece{"Here"},
                            Piece{" is", later(40)}, Piece{" the page.", later(50)},
                            Piece{Streaming::writing("write_file", 12, "~/Shared/Task/page.html")},
                            Piece{" more", later(200)}}});
    ToolPlanner planner = make();
    const PlannedStep step = next(planner, "Make me a web page");
    ASSERT_NE(step.as<PlannedStep::Act>(), nullptr);

    std::vector<std::string> seen;
    for (const TaskEvent& event : events.all()) {
        std::string line(event.caseName());
        if (const auto* status = event.as<TaskEvent::Status>()) {
            line += ":" + status->text;
        } else if (const auto* draft = event.as<TaskEvent::Draft>()) {
            line += ":" + draft->text.value_or("(none)");
        } else if (const auto* thinking = event.as<TaskEvent::Thinking>()) {
            line += ":" + thinking->text.value_or("(none)");
        } else if (const auto* shown = event.as<TaskEvent::Step>()) {
            line += ":" + shown->step.text;
        } else if (const auto* log = event.as<TaskEvent::Log>()) {
            line += ":" + log->text;
        }
        seen.push_back(line);
    }
    const std::vector<std::string> expected{
        "status:Reading",
        "context",
        "status:Thinking",
        "thinking:Let me think",
        "draft:Here",
        "draft:Here is the page.",
        "step:Here is the page.",
        "status:" + ToolPlanner::writingStatus("write_file", 12, "~/Shared/Task/page.html"),
        "draft:(none)",
        "thinking:(none)",
        "usage",
        "log:Asked for write_file"};
    EXPECT_EQ(seen, expected);
}

// A reply that ran into its time limit leaves what it wrote as a message of its own: the task
// ends there, and the draft would go with it.
TEST_F(ToolPlannerTest, AReplyPastItsTimeLimitKeepsWhatItWrote) {
    using Piece = ScriptedToolEngine::Piece;
    engine->add(
        {.reply = {},
         .pieces = {Piece{"Once"}, Piece{" upon"}, Piece{" a time "}},
         .error = std::make_exception_ptr(SlowAssistant(3, 2.0, std::chrono::minutes(20)))});
    ToolPlanner planner = make();
    EXPECT_THROW(next(planner, "Write me a long story"), SlowAssistant);
    std::vector<TaskStep> messages;
    for (const TaskEvent& event : events.all()) {
        if (const auto* shown = event.as<TaskEvent::Step>()) {
            messages.push_back(shown->step);
        }
    }
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].text, "Once upon a time");
    EXPECT_EQ(messages[0].sender, TaskStep::Sender::message);
    EXPECT_EQ(engine->calls().size(), 1U);
}

TEST_F(ToolPlannerTest, CallsThePlannerAnswersItself) {
    // update_plan: proven, unproven and open steps.
    engine->call({plannerCall("p", "update_plan",
                              {{"steps",
                                {{{"step", "Find"}, {"done", true}, {"evidence", "found it"}},
                                 {{"step", "Book"}, {"done", true}},
                                 {{"step", "Pay"}, {"done", false}}}}})});
    engine->say("Planned.");
    engine->say("Planned, with two steps open.");
    ToolPlanner planner = make();
    EXPECT_EQ(next(planner, "Plan the trip"),
              PlannedStep::finish("Planned, with two steps open.", {}));
    EXPECT_EQ(plannerLastText(engine->calls().at(1)).substr(0, 86),
              "Plan saved: 1 of 3 done. 1 marked done without evidence count as open. Continue.");

    // web_search and update_plan are queued together: one request, both answered.
    engine = std::make_shared<ScriptedToolEngine>();
    engine->call({plannerCall("s", "web_search", {{"query", " "}}), plannerPlan(1)});
    engine->say("Done.");
    ToolPlanner batched = make();
    next(batched, "Plan the trip");
    const auto calls = engine->calls();
    ASSERT_EQ(calls.size(), 2U);
    const auto& messages = calls[1].messages;
    ASSERT_GE(messages.size(), 2U);
    EXPECT_EQ(messages[messages.size() - 2].as<AgentMessage::Tool>()->content,
              "web_search needs a query.");

    // With the engine's own web search, web_search is not served here.
    const std::size_t timed = trace.events("time.tool").size();
    engine = std::make_shared<ScriptedToolEngine>();
    engine->call({plannerCall("s", "web_search", {{"query", "rome"}})});
    engine->say("Done.");
    ToolPlanner searching = make({.webSearch = true});
    next(searching, "Find hotels in Rome");
    EXPECT_TRUE(engine->calls().at(0).webTools);
    EXPECT_FALSE(plannerHas(plannerLastText(engine->calls().at(1)), "needs a query"));
    EXPECT_EQ(trace.events("time.tool").size(), timed);
}

TEST_F(ToolPlannerTest, CallsThatBecomeSteps) {
    // read_file with click: not batchable, so only read_file runs.
    engine->call({plannerCall("r", "read_file", {{"path", "~/Shared/Task/notes.txt"}}),
                  plannerCall("c", "click", {{"element", 0}, {"look", "x"}})});
    ToolPlanner planner = make();
    const PlannedStep read = next(planner, "Summarise my notes");
    ASSERT_NE(read.as<PlannedStep::Act>(), nullptr);
    EXPECT_EQ(read.as<PlannedStep::Act>()->action.caseName(), "file");
    const auto messages = planner.conversation()->messages();
    EXPECT_EQ(messages.back().as<AgentMessage::Tool>()->content,
              std::string(ToolPlanner::Conversation::oneAtATime));

    // write_file with make_file: both queued; make_file is the next step, with no request.
    engine = std::make_shared<ScriptedToolEngine>();
    engine->call({plannerCall("w", "write_file", {{"path", "~/Shared/Task/a.md"}, {"text", "A"}}),
                  plannerCall("m", "make_file", {{"path", "~/Shared/Task/b.md"}, {"text", "B"}})});
    ToolPlanner writer = make();
    const PlannedStep first = next(writer, "Write two files");
    ASSERT_NE(first.as<PlannedStep::Act>(), nullptr);
    const std::vector<StepRecord> history{StepRecord{.action = first.as<PlannedStep::Act>()->action,
                                                     .status = "Writing",
                                                     .outcome = StepOutcome::performed}};
    const PlannedStep second = next(writer, "Write two files", history);
    ASSERT_NE(second.as<PlannedStep::Act>(), nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(engine->calls().size(), 1U);
}

TEST_F(ToolPlannerTest, AWriteToAFolderTheTaskMayNotUseReportsTheTaskFolder) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"~/Documents/hello.txt", true},
        {"~/Shared/Task/hello.txt", false},
    };
    for (const auto& [path, elsewhere] : cases) {
        engine = std::make_shared<ScriptedToolEngine>();
        engine->call({plannerCall("w", "write_file", {{"path", path}, {"text", "Hi"}})});
        engine->say("Saved hello.txt.");
        ToolPlanner planner = make();
        const PlannedStep write = next(planner, "Write hello into my Documents");
        ASSERT_NE(write.as<PlannedStep::Act>(), nullptr);
        const auto* file = write.as<PlannedStep::Act>()->action.as<ComputerAction::File>();
        ASSERT_NE(file, nullptr);
        ASSERT_NE(file->operation.as<FileOperation::Write>(), nullptr);
        EXPECT_EQ(file->operation.as<FileOperation::Write>()->path, "~/Shared/Task/hello.txt");
        const std::vector<StepRecord> history{
            StepRecord{.action = write.as<PlannedStep::Act>()->action,
                       .status = "Writing",
                       .outcome = StepOutcome::performed,
                       .screenChanged = true}};
        next(planner, "Write hello into my Documents", history);
        const std::string result = plannerLastText(engine->calls().at(1));
        EXPECT_EQ(plannerHas(result, "~/Documents isn't a folder this task may use"), elsewhere)
            << result;
        EXPECT_EQ(plannerHas(result, "the task's folder instead: ~/Shared/Task/hello.txt"),
                  elsewhere)
            << result;
    }
}

TEST_F(ToolPlannerTest, ConnectorCalls) {
    ConnectorTool search{.connector = "notion",
                         .name = "search",
                         .description = "Search pages",
                         .schema = R"({"type":"object","required":["query"]})"};
    engine->call({ToolCall{"n", search.toolName(), R"({"other":1})"}});
    ToolPlanner planner = make({}, {search});
    const PlannedStep named = next(planner, "search notion for plans");
    ASSERT_NE(named.as<PlannedStep::Act>(), nullptr);
    EXPECT_EQ(named, ToolPrompts::step(ToolCall{"n", search.toolName(), R"({"other":1})"}, search));

    engine->call({plannerCall("u", "use_app_tool", {{"tool", "search"}, {"arguments", "plans"}})});
    ToolPlanner other = make({}, {search});
    EXPECT_EQ(next(other, "search notion for plans"),
              ToolPrompts::step(ToolCall{"u", search.toolName(), "{}"}, search));

    engine->call({plannerCall("u", "use_app_tool", {{"tool", "nope"}, {"arguments", {}}})});
    engine->say("Nothing.");
    ToolPlanner missing = make({}, {search});
    next(missing, "search notion for plans");
    EXPECT_TRUE(plannerHas(plannerLastText(engine->calls().back()),
                           "No connected app tool is called nope. Use find_app_tools to find the "
                           "right one."));

    // Of two tools whose plain names agree, the second is shown with a suffix; that name reaches
    // it, directly and through use_app_tool.
    ConnectorTool spaced = search;
    spaced.connector = "notion db";
    ConnectorTool joined = search;
    joined.connector = "notion_db";
    const std::string suffixed = ConnectorToolTable({spaced, joined}).offeredName(1);
    ASSERT_NE(suffixed, joined.toolName());
    engine->call({ToolCall{"s", suffixed, "{}"}});
    ToolPlanner twins = make({}, {spaced, joined});
    EXPECT_EQ(next(twins, "search notion db for plans"),
              ToolPrompts::step(ToolCall{"s", suffixed, "{}"}, joined));
    engine->call({plannerCall("s", "use_app_tool", {{"tool", suffixed}, {"arguments", {}}})});
    ToolPlanner twinsThrough = make({}, {spaced, joined});
    EXPECT_EQ(next(twinsThrough, "search notion db for plans"),
              ToolPrompts::step(ToolCall{"s", joined.toolName(), "{}"}, joined));

    // A desktop-apps tool called by the name earlier versions offered, directly or through
    // use_app_tool, as a conversation begun then may still do.
    const ConnectorTool look{.connector = "mac-apps",
                             .name = "look_at_app",
                             .description = "Read an app's window",
                             .schema = R"({"type":"object"})"};
    const PlannedStep looked = ToolPrompts::step(ToolCall{"m", look.toolName(), "{}"}, look);
    engine->call({ToolCall{"m", "mac-apps__look_at_app", "{}"}});
    const ToolPlanner::Surroundings around = withParcelDesk(clock);
    ToolPlanner earlier(engine, {}, std::vector<ConnectorTool>{look}, around);
    EXPECT_EQ(next(earlier, "In Parcel Desk, read the first parcel"), looked);
    engine->call({plannerCall(
        "m", "use_app_tool",
        {{"tool", "mac-apps__look_at_app"}, {"arguments", nlohmann::json::object()}})});
    ToolPlanner through(engine, {}, std::vector<ConnectorTool>{look}, around);
    EXPECT_EQ(next(through, "In Parcel Desk, read the first parcel"), looked);
}

TEST_F(ToolPlannerTest, TypingSignInDetailsAsksThePersonToSignIn) {
    ScreenSnapshot signIn;
    signIn.title = "Mail sign-in";
    signIn.context.formFields = {FormField{.label = "E-mail"},
                                 FormField{.label = "Password", .isSecure = true}};
    signIn.elements = {ScreenElement("text field", "E-mail", 5, 5),
                       ScreenElement("password text", "Password", 5, 9)};
    signIn.lookSalt = 3;
    engine->call({plannerCall(
        "t", "type_text",
        {{"element", 0}, {"look", signIn.look().value_or("")}, {"text", "ann@example.com"}})});
    ToolPlanner planner = make();
    EXPECT_EQ(
        next(planner, "Check my mail", {}, signIn),
        PlannedStep::askForHelp(HelpRequest::login("Mail sign-in"), "Waiting for you to sign in"));
}

// The address of a form sent by GET holds what the person typed into the sign-in card: the model
// is sent neither value, in the listing or anywhere else, in the task that holds them.
TEST_F(ToolPlannerTest, ASignInsValuesAreMaskedInEverythingTheModelIsSent) {
    const Uuid task = Uuid::random();
    TaskSecrets::of(task)->add("anna@mail.example");
    TaskSecrets::of(task)->add("s3cret pw!");
    ScreenSnapshot welcome = plannerScreen();
    welcome.context.url =
        Url::parse("https://shop.example/welcome?email=anna%40mail.example&password=s3cret+pw%21");
    welcome.elements.push_back(ScreenElement("text", "Signed in as anna@mail.example", 10, 40));
    engine->say("Done.");
    {
        const TaskScope::Binding bound(task);
        ToolPlanner planner = make();
        next(planner, "Pay my bill", {}, welcome);
    }
    TaskSecrets::forgetRun();
    std::string sent;
    for (const ScriptedToolEngine::Call& call : engine->calls()) {
        for (const AgentMessage& message : call.messages) {
            sent += encodeJsonText(message) + "\n";
        }
    }
    EXPECT_TRUE(plannerHas(sent, "email=\u2022\u2022\u2022&password=\u2022\u2022\u2022")) << sent;
    for (const std::string_view value :
         {"anna@mail.example", "anna%40mail.example", "s3cret", "Signed in as anna"}) {
        EXPECT_FALSE(plannerHas(sent, value)) << value;
    }
}

// One value per text, whatever the text: the memory's table is read here, not searched.
class SecretsEmbedder final : public Embedder {
  public:
    std::string name() const override { return "flat"; }
    int dimensions() const override { return 2; }
    std::vector<std::vector<float>> embed(const std::vector<std::string>& texts,
                                          std::stop_token) override {
        return std::vector<std::vector<float>>(texts.size(), std::vector<float>{1, 0});
    }
};

// Everything the model was sent in the turns of `calls`: the user and tool texts.
std::string plannerSent(const std::vector<ScriptedToolEngine::Call>& calls) {
    std::string sent;
    for (const ScriptedToolEngine::Call& call : calls) {
        for (const AgentMessage& message : call.messages) {
            if (const auto* user = message.as<AgentMessage::User>()) {
                sent += user->text + "\n";
            } else if (const auto* tool = message.as<AgentMessage::Tool>()) {
                sent += tool->content + "\n";
            }
        }
    }
    return sent;
}

// A sign-in's value reaches a task spelled every way pages, files, programs and apps' replies
// write it: the model is sent none of those spellings, from a page's text, a file the agent read,
// a command's output or a JSON reply, and neither the task's row in the database nor the memory's
// episode of it holds any of them.
TEST_F(ToolPlannerTest, ASecretInAnySpellingIsMaskedWhereverItComesFrom) {
    const std::string secret(test::awkwardSecret);
    expectMaskedEverywhere(secret, test::secretSpellings(secret), false);
}

// What the programs a command may run print of a file that holds the value (escaped, dumped,
// coloured, quoted, in UTF-16), for a value in ASCII and one beyond it.
TEST_F(ToolPlannerTest, ASecretAsProgramsPrintItIsMaskedInACommandsOutput) {
    for (const std::string_view secret : test::programSecrets) {
        SCOPED_TRACE(secret);
        expectMaskedEverywhere(std::string(secret), test::programSpellings(secret), true);
    }
}

void ToolPlannerTest::expectMaskedEverywhere(const std::string& secret,
                                             const std::vector<test::SecretSpelling>& spellings,
                                             bool commandOnly) {
    const Uuid task = Uuid::random();
    TaskSecrets::of(task)->add(secret);
    const auto around = [](const std::string& spelled) {
        return "Your code: " + spelled + " (keep it)";
    };
    struct Place {
        std::string name;
        std::function<ScreenElement(const std::string&)> element;
        // Shown only in the result of a step, as an app's reply is: never on a first look.
        bool afterStep = false;
    };
    const std::vector<Place> places = {
        {"a page's text",
         [&](const std::string& spelled) {
             return ScreenElement("text", around(spelled), 10, 40);
         }},
        {"a file the agent read",
         [&](const std::string& spelled) {
             // As the computer keeps a file it read: its lines joined into one.
             return ScreenElement::result(
                 ScreenElement::fileTextRole,
                 "~/Shared/Task/notes.txt: " +
                     ScreenElement::oneLine(around(spelled) + "\nline two"));
         }},
        {"a command's output",
         [&](const std::string& spelled) {
             return ScreenElement::result(
                 ScreenElement::commandOutputRole,
                 SandboxedComputer::report("cat notes.txt", around(spelled) + "\n", false));
         }},
        {"a JSON reply",
         [](const std::string& spelled) {
             // JSON's own escapes stand as they are; every other spelling as JSON writes it.
             const std::string quoted =
                 spelled.find("\\u") == 0 ? "\"" + spelled + "\"" : nlohmann::json(spelled).dump();
             return ScreenElement::result(
                 ScreenElement::appResultRole,
                 R"({"id":7,"note":"Your code:","code":)" + quoted + R"~(,"after":"(keep it)"})~");
         },
         true},
    };
    for (const Place& place : places) {
        if (commandOnly && place.name != "a command's output") {
            continue;
        }
        for (const test::SecretSpelling& spelling : spellings) {
            SCOPED_TRACE(place.name + ", " + spelling.name);
            engine = std::make_shared<ScriptedToolEngine>();
            if (place.afterStep) {
                engine->call({plannerCall("w", "write_file",
                                          {{"path", "~/Shared/Task/a.md"}, {"text", "A"}})});
            }
            engine->say("Done.");
            ScreenSnapshot screen = plannerScreen();
            screen.elements.push_back(place.element(spelling.text));
            {
                const TaskScope::Binding bound(task);
                ToolPlanner planner = make();
                if (place.afterStep) {
                    const PlannedStep first = next(planner, "Read me my code");
                    ASSERT_NE(first.as<PlannedStep::Act>(), nullptr);
                    next(planner, "Read me my code",
                         {StepRecord{.action = first.as<PlannedStep::Act>()->action,
                                     .status = "Writing",
                                     .outcome = StepOutcome::performed}},
                         screen);
                } else {
                    next(planner, "Read me my code", {}, screen);
                }
            }
            const std::string sent = plannerSent(engine->calls());
            EXPECT_TRUE(plannerHas(sent, "\u2022\u2022\u2022")) << sent;
            EXPECT_FALSE(plannerHas(sent, spelling.text)) << sent;
            EXPECT_FALSE(test::showsAnyOf(sent, secret)) << sent;
        }
    }

    // The file's text, as the step that read it keeps it, stored in the database; and the task's
    // answer that quotes it, as the memory keeps its episode.
    const test::TempDir home;
    const auto database = std::make_shared<Database>(home / "tovin.sqlite");
    TaskJournal journal(database);
    ServiceEpisodeMemory episodes(std::make_shared<MemoryService>(
        std::make_shared<DatabaseVectorStore>(database), std::make_shared<SecretsEmbedder>()));
    std::vector<TaskStep> steps;
    std::vector<Uuid> answered;
    for (const test::SecretSpelling& spelling : spellings) {
        TaskStep step;
        step.id = Uuid::random();
        step.text = "Read notes.txt";
        step.status = TaskStep::Status::done;
        step.detail = around(spelling.text);
        steps.push_back(std::move(step));
        answered.push_back(Uuid::random());
        episodes.recordEpisode(answered.back(), "Read me my code", around(spelling.text), {});
    }
    TovinTask stored(task, "Read me my code", "Code", TaskState::done, "Finished", std::move(steps),
                     std::nullopt, {}, Date(700000000), std::nullopt);
    journal.save({stored}, 1);
    const auto rows = database->query("SELECT body FROM tasks");
    ASSERT_EQ(rows.size(), 1u);
    const Bytes body = *rows[0].at(0).blob();
    const Json record = *tryParseJson(std::string(body.begin(), body.end()));
    const Json& rowSteps = record.at("steps");
    ASSERT_EQ(rowSteps.size(), spellings.size());
    for (std::size_t n = 0; n < spellings.size(); ++n) {
        SCOPED_TRACE(spellings[n].name);
        const std::string detail = rowSteps[n].at("detail").get<std::string>();
        const auto episode = database->query("SELECT text FROM memory WHERE id = ?",
                                             {Database::Value::text(answered[n].string())});
        ASSERT_EQ(episode.size(), 1u) << "the memory's row";
        const std::string remembered = *episode[0].at(0).text();
        for (const std::string& kept : {detail, remembered}) {
            if (spellings[n].whole) {
                EXPECT_TRUE(plannerHas(kept, around("\u2022\u2022\u2022"))) << kept;
            }
            EXPECT_TRUE(plannerHas(kept, "\u2022\u2022\u2022")) << kept;
            EXPECT_FALSE(plannerHas(kept, spellings[n].text)) << kept;
            EXPECT_FALSE(test::showsAnyOf(kept, secret)) << kept;
        }
    }
    TaskSecrets::forgetRun();
}

// A site that keeps the password on file shows it to a later task of the run that never signed
// in there itself: the model is not sent it, in any spelling the page uses.
TEST_F(ToolPlannerTest, ALaterTaskOfTheRunIsMaskedWithAnEarlierTasksSignIn) {
    const std::string password = "voltia-2026";
    TaskSecrets::of(Uuid::random())->add("anna.rossi@mail.example");
    TaskSecrets::of(Uuid::random())->add(password);
    ScreenSnapshot account = plannerScreen();
    account.elements.push_back(ScreenElement("text", "Your password on file: " + password, 10, 40));
    account.elements.push_back(
        ScreenElement("text", "Backup code: " + text::base64Encode("anna:" + password), 10, 60));
    engine->say("Done.");
    {
        const TaskScope::Binding bound(Uuid::random());
        ToolPlanner planner = make();
        next(planner, "Check my energy account", {}, account);
    }
    TaskSecrets::forgetRun();
    const std::string sent = plannerSent(engine->calls());
    EXPECT_TRUE(plannerHas(sent, "Your password on file: \u2022\u2022\u2022")) << sent;
    EXPECT_FALSE(test::showsAnyOf(sent, password)) << sent;
    EXPECT_FALSE(plannerHas(sent, text::base64Encode(password).substr(0, 8))) << sent;
}

TEST_F(ToolPlannerTest, TheLoopGuardForcesTheAnswerAndThenGivesUp) {
    const ToolCall same = plannerCall("s", "web_search", {{"query", " "}});
    engine->call({same, same, same, same, same});
    ToolPlanner planner = make();
    EXPECT_EQ(next(planner, "Find hotels in Rome"),
              PlannedStep::giveUp("The assistant couldn\u2019t decide what to do"));
    EXPECT_EQ(trace.events("loop.guard").size(), 2U);
}

TEST_F(ToolPlannerTest, TheTwentyFifthResearchCallCountsAPass) {
    std::vector<ToolCall> calls;
    for (int n = 1; n <= 25; ++n) {
        calls.push_back(plannerCall("r" + std::to_string(n), "research",
                                    {{"question", "Question " + std::to_string(n)}}));
    }
    for (int n = 1; n <= 7; ++n) {
        calls.push_back(plannerPlan(n));
    }
    engine->call(calls);
    for (int n = 1; n <= 25; ++n) {
        engine->say("Notes " + std::to_string(n));
    }
    engine->say("Answer.");
    ToolPlanner planner = make();
    EXPECT_EQ(next(planner, "Research hotels"), PlannedStep::finish("Answer.", {}));
    // 1 + 25 helper turns + the forced answer: the 25th research call and seven plans made nine.
    const auto sent = engine->calls();
    ASSERT_EQ(sent.size(), 27U);
    EXPECT_TRUE(sent.back().tools.empty());
}

TEST_F(ToolPlannerTest, EndToEndOnTheAgentLoop) {
    const test::TempDir home;
    ManualClock loopClock;
    ScreenSnapshot before = plannerScreen();
    ScreenSnapshot after = plannerScreen();
    after.title = "Thanks for your order";
    after.elements = {ScreenElement("text", "Order 42", 10, 10)};
    auto computer = std::make_shared<test::FakeComputer>(before);
    computer->thenShow(after);
    engine->call({plannerCall("c", "click", {{"element", 0}, {"look", ""}})});
    engine->say("The page now says Order 42.");
    engine->say("The page now says Order 42.");
    auto planner = std::make_shared<ToolPlanner>(make());
    test::LoopCallbacks callbacks;
    const AgentLoop loop(computer, planner, std::make_shared<test::ScriptedGuard>(), {}, nullptr,
                         {home / "Task"}, loopClock);
    EXPECT_EQ(callbacks.run(loop, "Buy it"), TaskEvent::finished("The page now says Order 42."));
    ASSERT_EQ(computer->performed().size(), 1U);
    EXPECT_EQ(computer->performed()[0].caseName(), "click");
    const auto second = engine->calls().at(1);
    const std::string result = plannerLastText(second);
    EXPECT_TRUE(plannerHas(result, "Done.")) << result;
    EXPECT_TRUE(plannerHas(result, "Order 42")) << result;
}

}  // namespace
}  // namespace tovin
