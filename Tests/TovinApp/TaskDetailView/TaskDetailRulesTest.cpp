#include "TovinApp/TaskDetailView/TaskDetailView.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

#include "TovinApp/ComputerPanel/TaskUse.h"
#include "TovinApp/Store/TaskTime.h"
#include "TovinApp/TaskDetailView/ChatFollow.h"
#include "TovinCore/Settings/AssistantSettings.h"
#include "TovinInfer/Managed/MissingAssistant.h"

namespace tovin {
namespace {

using Kind = TaskDetailView::Item::Kind;
using Status = TaskStep::Status;
using Sender = TaskStep::Sender;

// A step written as "a", "a:safari", "a:safari:active", "p", "m" or "d" (a decision).
TaskStep step(std::string_view code) {
    TaskStep out;
    out.id = Uuid::random();
    out.text = std::string(code);
    out.status = Status::done;
    const char sender = code.front();
    out.sender = sender == 'p'   ? Sender::person
                 : sender == 'm' ? Sender::message
                                 : Sender::assistant;
    if (sender == 'd') {
        out.decision = TaskStep::Decision(true, Approval::Kind::buy, "Order", std::nullopt);
        out.icon = "safari";
    }
    std::string_view rest = code.substr(1);
    if (rest.starts_with(":")) {
        rest.remove_prefix(1);
        const std::size_t colon = rest.find(':');
        out.icon = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos && rest.substr(colon + 1) == "active") {
            out.status = Status::active;
        }
    }
    return out;
}

// The entries as "steps(2)", "person", "browser:safari", … for the codes given.
std::vector<std::string> shape(const std::vector<std::string_view>& codes) {
    std::vector<TaskStep> steps;
    for (std::string_view code : codes) {
        steps.push_back(step(code));
    }
    std::vector<std::string> out;
    for (const auto& item : TaskDetailView::items(steps)) {
        switch (item.kind) {
            case Kind::steps:
                out.push_back("steps(" + std::to_string(item.steps.size()) + ")");
                EXPECT_EQ(item.id(), item.steps.front().id);
                break;
            case Kind::person:
                out.push_back("person");
                break;
            case Kind::words:
                out.push_back("words");
                break;
            case Kind::browser:
                out.push_back("browser:" + *item.step().icon);
                break;
            case Kind::decision:
                out.push_back("decision");
                break;
        }
    }
    return out;
}

TEST(TaskDetailRulesTest, ItemsGroupStepsAndPickBrowserCards) {
    struct Case {
        std::vector<std::string_view> steps;
        std::vector<std::string> items;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{"a", "a", "p", "a"}, {"steps(2)", "person", "steps(1)"}},
        // The second finished "safari" step joins the group; after the person's words a new
        // card may come.
        {{"a:safari", "a:safari", "p", "a:safari"},
         {"browser:safari", "steps(1)", "person", "browser:safari"}},
        // Not done: grouped, and the later finished one is the card.
        {{"a:safari:active", "a:safari"}, {"steps(1)", "browser:safari"}},
        {{"p", "a:macwindow", "a:safari"}, {"person", "browser:macwindow", "browser:safari"}},
        // A decision wins over its browser icon.
        {{"d", "a:safari"}, {"decision", "browser:safari"}},
        {{"a", "m", "a"}, {"steps(1)", "words", "steps(1)"}},
        {{"a:terminal", "a:cursorarrow.click", "a"}, {"steps(3)"}},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(shape(each.steps), each.items) << testing::PrintToString(each.steps);
    }
}

TEST(TaskDetailRulesTest, AGrowingGroupKeepsTheIdOfItsFirstStep) {
    std::vector<TaskStep> steps = {step("a"), step("a")};
    const Uuid first = TaskDetailView::items(steps).front().id();
    steps.push_back(step("a"));
    const auto grown = TaskDetailView::items(steps);
    ASSERT_EQ(grown.size(), 1u);
    EXPECT_EQ(grown.front().id(), first);
    EXPECT_EQ(grown.front().steps.size(), 3u);
}

TEST(TaskDetailRulesTest, CurrentStepEndRowAndTitle) {
    std::vector<PlanItem> plan;
    for (const char* text : {"Open", "Log in", "Find the bill", "Download", "Save"}) {
        plan.push_back(PlanItem{text, false, std::nullopt});
    }
    plan[0].done = plan[1].done = true;
    EXPECT_EQ(TaskDetailView::currentStep(plan), "Step 3 of 5 · Find the bill");
    for (PlanItem& item : plan) {
        item.done = true;
    }
    EXPECT_EQ(TaskDetailView::currentStep(plan), std::nullopt);
    EXPECT_EQ(TaskDetailView::currentStep(std::nullopt), std::nullopt);
    EXPECT_EQ(TaskDetailView::currentStep(std::vector<PlanItem>{}), std::nullopt);

    using Row = TaskDetailView::EndRow;
    EXPECT_EQ(TaskDetailView::endRow("Interrupted. Run it again?"), Row::continueTask);
    EXPECT_EQ(TaskDetailView::endRow("No assistant. Choose one in Settings › Assistant."),
              Row::settingsAndRetry);
    EXPECT_EQ(TaskDetailView::endRow("Stopped"), Row::retry);
    EXPECT_EQ(TaskDetailView::endRow("It was Interrupted"), Row::retry);

    EXPECT_EQ(TaskDetailView::title("Pay the bill", std::string("Home")), "Pay the bill — Home");
    EXPECT_EQ(TaskDetailView::title("Pay the bill", std::nullopt), "Pay the bill");
}

TovinTask plainTask(TaskState state) {
    return TovinTask(Uuid::random(), "Pay", "Pay", state, "Done", {}, std::nullopt, {},
                     Date(800'000'000), std::nullopt);
}

TEST(TaskDetailRulesTest, FooterLinesFollowWorkedTimeAndReceipt) {
    TovinTask task = plainTask(TaskState::done);
    task.usage = TaskUsage("local/qwen", true);
    task.usage->last = ReplyUsage{.wrote = 120, .seconds = 10};
    // Usage alone makes no footer.
    EXPECT_EQ(TaskDetailView::footer(task), std::nullopt);

    task.worked = 65;
    auto footer = TaskDetailView::footer(task);
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->worked, "Worked for 1m 5s");
    EXPECT_EQ(footer->speed, "12 tokens a second");
    EXPECT_EQ(footer->receipt, std::nullopt);

    task.receipt = PrivacyReceipt{.sites = {"127.0.0.1"}};
    EXPECT_EQ(TaskDetailView::footer(task)->receipt, task.receipt->summary());
    task.state = TaskState::stopped;
    EXPECT_EQ(TaskDetailView::footer(task)->receipt, std::nullopt);
    task.state = TaskState::failed;
    task.worked.reset();
    EXPECT_TRUE(TaskDetailView::footer(task)->receipt);
}

TEST(TaskDetailRulesTest, TaskTimeInEnglish) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "1s"},       {0.4, "1s"},  {59.5, "1m"},     {65, "1m 5s"},   {120, "2m"},
        {3599.6, "60m"}, {3600, "1h"}, {5400, "1h 30m"}, {5459, "1h 30m"}};
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(TaskTime::text(seconds, "en_US"), text) << seconds;
    }
}

TEST(TaskDetailRulesTest, SpeedOnlyForThisComputerWithItsFirstWord) {
    const auto usage = [](double speed, std::optional<double> read, bool here = true) {
        TaskUsage out("ollama/llama3", here);
        // Written over 100 s of writing, after `read`.
        out.last = ReplyUsage{.onThisComputer = here,
                              .wrote = static_cast<std::int64_t>(std::llround(speed * 100)),
                              .seconds = 100 + read.value_or(0),
                              .readSeconds = read};
        return out;
    };
    const std::vector<std::pair<TaskUsage, std::string>> cases = {
        {usage(9.96, std::nullopt), "10.0 tokens a second"},
        {usage(10.4, std::nullopt), "10 tokens a second"},
        {usage(7.5, 0.35), "7.5 tokens a second · first word in 350 ms"},
        {usage(12, 0.9996), "12 tokens a second · first word in 1000 ms"},
        {usage(12, 1), "12 tokens a second · first word in 1.0 s"},
        {usage(1204, 2.44), "1,204 tokens a second · first word in 2.4 s"},
    };
    for (const auto& [each, text] : cases) {
        EXPECT_EQ(TaskDetailView::speed(each, "en_US"), text);
    }
    EXPECT_EQ(TaskDetailView::speed(usage(12, 1, false), "en_US"), std::nullopt);
    EXPECT_EQ(TaskDetailView::speed(std::nullopt, "en_US"), std::nullopt);
    TaskUsage noReply("ollama/llama3", true);
    EXPECT_EQ(TaskDetailView::speed(noReply, "en_US"), std::nullopt);
}

TEST(TaskDetailRulesTest, PlaceholderSendEscapeAndDrops) {
    EXPECT_EQ(TaskDetailView::placeholder(true, true, "Tovin", "Qwen"), "Tell Tovin more");
    EXPECT_EQ(TaskDetailView::placeholder(false, true, "Tovin", "Qwen"), "New task with Qwen");
    EXPECT_EQ(TaskDetailView::placeholder(false, false, "Ada", "Qwen"), "Message Ada");

    using Out = TaskDetailView::Outgoing;
    EXPECT_EQ(TaskDetailView::send(" \n\t ", true), std::nullopt);
    EXPECT_EQ(TaskDetailView::send(" \n ", false), std::nullopt);
    EXPECT_EQ(TaskDetailView::send("  faster\n", true), (Out{"faster", false}));
    EXPECT_EQ(TaskDetailView::send("and the gas bill ", false), (Out{"and the gas bill", true}));

    using Esc = TaskDetailView::Escape;
    EXPECT_EQ(TaskDetailView::escape(true, false, "x"), Esc::cancelDictation);
    EXPECT_EQ(TaskDetailView::escape(false, true, "x"), Esc::leave);
    EXPECT_EQ(TaskDetailView::escape(false, false, ""), Esc::leave);
    EXPECT_EQ(TaskDetailView::escape(false, true, ""), Esc::stopTask);

    const Url a = Url::fromFilePath("/tmp/a.pdf");
    const Url b = Url::fromFilePath("/tmp/b.pdf");
    const Url web = Url::parse("https://example.com/x").value();
    using Drop = TaskDetailView::Drop;
    EXPECT_EQ(TaskDetailView::drop(true, {a}, {b}), (Drop{false, {a}}));
    EXPECT_EQ(TaskDetailView::drop(false, {a}, {b, a, web}), (Drop{true, {a, b}}));
    // Web addresses alone: the drop is taken, nothing is added.
    EXPECT_EQ(TaskDetailView::drop(false, {}, {web}), (Drop{true, {}}));
    EXPECT_EQ(TaskDetailView::drop(false, {a}, {}), (Drop{false, {a}}));
    EXPECT_EQ(TaskDetailView::adding({a}, {b, b, a}), (std::vector<Url>{a, b}));
}

TEST(TaskDetailRulesTest, AssistantNameAndTaskUse) {
    TovinTask task = plainTask(TaskState::running);
    AssistantSettings online;
    AssistantSettings local;
    local.setMode(AssistantMode::onThisComputer);
    local.local.name = "qwen3.5-4b";
    // Who the working line names: the one who really thinks.
    struct Case {
        std::optional<TaskUsage> usage;
        const AssistantSettings* chosen;
        bool scripted;
        std::string named;
    };
    const Case cases[] = {
        {TaskUsage("openrouter/meta/llama-3.1//", false), &online, false, "llama-3.1"},
        {TaskUsage("///", false), &online, false, "///"},
        // Nothing reported yet: the assistant chosen, online or on this computer.
        {std::nullopt, &local, false, "Qwen3.5 4B"},
        {std::nullopt, &online, false, displayName(online)},
        // Scripted replies think for the whole launch, whatever the settings choose (the demo,
        // the sample data) and whatever an engine reported.
        {std::nullopt, &online, true, "Scripted replies"},
        {TaskUsage("mock", false), &local, true, "Scripted replies"},
    };
    for (const Case& each : cases) {
        task.usage = each.usage;
        EXPECT_EQ(TaskDetailView::assistantName(task, *each.chosen, each.scripted), each.named)
            << each.named;
    }

    EXPECT_FALSE(usesScreen(task));
    task.help = HelpRequest::login("Voltia");
    EXPECT_TRUE(usedBrowser(task));
    EXPECT_FALSE(usedApp(task));
    task.help.reset();
    task.steps = {step("a:arrow.down.circle")};
    EXPECT_TRUE(usedBrowser(task));
    task.steps = {step("a:macwindow")};
    EXPECT_TRUE(usedApp(task));
    EXPECT_TRUE(usesScreen(task));
    EXPECT_FALSE(usedBrowser(task));
    task.receipt = PrivacyReceipt{.sites = {"127.0.0.1"}};
    EXPECT_TRUE(usedBrowser(task));
}

TEST(TaskDetailRulesTest, WritingWatchFiresOncePerEmptyToText) {
    int started = 0;
    WritingWatch watch(false, [&] { ++started; });
    watch.textChanged(false);  // the text it was shown with
    EXPECT_EQ(started, 0);
    for (bool empty : {true, false, false, false, true, true, false}) {
        watch.textChanged(empty);
    }
    EXPECT_EQ(started, 2);
}

}  // namespace
}  // namespace tovin
