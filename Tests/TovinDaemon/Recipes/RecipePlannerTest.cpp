#include "TovinDaemon/Planners/RecipePlanner.h"

#include <gtest/gtest.h>

#include "Support/FakeComputer.h"
#include "Support/LoopCallbacks.h"
#include "Support/ScriptedGuard.h"
#include "Support/ScriptedInferenceEngine.h"
#include "Support/ScriptedPlanner.h"
#include "Support/TempDir.h"
#include "TovinDaemon/Loop/AgentLoop.h"
#include "TovinDaemon/Planners/OskaPlanner.h"
#include "TovinDaemon/Recipes/RecipeRecorder.h"
#include "TovinPlatform/Concurrency/ManualClock.h"

namespace tovin {
namespace {

using Hints = std::vector<std::optional<std::string>>;

const std::string kReplayDone =
    "The steps that worked last time are done. Answer from what is on screen now, or continue if "
    "something is missing.";
const std::string kReplayContinue = "Continue the task from here.";

ScreenSnapshot statements() {
    ScreenSnapshot screen;
    screen.title = "Statements";
    screen.elements = {ScreenElement("link", "February 2024 statement", 0, 10),
                       ScreenElement("button", "Download", 100, 10, "d1"),
                       ScreenElement("link", "March 2024 statement", 0, 20),
                       ScreenElement("button", "Download", 100, 20, "d2"),
                       ScreenElement("text field", "Name", 0, 30),
                       ScreenElement("text field", "Email", 0, 40)};
    screen.context.url = Url::parse("https://bank.example/statements");
    return screen;
}

ActionTarget recorded(const std::string& role, const std::string& label) {
    return ActionTarget{.role = role, .label = label, .x = 1, .y = 1, .ref = "old"};
}

RecipeStep stepOf(ComputerAction action, std::int64_t ordinal = 0,
                  std::optional<std::string> near = std::nullopt) {
    return RecipeStep{.action = std::move(action),
                      .status = "Repeating",
                      .near = std::move(near),
                      .ordinal = ordinal};
}

TEST(RecipeRebindTest, TargetsAreFoundAgainOnTheCurrentScreen) {
    const ScreenSnapshot screen = statements();
    const ComputerAction download = ComputerAction::click(recorded("button", "Download"));
    const ActionTarget first{.role = "button", .label = "Download", .x = 100, .y = 10};
    const ActionTarget second{.role = "button", .label = "Download", .x = 100, .y = 20};
    struct Case {
        const char* name;
        ComputerAction action;
        RecipeStep step;
        std::string request;
        std::optional<ComputerAction> expected;
    };
    const std::vector<Case> cases{
        {"ordinal 0 picks the first", download, stepOf(download, 0), "get it",
         ComputerAction::click(first)},
        {"an ordinal past the end picks the last", download, stepOf(download, 5), "get it",
         ComputerAction::click(second)},
        {"an ordinal below 0 picks the first", download, stepOf(download, -3), "get it",
         ComputerAction::click(first)},
        {"the anchor's first word in the request wins over the ordinal", download,
         stepOf(download, 0, "March 2024 statement"), "get my march statement",
         ComputerAction::click(second)},
        {"without the word the ordinal decides", download,
         stepOf(download, 0, "March 2024 statement"), "get my statement",
         ComputerAction::click(first)},
        {"a typing keeps its text", ComputerAction::type("Ann", recorded("text field", "Name")),
         stepOf(ComputerAction::type("Ann", recorded("text field", "Name"))), "",
         ComputerAction::type(
             "Ann", ActionTarget{.role = "text field", .label = "Name", .x = 0, .y = 30})},
        {"a download keeps its folder",
         ComputerAction::download(recorded("button", "Download"), "~/Shared/Task"),
         stepOf(ComputerAction::download(recorded("button", "Download"), "~/Shared/Task"), 1), "",
         ComputerAction::download(second, "~/Shared/Task")},
        {"a target not on screen", ComputerAction::click(recorded("button", "Pay")),
         stepOf(ComputerAction::click(recorded("button", "Pay"))), "", std::nullopt},
        {"an open is kept as it is", ComputerAction::open(*Url::parse("https://a.example/")),
         stepOf(ComputerAction::open(*Url::parse("https://a.example/"))), "",
         ComputerAction::open(*Url::parse("https://a.example/"))},
        {"a fill with every field found",
         ComputerAction::fill(
             {{recorded("text field", "Name"), "Ann"}, {recorded("text field", "Email"), "a@b.c"}}),
         stepOf(ComputerAction::fill({})), "",
         ComputerAction::fill(
             {{ActionTarget{.role = "text field", .label = "Name", .x = 0, .y = 30}, "Ann"},
              {ActionTarget{.role = "text field", .label = "Email", .x = 0, .y = 40}, "a@b.c"}})},
        {"a fill with a field missing",
         ComputerAction::fill({{recorded("text field", "Name"), "Ann"},
                               {recorded("text field", "Phone"), "123"},
                               {recorded("text field", "Email"), "a@b.c"}}),
         stepOf(ComputerAction::fill({})), "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RecipePlanner::rebind(c.action, c.step, c.request, screen), c.expected);
    }
}

class RecipePlannerTest : public ::testing::Test {
  protected:
    PlannedStep next(RecipePlanner& planner, const std::vector<StepRecord>& history,
                     const std::optional<std::string>& hint = std::nullopt,
                     const ScreenSnapshot& screen = statements()) {
        return planner.next("get my statement", history, screen, hint, {});
    }

    std::shared_ptr<test::ScriptedPlanner> fallback_ = [] {
        auto planner = std::make_shared<test::ScriptedPlanner>();
        planner->otherwise(PlannedStep::giveUp("fallback"));
        return planner;
    }();
};

TEST_F(RecipePlannerTest, AnEmptyRecipeHandsOverWithTheDoneHintOrTheCallersOwn) {
    RecipePlanner planner(Recipe{.request = "get my statement"}, fallback_);
    EXPECT_EQ(next(planner, {}), PlannedStep::giveUp("fallback"));
    RecipePlanner hinted(Recipe{.request = "get my statement"}, fallback_);
    EXPECT_EQ(next(hinted, {}, "Look again."), PlannedStep::giveUp("fallback"));
    EXPECT_EQ(fallback_->hints(), (Hints{kReplayDone, "Look again."}));
}

TEST_F(RecipePlannerTest, AStepThatDidNotGoThroughHandsOverForGood) {
    const ComputerAction open = ComputerAction::open(*Url::parse("https://bank.example/"));
    RecipePlanner planner(
        Recipe{.request = "get my statement", .steps = {stepOf(open), stepOf(open), stepOf(open)}},
        fallback_);
    EXPECT_EQ(next(planner, {}), PlannedStep::act(open, "Repeating"));
    const std::vector<StepRecord> declined{
        StepRecord{.action = open, .status = "Repeating", .outcome = StepOutcome::declined}};
    EXPECT_EQ(next(planner, declined, "No."), PlannedStep::giveUp("fallback"));
    std::vector<StepRecord> later = declined;
    later.push_back(StepRecord{.action = open, .outcome = StepOutcome::performed});
    EXPECT_EQ(next(planner, later), PlannedStep::giveUp("fallback"));
    EXPECT_EQ(fallback_->hints(), (Hints{"No.", std::nullopt}));
}

TEST_F(RecipePlannerTest, AStepThatCannotBePlacedHandsOverWithTheContinueHint) {
    const ComputerAction pay = ComputerAction::click(recorded("button", "Pay"));
    RecipePlanner planner(Recipe{.request = "r", .steps = {stepOf(pay), stepOf(pay)}}, fallback_);
    EXPECT_EQ(next(planner, {}, "Caller's hint"), PlannedStep::giveUp("fallback"));
    EXPECT_EQ(fallback_->hints(), (Hints{kReplayContinue}));
}

TEST_F(RecipePlannerTest, ASignInStepAsksForTheSiteOrTheTitle) {
    const RecipeStep signIn{.signIn = true, .status = "Signing in"};
    RecipePlanner planner(Recipe{.request = "r", .steps = {signIn, signIn}}, fallback_);
    EXPECT_EQ(next(planner, {}),
              PlannedStep::askForHelp(HelpRequest::login("bank.example"), "Signing in"));
    ScreenSnapshot blank = statements();
    blank.context.url.reset();
    EXPECT_EQ(next(planner, {}, std::nullopt, blank),
              PlannedStep::askForHelp(HelpRequest::login("Statements"), "Signing in"));
}

TEST_F(RecipePlannerTest, AStepTheLoopHeldBackIsHandedOutAgain) {
    const ComputerAction first = ComputerAction::open(*Url::parse("https://bank.example/1"));
    const ComputerAction second = ComputerAction::open(*Url::parse("https://bank.example/2"));
    RecipePlanner planner(Recipe{.request = "r", .steps = {stepOf(first), stepOf(second)}},
                          fallback_);
    EXPECT_EQ(next(planner, {}), PlannedStep::act(first, "Repeating"));
    // A nudge or a look after the person used the browser: no record followed.
    EXPECT_EQ(next(planner, {}, "You are repeating"), PlannedStep::act(first, "Repeating"));
    const std::vector<StepRecord> done{
        StepRecord{.action = first, .status = "Repeating", .outcome = StepOutcome::performed}};
    EXPECT_EQ(next(planner, done), PlannedStep::act(second, "Repeating"));
    EXPECT_TRUE(fallback_->hints().empty());
}

// Paging: "Next" on twenty pages, each a new page with its own "Next".
TEST(RecipeReplayTest, ATwentyStepPagingRecipeReplaysWithoutTheModel) {
    auto page = [](int number) {
        ScreenSnapshot screen;
        screen.title = "Results, page " + std::to_string(number);
        screen.elements = {ScreenElement("heading", "Page " + std::to_string(number), 0, 0),
                           ScreenElement("link", "Next", 0, 0, "n" + std::to_string(number))};
        screen.context.url =
            Url::parse("https://shop.example/results?page=" + std::to_string(number));
        return screen;
    };
    Recipe recipe{.request = "collect the twenty pages of results"};
    for (int number = 1; number <= 20; ++number) {
        recipe.steps.push_back(*RecipeRecorder::step(
            ComputerAction::click(ActionTarget{.role = "link", .label = "Next", .x = 0, .y = 0}),
            "Next page", page(number)));
    }
    const test::TempDir home;
    ManualClock clock;
    auto computer = std::make_shared<test::FakeComputer>(page(1));
    int shown = 1;
    computer->onPerform([&](const ComputerAction&) { computer->show(page(++shown)); });
    auto fallback = std::make_shared<test::ScriptedPlanner>();
    fallback->otherwise(PlannedStep::finish("Collected.", {}));
    test::LoopCallbacks callbacks;
    const AgentLoop loop(computer, std::make_shared<RecipePlanner>(recipe, fallback),
                         std::make_shared<test::ScriptedGuard>(), {}, nullptr, {home / "Task"},
                         clock);
    EXPECT_EQ(callbacks.run(loop, recipe.request), TaskEvent::finished("Collected."));
    EXPECT_EQ(computer->performed().size(), 20U);
    // The model (behind the fallback) was first asked once every step had been replayed.
    ASSERT_FALSE(fallback->hints().empty());
    EXPECT_EQ(fallback->hints()[0], kReplayDone);
}

TEST(RecipeReplayTest, RecordedStepsReplayOnTheSameScreensAndThenHandOver) {
    auto screens = [] {
        ScreenSnapshot first = statements();
        ScreenSnapshot second = statements();
        second.title = "Downloaded";
        return std::pair{first, second};
    };
    const test::TempDir home;
    ManualClock clock;
    const ComputerAction click = ComputerAction::click(
        ActionTarget{.role = "button", .label = "Download", .x = 100, .y = 20, .ref = "d2"});

    // The first run: the JSON-line planner clicks, then answers done; its steps are recorded.
    auto firstComputer = std::make_shared<test::FakeComputer>(screens().first);
    firstComputer->thenShow(screens().second);
    auto engine = std::make_shared<test::ScriptedInferenceEngine>();
    engine->add(std::string(R"({"status":"Downloading the statement","action":{"click":3}})"));
    engine->add(std::string(R"({"done":"The statement is open."})"));
    engine->add(
        std::string(R"({"done":"The statement is open."})"));  // the loop asks once to be sure
    auto firstPlanner = std::make_shared<OskaPlanner>(
        Oska{.budget = 3000, .recentSteps = 6, .style = std::nullopt}, engine,
        std::vector<std::string>{}, std::vector<MemoryItem>{}, nullptr, nullptr, false);
    test::LoopCallbacks first;
    const AgentLoop firstLoop(firstComputer, firstPlanner, std::make_shared<test::ScriptedGuard>(),
                              {}, nullptr, {home / "Task"}, clock);
    EXPECT_EQ(first.run(firstLoop, "get my march statement"),
              TaskEvent::finished("The statement is open."));
    ASSERT_EQ(firstComputer->performed().size(), 1U);
    EXPECT_EQ(firstComputer->performed()[0].withoutRefs(), click.withoutRefs());
    const Recipe recipe{.request = "get my march statement", .steps = first.recorded()};
    ASSERT_EQ(recipe.steps.size(), 1U);

    // The second run repeats it, then the fallback finishes.
    auto computer = std::make_shared<test::FakeComputer>(screens().first);
    computer->thenShow(screens().second);
    auto fallback = std::make_shared<test::ScriptedPlanner>();
    fallback->otherwise(PlannedStep::finish("The statement is open again.", {}));
    test::LoopCallbacks second;
    const AgentLoop loop(computer, std::make_shared<RecipePlanner>(recipe, fallback),
                         std::make_shared<test::ScriptedGuard>(), {}, nullptr, {home / "Task"},
                         clock);
    EXPECT_EQ(second.run(loop, "get my march statement"),
              TaskEvent::finished("The statement is open again."));
    ASSERT_EQ(computer->performed().size(), 1U);
    EXPECT_EQ(computer->performed()[0], click.withoutRefs());
    ASSERT_FALSE(fallback->hints().empty());
    EXPECT_EQ(fallback->hints()[0], kReplayDone);
}

}  // namespace
}  // namespace tovin
