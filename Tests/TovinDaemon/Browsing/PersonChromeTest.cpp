#include "TovinDaemon/Browsing/PersonChrome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Support/FakeBridgeSocket.h"
#include "Support/RecordingTaskHooks.h"
#include "Support/TempDir.h"
#include "TovinComputer/Browser/ChromeBridge.h"
#include "TovinComputer/Browser/FastBrowser.h"
#include "TovinCore/Approvals/ChromeAccess.h"
#include "TovinCore/Browsing/BrowseError.h"
#include "TovinCore/Task/TaskEvent.h"
#include "TovinDaemon/Browsing/TaskThread.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"

namespace tovin {
namespace {

TEST(PersonChrome, ChosenFollowsTheSwitchThenTheManifest) {
    struct Case {
        std::optional<bool> stored;
        bool manifest;
        bool chosen;
    };
    const std::vector<Case> cases{
        {false, true, false}, {false, false, false},      {true, true, true},
        {true, false, true},  {std::nullopt, true, true}, {std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "stored " << (c.stored ? (*c.stored ? "on" : "off") : "nothing")
                     << ", manifest " << c.manifest);
        MemoryUserDefaults defaults;
        if (c.stored) {
            ChromeAccess::setEnabled(*c.stored, defaults);
        }
        EXPECT_EQ(PersonChrome::chosen(defaults, [&] { return c.manifest; }), c.chosen);
    }
}

// A person's Chrome whose connections, launches and waits the test counts and drives; the link
// answers once `socket` (a FakeBridgeSocket) is up.
struct ChromeRig {
    test::TempDir folder;
    std::filesystem::path path = folder.path() / "chrome.sock";
    ManualClock clock;
    std::atomic<int> tries = 0;
    std::atomic<int> launches = 0;
    std::atomic<bool> enabled = true;
    std::optional<test::FakeBridgeSocket> socket;
    std::unique_ptr<PersonChrome> chrome;

    explicit ChromeRig(int attempts = 20) {
        chrome = std::make_unique<PersonChrome>(PersonChrome::Options{
            .socket = path,
            .attempts = attempts,
            .enabled = [this] { return enabled.load(); },
            .openChrome = [this] { ++launches; },
            .clock = &clock,
            .connect =
                [this](const std::filesystem::path& socketPath) {
                    ++tries;
                    return ChromeBridge::connect(socketPath);
                },
        });
    }

    std::vector<std::string> requests(const std::string& type) const {
        std::vector<std::string> found;
        for (const nlohmann::json& request : socket->received()) {
            if (request.value("type", "") == type) {
                found.push_back(request.dump());
            }
        }
        return found;
    }
};

TEST(PersonChrome, NotChosenOpensNothing) {
    ChromeRig c;
    c.enabled = false;
    test::RecordingTaskHooks hooks;
    EXPECT_EQ(c.chrome->tab({}), nullptr);
    EXPECT_FALSE(c.chrome->isChosen());
    EXPECT_EQ(c.tries, 0);
    EXPECT_EQ(c.launches, 0);
    EXPECT_TRUE(hooks.events().empty());
}

TEST(PersonChrome, WithoutALinkLaunchesChromeOnceAndTriesAgainHalfASecondApart) {
    for (const int attempts : {20, 0}) {
        SCOPED_TRACE(attempts);
        ChromeRig c(attempts);
        test::TaskThread task;
        std::future<void> asked =
            task.post([&](std::stop_token stop) { EXPECT_EQ(c.chrome->tab(stop), nullptr); });
        for (int wait = 0; wait < attempts; ++wait) {
            c.clock.waitForSleepers(1);
            c.clock.advance(PersonChrome::attemptPause);
            // The next try comes only once the pause is over.
            test::waitUntil([&] { return c.tries == wait + 2; });
        }
        try {
            asked.get();
            ADD_FAILURE() << "no error";
        } catch (const BrowseError& error) {
            EXPECT_EQ(error.kind(), BrowseError::Kind::chromeUnavailable);
        }
        EXPECT_EQ(c.tries, attempts + 1);
        EXPECT_EQ(c.launches, 1);
        const std::vector<TaskEvent> told = task.hooks().events();
        ASSERT_EQ(told.size(), 1u);
        ASSERT_NE(told[0].as<TaskEvent::Status>(), nullptr);
        EXPECT_EQ(told[0].as<TaskEvent::Status>()->text, "Opening your Chrome");
    }
}

TEST(PersonChrome, AStopEndsTheWaitForChrome) {
    ChromeRig c;
    test::TaskThread task;
    std::future<void> asked = task.post([&](std::stop_token stop) { c.chrome->tab(stop); });
    c.clock.waitForSleepers(1);
    task.stop();
    EXPECT_THROW(asked.get(), Cancelled);
    EXPECT_EQ(c.tries, 1);
}

TEST(PersonChrome, ChromeComingUpDuringTheWaitsGivesANewTab) {
    ChromeRig c;
    test::TaskThread task;
    std::future<void> asked =
        task.post([&](std::stop_token stop) { EXPECT_NE(c.chrome->tab(stop), nullptr); });
    c.clock.waitForSleepers(1);
    c.clock.advance(PersonChrome::attemptPause);
    test::waitUntil([&] { return c.tries == 2; });
    c.clock.waitForSleepers(1);
    c.socket.emplace(c.path);
    c.clock.advance(PersonChrome::attemptPause);
    asked.get();
    EXPECT_EQ(c.tries, 3);
    EXPECT_EQ(c.requests("open").size(), 1u);
}

TEST(PersonChrome, OneTabPerTaskReplacedOnceClosed) {
    ChromeRig c;
    c.socket.emplace(c.path);
    test::TaskThread first;
    test::TaskThread second;
    auto tabOf = [&](test::TaskThread& task) {
        std::shared_ptr<BrowserTab> tab;
        task.post([&](std::stop_token stop) { tab = c.chrome->tab(stop); }).get();
        return tab;
    };
    const std::shared_ptr<BrowserTab> firstTab = tabOf(first);
    EXPECT_EQ(tabOf(first), firstTab);
    const std::shared_ptr<BrowserTab> secondTab = tabOf(second);
    EXPECT_NE(secondTab, firstTab);
    EXPECT_EQ(c.requests("open").size(), 2u);
    EXPECT_EQ(c.socket->connections(), 1u);
    EXPECT_EQ(c.launches, 0);

    // Closing a task's tab leaves the link; the task's next job opens a new tab.
    c.chrome->closeTab(first.id());
    c.chrome->closeTab(Uuid::random());
    const std::shared_ptr<BrowserTab> reopened = tabOf(first);
    EXPECT_NE(reopened, firstTab);
    EXPECT_EQ(c.requests("close").size(), 1u);
    EXPECT_EQ(c.requests("open").size(), 3u);
    EXPECT_EQ(tabOf(second), secondTab);

    // A link that closed is replaced at the next use, and the task gets a tab on the new one.
    c.socket->dropClient();
    test::waitUntil([&] { return std::dynamic_pointer_cast<FastBrowser>(secondTab)->isClosed(); });
    const std::shared_ptr<BrowserTab> replaced = tabOf(second);
    EXPECT_NE(replaced, secondTab);
    EXPECT_FALSE(std::dynamic_pointer_cast<FastBrowser>(replaced)->isClosed());
    EXPECT_EQ(c.socket->connections(), 2u);
    EXPECT_EQ(c.requests("open").size(), 4u);
}

TEST(PersonChrome, TasksThatFindNoLinkShareOneConnection) {
    // The first connection attempt is held until the second task has asked as well.
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool release = false;
    std::atomic<int> asking = 0;
    ChromeRig c;
    // No waits: a task whose link was dropped by the other's fails at once.
    c.chrome = std::make_unique<PersonChrome>(PersonChrome::Options{
        .socket = c.path,
        .attempts = 0,
        .enabled =
            [&] {
                ++asking;
                return true;
            },
        .openChrome = [&] { ++c.launches; },
        .clock = &c.clock,
        .connect =
            [&](const std::filesystem::path& socketPath) {
                ++c.tries;
                std::unique_lock lock(mutex);
                inside = true;
                changed.notify_all();
                changed.wait(lock, [&] { return release; });
                lock.unlock();
                return ChromeBridge::connect(socketPath);
            },
    });
    c.socket.emplace(c.path);
    test::TaskThread first;
    test::TaskThread second;
    std::shared_ptr<BrowserTab> firstTab;
    std::shared_ptr<BrowserTab> secondTab;
    std::future<void> one =
        first.post([&](std::stop_token stop) { firstTab = c.chrome->tab(stop); });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return inside; });
    }
    std::future<void> two =
        second.post([&](std::stop_token stop) { secondTab = c.chrome->tab(stop); });
    test::waitUntil([&] { return asking == 2; });
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    one.get();
    two.get();
    EXPECT_EQ(c.tries, 1);
    EXPECT_EQ(c.socket->connections(), 1u);
    ASSERT_NE(firstTab, nullptr);
    ASSERT_NE(secondTab, nullptr);
    EXPECT_FALSE(std::dynamic_pointer_cast<FastBrowser>(firstTab)->isClosed());
    EXPECT_FALSE(std::dynamic_pointer_cast<FastBrowser>(secondTab)->isClosed());
}

TEST(PersonChrome, SitesAreThePersonsChromeSites) {
    // The standard defaults of the test program are its own (HOME is a temporary folder).
    const FastBrowse::ChromeSites sites = PersonChrome::standardSites();
    sites.allow("www.Shop.example");
    EXPECT_THAT(sites.list(), testing::Contains("shop.example"));
}

}  // namespace
}  // namespace tovin
