#include "TovinDaemon/Loop/ActivityEntries.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TovinPlatform/Text/Graphemes.h"

namespace tovin {
namespace {

ActionTarget field(std::optional<std::string> label) {
    ActionTarget target;
    target.role = "entry";
    target.label = std::move(label);
    return target;
}

std::vector<FileMove> moves(int count) {
    std::vector<FileMove> made;
    for (int i = 0; i < count; ++i) {
        made.push_back({"~/Shared/Task/f" + std::to_string(i) + ".txt", "~/Shared/Task/old/"});
    }
    return made;
}

struct EntryCase {
    ComputerAction action;
    StepOutcome outcome;
    std::string tool;
    std::optional<std::string> target;
    std::string word;
};

TEST(ActivityEntriesTest, NamesTheToolTheTargetAndTheOutcome) {
    const std::string longLabel =
        "Subscribe to the weekly newsletter and receive offers from our partners about travel, "
        "food, music and much more, every single week of the year, at no cost at all, forever "
        "and ever, until you go now!!!";
    ASSERT_EQ(text::characterCount(longLabel), 200u);
    const std::vector<EntryCase> cases = {
        {ComputerAction::type("my secret"), StepOutcome::performed, "type", std::nullopt, "done"},
        {ComputerAction::type("hello", field("Search")), StepOutcome::performed, "type", "Search",
         "done"},
        {ComputerAction::fill(
             {{field(std::nullopt), "a"}, {field("Email"), "b"}, {field(std::nullopt), "c"}}),
         StepOutcome::performed, "fill", "Email", "done"},
        {ComputerAction::fill({{field(std::nullopt), "a"}}), StepOutcome::failed, "fill",
         std::nullopt, "failed"},
        {ComputerAction::click(field(longLabel)), StepOutcome::performed, "click",
         "Subscribe to the weekly newsletter and receive offers from\u2026", "done"},
        {ComputerAction::file(FileOperation::moveMany(moves(4))), StepOutcome::performed,
         "move files", "4 files", "done"},
        {ComputerAction::file(FileOperation::moveMany(moves(1))), StepOutcome::performed,
         "move files", "f0.txt", "done"},
        {ComputerAction::file(
             FileOperation::mergePDFs({"a.pdf", "b.pdf"}, "~/Shared/Task/all.pdf")),
         StepOutcome::performed, "make PDF", "all.pdf", "done"},
        {ComputerAction::connector({"calendar", "create_event", "{}", false}),
         StepOutcome::performed, "create_event", "calendar", "done"},
        {ComputerAction::click(field("Send")), StepOutcome::blocked, "click", "Send", "blocked"},
        {ComputerAction::click(field("Buy")), StepOutcome::declined, "click", "Buy", "declined"},
        {ComputerAction::command({"  curl -s https://example.org"}), StepOutcome::stopped,
         "command", "curl", "stopped"},
        {ComputerAction::command({"   "}), StepOutcome::performed, "command", std::nullopt, "done"},
        {ComputerAction::open(*Url::parse("https://news.example/a")), StepOutcome::performed,
         "open", "news.example", "done"},
        {ComputerAction::browse({"find it"}), StepOutcome::performed, "browse", std::nullopt,
         "done"},
        {ComputerAction::select(field("Country"), "Italy"), StepOutcome::performed, "choose",
         "Country", "done"},
    };
    for (const auto& [action, outcome, tool, target, word] : cases) {
        SCOPED_TRACE(action.description());
        const ActivityEntry entry =
            ActivityEntries::of(action, outcome, "shop.example", ActivityEntry::Actor::assistant);
        EXPECT_EQ(entry.tool, tool);
        EXPECT_EQ(entry.target, target);
        EXPECT_EQ(entry.outcome, word);
        EXPECT_EQ(entry.host, "shop.example");
        EXPECT_EQ(entry.actor, ActivityEntry::Actor::assistant);
    }
}

}  // namespace
}  // namespace tovin
