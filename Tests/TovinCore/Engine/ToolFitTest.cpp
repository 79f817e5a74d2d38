#include "TovinCore/Engine/ToolFit.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tovin {
namespace {

ToolSpec tool(std::string name, std::string description = "d", std::string parameters = "{}") {
    return ToolSpec{std::move(name), std::move(description), std::move(parameters)};
}

std::vector<std::string> names(const std::vector<ToolSpec>& tools) {
    std::vector<std::string> out;
    for (const auto& t : tools) {
        out.push_back(t.name);
    }
    return out;
}

TEST(ToolFitTest, CompactsDescriptions) {
    const struct {
        std::string description;
        std::string compact;
    } cases[] = {
        {"Opens a page. Then waits for it.", "Opens a page."},
        {std::string(200, 'x'), std::string(160, 'x')},
        {"\n\nSecond line. More\nthird", "Second line."},
        {"", ""},
        {"No period at the end", "No period at the end"},
        {"Ends with a period.", "Ends with a period."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToolFit::compacted(tool("t", c.description)).description, c.compact)
            << c.description;
    }
}

TEST(ToolFitTest, StripsDocumentationButKeepsPropertyNames) {
    const std::string schema = R"({
        "type": "object", "title": "Args", "description": "The arguments",
        "$comment": "x", "markdownDescription": "y",
        "properties": {
            "title": {"type": "string", "description": "The title", "default": "a"},
            "description": {"type": "string", "examples": ["b"], "example": "c"}
        },
        "anyOf": [{"title": "first", "required": ["title"]}]
    })";
    const ToolSpec compact = ToolFit::compacted(tool("t", "d", schema));
    EXPECT_EQ(compact.parameters,
              R"({"anyOf":[{"required":["title"]}],"properties":{"description":{"type":"string"},)"
              R"("title":{"type":"string"}},"type":"object"})");
    EXPECT_EQ(compact.name, "t");
    // Text that is not a JSON object or array is sent as it came.
    for (const std::string parameters : {"not json", "42", "{\"a\":"}) {
        EXPECT_EQ(ToolFit::compacted(tool("t", "d", parameters)).parameters, parameters);
    }
}

TEST(ToolFitTest, NamesTheAppOfAppTools) {
    EXPECT_EQ(ToolFit::app(tool("github__create_issue")), "github");
    EXPECT_EQ(ToolFit::app(tool("__orphan")), "");
    EXPECT_EQ(ToolFit::app(tool("open_page")), std::nullopt);
    EXPECT_EQ(ToolFit::app(tool("a_b")), std::nullopt);
    EXPECT_EQ(ToolFit::size({tool("ab", "cd", "\u00E9f")}), 6);
}

TEST(ToolFitTest, ToolsThatFitComeBackUnchanged) {
    const std::vector<ToolSpec> tools = {
        tool("open", "Opens a page. Long explanation.", R"({"title": "x"})")};
    EXPECT_EQ(ToolFit::fit(tools, ToolFit::size(tools), ""), tools);
    // Compacting alone is enough: every tool stays, compacted.
    const auto compact = ToolFit::fit(tools, ToolFit::size(tools) - 1, "");
    EXPECT_EQ(compact, std::vector<ToolSpec>{ToolFit::compacted(tools[0])});
}

TEST(ToolFitTest, LeavesOutAppToolsTheRequestDoesNotName) {
    const std::vector<ToolSpec> tools = {
        tool("open", std::string(40, 'o')),
        tool("github__issue", std::string(40, 'g')),
        tool("google-drive__find", std::string(40, 'd')),
        tool("__nameless", "n"),
        tool("click", std::string(40, 'c')),
    };
    const struct {
        std::string request;
        std::vector<std::string> kept;
    } cases[] = {
        {"open my GitHub issues", {"open", "github__issue", "click"}},
        {"search googledrive", {"open", "google-drive__find", "click"}},
        // The request is split at hyphens, so the hyphenated name never matches.
        {"search google-drive", {"open", "click"}},
        {"nothing named", {"open", "click"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names(ToolFit::fit(tools, 200, c.request)), c.kept) << c.request;
    }
}

TEST(ToolFitTest, OnceOneAppToolDoesNotFitNoLaterOneIsTaken) {
    const std::vector<ToolSpec> tools = {
        tool("own", "x"),
        tool("mail__big", std::string(500, 'b')),
        tool("mail__a", "a"),
        tool("mail__b", "b"),
    };
    // Room for the two small ones, but the large one comes first.
    EXPECT_EQ(names(ToolFit::fit(tools, 40, "mail")), std::vector<std::string>{"own"});

    // The own tools alone exceed the budget: they all stay, every app tool goes.
    const std::vector<ToolSpec> heavy = {tool("own", std::string(100, 'x')), tool("mail__a", "a")};
    const auto fitted = ToolFit::fit(heavy, 10, "mail");
    EXPECT_EQ(names(fitted), std::vector<std::string>{"own"});
    EXPECT_GT(ToolFit::size(fitted), 10);
}

}  // namespace
}  // namespace tovin
