#include <gtest/gtest.h>

#include <chrono>

#include "Support/FakeTaskBackend.h"
#include "Support/ManualExecutor.h"
#include "TovinApp/Services/RoutineClock.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"

namespace tovin {
namespace {

const Date kClockNow(820'000'000);
constexpr double kDay = 86'400;

// A store over a fake back end with the given routines, a clock on a manual executor, and a
// count of the store's routine announcements.
struct ClockFixture {
    explicit ClockFixture(std::vector<Routine> routines) {
        PrototypeStore::Services services;
        services.backend = backend;
        services.main = main;
        services.now = [this] { return now; };
        services.defaults = std::make_shared<MemoryUserDefaults>();
        store = std::make_unique<PrototypeStore>(std::vector<TovinTask>{}, std::move(routines),
                                                 std::move(services));
        watching = store->observe(PrototypeStore::Field::routines, [this] { ++announced; });
        clock = std::make_unique<RoutineClock>(
            *store, main, [this] { return now; }, RoutineScheduler("UTC"));
    }

    std::vector<std::string> startedRequests() {
        main->runReady();
        store->settleRequests();
        main->runReady();
        std::vector<std::string> requests;
        for (const FakeTaskBackend::Call& call : backend->calls("start")) {
            requests.push_back(call.texts.empty() ? std::string() : call.texts.front());
        }
        return requests;
    }

    Date nextRunOf(const Uuid& id) const {
        for (const Routine& routine : store->routines()) {
            if (routine.id() == id) {
                return routine.nextRun;
            }
        }
        return Date();
    }

    Date now = kClockNow;
    std::shared_ptr<FakeTaskBackend> backend = std::make_shared<FakeTaskBackend>(kClockNow);
    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    std::unique_ptr<PrototypeStore> store;
    PrototypeStore::Token watching;
    int announced = 0;
    std::unique_ptr<RoutineClock> clock;
};

Routine daily(std::string request, Date nextRun) {
    return Routine(Uuid::random(), std::move(request), Schedule::daily, nextRun);
}

TEST(RoutineClockTest, StartsDueRoutinesInStoreOrderOnceEachAndMovesThemOn) {
    const Routine exact = daily("Water the plants", kClockNow);
    const Routine later = daily("Read the news", kClockNow.adding(30));
    const Routine earlier = daily("Sort the mail", kClockNow.adding(-5));
    ClockFixture fixture({exact, later, earlier});

    fixture.clock->tick(kClockNow);
    fixture.clock->tick(kClockNow);  // moved on: not due again

    EXPECT_EQ(fixture.startedRequests(),
              (std::vector<std::string>{"Water the plants", "Sort the mail"}));
    EXPECT_EQ(fixture.nextRunOf(exact.id()), kClockNow.adding(kDay));
    EXPECT_EQ(fixture.nextRunOf(earlier.id()), kClockNow.adding(kDay - 5));
    EXPECT_EQ(fixture.nextRunOf(later.id()), later.nextRun);
}

TEST(RoutineClockTest, NothingDueStartsAndWritesNothing) {
    ClockFixture fixture({daily("Read the news", kClockNow.adding(1))});
    fixture.clock->tick(kClockNow);
    EXPECT_TRUE(fixture.startedRequests().empty());
    EXPECT_EQ(fixture.announced, 0);
}

TEST(RoutineClockTest, ARoutineDaysOverdueStartsOnceAndMovesToTheNextDailyTime) {
    // Due at 07:00 three days ago; the tick comes at 09:30 today.
    const Date seven = kClockNow.adding(-3 * kDay);
    const Routine overdue = daily("Summarise my inbox", seven);
    ClockFixture fixture({overdue});
    const Date wake = kClockNow.adding(2.5 * 3600);
    fixture.clock->tick(wake);
    EXPECT_EQ(fixture.startedRequests(), std::vector<std::string>{"Summarise my inbox"});
    EXPECT_EQ(fixture.nextRunOf(overdue.id()), kClockNow.adding(kDay));
}

TEST(RoutineClockTest, InstallTicksAtOnceAndThenEveryMinute) {
    const Routine first = daily("Water the plants", kClockNow);
    const Routine second = daily("Read the news", kClockNow.adding(90));
    ClockFixture fixture({first, second});

    fixture.clock->install(SleepWatch::Source{.bus = QDBusConnection(QString()), .service = {}});
    EXPECT_EQ(fixture.startedRequests(), std::vector<std::string>{"Water the plants"});

    fixture.now = kClockNow.adding(60);
    fixture.main->advance(RoutineClock::interval);
    EXPECT_EQ(fixture.startedRequests().size(), 1U);

    fixture.now = kClockNow.adding(120);
    fixture.main->advance(RoutineClock::interval);
    EXPECT_EQ(fixture.startedRequests(),
              (std::vector<std::string>{"Water the plants", "Read the news"}));

    // Once the clock is gone its timer does nothing.
    fixture.clock.reset();
    fixture.now = kClockNow.adding(2 * kDay);
    fixture.main->advance(RoutineClock::interval);
    EXPECT_EQ(fixture.startedRequests().size(), 2U);
}

}  // namespace
}  // namespace tovin
