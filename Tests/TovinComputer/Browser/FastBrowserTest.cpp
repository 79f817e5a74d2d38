#include "TovinComputer/Browser/FastBrowser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "Support/FakeDevToolsServer.h"
#include "Support/JumpingClock.h"
#include "TovinComputer/Browser/DevToolsConnection.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Concurrency/SystemClock.h"

namespace tovin {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Message = test::FakeDevToolsServer::Message;

using test::JumpingClock;

// Answers each command through `answer`: a result object, or an error reply when the returned
// object holds "error".
class FastBrowserTest : public ::testing::Test {
  protected:
    using Answer = std::function<Json(const std::string& method, const Json& params)>;

    FastBrowserTest() {
        server_.script([this](const Json& command) -> std::vector<Message> {
            Json params = command.value("params", Json::object());
            Json result = answer_ ? answer_(command["method"], params) : Json::object();
            if (result.contains("error")) {
                return {{Json{{"id", command["id"]}, {"error", result["error"]}}.dump()}};
            }
            return {{Json{{"id", command["id"]}, {"result", result}}.dump()}};
        });
        connection_ = DevToolsConnection::make(server_.endpoint());
        connection_->start();
        browser_ = std::make_unique<FastBrowser>(connection_, "S-1", clock_);
    }

    void answer(Answer answer) { answer_ = std::move(answer); }

    // Every command received, in order.
    std::vector<Json> commands() const {
        std::vector<Json> out;
        for (const auto& text : server_.received()) {
            out.push_back(Json::parse(text));
        }
        return out;
    }
    std::vector<std::string> methods() const {
        std::vector<std::string> out;
        for (const auto& command : commands()) {
            out.push_back(command["method"]);
        }
        return out;
    }

    static Json value(const Json& v) {
        return Json{{"result", {{"type", "object"}, {"value", v}}}};
    }

    template <class F>
    static BrowseError::Kind browseErrorOf(F&& action) {
        try {
            action();
        } catch (const BrowseError& error) {
            return error.kind();
        }
        ADD_FAILURE() << "no BrowseError";
        return BrowseError::Kind::chromeUnavailable;
    }

    test::FakeDevToolsServer server_;
    JumpingClock clock_;
    std::shared_ptr<DevToolsConnection> connection_;
    std::unique_ptr<FastBrowser> browser_;
    Answer answer_;
};

TEST_F(FastBrowserTest, AttachesToTheRequestedPageOrTheFirst) {
    const Json targets = {
        {{"type", "service_worker"}, {"targetId", "W"}, {"url", "https://a.example/sw.js"}},
        {{"type", "page"}, {"targetId", "D"}, {"url", "devtools://devtools/inspector.html"}},
        {{"type", "page"}, {"targetId", "P1"}, {"url", "https://a.example/"}},
        {{"type", "page"}, {"targetId", "P2"}},
    };
    connection_->close();  // the fake takes one client at a time
    answer([&](const std::string& method, const Json& params) -> Json {
        if (method == "Target.getTargets") {
            return {{"targetInfos", targets}};
        }
        if (method == "Target.attachToTarget") {
            return {{"sessionId", "session-of-" + params["targetId"].get<std::string>()}};
        }
        return Json::object();
    });
    struct Case {
        std::optional<std::string> target;
        std::string attached;
    };
    for (const Case& c :
         {Case{std::nullopt, "P1"}, Case{"P2", "P2"}, Case{"nope", "P1"}, Case{"D", "P1"}}) {
        std::size_t before = server_.received().size();
        auto engine = FastBrowser::attach(server_.endpoint(), c.target, {}, clock_);
        server_.waitForReceived(before + 3);
        auto sent = commands();
        ASSERT_EQ(sent.size(), before + 3);
        EXPECT_EQ(sent[before + 1]["params"], (Json{{"targetId", c.attached}, {"flatten", true}}));
        EXPECT_FALSE(sent[before + 1].contains("sessionId"));
        EXPECT_EQ(sent[before + 2]["method"], "Emulation.setFocusEmulationEnabled");
        EXPECT_EQ(sent[before + 2]["sessionId"], "session-of-" + c.attached);
        EXPECT_FALSE(engine->isClosed());
        engine->close();
        EXPECT_TRUE(engine->isClosed());
    }
}

TEST_F(FastBrowserTest, AttachFailsWithoutAUsablePage) {
    struct Case {
        const char* name;
        Json targets;
        Json attach;
    };
    const Case cases[] = {
        {"only devtools and workers",
         {{{"type", "page"}, {"targetId", "D"}, {"url", "devtools://x"}},
          {{"type", "service_worker"}, {"targetId", "W"}}},
         {{"sessionId", "S"}}},
        {"targets not a list", "many", {{"sessionId", "S"}}},
        {"page without an id", {{{"type", "page"}, {"targetId", 7}}}, {{"sessionId", "S"}}},
        {"no session", {{{"type", "page"}, {"targetId", "P"}}}, {{"sessionId", 12}}},
    };
    connection_->close();
    for (const auto& c : cases) {
        answer([&](const std::string& method, const Json&) -> Json {
            return method == "Target.getTargets" ? Json{{"targetInfos", c.targets}} : c.attach;
        });
        EXPECT_EQ(browseErrorOf([&] { FastBrowser::attach(server_.endpoint(), {}, {}, clock_); }),
                  BrowseError::Kind::noBrowser)
            << c.name;
    }
}

TEST_F(FastBrowserTest, ReadingRetriesUntilThePageAnswers) {
    // No body yet, a refused evaluation while the page navigates, a script that threw: each
    // counts as stale and is tried again.
    std::atomic<int> attempts = 0;
    answer([&](const std::string& method, const Json&) -> Json {
        int n = ++attempts;
        if (n == 1) {
            return value(nullptr);
        }
        if (n == 2) {
            return {
                {"error", {{"code", -32000}, {"message", "Inspected target navigated or closed"}}}};
        }
        if (n == 3) {
            return {{"exceptionDetails", {{"text", "boom"}}}};
        }
        return value({{"url", "https://a.example/"},
                      {"actions", {{{"id", "e1"}, {"kind", "click"}, {"node", 3}}}},
                      {"said", "Saved"}});
    });
    BrowsePage page = browser_->observe({});
    EXPECT_EQ(attempts, 4);
    EXPECT_EQ(page.url, "https://a.example/");
    EXPECT_EQ(page.dialog, "Saved");
    ASSERT_EQ(page.controls.size(), 1u);
    EXPECT_EQ(page.controls[0].node, 3);

    attempts = 0;
    answer([&](const std::string&, const Json&) -> Json {
        ++attempts;
        return value("not an object");
    });
    EXPECT_EQ(browseErrorOf([&] { browser_->observe({}); }), BrowseError::Kind::stale);
    EXPECT_EQ(attempts, 10);
}

// A reading has a budget: a page whose own thread stays busy past it gives a reading that says the
// page is too large to read whole (with nothing else to do but wait), never a time-out; a reading
// the page script cut short itself says so before what it read.
TEST(FastBrowserBudgetTest, APageTooLargeToReadSaysSoWithinTheBudget) {
    test::FakeDevToolsServer server;
    ManualClock timeouts;
    server.script([](const Json& command) -> std::vector<Message> {
        if (command["method"] == "Runtime.evaluate") {
            return {};  // laying out more than it can
        }
        return {{Json{{"id", command["id"]}, {"result", Json::object()}}.dump()}};
    });
    auto connection = DevToolsConnection::make(server.endpoint(), timeouts);
    connection->start();
    JumpingClock clock;
    FastBrowser browser(connection, "S-1", clock);
    BrowsePage busy;
    std::thread reading([&] { busy = browser.observe({}); });
    server.waitForReceived(1);
    timeouts.advance(FastBrowser::readBudget);
    reading.join();
    EXPECT_TRUE(busy.text.starts_with("The page is too large to read whole")) << busy.text;
    ASSERT_EQ(busy.controls.size(), 1u);
    EXPECT_EQ(busy.controls[0].kind, BrowseControl::Kind::wait);

    const BrowsePage cut = FastBrowser::page(Json{{"text", "First lines"}, {"partial", true}});
    EXPECT_TRUE(cut.text.starts_with("The page is too large to read whole")) << cut.text;
    EXPECT_TRUE(cut.text.ends_with("\nFirst lines")) << cut.text;
    EXPECT_EQ(FastBrowser::page(Json{{"text", "All"}}).text, "All");
}

TEST_F(FastBrowserTest, ATransportFailureEndsTheReadingAtOnce) {
    connection_->close();
    EXPECT_THROW(browser_->observe({}), DevToolsFailure);
}

TEST_F(FastBrowserTest, BuildsThePageRecordWithDefaults) {
    Json result{
        {"url", "https://a.example/"},
        {"title", 5},
        {"text", "Hello"},
        {"scrollY", 40},
        {"marker", "m"},
        {"actions",
         {{{"id", "e1"},
           {"kind", "select"},
           {"node", 4},
           {"role", "combobox"},
           {"label", "Size → L"},
           {"value", "l"},
           {"current_value", "M"}},
          {{"id", "e2"}, {"kind", "fill"}, {"node", 5}, {"checked", "true"}, {"value", "x"}},
          {{"id", "e3"}, {"kind", "hover"}},
          {{"kind", "click"}},
          {{"id", "scroll_down"}, {"kind", "scroll"}, {"delta", 560}}}},
        {"fields",
         {{{"label", "Password"}, {"filled", true}, {"secure", true}}, {{"filled", "yes"}}}},
        {"guards", {{"4", "g4"}, {"+5", "g5"}, {"x", "gx"}}},
        {"said", ""},
    };
    BrowsePage page = FastBrowser::page(result);
    EXPECT_EQ(page.title, "");
    ASSERT_EQ(page.controls.size(), 3u);
    EXPECT_EQ(page.controls[0].option, "l");
    EXPECT_EQ(page.controls[0].current, "M");
    EXPECT_FALSE(page.controls[1].option);
    EXPECT_EQ(page.controls[1].checked, "true");
    EXPECT_EQ(page.controls[2].delta, 560);
    EXPECT_FALSE(page.controls[2].node);
    EXPECT_EQ(page.fields, (std::vector<FormField>{{"Password", true, true}, {"", false, false}}));
    EXPECT_EQ(page.guards, (std::map<std::int64_t, std::string>{{4, "g4"}, {5, "g5"}}));
    EXPECT_FALSE(page.dialog);
    EXPECT_EQ(page.fingerprint.size(), 64u);
    EXPECT_EQ(page.fingerprint, FastBrowser::page(result).fingerprint);

    Json guardsNotAllText = result;
    guardsNotAllText["guards"] = {{"4", "g4"}, {"5", 5}};
    EXPECT_TRUE(FastBrowser::page(guardsNotAllText).guards.empty());

    for (const char* key : {"url", "text", "scrollY"}) {
        Json changed = result;
        changed[key] = key == std::string("scrollY") ? Json(41) : Json("other");
        EXPECT_NE(FastBrowser::page(changed).fingerprint, page.fingerprint) << key;
    }
    Json sameShown = result;
    sameShown["marker"] = "other";
    sameShown["title"] = "Title";
    EXPECT_EQ(FastBrowser::page(sameShown).fingerprint, page.fingerprint);
}

// The page compares what it sees with what the reading recorded (a stand-in page here: the
// recorded value is found in the expression): the whole page's marker before a scroll, the
// element's guard in the same evaluation that finds the element for a click.
TEST_F(FastBrowserTest, ActsOnlyOnAFreshPage) {
    BrowsePage page;
    page.marker = "M1";
    page.guards = {{7, "G7"}};
    std::string liveMarker = "M2";
    std::string liveGuard = "G7";
    answer([&](const std::string& method, const Json& params) -> Json {
        if (method != "Runtime.evaluate") {
            return Json::object();
        }
        std::string expression = params["expression"];
        if (expression.starts_with("(() => { const s=")) {
            return value(expression.ends_with("s.marker === \"" + liveMarker + "\" })()"));
        }
        const bool fresh = expression.find("(7) === \"" + liveGuard + "\"") != std::string::npos;
        return fresh ? value({{"x", 10.5}, {"y", 20}}) : value({{"stale", true}});
    });
    BrowseControl click{.id = "e1", .kind = BrowseControl::Kind::click, .node = 7};
    BrowseControl scroll{.id = "scroll_down", .kind = BrowseControl::Kind::scroll};

    EXPECT_EQ(browseErrorOf([&] { browser_->perform(scroll, page, std::nullopt, {}); }),
              BrowseError::Kind::stale);
    EXPECT_EQ(methods(), std::vector<std::string>{"Runtime.evaluate"});

    liveGuard = "changed";
    EXPECT_EQ(browseErrorOf([&] { browser_->perform(click, page, std::nullopt, {}); }),
              BrowseError::Kind::stale);
    EXPECT_EQ(methods().size(), 2u);

    liveGuard = "G7";
    browser_->perform(click, page, std::nullopt, {});
    auto sent = commands();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[3]["params"], (Json{{"type", "mousePressed"},
                                       {"x", 10.5},
                                       {"y", 20},
                                       {"button", "left"},
                                       {"clickCount", 1}}));
    EXPECT_EQ(sent[4]["params"]["type"], "mouseReleased");

    liveMarker = "M1";
    browser_->perform(scroll, page, std::nullopt, {});
    EXPECT_EQ(
        commands().back()["params"],
        (Json{{"type", "mouseWheel"}, {"x", 400}, {"y", 400}, {"deltaX", 0}, {"deltaY", 560}}));
}

TEST_F(FastBrowserTest, FillReplacesTheTextAndTheNextReadingSettlesOnce) {
    BrowsePage page;
    page.marker = "M";
    Json settledReading = value({{"url", "settled"}});
    answer([&](const std::string& method, const Json& params) -> Json {
        if (method != "Runtime.evaluate") {
            return Json::object();
        }
        std::string expression = params["expression"];
        if (expression.starts_with("(() => { const s=")) {
            return value(true);
        }
        if (params.contains("awaitPromise")) {
            return settledReading;
        }
        if (expression.find("c.reader(false)") != std::string::npos) {
            return value({{"url", "u"}});
        }
        return value({{"x", 1}, {"y", 2}});
    });
    BrowseControl fill{.id = "e2", .kind = BrowseControl::Kind::fill, .node = 9};
    browser_->perform(fill, page, std::nullopt, {});
    auto sent = commands();
    ASSERT_EQ(sent.size(), 6u);
    // A fill checks the whole page's marker where it finds the field.
    EXPECT_NE(sent[0]["params"]["expression"].get<std::string>().find("s.marker === \"M\""),
              std::string::npos);
    EXPECT_EQ(sent[3]["params"], (Json{{"type", "keyDown"},
                                       {"key", "a"},
                                       {"code", "KeyA"},
                                       {"modifiers", 4},
                                       {"commands", {"selectAll"}}}));
    EXPECT_EQ(sent[4]["params"],
              (Json{{"type", "keyUp"}, {"key", "a"}, {"code", "KeyA"}, {"modifiers", 4}}));
    EXPECT_EQ(sent[5]["params"], (Json{{"text", ""}}));

    // The first reading after the action settles and reads in one evaluation; the next only
    // reads.
    EXPECT_EQ(browser_->observe({}).url, "settled");
    EXPECT_EQ(browser_->observe({}).url, "u");
    sent = commands();
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_TRUE(sent[6]["params"]["awaitPromise"]);
    EXPECT_NE(
        sent[6]["params"]["expression"].get<std::string>().find(R"(({"kind":"fill","node":9}))"),
        std::string::npos);
    EXPECT_FALSE(sent[7]["params"].contains("awaitPromise"));

    // A settling that ends without a reading (the page went away) is followed by a reading.
    browser_->perform(fill, page, std::nullopt, {});
    settledReading = {
        {"error", {{"code", -32000}, {"message", "Execution context was destroyed"}}}};
    EXPECT_EQ(browser_->observe({}).url, "u");
    EXPECT_EQ(commands().size(), 16u);

    // Waiting sends nothing and leaves nothing to settle.
    BrowseControl wait{.id = "wait", .kind = BrowseControl::Kind::wait};
    browser_->perform(wait, page, std::nullopt, {});
    browser_->observe({});
    EXPECT_EQ(commands().size(), 18u);
}

TEST_F(FastBrowserTest, ASelectThatCannotBeMadeIsUnconfirmed) {
    BrowsePage page;
    page.guards = {{4, "G"}};
    Json act;
    answer([&](const std::string&, const Json&) -> Json { return act; });
    BrowseControl select{.id = "e1", .kind = BrowseControl::Kind::select, .node = 4, .option = "l"};
    BrowseControl click{.id = "e2", .kind = BrowseControl::Kind::click, .node = 4};
    for (const Json& reply : {value(nullptr), Json{{"exceptionDetails", {{"text", "x"}}}},
                              value({{"x", "1"}, {"y", 2}})}) {
        act = reply;
        EXPECT_EQ(browseErrorOf([&] { browser_->perform(select, page, std::nullopt, {}); }),
                  BrowseError::Kind::unconfirmed)
            << reply;
        EXPECT_EQ(browseErrorOf([&] { browser_->perform(click, page, std::nullopt, {}); }),
                  BrowseError::Kind::stale)
            << reply;
    }
    act = value({{"x", 1}, {"y", 2}});
    browser_->perform(select, page, std::nullopt, {});
    auto sent = commands();
    EXPECT_TRUE(sent.back()["params"]["expression"].get<std::string>().ends_with(
        R"(({"kind":"select","node":4,"value":"l"}) : {stale: true}))"));
    act = value({{"stale", true}});
    EXPECT_EQ(browseErrorOf([&] { browser_->perform(select, page, std::nullopt, {}); }),
              BrowseError::Kind::stale);
    BrowseControl noNode{.id = "e3", .kind = BrowseControl::Kind::click};
    page.marker = "";
    act = value(true);
    EXPECT_EQ(browseErrorOf([&] { browser_->perform(noNode, page, std::nullopt, {}); }),
              BrowseError::Kind::stale);
}

TEST_F(FastBrowserTest, PressesNamedKeys) {
    EXPECT_EQ(browseErrorOf([&] { browser_->press("Enter", {}); }), BrowseError::Kind::noBrowser);
    EXPECT_TRUE(server_.received().empty());

    struct Case {
        std::string name;
        std::vector<std::string> types;
        std::string text;
    };
    for (const Case& c :
         {Case{"enter", {"rawKeyDown", "char", "keyUp"}, "\r"},
          Case{"space", {"rawKeyDown", "char", "keyUp"}, " "},
          Case{"tab", {"rawKeyDown", "keyUp"}, ""}, Case{"down", {"rawKeyDown", "keyUp"}, ""}}) {
        std::size_t before = commands().size();
        browser_->press(c.name, {});
        auto sent = commands();
        ASSERT_EQ(sent.size(), before + c.types.size()) << c.name;
        for (std::size_t i = 0; i < c.types.size(); ++i) {
            const Json& params = sent[before + i]["params"];
            EXPECT_EQ(params["type"], c.types[i]);
            EXPECT_FALSE(params.contains("nativeVirtualKeyCode"));
            EXPECT_EQ(params.value("text", ""), c.types[i] == "char" ? c.text : "");
        }
    }
    EXPECT_EQ(commands().back()["params"], (Json{{"type", "keyUp"},
                                                 {"key", "ArrowDown"},
                                                 {"code", "ArrowDown"},
                                                 {"windowsVirtualKeyCode", 40}}));
}

TEST_F(FastBrowserTest, NavigatesOnlyToWebAddressesAndGivesUpWaitingAfterFifteenSeconds) {
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "ftp://a.example/"}) {
        EXPECT_EQ(browseErrorOf([&] { browser_->navigate(*Url::parse(address), {}); }),
                  BrowseError::Kind::noBrowser);
    }
    EXPECT_TRUE(server_.received().empty());

    std::atomic<int> checks = 0;
    answer([&](const std::string& method, const Json&) -> Json {
        if (method == "Runtime.evaluate") {
            ++checks;
            return value("loading");
        }
        return Json::object();
    });
    auto start = clock_.now();
    browser_->navigate(*Url::parse("https://a.example/"), {});
    EXPECT_GE(clock_.now() - start, 15s);
    EXPECT_LT(clock_.now() - start, 15s + 100ms);
    EXPECT_EQ(commands().front()["params"], (Json{{"url", "https://a.example/"}}));
    EXPECT_GT(checks, 250);

    checks = 0;
    answer([&](const std::string& method, const Json&) -> Json {
        return method == "Runtime.evaluate" && ++checks == 3 ? value("complete")
                                                             : value("interactive");
    });
    start = clock_.now();
    browser_->navigate(*Url::parse("http://a.example/"), {});
    EXPECT_EQ(checks, 3);
    EXPECT_EQ(clock_.now() - start, 100ms);
}

TEST_F(FastBrowserTest, ScreenshotsNeverFail) {
    Json reply;
    answer([&](const std::string&, const Json&) -> Json { return reply; });
    for (const Json& r : {Json{{"data", "not base64!"}}, Json{{"data", 3}}, Json::object(),
                          Json{{"error", {{"message", "no"}}}}}) {
        reply = r;
        EXPECT_FALSE(browser_->screenshot({})) << r;
    }
    reply = {{"data", "/9j/"}};
    EXPECT_EQ(browser_->screenshot({}), (Bytes{0xff, 0xd8, 0xff}));
    EXPECT_EQ(commands().back()["params"], (Json{{"format", "jpeg"}, {"quality", 60}}));
    connection_->close();
    EXPECT_FALSE(browser_->screenshot({}));
}

TEST_F(FastBrowserTest, PickAnswersTrueOnlyForTrue) {
    Json reply;
    answer([&](const std::string&, const Json&) -> Json { return reply; });
    for (const auto& [r, expected] : {std::pair{value(true), true}, std::pair{value("true"), false},
                                      std::pair{value(nullptr), false}}) {
        reply = r;
        EXPECT_EQ(browser_->pick("Large", "Size", {}), expected) << r;
    }
    EXPECT_TRUE(commands().back()["params"]["expression"].get<std::string>().ends_with(
        R"(({"list":"Size","option":"Large"}))"));
    reply = {{"exceptionDetails", {{"text", "x"}}}};
    EXPECT_EQ(browseErrorOf([&] { browser_->pick("Large", "Size", {}); }),
              BrowseError::Kind::stale);
}

}  // namespace
}  // namespace tovin
