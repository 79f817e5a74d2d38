#include "TovinApp/Services/QtMainExecutor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "Support/Deadline.h"

namespace tovin {
namespace {

QCoreApplication& executorTestApp() {
    static int argc = 1;
    static char name[] = "QtMainExecutorTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs the event loop until `done` holds; fails rather than hangs when it never does.
template <class Done>
void runEventsUntil(const Done& done) {
    const Deadline deadline(std::chrono::seconds(10));
    while (!done() && !deadline.token().stop_requested()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_TRUE(done());
}

TEST(QtMainExecutorTest, ClosuresFromAnyThreadRunOnTheMainThreadInOrder) {
    executorTestApp();
    QtMainExecutor executor;
    std::vector<int> ran;
    std::vector<std::thread::id> threads;
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i) {
            executor.post([&, i] {
                ran.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
        }
    });
    poster.join();
    EXPECT_TRUE(ran.empty());  // nothing runs before the loop does
    runEventsUntil([&] { return ran.size() == 3; });
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    for (const auto id : threads) {
        EXPECT_EQ(id, std::this_thread::get_id());
    }
}

TEST(QtMainExecutorTest, ACancelledDelayedClosureNeverRuns) {
    executorTestApp();
    QtMainExecutor executor;
    bool cancelledRan = false;
    bool keptRan = false;
    executor.postAfter(std::chrono::milliseconds(1), [&] { cancelledRan = true; }).cancel();
    executor.postAfter(std::chrono::milliseconds(2), [&] { keptRan = true; });
    runEventsUntil([&] { return keptRan; });
    EXPECT_FALSE(cancelledRan);
}

TEST(QtMainExecutorTest, NothingRunsOnceTheExecutorIsGone) {
    executorTestApp();
    bool ran = false;
    {
        QtMainExecutor executor;
        executor.post([&] { ran = true; });
        executor.postAfter(std::chrono::milliseconds(0), [&] { ran = true; });
    }
    bool marker = false;
    QtMainExecutor later;
    later.postAfter(std::chrono::milliseconds(5), [&] { marker = true; });
    runEventsUntil([&] { return marker; });
    EXPECT_FALSE(ran);
}

// An app that ends with closures still queued that hold the executor: the last of them to go takes
// the executor, whose context still has queued work. The process ends rather than waits for good.
void endAppWithQueuedWorkHoldingTheExecutor() {
    alarm(20);
    int argc = 1;
    char name[] = "QtMainExecutorTest";
    char* argv[] = {name, nullptr};
    {
        QCoreApplication app(argc, argv);
        const MainQueueDrain drain;
        auto executor = std::make_shared<QtMainExecutor>();
        executor->post([held = executor] {});
        executor->post([] {});
        executor.reset();
    }
    std::exit(0);
}

TEST(QtMainExecutorTest, AnAppEndingWithQueuedWorkThatHoldsTheExecutorExits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(endAppWithQueuedWorkHoldingTheExecutor(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tovin
