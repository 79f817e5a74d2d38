// Draws the works-with chooser, the specialist and New Project sheets, the project page and the
// computer panel's permissions menu into PNG files for a reviewer to look at:
// build/<preset>/screenshots/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>

#include <filesystem>

#include "TovinApp/App/SampleLaunch.h"
#include "TovinApp/ComputerPanel/PermissionsMenu.h"
#include "TovinApp/Projects/NewProjectSheet.h"
#include "TovinApp/Specialists/SpecialistSheet.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/Window/HomePage.h"
#include "TovinApp/Window/MainWindow.h"
#include "TovinApp/Window/ProjectPage.h"
#include "TovinApp/WorkWith/WorkWithButton.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/TextSize.h"

namespace tovin {
namespace {

void picturesSettle() {
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// What the screen shows over the window, pop-ups included.
void saveScreen(QWidget& window, const std::string& name) {
    picturesSettle();
    const QRect frame = window.frameGeometry();
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(
        0, frame.x(), frame.y(), frame.width(), frame.height());
    QDir().mkpath(QStringLiteral(TOVIN_SCREENSHOT_DIR));
    const QString path =
        QStringLiteral(TOVIN_SCREENSHOT_DIR) + "/" + QString::fromStdString(name) + ".png";
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
}

std::unique_ptr<PrototypeStore> picturesStore() {
    PrototypeStore::Services services;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    return SampleLaunch::makeStore(std::move(services), MemoryUserDefaults());
}

TEST(SpecialistsPicturesIntegrationTest, ChooserSheetsProjectPageAndPermissions) {
    testing::qtTestApp(false);
    testing::useFixedAppearance(Appearance{false, true, false});
    const auto store = picturesStore();
    const Project project = store->projects().projects.at(0);
    std::filesystem::create_directories(project.folder.filePath());
    MainWindow window(*store, [](const std::string&) {});
    window.setGeometry(0, 0, 1180, 760);
    window.show();
    picturesSettle();

    // The chooser's popover on the home composer, with Scout chosen.
    const Specialist scout = store->specialists().others().at(0);
    store->setNextSpecialist(scout.id);
    WorkWithButton* chooser = window.homePage()->workWith();
    chooser->setOpen(true);
    saveScreen(window, "workwith-popover-home");
    chooser->setOpen(false);

    // The specialist sheet, new and for the default specialist.
    auto* fresh = new SpecialistSheet(*store, std::nullopt, &window);
    testing::savePicture(*fresh, QStringLiteral(TOVIN_SCREENSHOT_DIR), "specialist-sheet-new", 520,
                         900);
    fresh->reject();
    auto* tovin = new SpecialistSheet(*store, Specialist::tovin(), &window);
    testing::savePicture(*tovin, QStringLiteral(TOVIN_SCREENSHOT_DIR), "specialist-sheet-default",
                         520, 900);
    tovin->reject();
    auto* edited = new SpecialistSheet(*store, scout, &window);
    testing::savePicture(*edited, QStringLiteral(TOVIN_SCREENSHOT_DIR), "specialist-sheet-scout",
                         520, 900);
    // In a short window the form scrolls, beside its scroll bar, never under it.
    testing::savePicture(*edited, QStringLiteral(TOVIN_SCREENSHOT_DIR),
                         "specialist-sheet-scrolling", 520, 640);
    edited->reject();
    TextSize::shared().setScale(TextSize::steps.back());
    auto* largest = new SpecialistSheet(*store, scout, &window);
    testing::savePicture(*largest, QStringLiteral(TOVIN_SCREENSHOT_DIR),
                         "specialist-sheet-largest-text", 520, largest->minimumSizeHint().height());
    // Every row of the form lies left of the scroll bar.
    const auto* scroll = largest->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
    largest->reject();
    TextSize::shared().setScale(1.0);

    // The New Project sheet with a name typed.
    auto* newProject = new NewProjectSheet(*store, ProjectSheet{}, &window);
    newProject->nameField()->setText("Trip to Copenhagen");
    testing::savePicture(*newProject, QStringLiteral(TOVIN_SCREENSHOT_DIR), "new-project-sheet",
                         480);
    newProject->reject();

    // The same in the dark appearance, over its window: the folder button reads light on the
    // dark sheet (its own style sheet keeps it from the sheet's palette).
    const auto appearance = testing::useFixedAppearance(Appearance{true, true, false});
    picturesSettle();
    auto* dark = new NewProjectSheet(*store, ProjectSheet{}, &window);
    dark->nameField()->setText("Trip to Copenhagen");
    testing::savePicture(*dark, QStringLiteral(TOVIN_SCREENSHOT_DIR), "new-project-sheet-dark",
                         480);
    // Its words as the sheet shows them (right of its icon): light ink on the dark sheet.
    const QToolButton* folder = dark->folderMenu();
    const int iconRoom = folder->iconSize().width() + 6;
    const QImage words = dark->grab(QRect(folder->mapTo(dark, QPoint(iconRoom, 0)),
                                          QSize(folder->width() - iconRoom, folder->height())))
                             .toImage();
    int lightInk = 0;
    for (int y = 0; y < words.height(); ++y) {
        for (int x = 0; x < words.width(); ++x) {
            lightInk += QColor(words.pixel(x, y)).lightness() > 160 ? 1 : 0;
        }
    }
    EXPECT_GT(lightInk, 20) << "the folder button's words are dark on the dark sheet";
    dark->show();
    saveScreen(*dark, "new-project-sheet-dark-on-screen");
    dark->reject();
    appearance->set(Appearance{false, true, false});
    picturesSettle();

    // The project page with its tasks, then with its folder gone.
    store->setSelection(SidebarItem::project(project.id));
    saveScreen(window, "project-page-tasks");
    ProjectList moved = store->projects();
    moved.projects[0].folder = Url::fromFilePath("/var/empty/tovin-gone/Household bills");
    store->setProjects(moved);
    saveScreen(window, "project-page-missing-folder");

    // A finished task's follow-up composer: its chooser names the task's own specialist.
    for (const TaskEntry& task : store->tasks()) {
        if (task.state == TaskState::done && store->specialist(task.id()).name == "Quill") {
            store->setSelection(SidebarItem::task(task.id()));
            saveScreen(window, "workwith-task-composer");
            break;
        }
    }

    // The permissions menu under the computer panel, for a task of Scout's.
    std::optional<Uuid> ofScout;
    for (const auto& [task, specialist] : store->specialists().assignments) {
        if (specialist == scout.id) {
            ofScout = task;
        }
    }
    ASSERT_TRUE(ofScout);
    TovinSettings settings = store->settings();
    settings.assistant.commands = false;
    store->setSettings(settings);
    store->setSelection(SidebarItem::task(*ofScout));
    window.setShowsPanel(true);
    picturesSettle();
    PermissionsMenu* permissions = window.permissionsMenu();
    ASSERT_NE(permissions, nullptr);
    EXPECT_EQ(permissions->text().toStdString(), "Can use Browser, Files, and Memory");
    // The menu opens modally; the picture is taken while it shows.
    QTimer::singleShot(600, [&] {
        saveScreen(window, "permissions-menu");
        permissions->menu()->close();
    });
    permissions->showMenu();
    picturesSettle();
}

}  // namespace
}  // namespace tovin
