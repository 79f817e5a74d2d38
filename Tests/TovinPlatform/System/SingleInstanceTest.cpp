#include "TovinPlatform/System/SingleInstance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>

#include "Support/TempDir.h"
#include "TovinPlatform/Concurrency/Clock.h"

namespace tovin {
namespace {

// Time that jumps to each deadline at once, and lets the test act on every retry.
class RetryClock final : public Clock {
  public:
    TimePoint now() const override { return now_; }
    bool sleepUntil(TimePoint deadline, std::stop_token) override {
        ++sleeps;
        now_ = std::max(now_, deadline);
        if (onSleep) {
            onSleep(sleeps);
        }
        return true;
    }

    int sleeps = 0;
    std::function<void(int)> onSleep;

  private:
    TimePoint now_{std::chrono::hours(1)};
};

SingleInstance::Places instancePlaces(const std::filesystem::path& root) {
    return {root / "Tovin" / "instance.lock", root / "run" / "instance.socket",
            root / "run" / "instance.lock"};
}

TEST(SingleInstanceTest, ALaterLaunchBringsTheRunningCopyForwardAndGivesWay) {
    test::TempDir root;
    RetryClock clock;
    SingleInstance running(instancePlaces(root.path()), clock);
    ASSERT_FALSE(running.yields());
    EXPECT_EQ(running.acquire(), SingleInstance::Outcome::acquired);  // again: still held
    std::atomic<int> activations = 0;
    running.listen([&] {
        ++activations;
        return true;
    });
    EXPECT_EQ(
        std::filesystem::status(root.path() / "Tovin").permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_all);

    SingleInstance later(instancePlaces(root.path()), clock);
    EXPECT_TRUE(later.yields());
    EXPECT_EQ(activations, 1);
    // The running copy came forward: the launch ends at once, without waiting for the lock.
    EXPECT_EQ(clock.sleeps, 0);
    EXPECT_FALSE(later.holdsLock());
}

// The command bar's switch (a desktop's keyboard shortcut runs it) asks the running copy for the
// bar, not its window.
TEST(SingleInstanceTest, ALaunchForTheCommandBarReachesTheRunningCopysBar) {
    test::TempDir root;
    RetryClock clock;
    SingleInstance running(instancePlaces(root.path()), clock);
    ASSERT_FALSE(running.yields());
    std::atomic<int> activations = 0;
    std::atomic<int> bars = 0;
    running.listen(
        [&] {
            ++activations;
            return true;
        },
        [&] {
            ++bars;
            return true;
        });
    SingleInstance later(instancePlaces(root.path()), clock);
    EXPECT_TRUE(later.yields(SingleInstance::Request::commandBar));
    EXPECT_EQ(bars, 1);
    EXPECT_EQ(activations, 0);
}

TEST(SingleInstanceTest, NoAnswerWaitsForTheLockAndAQuittingCopyLetsTheLaunchGoOn) {
    test::TempDir root;
    RetryClock clock;
    auto running = std::make_unique<SingleInstance>(instancePlaces(root.path()), clock);
    ASSERT_FALSE(running->yields());
    // A copy quitting no longer answers.
    running->listen([] { return true; });
    running->stopListening();

    SingleInstance later(instancePlaces(root.path()), clock);
    EXPECT_TRUE(later.yields());
    // Five seconds for the lock, retrying every tenth of a second.
    EXPECT_EQ(clock.sleeps, 50);

    // The running copy quits during the wait: the next attempt takes the lock.
    clock.sleeps = 0;
    clock.onSleep = [&](int sleeps) {
        if (sleeps == 3) {
            running.reset();
        }
    };
    SingleInstance third(instancePlaces(root.path()), clock);
    EXPECT_FALSE(third.yields());
    EXPECT_TRUE(third.holdsLock());
    EXPECT_EQ(clock.sleeps, 3);
}

// A lock folder that can't be used leaves the runtime folder's lock, which still keeps a second
// copy out: two copies would write one database and one settings file.
TEST(SingleInstanceTest, AnUnusableLockFolderStillKeepsOneCopy) {
    test::TempDir root;
    RetryClock clock;
    SingleInstance::Places places = instancePlaces(root.path());
    std::ofstream(root.path() / "plain") << "x";
    places.lock = root.path() / "plain" / "instance.lock";  // under a file: never a lock

    SingleInstance running(places, clock);
    ASSERT_FALSE(running.yields());
    EXPECT_TRUE(running.holdsLock());
    SingleInstance later(places, clock);
    EXPECT_EQ(later.acquire(), SingleInstance::Outcome::heldElsewhere);
    EXPECT_TRUE(later.yields());
    EXPECT_FALSE(later.holdsLock());
}

TEST(SingleInstanceTest, WithoutAUsableLockFileOnlyARunningCopyEndsTheLaunch) {
    test::TempDir root;
    RetryClock clock;
    SingleInstance::Places blocked = instancePlaces(root.path());
    std::ofstream(root.path() / "plain") << "x";
    blocked.lock = root.path() / "plain" / "instance.lock";
    blocked.runtimeLock.clear();  // and no runtime folder

    SingleInstance alone(blocked, clock);
    EXPECT_EQ(alone.acquire(), SingleInstance::Outcome::unavailable);
    EXPECT_FALSE(alone.yields());

    // A copy that answers on the socket is brought forward, and the launch ends at once.
    SingleInstance::Places elsewhere = blocked;
    elsewhere.runtimeLock = root.path() / "other.lock";
    SingleInstance running(elsewhere, clock);
    ASSERT_FALSE(running.yields());
    running.listen([] { return true; });
    SingleInstance later(blocked, clock);
    EXPECT_TRUE(later.yields());
    EXPECT_EQ(clock.sleeps, 0);
}

}  // namespace
}  // namespace tovin
