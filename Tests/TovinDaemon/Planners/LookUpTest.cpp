#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Support/FakeSearchServices.h"
#include "Support/RecordedTrace.h"
#include "Support/ScriptedToolEngine.h"
#include "TovinCore/Agent/Narration.h"
#include "TovinCore/Task/TaskEvent.h"
#include "TovinDaemon/Planners/ToolPlanner/ToolPlanner.h"
#include "TovinDaemon/Web/PageCache.h"
#include "TovinDaemon/Web/WebSearch.h"
#include "TovinOska/Prompts/ToolPrompts.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Core/Url.h"

namespace tovin {
namespace {

using test::LoopbackReply;
using test::ScriptedToolEngine;

ToolCall lookUpCall(std::string id, std::string name, nlohmann::json arguments) {
    arguments["status"] = "Looking";
    return ToolCall{std::move(id), std::move(name), arguments.dump()};
}

std::string lookUpPage(int paragraphs) {
    std::string html = "<html><head><title>Hotels</title></head><body>";
    for (int i = 0; i < paragraphs; ++i) {
        html += "<p>Paragraph " + std::to_string(i) + " " + std::string(900, 'x') + "</p>";
    }
    return html + "</body></html>";
}

class LookUpTest : public ::testing::Test {
  protected:
    LookUpTest() {
        pages.reply("GET", "/hotels", {.contentType = "text/html", .body = lookUpPage(3)});
        pages.reply("GET", "/long", {.contentType = "text/html", .body = lookUpPage(60)});
    }

    std::string look(const ToolCall& call, std::optional<std::int64_t> context = std::nullopt,
                     std::stop_token stop = {}) {
        const Narration::Binding bound(sink());
        return ToolPlanner::lookUp(call, context, &cache, "hotels in Rome", search.get(), stop);
    }

    ToolPlanner planner(bool webSearch = false) {
        return ToolPlanner(engine, {.webSearch = webSearch, .search = search},
                           std::vector<ConnectorTool>{},
                           {.permissions = [] { return DesktopPermissions{}; }});
    }

    std::string research(ToolPlanner& tools, const ToolCall& call, std::stop_token stop = {}) {
        const Narration::Binding bound(sink());
        return tools.lookInto(call, "hotels in Rome", stop);
    }

    Narration::Say sink() {
        return [this](const TaskEvent& event) {
            const std::lock_guard lock(mutex);
            events.push_back(event);
        };
    }
    std::vector<TaskStep> steps() {
        const std::lock_guard lock(mutex);
        std::vector<TaskStep> found;
        for (const TaskEvent& event : events) {
            if (const auto* step = event.as<TaskEvent::Step>()) {
                found.push_back(step->step);
            }
        }
        return found;
    }

    test::FakeSearchServices services;
    test::LoopbackServer pages;
    std::shared_ptr<const WebContext> web = std::make_shared<WebContext>(
        WebPolicy{
            [](const Url& url) { return url.host() == "127.0.0.1" || WebLookup::allowed(url); },
            [](const std::string& a) { return a == "127.0.0.1" || WebLookup::publicAddress(a); }},
        WebEndpoints{.resultsPage = services.resultsPageUrl(), .resultsDomain = "duckduckgo.com"});
    std::shared_ptr<const WebSearch> search =
        std::make_shared<WebSearch>(web, WebSearchProvider::duckDuckGo, "SESSION",
                                    [](WebSearchProvider) { return std::optional<std::string>(); });
    PageCache cache;
    std::shared_ptr<ScriptedToolEngine> engine = std::make_shared<ScriptedToolEngine>();
    std::mutex mutex;
    std::vector<TaskEvent> events;
    test::RecordedTrace trace;
};

TEST_F(LookUpTest, SearchesAreCheckedReportedAndStepped) {
    EXPECT_EQ(look(lookUpCall("1", "web_search", {{"query", " \n "}})),
              "web_search needs a query.");
    EXPECT_EQ(trace.events("time.tool").size(), 1U);
    EXPECT_EQ(services.server().requestCount(), 0U);
    EXPECT_TRUE(events.empty());

    services.resultsPage(LoopbackReply::text(test::FakeSearchServices::resultsPageHtml(
        {{"Hotel Roma", "https://roma.example/", "Rooms near the station"}}, "duckduckgo.com")));
    const std::string found = look(lookUpCall("2", "web_search", {{"query", " rome hotels "}}));
    EXPECT_NE(found.find("https://roma.example/"), std::string::npos) << found;
    ASSERT_EQ(trace.events("web.search").size(), 1U);
    EXPECT_EQ(trace.events("web.search")[0]["provider"], "duckDuckGo");
    EXPECT_EQ(trace.events("web.search")[0]["results"], 1);
    ASSERT_EQ(steps().size(), 1U);
    EXPECT_EQ(steps()[0].text, "Searched the web");
    EXPECT_EQ(steps()[0].icon, "magnifyingglass");
    EXPECT_EQ(steps()[0].detail, "rome hotels");
    EXPECT_EQ(trace.events("time.tool").size(), 2U);
}

TEST_F(LookUpTest, APageIsFetchedOncePerAddress) {
    const std::string address = pages.url("/hotels");
    const std::string first = look(
        lookUpCall("1", "web_fetch", {{"url", " " + address + " "}, {"looking_for", "rooms"}}));
    EXPECT_NE(first.find("Paragraph 0"), std::string::npos) << first;
    look(lookUpCall("2", "web_fetch", {{"url", address}, {"looking_for", "prices"}}));
    EXPECT_EQ(pages.requestsFor("/hotels").size(), 1U);
    ASSERT_EQ(steps().size(), 1U);
    EXPECT_EQ(steps()[0].text, "Read a web page");
    EXPECT_EQ(steps()[0].detail, address);

    // Another spelling of the address is another page.
    look(lookUpCall("3", "web_fetch", {{"url", address + "/"}}));
    EXPECT_EQ(pages.requestCount(), 2U);

    const std::string refused = look(lookUpCall("4", "web_fetch", {{"url", "http://10.1.2.3/"}}));
    EXPECT_NE(refused.find("not a public web address"), std::string::npos) << refused;
    EXPECT_EQ(trace.events("time.tool").size(), 4U);
}

// The Parallel service's page reader: answers with a page, or fails, and counts its reads.
class LookUpParallel : public ParallelService {
  public:
    explicit LookUpParallel(bool answers) : answers_(answers) {}
    std::vector<WebLookup::Result> search(std::string_view, std::string_view, const std::string&,
                                          const std::optional<std::string>&,
                                          std::stop_token) override {
        return {};
    }
    WebLookup::Page read(const std::string& url, std::string_view, const std::string&,
                         const std::optional<std::string>&, std::stop_token) override {
        ++reads;
        if (!answers_) {
            throw std::runtime_error("reader down");
        }
        return WebLookup::Page{url, "Read by Parallel", "Rooms from 80 euros", false};
    }
    std::atomic<int> reads = 0;

  private:
    bool answers_;
};

TEST_F(LookUpTest, ParallelReadsWhatTheDirectFetchCouldNot) {
    pages.reply("GET", "/gone", LoopbackReply::text("gone", 404));
    const ToolCall local = lookUpCall("2", "web_fetch", {{"url", "http://10.1.2.3/"}});
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers);
        auto parallel = std::make_shared<LookUpParallel>(answers);
        search = std::make_shared<WebSearch>(
            web, WebSearchProvider::parallel, "SESSION",
            [](WebSearchProvider) { return std::optional<std::string>("key"); }, parallel);
        // Another address each round: the page Parallel read is kept under the first.
        const std::string result = look(
            lookUpCall("1", "web_fetch", {{"url", pages.url(answers ? "/gone?1" : "/gone?2")}}));
        if (answers) {
            EXPECT_NE(result.find("Rooms from 80 euros"), std::string::npos) << result;
        } else {
            EXPECT_NE(result.find("the site answered 404"), std::string::npos) << result;
        }
        const std::string refused = look(local);
        EXPECT_NE(refused.find("not a public web address"), std::string::npos) << refused;
        EXPECT_EQ(parallel->reads.load(), 1);
    }
    EXPECT_EQ(trace.events("web.fetch").size(), 1U);
}

TEST_F(LookUpTest, TheExcerptFitsTheModelsContext) {
    const ToolCall call = lookUpCall("1", "web_fetch", {{"url", pages.url("/long")}});
    const std::size_t unknown = look(call).size();
    const std::size_t small = look(call, 4000).size();
    const std::size_t middle = look(call, 16000).size();
    const std::size_t large = look(call, 32000).size();
    EXPECT_LT(small, middle);
    EXPECT_LT(middle, large);
    EXPECT_EQ(large, unknown);
    EXPECT_LT(small, 3000U + 800U);
    EXPECT_GT(middle, 4000U);
}

TEST_F(LookUpTest, AStopLeavesALookUpAsCancelled) {
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(look(lookUpCall("1", "web_fetch", {{"url", pages.url("/hotels")}}), std::nullopt,
                      stop.get_token()),
                 Cancelled);
    EXPECT_TRUE(steps().empty());
}

TEST_F(LookUpTest, ResearchRunsASideConversation) {
    ToolPlanner tools = planner();
    EXPECT_EQ(research(tools, lookUpCall("r", "research", {{"question", " \n"}})),
              "research needs a question.");
    EXPECT_EQ(research(tools, ToolCall{"r", "research", "[1]"}), "research needs a question.");
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(engine->calls().empty());

    // Three look-ups of one reply run at once and answer in call order; the fourth carries the
    // enough-looking text; open_page is refused and not counted.
    std::atomic<int> running = 0;
    std::atomic<int> most = 0;
    std::mutex gate;
    std::condition_variable arrived;
    int count = 0;
    pages.on("GET", "/a", [&](const test::LoopbackRequest& request) {
        const int now = ++running;
        most = std::max(most.load(), now);
        {
            std::unique_lock lock(gate);
            ++count;
            arrived.notify_all();
            arrived.wait_for(lock, std::chrono::seconds(5), [&] { return count >= 3; });
        }
        --running;
        return LoopbackReply{
            .contentType = "text/html",
            .body = "<title>" + request.target + "</title><p>page " + request.target + "</p>"};
    });
    engine->call({lookUpCall("1", "web_fetch", {{"url", pages.url("/a?n=1")}}),
                  lookUpCall("2", "web_fetch", {{"url", pages.url("/a?n=2")}}),
                  lookUpCall("3", "web_fetch", {{"url", pages.url("/a?n=3")}})});
    engine->call({lookUpCall("4", "open_page", {{"url", "https://roma.example/"}}),
                  lookUpCall("5", "web_fetch", {{"url", pages.url("/hotels")}})});
    engine->say("- Hotel Roma https://roma.example/");
    const std::string result =
        research(tools, ToolCall{"r", "research", R"({"question":"Hotels?"})"});
    EXPECT_EQ(result, ToolPrompts::helperResult("Hotels?", "- Hotel Roma https://roma.example/"));
    EXPECT_EQ(most.load(), 3);

    const auto calls = engine->calls();
    ASSERT_EQ(calls.size(), 3U);
    const auto& second = calls[1].messages;
    ASSERT_GE(second.size(), 3U);
    for (int i = 0; i < 3; ++i) {
        const auto* tool = second[second.size() - 3 + i].as<AgentMessage::Tool>();
        ASSERT_NE(tool, nullptr);
        EXPECT_EQ(tool->id, std::to_string(i + 1));
        EXPECT_NE(tool->content.find("n=" + std::to_string(i + 1)), std::string::npos);
        EXPECT_EQ(tool->content.find(ToolPrompts::helperEnough), std::string::npos);
    }
    const auto& third = calls[2].messages;
    EXPECT_EQ(third[third.size() - 2].as<AgentMessage::Tool>()->content,
              std::string(ToolPrompts::helperOnly));
    const std::string fourth = third.back().as<AgentMessage::Tool>()->content;
    EXPECT_TRUE(fourth.ends_with("\n\n" + std::string(ToolPrompts::helperEnough)));

    const std::vector<TaskStep> shown = steps();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().text, "Looked into it");
    EXPECT_EQ(shown.back().detail, "Hotels?\n\n- Hotel Roma https://roma.example/");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), TaskEvent::status("Looking into it"));
}

TEST_F(LookUpTest, ResearchEndsAfterSixToolTurns) {
    ToolPlanner tools = planner();
    for (int turn = 0; turn < 6; ++turn) {
        engine->call(
            {lookUpCall(std::to_string(turn), "open_page", {{"url", "https://a.example/"}})});
    }
    engine->say("Final notes");
    EXPECT_EQ(research(tools, lookUpCall("r", "research", {{"question", "Hotels?"}})),
              ToolPrompts::helperResult("Hotels?", "Final notes"));
    const auto calls = engine->calls();
    ASSERT_EQ(calls.size(), 7U);
    EXPECT_FALSE(calls[5].tools.empty());
    EXPECT_TRUE(calls[6].tools.empty());
    EXPECT_EQ(calls[6].messages.back(), AgentMessage::user(std::string(ToolPrompts::wrapUp)));
}

TEST_F(LookUpTest, ResearchFailuresAndStops) {
    ToolPlanner tools = planner();
    engine->fail(std::runtime_error("engine down"));
    EXPECT_EQ(research(tools, lookUpCall("r", "research", {{"question", "Hotels?"}})),
              ToolPrompts::helperResult("Hotels?", std::nullopt));
    ASSERT_EQ(steps().size(), 1U);
    EXPECT_EQ(steps()[0].detail, "Hotels?\n\nNothing found.");

    // A stop is not a failure: nothing is narrated after it.
    events.clear();
    std::stop_source stop;
    engine->add({.reply = {}, .error = std::make_exception_ptr(Cancelled()), .onRequest = [&] {
                     stop.request_stop();
                 }});
    EXPECT_THROW(
        research(tools, lookUpCall("r", "research", {{"question", "Hotels?"}}), stop.get_token()),
        Cancelled);
    EXPECT_TRUE(steps().empty());
}

}  // namespace
}  // namespace tovin
