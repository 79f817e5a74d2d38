// Draws the main window on sample data into PNG files for a reviewer to look at:
// build/<preset>/screenshots/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>

#include "TovinApp/App/SampleLaunch.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/Window/MainWindow.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

void saveWindowPicture(QWidget& window, const std::string& name) {
    testing::savePicture(window, QStringLiteral(TOVIN_SCREENSHOT_DIR), "main-" + name, 1000, 680);
}

std::unique_ptr<PrototypeStore> pictureStore() {
    PrototypeStore::Services services;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    return SampleLaunch::makeStore(std::move(services), MemoryUserDefaults());
}

TEST(MainWindowIntegrationTest, PicturesOfTheMainWindowOnSampleData) {
    testing::qtTestApp(false);
    for (const bool dark : {false, true}) {
        testing::useFixedAppearance(Appearance{dark, true, false});
        const auto store = pictureStore();
        MainWindow window(*store, [](const std::string&) {});
        saveWindowPicture(window, dark ? "home-dark" : "home-light");
    }
    testing::useFixedAppearance(Appearance{false, true, false});

    const auto store = pictureStore();
    MainWindow window(*store, [](const std::string&) {});
    store->setSelection(SidebarItem::task(store->tasks()[0].id()));  // needs you
    saveWindowPicture(window, "needs-you-task");
    store->setSelection(std::nullopt);
    window.setSearch("rename");
    saveWindowPicture(window, "search-results");
    window.setSearch("zebra crossing");
    saveWindowPicture(window, "search-no-results");
    window.setSearch("");
    store->setNextSpecialist(store->specialists().others()[0].id);
    saveWindowPicture(window, "scout-chosen");

    // Pinned and archived tasks, a selected row, and one row being renamed.
    const std::vector<TovinTask> tasks = store->tasks();
    store->setPinned(tasks.at(1).id(), true);
    store->setArchived(tasks.back().id(), true);
    store->setSelection(SidebarItem::task(tasks.at(2).id()));
    window.startRename(tasks.at(0).id());
    saveWindowPicture(window, "sidebar-pinned-renaming");
    window.endRename(tasks.at(0).id(), std::nullopt);

    PrototypeStore::Services services;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    PrototypeStore empty({}, {}, std::move(services));
    MainWindow emptyWindow(empty, [](const std::string&) {});
    saveWindowPicture(emptyWindow, "no-tasks-yet");
}

// The stand-in task page: step groups, an open command step and the working line.
TEST(MainWindowIntegrationTest, PicturesOfTheTaskTimeline) {
    testing::qtTestApp(false);
    testing::useFixedAppearance(Appearance{false, true, false});
    const auto store = pictureStore();
    MainWindow window(*store, [](const std::string&) {});
    for (const TovinTask& task : store->tasks()) {
        if (task.state == TaskState::running) {
            store->setSelection(SidebarItem::task(task.id()));
            saveWindowPicture(window, "running-task");
        }
        if (task.title == "Rename scans by month") {
            store->setSelection(SidebarItem::task(task.id()));
            saveWindowPicture(window, "done-task-steps");
        }
    }
}

}  // namespace
}  // namespace tovin
