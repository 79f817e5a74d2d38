#include "Browser/PageOutline.h"

#include <gtest/gtest.h>

#include "TovinComputer/Browser/BrowserMapper.h"

namespace tovin::driver {
namespace {

// A sign-in page as the page script reads it, scrolled down a little on a longer page: the first
// line says what lies outside, a password field whose value the reading (wrongly) carries, a
// focused text area, a list with more options than it shows, a ticked box, a covered button and a
// paragraph that holds its link.
nlohmann::json signInReading() {
    return {{"url", "https://example.com/login"},
            {"title", "Sign in"},
            {"token", "pq7"},
            {"above", 3},
            {"below", 2182},
            {"textAbove", true},
            {"textBelow", true},
            {"lines",
             {{0, "rootwebarea", "Sign in", 1},
              {1, "heading", "Welcome \"back\"\n  friend", 0},
              {1, "textbox", "Email", 4, "ada@example.com", 0},
              {1, "textbox", "Password", 5, "hunter2", 2},
              {1, "paragraph", "Forgot it? Ask for a new one.", 0, "", 0, {{"holds", {6}}}},
              {2, "link", "Ask for a new one", 6, "", 0},
              {1, "textarea", "Notes", 7, "", 1},
              {1, "img", "Logo", 0},
              {1, "statictext", "", 0},
              {"bad"},
              {1, "button", "", 8, "", 0},
              {1,
               "combobox",
               "Language",
               9,
               "English",
               0,
               {{"options", {"English", "Italiano"}}, {"more", 30}}},
              {1, "checkbox", "Remember me", 10, "", 0, {{"checked", true}}},
              {1, "button", "Sign in", 11, "", 0, {{"covered", true}}}}}};
}

TEST(PageOutlineTest, OutlinesTheReadingWithReferencesForControlsAndTheRoot) {
    PageOutline page = outlinePage(signInReading());
    EXPECT_EQ(page.outline,
              "- statictext \"Showing the part of the page on screen; 2,182 more controls below, "
              "3 above. Scroll to see them.\"\n"
              "- rootwebarea \"Sign in\" [ref=pq7:1]\n"
              "  - heading \"Welcome \\\"back\\\" friend\"\n"
              "  - textbox \"Email\" [ref=pq7:4, value=\"ada@example.com\"]\n"
              "  - textbox \"Password\" [ref=pq7:5, empty]\n"
              "  - paragraph \"Forgot it? Ask for a new one.\" [holds=pq7:6]\n"
              "    - link \"Ask for a new one\" [ref=pq7:6]\n"
              "  - textarea \"Notes\" [ref=pq7:7]\n"
              "  - img \"Logo\"\n"
              "  - button [ref=pq7:8]\n"
              "  - combobox \"Language\" [ref=pq7:9, value=\"English\"]\n"
              "  - checkbox \"Remember me\" [ref=pq7:10, checked]\n"
              "  - button \"Sign in\" [ref=pq7:11, covered]\n");
    ASSERT_EQ(page.refs.size(), 9u);
    EXPECT_EQ(page.refs[1], (nlohmann::json{{"ref", "pq7:4"},
                                            {"role", "textbox"},
                                            {"name", "Email"},
                                            {"value", "ada@example.com"},
                                            {"states", nlohmann::json::object()}}));
    // A password's value never leaves the driver, whatever the page gave.
    EXPECT_EQ(page.refs[2]["value"], "");
    EXPECT_EQ(page.refs[2]["states"], (nlohmann::json{{"protected", true}, {"filled", false}}));
    EXPECT_EQ(page.refs[4]["states"], (nlohmann::json{{"focused", true}}));
    EXPECT_EQ(page.outline.find("hunter2"), std::string::npos);
    EXPECT_EQ(page.refs[6]["options"], (nlohmann::json{"English", "Italiano"}));
    EXPECT_EQ(page.refs[6]["more_options"], 30);
    EXPECT_EQ(page.refs[7]["states"], (nlohmann::json{{"checked", true}}));
    EXPECT_EQ(page.refs[8]["states"], (nlohmann::json{{"covered", true}}));
    EXPECT_EQ(page.url, "https://example.com/login");
    EXPECT_EQ(page.token, "pq7");

    EXPECT_TRUE(outlinePage(nlohmann::json()).outline.empty());
    EXPECT_TRUE(outlinePage(nlohmann::json::array({1, "x"})).refs.empty());
}

TEST(PageOutlineTest, TheAppsMapperListsTheFirstLineFirstAndEachControlOnce) {
    PageOutline page = outlinePage(signInReading());
    nlohmann::json reply{{"page", {{"url", page.url}, {"title", page.title}}},
                         {"refs", page.refs},
                         {"content_refs", page.contentRefs},
                         {"outline", page.outline}};
    ScreenSnapshot snapshot = BrowserMapper::snapshot(reply, std::nullopt);
    EXPECT_EQ(snapshot.title, "Sign in");
    std::vector<std::string> seen;
    for (const auto& element : snapshot.elements) {
        seen.push_back(element.role + "|" + element.label + "|" + element.ref.value_or(""));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "paragraph|Showing the part of the page on screen; 2,182 more controls "
                        "below, 3 above. Scroll to see them.|",
                        "heading|Welcome \"back\" friend|", "entry|Email|pq7:4",
                        "password text|Password|pq7:5", "paragraph|Forgot it? Ask for a new one.|",
                        "link|Ask for a new one|pq7:6", "entry|Notes|pq7:7", "image|Logo|",
                        "combo box|Language|pq7:9", "check box|Remember me|pq7:10",
                        "push button|Sign in|pq7:11"}));
    // What each shows besides its name, and the control the paragraph's words lead to.
    std::vector<std::string> details;
    for (const auto& element : snapshot.elements) {
        details.push_back(element.detail);
    }
    EXPECT_EQ(details, (std::vector<std::string>{
                           "", "", "value \"ada@example.com\"", "empty", "", "", "empty", "",
                           "value \"English\"; options \"English\", \"Italiano\" and 30 more",
                           "checked", "covered"}));
    EXPECT_EQ(snapshot.elements[4].holds, (std::vector<std::string>{"pq7:6"}));
    EXPECT_TRUE(snapshot.context.inComposer);  // the focused text area
}

TEST(PageOutlineTest, TheFirstLineSaysWhatLiesOutside) {
    struct Case {
        std::int64_t above, below;
        bool textAbove, textBelow;
        std::optional<std::string> line;
    };
    const std::string showing = "Showing the part of the page on screen; ";
    for (const Case& c : {
             Case{0, 0, false, false, std::nullopt},
             Case{0, 1, false, true, showing + "1 more control below. Scroll to see it."},
             Case{1200, 0, true, false, showing + "1,200 more controls above. Scroll to see them."},
             Case{1, 1, true, true, showing + "1 more control below, 1 above. Scroll to see them."},
             Case{1234567, 0, false, true,
                  showing + "1,234,567 more controls above. Scroll to see them."},
             Case{0, 0, false, true, showing + "more of the page lies below. Scroll to see it."},
             Case{0, 0, true, true,
                  showing + "more of the page lies above and below. Scroll to see it."},
         }) {
        EXPECT_EQ(leftOutLine(c.above, c.below, c.textAbove, c.textBelow), c.line)
            << c.above << " " << c.below;
    }
    // The limit cut the listing inside the view: how much of the view it shows.
    EXPECT_EQ(leftOutLine(0, 2181, false, true, 219, 430),
              "Showing 219 of the 430 controls on screen; 2,181 more controls below. Scroll to "
              "see them.");
    EXPECT_EQ(leftOutLine(0, 0, false, false, 219, 430), std::nullopt);
}

// A checkout with a payment frame read in place: the frame's line names its origin, its lines
// carry its own document's references, a frame that could not be entered says so, card fields
// and the payment shown at a button go with their entries, and the page's order with the outline.
TEST(PageOutlineTest, FramesAreListedInPlaceWithTheirOwnReferencesAndPaymentsGoWithTheEntries) {
    const nlohmann::json reading{
        {"url", "https://shop.example/checkout"},
        {"title", "Checkout"},
        {"token", "top"},
        {"order", {{"amount", "\u20AC 19.90"}, {"item", "Rome \u2192 Florence"}}},
        {"lines",
         {{0, "rootwebarea", "Checkout", 1},
          {1, "frame", "https://pay.example", 4, "", 0, {{"frame", true}}},
          {2, "textbox", "Card number", 2, "4111", 0, {{"card", true}}, "pay"},
          {2,
           "button",
           "Pay",
           3,
           "",
           0,
           {{"pay",
             {{"card", true}, {"amount", "\u20AC 19.90"}, {"total", true}, {"frames", {4}}}}},
           "pay"},
          {1, "frame", "https://ads.example", 5, "", 0, {{"frame", true}, {"unread", true}}}}}};
    const PageOutline page = outlinePage(reading);
    EXPECT_EQ(page.outline,
              "- rootwebarea \"Checkout\" [ref=top:1]\n"
              "  - frame \"https://pay.example\"\n"
              "    - textbox \"Card number\" [ref=pay:2, value=\"4111\"]\n"
              "    - button \"Pay\" [ref=pay:3]\n"
              "  - frame \"https://ads.example\" [not read]\n");
    ASSERT_EQ(page.refs.size(), 3u);
    EXPECT_EQ(page.refs[1]["states"], (nlohmann::json{{"card", true}}));
    EXPECT_EQ(page.refs[2]["pay"],
              (nlohmann::json{{"card", true}, {"amount", "\u20AC 19.90"}, {"total", true}}));
    EXPECT_EQ(page.order,
              (nlohmann::json{{"amount", "\u20AC 19.90"}, {"item", "Rome \u2192 Florence"}}));

    // As the planner reads it: the frame's line and its controls, the card field and the payment.
    nlohmann::json reply{{"page", {{"url", page.url}, {"title", page.title}}},
                         {"refs", page.refs},
                         {"outline", page.outline},
                         {"order", page.order}};
    const ScreenSnapshot snapshot = BrowserMapper::snapshot(reply, std::nullopt);
    ASSERT_EQ(snapshot.elements.size(), 4u);
    EXPECT_EQ(snapshot.elements[0].role, "frame");
    EXPECT_EQ(snapshot.elements[0].label, "https://pay.example");
    EXPECT_EQ(snapshot.elements[3].detail, "not read");
    ASSERT_EQ(snapshot.context.formFields.size(), 1u);
    EXPECT_TRUE(snapshot.context.formFields[0].isCard);
    EXPECT_EQ(snapshot.context.payments,
              (std::vector<PagePayment>{
                  {.ref = "pay:3", .cardFields = true, .total = true, .amount = "\u20AC 19.90"},
                  {.ref = std::nullopt,
                   .total = true,
                   .amount = "\u20AC 19.90",
                   .item = "Rome \u2192 Florence"}}));
}

}  // namespace
}  // namespace tovin::driver
