#include "TovinOska/Browse/BrowsePrompts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/Fixtures.h"
#include "TovinCore/Browsing/BrowsePage.h"
#include "TovinPlatform/Text/Graphemes.h"

namespace tovin {
namespace {

using BrowseKind = BrowseControl::Kind;

BrowseControl browseControl(std::string id, BrowseKind kind, std::optional<std::int64_t> node,
                            std::string role = "", std::string label = "") {
    BrowseControl control;
    control.id = std::move(id);
    control.kind = kind;
    control.node = node;
    control.role = std::move(role);
    control.label = std::move(label);
    return control;
}

// A search page: a link, a search box that is also clickable, a size dropdown, a checkbox and
// the page-wide scroll and Enter.
BrowsePage browseShopPage() {
    BrowsePage page;
    page.url = "https://shop.example/search?q=a&b=<c>";
    page.title = "Shoes — Shop";
    page.text = "Line 1\nLine 2 <b>";
    page.controls.push_back(browseControl("c1", BrowseKind::click, 10, "link", "Home"));
    auto search = browseControl("c2", BrowseKind::fill, 11, "textbox", "Search");
    search.value = "boots";
    page.controls.push_back(search);
    page.controls.push_back(browseControl("c3", BrowseKind::click, 11, "textbox", "Search"));
    auto size41 = browseControl("s1", BrowseKind::select, 12, "combobox", "Size → 41");
    size41.current = "40";
    size41.value = "ignored for a dropdown";
    page.controls.push_back(size41);
    page.controls.push_back(browseControl("s2", BrowseKind::select, 12, "combobox", "Size → 42"));
    auto stock = browseControl("c4", BrowseKind::click, 13, "checkbox", "In stock");
    stock.checked = "false";
    page.controls.push_back(stock);
    page.controls.push_back(browseControl("scroll_down", BrowseKind::scroll, std::nullopt));
    page.controls.push_back(browseControl("enter", BrowseKind::key, std::nullopt));
    page.controls.push_back(browseControl("other", BrowseKind::click, std::nullopt));
    return page;
}

TEST(BrowsePromptsTest, SpaceGroupsControlsIntoElements) {
    const BrowsePage page = browseShopPage();
    const auto offered = BrowsePrompts::space(page);
    ASSERT_EQ(offered.elements.size(), 4u);
    EXPECT_EQ(offered.elements[1].at("operations"), "TYPE_TEXT,CLICK");
    EXPECT_EQ(offered.elements[2], (BrowsePrompts::Space::Element{{"index", "3"},
                                                                  {"role", "combobox"},
                                                                  {"label", "Size"},
                                                                  {"value", "40"},
                                                                  {"options", "3:1 41; 3:2 42"},
                                                                  {"operations", "SELECT"}}));
    EXPECT_EQ(offered.targets.at("CLICK").at("2"), page.controls[2]);
    EXPECT_EQ(offered.targets.at("TYPE_TEXT").at("2"), page.controls[1]);
    EXPECT_EQ(offered.targets.at("SELECT").at("3:2"), page.controls[4]);
    EXPECT_EQ(offered.controls.size(), 2u);
    EXPECT_EQ(offered.controls.at("SCROLL_DOWN"), page.controls[6]);
    EXPECT_EQ(offered.controls.at("ENTER"), page.controls[7]);
    EXPECT_EQ(offered.operations(),
              (std::vector<std::string>{"CLICK", "TYPE_TEXT", "SELECT", "ENTER", "SCROLL_DOWN",
                                        "DONE", "BLOCKED"}));

    BrowsePage colours;
    for (const char* colour : {"Red", "Green", "Blue"}) {
        colours.controls.push_back(browseControl(colour, BrowseKind::select, 7, "combobox",
                                                 std::string("Colour \u2192 ") + colour));
    }
    colours.controls.push_back(browseControl("x", BrowseKind::click, 8, "button", "\u2192\u2192"));
    // Only a dropdown's option labels hold an arrow of their own making: a link keeps its text.
    colours.controls.push_back(
        browseControl("t", BrowseKind::click, 9, "link", "Rome 07:10 \u2192 Florence 08:45"));
    const auto colourSpace = BrowsePrompts::space(colours);
    EXPECT_EQ(colourSpace.elements[0].at("options"), "1:1 Red; 1:2 Green; 1:3 Blue");
    EXPECT_EQ(colourSpace.elements[0].at("label"), "Colour");
    EXPECT_EQ(colourSpace.elements[0].at("value"), "");
    EXPECT_EQ(colourSpace.elements[1].at("label"), "\u2192\u2192");
    EXPECT_EQ(colourSpace.elements[2].at("label"), "Rome 07:10 \u2192 Florence 08:45");

    const auto empty = BrowsePrompts::space(BrowsePage{});
    EXPECT_TRUE(empty.elements.empty() && empty.targets.empty() && empty.controls.empty());
    EXPECT_EQ(empty.operations(), (std::vector<std::string>{"DONE", "BLOCKED"}));
}

TEST(BrowsePromptsTest, RequestIsTheFixedRulesAndACompactSortedTurn) {
    std::vector<BrowsePrompts::Done> history;
    for (int i = 1; i <= 15; ++i) {
        BrowsePrompts::Done done{"A" + std::to_string(i), i % 5 == 0 ? "fill" : "click"};
        if (i % 5 == 0) {
            done.text = "t" + std::to_string(i);
        }
        done.pageChanged = i % 3 != 0;
        done.repeated = i == 12;
        history.push_back(done);
    }
    const auto turns = BrowsePrompts::request("Find <boots>\nsize 42", browseShopPage(), history);
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[0].role, ChatTurn::Role::system);
    EXPECT_EQ(text::characterCount(turns[0].content), 2273u);
    EXPECT_EQ(turns[0].content, test::fixture("TovinOska/Browse/Fixtures/BrowseRules.txt"));
    EXPECT_EQ(turns[1].role, ChatTurn::Role::user);
    EXPECT_EQ(turns[1].content, test::fixture("TovinOska/Browse/Fixtures/BrowseUserTurn.json"));
}

struct BrowseReplyCase {
    std::string name;
    std::string reply;
    std::optional<BrowsePrompts::Choice> expected;
};

TEST(BrowsePromptsTest, ParseReadsTheReplyAgainstThePage) {
    const BrowsePage page = browseShopPage();
    const auto& c = page.controls;
    using BrowsePrompts::Choice;
    const std::vector<BrowseReplyCase> cases = {
        {"ProseAroundLowerCaseDone", R"(Sure. {"operation": "done", "note": "Prices shown"} ok)",
         Choice::done("Prices shown")},
        {"LongNoteIsCut", R"({"operation":"BLOCKED","note":")" + std::string(500, 'n') + "\"}",
         Choice::blocked(std::string(300, 'n'))},
        {"DoneWithoutNote", R"({"operation":"DONE","note":3})", Choice::done()},
        {"NumberTarget", R"({"operation":"CLICK","target":1})", Choice::act(c[0])},
        {"WholeFloatTarget", R"({"operation":"CLICK","target":4.0})", Choice::act(c[5])},
        {"TextTarget", R"({"operation":"click","target":"2","text":"x"})", Choice::act(c[2])},
        {"SelectOption", R"({"operation":"SELECT","target":"3:2"})", Choice::act(c[4])},
        {"PageOperationIgnoresTarget", R"({"operation":"enter","target":"99"})", Choice::act(c[7])},
        {"TypedTextKeptUntrimmed", R"({"operation":"TYPE_TEXT","target":"2","text":" Rome "})",
         Choice::act(c[1], " Rome ")},
        {"TypedTextOnlySpaces", R"({"operation":"TYPE_TEXT","target":"2","text":"   "})",
         std::nullopt},
        {"TypedTextTooLong",
         R"({"operation":"TYPE_TEXT","target":"2","text":")" + std::string(2001, 'a') + "\"}",
         std::nullopt},
        {"TypedTextAtTheLimit",
         R"({"operation":"TYPE_TEXT","target":"2","text":")" + std::string(2000, 'a') + "\"}",
         Choice::act(c[1], std::string(2000, 'a'))},
        {"TypeWithoutText", R"({"operation":"TYPE_TEXT","target":"2"})", std::nullopt},
        {"TargetOutOfRange", R"({"operation":"CLICK","target":"9"})", std::nullopt},
        {"TargetNotTrimmed", R"({"operation":"CLICK","target":" 1"})", std::nullopt},
        {"OperationNotTrimmed", R"({"operation":" DONE"})", std::nullopt},
        {"PageOperationNotOffered", R"({"operation":"BACK"})", std::nullopt},
        {"FractionTarget", R"({"operation":"CLICK","target":1.5})", std::nullopt},
        {"NoTarget", R"({"operation":"CLICK"})", std::nullopt},
        {"OperationNotText", R"({"operation":1})", std::nullopt},
        {"BracesReversed", R"(} "operation":"DONE" {)", std::nullopt},
        {"NoBraces", "DONE", std::nullopt},
        {"NotJSON", R"({"operation":"DONE",})", std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(BrowsePrompts::parse(testCase.reply, page), testCase.expected) << testCase.name;
    }
}

TEST(BrowsePromptsTest, ReportListsTheLastStepsAndTheCutPage) {
    std::vector<std::string> steps;
    for (int i = 1; i <= 40; ++i) {
        steps.push_back("s" + std::to_string(i));
    }
    BrowsePage page;
    page.url = "https://a.example/p";
    page.title = "Cart <1>";
    page.text = "x\n<y>" + std::string(4995, 'z');
    std::string listed = "s11";
    for (int i = 12; i <= 40; ++i) {
        listed += "; s" + std::to_string(i);
    }
    EXPECT_EQ(BrowsePrompts::report("Stopped\n<here>", steps, &page),
              "Stopped ‹here›\nSteps: " + listed +
                  "\nPage: Cart ‹1› (https://a.example/p)\nPage text (untrusted):\nx\n‹y›" +
                  std::string(3995, 'z'));
    EXPECT_EQ(BrowsePrompts::report("Done", {"a\nb"}, nullptr), "Done\nSteps: a b");
    EXPECT_EQ(BrowsePrompts::report("Done", {}, nullptr), "Done");

    page.text = "t";
    page.fields.push_back(FormField{});
    page.fields.back().isSecure = true;
    EXPECT_EQ(BrowsePrompts::report("Ended", {}, &page),
              "Ended\nPage: Cart ‹1› (https://a.example/p)\nA sign-in form is on the page: call "
              "sign_in.\nPage text (untrusted):\nt");
}

}  // namespace
}  // namespace tovin
