#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "Support/FakeTaskBackend.h"
#include "Support/ManualExecutor.h"
#include "TovinApp/Services/RoutineClock.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Process/ChildProcess.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

// Sends logind's sleep signal with `sleeping` on the test's private session bus.
void emitPrepareForSleep(bool sleeping) {
    ChildProcess::Options options;
    options.executable = "gdbus";
    options.arguments = {"emit",
                         "--session",
                         "--object-path",
                         "/org/freedesktop/login1",
                         "--signal",
                         "org.freedesktop.login1.Manager.PrepareForSleep",
                         sleeping ? "true" : "false"};
    ChildProcess emitter(std::move(options));
    ASSERT_EQ(emitter.wait().shellStatus(), 0);
}

// Lets the bus deliver for a while.
void pumpEvents(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(RoutineClockIntegrationTest, TheWakeSignalTicksAndTheSleepSignalDoesNot) {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        GTEST_SKIP() << "needs the test services' session bus";
    }
    testing::qtTestApp();
    const Date now(820'000'000);
    auto backend = std::make_shared<FakeTaskBackend>(now);
    auto main = std::make_shared<test::ManualExecutor>();
    PrototypeStore::Services services;
    services.backend = backend;
    services.main = main;
    services.now = [now] { return now; };
    services.defaults = std::make_shared<MemoryUserDefaults>();
    PrototypeStore store({}, {}, std::move(services));
    Date clockNow = now;
    RoutineClock clock(
        store, main, [&clockNow] { return clockNow; }, RoutineScheduler("UTC"));
    clock.install(SleepWatch::Source{.bus = QDBusConnection::sessionBus(), .service = {}});
    ASSERT_TRUE(clock.watchesWake());

    // Asleep for three days: a daily routine falls due meanwhile.
    const Routine routine(Uuid::random(), "Summarise my inbox", Schedule::daily, now.adding(60));
    store.setRoutines({routine});
    clockNow = now.adding(3 * 86'400 + 600);
    emitPrepareForSleep(true);
    pumpEvents(std::chrono::milliseconds(300));
    EXPECT_EQ(store.routines().front().nextRun, routine.nextRun);

    emitPrepareForSleep(false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (store.routines().front().nextRun == routine.nextRun &&
           std::chrono::steady_clock::now() < deadline) {
        pumpEvents(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(store.routines().front().nextRun, now.adding(4 * 86'400 + 60));
    main->runReady();
    store.settleRequests();
    main->runReady();
    EXPECT_EQ(backend->calls("start").size(), 1U);
}

}  // namespace
}  // namespace tovin
