#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "TovinUI/Conversation/StepGroup.h"

namespace tovin {
namespace {

using Status = TaskStep::Status;
using Sender = TaskStep::Sender;
using Text = std::optional<std::string>;

struct In {
    Text icon;
    std::string text;
    Text detail;
    Status status = Status::done;
    Sender sender = Sender::assistant;
};

struct Out {
    std::string text;
    Text detail;
    std::size_t first;  // the input step whose id, date and status the line keeps
    std::int64_t run;
};

struct FoldCase {
    const char* name;
    std::vector<In> steps;
    std::vector<Out> lines;
};

std::vector<TaskStep> makeSteps(const std::vector<In>& input) {
    std::vector<TaskStep> steps;
    double minute = 0;
    for (const In& in : input) {
        TaskStep step;
        step.id = Uuid::random();
        step.date = Date(800000000).adding(60 * minute++);
        step.icon = in.icon;
        step.text = in.text;
        step.detail = in.detail;
        step.status = in.status;
        step.sender = in.sender;
        step.question = "kept";
        steps.push_back(step);
    }
    return steps;
}

TEST(StepGroupFoldTest, FoldsRunsOfLikeFinishedSteps) {
    const std::string d3 = "$ ls\nREADME";
    const std::string d4 = "$ make\nok";
    const FoldCase cases[] = {
        {"empty", {}, {}},
        {"a single step",
         {{"magnifyingglass", "Searched the web", "D1"}},
         {{"Searched the web", "D1", 0, 1}}},
        {"worked example",
         {{"magnifyingglass", "Searched the web", "D1"},
          {"magnifyingglass", "Searched the web 2 times", "D2a\nD2b"},
          {"terminal", "Ran a command", d3},
          {"terminal", "Ran a command", d4},
          {"terminal", "Ran a command", std::nullopt, Status::active}},
         {{"Searched the web 3 times", "D1\nD2a\nD2b", 0, 2},
          {"Ran 2 commands", "Ran a command\n" + d3 + "\n\nRan a command\n" + d4, 2, 2},
          {"Ran a command", std::nullopt, 4, 1}}},
        {"a stated count continues the total",
         {{"magnifyingglass", "Searched the web", "a"},
          {"magnifyingglass", "Searched the web", "b"},
          {"magnifyingglass", "Searched the web 4 times", "c"}},
         {{"Searched the web 6 times", "a\nb\nc", 0, 3}}},
        {"another sender breaks the run",
         {{"magnifyingglass", "Searched the web", "a"},
          {"magnifyingglass", "Searched the web", "b", Status::done, Sender::message}},
         {{"Searched the web", "a", 0, 1}, {"Searched the web", "b", 1, 1}}},
        {"an unfinished step breaks the run",
         {{"doc.text.magnifyingglass", "Read a web page", "a"},
          {"doc.text.magnifyingglass", "Read a web page", "b", Status::failed},
          {"doc.text.magnifyingglass", "Read a web page", "c", Status::pending},
          {"doc.text.magnifyingglass", "Read a web page", "d"},
          {"doc.text.magnifyingglass", "Read a web page", "e"}},
         {{"Read a web page", "a", 0, 1},
          {"Read a web page", "b", 1, 1},
          {"Read a web page", "c", 2, 1},
          {"Read 2 web pages", "d\ne", 3, 2}}},
        {"another icon ends the run, the next like step starts a new one",
         {{"doc.text", "Read 5 files", "a"},
          {"safari", "Opened the page", std::nullopt},
          {"doc.text", "Read 5 files", "b"},
          {"doc.text", "Read 5 files", std::nullopt}},
         {{"Read 5 files", "a", 0, 1},
          {"Opened the page", std::nullopt, 1, 1},
          {"Read 2 files", "Read 5 files\nb\n\nRead 5 files", 2, 2}}},
        {"icons outside the table never fold",
         {{"safari", "Opened the page", "x"},
          {"safari", "Opened the page", "y"},
          {std::nullopt, "Thought", std::nullopt},
          {std::nullopt, "Thought", std::nullopt}},
         {{"Opened the page", "x", 0, 1},
          {"Opened the page", "y", 1, 1},
          {"Thought", std::nullopt, 2, 1},
          {"Thought", std::nullopt, 3, 1}}},
        {"a list run without details gathers the empty text",
         {{"magnifyingglass", "Searched the web", std::nullopt},
          {"magnifyingglass", "Searched the web", ""}},
         {{"Searched the web 2 times", "", 0, 2}}},
        {"empty details are left out of the blocks",
         {{"tablecells", "", ""}, {"tablecells", "Made b.xlsx", std::nullopt}},
         {{"Made 2 sheets", "Made b.xlsx", 0, 2}}},
    };
    for (const FoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TaskStep> steps = makeSteps(c.steps);
        const std::vector<StepGroup::Line> lines = StepGroup::fold(steps);
        ASSERT_EQ(lines.size(), c.lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(i);
            const TaskStep& first = steps[c.lines[i].first];
            EXPECT_EQ(lines[i].step.text, c.lines[i].text);
            EXPECT_EQ(lines[i].step.detail, c.lines[i].detail);
            EXPECT_EQ(lines[i].step.id, first.id);
            EXPECT_EQ(lines[i].step.date, first.date);
            EXPECT_EQ(lines[i].step.status, first.status);
            EXPECT_EQ(lines[i].step.question, first.question);
            EXPECT_EQ(lines[i].run, c.lines[i].run);
        }
        const std::vector<TaskStep> merged = StepGroup::merged(steps);
        ASSERT_EQ(merged.size(), lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(merged[i], lines[i].step);
        }
    }
}

TEST(StepGroupFoldTest, CountsTheFirstWholeNumberOfAListStep) {
    const std::pair<std::string, std::int64_t> cases[] = {
        {"Searched the web", 1},
        {"Searched the web 3 times", 3},
        {"Read 12 web pages", 12},
        {"Searched the web for 2024 tax rules", 2024},
        {"Searched 3, then 4", 4},
        {"Searched +2 or -7", 2},
        {"Searched -7 times", -7},
        {"Searched\t5 times", 1},
        {"Searched 99999999999999999999 then 2", 2},
        {"Searched 9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"Searched -9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"Searched + - 4x 5", 5},
    };
    for (const auto& [text, count] : cases) {
        TaskStep step;
        step.icon = "magnifyingglass";
        step.text = text;
        EXPECT_EQ(StepGroup::count(step), count) << text;
    }
    TaskStep block;
    block.icon = "terminal";
    block.text = "Ran 40 commands";
    EXPECT_EQ(StepGroup::count(block), 1);
}

// A run whose stated counts pass the 64-bit range stays at the largest total.
TEST(StepGroupFoldTest, TotalsSaturate) {
    const std::vector<TaskStep> steps =
        makeSteps({{"magnifyingglass", "Searched 9223372036854775800", "a"},
                   {"magnifyingglass", "Searched 100 times", "b"},
                   {"magnifyingglass", "Searched 1 time", "c"}});
    const std::vector<StepGroup::Line> lines = StepGroup::fold(steps);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].total, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(lines[0].step.text, "Searched the web 9223372036854775807 times");
}

TEST(StepGroupFoldTest, HiddenLinesAndTheButton) {
    struct Case {
        std::int64_t lines;
        std::int64_t visible;
        bool expanded;
        std::int64_t hidden;
        bool button;
    };
    const Case cases[] = {
        {0, 3, false, 0, false}, {3, 3, false, 0, false}, {4, 3, false, 0, false},
        {5, 3, false, 2, true},  {5, 3, true, 0, true},   {10, 0, false, 10, true},
        {1, 0, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines << " lines, " << c.visible << " visible");
        EXPECT_EQ(StepGroup::hiddenCount(c.lines, c.visible, c.expanded), c.hidden);
        EXPECT_EQ(StepGroup::showsButton(c.lines, c.visible), c.button);
    }
    EXPECT_EQ(StepGroup::buttonText(2, false), "2 earlier steps");
    EXPECT_EQ(StepGroup::buttonText(0, true), "Show fewer steps");
}

}  // namespace
}  // namespace tovin
