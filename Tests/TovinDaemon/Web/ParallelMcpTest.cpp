#include "TovinDaemon/Web/ParallelMcp.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Support/FakeSearchServices.h"
#include "Support/LoopbackMcpServer.h"
#include "Support/RecordedTrace.h"

namespace tovin {
namespace {

using test::LoopbackReply;

Json toolText(const Json& answer) {
    Json result = Json::parse(R"({"content":[{"type":"text"}]})");
    result["content"][0]["text"] = answer.dump();
    return result;
}

class ParallelMcpTest : public ::testing::Test {
  protected:
    WebSearch make(std::optional<std::string> key = std::nullopt) {
        return WebSearch(
            web, WebSearchProvider::parallel, "SESSION", [key](WebSearchProvider) { return key; },
            std::make_shared<ParallelMcp>(web, mcp.url()));
    }
    Json lastArguments() const {
        return Json::parse(mcp.requests().back().body)["params"]["arguments"];
    }

    test::FakeSearchServices services;
    test::LoopbackMcpServer mcp;
    std::shared_ptr<const WebContext> web = std::make_shared<WebContext>(
        WebPolicy{
            [](const Url& url) { return url.host() == "127.0.0.1" || WebLookup::allowed(url); },
            [](const std::string& a) { return a == "127.0.0.1" || WebLookup::publicAddress(a); }},
        WebEndpoints{.resultsPage = services.resultsPageUrl(), .resultsDomain = "duckduckgo.com"});
    test::RecordedTrace trace;
};

TEST_F(ParallelMcpTest, SearchesWithAShortObjectiveInItsOwnSession) {
    mcp.toolResult("web_search", toolText(Json::parse(R"({"results":[
                       {"url":"https://a.example/","title":"","excerpts":["one","two"]},
                       {"url":"https://b.example/","title":"B","excerpts":[]}]})")));
    const std::string objective(250, 'o');
    EXPECT_EQ(make("pkey").search("lamps", objective, {}),
              (WebSearch::Found{{{"https://a.example/", "https://a.example/", "one two"},
                                 {"B", "https://b.example/", ""}},
                                WebSearchProvider::parallel}));
    EXPECT_EQ(mcp.methods(),
              (std::vector<std::string>{"initialize", "notifications/initialized", "tools/call"}));
    EXPECT_EQ(mcp.requests().back().headers.value("Authorization"), "Bearer pkey");
    EXPECT_EQ(lastArguments(), (Json{{"objective", std::string(199, 'o') + "\u2026"},
                                     {"search_queries", {"lamps"}},
                                     {"session_id", "SESSION"}}));
    EXPECT_TRUE(trace.events("web.search.fallback").empty());
}

TEST(ParallelMcpItems, ReadsOnlyAnObjectOfResultObjects) {
    EXPECT_EQ(ParallelMcp::items(R"({"results":[{"url":"u","excerpts":["a",1,"b"]}]})"),
              (std::vector<WebLookup::Result>{{"u", "u", "a\nb"}}));
    for (const char* text : {"not json", "[1]", R"({"results":{}})", R"({"results":[1]})"}) {
        EXPECT_TRUE(ParallelMcp::items(text).empty()) << text;
    }
}

TEST_F(ParallelMcpTest, AnEmptyAnswerIsTracedThenTheResultsPageAnswers) {
    mcp.toolResult("web_search", toolText(Json::parse(R"({"results":[]})")));
    services.resultsPage(LoopbackReply::text(test::FakeSearchServices::resultsPageHtml(
        {{"Fallback", "https://fallback.example/", "from the page"}}, "duckduckgo.com")));
    const WebSearch::Found found = make().search("lamps", "", {});
    EXPECT_EQ(found.by, WebSearchProvider::duckDuckGo);
    ASSERT_EQ(trace.events("web.search.fallback").size(), 1u);
    EXPECT_EQ(trace.events("web.search.fallback")[0]["provider"], "parallel");
    EXPECT_FALSE(mcp.requests().front().headers.contains("Authorization"));
    EXPECT_EQ(lastArguments()["objective"], "lamps");
}

TEST_F(ParallelMcpTest, ReadsAPageUpToItsLimit) {
    const std::string longText(250'000, 'x');
    Json answer = Json::parse(R"({"results":[{"url":"https://a.example/page","title":"A"}]})");
    answer["results"][0]["excerpts"] = {longText};
    mcp.toolResult("web_fetch", toolText(answer));
    const WebLookup::Page page = make().read("https://a.example/", "", {});
    EXPECT_EQ(page.url, "https://a.example/page");
    EXPECT_EQ(page.title, "A");
    EXPECT_EQ(page.text.size(), 200'000u);
    EXPECT_TRUE(page.cut);
    EXPECT_EQ(lastArguments(), (Json{{"urls", {"https://a.example/"}},
                                     {"objective", "Read the page."},
                                     {"session_id", "SESSION"}}));
}

TEST_F(ParallelMcpTest, ReadsNothingPrivateOrEmpty) {
    try {
        make().read("http://10.1.2.3/", "", {});
        ADD_FAILURE() << "read a private address";
    } catch (const WebLookup::Failure& failure) {
        EXPECT_EQ(failure.kind(), WebLookup::Failure::Kind::noAnswer);
    }
    EXPECT_TRUE(mcp.requests().empty());

    mcp.toolResult("web_fetch", toolText(Json::parse(R"({"results":[{"url":"https://a/"}]})")));
    try {
        make().read("https://a.example/", "why", {});
        ADD_FAILURE() << "an empty page";
    } catch (const WebLookup::Failure& failure) {
        EXPECT_EQ(failure.kind(), WebLookup::Failure::Kind::noAnswer);
    }
}

}  // namespace
}  // namespace tovin
