#include "Browser/PageOutline.h"

#include <gtest/gtest.h>

#include "TovinComputer/Browser/BrowserMapper.h"

namespace tovin::driver {
namespace {

nlohmann::json axNode(int id, const std::string& role, const std::string& name,
                      std::vector<int> children, std::optional<int> backend = std::nullopt) {
    nlohmann::json node{{"nodeId", std::to_string(id)},
                        {"ignored", false},
                        {"role", {{"type", "role"}, {"value", role}}},
                        {"name", {{"type", "computedString"}, {"value", name}}},
                        {"childIds", nlohmann::json::array()}};
    for (int child : children) {
        node["childIds"].push_back(std::to_string(child));
    }
    if (backend) {
        node["backendDOMNodeId"] = *backend;
    }
    return node;
}

nlohmann::json axProperty(const std::string& name, nlohmann::json value) {
    return {{"name", name}, {"value", {{"type", "token"}, {"value", std::move(value)}}}};
}

// A small sign-in page as Chromium reports it: wrappers, an ignored node, text inside controls
// and inline text boxes that the outline must fold away.
nlohmann::json signInTree() {
    nlohmann::json nodes = nlohmann::json::array();
    nodes.push_back(axNode(1, "RootWebArea", "Sign in", {2}, 100));
    nodes.push_back(axNode(2, "generic", "", {3, 4, 6, 7, 9, 11, 12}, 101));
    nodes.push_back(axNode(3, "heading", "Welcome \"back\"\n  friend", {}, 102));
    nodes.push_back(axNode(4, "textbox", "Email", {}, 103));
    nodes[3]["value"] = {{"type", "string"}, {"value", "ada@example.com"}};
    nodes[3]["properties"] = nlohmann::json::array({axProperty("editable", "plaintext")});
    nodes.push_back(axNode(6, "textbox", "Password", {}, 104));
    nodes[4]["value"] = {{"type", "string"}, {"value", "hunter2"}};
    nodes.push_back(axNode(7, "button", "Save", {8}, 105));
    nodes.push_back(axNode(8, "StaticText", "Save", {13}, 106));
    nodes.push_back(axNode(9, "textbox", "Notes", {}, 107));
    nodes[7]["properties"] = {axProperty("multiline", true), axProperty("focused", true)};
    nodes.push_back(axNode(11, "image", "Logo", {}, 108));
    nodes.push_back(axNode(12, "none", "", {14}, 109));
    nodes[10]["ignored"] = true;
    nodes.push_back(axNode(13, "InlineTextBox", "Save", {}, 110));
    nodes.push_back(axNode(14, "LabelText", "Size", {}, 111));
    return nodes;
}

TEST(PageOutlineTest, OutlinesTheTreeWithReferencesForControlsAndTheRoot) {
    PageOutline page = outlinePage(signInTree(), "s7", PageFacts{{104}, 103});
    EXPECT_EQ(page.outline,
              "- rootwebarea \"Sign in\" [ref=s7:1]\n"
              "  - heading \"Welcome \\\"back\\\" friend\" [ref=s7:2]\n"
              "  - textbox \"Email\" [ref=s7:3]\n"
              "  - textbox \"Password\" [ref=s7:4]\n"
              "  - button \"Save\" [ref=s7:5]\n"
              "  - textarea \"Notes\" [ref=s7:6]\n"
              "  - img \"Logo\" [ref=s7:7]\n"
              "  - labeltext \"Size\" [ref=s7:8]\n");
    ASSERT_EQ(page.refs.size(), 5u);
    EXPECT_EQ(page.refs[1],
              (nlohmann::json{{"ref", "s7:3"},
                              {"role", "textbox"},
                              {"name", "Email"},
                              {"value", "ada@example.com"},
                              {"states", {{"focused", true}, {"editable", "plaintext"}}}}));
    // A password's value never leaves the page.
    EXPECT_EQ(page.refs[2]["value"], "");
    EXPECT_EQ(page.refs[2]["states"], (nlohmann::json{{"protected", true}}));
    EXPECT_EQ(page.refs[4]["role"], "textarea");
    EXPECT_EQ(page.refs[4]["states"], (nlohmann::json{{"focused", true}}));
    EXPECT_EQ(page.contentRefs.size(), 3u);
    EXPECT_EQ(page.nodes.at(5), 105);
}

TEST(PageOutlineTest, TheAppsMapperReadsTheReading) {
    PageOutline page = outlinePage(signInTree(), "s7", PageFacts{{104}, 103});
    nlohmann::json reply{{"page", {{"url", "https://example.com/login"}, {"title", "Sign in"}}},
                         {"refs", page.refs},
                         {"content_refs", page.contentRefs},
                         {"outline", page.outline}};
    ScreenSnapshot snapshot = BrowserMapper::snapshot(reply, std::nullopt);
    EXPECT_EQ(snapshot.title, "Sign in");
    std::vector<std::string> seen;
    for (const auto& element : snapshot.elements) {
        seen.push_back(element.role + "|" + element.label + "|" + element.ref.value_or(""));
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{"heading|Welcome \"back\" friend|", "entry|Email|s7:3",
                                        "password text|Password|s7:4", "push button|Save|s7:5",
                                        "entry|Notes|s7:6", "image|Logo|", "label|Size|"}));
    EXPECT_TRUE(snapshot.context.inComposer);  // the focused text area
}

TEST(PageOutlineTest, CutsLongOutlinesAndSurvivesBrokenTrees) {
    nlohmann::json nodes = nlohmann::json::array();
    std::vector<int> children;
    for (int i = 2; i < 2600; ++i) {
        children.push_back(i);
        nodes.push_back(axNode(i, "button", "B" + std::to_string(i), {}, i));
    }
    children.push_back(9999);
    nodes.insert(nodes.begin(), axNode(1, "RootWebArea", "Many", children, 1));
    nodes.push_back(axNode(9999, "button", "Loop", {9999}, 9999));  // its own child
    PageOutline page = outlinePage(nodes, "s1", {});
    EXPECT_EQ(std::count(page.outline.begin(), page.outline.end(), '\n'),
              static_cast<long>(pageOutlineLineLimit));
    EXPECT_EQ(page.refs.size(), 2600u);  // every control keeps a reference past the cut

    EXPECT_TRUE(outlinePage(nlohmann::json::object(), "s1", {}).outline.empty());
    EXPECT_TRUE(outlinePage(nlohmann::json::array({1, "x"}), "s1", {}).refs.empty());
}

}  // namespace
}  // namespace tovin::driver
