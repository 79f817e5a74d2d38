#include "TovinDaemon/Web/WebLookup.h"

#include "Support/FakeSearchServices.h"
#include "TovinPlatform/Core/Url.h"

#include <gtest/gtest.h>

#include <string>

namespace tovin {
namespace {

using test::FakeSearchServices;
using test::LoopbackReply;
using Item = FakeSearchServices::Item;

WebPolicy resultsPolicy() {
    return {[](const Url& url) { return url.host() == "127.0.0.1" || WebLookup::allowed(url); },
            [](const std::string& address) {
                return address == "127.0.0.1" || WebLookup::publicAddress(address);
            }};
}

class ResultsPageTest : public ::testing::Test {
  protected:
    FakeSearchServices services;
    WebContext web{resultsPolicy(),
                   {.resultsPage = services.resultsPageUrl(), .resultsDomain = "duckduckgo.com"}};
};

TEST_F(ResultsPageTest, SearchReadsTargetsOutOfRedirectLinks) {
    services.resultsPage(LoopbackReply::text(
        FakeSearchServices::resultsPageHtml({{"Caf&eacute; <b>One</b> &amp; more",
                                              "https://example.com/a?b=1&c=2", "First <b>hit</b>"}},
                                            "duckduckgo.com")));
    const auto results = WebLookup::search(web, "caf\u00e9 & bar", {});
    EXPECT_EQ(results,
              (std::vector<WebLookup::Result>{
                  {"Caf&eacute; One & more", "https://example.com/a?b=1&c=2", "First hit"}}));
    EXPECT_EQ(services.server().requestsFor("/html/").at(0).target,
              "/html/?q=caf%C3%A9%20%26%20bar");
}

TEST_F(ResultsPageTest, PageWithoutResultsIsNoAnswer) {
    try {
        WebLookup::search(web, "q", {});
        FAIL();
    } catch (const WebLookup::Failure& failure) {
        EXPECT_EQ(failure, WebLookup::Failure::forNoAnswer());
    }
    services.resultsPage(LoopbackReply::text("busy", 503));
    EXPECT_THROW(WebLookup::search(web, "q", {}), WebLookup::Failure);
}

TEST_F(ResultsPageTest, TargetsPassTheResultChecks) {
    struct Case {
        const char* href;
        std::optional<std::string> target;
    };
    const Case cases[] = {
        {"//duckduckgo.com/l/?x=1&uddg=https%3A%2F%2Fexample.org%2Fp&rut=2",
         "https://example.org/p"},
        {"//duckduckgo.com/y.js?uddg=https%3A%2F%2Fexample.org%2F", std::nullopt},
        {"//duckduckgo.com/l/?rut=2", std::nullopt},
        {"https://direct.example.com/x", "https://direct.example.com/x"},
        {"javascript:alert(1)", std::nullopt},
        {"//duckduckgo.com/l/?uddg=javascript%3Aalert(1)", std::nullopt},
        {"//duckduckgo.com/l/?uddg=file%3A%2F%2F%2Fetc%2Fpasswd", std::nullopt},
        {"//duckduckgo.com/l/?uddg=http%3A%2F%2F192.168.0.1%2F", std::nullopt},
        {"//duckduckgo.com/l/?uddg=https%3A%2F%2Fme%3Apw%40example.com%2F", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WebLookup::target(web, c.href), c.target) << c.href;
}

TEST_F(ResultsPageTest, ParseSkipsAdsAndBrokenBlocksAndKeepsSix) {
    std::vector<Item> items;
    for (int i = 0; i < 10; ++i)
        items.push_back({"T" + std::to_string(i), "https://e.com/" + std::to_string(i), "s"});
    std::string html = FakeSearchServices::resultsPageHtml(items, "duckduckgo.com");
    const std::string ad =
        "<div class=\"result result--ad\"><a class=\"result__a\" "
        "href=\"https://ad.com/\">Ad</a></div>";
    const std::string noTitle =
        "<div class=\"result x\"><a href=\"https://n.com/\">No title class</a></div>";
    html.insert(html.find("<div class=\"result "), ad + noTitle);
    const auto results = WebLookup::parseResults(web, html);
    ASSERT_EQ(results.size(), 6u);
    EXPECT_EQ(results.front().title, "T0");
    EXPECT_EQ(results.back().url, "https://e.com/5");
}

TEST_F(ResultsPageTest, SnippetsStopAt200Characters) {
    const std::string two00(200, 's');
    const auto results = WebLookup::parseResults(
        web, FakeSearchServices::resultsPageHtml(
                 {{"A", "https://a.com/", two00}, {"B", "https://b.com/", two00 + "t"}},
                 "duckduckgo.com"));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].snippet, two00);
    EXPECT_EQ(results[1].snippet, two00 + "\u2026");
}

}  // namespace
}  // namespace tovin
