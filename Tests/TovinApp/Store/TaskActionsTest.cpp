#include <gtest/gtest.h>

#include <chrono>

#include "Support/FakeTaskBackend.h"
#include "Support/ManualExecutor.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"

namespace tovin {
namespace {

const Date kActionsLaunch(800'000'000);

TovinTask actionTask(TaskState state, std::string status = "Working") {
    TovinTask task(Uuid::random(), "Book a table", "Dinner", state, std::move(status), {},
                   std::nullopt, {}, kActionsLaunch.adding(5), std::nullopt);
    for (const TaskStep::Status status :
         {TaskStep::Status::done, TaskStep::Status::active, TaskStep::Status::pending}) {
        TaskStep step;
        step.text = "step";
        step.status = status;
        task.steps.push_back(step);
    }
    return task;
}

struct ActionsFixture {
    explicit ActionsFixture(std::vector<TovinTask> tasks) {
        PrototypeStore::Services services;
        services.backend = backend;
        services.main = main;
        services.now = [] { return kActionsLaunch; };
        services.defaults = std::make_shared<MemoryUserDefaults>();
        store = std::make_unique<PrototypeStore>(std::move(tasks), std::vector<Routine>{},
                                                 std::move(services));
    }

    std::vector<Uuid> stopped() {
        store->settleRequests();
        std::vector<Uuid> ids;
        for (const auto& call : backend->calls("stop")) {
            ids.push_back(*call.task);
        }
        return ids;
    }

    std::shared_ptr<FakeTaskBackend> backend = std::make_shared<FakeTaskBackend>();
    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    std::unique_ptr<PrototypeStore> store;
};

TEST(TaskActionsTest, StopEditsTheCopyBeforeTheRequestLeaves) {
    const TovinTask running = actionTask(TaskState::needsYou);
    ActionsFixture fixture({running});
    fixture.store->stop(running.id());
    const TovinTask local = *fixture.store->task(running.id());
    EXPECT_EQ(local.state, TaskState::stopped);
    EXPECT_EQ(local.status, "Stopped");
    EXPECT_FALSE(local.help.has_value());
    EXPECT_EQ(local.steps[0].status, TaskStep::Status::done);
    EXPECT_EQ(local.steps[1].status, TaskStep::Status::failed);
    EXPECT_EQ(local.steps[2].status, TaskStep::Status::failed);
    EXPECT_EQ(fixture.stopped(), std::vector<Uuid>{running.id()});
}

TEST(TaskActionsTest, StopAllStopsEveryUnfinishedTaskIncludingOnesNotListedYet) {
    std::vector<TovinTask> tasks;
    for (const TaskState state : {TaskState::needsYou, TaskState::done, TaskState::running,
                                  TaskState::failed, TaskState::waiting, TaskState::stopped}) {
        tasks.push_back(actionTask(state));
    }
    ActionsFixture fixture(tasks);
    // One task's first snapshot is still gathered, another was just started and has sent none.
    const TovinTask gathered = actionTask(TaskState::running);
    fixture.store->receive(gathered);
    const Uuid justStarted = Uuid::random();
    fixture.store->noteStarted(justStarted);

    fixture.store->stopAll();
    EXPECT_EQ(fixture.stopped(), (std::vector<Uuid>{tasks[0].id(), tasks[2].id(), tasks[4].id(),
                                                    gathered.id(), justStarted}));
    EXPECT_TRUE(fixture.backend->calls("stopAll").empty());
    EXPECT_EQ(fixture.store->task(tasks[1].id())->state, TaskState::done);
}

TEST(TaskActionsTest, DeleteRemovesTheTaskAndALaterSnapshotIsDropped) {
    const TovinTask task = actionTask(TaskState::running);
    ActionsFixture fixture({task});
    TaskMarks marks;
    marks.pin(task.id(), true);
    marks.titles[task.id()] = "Dinner for four";
    fixture.store->setMarks(marks);
    fixture.store->setSelection(SidebarItem::task(task.id()));

    fixture.store->deleteTask(task.id());
    EXPECT_TRUE(fixture.store->tasks().empty());
    EXPECT_EQ(fixture.store->selection(), std::nullopt);
    EXPECT_EQ(fixture.store->marks(), TaskMarks{});
    fixture.store->receive(actionTask(TaskState::stopped));  // another task: still shown
    TovinTask late = task;
    late.status = "Still going";
    fixture.store->receive(late);
    fixture.main->advance(std::chrono::milliseconds(40));
    EXPECT_EQ(fixture.store->tasks().size(), 1u);
    EXPECT_FALSE(fixture.store->task(task.id()).has_value());
    fixture.store->settleRequests();
    EXPECT_EQ(fixture.backend->calls("remove").size(), 1u);
}

}  // namespace
}  // namespace tovin

namespace tovin {
namespace {

TEST(TakeOverTest, OpensOnlyWebAddressesTheBackEndGivesBack) {
    struct Case {
        const char* address;
        bool opened;
    };
    for (const Case& c : {Case{"https://example.com/login", true},
                          Case{"http://localhost:9/", true}, Case{"file:///usr/bin/xterm", false},
                          Case{"file:///usr/share/applications/xterm.desktop", false},
                          Case{"javascript:alert(1)", false}}) {
        auto backend = std::make_shared<FakeTaskBackend>();
        backend->setTakeOverAddress(Url::parse(c.address));
        auto main = std::make_shared<test::ManualExecutor>();
        std::vector<std::string> opened;
        PrototypeStore::Services services;
        services.backend = backend;
        services.main = main;
        services.openAddress = [&](const Url& url) { opened.push_back(url.string()); };
        PrototypeStore store({}, {}, std::move(services));
        const Uuid id = Uuid::random();
        store.takeOver(id);
        store.takeOver(id);
        EXPECT_EQ(store.takenOver(), std::set<Uuid>{id});
        store.settleRequests();
        main->runReady();
        EXPECT_EQ(opened.size(), c.opened ? 2u : 0u) << c.address;
    }
}

TEST(TakeOverTest, HandBackIsSentEvenForATaskNeverTakenOver) {
    auto backend = std::make_shared<FakeTaskBackend>();
    PrototypeStore::Services services;
    services.backend = backend;
    services.main = std::make_shared<test::ManualExecutor>();
    PrototypeStore store({}, {}, std::move(services));
    store.handBack(Uuid::random());
    store.settleRequests();
    EXPECT_EQ(backend->calls("handBack").size(), 1u);
    EXPECT_TRUE(store.takenOver().empty());
}

}  // namespace
}  // namespace tovin
