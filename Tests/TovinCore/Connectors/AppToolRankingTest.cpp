#include <gtest/gtest.h>

#include "TovinCore/Connectors/AppToolIndex.h"

namespace tovin {
namespace {

ConnectorTool rankedTool(std::string connector, std::string name, std::string description = "") {
    return ConnectorTool{std::move(connector), std::move(name), std::move(description), "{}"};
}

std::vector<std::string> names(const std::vector<ConnectorTool>& tools) {
    std::vector<std::string> out;
    for (const auto& t : tools) {
        out.push_back(t.name);
    }
    return out;
}

TEST(AppToolRankingTest, ExpandsRelatedWordsOneLevel) {
    const auto expanded = AppToolIndex::expand(AppToolIndex::words("add meetings"));
    EXPECT_EQ(expanded,
              (std::set<std::string>{"add", "create", "append", "meeting", "event", "calendar"}));
    // A connector that the request names through a related word counts for each of its tools.
    const std::vector<ConnectorTool> tools = {rankedTool("calendar", "list_things"),
                                              rankedTool("calendar", "other_things"),
                                              rankedTool("notes", "list_things")};
    EXPECT_EQ(names(AppToolIndex::rank(tools, "add meeting")),
              (std::vector<std::string>{"list_things", "other_things"}));
}

TEST(AppToolRankingTest, KeepsToolsWithinFortyPercentOfTheBest) {
    const struct {
        const char* label;
        std::vector<ConnectorTool> tools;
        std::vector<std::string> ranked;
        const char* request = "search";
    } cases[] = {
        {"best 3 drops a 1", {rankedTool("x", "one", "search things"), rankedTool("x", "search")}, {"search"}},
        {"best 2 keeps a 1",
         {rankedTool("x", "aaa", "find"), rankedTool("x", "bbb", "search query")},
         {"bbb", "aaa"}},
        {"best 5 keeps a 2 and drops a 1",
         {rankedTool("x", "ccc", "find"), rankedTool("x", "search", "find query"),
          rankedTool("x", "ddd", "find query")},
         {"search", "ddd"}},
        {"equal scores keep their order",
         {rankedTool("x", "second", "search"), rankedTool("x", "first", "search")},
         {"second", "first"}},
        {"only stop words and short words", {rankedTool("x", "search")}, {}, "the of it and with"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names(AppToolIndex::rank(c.tools, c.request)), c.ranked) << c.label;
    }
}

TEST(AppToolRankingTest, SelectOffersAllUpToTwelveElseTheBestAndTheFound) {
    std::vector<ConnectorTool> tools;
    for (int i = 0; i < 12; ++i) {
        tools.push_back(rankedTool("app", "tool" + std::to_string(i)));
    }
    EXPECT_EQ(AppToolIndex::select(tools, "", {}), tools);

    tools.push_back(rankedTool("app", "search_pages", "Search pages"));
    EXPECT_EQ(names(AppToolIndex::select(tools, "search", {})),
              std::vector<std::string>{"search_pages"});
    EXPECT_EQ(names(AppToolIndex::select(tools, "the and", {})), std::vector<std::string>{});
    // A found tool comes in whatever its rank, once, in the listed order.
    EXPECT_EQ(names(AppToolIndex::select(tools, "search", {"app__search_pages", "app__tool3"})),
              (std::vector<std::string>{"tool3", "search_pages"}));

    // At most eight ranked tools.
    std::vector<ConnectorTool> many;
    for (int i = 0; i < 20; ++i) {
        many.push_back(rankedTool("app", "t" + std::to_string(i), "search"));
    }
    EXPECT_EQ(AppToolIndex::select(many, "search", {}).size(), 8u);
}

}  // namespace
}  // namespace tovin
