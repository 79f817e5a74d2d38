#include <gtest/gtest.h>

#include <filesystem>

#include "TovinApp/Projects/ProjectRules.h"
#include "TovinApp/WorkWith/WorkWithStoreFixture.h"
#include "TovinPlatform/Paths/AbbreviatingHome.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {
namespace {

std::vector<std::string> projectTitles(const std::vector<TaskEntry>& tasks) {
    std::vector<std::string> titles;
    for (const TaskEntry& task : tasks) {
        titles.push_back(task.title);
    }
    return titles;
}

TEST(ProjectRulesTest, TasksAreNewestFirstInTaskIdOrderAmongEqualsAndMissingOnesSkipped) {
    const TovinTask old = test::workWithTask(TaskState::done, Date(100), "old");
    const TovinTask sameA = test::workWithTask(TaskState::done, Date(200), "same A");
    const TovinTask sameB = test::workWithTask(TaskState::done, Date(200), "same B");
    const TovinTask newest = test::workWithTask(TaskState::running, Date(300), "newest");
    test::WorkWithStore fixture({old, sameA, sameB, newest});
    Project project;
    project.taskIDs = {old.id(), sameB.id(), Uuid::random(), newest.id(), sameA.id()};
    EXPECT_EQ(projectTitles(ProjectRules::tasks(*fixture.store, project)),
              (std::vector<std::string>{"newest", "same B", "same A", "old"}));
    project.taskIDs = {Uuid::random()};
    EXPECT_TRUE(ProjectRules::tasks(*fixture.store, project).empty());
}

TEST(ProjectRulesTest, SendStartsATrimmedTaskOnceAndAttachmentsComeOnce) {
    test::WorkWithStore fixture;
    PrototypeStore& store = *fixture.store;
    const Project project = fixture.addProject("Trip");
    ProjectRules::Composer composer;
    const Url a = Url::fromFilePath("/tmp/a.pdf");
    const Url b = Url::fromFilePath("/tmp/b.pdf");
    const Url c = Url::fromFilePath("/tmp/c.pdf");
    composer.attach({a, b});
    composer.attach({b, c, a});
    EXPECT_EQ(composer.attachments, (std::vector<Url>{a, b, c}));

    composer.message = " \n\t ";
    EXPECT_FALSE(composer.send(store, project.id));
    EXPECT_TRUE(store.tasks().empty());
    EXPECT_EQ(composer.message, " \n\t ");
    EXPECT_EQ(composer.attachments.size(), 3u);

    composer.message = "  Find flights \n";
    ASSERT_TRUE(composer.send(store, project.id));
    ASSERT_EQ(store.tasks().size(), 1u);
    EXPECT_EQ(store.tasks()[0].request, "Find flights");
    EXPECT_EQ(store.project(store.tasks()[0].id())->id, project.id);
    EXPECT_TRUE(composer.message.empty());
    EXPECT_TRUE(composer.attachments.empty());
}

TEST(ProjectRulesTest, ShownPathsAbbreviateOnlyALeadingHomeFolder) {
    const std::string home = AppPaths::current().home().string();
    const struct {
        std::string path;
        std::string shown;
    } cases[] = {{home + "/Documents/Trip", "~/Documents/Trip"},
                 {home, "~"},
                 {home + "ice/x", home + "ice/x"},
                 {"/data" + home + "/x", "/data" + home + "/x"}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.path);
        EXPECT_EQ(ProjectRules::shownPath(Url::fromFilePath(each.path)), each.shown);
    }
}

TEST(ProjectRulesTest, ChooseFolderMovesTheProjectAndACancelChangesNothing) {
    test::WorkWithStore fixture;
    PrototypeStore& store = *fixture.store;
    const Project project = fixture.addProject("Trip");
    EXPECT_FALSE(ProjectRules::chooseFolder(store, project.id));
    EXPECT_EQ(store.projects().projects[0].folder, project.folder);
    fixture.chosen = Url::fromFilePath((fixture.folder / "Elsewhere").string());
    EXPECT_FALSE(ProjectRules::folderExists(*fixture.chosen));
    EXPECT_TRUE(ProjectRules::chooseFolder(store, project.id));
    EXPECT_EQ(store.projects().projects[0].folder, *fixture.chosen);
    EXPECT_FALSE(ProjectRules::chooseFolder(store, Uuid::random()));
}

TEST(ProjectRulesTest, NewProjectSheetFolderAndCreation) {
    const TovinTask task = test::workWithTask(TaskState::done);
    test::WorkWithStore fixture({task});
    PrototypeStore& store = *fixture.store;
    const Project old = fixture.addProject("Old");
    ProjectList list = store.projects();
    list.move(task.id(), old.id);
    store.setProjects(list);
    store.setSelection(SidebarItem::project(old.id));

    ProjectRules::NewProject sheet;
    const Url documents = store.documentsFolder();
    const std::string base = abbreviatingHome(documents.filePath()) + "/Tovin Projects/";
    EXPECT_FALSE(sheet.canCreate());
    EXPECT_EQ(sheet.folderPath(documents), base + "New Project");
    EXPECT_EQ(sheet.folderCaption(), "New folder in Documents");
    sheet.name = " \t";
    EXPECT_FALSE(sheet.create(store, ProjectSheet{}));
    sheet.name = "Copenhagen";
    EXPECT_EQ(sheet.folderPath(documents), base + "Copenhagen");

    // Moving a task: it ends in the new project only, and is selected.
    ProjectSheet moving;
    moving.moving = task.id();
    const auto made = sheet.create(store, moving);
    ASSERT_TRUE(made);
    EXPECT_EQ(store.project(task.id())->id, made->id);
    EXPECT_TRUE(store.projects().projects[0].taskIDs.empty());
    EXPECT_EQ(store.selection(), SidebarItem::task(task.id()));

    // With a callback the selection stays; a chosen folder is used as it is.
    std::optional<Uuid> heard;
    ProjectSheet withCallback;
    withCallback.created = [&](const Project& project) { heard = project.id; };
    sheet.chosen = Url::fromFilePath((fixture.folder / "Mine").string());
    EXPECT_EQ(sheet.folderCaption(), "Mine");
    const auto second = sheet.create(store, withCallback);
    ASSERT_TRUE(second);
    EXPECT_EQ(heard, second->id);
    EXPECT_EQ(second->folder, *sheet.chosen);
    EXPECT_EQ(store.selection(), SidebarItem::task(task.id()));
    // Without either: the new project is selected.
    const auto third =
        ProjectRules::NewProject{"Plain", std::nullopt}.create(store, ProjectSheet{});
    EXPECT_EQ(store.selection(), SidebarItem::project(third->id));
}

TEST(ProjectRulesTest, PickerItemsLabelsAndChoices) {
    using Kind = ProjectRules::PickerItem::Kind;
    using Picker = ProjectRules::Picker;
    test::WorkWithStore fixture;
    PrototypeStore& store = *fixture.store;
    std::optional<Uuid> value;
    // No projects: "New Project…" first, no divider, no "No Project".
    std::vector<Kind> kinds;
    for (const auto& item : Picker::items(store, value)) {
        kinds.push_back(item.kind);
    }
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::newProject, Kind::fromFolder}));
    EXPECT_EQ(Picker::label(store, value), "Work in a project");
    EXPECT_EQ(Picker::tooltip(store, value), "Choose a project: its tasks share one folder");

    const Project trip = fixture.addProject("Trip");
    const Project home = fixture.addProject("Home");
    Picker::run(store, Picker::items(store, value)[1], value, {});
    EXPECT_EQ(value, home.id);
    // The checked project again keeps it.
    const auto items = Picker::items(store, value);
    ASSERT_TRUE(items[1].checked);
    Picker::run(store, items[1], value, {});
    EXPECT_EQ(value, home.id);
    EXPECT_EQ(Picker::label(store, value), "Home");
    EXPECT_EQ(Picker::symbol(store, value), "folder.fill");
    EXPECT_EQ(Picker::tooltip(store, value), "Tovin works in " + home.folder.filePath());
    EXPECT_EQ(Picker::accessibleName(store, value), "Project Home");
    EXPECT_EQ(Picker::items(store, value).back().kind, Kind::noProject);
    Picker::run(store, Picker::items(store, value).back(), value, {});
    EXPECT_EQ(value, std::nullopt);

    // "Project from Folder…" on a used folder chooses that project and makes none; a cancel
    // changes nothing.
    const ProjectRules::PickerItem fromFolder{Kind::fromFolder, "", "", {}, false};
    Picker::run(store, fromFolder, value, {});
    EXPECT_EQ(value, std::nullopt);
    fixture.chosen = trip.folder;
    Picker::run(store, fromFolder, value, {});
    EXPECT_EQ(value, trip.id);
    EXPECT_EQ(store.projects().projects.size(), 2u);

    // "New Project…" asks for the sheet; its callback chooses the project made.
    std::optional<Uuid> later;
    Picker::run(store, {Kind::newProject, "", "", {}, false}, value,
                [&](const Uuid& id) { later = id; });
    ASSERT_TRUE(store.projectSheet());
    const auto made =
        ProjectRules::NewProject{"Made", std::nullopt}.create(store, *store.projectSheet());
    EXPECT_EQ(later, made->id);

    // A stale id shows the no-project look, without "No Project".
    value = Uuid::random();
    EXPECT_EQ(Picker::label(store, value), "Work in a project");
    EXPECT_NE(Picker::items(store, value).back().kind, Kind::noProject);
}

}  // namespace
}  // namespace tovin
