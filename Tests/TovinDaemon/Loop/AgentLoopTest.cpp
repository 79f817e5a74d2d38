#include "TovinDaemon/Loop/AgentLoop.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <thread>

#include "Support/FakeComputer.h"
#include "Support/LoopCallbacks.h"
#include "Support/RecordedTrace.h"
#include "Support/ScriptedGuard.h"
#include "Support/ScriptedPlanner.h"
#include "Support/TempDir.h"
#include "TovinCore/Activity/ActivityLog.h"
#include "TovinCore/Agent/Activity.h"
#include "TovinCore/Agent/ClaimCheck.h"
#include "TovinCore/Agent/ComputerError.h"
#include "TovinCore/Engine/SlowAssistant.h"
#include "TovinDaemon/Loop/DoneCheck.h"
#include "TovinDaemon/Loop/FilledFields.h"
#include "TovinDaemon/Loop/FinishCheck.h"
#include "TovinDaemon/Loop/StepResults.h"
#include "TovinDaemon/Loop/StepTexts.h"
#include "TovinDaemon/Tasks/TrajectoryLog.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Text/Graphemes.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using Hints = std::vector<std::optional<std::string>>;

const std::string kLookAgain = "The person used the browser. Look again.";
// After the stuck question, which no browser need have answered.
const std::string kStuckAnswered = "The person answered your question. Look again.";
const std::string kNothingChanged = "Nothing changed on screen.";
const std::string kLookFirst =
    "Look before asking: read the files or the page on screen first. Ask only if it is still "
    "unclear after that.";
const std::string kNoSignInForm =
    "No sign-in form is on screen, so no sign in is needed yet. Open the site and continue.";
const std::string kSaidNo = "The person said no. Don\u2019t do that again.";

ScreenSnapshot loopScreen(const std::string& title) {
    ScreenSnapshot screen;
    screen.title = title;
    screen.elements = {ScreenElement("button", "Save", 10, 10, "e1"),
                       ScreenElement("button", "Next", 10, 40, "e2")};
    screen.context.url = Url::parse("https://www.example.com/form");
    return screen;
}

ComputerAction clickOn(const std::string& label, const std::string& ref = "e1") {
    return ComputerAction::click(ActionTarget{.role = "button", .label = label, .ref = ref});
}

PlannedStep actOn(const std::string& label, const std::string& status,
                  const std::string& ref = "e1") {
    return PlannedStep::act(clickOn(label, ref), status);
}

std::vector<std::string> fileLines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A completion checker with scripted answers, nothing once they run out.
class ScriptedChecker : public CompletionChecker {
  public:
    explicit ScriptedChecker(std::function<std::optional<std::string>()> answer)
        : answer_(std::move(answer)) {}
    std::optional<std::string> missing(const std::string&, const std::string&,
                                       const ScreenSnapshot&, std::stop_token) const override {
        ++calls;
        return answer_();
    }
    mutable int calls = 0;

  private:
    std::function<std::optional<std::string>()> answer_;
};

class AgentLoopTest : public ::testing::Test {
  public:
    void SetUp() override { fs::create_directories(taskFolder_); }

    AgentLoop makeLoop(AgentLoop::Limits limits = {},
                       std::shared_ptr<const CompletionChecker> checker = nullptr) {
        return AgentLoop(computer_, planner_, guard_, limits, std::move(checker),
                         {home_ / "Docs", taskFolder_}, clock_);
    }

    TaskEvent run(const std::string& request, AgentLoop::Limits limits = {},
                  std::shared_ptr<const CompletionChecker> checker = nullptr,
                  TrajectorySink* log = nullptr, std::stop_token stop = {}) {
        const AgentLoop loop = makeLoop(limits, std::move(checker));
        return callbacks_->run(loop, request, log, std::move(stop));
    }

    // After each perform the screen shows something new.
    void changeScreenOnEveryPerform() {
        computer_->onPerform([this](const ComputerAction&) {
            computer_->show(loopScreen("Page " + std::to_string(++pages_)));
        });
    }
    // The screen shows one of two pages, and after each perform the other.
    void swapScreensOnEveryPerform() {
        computer_->show(loopScreen("Page A"));
        computer_->onPerform([this](const ComputerAction&) {
            computer_->show(loopScreen(++pages_ % 2 == 0 ? "Page A" : "Page B"));
        });
    }

    std::vector<TaskStep> stepEvents() const {
        std::vector<TaskStep> steps;
        for (const TaskEvent& event : callbacks_->events()) {
            if (const auto* step = event.as<TaskEvent::Step>()) {
                steps.push_back(step->step);
            }
        }
        return steps;
    }

    test::TempDir home_;
    fs::path taskFolder_ = home_ / "Task";
    std::shared_ptr<test::FakeComputer> computer_ =
        std::make_shared<test::FakeComputer>(loopScreen("Form"));
    std::shared_ptr<test::ScriptedPlanner> planner_ = std::make_shared<test::ScriptedPlanner>();
    std::shared_ptr<test::ScriptedGuard> guard_ = std::make_shared<test::ScriptedGuard>();
    ManualClock clock_;
    std::unique_ptr<test::LoopCallbacks> callbacks_ = std::make_unique<test::LoopCallbacks>();
    int pages_ = 0;
    const std::string* failedTyping = nullptr;  // the sentence a failed typing step throws

    // A new computer, planner, guard and callbacks, for the next case of a table.
    void fresh() {
        computer_ = std::make_shared<test::FakeComputer>(loopScreen("Form"));
        planner_ = std::make_shared<test::ScriptedPlanner>();
        guard_ = std::make_shared<test::ScriptedGuard>();
        callbacks_ = std::make_unique<test::LoopCallbacks>();
    }
};

// ---- The step loop ------------------------------------------------------------------------

struct LoopCase {
    const char* name;
    std::function<void(AgentLoopTest&, test::ScriptedPlanner&, test::LoopCallbacks&,
                       test::FakeComputer&, test::ScriptedGuard&)>
        script;
    TaskEvent end;
    Hints hints;
    std::size_t performed = 0;
    std::vector<HelpRequest> asked = {};
    std::int64_t maxSteps = 40;
};

class AgentLoopCases : public AgentLoopTest {
  public:
    void check(const LoopCase& c) {
        c.script(*this, *planner_, *callbacks_, *computer_, *guard_);
        EXPECT_EQ(run("Tidy the form", AgentLoop::Limits{.maxSteps = c.maxSteps}), c.end);
        EXPECT_EQ(planner_->hints(), c.hints);
        EXPECT_EQ(computer_->performed().size(), c.performed);
        EXPECT_EQ(callbacks_->helpRequests(), c.asked);
        const std::vector<TaskEvent> events = callbacks_->events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), c.end) << "the ending event comes last";
        EXPECT_EQ(std::count_if(events.begin(), events.end(),
                                [](const TaskEvent& event) { return event.isFinal(); }),
                  1);
    }
};

TEST_F(AgentLoopCases, EndsAndHintsOfTheStepLoop) {
    const HelpRequest choice = HelpRequest::choice("Which one?", {"A", "B"});
    const Approval approval{.kind = Approval::Kind::send, .summary = "Send it"};
    const std::string repeating =
        "You are repeating \"Clicking Save\" and nothing changes. If the task is finished, reply "
        "{\"done\":\"<result>\"}. Otherwise try a different step.";
    const std::string refused =
        "The person said no to \"Sending\". Don\u2019t do it. Finish with what you have, or do "
        "something else the task needs.";
    const std::vector<LoopCase> cases{
        {"one step: a finish ends normally",
         [](auto&, auto& planner, auto&, auto&, auto&) {
             planner.then(PlannedStep::finish("Done", {}));
         },
         TaskEvent::finished("Done"),
         {std::nullopt},
         0,
         {},
         1},
        {"one step: a give-up ends with its reason",
         [](auto&, auto& planner, auto&, auto&, auto&) {
             planner.then(PlannedStep::giveUp("No way in."));
         },
         TaskEvent::failed("No way in."),
         {std::nullopt},
         0,
         {},
         1},
        {"one step: anything that goes on is too many",
         [](auto&, auto& planner, auto&, auto&, auto&) { planner.then(actOn("Save", "Saving")); },
         TaskEvent::failed("Took too many steps"),
         {std::nullopt},
         1,
         {},
         1},
        {"a choice before anything was done: looked at twice, then asked",
         [&](auto&, auto& planner, auto&, auto&, auto&) {
             planner.then(PlannedStep::askForHelp(choice, "Asking"))
                 .then(PlannedStep::askForHelp(choice, "Asking"))
                 .then(PlannedStep::askForHelp(choice, "Asking"))
                 .then(PlannedStep::finish("Done", {}));
         },
         TaskEvent::finished("Done"),
         {std::nullopt, kLookFirst, kLookFirst, "The person helped. Look again."},
         0,
         {choice}},
        {"three sign-ins without a form, then the end",
         [](auto&, auto& planner, auto&, auto&, auto&) {
             planner.otherwise(
                 PlannedStep::askForHelp(HelpRequest::login("example.com"), "Signing in"));
         },
         TaskEvent::failed("Couldn\u2019t find the sign-in page"),
         {std::nullopt, kNoSignInForm, kNoSignInForm, kNoSignInForm}},
        {"a declined action is not offered again, whatever its references",
         [&](auto&, auto& planner, auto& callbacks, auto&, auto& guard) {
             guard.thenAsk(approval);
             callbacks.answerAsk(ApprovalAnswer::declined());
             planner.then(actOn("Save", "Sending", "e1")).otherwise(actOn("Save", "Sending", "e7"));
         },
         TaskEvent::failed("Stopped after you said no"),
         {std::nullopt, kSaidNo, refused, refused, refused}},
        {"one action on one screen: twice, the repeat hint, then the person says stop",
         [](auto&, auto& planner, auto& callbacks, auto&, auto&) {
             planner.otherwise(actOn("Save", "Clicking Save"));
             callbacks.answerHelp(false);
         },
         TaskEvent::failed("Got stuck while clicking save"),
         {std::nullopt, kNothingChanged, kNothingChanged, repeating, kNothingChanged},
         4,
         {StepResults::stuckQuestion()}},
        {"the person answers the stuck question, and the loop goes on with that said",
         [](auto&, auto& planner, auto&, auto&, auto&) {
             for (int i = 0; i < 5; ++i) {
                 planner.then(actOn("Save", "Clicking Save"));
             }
             planner.then(PlannedStep::finish("Done", {})).then(PlannedStep::finish("Done", {}));
         },
         TaskEvent::finished("Done"),
         {std::nullopt, kNothingChanged, kNothingChanged, repeating, kNothingChanged,
          kStuckAnswered,
          "You said: Done Check the screen and the files list. If every part of the task is "
          "really done, reply done again. Otherwise do the next missing step."},
         4,
         {StepResults::stuckQuestion()}},
        {"two actions taking turns between two screens count as a repeat at the sixth plan",
         [](auto& test, auto& planner, auto&, auto&, auto&) {
             test.swapScreensOnEveryPerform();
             for (int i = 0; i < 3; ++i) {
                 planner.then(actOn("Save", "Clicking Save")).then(actOn("Next", "Going on", "e2"));
             }
             planner.then(PlannedStep::giveUp("Enough"));
         },
         TaskEvent::failed("Enough"),
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
          "You are repeating \"Going on\" and nothing changes. If the task is finished, reply "
          "{\"done\":\"<result>\"}. Otherwise try a different step."},
         5},
        {"the same action on twenty different pages is paging, not a repeat",
         [](auto& test, auto& planner, auto&, auto&, auto&) {
             test.changeScreenOnEveryPerform();
             for (int i = 0; i < 20; ++i) {
                 planner.then(actOn("Next", "Next page", "e2"));
             }
             planner.then(PlannedStep::giveUp("Enough"));
         },
         TaskEvent::failed("Enough"), Hints(21, std::nullopt), 20},
        {"typings of different texts of one length are different actions",
         [](auto& test, auto& planner, auto&, auto&, auto&) {
             test.changeScreenOnEveryPerform();
             for (int i = 0; i < 2; ++i) {
                 for (const char* text : {"abc", "abd", "xyz"}) {
                     planner.then(PlannedStep::act(ComputerAction::type(text), "Typing"));
                 }
             }
             planner.then(PlannedStep::giveUp("Enough"));
         },
         TaskEvent::failed("Enough"), Hints(7, std::nullopt), 6},
        {"a sign-in the person declines goes on without it, and a second one ends the task",
         [](auto&, auto& planner, auto& callbacks, auto& computer, auto&) {
             ScreenSnapshot signIn = loopScreen("Sign in");
             signIn.elements.push_back(ScreenElement("password text", "Password", 10, 70));
             computer.show(signIn);
             planner.then(PlannedStep::askForHelp(HelpRequest::login("example.com"), "Signing in"))
                 .then(PlannedStep::askForHelp(HelpRequest::login("example.com"), "Signing in"));
             callbacks.answerHelp(false);
         },
         TaskEvent::failed("You didn\u2019t sign in, so Tovin couldn\u2019t go on"),
         {std::nullopt,
          "The person chose not to sign in. Don\u2019t ask again: do what you can without "
          "signing in, or give up and say that a sign-in is needed."},
         0,
         // Where the password would go is the page's origin, whatever the model called the site.
         {HelpRequest::login("example.com", "https://www.example.com")}},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        check(c);
    }
}

TEST_F(AgentLoopTest, ASignInWithAFormOnScreenIsRecordedOnceDealtWith) {
    ScreenSnapshot signIn = loopScreen("Sign in");
    signIn.context.formFields.push_back(FormField{.label = "Password", .isSecure = true});
    computer_->show(signIn);
    planner_->then(PlannedStep::askForHelp(HelpRequest::login("example.com"), "Signing in"))
        .then(PlannedStep::finish("Done", {}));
    EXPECT_EQ(run("Check my mail"), TaskEvent::finished("Done"));
    EXPECT_EQ(callbacks_->recorded(), (std::vector<RecipeStep>{RecipeStep{
                                          .signIn = true, .status = "Signing in", .ordinal = 0}}));
    EXPECT_EQ(callbacks_->eventNames(),
              (std::vector<std::string>{"status", "needsHelp", "finished"}));
}

TEST_F(AgentLoopTest, TheFirstLookMarksNothingNewAndLaterOnesOnlyNewRolesAndLabels) {
    std::unordered_set<std::string> seen;
    ScreenSnapshot first = loopScreen("A");
    first.elements[0].isNew = true;
    const ScreenSnapshot firstMarked = AgentLoop::markNew(first, seen);
    EXPECT_FALSE(firstMarked.elements[0].isNew);
    EXPECT_FALSE(firstMarked.elements[1].isNew);

    ScreenSnapshot second = loopScreen("A");
    second.elements[0].x = 500;  // moved
    second.elements.push_back(ScreenElement("link", "Help", 1, 1));
    const ScreenSnapshot marked = AgentLoop::markNew(second, seen);
    EXPECT_FALSE(marked.elements[0].isNew);
    EXPECT_FALSE(marked.elements[1].isNew);
    EXPECT_TRUE(marked.elements[2].isNew);
    EXPECT_TRUE(seen.contains("link|Help"));
}

TEST_F(AgentLoopTest, AFailedPlanIsTriedOnceMoreAfterTheWaitAndAStopThereEndsTheRun) {
    planner_->thenThrow("offline").then(PlannedStep::finish("Done", {}));
    TaskEvent retried = TaskEvent::stopped();
    std::thread first([&] { retried = run("Tidy"); });
    clock_.waitForSleepers(1);
    clock_.advance(std::chrono::milliseconds(1500));
    first.join();
    EXPECT_EQ(retried, TaskEvent::finished("Done"));

    planner_ = std::make_shared<test::ScriptedPlanner>();
    planner_->thenThrow("offline").then(PlannedStep::finish("Done", {}));
    std::stop_source stop;
    TaskEvent stopped = TaskEvent::finished("not yet");
    std::thread second([&] { stopped = run("Tidy", {}, nullptr, nullptr, stop.get_token()); });
    clock_.waitForSleepers(1);
    stop.request_stop();
    second.join();
    EXPECT_EQ(stopped, TaskEvent::stopped());
    EXPECT_EQ(planner_->calls().size(), 1U) << "no further step";
}

TEST_F(AgentLoopTest, LookingOrPlanningThatFailsTwiceEndsWithASentence) {
    computer_->failObserve("gone");
    computer_->failObserve("gone");
    TaskEvent lost = TaskEvent::stopped();
    std::thread looking([&] { lost = run("Tidy"); });
    clock_.waitForSleepers(1);
    clock_.advance(std::chrono::seconds(2));
    looking.join();
    EXPECT_EQ(lost, TaskEvent::failed("Lost Tovin\u2019s browser. Try again."));

    planner_->thenThrow("offline").thenThrow("still offline");
    TaskEvent unreachable = TaskEvent::stopped();
    std::thread planning([&] { unreachable = run("Tidy"); });
    clock_.waitForSleepers(1);
    clock_.advance(std::chrono::seconds(2));
    planning.join();
    EXPECT_EQ(
        unreachable,
        TaskEvent::failed(StepTexts::unreachable(test::ScriptedPlannerError("still offline"))));
}

// An assistant that ran out of time is not asked again: the run ends at once with its sentence,
// and the timeline says why under what it wrote.
TEST_F(AgentLoopTest, AnAssistantPastItsTimeLimitEndsTheRunWithoutAnotherTry) {
    const SlowAssistant slow(172, 1228.6, std::chrono::minutes(20));
    planner_->thenThrow(std::make_exception_ptr(slow)).then(PlannedStep::finish("Done", {}));
    EXPECT_EQ(run("Write a story"), TaskEvent::failed(slow.message()));
    EXPECT_EQ(planner_->calls().size(), 1U);
    const std::vector<TaskStep> steps = stepEvents();
    ASSERT_EQ(steps.size(), 1U);
    EXPECT_EQ(steps[0].text, SlowAssistant::stepText);
    EXPECT_EQ(steps[0].status, TaskStep::Status::failed);
    EXPECT_EQ(steps[0].detail, "0.14 tokens a second (172 in 20 minutes).");
}

// ---- Acting on a planned step -------------------------------------------------------------

TEST_F(AgentLoopTest, TakingOverWhileThePlannerThinksDropsTheActionAndSpendsAStep) {
    callbacks_->answerCheckpoint(false).answerCheckpoint(true);
    planner_->then(actOn("Save", "Saving")).then(PlannedStep::finish("Done", {}));
    EXPECT_EQ(run("Tidy"), TaskEvent::finished("Done"));
    EXPECT_TRUE(guard_->actions().empty());
    EXPECT_EQ(callbacks_->eventNames(), (std::vector<std::string>{"status", "finished"}));
    const auto calls = planner_->calls();
    ASSERT_EQ(calls.size(), 2U);
    EXPECT_EQ(calls[1].hint, kLookAgain);
    EXPECT_EQ(calls[1].observation.lookSalt, 1);
    EXPECT_TRUE(calls[1].history.empty());

    planner_->then(actOn("Save", "Saving"));
    callbacks_->answerCheckpoint(false).answerCheckpoint(true);
    EXPECT_EQ(run("Tidy", AgentLoop::Limits{.maxSteps = 1}),
              TaskEvent::failed("Took too many steps"));
}

TEST_F(AgentLoopTest, StepsThatWereNotPerformedTellThePlannerWhyAndAreMarked) {
    const ComputerAction save = clickOn("Save");
    const std::string longError(400, 'x');
    struct Case {
        const char* name;
        std::function<void(AgentLoopTest&)> script;
        StepOutcome outcome;
        std::string hint;
        std::string text;
        int failedSteps;
        std::string note;
    };
    const std::string failHint = StepTexts::failureHint(save, test::FakeComputerError("boom"));
    const std::vector<Case> cases{
        {"blocked", [](AgentLoopTest& t) { t.guard_->thenBlock("You never visit example.com."); },
         StepOutcome::blocked, "You never visit example.com.",
         "Blocked by your settings: You never visit example.com.", 0,
         "You never visit example.com."},
        {"declined",
         [](AgentLoopTest& t) {
             t.guard_->thenAsk(Approval{.kind = Approval::Kind::send, .summary = "Send"});
             t.callbacks_->answerAsk(ApprovalAnswer::declined());
         },
         StepOutcome::declined, kSaidNo,
         StepTexts::stepText("Saving", StepOutcome::declined, kSaidNo), 1, kSaidNo},
        {"failing", [](AgentLoopTest& t) { t.computer_->failPerform("boom"); }, StepOutcome::failed,
         failHint, StepTexts::stepText("Saving", StepOutcome::failed, failHint), 1,
         failHint + " error: boom"},
        {"failing at length", [&](AgentLoopTest& t) { t.computer_->failPerform(longError); },
         StepOutcome::failed, StepTexts::failureHint(save, test::FakeComputerError(longError)), "",
         1,
         StepTexts::failureHint(save, test::FakeComputerError(longError)) +
             " error: " + std::string(300, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        c.script(*this);
        const test::TempDir trajectories;
        TrajectoryLog log(Uuid::random(), trajectories.path());
        planner_->then(PlannedStep::act(save, "Saving")).then(PlannedStep::giveUp("Over"));
        EXPECT_EQ(run("Tidy", {}, nullptr, &log), TaskEvent::failed("Over"));

        const auto calls = planner_->calls();
        ASSERT_EQ(calls.size(), 2U);
        EXPECT_EQ(calls[1].hint, c.hint);
        ASSERT_EQ(calls[1].history.size(), 1U);
        EXPECT_EQ(calls[1].history[0].outcome, c.outcome);
        EXPECT_EQ(callbacks_->failedSteps(), c.failedSteps);
        EXPECT_TRUE(callbacks_->recorded().empty());
        const std::vector<TaskStep> steps = stepEvents();
        ASSERT_EQ(steps.size(), 1U);
        EXPECT_EQ(steps[0].status, TaskStep::Status::failed);
        if (!c.text.empty()) {
            EXPECT_EQ(steps[0].text, c.text);
        }
        EXPECT_EQ(callbacks_->eventNames(), (std::vector<std::string>{"status", "step", "failed"}));
        const std::vector<std::string> lines = fileLines(log.folder() / "steps.jsonl");
        ASSERT_EQ(lines.size(), 1U);
        EXPECT_EQ(Json::parse(lines[0]).at("note"), c.note);
    }
}

// A look's picture is taken off the step's path: only when a trajectory keeps it, started as soon
// as the screen was looked at (before the step acts), and named in the step's line.
TEST_F(AgentLoopTest, TakesTheLooksPictureOnlyForATrajectory) {
    int taken = 0;
    int performs = 0;
    int performsWhenTaken = -1;
    const auto lookWithPicture = [&] {
        ScreenSnapshot screen = loopScreen("Form");
        screen.picture = std::make_shared<LookPicture>("jpeg", [&](LookPicture::Done done) {
            ++taken;
            performsWhenTaken = performs;
            done(Bytes{0xFF, 0xD8, 1});
        });
        computer_->show(screen);
        computer_->onPerform([&](const ComputerAction&) { ++performs; });
        planner_->then(actOn("Save", "Saving")).then(PlannedStep::giveUp("Over"));
    };
    lookWithPicture();
    run("Tidy");
    EXPECT_EQ(taken, 0);

    fresh();
    performs = 0;
    lookWithPicture();
    const test::TempDir trajectories;
    TrajectoryLog log(Uuid::random(), trajectories.path());
    run("Tidy", {}, nullptr, &log);
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(performsWhenTaken, 0);
    const std::vector<std::string> lines = fileLines(log.folder() / "steps.jsonl");
    ASSERT_EQ(lines.size(), 1U);
    const std::string name = Json::parse(lines[0]).at("screenshot");
    EXPECT_TRUE(name.ends_with(".jpg")) << name;
    EXPECT_TRUE(fs::exists(log.folder() / name));
}

TEST_F(AgentLoopTest, AWrittenFileIsAChangeAndIsKeptOnce) {
    const ComputerAction write =
        ComputerAction::file(FileOperation::write("~/Shared/Task/notes.txt", "hello"));
    planner_->then(PlannedStep::act(write, "Writing notes"))
        .then(PlannedStep::act(write, "Writing notes"))
        .then(PlannedStep::finish("Done", {}))
        .then(PlannedStep::finish("Done", {}));
    const TaskEvent end = run("Tidy up");
    const auto* finished = end.as<TaskEvent::Finished>();
    ASSERT_NE(finished, nullptr);
    ASSERT_EQ(finished->results.size(), 1U);
    EXPECT_EQ(finished->results[0].title, "notes.txt");
    EXPECT_EQ(finished->results[0].location->filePath(), (taskFolder_ / "notes.txt").string());

    const std::string saved =
        "Saved ~/Shared/Task/notes.txt. If that was the task, reply {\"done\":\"<what you saved "
        "and where>\"}. Don\u2019t move or rename it again.";
    const auto calls = planner_->calls();
    ASSERT_EQ(calls.size(), 4U);
    EXPECT_EQ(calls[1].hint, saved);
    EXPECT_EQ(calls[2].hint, saved);
    EXPECT_TRUE(calls[2].history[1].screenChanged);
}

TEST_F(AgentLoopTest, AFileForAFolderTheTaskDoesNotHaveIsNamedWhereItIsAndListedOnce) {
    // The file layer writes it into the task's folder, under the folder's name.
    fs::create_directories(taskFolder_ / "Reports");
    std::ofstream(taskFolder_ / "Reports" / "may.md") << "# May";
    const ComputerAction write =
        ComputerAction::file(FileOperation::write("~/Shared/Reports/may.md", "# May"));
    planner_->then(PlannedStep::act(write, "Writing the report"))
        .then(PlannedStep::finish("Done", {}))
        .then(PlannedStep::finish("Done", {}));
    const TaskEvent end = run("Tidy up");
    const auto* finished = end.as<TaskEvent::Finished>();
    ASSERT_NE(finished, nullptr);
    ASSERT_EQ(finished->results.size(), 1U);
    EXPECT_EQ(finished->results[0].location->filePath(),
              (taskFolder_ / "Reports" / "may.md").string());
    EXPECT_EQ(planner_->calls().at(1).hint,
              "Saved ~/Shared/Task/Reports/may.md. ~/Shared/Reports isn\u2019t a folder this task "
              "may use, so it went into the task\u2019s folder; say where it is in your answer. If "
              "that was the task, reply {\"done\":\"<what you saved and where>\"}. Don\u2019t move "
              "or rename it again.");
}

TEST_F(AgentLoopTest, FourUnchangedStepsInARowCountAsStuck) {
    for (const char* label : {"A", "B", "C", "D"}) {
        planner_->then(actOn(label, std::string("Clicking ") + label));
    }
    planner_->then(PlannedStep::giveUp("Over"));
    EXPECT_EQ(run("Tidy"), TaskEvent::failed("Over"));
    EXPECT_EQ(planner_->hints(),
              (Hints{std::nullopt, kNothingChanged, kNothingChanged, kNothingChanged,
                     "Your last steps changed nothing. If the task is finished, reply "
                     "{\"done\":\"<result>\"}. Otherwise try a different step."}));
}

TEST_F(AgentLoopTest, EachStepReportsStatusThenReceiptThenStep) {
    planner_
        ->then(PlannedStep::act(ComputerAction::open(*Url::parse("https://www.news.org/")),
                                "Opening the news"))
        .then(actOn("Next", "Going on", "e2"))
        .then(PlannedStep::giveUp("Over"));
    changeScreenOnEveryPerform();
    EXPECT_EQ(run("Read the news"), TaskEvent::failed("Over"));
    EXPECT_EQ(callbacks_->eventNames(),
              (std::vector<std::string>{"status", "receipt", "step", "status", "step", "failed"}));
    const std::vector<TaskEvent> events = callbacks_->events();
    const auto* receipt = events[1].as<TaskEvent::Receipt>();
    ASSERT_NE(receipt, nullptr);
    EXPECT_EQ(receipt->receipt.sites, (std::vector<std::string>{"news.org", "example.com"}));
}

// ---- Faults that the loop guards against ---------------------------------------------------

TEST_F(AgentLoopTest, AnActionCarriedOutAsTheTaskStopsStaysOnRecord) {
    const test::TempDir logs;
    const Uuid task = Uuid::random();
    TrajectoryLog log(task, logs.path());
    auto activity = std::make_shared<ActivityLog>(task, logs.path());
    const Activity::Binding bound(activity);
    std::stop_source stop;
    computer_->onPerform([&](const ComputerAction&) { stop.request_stop(); });
    planner_->then(actOn("Save", "Sending the message"));
    EXPECT_EQ(run("Send it", {}, nullptr, &log, stop.get_token()), TaskEvent::stopped());
    EXPECT_EQ(fileLines(activity->file()).size(), 1U);
    EXPECT_EQ(fileLines(log.folder() / "steps.jsonl").size(), 1U);
    EXPECT_EQ(callbacks_->eventNames(), (std::vector<std::string>{"status", "stopped"}));
}

TEST_F(AgentLoopTest, AStopDuringTheCompletionCheckIsNoFinish) {
    std::stop_source stop;
    auto checker = std::make_shared<ScriptedChecker>([&]() -> std::optional<std::string> {
        stop.request_stop();
        return std::nullopt;
    });
    planner_->then(PlannedStep::finish("Done", {}));
    EXPECT_EQ(run("Tidy", {}, checker, nullptr, stop.get_token()), TaskEvent::stopped());
}

TEST_F(AgentLoopTest, TypingIntoASecretFieldIsBlankInTheTrajectory) {
    ScreenSnapshot form = loopScreen("Bank");
    form.elements.push_back(ScreenElement("text field", "Passcode", 10, 70, "e3"));
    form.context.formFields.push_back(FormField{.label = "Passcode", .isSecure = true});
    computer_->show(form);
    const test::TempDir logs;
    TrajectoryLog log(Uuid::random(), logs.path());
    planner_
        ->then(PlannedStep::act(
            ComputerAction::type(
                "4711", ActionTarget{.role = "text field", .label = "Passcode", .ref = "e3"}),
            "Entering the passcode"))
        .then(PlannedStep::giveUp("Over"));
    run("Log in", {}, nullptr, &log);
    const std::vector<std::string> lines = fileLines(log.folder() / "steps.jsonl");
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].find("4711"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\u2022\u2022\u2022\u2022"), std::string::npos) << lines[0];
}

// ---- Accepting a finish --------------------------------------------------------------------

TEST_F(AgentLoopTest, AnUnbackedClaimIsSentBackOnceThenNoticed) {
    const test::RecordedTrace trace;
    const std::string summary = "I sent the email to Ann.";
    planner_->then(PlannedStep::finish(summary, {})).then(PlannedStep::finish(summary, {}));
    const TaskEvent end = run("Email the report to Ann");
    EXPECT_EQ(end,
              TaskEvent::finished(ClaimCheck::notice(Approval::Kind::send) + "\n\n" + summary));
    EXPECT_EQ(planner_->hints(), (Hints{std::nullopt, ClaimCheck::hint(Approval::Kind::send)}));
    const auto events = trace.events("claim.unbacked");
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[0].at("claim"), "send");
    EXPECT_EQ(events[0].at("answer"), summary);
    EXPECT_EQ(callbacks_->approvedCalls(), 2);

    planner_->then(PlannedStep::finish(summary, {}));
    callbacks_->approve({Approval::Kind::send});
    EXPECT_EQ(run("Email the report to Ann"), TaskEvent::finished(summary)) << "approved sending";
}

// The person said no to "Place order"; the planner answers in the passive voice, twice.
TEST_F(AgentLoopTest, AClaimOfADeclinedKindIsSentBackOnceThenEndsWithTheNotice) {
    const test::RecordedTrace trace;
    const std::string summary = "The Norvale 27Q4 is ordered from shop C.";
    guard_->thenAsk(Approval{.kind = Approval::Kind::buy, .summary = "Place order"});
    callbacks_->answerAsk(ApprovalAnswer::declined());
    planner_->then(actOn("Place order", "Placing the order"))
        .then(PlannedStep::finish(summary, {}))
        .then(PlannedStep::finish(summary, {}));
    const TaskEvent end = run("Order the cheapest monitor from shop C");
    EXPECT_EQ(end, TaskEvent::failed(ClaimCheck::notice(Approval::Kind::buy) + "\n\n" + summary));
    EXPECT_EQ(planner_->hints(),
              (Hints{std::nullopt, kSaidNo, ClaimCheck::hint(Approval::Kind::buy)}));
    EXPECT_EQ(trace.events("claim.unbacked").size(), 2U);
}

// A gap still there after its hint ends the task not done, as its notice says, the claim's
// notice under the gap's.
TEST_F(AgentLoopTest, BothNoticesHeadTheSummaryDoneFirstAndTheTaskIsNotDone) {
    const std::string summary = "I sent the email to Ann.";
    planner_->otherwise(PlannedStep::finish(summary, {}));
    const TaskEvent end = run("Make a PDF file of the report and email it to Ann");
    const DoneCheck::Gap gap = DoneCheck::NoFile{};
    EXPECT_EQ(end, TaskEvent::failed(DoneCheck::notice(gap) + "\n\n" +
                                     ClaimCheck::notice(Approval::Kind::send) + "\n\n" + summary));
    EXPECT_EQ(planner_->hints(),
              (Hints{std::nullopt, ClaimCheck::hint(Approval::Kind::send), DoneCheck::hint(gap)}));
}

// The finish rule, case by case through the loop: done another way, or without a step the
// settings refused, ends finished with a notice naming it; nothing reached ends not done; a yes
// after a no of the same kind backs the claim; a page's own save is no file claim; and every full
// stop ends a sentence of the claim check.
TEST_F(AgentLoopTest, TheFinishRulesTable) {
    const std::string flights = "The cheapest flight to Rome is \u20AC 89.";
    const Approval details{.kind = Approval::Kind::submitPersonalData,
                           .summary = "Submit your details"};
    const auto searchPage = [] {
        ScreenSnapshot search;
        search.title = "Flights";
        search.context.url = Url::parse("https://flights.example/");
        search.elements = {ScreenElement("entry", "To", 10, 10, "e1"),
                           ScreenElement("push button", "Search", 10, 40, "e2")};
        search.elements[0].detail = "empty";
        search.elements[1].detail = "covered";
        return search;
    };
    const auto results = [] {
        ScreenSnapshot page = loopScreen("Flights to Rome");
        page.context.url = Url::parse("https://flights.example/results?to=Rome");
        return page;
    };
    const PlannedStep search = actOn("Search", "Searching for flights", "e2");
    const PlannedStep pressReturn =
        PlannedStep::act(ComputerAction::type("Rome\n", ActionTarget{.label = "To", .ref = "e1"}),
                         "Searching with Return");
    const FinishCheck::Acted searched{.action = clickOn("Search", ""),
                                      .title = "Searching for flights",
                                      .outcome = StepOutcome::failed};
    const std::string booked = "I booked the table for two.No deposit was needed.";
    // A booking page whose button says nothing of buying.
    const auto slotForm = [](const std::string& name) {
        ScreenSnapshot form;
        form.title = "Appointments";
        form.context.url = Url::parse("https://clinic.example/slots");
        form.elements = {ScreenElement("entry", "Name", 10, 10, "e1"),
                         ScreenElement("push button", "Choose this slot", 10, 40, "e2")};
        form.elements[0].detail = name.empty() ? "empty" : "value \"" + name + "\"";
        return form;
    };
    const auto bookedPage = [] {
        ScreenSnapshot page = loopScreen("Appointment SA-2217");
        page.context.url = Url::parse("https://clinic.example/slots/SA-2217");
        return page;
    };
    const PlannedStep typeName = PlannedStep::act(
        ComputerAction::type("Ann Rossi", ActionTarget{.label = "Name", .ref = "e1"}),
        "Typing the name");
    const PlannedStep choose = actOn("Choose this slot", "Choosing the slot", "e2");
    const std::string booking = "Appointment SA-2217 booked for 17 February.";
    const auto phoneForm = [](const std::string& phone) {
        ScreenSnapshot form;
        form.title = "Your account";
        form.context.url = Url::parse("https://shop.example/account");
        form.elements = {ScreenElement("entry", "Phone", 10, 10, "e1"),
                         ScreenElement("push button", "Delete account", 10, 40, "e2"),
                         ScreenElement("push button", "Save", 10, 70, "e3")};
        form.elements[0].detail = phone.empty() ? "empty" : "value \"" + phone + "\"";
        return form;
    };
    const PlannedStep typePhone = PlannedStep::act(
        ComputerAction::type("+39 333 1234567", ActionTarget{.label = "Phone", .ref = "e1"}),
        "Typing the phone number");
    const std::string phoneAnswer = "The phone number on your account is now +39 333 1234567.";
    struct Case {
        const char* name;
        const char* request;
        std::string answer;
        std::function<void(AgentLoopTest&)> script;
        TaskEvent end;
    };
    const std::vector<Case> cases{
        {"done another way: a covered search sent with Return", "Find the cheapest flight to Rome",
         flights,
         [&](AgentLoopTest& t) {
             t.computer_->show(searchPage());
             t.computer_->failPerform("covered");
             t.computer_->onPerform(
                 [&t, &results](const ComputerAction&) { t.computer_->show(results()); });
             t.planner_->then(search).then(pressReturn);
         },
         TaskEvent::finished("Done another way: \u201CSearching for flights\u201D didn\u2019t "
                             "work, and a later step did what it was for.\n\n" +
                             flights)},
        {"blocked by the never-visit list, and done without", "Find the cheapest flight to Rome",
         flights,
         [&](AgentLoopTest& t) {
             t.changeScreenOnEveryPerform();
             t.guard_->thenBlock("shop.example is on your never visit list.");
             t.planner_->then(PlannedStep::act(
                 ComputerAction::open(*Url::parse("https://shop.example/")), "Opening the shop"));
         },
         TaskEvent::finished("Done without \u201COpening the shop\u201D: blocked by your "
                             "settings (shop.example is on your never visit list).\n\n" +
                             flights)},
        {"nothing reached what the failed step was for", "Find the cheapest flight to Rome",
         flights,
         [&](AgentLoopTest& t) {
             t.computer_->show(searchPage());
             t.computer_->failPerform("covered");
             t.planner_->then(search);
         },
         TaskEvent::failed(FinishCheck::notice(searched) + "\n\n" + flights)},
        {"no to sending the details, then yes: the booking is backed", "Book a room for Friday",
         "I booked the room for Friday.",
         [&](AgentLoopTest& t) {
             t.guard_->thenAsk(details).thenAsk(details);
             t.callbacks_->answerAsk(ApprovalAnswer::declined());
             t.computer_->onPerform([&t](const ComputerAction&) {
                 t.callbacks_->approve({Approval::Kind::submitPersonalData});
                 t.computer_->show(loopScreen("Booked"));
             });
             t.planner_->then(actOn("Book", "Booking the room"))
                 .then(actOn("Confirm booking", "Booking the room", "e2"));
         },
         TaskEvent::finished("I booked the room for Friday.")},
        {"a page's own save is no file claim", "Change my shipping address to 4 Elm Road",
         "I saved your new shipping address in your account.",
         [](AgentLoopTest& t) {
             t.changeScreenOnEveryPerform();
             t.planner_->then(actOn("Save", "Saving the address"));
         },
         TaskEvent::finished("I saved your new shipping address in your account.")},
        {"a submitting press backs the booking it made, whatever its words",
         "Book an appointment for 17 February", booking,
         [&](AgentLoopTest& t) {
             t.computer_->show(slotForm(""));
             t.computer_->thenShow(slotForm("Ann Rossi"));
             t.computer_->thenShow(bookedPage());
             t.planner_->then(typeName).then(choose);
         },
         TaskEvent::finished(booking)},
        {"a press that goes nowhere backs nothing", "Book an appointment for 17 February", booking,
         [&](AgentLoopTest& t) {
             t.computer_->show(slotForm(""));
             t.computer_->thenShow(slotForm("Ann Rossi"));
             t.planner_->then(typeName).then(choose);
         },
         TaskEvent::finished(ClaimCheck::notice(Approval::Kind::buy) + "\n\n" + booking)},
        {"a delete press saved no typed value", "Change my phone number to +39 333 1234567",
         phoneAnswer,
         [&](AgentLoopTest& t) {
             t.computer_->show(phoneForm(""));
             t.computer_->thenShow(phoneForm("+39 333 1234567"));
             t.computer_->thenShow(phoneForm(""));
             t.planner_->then(typePhone).then(actOn("Delete account", "Going on", "e2"));
         },
         TaskEvent::failed(FilledFields::notice({"Phone", "+39 333 1234567", ""}) + "\n\n" +
                           phoneAnswer)},
        {"a save press sent it", "Change my phone number to +39 333 1234567", phoneAnswer,
         [&](AgentLoopTest& t) {
             t.computer_->show(phoneForm(""));
             t.computer_->thenShow(phoneForm("+39 333 1234567"));
             t.computer_->thenShow(phoneForm(""));
             t.planner_->then(typePhone).then(actOn("Save", "Saving", "e3"));
         },
         TaskEvent::finished(phoneAnswer)},
        {"every full stop ends a sentence", "Book a table for two tonight", booked,
         [](AgentLoopTest&) {},
         TaskEvent::finished(ClaimCheck::notice(Approval::Kind::buy) + "\n\n" + booked)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        c.script(*this);
        planner_->otherwise(PlannedStep::finish(c.answer, {}));
        EXPECT_EQ(run(c.request), c.end);
    }
}

// A value the page undid after the task set it (a wizard whose "Back" puts the time back to its
// first choice) holds back the press that would send it, and a finish on that page names it.
TEST_F(AgentLoopTest, AValueThePageUndidHoldsBackThePressAndIsNamedAtTheFinish) {
    const auto page = [](std::vector<ScreenElement> elements) {
        ScreenSnapshot shown;
        shown.title = "Book a table";
        shown.context.url = Url::parse("https://book.example/table");
        shown.elements = std::move(elements);
        return shown;
    };
    const auto form = [&](const std::string& time) {
        ScreenSnapshot shown = page({ScreenElement("combo box", "Time", 10, 10, "e1"),
                                     ScreenElement("push button", "Next", 10, 70, "e3")});
        shown.elements[0].detail = "value \"" + time + "\"";
        return shown;
    };
    computer_->show(form("10:00"));
    computer_->thenShow(form("15:00"));  // chosen
    computer_->thenShow(page({ScreenElement("paragraph", "A table at 15:00", 10, 10),
                              ScreenElement("push button", "Back", 10, 40, "e2")}));
    computer_->thenShow(form("10:00"));  // Back puts it back
    planner_
        ->then(PlannedStep::act(
            ComputerAction::select(ActionTarget{.label = "Time", .ref = "e1"}, "15:00"),
            "Choosing 15:00"))
        .then(actOn("Next", "Going on", "e3"))
        .then(actOn("Back", "Going back", "e2"))
        .then(actOn("Next", "Going on again", "e3"))
        .otherwise(PlannedStep::finish("Your table is at 15:00.", {}));
    const FilledFields::Changed changed{"Time", "15:00", "10:00"};
    EXPECT_EQ(run("Book a table for 15:00"),
              TaskEvent::failed(FilledFields::notice(changed) + "\n\nYour table is at 15:00."));
    EXPECT_EQ(planner_->hints(),
              (Hints{std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                     FilledFields::reason(changed), FilledFields::hint(changed)}));
    EXPECT_EQ(guard_->actions().size(), 3U) << "the second Next was never pressed";
}

// A finish over a step that did not happen: sent back once with what failed, then not done,
// the answer under a notice that names the step, whatever the checks after it would say.
TEST_F(AgentLoopTest, AFinishOverAStepThatDidNotHappenIsSentBackOnceThenNotDone) {
    const std::string answer = "Your reference is HI-4821.";
    const std::string recheck =
        "You said: " + answer +
        " Check the screen and the files list. If every part of the task is really done, reply "
        "done again. Otherwise do the next missing step.";
    const Approval details{.kind = Approval::Kind::submitPersonalData,
                           .summary = "Submit your details"};
    FinishCheck::Acted failed{
        .action = clickOn("Book", ""),
        .title = "Booking the room",
        .outcome = StepOutcome::failed,
        .reason = StepTexts::failureHint(clickOn("Book"), test::FakeComputerError("boom"))};
    FinishCheck::Acted declined{.action = clickOn("Book", ""),
                                .title = "Booking the room",
                                .outcome = StepOutcome::declined,
                                .declined = Approval::Kind::submitPersonalData};
    const std::string notOnScreen =
        "No element labeled \"Room 12\" is on screen. Use a number or a label from the screen "
        "list.";
    FinishCheck::Acted unseen{.action = clickOn("Room 12", ""),
                              .title = "Picking room 12",
                              .outcome = StepOutcome::failed,
                              .reason = notOnScreen};
    FinishCheck::Acted signIn{.action = std::nullopt,
                              .title = "Sign in to www.example.com",
                              .outcome = StepOutcome::declined};
    FinishCheck::Acted typed{
        .action = ComputerAction::type("Ada Lovelace", ActionTarget{.label = "Full name"}),
        .title = "Typing the guest's name",
        .outcome = StepOutcome::failed,
        .reason =
            "The field \"Full name\" didn\u2019t take the keyboard focus, so nothing was "
            "typed."};
    failedTyping = &*typed.reason;
    const std::string chooseAgain =
        "The person chose not to sign in. Don\u2019t ask again: do what "
        "you can without signing in, or give up and say that a "
        "sign-in is needed.";
    struct Case {
        const char* name;
        std::function<void(AgentLoopTest&)> script;
        TaskEvent end;
        Hints hints;
    };
    const std::vector<Case> cases{
        {"the only step failed",
         [](AgentLoopTest& t) {
             t.computer_->failPerform("boom");
             t.planner_->then(actOn("Book", "Booking the room"));
         },
         TaskEvent::failed(FinishCheck::notice(failed) + "\n\n" + answer),
         {std::nullopt, failed.reason, FinishCheck::hint(failed)}},
        {"a failed step, then one that changed nothing",
         [](AgentLoopTest& t) {
             t.computer_->failPerform("boom");
             t.planner_->then(actOn("Book", "Booking the room"))
                 .then(actOn("Next", "Going on", "e2"));
         },
         TaskEvent::failed(FinishCheck::notice(failed) + "\n\n" + answer),
         {std::nullopt, failed.reason, kNothingChanged, FinishCheck::hint(failed)}},
        {"a failed step made good by the next one",
         [](AgentLoopTest& t) {
             t.computer_->failPerform("boom");
             t.changeScreenOnEveryPerform();
             t.planner_->then(actOn("Book", "Booking the room"))
                 .then(actOn("Book", "Booking the room again"));
         },
         TaskEvent::finished(answer),
         {std::nullopt, failed.reason, std::nullopt, recheck}},
        {"the person said no to sending their details",
         [&](AgentLoopTest& t) {
             t.guard_->thenAsk(details);
             t.callbacks_->answerAsk(ApprovalAnswer::declined());
             t.planner_->then(actOn("Book", "Booking the room"));
         },
         TaskEvent::failed(FinishCheck::notice(declined) + "\n\n" + answer),
         {std::nullopt, kSaidNo, FinishCheck::hint(declined)}},
        {"the person said no, then yes to the same kind",
         [&](AgentLoopTest& t) {
             t.guard_->thenAsk(details).thenAsk(details);
             t.callbacks_->answerAsk(ApprovalAnswer::declined());
             t.planner_->then(actOn("Book", "Booking the room"))
                 .then(actOn("Next", "Sending the form", "e2"));
             // Only the approved second step is carried out, and it changes the page.
             t.computer_->onPerform([&t](const ComputerAction&) {
                 t.callbacks_->approve({Approval::Kind::submitPersonalData});
                 t.computer_->show(loopScreen("Sent"));
             });
         },
         TaskEvent::finished(answer),
         {std::nullopt, kSaidNo, std::nullopt, recheck}},
        {"yes to a kind, then no, then yes again to the same kind",
         [&](AgentLoopTest& t) {
             // The kind was approved before the person said no: only the later yes clears it.
             t.callbacks_->approve({Approval::Kind::submitPersonalData});
             t.guard_->thenAsk(details).thenAsk(details).thenAsk(details);
             t.callbacks_->answerAsk(ApprovalAnswer::approvedByClick())
                 .answerAsk(ApprovalAnswer::declined());
             t.changeScreenOnEveryPerform();
             t.planner_->then(actOn("Save", "Saving the guest"))
                 .then(actOn("Book", "Booking the room", "e2"))
                 .then(PlannedStep::act(ComputerAction::key("Return"), "Sending the booking"));
         },
         TaskEvent::finished(answer),
         {std::nullopt, std::nullopt, kSaidNo, std::nullopt, recheck}},
        {"a reply named a room not on screen, then the planner finished",
         [&](AgentLoopTest& t) {
             t.planner_->then(
                 PlannedStep::finish(answer, {})
                     .withRefused({{clickOn("Room 12", ""), "Picking room 12", notOnScreen}}));
         },
         TaskEvent::failed(FinishCheck::notice(unseen) + "\n\n" + answer),
         {std::nullopt, FinishCheck::hint(unseen)}},
        {"the person declined to sign in, the page's own button was pressed, then done",
         [&](AgentLoopTest& t) {
             ScreenSnapshot form = loopScreen("Sign in");
             form.elements.push_back(ScreenElement("password text", "Password", 10, 70, "e3"));
             t.computer_->show(form);
             t.changeScreenOnEveryPerform();
             t.callbacks_->answerHelp(false);
             t.planner_
                 ->then(PlannedStep::askForHelp(HelpRequest::login("Harbour Inn"), "Signing in"))
                 .then(actOn("Next", "Signing in with the page's button", "e2"));
         },
         TaskEvent::failed(FinishCheck::notice(signIn) + "\n\n" + answer),
         {std::nullopt, chooseAgain, std::nullopt, FinishCheck::hint(signIn)}},
        {"a typing failed, then an unrelated step changed the page, then done",
         [&](AgentLoopTest& t) {
             // The page's own sentence says why; the next step changes the page.
             t.computer_->onPerform([&t](const ComputerAction&) {
                 if (t.pages_++ == 0) {
                     throw ComputerError::notDone(*t.failedTyping);
                 }
                 t.computer_->show(loopScreen("Page " + std::to_string(t.pages_)));
             });
             t.planner_
                 ->then(PlannedStep::act(
                     ComputerAction::type("Ada Lovelace", ActionTarget{.label = "Full name"}),
                     "Typing the guest's name"))
                 .then(actOn("Next", "Going on", "e2"));
         },
         TaskEvent::failed(FinishCheck::notice(typed) + "\n\n" + answer),
         {std::nullopt, typed.reason, std::nullopt, FinishCheck::hint(typed)}},
        {"a typing failed, and the field shows the value now",
         [&](AgentLoopTest& t) {
             t.computer_->onPerform([&t](const ComputerAction&) {
                 if (t.pages_++ == 0) {
                     throw ComputerError::notDone("The field didn\u2019t take it.");
                 }
                 ScreenSnapshot filled = loopScreen("Guest");
                 filled.elements.push_back(ScreenElement("entry", "Full name", 10, 70, "e3"));
                 filled.elements.back().detail = "value \"Ada Lovelace\"";
                 t.computer_->show(filled);
             });
             t.planner_
                 ->then(PlannedStep::act(
                     ComputerAction::type("Ada Lovelace", ActionTarget{.label = "Full name"}),
                     "Typing the guest's name"))
                 .then(actOn("Next", "Going on", "e2"));
         },
         TaskEvent::finished(answer),
         {std::nullopt, "The field didn\u2019t take it.", std::nullopt, recheck}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        pages_ = 0;
        c.script(*this);
        planner_->otherwise(PlannedStep::finish(answer, {}));
        EXPECT_EQ(run("Book a room at the Harbour Inn for Friday"), c.end);
        EXPECT_EQ(planner_->hints(), c.hints);
    }
}

// An answer that says a file was saved, when the task saved none: sent back once, then not done.
TEST_F(AgentLoopTest, AClaimOfASavedFileWithNoFileIsSentBackOnceThenNotDone) {
    const std::string answer = "Saved the bill to ~/Shared/Task/bill.pdf.";
    changeScreenOnEveryPerform();
    planner_->then(actOn("Next", "Opening the bills", "e2"))
        .otherwise(PlannedStep::finish(answer, {}));
    const std::string claim = "Saved the bill to ~/Shared/Task/bill.pdf";
    EXPECT_EQ(run("Download my last bill"),
              TaskEvent::failed(ClaimCheck::fileNotice() + "\n\n" + answer));
    EXPECT_EQ(planner_->hints(), (Hints{std::nullopt, std::nullopt, ClaimCheck::fileHint(claim)}));

    // The same answer over the file the task wrote is done.
    fresh();
    changeScreenOnEveryPerform();
    const ComputerAction write =
        ComputerAction::file(FileOperation::write("~/Shared/Task/bill.pdf", "%PDF"));
    planner_->then(PlannedStep::act(write, "Saving the bill"))
        .otherwise(PlannedStep::finish(answer, {}));
    EXPECT_EQ(run("Download my last bill").caseName(), "finished");
}

TEST_F(AgentLoopTest, ACheckerThatAlwaysObjectsSendsBackTwice) {
    auto checker =
        std::make_shared<ScriptedChecker>([] { return std::optional<std::string>("the total"); });
    planner_->otherwise(PlannedStep::finish("Done", {}));
    EXPECT_EQ(run("Add it up", {}, checker), TaskEvent::finished("Done"));
    EXPECT_EQ(checker->calls, 2);
    const std::string notYet = "Not finished yet: the total. Do that next.";
    EXPECT_EQ(planner_->hints(), (Hints{std::nullopt, notYet, notYet}));

    planner_ = std::make_shared<test::ScriptedPlanner>();
    planner_->otherwise(PlannedStep::finish("Done", {}));
    EXPECT_EQ(run("Add it up", AgentLoop::Limits{.maxSteps = 1}, checker),
              TaskEvent::failed("Took too many steps"));
}

TEST_F(AgentLoopTest, ResultsComeFromTheTaskFilesWhenThePlannerGivesNone) {
    computer_->onPerform(
        [&](const ComputerAction&) { std::ofstream(taskFolder_ / "made.csv") << "a,b"; });
    planner_->then(actOn("Save", "Saving"))
        .then(PlannedStep::finish("Done", {}))
        .then(PlannedStep::finish("Done", {}));
    const TaskEvent end = run("Tidy");
    const auto* finished = end.as<TaskEvent::Finished>();
    ASSERT_NE(finished, nullptr);
    ASSERT_EQ(finished->results.size(), 1U);
    EXPECT_EQ(finished->results[0].title, "made.csv");

    const TaskResult given{.id = Uuid::random(), .kind = TaskResult::Kind::link, .title = "Site"};
    planner_->then(PlannedStep::finish("Done", {given}));
    EXPECT_EQ(run("Tidy"), TaskEvent::finished("Done", {given}));

    // A download into another shared folder (the task's picked one) counts too.
    fs::remove(taskFolder_ / "made.csv");
    fs::create_directories(home_ / "Docs");
    computer_->onPerform(
        [&](const ComputerAction&) { std::ofstream(home_ / "Docs" / "bill.pdf") << "%PDF"; });
    planner_
        ->then(PlannedStep::act(
            ComputerAction::download(ActionTarget{.role = "button", .label = "Save", .ref = "e1"},
                                     "~/Shared/Docs"),
            "Downloading"))
        .then(PlannedStep::finish("Done", {}))
        .then(PlannedStep::finish("Done", {}));
    const TaskEvent downloaded = run("Get the bill");
    const auto* saved = downloaded.as<TaskEvent::Finished>();
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(saved->results.size(), 1U);
    EXPECT_EQ(saved->results[0].location->filePath(), (home_ / "Docs" / "bill.pdf").string());
}

// ---- A whole run ---------------------------------------------------------------------------

TEST_F(AgentLoopTest, AWholeRunLeavesOneAuditLinePerGatedStepAndTheRecipeInOrder) {
    const test::RecordedTrace trace;
    const test::TempDir logs;
    const Uuid task = Uuid::random();
    TrajectoryLog log(task, logs.path());
    auto activity = std::make_shared<ActivityLog>(task, logs.path());
    const Activity::Binding bound(activity);
    changeScreenOnEveryPerform();

    const ComputerAction open = ComputerAction::open(*Url::parse("https://example.com/"));
    const ComputerAction write =
        ComputerAction::file(FileOperation::write("~/Shared/Task/list.md", "- milk"));
    guard_->thenAllow().thenBlock("Not on this site.").thenAllow().thenAllow();
    callbacks_->answerCheckpoint(false).answerCheckpoint(false);  // step 1
    callbacks_->answerCheckpoint(false).answerCheckpoint(false);  // step 2
    callbacks_->answerCheckpoint(false).answerCheckpoint(true);   // step 3: taken over
    planner_->then(PlannedStep::act(open, "Opening the shop"))
        .then(actOn("Buy", "Buying"))
        .then(actOn("Next", "Going on", "e2"))
        .then(actOn("Next", "Going on", "e2"))
        .then(PlannedStep::act(write, "Writing the list"))
        .then(PlannedStep::finish("Wrote the list.", {}))
        .then(PlannedStep::finish("Wrote the list.", {}));

    // The blocked "Buy" is one the task may do without: the list is written, and the run ends
    // finished with a notice naming it; every step is on record all the same.
    const TaskEvent end = run("Write my shopping list", {}, nullptr, &log);
    ASSERT_NE(end.as<TaskEvent::Finished>(), nullptr);
    EXPECT_EQ(end.as<TaskEvent::Finished>()->summary,
              "Done without \u201CBuying\u201D: blocked by your settings (Not on this site).\n\n"
              "Wrote the list.");
    EXPECT_EQ(guard_->actions().size(), 4U);
    EXPECT_EQ(fileLines(activity->file()).size(), 4U);
    EXPECT_EQ(fileLines(log.folder() / "steps.jsonl").size(), 4U);
    std::vector<std::optional<ComputerAction>> recorded;
    for (const RecipeStep& step : callbacks_->recorded()) {
        recorded.push_back(step.action);
    }
    EXPECT_EQ(recorded,
              (std::vector<std::optional<ComputerAction>>{open, clickOn("Next", "e2"), write}));
}

}  // namespace
}  // namespace tovin
