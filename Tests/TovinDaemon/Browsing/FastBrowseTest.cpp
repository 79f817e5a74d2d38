#include "TovinDaemon/Browsing/FastBrowse.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>

#include "Support/FakeBrowserTab.h"
#include "Support/RecordedTrace.h"
#include "Support/RecordingTaskHooks.h"
#include "Support/ScriptedDecisionEngine.h"
#include "Support/ScriptedInferenceEngine.h"
#include "TovinCore/Approvals/ChromeAccess.h"
#include "TovinCore/Browsing/BrowseError.h"
#include "TovinOska/Browse/BrowsePrompts.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/ManualClock.h"

namespace tovin {
namespace {

using Kind = BrowseControl::Kind;

BrowseControl link(std::int64_t node, std::string label) {
    return BrowseControl{.id = "e" + std::to_string(node),
                         .kind = Kind::click,
                         .node = node,
                         .role = "link",
                         .label = std::move(label)};
}

BrowseControl pageControl(std::string id, Kind kind, std::string value = {}) {
    return BrowseControl{.id = std::move(id), .kind = kind, .value = std::move(value)};
}

// A page whose marker and fingerprint follow its address and text, so two readings of the same
// page compare equal and a different page differs.
BrowsePage shopPage(std::string url, std::string text, std::vector<BrowseControl> controls,
                    std::string fingerprint = {}) {
    BrowsePage page{.url = std::move(url), .title = "Shop", .text = std::move(text)};
    for (const BrowseControl& control : controls) {
        if (control.node) {
            page.guards[*control.node] = "g" + control.label;
        }
    }
    page.controls = std::move(controls);
    page.marker = page.url + "#" + page.text;
    page.fingerprint = fingerprint.empty() ? page.marker : fingerprint;
    return page;
}

std::string reply(std::string operation, std::optional<int> target = std::nullopt) {
    nlohmann::json object{{"operation", operation}};
    if (target) {
        object["target"] = *target;
    }
    return object.dump();
}

// ---- Step mapping -----------------------------------------------------------------------------

TEST(FastBrowseSteps, MapsDescribesAndTargetsEachKind) {
    const ActionTarget button{.role = "push button", .label = "Add to cart"};
    BrowseControl click = link(3, "Add to cart");
    click.role = "push button";
    BrowseControl fill{
        .id = "e4", .kind = Kind::fill, .node = 4, .role = "entry", .label = "Email"};
    BrowseControl select{.id = "e5",
                         .kind = Kind::select,
                         .node = 5,
                         .role = "push button",
                         .label = "Add to cart",
                         .option = "Large"};
    BrowseControl up = pageControl("SCROLL_UP", Kind::scroll);
    up.delta = -300;
    struct Case {
        BrowseControl control;
        std::optional<std::string> text;
        ComputerAction action;
        std::string described;
        std::optional<std::string> target;
    };
    const std::vector<Case> cases{
        {click, std::nullopt, ComputerAction::click(button), "clicked \u201CAdd to cart\u201D",
         "Add to cart"},
        {select, std::nullopt, ComputerAction::click(button), "picked \u201CAdd to cart\u201D",
         "Add to cart"},
        {fill, "secret words",
         ComputerAction::type("secret words", ActionTarget{.role = "entry", .label = "Email"}),
         "typed in \u201CEmail\u201D", "Email"},
        {fill, std::nullopt,
         ComputerAction::type("", ActionTarget{.role = "entry", .label = "Email"}),
         "typed in \u201CEmail\u201D", "Email"},
        {up, std::nullopt, ComputerAction::scroll(0, -300), "scrolled up", std::nullopt},
        {pageControl("SCROLL_DOWN", Kind::scroll), std::nullopt, ComputerAction::scroll(0, 560),
         "scrolled down", std::nullopt},
        {pageControl("ENTER", Kind::key, "Enter"), std::nullopt, ComputerAction::key("Return"),
         "pressed Enter", "Enter"},
        {pageControl("TAB", Kind::key, "Tab"), std::nullopt, ComputerAction::key("Escape"),
         "pressed Escape", "Tab"},
        {pageControl("WAIT", Kind::wait), std::nullopt, ComputerAction::wait(0.1),
         "waited for the page", std::nullopt},
        {pageControl("BACK", Kind::back), std::nullopt, ComputerAction::wait(0.1), "went back",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.described);
        EXPECT_EQ(FastBrowse::action(c.control, c.text), c.action);
        EXPECT_EQ(FastBrowse::describe(c.control, c.text), c.described);
        EXPECT_EQ(FastBrowse::target(c.control), c.target);
    }
    // Long labels: 40 characters on the timeline, 60 in the audit line.
    const BrowseControl longLink = link(
        1, "Very long link text that goes on and on past every limit the step lines keep here");
    EXPECT_EQ(FastBrowse::describe(longLink),
              "clicked \u201CVery long link text that goes on and on\u2026\u201D");
    EXPECT_EQ(FastBrowse::target(longLink),
              "Very long link text that goes on and on past every limit\u2026");
}

TEST(FastBrowseSteps, BlankPages) {
    EXPECT_TRUE(FastBrowse::isBlank(BrowsePage{.url = "", .text = "text"}));
    EXPECT_TRUE(FastBrowse::isBlank(BrowsePage{.url = "about:blank", .text = "text"}));
    EXPECT_TRUE(FastBrowse::isBlank(BrowsePage{.url = "https://a.example/", .text = " \n\t\r\n"}));
    EXPECT_FALSE(FastBrowse::isBlank(BrowsePage{.url = "https://a.example/", .text = "Hi"}));
}

TEST(FastBrowseSteps, LoopDetector) {
    FastBrowse::Loops loops;
    BrowseControl box{.id = "e2",
                      .kind = Kind::click,
                      .node = 2,
                      .role = "check box",
                      .label = "Gift wrap",
                      .checked = "false"};
    const BrowsePage same = shopPage("https://shop.example/", "Page", {link(1, "Home"), box});
    EXPECT_FALSE(loops.repeated(link(1, "Home"), std::nullopt, same));
    EXPECT_TRUE(loops.repeated(link(1, "Home"), std::nullopt, same));
    EXPECT_EQ(loops.count(), 1);

    // Other typed text is another action; a toggled box is another page.
    const BrowseControl field{.id = "e3", .kind = Kind::fill, .node = 3, .label = "Search"};
    EXPECT_FALSE(loops.repeated(field, "shoes", same));
    EXPECT_FALSE(loops.repeated(field, "boots", same));
    box.checked = "true";
    const BrowsePage toggled = shopPage("https://shop.example/", "Page", {link(1, "Home"), box});
    EXPECT_FALSE(loops.repeated(link(1, "Home"), std::nullopt, toggled));

    // A wait never counts and is not remembered.
    const BrowseControl wait = pageControl("WAIT", Kind::wait);
    EXPECT_FALSE(loops.repeated(wait, std::nullopt, same));
    EXPECT_FALSE(loops.repeated(wait, std::nullopt, same));
    EXPECT_EQ(loops.count(), 1);
    EXPECT_EQ(loops.landings().size(), 3u);  // the link, and each typed text
}

// ---- Site checks ------------------------------------------------------------------------------

TEST(FastBrowseSites, ChecksAddressesInBothBrowsers) {
    struct Case {
        std::string name;
        bool chrome;
        std::optional<std::string> url;
        std::vector<ApprovalAnswer> answers;  // none left: approvals unbound
        std::optional<std::string> result;
        int asked;
        std::vector<std::string> allowedAfter;
    };
    const std::vector<std::string> start{"shop.example"};
    const std::vector<Case> cases{
        {"no address", true, std::nullopt, {ApprovalAnswer::declined()}, std::nullopt, 0, start},
        {"blank", true, "about:blank", {ApprovalAnswer::declined()}, std::nullopt, 0, start},
        {"file", true, "file:///tmp/a.html", {ApprovalAnswer::declined()}, std::nullopt, 0, start},
        {"allowed",
         true,
         "https://shop.example/a",
         {ApprovalAnswer::declined()},
         std::nullopt,
         0,
         start},
        {"subdomain",
         true,
         "https://m.shop.example/",
         {ApprovalAnswer::declined()},
         std::nullopt,
         0,
         start},
        {"yes adds",
         true,
         "https://www.News.example/x",
         {ApprovalAnswer::approvedByClick()},
         std::nullopt,
         1,
         {"shop.example", "news.example"}},
        {"declined",
         true,
         "https://news.example/",
         {ApprovalAnswer::declined()},
         "The person said no to use your chrome on news.example.",
         1,
         start},
        {"spoken yes without card",
         true,
         "https://news.example/",
         {ApprovalAnswer::approvedByVoice(false)},
         "The person said no to use your chrome on news.example.",
         1,
         start},
        {"unbound",
         true,
         "https://news.example/",
         {},
         "Stopped: Use your Chrome on news.example needs the person\u2019s OK.",
         0,
         start},
        {"never visit in Chrome",
         true,
         "https://bad.example/",
         {ApprovalAnswer::declined()},
         "Stopped: bad.example is on your never visit list.",
         0,
         start},
        {"own browser, open site", false, "https://news.example/", {}, std::nullopt, 0, start},
        {"own browser, never visit",
         false,
         "https://bad.example/path",
         {},
         "Stopped: bad.example is on your never visit list.",
         0,
         start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordingTaskHooks hooks({.approvals = !c.answers.empty()});
        for (const ApprovalAnswer& answer : c.answers) {
            hooks.answer(answer);
        }
        auto allowed = std::make_shared<std::vector<std::string>>(start);
        std::optional<FastBrowse::ChromeSites> sites;
        if (c.chrome) {
            sites = FastBrowse::ChromeSites{
                [allowed] { return *allowed; },
                [allowed](const std::string& host) {
                    if (!ChromeAccess::allows(ChromeAccess::site(host), *allowed)) {
                        allowed->push_back(ChromeAccess::site(host));
                    }
                }};
        }
        const FastBrowse browse(std::make_shared<test::FakeBrowserTab>(),
                                std::make_shared<test::ScriptedInferenceEngine>(),
                                Gatekeeper({"bad.example"}), sites);
        const std::optional<Url> url = c.url ? Url::parse(*c.url) : std::nullopt;
        EXPECT_EQ(browse.siteCheck(url, {}), c.result);
        EXPECT_EQ(static_cast<int>(hooks.asked().size()), c.asked);
        EXPECT_EQ(*allowed, c.allowedAfter);
        if (c.name == "yes adds") {
            // Asked once: the next check of the same site passes without a question.
            EXPECT_EQ(browse.siteCheck(url, {}), std::nullopt);
            EXPECT_EQ(hooks.asked().size(), 1u);
        }
    }
}

TEST(FastBrowseSites, StopAnswerCancels) {
    test::RecordingTaskHooks hooks;
    hooks.answer(ApprovalAnswer::stopped());
    const FastBrowse browse(std::make_shared<test::FakeBrowserTab>(),
                            std::make_shared<test::ScriptedInferenceEngine>(), Gatekeeper({}),
                            FastBrowse::ChromeSites{[] { return std::vector<std::string>{}; },
                                                    [](const std::string&) {}});
    EXPECT_THROW(browse.siteCheck(Url::parse("https://news.example/"), {}), Cancelled);
}

// ---- Runs -------------------------------------------------------------------------------------

constexpr std::string_view kUnusable = "I would look around first.";

const BrowsePage& homePage() {
    static const BrowsePage page =
        shopPage("https://shop.example/", "Welcome to the shop",
                 {link(1, "Product"), link(2, "Cart"), link(3, "About"),
                  pageControl("WAIT", Kind::wait), pageControl("SCROLL_DOWN", Kind::scroll)});
    return page;
}

const BrowsePage& productPage() {
    static const BrowsePage page = shopPage("https://shop.example/product", "A lamp",
                                            {link(1, "Add to cart"), link(2, "Place order")});
    return page;
}

// A chat room with the focus in its message box.
const BrowsePage& chatPage() {
    static const BrowsePage page = [] {
        BrowsePage chat = shopPage("https://chat.example/room", "Room",
                                   {BrowseControl{.id = "enter",
                                                  .kind = Kind::key,
                                                  .label = "Press Enter in Message",
                                                  .value = "Enter"}});
        chat.inComposer = true;
        return chat;
    }();
    return page;
}

BrowsePage numbered(int n) {
    return shopPage("https://shop.example/p/" + std::to_string(n), "Page " + std::to_string(n),
                    {link(1, "Next")});
}

std::vector<std::string> repeatedLine(std::string line, int times) {
    return std::vector<std::string>(static_cast<std::size_t>(times), line);
}

struct Browsing {
    std::shared_ptr<test::FakeBrowserTab> tab = std::make_shared<test::FakeBrowserTab>(homePage());
    std::shared_ptr<test::ScriptedInferenceEngine> model =
        std::make_shared<test::ScriptedInferenceEngine>();
    std::shared_ptr<test::ScriptedDecisionEngine> quick =
        std::make_shared<test::ScriptedDecisionEngine>();
    FastBrowse browse{tab, model, Gatekeeper({"bad.example"})};

    int performs() const {
        int count = 0;
        for (const auto& call : tab->calls()) {
            count += call.kind == test::FakeBrowserTab::Call::Kind::perform ? 1 : 0;
        }
        return count;
    }
    bool navigated() const {
        for (const auto& call : tab->calls()) {
            if (call.kind == test::FakeBrowserTab::Call::Kind::navigate) {
                return true;
            }
        }
        return false;
    }
    void replies(const std::vector<std::string>& texts) {
        for (const std::string& text : texts) {
            model->add(text);
        }
    }
};

std::string approvalSummaryFor(const BrowseControl& control, const BrowsePage& page) {
    const GateDecision decision = Gatekeeper({}).decide(
        FastBrowse::action(control, std::nullopt),
        ActionContext{.url = Url::parse(page.url), .formFields = page.fields});
    EXPECT_NE(decision.approval(), nullptr) << "the gates no longer ask before this click";
    return decision.approval() ? decision.approval()->summary : std::string();
}

TEST(FastBrowseRun, EndsAsEachCaseSays) {
    struct Case {
        std::string name;
        std::function<void(Browsing&, test::RecordingTaskHooks&)> setup;
        std::optional<std::string> start;
        std::string ending;
        std::vector<std::string> steps;
        std::optional<BrowsePage> page;  // in the report
        int performs = 0;
        int modelCalls = 0;
        std::vector<std::string> outcomes{};  // of the activity lines
        bool approvals = true;
        bool raw = false;  // the ending alone is the result
    };
    std::vector<std::string> twentyCycles;
    for (int i = 0; i < 20; ++i) {
        twentyCycles.insert(twentyCycles.end(),
                            {std::string(kUnusable), std::string(kUnusable), reply("CLICK", 1)});
    }
    const std::string noStep =
        "Finished without a step: nothing was clicked or typed, only the page text below is "
        "known. Nothing was bought, booked, sent or changed.";
    const BrowsePage blank{.url = "about:blank", .marker = "blank", .dialog = "Hello"};
    const BrowsePage pageA = shopPage("https://shop.example/a", "Page A", {link(1, "To B")});
    const BrowsePage pageB = shopPage("https://shop.example/b", "Page B", {link(1, "To A")});
    const std::string placeOrderSummary = approvalSummaryFor(link(2, "Place order"), productPage());

    const std::vector<Case> cases{
        {"no actions allowed",
         [](Browsing& b, auto&) { b.browse.maxActions = 0; },
         std::nullopt,
         "Stopped: this took too many steps.",
         {},
         homePage()},
        {"the 40th action ends it",
         [](Browsing& b, auto&) {
             b.tab->show(numbered(0));
             for (int i = 1; i <= 40; ++i) {
                 b.tab->thenShow(numbered(i));
             }
             b.quick->pickAlways("next", "click link \u201CNext\u201D", 0.9);
             b.browse.quick = b.quick;
         },
         std::nullopt, "Stopped: this took too many steps.",
         repeatedLine("clicked \u201CNext\u201D", 40), numbered(40), 40, 0,
         repeatedLine("done", 40)},
        {"60 decisions end it",
         [&](Browsing& b, auto&) {
             b.tab->show(numbered(0));
             for (int i = 1; i <= 20; ++i) {
                 b.tab->thenShow(numbered(i));
             }
             b.replies(twentyCycles);
         },
         std::nullopt, "Stopped: this took too many steps.",
         repeatedLine("clicked \u201CNext\u201D", 20), numbered(20), 20, 60,
         repeatedLine("done", 20)},
        {"unusable 2 + 1 + 2 goes on",
         [](Browsing& b, auto&) {
             b.tab->show(numbered(0));
             b.tab->thenShow(numbered(1));
             b.replies({std::string(kUnusable), std::string(kUnusable), reply("CLICK", 1),
                        std::string(kUnusable), std::string(kUnusable), reply("DONE")});
         },
         std::nullopt,
         "Finished.",
         {"clicked \u201CNext\u201D"},
         numbered(1),
         1,
         6,
         {"done"}},
        {"three unusable replies",
         [](Browsing& b, auto&) {
             b.replies({std::string(kUnusable), std::string(kUnusable), std::string(kUnusable)});
         },
         std::nullopt,
         "Stopped: couldn\u2019t decide the next step here.",
         {},
         homePage(),
         0,
         3},
        {"done at once after a start",
         [](Browsing& b, auto&) {
             b.tab->script("https://shop.example/", homePage());
             b.replies({R"({"operation":"DONE","note":"It is open"})"});
         },
         "https://shop.example/",
         "Finished: It is open",
         {"opened shop.example"},
         homePage(),
         0,
         1},
        {"done at once without a start",
         [](Browsing& b, auto&) { b.replies({reply("DONE")}); },
         std::nullopt,
         noStep,
         {},
         homePage(),
         0,
         1},
        {"done at once on a blank page",
         [&](Browsing& b, auto&) {
             b.tab->show(blank);
             b.replies({reply("DONE")});
         },
         std::nullopt,
         "Nothing was done: no web page was open. Start from the site's address.",
         {},
         std::nullopt,
         0,
         1},
        {"the model says stuck",
         [](Browsing& b, auto&) {
             b.replies({R"({"operation":"BLOCKED","note":"It needs a sign-in"})"});
         },
         std::nullopt,
         "Stuck: It needs a sign-in",
         {},
         homePage(),
         0,
         1},
        {"a stale control costs one decision",
         [](Browsing& b, auto&) {
             b.browse.maxDecisions = 1;
             b.tab->failPerform(BrowseError::Kind::stale);
             b.replies({reply("CLICK", 1)});
         },
         std::nullopt,
         "Stopped: this took too many steps.",
         {},
         homePage(),
         1,
         1},
        {"approved, but taken over meanwhile",
         [](Browsing& b, test::RecordingTaskHooks& hooks) {
             b.tab->show(productPage());
             hooks.takeOverFrom(1);
             b.replies({reply("CLICK", 2)});
         },
         std::nullopt,
         "Paused: you took over. The person has the browser; when they hand it back, look again.",
         {},
         productPage(),
         0,
         1},
        {"three steps that change nothing",
         [](Browsing& b, auto&) {
             b.replies({reply("CLICK", 1), reply("CLICK", 2), reply("CLICK", 3)});
         },
         std::nullopt,
         "Stuck: the last steps changed nothing on the page.",
         {"clicked \u201CProduct\u201D", "clicked \u201CCart\u201D", "clicked \u201CAbout\u201D"},
         homePage(),
         3,
         3,
         {"done", "done", "done"}},
        {"a wait among them",
         [](Browsing& b, auto&) {
             b.replies({reply("CLICK", 1), reply("WAIT"), reply("CLICK", 2), reply("CLICK", 3),
                        reply("DONE")});
         },
         std::nullopt,
         "Finished.",
         {"clicked \u201CProduct\u201D", "waited for the page", "clicked \u201CCart\u201D",
          "clicked \u201CAbout\u201D"},
         homePage(),
         4,
         5,
         {"done", "done", "done", "done"}},
        {"links that lead back",
         [&](Browsing& b, auto&) {
             b.tab->show(pageA);
             for (const BrowsePage* next : {&pageB, &pageA, &pageB, &pageA, &pageB}) {
                 b.tab->thenShow(*next);
             }
             b.replies(std::vector<std::string>(5, reply("CLICK", 1)));
         },
         std::nullopt,
         "Stuck: \u201CTo B\u201D and the steps around it keep leading back to the same page.",
         {"clicked \u201CTo B\u201D", "clicked \u201CTo A\u201D", "clicked \u201CTo B\u201D",
          "clicked \u201CTo A\u201D", "clicked \u201CTo B\u201D"},
         pageB,
         5,
         5,
         repeatedLine("done", 5)},
        {"a decision engine that always throws",
         [](Browsing& b, auto&) {
             b.quick->failWith("no model");
             b.browse.quick = b.quick;
             b.replies({reply("DONE")});
         },
         std::nullopt,
         noStep,
         {},
         homePage(),
         0,
         1},
        {"an unconfirmed dropdown",
         [](Browsing& b, auto&) {
             b.tab->failPerform(BrowseError::Kind::unconfirmed);
             b.replies({reply("CLICK", 1)});
         },
         std::nullopt,
         "Stopped: a dropdown choice may not have applied; check the page.",
         {},
         homePage(),
         1,
         1,
         {"failed"}},
        {"an approval nobody can give",
         [](Browsing& b, auto&) {
             b.tab->show(productPage());
             b.replies({reply("CLICK", 2)});
         },
         std::nullopt,
         "Stopped before \u201CPlace order\u201D: " + placeOrderSummary +
             " needs the person\u2019s approval.",
         {},
         productPage(),
         0,
         1,
         {"blocked"},
         false},
        {"the person says no",
         [](Browsing& b, test::RecordingTaskHooks& hooks) {
             b.tab->show(productPage());
             hooks.answer(ApprovalAnswer::declined());
             b.replies({reply("CLICK", 2)});
         },
         std::nullopt,
         "The person said no to \u201CPlace order\u201D. Nothing was done there.",
         {},
         productPage(),
         0,
         1,
         {"declined"}},
        {"Return in a chat box asks to send",
         [](Browsing& b, test::RecordingTaskHooks& hooks) {
             b.tab->show(chatPage());
             hooks.answer(ApprovalAnswer::declined());
             b.replies({reply("ENTER")});
         },
         std::nullopt,
         "The person said no to \u201CPress Enter in Message\u201D. Nothing was done there.",
         {},
         chatPage(),
         0,
         1,
         {"declined"}},
        {"a page on the never-visit list",
         [](Browsing& b, auto&) {
             b.tab->show(shopPage("https://bad.example/x", "Bad", {link(1, "More")}));
         },
         std::nullopt,
         "Stopped: bad.example is on your never visit list.",
         {},
         std::nullopt},
        {"a refused start address is not opened",
         [](Browsing&, auto&) {},
         "https://bad.example/",
         "Stopped: bad.example is on your never visit list.",
         {},
         std::nullopt,
         0,
         0,
         {},
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordingTaskHooks hooks({.approvals = c.approvals});
        Browsing b;
        c.setup(b, hooks);
        const std::string result =
            b.browse.run(BrowseGoal{.goal = "Buy a lamp",
                                    .start = c.start ? Url::parse(*c.start) : std::nullopt},
                         {});
        const std::string expected =
            c.raw ? c.ending
                  : BrowsePrompts::report(c.ending, c.steps, c.page ? &*c.page : nullptr);
        EXPECT_EQ(result, expected);
        EXPECT_EQ(b.performs(), c.performs);
        EXPECT_EQ(static_cast<int>(b.model->calls().size()), c.modelCalls);
        std::vector<std::string> outcomes;
        for (const ActivityEntry& entry : hooks.activity()) {
            outcomes.push_back(entry.outcome);
        }
        EXPECT_EQ(outcomes, c.outcomes);
        if (c.raw) {
            EXPECT_FALSE(b.navigated());
        }
    }
}

TEST(FastBrowseRun, NarratesAndAuditsEachAction) {
    test::RecordingTaskHooks hooks;
    Browsing b;
    b.tab->thenShow(productPage());
    b.replies({reply("CLICK", 1), reply("DONE")});
    b.browse.run(BrowseGoal{.goal = "Find the lamp"}, {});

    const std::vector<TaskStep> steps = hooks.steps();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].text, "Clicked \u201CProduct\u201D");
    EXPECT_EQ(steps[0].status, TaskStep::Status::done);
    EXPECT_EQ(steps[0].sender, TaskStep::Sender::assistant);
    EXPECT_EQ(steps[0].icon, "cursorarrow.click");
    const std::vector<ActivityEntry> activity = hooks.activity();
    ASSERT_EQ(activity.size(), 1u);
    EXPECT_EQ(activity[0].tool, "browse click");
    EXPECT_EQ(activity[0].target, "Product");
    EXPECT_EQ(activity[0].host, "shop.example");
    EXPECT_EQ(activity[0].outcome, "done");

    // The history the model saw on the second turn: the click, and that the page changed.
    const auto calls = b.model->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_THAT(calls[1].turns.back().content, testing::HasSubstr("Product"));
    EXPECT_FALSE(calls[1].large);
    EXPECT_EQ(calls[1].maxTokens, 400);
}

TEST(FastBrowseRun, ThrowsForStopsAndBrokenParts) {
    {
        SCOPED_TRACE("stopped task");
        test::RecordingTaskHooks hooks;
        Browsing b;
        std::stop_source stop;
        stop.request_stop();
        EXPECT_THROW(b.browse.run(BrowseGoal{.goal = "x"}, stop.get_token()), Cancelled);
    }
    {
        SCOPED_TRACE("stop as the approval's answer");
        test::RecordingTaskHooks hooks;
        hooks.answer(ApprovalAnswer::stopped());
        Browsing b;
        b.tab->show(productPage());
        b.replies({reply("CLICK", 2)});
        EXPECT_THROW(b.browse.run(BrowseGoal{.goal = "x"}, {}), Cancelled);
        EXPECT_EQ(b.performs(), 0);
    }
    {
        SCOPED_TRACE("the general model fails");
        test::RecordingTaskHooks hooks;
        Browsing b;
        b.model->addError(std::runtime_error("offline"));
        EXPECT_THROW(b.browse.run(BrowseGoal{.goal = "x"}, {}), std::runtime_error);
    }
    {
        SCOPED_TRACE("the tab fails");
        test::RecordingTaskHooks hooks;
        Browsing b;
        b.tab->failPerform(BrowseError::Kind::noBrowser);
        b.replies({reply("CLICK", 1)});
        try {
            b.browse.run(BrowseGoal{.goal = "x"}, {});
            ADD_FAILURE() << "no error";
        } catch (const BrowseError& error) {
            EXPECT_EQ(error.kind(), BrowseError::Kind::noBrowser);
        }
    }
}

TEST(FastBrowseRun, PersonsChromeOpensOnlyWebPages) {
    for (const std::string start : {"file:///etc/passwd", "chrome://settings"}) {
        SCOPED_TRACE(start);
        test::RecordingTaskHooks hooks;
        auto tab = std::make_shared<test::FakeBrowserTab>(homePage());
        FastBrowse browse(tab, std::make_shared<test::ScriptedInferenceEngine>(), Gatekeeper({}),
                          FastBrowse::ChromeSites{[] { return std::vector<std::string>{}; },
                                                  [](const std::string&) {}});
        EXPECT_EQ(browse.run(BrowseGoal{.goal = "x", .start = Url::parse(start)}, {}),
                  "Stopped: Tovin only opens web pages in your Chrome.");
        EXPECT_TRUE(tab->calls().empty());
        EXPECT_TRUE(hooks.asked().empty());
    }
}

class FrameCounter {
  public:
    std::function<void(const Bytes&)> callback() {
        return [this](const Bytes&) {
            std::lock_guard lock(mutex_);
            ++frames_;
            changed_.notify_all();
        };
    }
    void waitFor(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return frames_ >= count; });
    }
    int frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int frames_ = 0;
};

TEST(FastBrowseRun, LiveFramesEverySecondAfterEachActionAndAtTheEnd) {
    test::RecordingTaskHooks hooks;
    ManualClock clock;
    auto tab = std::make_shared<test::FakeBrowserTab>(homePage());
    tab->offerPicture(Bytes{1, 2, 3});
    tab->thenShow(productPage());
    auto model = std::make_shared<test::ScriptedInferenceEngine>(
        std::vector<test::ScriptedInferenceEngine::Reply>{reply("CLICK", 1), reply("DONE")});
    FastBrowse browse(tab, model, Gatekeeper({}), std::nullopt, clock);
    FrameCounter counter;
    browse.onFrame = counter.callback();
    int pages = 0;
    browse.onPage = [&](const BrowsePage&) {
        if (pages++ > 0) {
            return;
        }
        counter.waitFor(1);
        clock.waitForSleepers(1);
        EXPECT_EQ(counter.frames(), 1);
        clock.advance(std::chrono::seconds(1));
        counter.waitFor(2);
        clock.waitForSleepers(1);
        EXPECT_EQ(counter.frames(), 2);
    };
    browse.run(BrowseGoal{.goal = "x"}, {});
    // Two on the clock, one after the click, one at the end.
    EXPECT_EQ(counter.frames(), 4);
}

TEST(FastBrowseRun, NoFinalFrameAfterAThrow) {
    test::RecordingTaskHooks hooks;
    ManualClock clock;
    auto tab = std::make_shared<test::FakeBrowserTab>(homePage());
    tab->offerPicture(Bytes{1});
    auto model = std::make_shared<test::ScriptedInferenceEngine>();
    model->addError(std::runtime_error("offline"));
    FastBrowse browse(tab, model, Gatekeeper({}), std::nullopt, clock);
    FrameCounter counter;
    browse.onFrame = counter.callback();
    browse.onPage = [&](const BrowsePage&) {
        counter.waitFor(1);
        clock.waitForSleepers(1);
    };
    EXPECT_THROW(browse.run(BrowseGoal{.goal = "x"}, {}), std::runtime_error);
    EXPECT_EQ(counter.frames(), 1);
}

TEST(FastBrowseRun, TracesEachDecision) {
    test::RecordingTaskHooks hooks;
    test::RecordedTrace trace;
    ManualClock clock;
    auto tab = std::make_shared<test::FakeBrowserTab>(homePage());
    tab->thenShow(productPage());
    auto quick = std::make_shared<test::ScriptedDecisionEngine>();
    quick->thenPick("next", "click link \u201CProduct\u201D", 0.91)
        .thenPick("next", "the goal is reached", 0.5);
    auto model = std::make_shared<test::ScriptedInferenceEngine>(
        std::vector<test::ScriptedInferenceEngine::Reply>{reply("DONE")});
    FastBrowse browse(tab, model, Gatekeeper({}), std::nullopt, clock);
    browse.quick = quick;
    browse.run(BrowseGoal{.goal = "Find the lamp"}, {});

    const std::vector<Json> decisions = trace.events("decision.system_one");
    ASSERT_EQ(decisions.size(), 2u);
    const Json& first = decisions[0];
    for (const char* field : {"engine", "fields", "options", "answer", "acted", "ms"}) {
        EXPECT_TRUE(first.contains(field)) << field;
    }
    EXPECT_EQ(first["engine"], "ScriptedDecisionEngine");
    EXPECT_EQ(first["answer"], "choice(CLICK 1, 0.91)");
    EXPECT_EQ(first["acted"], true);
    EXPECT_EQ(first["ms"], 0);
    EXPECT_EQ(first["fields"]["goal"], "Find the lamp");
    EXPECT_EQ(first["options"][0],
              (Json{{"label", "CLICK 1"}, {"meaning", "click link \u201CProduct\u201D"}}));
    EXPECT_TRUE(first.contains("task"));
    EXPECT_EQ(decisions[1]["answer"], "choice(DONE, 0.50)");
    EXPECT_EQ(decisions[1]["acted"], false);

    std::vector<std::string> lines;
    for (const Json& event : trace.events("browse.step")) {
        lines.push_back(event["line"].get<std::string>());
    }
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "devare ruv 0 ms: choice(CLICK 1, 0.91) \u2192 act");
    EXPECT_EQ(lines[1], "devare ruv 0 ms: choice(DONE, 0.50) \u2192 system two");
    EXPECT_EQ(lines[2],
              "Shop https://shop.example/product \u00B7 2 controls, 0 ms: " + reply("DONE"));
}

}  // namespace
}  // namespace tovin
