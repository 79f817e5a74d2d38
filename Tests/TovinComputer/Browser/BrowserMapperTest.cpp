#include "TovinComputer/Browser/BrowserMapper.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tovin {
namespace {

using Json = nlohmann::json;
using Line = BrowserMapper::Line;

Json ref(const std::string& id, const std::string& role, const std::string& name,
         const std::string& value = "", Json states = Json::object()) {
    return Json{{"ref", id}, {"role", role}, {"name", name}, {"value", value}, {"states", states}};
}

std::vector<std::pair<std::string, std::string>> rolesAndLabels(const ScreenSnapshot& snapshot) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& element : snapshot.elements) {
        out.emplace_back(element.role, element.label);
    }
    return out;
}

TEST(BrowserMapperTest, ParsesOutlineLines) {
    struct Case {
        const char* name;
        std::string line;
        std::optional<Line> parsed;
    };
    const Case cases[] = {
        {"name and attributes", "    - textbox \"Email\" [ref=e3]",
         Line{2, "textbox", "Email", "", "ref=e3"}},
        {"escaped quotes", "- button \"Say \\\"hi\\\"\"", Line{0, "button", "Say \"hi\"", "", ""}},
        {"value", "  - StaticText: Hello there", Line{1, "statictext", "", "Hello there", ""}},
        {"name and value yield neither", "- textbox \"A\": b", Line{0, "textbox", "", "", ""}},
        {"odd indentation", "   - img", Line{1, "img", "", "", ""}},
        {"last brackets split", "- link \"a [b]\" [ref=e1]",
         Line{0, "link", "a [b]", "", "ref=e1"}},
        {"tab indentation", "\t- button \"A\"", std::nullopt},
        {"no dash", "  button \"A\"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto lines = BrowserMapper::parse(c.line);
        if (c.parsed) {
            ASSERT_EQ(lines.size(), 1u) << c.name;
            EXPECT_EQ(lines[0], *c.parsed) << c.name;
        } else {
            EXPECT_TRUE(lines.empty()) << c.name;
        }
    }
    EXPECT_EQ(BrowserMapper::parse("\n- button\n\n- link\n").size(), 2u);
}

TEST(BrowserMapperTest, CleansAndCutsByCharacters) {
    const std::string exact(160, 'x');
    const std::string longer(200, 'y');
    const std::string accented = std::string(159, 'a') + "e\u0301" + "zz";
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, ""},
        {" a \t b\n\u00a0c  ", "a b c"},
        {exact, exact},
        {longer, std::string(160, 'y') + "…"},
        {accented, std::string(159, 'a') + "e\u0301…"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(BrowserMapper::clean(input, 160), expected);
    }
}

TEST(BrowserMapperTest, AnEmptyReplyIsABrowserWithNothingOnIt) {
    for (const Json& reply : {Json::object(), Json{{"page", "x"}, {"refs", 3}, {"outline", 4}},
                              Json{{"page", {{"url", "about:blank"}}}}}) {
        ScreenSnapshot snapshot = BrowserMapper::snapshot(reply, std::nullopt);
        EXPECT_EQ(snapshot.title, "Browser") << reply;
        EXPECT_TRUE(snapshot.elements.empty());
        EXPECT_TRUE(snapshot.context.formFields.empty());
        EXPECT_FALSE(snapshot.context.inComposer);
        EXPECT_EQ(snapshot.lookSalt, 0);
        EXPECT_FALSE(snapshot.screenshot);
    }
    EXPECT_FALSE(BrowserMapper::snapshot(Json::object(), std::nullopt).context.url);
}

TEST(BrowserMapperTest, MapsControlsFieldsAndBlocks) {
    Json reply{
        {"page", {{"url", "https://shop.example/cart"}, {"title", "Cart"}}},
        {"refs",
         {ref("e1", "textbox", "Email", "me@example.com"),
          ref("e2", "textbox", "Password", "hunter2"),
          ref("e3", "textbox", "", "", {{"protected", true}}), ref("e4", "textbox", "", "typed"),
          ref("e5", "button", "", "Go"), ref("e6", "link", ""), ref("e7", "link", "B"),
          ref("e8", "link", "B"), ref("e9", "checkbox", "Leftover")}},
        {"outline",
         "- RootWebArea \"Cart\"\n"
         "  - heading \"Your cart\"\n"
         "  - textbox \"Email\" [ref=e1]\n"
         "  - textbox \"Password\" [ref=e2]\n"
         "  - textbox [ref=e3]\n"
         "  - textbox [ref=e4]\n"
         "  - button [ref=e5]\n"
         "  - link [ref=e6]\n"
         "  - listitem\n"
         "    - StaticText \"A\"\n"
         "    - link \"B\" [ref=e7]\n"
         "  - listitem \"Own name\"\n"
         "    - StaticText \"A\"\n"
         "    - link \"B\" [ref=e8]\n"
         "  - StaticText \"Total: 3 items\"\n"
         "  - StaticText\n"
         "  - img\n"
         "  - img \"Logo\"\n"
         "  - button \"No entry left\"\n"}};
    Bytes picture{1, 2, 3};
    ScreenSnapshot snapshot = BrowserMapper::snapshot(reply, picture);

    using Pair = std::pair<std::string, std::string>;
    EXPECT_EQ(rolesAndLabels(snapshot), (std::vector<Pair>{{"heading", "Your cart"},
                                                           {"entry", "Email"},
                                                           {"password text", "Password"},
                                                           {"password text", "field"},
                                                           {"entry", "field"},
                                                           {"push button", "Go"},
                                                           {"list item", "A B"},
                                                           {"link", "B"},
                                                           {"list item", "Own name"},
                                                           {"link", "B"},
                                                           {"paragraph", "Total: 3 items"},
                                                           {"image", "Logo"},
                                                           {"check box", "Leftover"}}));
    EXPECT_EQ(snapshot.elements[1].ref, "e1");
    EXPECT_EQ(snapshot.elements[7].ref, "e7");
    EXPECT_EQ(snapshot.elements[9].ref, "e8");
    EXPECT_FALSE(snapshot.elements[0].ref);
    EXPECT_EQ(snapshot.context.formFields,
              (std::vector<FormField>{
                  {.label = "Email", .isFilled = true, .ref = "e1"},
                  {.label = "Password", .isFilled = true, .isSecure = true, .ref = "e2"},
                  {.label = "field", .isSecure = true, .ref = "e3"},
                  {.label = "field", .isFilled = true, .ref = "e4"}}));
    for (const auto& element : snapshot.elements) {
        EXPECT_EQ(element.label.find("hunter2"), std::string::npos);
        EXPECT_EQ(element.label.find("me@example.com"), std::string::npos);
    }
    EXPECT_EQ(snapshot.title, "Cart");
    EXPECT_EQ(snapshot.context.url->string(), "https://shop.example/cart");
    EXPECT_EQ(snapshot.screenshot, picture);
    EXPECT_FALSE(snapshot.context.inComposer);

    EXPECT_EQ(BrowserMapper::values(reply).at("e2"), "hunter2");
    EXPECT_EQ(BrowserMapper::values(reply).at("e6"), "");
}

TEST(BrowserMapperTest, ChoosesTheTitle) {
    struct Case {
        const char* name;
        Json reply;
        std::string title;
    };
    const Case cases[] = {
        {"root name wins",
         {{"page", {{"url", "https://a.example/"}, {"title", "Page"}}},
          {"content_refs", {{{"role", "RootWebArea"}, {"name", "Root"}}}}},
         "Root"},
        {"page title",
         {{"page", {{"url", "https://a.example/"}, {"title", " Page \n one "}}}},
         "Page one"},
        {"host for a blank title",
         {{"page", {{"url", "https://a.example/x"}, {"title", ""}}}},
         "a.example"},
        {"host for about:blank",
         {{"page", {{"url", "https://b.example/"}, {"title", "about:blank"}}}},
         "b.example"},
        {"no address", {{"page", {{"title", "about:blank"}}}}, "Browser"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BrowserMapper::snapshot(c.reply, std::nullopt).title, c.title) << c.name;
    }
}

// A text area or an editable block keeps a line break as a new line; focused, it is a composer.
TEST(BrowserMapperTest, TellsMultiLineFieldsAndSetsTheComposerFlagOnlyForFocusedOnes) {
    struct Case {
        const char* name;
        Json entry;
        bool multiLine;
        bool focused;
        bool inComposer;
    };
    const Case cases[] = {
        {"focused text area", ref("e1", "textarea", "Body", "", {{"focused", true}}), true, true,
         true},
        {"focused rich text box",
         ref("e1", "textbox", "Body", "", {{"focused", true}, {"editable", "richtext"}}), true,
         true, true},
        {"focused plain text box",
         ref("e1", "textbox", "To", "", {{"focused", true}, {"editable", "plaintext"}}), false,
         true, false},
        {"unfocused text area", ref("e1", "textarea", "Body"), true, false, false},
        {"a single-line field", ref("e1", "textbox", "Name"), false, false, false},
    };
    for (const auto& c : cases) {
        Json reply{{"refs", {c.entry}}};
        const ScreenSnapshot snapshot = BrowserMapper::snapshot(reply, std::nullopt);
        EXPECT_EQ(snapshot.context.inComposer, c.inComposer) << c.name;
        ASSERT_EQ(snapshot.context.formFields.size(), 1u) << c.name;
        EXPECT_EQ(snapshot.context.formFields[0].isMultiLine, c.multiLine) << c.name;
        EXPECT_EQ(snapshot.context.formFields[0].isFocused, c.focused) << c.name;
        EXPECT_EQ(snapshot.context.formFields[0].ref, "e1") << c.name;
    }
}

TEST(BrowserMapperTest, StopsAddingAfterTheElementLimit) {
    Json refs = Json::array();
    std::string outline;
    for (int i = 0; i < 230; ++i) {
        refs.push_back(ref("e" + std::to_string(i), "button", "B" + std::to_string(i)));
        outline += "- button \"B" + std::to_string(i) + "\"\n";
    }
    ScreenSnapshot snapshot =
        BrowserMapper::snapshot(Json{{"refs", refs}, {"outline", outline}}, std::nullopt);
    EXPECT_EQ(snapshot.elements.size(), 220u);
    EXPECT_EQ(snapshot.elements.back().label, "B219");
}

}  // namespace
}  // namespace tovin
