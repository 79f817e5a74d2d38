#include "TovinDaemon/Web/WebSearch.h"

#include "Support/FakeSearchServices.h"
#include "Support/RecordedTrace.h"
#include "TovinPlatform/Core/Url.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace tovin {
namespace {

using test::FakeSearchServices;
using test::LoopbackReply;
using Item = FakeSearchServices::Item;
using Results = std::vector<WebLookup::Result>;

class WebSearchTest : public ::testing::Test {
  protected:
    WebSearch make(WebSearchProvider provider, std::optional<std::string> key = "test-key") {
        return WebSearch(web, provider, "SESSION", [key](WebSearchProvider) { return key; });
    }

    void serveFallback() {
        services.resultsPage(LoopbackReply::text(FakeSearchServices::resultsPageHtml(
            {{"Fallback", "https://fallback.example/", "from the page"}}, "duckduckgo.com")));
    }

    const Results fallback{{"Fallback", "https://fallback.example/", "from the page"}};
    FakeSearchServices services;
    std::shared_ptr<const WebContext> web = std::make_shared<WebContext>(
        WebPolicy{
            [](const Url& url) { return url.host() == "127.0.0.1" || WebLookup::allowed(url); },
            [](const std::string& a) { return a == "127.0.0.1" || WebLookup::publicAddress(a); }},
        WebEndpoints{.resultsPage = services.resultsPageUrl(),
                     .resultsDomain = "duckduckgo.com",
                     .brave = services.braveUrl(),
                     .tavily = services.tavilyUrl(),
                     .exa = services.exaUrl()});
    test::RecordedTrace trace;
};

TEST_F(WebSearchTest, EachProviderSendsItsRequestAndReadsItsReply) {
    services.brave(LoopbackReply::json(FakeSearchServices::braveBody(
        {{"Brave <b>hit</b>", "https://b.example/", "Rock &amp;\n roll"}})));
    services.tavily(LoopbackReply::json(
        FakeSearchServices::tavilyBody({{"Tavily", "https://t.example/", "c"}})));
    services.exa(LoopbackReply::json(
        FakeSearchServices::exaBody({{"Exa", "https://e.example/", "full text", {"A", "B"}},
                                     {"Exa2", "https://e2.example/", "full text"}})));

    EXPECT_EQ(make(WebSearchProvider::brave).search("rock music", "", {}),
              (WebSearch::Found{{{"Brave hit", "https://b.example/", "Rock & roll"}},
                                WebSearchProvider::brave}));
    EXPECT_EQ(services.server().requestsFor("/res/v1/web/search").at(0).target,
              "/res/v1/web/search?q=rock%20music&count=6");
    EXPECT_EQ(
        make(WebSearchProvider::tavily).search("q", "", {}),
        (WebSearch::Found{{{"Tavily", "https://t.example/", "c"}}, WebSearchProvider::tavily}));
    EXPECT_EQ(make(WebSearchProvider::exa).search("q", "", {}),
              (WebSearch::Found{{{"Exa", "https://e.example/", "A \u2026 B"},
                                 {"Exa2", "https://e2.example/", "full text"}},
                                WebSearchProvider::exa}));
    EXPECT_TRUE(trace.events("web.search.fallback").empty());
}

TEST_F(WebSearchTest, FallsBackToTheResultsPageAndTracesOnlyFailures) {
    serveFallback();
    // No key: straight to the results page, untraced.
    EXPECT_EQ(make(WebSearchProvider::brave, std::nullopt).search("q", "", {}),
              (WebSearch::Found{fallback, WebSearchProvider::duckDuckGo}));
    EXPECT_EQ(services.server().requestsFor("/res/v1/web/search").size(), 0u);
    // Items without addresses: an empty list, untraced.
    services.exa(LoopbackReply::json(R"({"results":[{"title":"x"},{"title":"y","url":7}]})"));
    EXPECT_EQ(make(WebSearchProvider::exa).search("q", "", {}).by, WebSearchProvider::duckDuckGo);
    EXPECT_TRUE(trace.events("web.search.fallback").empty());
    // A refused key: traced with the provider and a short error, then the results page.
    EXPECT_EQ(make(WebSearchProvider::tavily, "wrong").search("q", "", {}),
              (WebSearch::Found{fallback, WebSearchProvider::duckDuckGo}));
    // Not JSON, and JSON that is not an object: traced.
    services.brave(LoopbackReply::json("not json"));
    EXPECT_EQ(make(WebSearchProvider::brave).search("q", "", {}).by, WebSearchProvider::duckDuckGo);
    services.brave(LoopbackReply::json("[1]"));
    EXPECT_EQ(make(WebSearchProvider::brave).search("q", "", {}).by, WebSearchProvider::duckDuckGo);
    // Parallel without its MCP client yet: traced, then the results page.
    EXPECT_EQ(make(WebSearchProvider::parallel, std::nullopt).search("q", "", {}).by,
              WebSearchProvider::duckDuckGo);

    const auto events = trace.events("web.search.fallback");
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0]["provider"], "tavily");
    EXPECT_EQ(events[0]["error"], "the site answered 401");
    EXPECT_EQ(events[1]["provider"], "brave");
    EXPECT_LE(events[1]["error"].get<std::string>().size(), 120u);
    EXPECT_EQ(events[3]["provider"], "parallel");
}

TEST_F(WebSearchTest, FailsOnlyWhenTheResultsPageFailsToo) {
    services.resultsPage(LoopbackReply::text("down", 503));
    try {
        make(WebSearchProvider::duckDuckGo).search("q", "", {});
        FAIL();
    } catch (const WebLookup::Failure& failure) {
        EXPECT_EQ(failure, WebLookup::Failure::forStatus(503));
    }
}

TEST_F(WebSearchTest, ResultFilterDropsUnsafeAndRepeatedAddresses) {
    Results items{
        {"Keep", "https://a.example/", "first"},
        {"Again", "https://a.example/", "second"},
        {"Loop", "http://127.0.0.1/", ""},
        {"Lan", "http://192.168.1.2/", ""},
        {"Ftp", "ftp://f.example/", ""},
        {"User", "https://user@u.example/", ""},
        {"Bad", "not a url", ""},
        {"Long", "https://l.example/", std::string(501, 'x')},
        {"Exact", "https://x.example/", std::string(500, 'y')},
    };
    for (int i = 0; i < 10; ++i)
        items.push_back({"N", "https://n" + std::to_string(i) + ".example/", ""});
    const auto kept = WebSearch::results(WebContext(), items);
    ASSERT_EQ(kept.size(), 6u);
    EXPECT_EQ(kept[0], (WebLookup::Result{"Keep", "https://a.example/", "first"}));
    EXPECT_EQ(kept[1].snippet, std::string(500, 'x') + "\u2026");
    EXPECT_EQ(kept[2].snippet, std::string(500, 'y'));
    EXPECT_EQ(kept[5].url, "https://n2.example/");
}

TEST_F(WebSearchTest, ReadRefusesBeforeAnyTraffic) {
    for (auto [provider, url] : {std::pair{WebSearchProvider::exa, "https://example.com/"},
                                 std::pair{WebSearchProvider::parallel, "http://10.1.2.3/"},
                                 std::pair{WebSearchProvider::parallel, "not a url"}}) {
        try {
            make(provider).read(url, "", {});
            ADD_FAILURE() << url;
        } catch (const WebLookup::Failure& failure) {
            EXPECT_EQ(failure, WebLookup::Failure::forNoAnswer()) << url;
        }
    }
    EXPECT_EQ(services.server().requestCount(), 0u);
}

TEST_F(WebSearchTest, ShortTextCutsObjectives) {
    EXPECT_EQ(WebSearch::shortText("  " + std::string(200, 'a') + "\n"), std::string(200, 'a'));
    EXPECT_EQ(WebSearch::shortText(std::string(250, 'a')), std::string(199, 'a') + "\u2026");
    EXPECT_EQ(WebSearch::shortText(" \n "), "");
}

}  // namespace
}  // namespace tovin
