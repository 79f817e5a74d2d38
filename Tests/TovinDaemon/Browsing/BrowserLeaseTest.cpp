#include "TovinDaemon/Browsing/BrowserLease.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Support/FakeAgentComputer.h"
#include "Support/RecordingTaskHooks.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Task/TaskEvent.h"
#include "TovinDaemon/Browsing/LeasedComputer.h"
#include "TovinDaemon/Browsing/TaskThread.h"
#include "TovinPlatform/Concurrency/Cancelled.h"

namespace tovin {
namespace {

// One task's acquire on a thread of its own: it either returns at once or queues and calls
// `onWait`, and `start` returns once one of the two has happened.
class LeaseCall {
  public:
    LeaseCall(BrowserLease& lease, Uuid task) : lease_(lease), task_(task) {}

    void start() {
        thread_ = std::jthread([this](std::stop_token stop) {
            std::string outcome;
            try {
                lease_.acquire(
                    task_, [this] { mark(true, false); }, stop);
                outcome = lease_.holds(task_) ? "held" : "sent away";
            } catch (const Cancelled&) {
                outcome = "cancelled";
            }
            {
                std::lock_guard lock(mutex_);
                outcome_ = outcome;
            }
            mark(false, true);
        });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waits_ > 0 || returned_; });
    }
    void stop() { thread_.request_stop(); }
    void join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    bool returned() const {
        std::lock_guard lock(mutex_);
        return returned_;
    }
    int waits() const {
        std::lock_guard lock(mutex_);
        return waits_;
    }
    std::string outcome() const {
        std::lock_guard lock(mutex_);
        return outcome_;
    }

  private:
    void mark(bool waited, bool returned) {
        std::lock_guard lock(mutex_);
        waits_ += waited ? 1 : 0;
        returned_ = returned_ || returned;
        changed_.notify_all();
    }

    BrowserLease& lease_;
    Uuid task_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int waits_ = 0;
    bool returned_ = false;
    std::string outcome_;
    std::jthread thread_;
};

// Steps: "+A" A acquires, "-A" A releases, "!A" A's last acquire is stopped. After each step the
// state reads "<holder or ->|<tasks whose acquire still waits, oldest first>". "0" is the all-zero
// id; in the outcomes "A:held" means A's last acquire returned holding the lease.
struct LeaseCase {
    std::string name;
    std::vector<std::pair<std::string, std::string>> steps;
    std::string outcomes;  // per task with an acquire: "A:held/0" = outcome/onWait calls
};

TEST(BrowserLease, ServesWaitersInOrderAndEndsWaitsAsReleased) {
    const std::vector<LeaseCase> cases{
        {"A holds, B then C wait; releases serve B, then C",
         {{"+A", "A|"}, {"+B", "A|B"}, {"+C", "A|BC"}, {"-A", "B|C"}, {"-B", "C|"}},
         "A:held/0 B:held/1 C:held/1"},
        {"releasing a waiter wakes it without the lease",
         {{"+A", "A|"}, {"+B", "A|B"}, {"+C", "A|BC"}, {"-C", "A|B"}, {"-A", "B|"}},
         "A:held/0 B:held/1 C:sent away/1"},
        {"repeated and unknown releases change nothing",
         {{"+A", "A|"},
          {"+B", "A|B"},
          {"-D", "A|B"},
          {"-A", "B|"},
          {"-A", "B|"},
          {"-B", "-|"},
          {"-B", "-|"},
          {"+C", "C|"}},
         "A:held/0 B:held/1 C:held/0"},
        {"the holder asks again", {{"+A", "A|"}, {"+A", "A|"}}, "A:held/0"},
        {"outside any task all share one place",
         {{"+0", "0|"}, {"+0", "0|"}, {"+A", "0|A"}},
         "0:held/0 A:sent away/1"},
        {"a stopped waiter leaves the queue",
         {{"+A", "A|"}, {"+B", "A|B"}, {"+C", "A|BC"}, {"!B", "A|C"}, {"-A", "C|"}},
         "A:held/0 B:cancelled/1 C:held/1"},
    };
    for (const LeaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserLease lease;
        std::map<char, Uuid> ids{{'0', TaskScope::outside}};
        std::map<char, std::unique_ptr<LeaseCall>> last;
        std::vector<std::unique_ptr<LeaseCall>> all;
        auto id = [&](char task) {
            if (!ids.contains(task)) {
                ids[task] = Uuid::random();
            }
            return ids[task];
        };
        for (const auto& [step, expected] : c.steps) {
            SCOPED_TRACE(step);
            const char task = step[1];
            if (step[0] == '+') {
                auto call = std::make_unique<LeaseCall>(lease, id(task));
                call->start();
                if (last.contains(task)) {
                    all.push_back(std::move(last[task]));
                }
                last[task] = std::move(call);
            } else if (step[0] == '-') {
                lease.release(id(task));
            } else {
                last[task]->stop();
                last[task]->join();
            }
            // Calls that are no longer queued end promptly; wait for them before reading.
            std::string queued = expected.substr(expected.find('|') + 1);
            for (auto& [name, call] : last) {
                if (queued.find(name) == std::string::npos) {
                    call->join();
                }
            }
            std::string holder = "-";
            for (const auto& [name, uuid] : ids) {
                if (lease.holds(uuid)) {
                    holder = std::string(1, name);
                }
            }
            std::string waiting;
            for (char name : queued) {
                EXPECT_FALSE(last[name]->returned()) << name;
            }
            for (auto& [name, call] : last) {
                if (!call->returned()) {
                    waiting += name;
                }
            }
            std::sort(waiting.begin(), waiting.end());
            std::string sortedQueue = queued;
            std::sort(sortedQueue.begin(), sortedQueue.end());
            EXPECT_EQ(holder + "|" + waiting,
                      expected.substr(0, expected.find('|')) + "|" + sortedQueue);
            EXPECT_EQ(lease.holder().has_value(), holder != "-");
        }
        std::string outcomes;
        for (auto& [name, call] : last) {
            if (!call->returned()) {
                lease.release(id(name));  // leave no thread behind
            }
            call->join();
            outcomes += std::string(outcomes.empty() ? "" : " ") + name + ":" + call->outcome() +
                        "/" + std::to_string(call->waits());
        }
        EXPECT_EQ(outcomes, c.outcomes);
    }
}

// ---- Leased computer --------------------------------------------------------------------------

ScreenSnapshot leasedShopScreen() {
    ScreenSnapshot screen;
    screen.title = "Shop";
    screen.elements.push_back(ScreenElement("push button", "Buy", 10, 20));
    return screen;
}

TEST(LeasedComputer, BrowserActionsTakeTheLeaseAndTheRestPassStraightThrough) {
    const ActionTarget buy{.role = "push button", .label = "Buy"};
    struct Case {
        ComputerAction action;
        bool usesBrowser;
    };
    const std::vector<Case> cases{
        {ComputerAction::open(*Url::parse("https://shop.example/")), true},
        {ComputerAction::click(buy), true},
        {ComputerAction::type("hello", buy), true},
        {ComputerAction::download(buy, "~/Shared/Task"), true},
        {ComputerAction::fill({}), true},
        {ComputerAction::key("Return"), true},
        {ComputerAction::select(buy, "Large"), true},
        {ComputerAction::scroll(0, 300), true},
        {ComputerAction::file(FileOperation::list("~/Shared/Task")), false},
        {ComputerAction::wait(1), false},
        {ComputerAction::connector(ConnectorCall{.connector = "mail", .tool = "send"}), false},
        {ComputerAction::command(CommandRun{.command = "ls"}), false},
        {ComputerAction::browse(BrowseGoal{.goal = "find a lamp"}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action.caseName()));
        EXPECT_EQ(LeasedComputer::usesBrowser(c.action), c.usesBrowser);
        if (c.usesBrowser) {
            continue;
        }
        // Another task holds the browser: what needs none runs at once for this one.
        auto lease = std::make_shared<BrowserLease>();
        const Uuid other = Uuid::random();
        lease->acquire(other, nullptr, {});
        auto computer = std::make_shared<test::FakeAgentComputer>(leasedShopScreen());
        LeasedComputer leased(computer, lease);
        test::RecordingTaskHooks hooks;
        leased.perform(c.action, {});
        EXPECT_EQ(computer->performed(), std::vector<ComputerAction>{c.action});
        EXPECT_TRUE(lease->holds(other));
        EXPECT_TRUE(hooks.events().empty());
    }
}

TEST(LeasedComputer, ASecondTaskWaitsOnceAndActsAfterTheFirstEnds) {
    auto lease = std::make_shared<BrowserLease>();
    auto computer = std::make_shared<test::FakeAgentComputer>(
        leasedShopScreen(), std::vector<std::string>{"~/Shared/a.txt"});
    LeasedComputer leased(computer, lease);
    const ComputerAction open = ComputerAction::open(*Url::parse("https://shop.example/"));
    const ComputerAction click = ComputerAction::click(ActionTarget{.label = "Buy"});
    test::TaskThread first;
    test::TaskThread second;

    // Before its first browser action a task sees its files and no browser.
    first
        .post([&](std::stop_token stop) {
            EXPECT_EQ(leased.observe(stop).title, "Tovin\u2019s browser is closed");
            leased.perform(open, stop);
            EXPECT_EQ(leased.observe(stop).title, "Shop");
        })
        .get();
    EXPECT_TRUE(first.hooks().events().empty());

    second
        .post([&](std::stop_token stop) {
            const ScreenSnapshot closed = leased.observe(stop);
            EXPECT_EQ(closed.title, "Tovin\u2019s browser is closed");
            ASSERT_EQ(closed.elements.size(), 1u);
            EXPECT_EQ(closed.elements[0].label, "~/Shared/a.txt");
        })
        .get();
    std::future<void> clicked = second.post([&](std::stop_token stop) {
        leased.perform(click, stop);
        EXPECT_EQ(leased.observe(stop).title, "Shop");
    });
    test::waitUntil([&] { return !second.hooks().events().empty(); });
    // Queued behind the first task until the back end releases that task.
    EXPECT_EQ(computer->performed(), std::vector<ComputerAction>{open});
    lease->release(first.id());
    clicked.get();

    const std::vector<TaskEvent> told = second.hooks().events();
    ASSERT_EQ(told.size(), 1u);
    ASSERT_NE(told[0].as<TaskEvent::Status>(), nullptr);
    EXPECT_EQ(told[0].as<TaskEvent::Status>()->text, "Waiting for Tovin\u2019s browser");
    EXPECT_EQ(computer->performed(), (std::vector<ComputerAction>{open, click}));
    EXPECT_TRUE(lease->holds(second.id()));
    // The first task now looks like any task without the browser.
    first
        .post([&](std::stop_token stop) {
            EXPECT_EQ(leased.observe(stop).title, "Tovin\u2019s browser is closed");
        })
        .get();
}

TEST(LeasedComputer, AWaitEndedWithoutTheLeaseActsNotAndAFailureKeepsTheLease) {
    auto lease = std::make_shared<BrowserLease>();
    auto computer = std::make_shared<test::FakeAgentComputer>(leasedShopScreen());
    LeasedComputer leased(computer, lease);
    const ComputerAction click = ComputerAction::click(ActionTarget{.label = "Buy"});

    test::TaskThread first;
    computer->browser().failPerform("no such button");
    EXPECT_THROW(first.post([&](std::stop_token stop) { leased.perform(click, stop); }).get(),
                 test::FakeComputerError);
    EXPECT_TRUE(lease->holds(first.id()));

    for (const bool byRelease : {true, false}) {
        SCOPED_TRACE(byRelease ? "released by the back end" : "stopped");
        test::TaskThread second;
        std::future<void> acted =
            second.post([&](std::stop_token stop) { leased.perform(click, stop); });
        test::waitUntil([&] { return !second.hooks().events().empty(); });
        if (byRelease) {
            lease->release(second.id());
        } else {
            second.stop();
        }
        EXPECT_THROW(acted.get(), Cancelled);
        EXPECT_EQ(computer->performed().size(), 1u);
        EXPECT_TRUE(lease->holds(first.id()));
        EXPECT_FALSE(lease->holds(second.id()));
    }
    // Nothing was left in the queue: the next release frees the lease.
    lease->release(first.id());
    EXPECT_EQ(lease->holder(), std::nullopt);
}

}  // namespace
}  // namespace tovin
