#include "TovinDaemon/Browsing/BrowsingComputer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Support/FakeBrowserTab.h"
#include "Support/FakeComputer.h"
#include "Support/FakePersonChrome.h"
#include "Support/RecordedTrace.h"
#include "Support/RecordingTaskHooks.h"
#include "Support/ScriptedInferenceEngine.h"
#include "Support/TempDir.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Browsing/BrowseError.h"
#include "TovinCore/Task/TaskEvent.h"
#include "TovinDaemon/Browsing/BrowserLease.h"
#include "TovinDaemon/Browsing/TaskThread.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {
namespace {

using testing::StartsWith;

BrowseControl lampLink(std::int64_t node, std::string label) {
    return BrowseControl{.id = "e" + std::to_string(node),
                         .kind = BrowseControl::Kind::click,
                         .node = node,
                         .role = "link",
                         .label = std::move(label)};
}

BrowsePage lampShopPage(std::string url, std::string title, std::string text,
                        std::vector<BrowseControl> controls) {
    BrowsePage page{.url = std::move(url), .title = std::move(title), .text = std::move(text)};
    for (const BrowseControl& control : controls) {
        page.guards[*control.node] = "g" + control.label;
    }
    page.controls = std::move(controls);
    page.marker = page.url + "#" + page.text;
    page.fingerprint = page.marker;
    return page;
}

// A shop whose "Product" link leads to the lamp's page.
std::shared_ptr<test::FakeBrowserTab> lampShopTab() {
    auto tab = std::make_shared<test::FakeBrowserTab>(
        lampShopPage("https://shop.example/", "Shop", "Welcome", {lampLink(1, "Product")}));
    tab->thenShow(lampShopPage("https://shop.example/lamp", "Desk lamp", "A lamp, 20 euros",
                               {lampLink(1, "Add to cart")}));
    return tab;
}

std::string lampReply(std::string operation, std::optional<int> target = std::nullopt) {
    nlohmann::json object{{"operation", std::move(operation)}};
    if (target) {
        object["target"] = *target;
    }
    return object.dump();
}

// The general model of one job: the product link, then done.
std::shared_ptr<test::ScriptedInferenceEngine> lampModel() {
    return std::make_shared<test::ScriptedInferenceEngine>(
        std::vector<test::ScriptedInferenceEngine::Reply>{lampReply("CLICK", 1),
                                                          lampReply("DONE")});
}

const ComputerAction kFindLamp = ComputerAction::browse(BrowseGoal{.goal = "Find the desk lamp"});

// A browsing computer over a scripted computer, Tovin's browser given by `ownTab`, on a manual
// clock and a fixed wall clock.
struct BrowsingRig {
    std::shared_ptr<test::FakeComputer> base = std::make_shared<test::FakeComputer>();
    std::shared_ptr<test::FakeBrowserTab> ownTab = lampShopTab();
    std::atomic<int> ownTabRequests = 0;
    std::shared_ptr<test::ScriptedInferenceEngine> model = lampModel();
    bool hasModel = true;
    bool chromeSwitchedOn = false;
    ManualClock clock;
    test::TempDir folder;
    std::shared_ptr<BrowsingComputer> computer;

    std::shared_ptr<BrowsingComputer> make(std::shared_ptr<ChromeTabs> chrome = nullptr,
                                           std::shared_ptr<BrowserLease> lease = nullptr) {
        computer = BrowsingComputer::make(BrowsingComputer::Options{
            .base = base,
            .tab =
                [this](std::stop_token) {
                    ++ownTabRequests;
                    return std::static_pointer_cast<BrowserTab>(ownTab);
                },
            .chrome = std::move(chrome),
            .lease = std::move(lease),
            .decider = [this]() -> std::shared_ptr<InferenceEngine> {
                return hasModel ? model : nullptr;
            },
            .quick = nullptr,
            .gatekeeper = Gatekeeper({}),
            .pictures = folder.path() / "Results pages",
            .clock = &clock,
            .now = [] { return Date::fromUnix(1'800'000'000.75); },
            .chromeSwitch = [this] { return chromeSwitchedOn; },
        });
        return computer;
    }

    std::optional<std::string> browseResult() {
        for (const ScreenElement& element : computer->observe({}).elements) {
            if (element.role == ScreenElement::browseResultRole) {
                EXPECT_EQ(element.x, -1);
                EXPECT_EQ(element.y, -1);
                EXPECT_FALSE(element.isNew);
                EXPECT_EQ(element.ref, std::nullopt);
                return element.label;
            }
        }
        return std::nullopt;
    }
};

std::vector<TaskResult> resultsFound(const std::vector<TaskEvent>& events) {
    std::vector<TaskResult> results;
    for (const TaskEvent& event : events) {
        if (const auto* found = event.as<TaskEvent::Found>()) {
            results.insert(results.end(), found->results.begin(), found->results.end());
        }
    }
    return results;
}

std::string pictureText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(BrowsingComputer, ShowsTheReportAtTheNextLookUntilAnotherAction) {
    BrowsingRig b;
    b.make();
    test::RecordingTaskHooks hooks;
    test::RecordedTrace trace;
    EXPECT_EQ(b.browseResult(), std::nullopt);
    b.computer->perform(kFindLamp, {});

    const std::optional<std::string> report = b.browseResult();
    ASSERT_TRUE(report);
    EXPECT_THAT(*report, StartsWith("Finished"));
    EXPECT_THAT(*report, testing::HasSubstr("\nPage: Desk lamp (https://shop.example/lamp)"));
    EXPECT_EQ(b.computer->lastReport(), report);
    EXPECT_TRUE(b.base->performed().empty());
    const std::vector<Json> lines = trace.events("browse.step");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["line"], "report: " + *report);
    // The job ended on a web page: its link and picture are the task's results.
    const std::vector<TaskResult> results = resultsFound(hooks.events());
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results[0].kind, TaskResult::Kind::link);
    EXPECT_EQ(results[0].title, "Desk lamp");

    const ComputerAction click = ComputerAction::click(ActionTarget{.label = "Buy"});
    b.computer->perform(click, {});
    EXPECT_EQ(b.base->performed(), std::vector<ComputerAction>{click});
    EXPECT_EQ(b.browseResult(), std::nullopt);
}

TEST(BrowsingComputer, ChromeChosenButUnreachableStopsTheJobWithoutTovinsBrowser) {
    for (const bool noTab : {false, true}) {
        SCOPED_TRACE(noTab ? "no tab" : "unreachable");
        BrowsingRig b;
        auto chrome = std::make_shared<test::FakePersonChrome>(
            noTab ? nullptr : std::make_shared<test::FakeBrowserTab>());
        chrome->unreachable(!noTab);
        auto lease = std::make_shared<BrowserLease>();
        b.make(chrome, lease);
        test::RecordingTaskHooks hooks;
        b.computer->perform(kFindLamp, {});
        EXPECT_EQ(b.browseResult(), std::string(BrowsingComputer::unreachableChrome));
        EXPECT_EQ(b.browseResult(),
                  "Stopped: Tovin couldn\u2019t reach the person\u2019s Chrome (Chrome closed, or "
                  "the Tovin extension off). Tell them to open Chrome with the Tovin extension, or "
                  "switch to Tovin\u2019s own browser in Settings \u203A Browser.");
        EXPECT_EQ(b.ownTabRequests, 0);
        EXPECT_EQ(lease->holder(), std::nullopt);
        EXPECT_TRUE(b.model->calls().empty());
        EXPECT_TRUE(hooks.events().empty());
    }
}

TEST(BrowsingComputer, OnlyAnUnreachableChromeDuringTheRunBecomesTheReport) {
    for (const BrowseError::Kind kind :
         {BrowseError::Kind::chromeUnavailable, BrowseError::Kind::stale}) {
        const bool unreachable = kind == BrowseError::Kind::chromeUnavailable;
        SCOPED_TRACE(unreachable ? "unreachable" : "stale");
        BrowsingRig b;
        auto chromeTab = lampShopTab();
        chromeTab->failNavigate(kind);
        b.make(std::make_shared<test::FakePersonChrome>(chromeTab));
        test::RecordingTaskHooks hooks;
        const ComputerAction shop = ComputerAction::browse(
            BrowseGoal{.goal = "Find the lamp", .start = Url::parse("https://shop.example/")});
        if (unreachable) {
            b.computer->perform(shop, {});
            EXPECT_EQ(b.computer->lastReport(), std::string(BrowsingComputer::unreachableChrome));
        } else {
            try {
                b.computer->perform(shop, {});
                ADD_FAILURE() << "no error";
            } catch (const BrowseError& error) {
                EXPECT_EQ(error.kind(), BrowseError::Kind::stale);
            }
            EXPECT_EQ(b.computer->lastReport(), std::nullopt);
        }
        EXPECT_EQ(b.ownTabRequests, 0);
    }
}

TEST(BrowsingComputer, AJobInThePersonsChromeSaysSoAndLeavesItsPage) {
    BrowsingRig b;
    auto chromeTab = lampShopTab();
    chromeTab->offerPicture(Bytes{0xFF, 0xD8, 0xFF});
    auto chrome = std::make_shared<test::FakePersonChrome>(chromeTab);
    auto lease = std::make_shared<BrowserLease>();
    b.make(chrome, lease);
    test::RecordingTaskHooks hooks;
    b.computer->perform(kFindLamp, {});

    const std::optional<std::string> report = b.browseResult();
    ASSERT_TRUE(report);
    EXPECT_THAT(*report, StartsWith("In the person's own Chrome, signed in as them. Finished"));
    EXPECT_EQ(b.ownTabRequests, 0);
    EXPECT_EQ(lease->holder(), std::nullopt);
    // Work in their Chrome on a new site was asked for, and allowed.
    ASSERT_EQ(hooks.asked().size(), 1u);
    EXPECT_EQ(hooks.asked()[0].summary, "Use your Chrome on shop.example");
    EXPECT_EQ(chrome->allowed(), std::vector<std::string>{"shop.example"});

    const std::vector<TaskStep> steps = hooks.steps();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps[0].text, "Working in your Chrome");
    EXPECT_EQ(steps[0].status, TaskStep::Status::done);
    EXPECT_EQ(steps[0].sender, TaskStep::Sender::assistant);
    EXPECT_EQ(steps[0].icon, "safari");
    EXPECT_EQ(steps[0].date, Date::fromUnix(1'800'000'000.75));
    const std::vector<TaskResult> results = resultsFound(hooks.events());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].title, "Results page.jpg");
    EXPECT_EQ(pictureText(results[1].location->filePath()), "\xFF\xD8\xFF");
    // A task that browsed has a tab to bring forward; a scripted tab has nothing to focus.
    EXPECT_TRUE(b.computer->bringForward(hooks.taskId()));
    EXPECT_FALSE(b.computer->bringForward(Uuid::random()));
}

TEST(BrowsingComputer, WithoutAGeneralModelNothingHappens) {
    BrowsingRig b;
    b.hasModel = false;
    auto chrome = std::make_shared<test::FakePersonChrome>(lampShopTab());
    auto lease = std::make_shared<BrowserLease>();
    b.make(chrome, lease);
    test::RecordingTaskHooks hooks;
    try {
        b.computer->perform(kFindLamp, {});
        ADD_FAILURE() << "no error";
    } catch (const BrowseError& error) {
        EXPECT_EQ(error.kind(), BrowseError::Kind::noBrowser);
    }
    EXPECT_EQ(chrome->tabRequests(), 0);
    EXPECT_EQ(b.ownTabRequests, 0);
    EXPECT_EQ(lease->holder(), std::nullopt);
    EXPECT_TRUE(hooks.events().empty());
    EXPECT_EQ(b.browseResult(), std::nullopt);
}

TEST(BrowsingComputer, JobsInTovinsBrowserTakeTurnsUnderTheLease) {
    BrowsingRig b;
    auto chrome = std::make_shared<test::FakePersonChrome>(nullptr, false);
    auto lease = std::make_shared<BrowserLease>();
    b.make(chrome, lease);
    test::TaskThread first;
    test::TaskThread second;
    test::TaskThread third;
    first.post([&](std::stop_token stop) { b.computer->perform(kFindLamp, stop); }).get();
    EXPECT_TRUE(lease->holds(first.id()));
    for (const TaskStep& step : first.hooks().steps()) {
        EXPECT_THAT(step.text, testing::Not(testing::HasSubstr("Chrome")));
    }
    EXPECT_EQ(chrome->tabRequests(), 1);

    // A second job waits for the browser; a third is stopped while it waits and takes no tab.
    b.ownTab->show(
        lampShopPage("https://shop.example/", "Shop", "Welcome", {lampLink(1, "Product")}));
    b.model->add(lampReply("DONE"));
    std::future<void> waiting =
        second.post([&](std::stop_token stop) { b.computer->perform(kFindLamp, stop); });
    std::future<void> stopped =
        third.post([&](std::stop_token stop) { b.computer->perform(kFindLamp, stop); });
    test::waitUntil(
        [&] { return !second.hooks().events().empty() && !third.hooks().events().empty(); });
    third.stop();
    EXPECT_THROW(stopped.get(), Cancelled);
    EXPECT_EQ(b.ownTabRequests, 1);

    lease->release(first.id());
    waiting.get();
    EXPECT_EQ(b.ownTabRequests, 2);
    const std::vector<TaskEvent> told = second.hooks().events();
    ASSERT_FALSE(told.empty());
    ASSERT_NE(told[0].as<TaskEvent::Status>(), nullptr);
    EXPECT_EQ(told[0].as<TaskEvent::Status>()->text, "Waiting for Tovin\u2019s browser");
    EXPECT_TRUE(lease->holds(second.id()));
    // Each task sees its own report.
    second.post([&](std::stop_token) { EXPECT_TRUE(b.computer->lastReport()); }).get();
    third.post([&](std::stop_token) { EXPECT_EQ(b.computer->lastReport(), std::nullopt); }).get();
}

TEST(BrowsingComputer, ChromeSwitchedOnButNotThereSaysSoAndUsesTovinsBrowser) {
    BrowsingRig b;
    b.chromeSwitchedOn = true;
    auto chrome = std::make_shared<test::FakePersonChrome>(lampShopTab(), false);
    b.make(chrome);
    test::RecordingTaskHooks hooks;
    b.computer->perform(kFindLamp, {});
    EXPECT_EQ(b.ownTabRequests, 1);
    const std::vector<TaskStep> steps = hooks.steps();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps[0].text, "Your Chrome isn\u2019t open, so Tovin uses its own browser");
    EXPECT_EQ(steps[0].icon, "safari");
    EXPECT_THAT(b.computer->lastReport().value_or(""), StartsWith("Finished"));
}

// A general model that holds its first answer until the test lets it go.
class HeldLampEngine : public test::ScriptedInferenceEngine {
  public:
    using InferenceEngine::generateJSON;
    using ScriptedInferenceEngine::ScriptedInferenceEngine;
    std::string generateJSON(const std::vector<ChatTurn>& turns, bool large, int maxTokens,
                             const std::optional<std::set<std::string>>& keys,
                             std::stop_token stop) override {
        {
            std::unique_lock lock(mutex_);
            asked_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_; });
        }
        return ScriptedInferenceEngine::generateJSON(turns, large, maxTokens, keys, stop);
    }
    void waitUntilAsked() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return asked_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool asked_ = false;
    bool released_ = false;
};

TEST(BrowsingComputer, KeepsTheLatestPictureWhileAJobRunsAndForgetsIt) {
    BrowsingRig b;
    auto held = std::make_shared<HeldLampEngine>(
        std::vector<test::ScriptedInferenceEngine::Reply>{lampReply("DONE")});
    b.model = held;
    b.ownTab->offerPicture(Bytes{1, 2, 3});
    b.make();
    test::TaskThread task;
    std::future<void> job =
        task.post([&](std::stop_token stop) { b.computer->perform(kFindLamp, stop); });
    held->waitUntilAsked();
    test::waitUntil([&] { return b.computer->latestFrame(task.id()).has_value(); });
    const std::optional<BrowsingComputer::Frame> frame = b.computer->latestFrame(task.id());
    EXPECT_EQ(frame->data, (Bytes{1, 2, 3}));
    EXPECT_EQ(frame->at, Date::fromUnix(1'800'000'000.75));
    EXPECT_EQ(b.computer->frame(task.id()), (Bytes{1, 2, 3}));
    EXPECT_EQ(b.computer->latestFrame(Uuid::random()), std::nullopt);
    held->release();
    job.get();

    EXPECT_TRUE(b.computer->bringForward(task.id()));
    b.computer->forget(task.id());
    EXPECT_EQ(b.computer->latestFrame(task.id()), std::nullopt);
    EXPECT_EQ(b.computer->frame(task.id()), std::nullopt);
    EXPECT_FALSE(b.computer->bringForward(task.id()));
    task.post([&](std::stop_token) { EXPECT_EQ(b.computer->lastReport(), std::nullopt); }).get();
}

// ---- Results page -----------------------------------------------------------------------------

TEST(ResultsPage, EndsOnAPageOnlyForFinishedOrStuckWithAPageLine) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"Finished: the lamp is in the cart\nSteps: clicked\nPage: Cart (https://a.example/)",
         true},
        {"Finished.\nPage: Cart (https://a.example/)", true},
        {"Finished: the lamp is in the cart\nSteps: clicked", false},
        {"Stuck: it needs a sign-in\nPage: Sign in (https://a.example/)", true},
        {"Stuck.", false},
        {"Stopped: the person took over\nPage: Cart (https://a.example/)", false},
        {"Finished without a step: nothing was clicked\nPage: A (https://a.example/)", true},
        {"Page: Cart (https://a.example/)\nFinished", false},
        {"Finished Page: Cart", false},
    };
    for (const auto& [report, shown] : cases) {
        EXPECT_EQ(BrowsingComputer::endedOnAPage(report), shown) << report;
    }
}

TEST(ResultsPage, OffersTheLinkAndAPictureOfWebPagesOnly) {
    struct Case {
        std::string name;
        std::string url;
        std::string title;
        std::optional<Bytes> screenshot;
        std::optional<Bytes> frame;
        bool pictures;
        // The results: the link's title, and the picture's bytes when one is written.
        std::optional<std::string> link;
        std::optional<std::string> picture;
    };
    const Bytes shot{0xFF, 0xD8, 's'};
    const Bytes live{0xFF, 0xD8, 'l'};
    const std::vector<Case> cases{
        {"a titled page", "https://shop.example/lamp", "Desk lamp", shot, live, true, "Desk lamp",
         "\xFF\xD8s"},
        {"an empty title gives the host",
         "http://shop.example:8080/a%20b",
         "",
         shot,
         {},
         true,
         "shop.example",
         "\xFF\xD8s"},
        {"the live picture stands in",
         "https://shop.example/",
         "Shop",
         {},
         live,
         true,
         "Shop",
         "\xFF\xD8l"},
        {"no picture at all", "https://shop.example/", "Shop", {}, {}, true, "Shop", {}},
        {"no pictures folder", "https://shop.example/", "Shop", shot, live, false, "Shop", {}},
        {"a blank page", "about:blank", "", shot, {}, true, {}, {}},
        {"a local file", "file:///tmp/page.html", "Page", shot, {}, true, {}, {}},
        {"not an address", "not a url", "Page", shot, {}, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrowsingRig b;
        b.make();
        if (!c.pictures) {
            b.computer = BrowsingComputer::make(BrowsingComputer::Options{.base = b.base});
        }
        test::RecordingTaskHooks hooks;
        test::FakeBrowserTab tab;
        if (c.screenshot) {
            tab.offerPicture(*c.screenshot);
        }
        if (c.frame) {
            b.computer->keep(*c.frame, hooks.taskId());
        }
        b.computer->keep(BrowsePage{.url = c.url, .title = c.title}, hooks.taskId());
        b.computer->showResultsPage(tab, {});

        const std::filesystem::path folder = b.folder.path() / "Results pages";
        const std::filesystem::path file = folder / (hooks.taskId().string() + "-1800000000.jpg");
        if (!c.link) {
            EXPECT_TRUE(hooks.events().empty());
            EXPECT_FALSE(std::filesystem::exists(folder));
            continue;
        }
        ASSERT_EQ(hooks.events().size(), 1u);
        const std::vector<TaskResult> results = resultsFound(hooks.events());
        ASSERT_EQ(results.size(), c.picture ? 2u : 1u);
        EXPECT_EQ(results[0].kind, TaskResult::Kind::link);
        EXPECT_EQ(results[0].title, *c.link);
        EXPECT_EQ(results[0].location, Url::parse(c.url));
        if (!c.picture) {
            EXPECT_FALSE(std::filesystem::exists(file));
            continue;
        }
        EXPECT_EQ(results[1].kind, TaskResult::Kind::file);
        EXPECT_EQ(results[1].title, "Results page.jpg");
        EXPECT_EQ(results[1].location, Url::fromFilePath(file.string()));
        EXPECT_NE(results[0].id, results[1].id);
        EXPECT_EQ(pictureText(file), *c.picture);
        // Pictures of signed-in pages are the person's alone.
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
}

TEST(ResultsPage, TheSameSecondGivesTheSameNameAndReplacesThePicture) {
    BrowsingRig b;
    b.make();
    test::RecordingTaskHooks hooks;
    test::FakeBrowserTab tab;
    b.computer->keep(BrowsePage{.url = "https://shop.example/", .title = "Shop"}, hooks.taskId());
    tab.offerPicture(Bytes{0xFF, 0xD8, '1'});
    b.computer->showResultsPage(tab, {});
    tab.offerPicture(Bytes{0xFF, 0xD8, '2'});
    b.computer->showResultsPage(tab, {});
    const std::vector<TaskResult> results = resultsFound(hooks.events());
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[1].location, results[3].location);
    EXPECT_EQ(pictureText(results[3].location->filePath()),
              "\xFF\xD8"
              "2");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(b.folder.path() / "Results pages"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(ResultsPage, PicturesLiveInTheAppsResultsFolder) {
    test::TempDir home;
    AppPaths::Override paths{AppPaths::underHome(home.path())};
    EXPECT_EQ(BrowsingComputer::picturesFolder(),
              AppPaths::current().applicationSupport() / "Results pages");
}

}  // namespace
}  // namespace tovin
