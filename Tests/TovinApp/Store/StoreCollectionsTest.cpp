#include <gtest/gtest.h>

#include <filesystem>

#include "Support/FakeMemoryFacts.h"
#include "Support/ManualExecutor.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Routines/RoutineStore.h"
#include "TovinCore/Settings/TovinSettingsStore.h"
#include "TovinCore/Storage/Database.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"

namespace tovin {
namespace {

Date collectionsAt(const char* iso) {
    return *Date::parseIso8601(iso);
}

TovinTask collectionsTask(TaskState state, std::string request = "Pay the gas bill") {
    return TovinTask(Uuid::random(), std::move(request), "A task", state, "Working", {},
                     std::nullopt, {}, collectionsAt("2027-01-31T12:00:00Z"), std::nullopt);
}

struct CollectionsFixture {
    explicit CollectionsFixture(std::vector<TovinTask> tasks = {},
                                std::shared_ptr<MemoryFacts> memory = nullptr) {
        PrototypeStore::Services services;
        services.main = main;
        services.now = [this] { return now; };
        services.defaults = defaults;
        services.database = database;
        services.memory = std::move(memory);
        services.documents = Url::fromFilePath((folder / "Documents").string());
        services.chooseFolder = [this] { return chosen; };
        std::filesystem::create_directories(folder);
        store = std::make_unique<PrototypeStore>(std::move(tasks), PrototypeStore::sampleRoutines(),
                                                 std::move(services));
    }
    ~CollectionsFixture() {
        store.reset();
        std::filesystem::remove_all(folder);
    }
    // Lets the store's background calls finish and their results reach the main thread.
    void settle() {
        store->settleRequests();
        main->runReady();
    }

    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tovin-collections-" + Uuid::random().string());
    Date now = collectionsAt("2027-01-31T12:00:00Z");
    std::optional<Url> chosen;
    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::shared_ptr<Database> database = Database::inMemory();
    std::unique_ptr<PrototypeStore> store;
};

TEST(StoreCollectionsTest, WriteBackFollowsTheSwitchesAndTheRulesOfEachCollection) {
    CollectionsFixture fixture({collectionsTask(TaskState::done)});
    PrototypeStore& store = *fixture.store;
    // Switches off (as while loading, and always under "demo"): nothing is written.
    const Project blank = store.createProject(" \n ");
    store.addRoutine(store.tasks()[0].id(), Schedule::monthly);
    fixture.settle();
    EXPECT_TRUE(ProjectList::load(fixture.database).projects.empty());
    EXPECT_TRUE(RoutineStore(fixture.database).load().empty());

    EXPECT_EQ(blank.name, "New Project");
    EXPECT_EQ(blank.folder.filePath(),
              (fixture.folder / "Documents" / "Tovin Projects" / "New Project").string());
    EXPECT_TRUE(std::filesystem::is_directory(blank.folder.filePath()));
    // A monthly routine made on 31 January first runs on the last day of February.
    const Routine made = store.routines().back();
    EXPECT_EQ(made.request, "Pay the gas bill");
    EXPECT_EQ(made.nextRun, collectionsAt("2027-02-28T12:00:00Z"));
    EXPECT_EQ(store.selection(), SidebarItem::routine(made.id()));

    // Switches on: an unchanged project list writes nothing, an unchanged routine list is
    // written again.
    store.setSavesProjects(true);
    store.setSavesRoutines(true);
    store.setProjects(store.projects());
    store.setRoutines(store.routines());
    fixture.settle();
    EXPECT_TRUE(ProjectList::load(fixture.database).projects.empty());
    EXPECT_EQ(RoutineStore(fixture.database).load(), store.routines());

    // Changes are written: a project, a mark, a deleted routine.
    store.createProject("Taxes");
    store.setPinned(store.tasks()[0].id(), true);
    store.deleteRoutine(made.id());
    fixture.settle();
    EXPECT_EQ(ProjectList::load(fixture.database), store.projects());
    EXPECT_EQ(TaskMarks::load(fixture.database), store.marks());
    EXPECT_EQ(RoutineStore(fixture.database).load(), store.routines());
    EXPECT_FALSE(store.selection());

    // Deleting the selected project clears the selection and unties its specialists.
    const Project taxes = store.projects().projects.back();
    Specialist scout;
    scout.id = Uuid::random();
    scout.name = "Scout";
    scout.projectID = taxes.id;
    store.addSpecialist(scout);
    store.setSelection(SidebarItem::project(taxes.id));
    store.deleteProject(taxes.id);
    EXPECT_FALSE(store.selection());
    EXPECT_FALSE(store.specialists().specialist(scout.id).projectID);
    EXPECT_EQ(SpecialistList::load(fixture.database), store.specialists());
}

TEST(StoreCollectionsTest, ProjectFromFolderReusesTheProjectOfThatFolder) {
    CollectionsFixture fixture;
    PrototypeStore& store = *fixture.store;
    const Project taxes = store.createProject("Taxes");
    EXPECT_FALSE(store.projectFromFolder());  // cancelled

    fixture.chosen = Url::fromFilePath(taxes.folder.filePath() + "/");
    EXPECT_EQ(store.projectFromFolder(), taxes);
    EXPECT_EQ(store.projects().projects.size(), 1u);

    fixture.chosen = Url::fromFilePath((fixture.folder / "Receipts").string());
    const std::optional<Project> receipts = store.projectFromFolder();
    ASSERT_TRUE(receipts);
    EXPECT_EQ(receipts->name, "Receipts");
    EXPECT_EQ(receipts->folder, *fixture.chosen);
    EXPECT_EQ(store.projects().projects.size(), 2u);
}

TEST(StoreCollectionsTest, TakingAPermissionStopsThatSpecialistsUnfinishedTasksOnly) {
    std::vector<TovinTask> tasks{
        collectionsTask(TaskState::running), collectionsTask(TaskState::waiting),
        collectionsTask(TaskState::done), collectionsTask(TaskState::needsYou),
        collectionsTask(TaskState::running)};
    CollectionsFixture fixture(tasks);
    PrototypeStore& store = *fixture.store;
    Specialist scout;
    scout.id = Uuid::random();
    scout.name = "Scout";
    store.addSpecialist(scout);
    SpecialistList list = store.specialists();
    for (int i = 0; i < 3; ++i) {
        list.assign(tasks[static_cast<std::size_t>(i)].id(), scout.id);
    }
    store.setSpecialists(list);  // tasks 3 and 4 work with the default specialist
    store.setNextSpecialist(scout.id);

    Specialist renamed = store.specialists().specialist(scout.id);
    renamed.name = "Scout Two";
    store.updateSpecialist(renamed);
    EXPECT_EQ(store.task(tasks[0].id())->state, TaskState::running);

    Specialist noFiles = store.specialists().specialist(scout.id);
    noFiles.permissions.files = false;
    store.updateSpecialist(noFiles);
    std::vector<TaskState> states;
    for (const TovinTask& task : tasks) {
        states.push_back(store.task(task.id())->state);
    }
    EXPECT_EQ(states,
              (std::vector<TaskState>{TaskState::stopped, TaskState::stopped, TaskState::done,
                                      TaskState::needsYou, TaskState::running}));

    const SpecialistList before = store.specialists();
    store.deleteSpecialist(Specialist::tovinID());
    EXPECT_EQ(store.specialists(), before);
    store.deleteSpecialist(scout.id);
    EXPECT_FALSE(store.nextSpecialist());
    EXPECT_EQ(store.specialists().specialistOf(tasks[0].id()).id, Specialist::tovinID());
}

TEST(StoreCollectionsTest, SettingsAreWrittenOnceAMomentAfterTheLastChange) {
    CollectionsFixture fixture;
    PrototypeStore& store = *fixture.store;
    int writes = 0;
    const auto watching = fixture.defaults->observe(
        [&](const std::string& key) { writes += key == TovinSettingsStore::key ? 1 : 0; });
    int told = 0;
    const auto token = store.observe(PrototypeStore::Field::settings, [&] { ++told; });
    store.setSavesSettings(true);

    store.saveSettingsNow();              // nothing pending
    store.setSettings(store.settings());  // equal: neither told nor saved
    fixture.main->advance(std::chrono::seconds(1));
    EXPECT_EQ(told, 0);
    EXPECT_EQ(writes, 0);

    for (int i = 0; i < 5; ++i) {
        TovinSettings settings = store.settings();
        settings.spokenReplies = i % 2 == 0;
        settings.assistant.instructions = "Rule " + std::to_string(i);
        store.setSettings(settings);
        fixture.main->advance(std::chrono::milliseconds(50));
    }
    fixture.main->advance(std::chrono::milliseconds(240));
    EXPECT_EQ(writes, 0);
    fixture.main->advance(std::chrono::milliseconds(20));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(TovinSettingsStore::load(*fixture.defaults)->assistant.instructions, "Rule 4");
    fixture.main->advance(std::chrono::seconds(1));
    EXPECT_EQ(writes, 1);

    // At quit a change of the last moment is written at once, and only once.
    TovinSettings last = store.settings();
    last.assistant.instructions = "Last";
    store.setSettings(last);
    store.saveSettingsNow();
    EXPECT_EQ(writes, 2);
    fixture.main->advance(std::chrono::seconds(1));
    EXPECT_EQ(writes, 2);
}

TEST(StoreCollectionsTest, MemoriesMirrorTheServiceAndFollowItWhenAWriteFails) {
    auto memory = std::make_shared<FakeMemoryFacts>();
    CollectionsFixture fixture({}, memory);
    PrototypeStore& store = *fixture.store;
    store.loadMemories();
    fixture.settle();
    EXPECT_TRUE(store.memories().empty());

    store.remember(" \n ");
    fixture.settle();
    EXPECT_TRUE(memory->items().empty());
    store.remember("Lives in Rome");
    store.remember("  Prefers trains  ");
    fixture.settle();
    ASSERT_EQ(store.memories().size(), 2u);
    EXPECT_EQ(store.memories()[0].text, "Prefers trains");
    EXPECT_EQ(memory->items().size(), 2u);

    // Edited to blank: forgotten, here and in the service.
    MemoryItem blank = store.memories()[1];
    blank.text = "  ";
    std::vector<MemoryItem> edited = store.memories();
    edited[1] = blank;
    store.setMemories(edited);
    store.saveMemory(blank);
    fixture.settle();
    ASSERT_EQ(store.memories().size(), 1u);
    EXPECT_EQ(memory->items().size(), 1u);

    // A failed write: the list shows what the service holds.
    memory->failNext(1);
    store.remember("Has a cat");
    EXPECT_EQ(store.memories().size(), 2u);
    fixture.settle();
    EXPECT_EQ(store.memories(), memory->items());
    EXPECT_EQ(store.memories().size(), 1u);
}

TEST(StoreCollectionsTest, MemoriesAreRetriedForHalfAMinuteWhileTheServiceIsNotReady) {
    auto memory = std::make_shared<FakeMemoryFacts>();
    memory->setItems({MemoryItem{Uuid::random(), "Lives in Rome", MemoryItem::Source::you,
                                 collectionsAt("2027-01-01T00:00:00Z")}});
    CollectionsFixture fixture({}, memory);
    memory->failNext(50);  // ready after 25 s
    fixture.store->loadMemories();
    for (int i = 0; i < 80 && fixture.store->memories().empty(); ++i) {
        fixture.settle();
        fixture.main->advance(PrototypeStore::memoryRetry);
    }
    EXPECT_EQ(memory->factsCalls(), 51);
    EXPECT_EQ(fixture.store->memories().size(), 1u);

    // Never ready: every attempt of the window is made, then the list stays empty.
    auto dead = std::make_shared<FakeMemoryFacts>();
    CollectionsFixture deadFixture({}, dead);
    dead->failNext(1000);
    deadFixture.store->loadMemories();
    for (int i = 0; i < 100; ++i) {
        deadFixture.settle();
        deadFixture.main->advance(PrototypeStore::memoryRetry);
    }
    EXPECT_EQ(dead->factsCalls(), PrototypeStore::memoryAttempts);
    EXPECT_TRUE(deadFixture.store->memories().empty());
}

TEST(StoreCollectionsTest, TheLaunchRecordDescribesTheComputerAndTheAssistant) {
    PrototypeStore::Services services;
    services.hardware = ComputerHardware("Intel(R) Core(TM) Ultra 7 155H", 48);
    services.osRelease = [] {
        return std::string("NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
    };
    std::vector<std::pair<std::string, UsageCounts::Properties>> recorded;
    services.recordUsage = [&](const std::string& name, const UsageCounts::Properties& props) {
        recorded.emplace_back(name, props);
    };
    services.defaults = std::make_shared<MemoryUserDefaults>();
    PrototypeStore store({}, {}, std::move(services));
    store.recordLaunch();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].first, "launch");
    const UsageCounts::Properties& props = recorded[0].second;
    EXPECT_EQ(props.size(), 7u);
    EXPECT_EQ(props.at("macos"), UsageCounts::Value::word("12"));
    EXPECT_EQ(props.at("chip"), UsageCounts::Value::word("Intel Core Ultra 7 155H"));
    EXPECT_EQ(props.at("memory_gb"), UsageCounts::Value::int_(48));
    EXPECT_EQ(props.at("search"), UsageCounts::Value::word("parallel"));
    // The service knows the assistant on this computer by the name it always had.
    TovinSettings settings = store.settings();
    settings.assistant.setMode(AssistantMode::onThisComputer);
    store.setSettings(settings);
    store.recordLaunch();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[1].second.at("thinks"), UsageCounts::Value::word("onThisMac"));

    const struct {
        const char* release;
        const char* version;
    } cases[] = {{"VERSION_ID=\"24.04\"", "24.04"},
                 {"ID=x\nVERSION_ID=3.19.1\n", "3.19"},
                 {"VERSION_ID='12'", "12"},
                 {"NAME=rolling", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(PrototypeStore::systemVersion(c.release), c.version) << c.release;
    }
}

}  // namespace
}  // namespace tovin
