#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "TovinCore/Agent/Narration.h"
#include "TovinCore/Engine/AgentReply.h"
#include "TovinCore/Task/TaskEvent.h"
#include "TovinCore/Task/TaskResult.h"
#include "TovinDaemon/Planners/ToolPlanner/ToolPlanner.h"
#include "TovinOska/Plan/PlanParseError.h"

namespace tovin {
namespace {

struct ReplyNarrated {
    std::string text;
    TaskStep::Sender sender;
    std::optional<std::string> icon;
    std::optional<std::string> detail;
    friend bool operator==(const ReplyNarrated&, const ReplyNarrated&) = default;
};

std::vector<ReplyNarrated> replyNarrate(const AgentReply& reply, bool spoken) {
    std::vector<ReplyNarrated> steps;
    Narration::Binding sink([&steps](const TaskEvent& event) {
        const auto* step = event.as<TaskEvent::Step>();
        ASSERT_TRUE(step);
        EXPECT_EQ(step->step.status, TaskStep::Status::done);
        steps.push_back({step->step.text, step->step.sender, step->step.icon, step->step.detail});
    });
    ToolPlanner::narrate(reply, spoken);
    return steps;
}

TEST(ReplyReadingTest, Narration) {
    using Sender = TaskStep::Sender;
    const ToolCall call{"1", "click", "{}"};
    EXPECT_TRUE(replyNarrate(AgentReply(std::nullopt, {call}, 0, 0), false).empty());
    EXPECT_EQ(replyNarrate(AgentReply("On it", {call}, 3, 1), false),
              (std::vector<ReplyNarrated>{
                  {"Searched the web 3 times", Sender::assistant, "magnifyingglass", std::nullopt},
                  {"Read a web page", Sender::assistant, "doc.text.magnifyingglass", std::nullopt},
                  {"On it", Sender::message, std::nullopt, std::nullopt}}));
    EXPECT_EQ(
        replyNarrate(AgentReply("On it", {call}, 1, 2), true),
        (std::vector<ReplyNarrated>{
            {"Searched the web", Sender::assistant, "magnifyingglass", std::nullopt},
            {"Read 2 web pages", Sender::assistant, "doc.text.magnifyingglass", std::nullopt}}));
    EXPECT_TRUE(replyNarrate(AgentReply("Answer", {}, 0, 0), false).empty());

    AgentReply thinking(std::nullopt, {}, 0, 0);
    thinking.thinking = std::string(6000, 't');
    EXPECT_EQ(replyNarrate(thinking, false).at(0).detail, std::string(6000, 't'));
    thinking.thinking = std::string(6001, 't');
    EXPECT_EQ(replyNarrate(thinking, false).at(0),
              (ReplyNarrated{"Thought it through", Sender::assistant, "brain",
                             std::string(6000, 't') + "\n\u2026"}));
    // Outside a task nothing is said, and nothing fails.
    EXPECT_NO_THROW(ToolPlanner::narrate(thinking, false));
}

TEST(ReplyReadingTest, JudgingTextReplies) {
    struct JudgeCase {
        std::string text;
        bool announces;
        bool plan;
    };
    const std::vector<JudgeCase> cases = {
        {"I'll open the site now.", true, true},
        {"  Here is what I found:  ", true, false},
        {std::string(500, 'a') + ":", false, false},
        {"The file is saved. I’ll check it next.", false, false},
        {"Let me look. It is handmade", false, false},
        {"I checked the prices. Next, I compare them", true, false},
        {"The price is 5 euros.", false, false},
    };
    for (const JudgeCase& c : cases) {
        EXPECT_EQ(ToolPlanner::announcesNextStep(c.text), c.announces) << c.text;
        EXPECT_EQ(ToolPlanner::startsWithAPlan(c.text), c.plan) << c.text;
    }

    EXPECT_TRUE(ToolPlanner::repeatsItself("I am checking. I AM CHECKING!; i am checking?\n"));
    EXPECT_FALSE(ToolPlanner::repeatsItself("I am check. I am check. I am check."));
    EXPECT_FALSE(ToolPlanner::repeatsItself("I am checking. I am checking. Done."));
}

TEST(ReplyReadingTest, PlanFromAnUpdate) {
    std::string steps;
    for (int i = 1; i <= 15; ++i) {
        steps += std::string(i > 1 ? "," : "") + R"({"step":"s)" + std::to_string(i) + "\"}";
    }
    EXPECT_EQ(ToolPlanner::plan({"1", "update_plan", R"({"steps":[)" + steps + "]}"}).size(), 12u);
    const std::string evidence(250, 'e');
    EXPECT_EQ(ToolPlanner::plan({"1", "update_plan",
                                 R"({"steps":[{"step":" a ","done":true,"evidence":")" + evidence +
                                     R"("},{"step":1},{"step":"b","done":"true"}]})"}),
              (std::vector<PlanItem>{{" a ", true, std::string(200, 'e')}, {"b", false, {}}}));
    EXPECT_TRUE(ToolPlanner::plan({"1", "update_plan", R"({"steps":[1]})"}).empty());
    EXPECT_TRUE(ToolPlanner::plan({"1", "update_plan", "[]"}).empty());
}

TEST(ReplyReadingTest, TextsForTheModelAndThePerson) {
    EXPECT_EQ(ToolPlanner::staleLook(std::nullopt),
              "This page changed since that look. Look again. Nothing ran. No page is open now.");
    EXPECT_EQ(ToolPlanner::staleLook("a1b2c3"),
              "This page changed since that look. Look again. Nothing ran. Use the numbers of the "
              "newest listing, look a1b2c3.");
    EXPECT_EQ(ToolPlanner::reason(PlanParseError::badElement(9)),
              "There is no element 9 on screen.");
    EXPECT_EQ(ToolPlanner::reason(PlanParseError::badURL("ftp://x")),
              "ftp://x is not a web address.");
    EXPECT_EQ(ToolPlanner::reason(PlanParseError::staleLook(std::nullopt)),
              ToolPlanner::staleLook(std::nullopt));
    EXPECT_EQ(
        ToolPlanner::reason(PlanParseError::unknownTool("fly")),
        "There is no tool named fly. Use only the tools you were given, by their exact names.");
    EXPECT_EQ(ToolPlanner::reason(PlanParseError::noJSON()), "Those arguments don’t fit the tool.");
    EXPECT_EQ(ToolPlanner::reason(std::runtime_error("x")), "Those arguments don’t fit the tool.");

    EXPECT_EQ(ToolPlanner::writingStatus("write_file", 3600, "~/Shared/site/index.html"),
              "Writing index.html · 1.2K tokens");
    EXPECT_EQ(ToolPlanner::writingStatus("write_file", 7, "~/Shared/site/"),
              "Writing site · 3 tokens");
    EXPECT_EQ(ToolPlanner::writingStatus("run_command", 3, "/"), "Writing a command · 1 tokens");
    EXPECT_EQ(ToolPlanner::writingStatus("click", 0, std::nullopt),
              "Preparing the next step · 0 tokens");
}

}  // namespace
}  // namespace tovin
