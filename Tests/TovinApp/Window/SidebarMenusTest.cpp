#include "TovinApp/Window/SidebarMenus.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Support/FakeTaskBackend.h"
#include "Support/ManualExecutor.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"

namespace tovin {
namespace {

const Date kMenusNow = *Date::parseIso8601("2027-03-10T09:00:00Z");

TovinTask menuTask(TaskState state) {
    return TovinTask(Uuid::random(), "Check the gas meter", "Gas meter", state, "Working", {},
                     std::nullopt, {}, kMenusNow, std::nullopt);
}

Project menuProject(std::string name) {
    Project project;
    project.id = Uuid::random();
    project.name = std::move(name);
    project.folder = Url::fromFilePath("/tmp/" + project.name);
    return project;
}

// A store on a fake back end, with what each test puts in it.
struct MenusFixture {
    explicit MenusFixture(std::vector<TovinTask> tasks, std::vector<Routine> routines = {}) {
        PrototypeStore::Services services;
        services.backend = backend;
        services.main = main;
        services.now = [] { return kMenusNow; };
        services.defaults = std::make_shared<MemoryUserDefaults>();
        services.chooseFolder = [this] {
            ++choices;
            return chosen;
        };
        store = std::make_unique<PrototypeStore>(std::move(tasks), std::move(routines),
                                                 std::move(services));
        host.startRename = [this](const Uuid& id) { renaming = id; };
        host.askToDelete = [this](const TovinTask& task) { deleting = task; };
        host.askToRenameProject = [this](const Project& project) { renamingProject = project; };
        host.askToDeleteProject = [this](const Project& project) { deletingProject = project; };
        host.askToDeleteRoutine = [this](const Routine& routine) { deletingRoutine = routine; };
        host.editSpecialist = [this](const Specialist& specialist) { editing = specialist; };
        host.newTask = [this] { store->setSelection(std::nullopt); };
        host.reveal = [this](const std::filesystem::path& folder) { revealed.push_back(folder); };
    }

    void choose(const std::string& title, const MenuItems& items) {
        const MenuItem* item = SidebarMenus::find(items, title);
        ASSERT_NE(item, nullptr) << title;
        ASSERT_TRUE(item->action) << title;
        item->action();
    }

    std::shared_ptr<FakeTaskBackend> backend = std::make_shared<FakeTaskBackend>(kMenusNow);
    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    std::unique_ptr<PrototypeStore> store;
    SidebarMenuHost host;
    std::optional<Url> chosen;
    int choices = 0;
    std::optional<Uuid> renaming;
    std::optional<TovinTask> deleting;
    std::optional<Project> renamingProject;
    std::optional<Project> deletingProject;
    std::optional<Routine> deletingRoutine;
    std::optional<Specialist> editing;
    std::vector<std::filesystem::path> revealed;
};

struct RowMenuCase {
    const char* name;
    TaskState state;
    bool pinned;
    bool archived;
    int projects;  // how many projects exist
    bool inFirst;  // whether the task is in the first one
    std::vector<std::string> titles;
    std::vector<std::string> moveTitles;  // with the projects named P0, P1…
};

void PrintTo(const RowMenuCase& c, std::ostream* out) {
    *out << c.name;
}

class RowMenuTable : public ::testing::TestWithParam<RowMenuCase> {};

TEST_P(RowMenuTable, ItemsFollowStatePinArchiveAndProject) {
    const RowMenuCase& c = GetParam();
    const TovinTask task = menuTask(c.state);
    MenusFixture fixture({task});
    PrototypeStore& store = *fixture.store;
    ProjectList projects;
    for (int i = 0; i < c.projects; ++i) {
        projects.projects.push_back(menuProject("P" + std::to_string(i)));
    }
    if (c.inFirst) {
        projects.move(task.id(), projects.projects.at(0).id);
    }
    store.setProjects(projects);
    // Pinning and archiving take each other's mark away, so only one of them is set by the store.
    TaskMarks marks;
    if (c.pinned) {
        marks.pinned.insert(task.id());
    }
    if (c.archived) {
        marks.archived.insert(task.id());
    }
    store.setMarks(marks);

    const MenuItems items = SidebarMenus::rowMenu(store, fixture.host, task);
    EXPECT_EQ(SidebarMenus::titles(items), c.titles);
    const MenuItem* move = SidebarMenus::find(items, "Move to Project");
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->kind, MenuItem::Kind::submenu);
    EXPECT_EQ(move->symbol, "folder");
    EXPECT_EQ(SidebarMenus::titles(move->submenu), c.moveTitles);
    const MenuItem* remove = SidebarMenus::find(items, "Delete…");
    EXPECT_TRUE(remove->destructive);
    EXPECT_EQ(remove->symbol, "trash");
}

INSTANTIATE_TEST_SUITE_P(
    SidebarMenus, RowMenuTable,
    ::testing::Values(
        RowMenuCase{"runningInNoProject",
                    TaskState::running,
                    false,
                    false,
                    2,
                    false,
                    {"Stop", "-", "Rename", "Move to Project", "-", "Pin", "-", "Delete…"},
                    {"P0", "P1", "-", "New Project…"}},
        RowMenuCase{"waitingWithoutProjects",
                    TaskState::waiting,
                    false,
                    false,
                    0,
                    false,
                    {"Stop", "-", "Rename", "Move to Project", "-", "Pin", "-", "Delete…"},
                    {"New Project…"}},
        RowMenuCase{
            "archivedRunning",
            TaskState::needsYou,
            false,
            true,
            1,
            false,
            {"Stop", "-", "Rename", "Move to Project", "-", "Pin", "Unarchive", "-", "Delete…"},
            {"P0", "-", "New Project…"}},
        RowMenuCase{"donePinnedInAProject",
                    TaskState::done,
                    true,
                    false,
                    2,
                    true,
                    {"Run Again", "Repeat", "-", "Rename", "Move to Project", "Remove from Project",
                     "-", "Unpin", "Archive", "-", "Delete…"},
                    {"P1", "-", "New Project…"}},
        RowMenuCase{"failedArchivedAloneInItsProject",
                    TaskState::failed,
                    false,
                    true,
                    1,
                    true,
                    {"Run Again", "Repeat", "-", "Rename", "Move to Project", "Remove from Project",
                     "-", "Pin", "Unarchive", "-", "Delete…"},
                    {"New Project…"}},
        RowMenuCase{"stoppedPlain",
                    TaskState::stopped,
                    false,
                    false,
                    0,
                    false,
                    {"Run Again", "Repeat", "-", "Rename", "Move to Project", "-", "Pin", "Archive",
                     "-", "Delete…"},
                    {"New Project…"}}),
    [](const ::testing::TestParamInfo<RowMenuCase>& info) { return info.param.name; });

TEST(SidebarMenusTest, RowMenuActionsReachTheStoreAndTheWindow) {
    const TovinTask done = menuTask(TaskState::done);
    MenusFixture fixture({done});
    PrototypeStore& store = *fixture.store;
    const Project bills = menuProject("Bills");
    store.setProjects(ProjectList{{bills}});

    const MenuItems items = SidebarMenus::rowMenu(store, fixture.host, done);
    EXPECT_EQ(SidebarMenus::titles(SidebarMenus::find(items, "Repeat")->submenu),
              (std::vector<std::string>{"Every day", "Every week", "Every month"}));
    fixture.choose("Every week", items);
    ASSERT_EQ(store.routines().size(), 1U);
    EXPECT_EQ(store.routines()[0].request, done.request);
    EXPECT_EQ(store.routines()[0].schedule, Schedule::weekly);
    EXPECT_EQ(store.selection(), SidebarItem::routine(store.routines()[0].id()));

    fixture.choose("New Project…", items);
    ASSERT_TRUE(store.projectSheet());
    EXPECT_EQ(store.projectSheet()->moving, done.id());
    EXPECT_FALSE(store.projectSheet()->created);
    const Uuid firstSheet = store.projectSheet()->id;
    fixture.choose("New Project…", items);
    EXPECT_NE(store.projectSheet()->id, firstSheet);

    fixture.choose("Bills", items);
    EXPECT_EQ(store.project(done.id())->id, bills.id);
    fixture.choose("Pin", items);
    EXPECT_TRUE(store.isPinned(done.id()));
    fixture.choose("Archive", items);
    EXPECT_TRUE(store.isArchived(done.id()));
    EXPECT_FALSE(store.isPinned(done.id()));
    fixture.choose("Rename", items);
    EXPECT_EQ(fixture.renaming, done.id());
    fixture.choose("Delete…", items);
    EXPECT_EQ(fixture.deleting, done);
    fixture.choose("Run Again", items);
    store.settleRequests();
    ASSERT_EQ(fixture.backend->calls("retry").size(), 1U);

    // The export items are there when the window can export.
    int exported = 0;
    fixture.host.exportMarkdown = [&](const TovinTask&) { ++exported; };
    fixture.host.exportJson = [&](const TovinTask&) { exported += 10; };
    const MenuItems withExport = SidebarMenus::rowMenu(store, fixture.host, done);
    const std::vector<std::string> titles = SidebarMenus::titles(withExport);
    const std::vector<std::string> tail(titles.end() - 5, titles.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"-", "Export Markdown…", "Export JSON…", "-", "Delete…"}));
    fixture.choose("Export Markdown…", withExport);
    fixture.choose("Export JSON…", withExport);
    EXPECT_EQ(exported, 11);
}

TEST(SidebarMenusTest, ProjectMenuOpensRenamesRevealsAndChangesItsFolder) {
    MenusFixture fixture({});
    PrototypeStore& store = *fixture.store;
    const Project bills = menuProject("Bills");
    store.setProjects(ProjectList{{bills}});
    const MenuItems items = SidebarMenus::projectMenu(store, fixture.host, bills);
    EXPECT_EQ(SidebarMenus::titles(items),
              (std::vector<std::string>{"Open Project", "Rename…", "Show in Folder",
                                        "Change Folder…", "-", "Delete Project…"}));
    std::vector<std::string> symbols;
    for (const MenuItem& item : items) {
        symbols.push_back(item.symbol);
    }
    EXPECT_EQ(symbols, (std::vector<std::string>{"folder", "pencil", "finder",
                                                 "folder.badge.gearshape", "", "trash"}));
    EXPECT_TRUE(SidebarMenus::find(items, "Delete Project…")->destructive);

    fixture.choose("Open Project", items);
    EXPECT_EQ(store.selection(), SidebarItem::project(bills.id));
    fixture.choose("Rename…", items);
    EXPECT_EQ(fixture.renamingProject, bills);
    fixture.choose("Delete Project…", items);
    EXPECT_EQ(fixture.deletingProject, bills);

    // Cancelled: the folder stays.
    fixture.choose("Change Folder…", items);
    EXPECT_EQ(fixture.choices, 1);
    EXPECT_EQ(store.projects().projects[0].folder, bills.folder);
    // Chosen: "Show in Folder" from the menu opened before shows the new folder.
    fixture.chosen = Url::fromFilePath("/tmp/Bills 2027");
    fixture.choose("Change Folder…", items);
    EXPECT_EQ(store.projects().projects[0].folder, *fixture.chosen);
    fixture.choose("Show in Folder", items);
    EXPECT_EQ(fixture.revealed, std::vector<std::filesystem::path>{"/tmp/Bills 2027"});
    // A project deleted while the chooser was open keeps nothing of the choice.
    store.setProjects({});
    fixture.choose("Change Folder…", items);
    EXPECT_TRUE(store.projects().projects.empty());
}

TEST(SidebarMenusTest, SpecialistAndRoutineMenus) {
    const Routine routine(Uuid::random(), "Water the plants", Schedule::daily,
                          *Date::parseIso8601("2027-03-11T08:00:00Z"));
    MenusFixture fixture({}, {routine});
    PrototypeStore& store = *fixture.store;
    Specialist scout;
    scout.id = Uuid::random();
    scout.name = "Scout";
    SpecialistList specialists = store.specialists();
    specialists.specialists.push_back(scout);
    store.setSpecialists(specialists);
    store.setSelection(SidebarItem::routine(routine.id()));

    const MenuItems people = SidebarMenus::specialistMenu(store, fixture.host, scout);
    EXPECT_EQ(SidebarMenus::titles(people),
              (std::vector<std::string>{"New Task with Scout", "Edit…", "-", "Delete Specialist"}));
    for (const MenuItem& item : people) {
        EXPECT_TRUE(item.symbol.empty());
    }
    fixture.choose("New Task with Scout", people);
    EXPECT_EQ(store.nextSpecialist(), scout.id);
    EXPECT_FALSE(store.selection());
    fixture.choose("Edit…", people);
    EXPECT_EQ(fixture.editing->id, scout.id);
    // Deleting the specialist chosen for the next task resets that choice.
    fixture.choose("Delete Specialist", people);
    EXPECT_FALSE(store.nextSpecialist());
    EXPECT_TRUE(store.specialists().others().empty());

    const MenuItems items = SidebarMenus::routineMenu(store, fixture.host, routine);
    EXPECT_EQ(SidebarMenus::titles(items),
              (std::vector<std::string>{"Edit", "Run Now", "-", "Delete Routine…"}));
    fixture.choose("Edit", items);
    EXPECT_EQ(store.selection(), SidebarItem::routine(routine.id()));
    // One task per click; the routine's next run stays.
    fixture.choose("Run Now", items);
    fixture.choose("Run Now", items);
    store.settleRequests();
    const auto starts = fixture.backend->calls("start");
    ASSERT_EQ(starts.size(), 2U);
    EXPECT_EQ(starts[0].texts.at(0), "Water the plants");
    EXPECT_EQ(store.routines().at(0), routine);
    EXPECT_EQ(store.selection(), SidebarItem::routine(routine.id()));
    fixture.choose("Delete Routine…", items);
    EXPECT_EQ(fixture.deletingRoutine, routine);
}

}  // namespace
}  // namespace tovin
