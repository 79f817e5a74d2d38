// Draws the sidebar's menus and dialogs, the routine page and the memory window into PNG files for
// a reviewer to look at: build/<preset>/screenshots/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>

#include "TovinApp/App/SampleLaunch.h"
#include "TovinApp/MemoryView/MemoryView.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/Window/MainWindow.h"
#include "TovinApp/Window/RoutineDetailView.h"
#include "TovinApp/Window/SidebarDialogs.h"
#include "TovinApp/Window/SidebarMenus.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/RoutineForm.h"

namespace tovin {
namespace {

void saveSidebarPicture(QWidget& widget, const std::string& name, int width,
                        std::optional<int> height = std::nullopt) {
    testing::savePicture(widget, QStringLiteral(TOVIN_SCREENSHOT_DIR), name, width, height);
}

std::unique_ptr<PrototypeStore> sidebarPictureStore() {
    PrototypeStore::Services services;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    return SampleLaunch::makeStore(std::move(services), MemoryUserDefaults());
}

TEST(SidebarPicturesIntegrationTest, MenusDialogsAndTheRoutinePage) {
    testing::qtTestApp(false);
    testing::useFixedAppearance(Appearance{false, true, false});
    const auto store = sidebarPictureStore();
    MainWindow window(*store, [](const std::string&) {});
    window.resize(1000, 680);
    window.show();

    std::optional<TovinTask> running;
    std::optional<TovinTask> done;
    for (const TaskEntry& task : store->tasks()) {
        if (task.state == TaskState::running && !running) {
            running = store->task(task.id());
        }
        if (task.state == TaskState::done && !done) {
            done = store->task(task.id());
        }
    }
    ASSERT_TRUE(running && done);
    std::unique_ptr<QMenu> menu(SidebarMenus::render(window.rowMenu(*running), nullptr));
    saveSidebarPicture(*menu, "sidebar-menu-running-task", menu->sizeHint().width());
    store->setArchived(done->id(), true);
    menu.reset(SidebarMenus::render(window.rowMenu(*done), nullptr));
    saveSidebarPicture(*menu, "sidebar-menu-archived-done-task", menu->sizeHint().width());
    menu.reset(SidebarMenus::render(window.projectMenu(store->projects().projects.at(0)), nullptr));
    saveSidebarPicture(*menu, "sidebar-menu-project", menu->sizeHint().width());

    window.askToDelete(*running);
    saveSidebarPicture(*window.deleteDialog(), "sidebar-delete-task-dialog", 400);
    window.deleteDialog()->reject();
    window.askToDeleteProject(store->projects().projects.at(0));
    saveSidebarPicture(*window.projectDialog(), "sidebar-delete-project-dialog", 400);
    window.projectDialog()->reject();

    const Routine routine = store->routines().at(0);
    store->setSelection(SidebarItem::routine(routine.id()));
    ASSERT_NE(window.routinePage(), nullptr);
    window.routinePage()->form()->requestField()->setPlainText(
        QString::fromStdString(routine.request + " and send me the summary"));
    testing::savePicture(window, QStringLiteral(TOVIN_SCREENSHOT_DIR), "main-routine-edited", 1000,
                         680);
}

TEST(SidebarPicturesIntegrationTest, TheMemoryWindow) {
    testing::qtTestApp(false);
    testing::useFixedAppearance(Appearance{false, true, false});
    PrototypeStore::Services services;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    const Date now = *Date::parseIso8601("2027-03-10T09:00:00Z");
    services.now = [now] { return now; };
    PrototypeStore store({}, {}, std::move(services));
    const MemoryView::Services viewServices{
        .now = [now] { return now; }, .dates = text::DateText("en_US", "UTC"), .locale = "en_US"};
    store.setMemories({});
    {
        MemoryView empty(store, viewServices);
        saveSidebarPicture(empty, "memory-empty", 560, 480);
    }
    store.setMemories({
        MemoryItem{Uuid::random(), "Prefers window seats on trains", MemoryItem::Source::you,
                   *Date::parseIso8601("2027-03-10T08:40:00Z")},
        MemoryItem{Uuid::random(), "My dentist is Dr. Weiss, on Via Nazionale 12",
                   MemoryItem::Source::you, *Date::parseIso8601("2027-03-09T10:00:00Z")},
        MemoryItem{Uuid::random(),
                   "Writes reports in British English and wants sources cited at the end of "
                   "every section, with links",
                   MemoryItem::Source::you, *Date::parseIso8601("2027-02-20T10:00:00Z")},
        MemoryItem{Uuid::random(), "Allergic to peanuts", MemoryItem::Source::you,
                   *Date::parseIso8601("2026-11-02T10:00:00Z")},
    });
    MemoryView view(store, viewServices);
    view.select({store.memories()[1].id});
    saveSidebarPicture(view, "memory-facts", 560, 480);
    view.setSearch("zebra");
    saveSidebarPicture(view, "memory-search-no-match", 560, 480);
}

}  // namespace
}  // namespace tovin
