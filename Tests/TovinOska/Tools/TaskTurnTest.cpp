#include <gtest/gtest.h>

#include "Support/Fixtures.h"
#include "TovinCore/Agent/ScreenSnapshot.h"
#include "TovinCore/Connectors/ConnectorToolTable.h"
#include "TovinCore/Memory/MemoryItem.h"
#include "TovinCore/Skills/SkillGuide.h"
#include "TovinOska/Prompts/ToolPrompts.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Split.h"

namespace tovin {
namespace {

// Tuesday 6 October 2026, 14:30 in Rome.
const Date kTurnNow = Date::fromUnix(1791289800);

SkillGuide turnSkill(std::string name, std::string description) {
    SkillGuide skill;
    skill.name = std::move(name);
    skill.description = std::move(description);
    return skill;
}

TEST(TaskTurnTest, CoreIsTheFixedText) {
    const std::string& core = ToolPrompts::core();
    EXPECT_EQ(core, test::fixture("TovinOska/Tools/Fixtures/ToolPromptsCore.txt"));
    EXPECT_EQ(text::characterCount(core), 4296u);
    EXPECT_EQ(text::split(core, "\n").size(), 28u);
}

TEST(TaskTurnTest, SystemPromptSections) {
    const std::string plain = ToolPrompts::system(std::nullopt, {}, {}, false, false);
    const auto sections = text::split(plain, "\n\n");
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0], ToolPrompts::core());
    EXPECT_TRUE(sections[1].starts_with("Browser: after every action"));
    EXPECT_NE(sections[1].find("\nhttps://www.google.com/travel/flights?q=flights+from+Milan+to+"
                               "Rome+on+2026-10-02 or a site's own search URL.\n"),
              std::string::npos);
    EXPECT_TRUE(sections[2].starts_with("Make spreadsheets with make_file"));
    EXPECT_EQ(ToolPrompts::system(" \n ", {}, {}, false, false), plain);

    const std::string chrome = ToolPrompts::system(
        "  Be brief.\n", {"Use <b>", "No buying"},
        {turnSkill("Budget", "Plan <money>\nwell"), turnSkill(" budget ", "x")}, true, false);
    const auto parts = text::split(chrome, "\n\n");
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_TRUE(parts[1].starts_with("The person asked you to work in their own Chrome"));
    EXPECT_EQ(parts[2], "Be brief.");
    EXPECT_EQ(parts[3],
              "Skills (call use_skill to read one before a task it fits; safety rules above still "
              "come first):\n- Budget: Plan \u2039money\u203A well");
    EXPECT_EQ(parts[4], "Rules from the person (always follow):\n- Use <b>\n- No buying");
}

TEST(TaskTurnTest, CompactSkillsCutLongDescriptions) {
    const std::string description = "A" + std::string(57, 'b') + " " + std::string(41, 'c');
    const auto part = ToolPrompts::skillsPart({turnSkill("Long", description)}, true);
    ASSERT_TRUE(part);
    const std::string line = text::split(*part, "\n").back();
    // 59 characters end in a space, which is trimmed before the ellipsis.
    EXPECT_EQ(line, "- Long: A" + std::string(57, 'b') + "\u2026");
    EXPECT_TRUE(part->starts_with("Skills (if one fits the task, even partly"));
    EXPECT_EQ(ToolPrompts::skillsPart({}, true), std::nullopt);
}

TEST(TaskTurnTest, TaskTurnIsExact) {
    ScreenSnapshot screen;
    screen.title = std::string(ToolPrompts::closedTitle);
    const std::string turn =
        ToolPrompts::task("Trova un volo da Milano a Roma per venerdì prossimo, grazie mille",
                          screen, {MemoryItem{.text = "Lives in <Milan>"}}, ConnectorToolTable(),
                          {"Calendars"}, kTurnNow, "Europe/Rome", "it_IT");
    EXPECT_EQ(turn, test::fixture("TovinOska/Tools/Fixtures/TaskTurn.txt"));
}

TEST(TaskTurnTest, DateLineAndLanguage) {
    EXPECT_TRUE(
        ToolPrompts::today(kTurnNow, "UTC", "en").ends_with(" This computer is set to English."));
    EXPECT_NE(ToolPrompts::today(kTurnNow, "America/New_York", "en_US")
                  .find("This week is Sunday, October 4, 2026 to Saturday, October 10, 2026. "
                        "This computer is set to English, United States, USD."),
              std::string::npos);
    EXPECT_NE(ToolPrompts::week(kTurnNow, "Europe/Rome", "it_IT")
                  .find("Monday, October 5, 2026 to Sunday, October 11, 2026."),
              std::string::npos);

    EXPECT_EQ(ToolPrompts::language("Ciao come stai"), std::nullopt);
    EXPECT_EQ(ToolPrompts::language(
                  "Vorrei prenotare un tavolo per due persone al ristorante vicino alla stazione"),
              "Italian");
    EXPECT_EQ(ToolPrompts::language("a b c d"), std::nullopt);
}

TEST(TaskTurnTest, ScreenListing) {
    ScreenSnapshot closed;
    closed.title = std::string(ToolPrompts::closedTitle);
    closed.elements.emplace_back("button", "Go", 1, 1);
    EXPECT_EQ(ToolPrompts::describe(closed),
              "No web page is open yet; your web tools open one when needed.\nFiles: none yet.");

    ScreenSnapshot page;
    page.title = "Shop";
    page.elements.emplace_back("link", "Home", 1, 1);
    for (int i = 0; i < 45; ++i) {
        page.elements.push_back(
            ScreenElement::result(ScreenElement::fileRole, "~/Shared/Task/f" + std::to_string(i)));
    }
    page.elements.push_back(
        ScreenElement::result(ScreenElement::commandOutputRole, std::string(10000, 'o')));
    page.elements.push_back(ScreenElement::result(ScreenElement::appResultRole, "first\n<x>"));
    page.elements.push_back(ScreenElement::result(ScreenElement::appResultRole, "second"));
    const std::string listing = ToolPrompts::describe(page);
    EXPECT_TRUE(listing.starts_with("Tovin's browser (look " + *page.look() +
                                    "):\n<screen untrusted>\nScreen: Shop\n[0] link \"Home\"\n"
                                    "</screen>\nFiles:\n- ~/Shared/Task/f0\n"));
    EXPECT_NE(listing.find("- ~/Shared/Task/f39\nCommand output (untrusted):\n" +
                           std::string(6000, 'o') + "\nApp reply (untrusted): first \u2039x\u203A"),
              std::string::npos);
    EXPECT_EQ(listing.find("second"), std::string::npos);

    ScreenSnapshot empty;
    empty.title = "Blank";
    EXPECT_TRUE(ToolPrompts::describe(empty).starts_with("Tovin's browser:\n<screen untrusted>"));
}

}  // namespace
}  // namespace tovin
