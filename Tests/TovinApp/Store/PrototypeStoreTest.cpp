#include "TovinApp/Store/PrototypeStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "Support/FakeTaskBackend.h"
#include "Support/ManualExecutor.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"

namespace tovin {
namespace {

using std::chrono::milliseconds;

const Date kLaunch(800'000'000);

TovinTask storeTask(const Uuid& id, std::string status, TaskState state = TaskState::running,
                    Date created = kLaunch.adding(10)) {
    return TovinTask(id, "Rename the photos", "Photos", state, std::move(status), {}, std::nullopt,
                     {}, created, std::nullopt);
}

void speakReplies(PrototypeStore& store) {
    TovinSettings settings = store.settings();
    settings.spokenReplies = true;
    store.setSettings(settings);
}

struct StoreFixture {
    // With `readsBack`, the store reads tasks back from `stored` (as the back end's journal).
    explicit StoreFixture(std::vector<TovinTask> tasks = {},
                          std::shared_ptr<TaskBackend> backend = nullptr, bool readsBack = false) {
        PrototypeStore::Services services;
        if (readsBack) {
            services.readTask = [this](const Uuid& id) -> std::optional<TovinTask> {
                ++reads;
                const auto found = stored.find(id);
                return found != stored.end() ? std::optional(found->second) : std::nullopt;
            };
        }
        services.backend = std::move(backend);
        services.main = main;
        services.now = [] { return kLaunch; };
        services.defaults = std::make_shared<MemoryUserDefaults>();
        services.recordUsage = [this](const std::string& name,
                                      const UsageCounts::Properties& props) {
            recorded.push_back(name);
            labels.push_back(props);
        };
        services.say = [this](const std::string& sentence) { said.push_back(sentence); };
        services.removeOrphans = [this](std::set<Uuid> keeping) { removals.push_back(keeping); };
        store = std::make_unique<PrototypeStore>(std::move(tasks), std::vector<Routine>{},
                                                 std::move(services));
        tasksToken = store->observe(PrototypeStore::Field::tasks, [this] { ++tasksTold; });
        liveToken = store->observe(PrototypeStore::Field::live, [this] { ++liveTold; });
    }

    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    std::unique_ptr<PrototypeStore> store;
    std::vector<std::string> recorded;
    std::vector<UsageCounts::Properties> labels;
    std::vector<std::string> said;
    std::vector<std::set<Uuid>> removals;
    PrototypeStore::Token tasksToken;
    PrototypeStore::Token liveToken;
    int tasksTold = 0;
    int liveTold = 0;
    std::map<Uuid, TovinTask> stored;
    int reads = 0;
};

// An ended task nobody shows keeps only its entry in the store once the tasks next change; it is
// read back whole when it is asked for, held while it is shown, and edits apply to the whole.
TEST(PrototypeStoreStreamTest, AnEndedTaskNobodyShowsIsLetGoOfAndReadsBackWhole) {
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    StoreFixture fixture({}, nullptr, true);
    PrototypeStore& store = *fixture.store;
    store.receive(storeTask(a, "Working"));
    fixture.main->advance(milliseconds(40));
    EXPECT_EQ(store.selection(), SidebarItem::task(a));

    TovinTask done = storeTask(a, "Renamed 40 photos. They are in your folder.", TaskState::done);
    TaskStep step;
    step.id = Uuid::random();
    step.text = "Renamed the photos";
    step.status = TaskStep::Status::done;
    step.date = kLaunch.adding(20);
    done.steps = {step};
    done.results = {TaskResult{Uuid::random(), TaskResult::Kind::folder, "Photos",
                               Url::fromFilePath("/tmp/photos")}};
    fixture.stored.insert_or_assign(a, done);
    store.receive(done);
    fixture.main->advance(milliseconds(40));
    // Shown: held whole.
    EXPECT_TRUE(store.holdsWhole(a));

    // Another task starts and is shown; at the next change the ended one is let go of.
    store.receive(storeTask(b, "Working"));
    fixture.main->advance(milliseconds(40));
    EXPECT_EQ(store.selection(), SidebarItem::task(b));
    const int told = fixture.tasksTold;
    store.receive(storeTask(b, "Still working"));
    fixture.main->advance(milliseconds(40));
    EXPECT_GT(fixture.tasksTold, told);
    EXPECT_FALSE(store.holdsWhole(a));
    EXPECT_TRUE(store.holdsWhole(b));
    ASSERT_NE(store.entry(a), nullptr);
    EXPECT_EQ(*store.entry(a), TaskEntry(done));
    EXPECT_EQ(store.entry(a)->latest, step.date);
    EXPECT_EQ(fixture.reads, 0);

    // Read back whole when asked for, and held while it is shown.
    EXPECT_EQ(store.task(a), done);
    store.setSelection(SidebarItem::task(a));
    ASSERT_NE(store.storedTask(a), nullptr);
    EXPECT_EQ(*store.storedTask(a), done);
    store.receive(storeTask(b, "Working on"));
    fixture.main->advance(milliseconds(40));
    EXPECT_TRUE(store.holdsWhole(a));

    // A new title is kept over the stored one, read back or not.
    store.rename(a, "Holiday photos");
    EXPECT_EQ(store.entry(a)->title, "Holiday photos");
    store.setSelection(SidebarItem::task(b));
    store.receive(storeTask(b, "Working still"));
    fixture.main->advance(milliseconds(40));
    EXPECT_FALSE(store.holdsWhole(a));
    EXPECT_EQ(store.task(a)->title, "Holiday photos");
    EXPECT_EQ(store.task(a)->steps, done.steps);

    // A task the store does not list is never read.
    const int reads = fixture.reads;
    EXPECT_EQ(store.storedTask(Uuid::random()), nullptr);
    EXPECT_EQ(fixture.reads, reads);
    store.deleteTask(a);
    EXPECT_EQ(store.entry(a), nullptr);
    EXPECT_EQ(store.task(a), std::nullopt);
}

TEST(PrototypeStoreStreamTest, LiveTextIsAppliedAtOnceAndEverythingElseGathered) {
    const Uuid a = Uuid::random();
    StoreFixture fixture({storeTask(a, "Working")});

    TovinTask writing = storeTask(a, "Working");
    writing.draft = "Renaming the fi";
    fixture.store->receive(writing);
    EXPECT_EQ(fixture.store->live().at(a).draft, "Renaming the fi");
    EXPECT_EQ(fixture.liveTold, 1);
    EXPECT_EQ(fixture.tasksTold, 0);
    EXPECT_EQ(fixture.main->delayedCount(), 0u);

    // Three status changes within the 40 ms become one replacement, with the last.
    for (const char* status : {"Reading", "Sorting", "Renaming"}) {
        fixture.store->receive(storeTask(a, status));
        fixture.main->advance(milliseconds(10));
    }
    EXPECT_EQ(fixture.store->tasks().front().status, "Working");
    fixture.main->advance(milliseconds(10));
    EXPECT_EQ(fixture.tasksTold, 1);
    EXPECT_EQ(fixture.store->tasks().front().status, "Renaming");
    EXPECT_FALSE(fixture.store->storedTask(a)->draft.has_value());
    EXPECT_TRUE(fixture.store->live().empty());
}

TEST(PrototypeStoreStreamTest, GatheredTasksAreAppliedInTheOrderTheyFirstArrived) {
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    StoreFixture fixture;
    fixture.store->receive(storeTask(a, "First"));
    fixture.store->receive(storeTask(b, "Only"));
    fixture.store->receive(storeTask(a, "Second"));
    fixture.main->advance(milliseconds(40));
    ASSERT_EQ(fixture.store->tasks().size(), 2u);
    EXPECT_EQ(fixture.store->tasks()[0].id(), a);
    EXPECT_EQ(fixture.store->tasks()[0].status, "Second");
    EXPECT_EQ(fixture.store->tasks()[1].id(), b);
    // Both were created after launch; the later one is the selection.
    EXPECT_EQ(fixture.store->selectedTaskID(), b);
}

TEST(PrototypeStoreStreamTest, ACustomTitleSurvivesEverySnapshot) {
    const Uuid a = Uuid::random();
    StoreFixture fixture;
    TaskMarks marks;
    marks.titles[a] = "Holiday photos";
    fixture.store->setMarks(marks);
    fixture.store->receive(storeTask(a, "Working"));
    fixture.main->advance(milliseconds(40));
    TovinTask writing = storeTask(a, "Working");
    writing.draft = "Renaming";
    fixture.store->receive(writing);
    // The stored copy carries the custom title, so even a draft-only snapshot is gathered.
    EXPECT_EQ(fixture.main->delayedCount(), 1u);
    fixture.main->advance(milliseconds(40));
    EXPECT_EQ(fixture.store->tasks().front().title, "Holiday photos");
    EXPECT_EQ(fixture.store->live().at(a).draft, "Renaming");
}

TEST(PrototypeStoreStreamTest, OnlyTasksCreatedAfterLaunchAreSelected) {
    const Uuid journal = Uuid::random();
    StoreFixture fixture;
    fixture.store->receive(storeTask(journal, "Done.", TaskState::done, kLaunch.adding(-60)));
    fixture.main->advance(milliseconds(40));
    EXPECT_EQ(fixture.store->tasks().size(), 1u);
    EXPECT_EQ(fixture.store->selection(), std::nullopt);
    // A first appearance is no end, whatever its state.
    EXPECT_TRUE(fixture.recorded.empty());
    EXPECT_TRUE(fixture.said.empty());
}

TEST(PrototypeStoreStreamTest, AnEndRecordsOnceAndADoneTaskSaysItsFirstSentence) {
    const Uuid a = Uuid::random();
    StoreFixture fixture({storeTask(a, "Working")});
    speakReplies(*fixture.store);
    fixture.store->receive(storeTask(a, "Done. 14 files renamed.", TaskState::done));
    fixture.main->advance(milliseconds(40));
    fixture.store->receive(storeTask(a, "Done. 14 files renamed. Nice.", TaskState::done));
    fixture.main->advance(milliseconds(40));
    EXPECT_EQ(fixture.recorded, std::vector<std::string>{"task"});
    EXPECT_EQ(fixture.labels[0].at("specialist"), UsageCounts::Value::word("tovin"));
    EXPECT_EQ(fixture.labels[0].at("search"), UsageCounts::Value::word("parallel"));
    EXPECT_EQ(fixture.said, std::vector<std::string>{"Done."});

    // Failing records but says nothing.
    const Uuid b = Uuid::random();
    StoreFixture failing({storeTask(b, "Working")});
    speakReplies(*failing.store);
    failing.store->receive(storeTask(b, "Could not finish.", TaskState::failed));
    failing.main->advance(milliseconds(40));
    EXPECT_EQ(failing.recorded, std::vector<std::string>{"task"});
    EXPECT_TRUE(failing.said.empty());
}

TEST(PrototypeStoreStreamTest, DoneSentence) {
    struct Case {
        const char* status;
        const char* said;
    };
    for (const Case& c : {Case{"Done. 14 files renamed.", "Done."}, Case{"All set", "All set."},
                          Case{"Saved 2.5 GB. Done.", "Saved 2."}, Case{"...", "..."}, Case{"", ""},
                          Case{". Finished.", " Finished."}}) {
        EXPECT_EQ(doneSentence(c.status), c.said) << c.status;
    }
}

TEST(PrototypeStoreRestoreTest, KeepsStreamedCopiesAndSkipsDeletedTasks) {
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    const Uuid gone = Uuid::random();
    auto backend = std::make_shared<FakeTaskBackend>();
    StoreFixture fixture({storeTask(b, "Streamed")}, backend);
    fixture.store->setRestoring(true);
    fixture.store->deleteTask(gone);
    fixture.store->restore({storeTask(a, "From the journal", TaskState::done, kLaunch.adding(-60)),
                            storeTask(b, "Older copy"), storeTask(gone, "Deleted")});
    ASSERT_EQ(fixture.store->tasks().size(), 2u);
    EXPECT_EQ(fixture.store->tasks()[0].status, "Streamed");
    EXPECT_EQ(fixture.store->tasks()[1].id(), a);
    EXPECT_FALSE(fixture.store->restoring());
    EXPECT_EQ(fixture.removals, (std::vector<std::set<Uuid>>{{a, b}}));
}

TEST(PrototypeStoreRestoreTest, TasksOnTheirWayKeepTheirFilesAndAPartialJournalRemovesNothing) {
    const Uuid kept = Uuid::random();
    const Uuid gathered = Uuid::random();
    const Uuid started = Uuid::random();
    auto backend = std::make_shared<FakeTaskBackend>();
    StoreFixture fixture({}, backend);
    fixture.store->receive(storeTask(gathered, "Working"));
    fixture.store->noteStarted(started);
    fixture.store->restore({storeTask(kept, "Done.", TaskState::done, kLaunch.adding(-60))});
    EXPECT_EQ(fixture.removals, (std::vector<std::set<Uuid>>{{kept, gathered, started}}));

    StoreFixture partial({}, backend);
    partial.store->restore({storeTask(kept, "Done.", TaskState::done, kLaunch.adding(-60))},
                           /*readWhole=*/false);
    EXPECT_TRUE(partial.removals.empty());

    // Without a back end nothing is removed.
    StoreFixture sample;
    sample.store->restore({storeTask(kept, "Done.", TaskState::done, kLaunch.adding(-60))});
    EXPECT_TRUE(sample.removals.empty());
}

TEST(PrototypeStoreStreamTest, SnapshotsOfADeletedTaskAreDropped) {
    const Uuid a = Uuid::random();
    StoreFixture fixture;
    fixture.store->receive(storeTask(a, "Working"));
    fixture.store->deleteTask(a);
    fixture.store->receive(storeTask(a, "Still working"));
    fixture.main->advance(milliseconds(40));
    EXPECT_TRUE(fixture.store->tasks().empty());
}

TEST(PrototypeStoreStreamTest, TheListenerPostsEachSnapshotToTheMainThread) {
    auto backend = std::make_shared<FakeTaskBackend>(kLaunch.adding(5));
    StoreFixture fixture({}, backend);
    const Uuid id = backend->start("Rename the photos", {}, std::nullopt);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fixture.main->runReady() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    fixture.main->advance(milliseconds(40));
    ASSERT_EQ(fixture.store->tasks().size(), 1u);
    EXPECT_EQ(fixture.store->tasks().front().id(), id);
    EXPECT_EQ(fixture.store->selectedTaskID(), id);
    // The store goes away with its listener stopped; a later snapshot reaches nothing.
    fixture.store.reset();
    backend->stop(id);
    fixture.main->runReady();
}

}  // namespace
}  // namespace tovin
