#include "TovinApp/Shell/MenuBarContent.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "Support/ManualExecutor.h"
#include "TovinApp/Shell/MenuBarIcon.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/TaskCard.h"
#include "TovinUI/TextLine.h"

namespace tovin {
namespace {

TovinTask task(std::string title, TaskState state) {
    return TovinTask(Uuid::random(), "Request", std::move(title), state, "Working", {},
                     state == TaskState::needsYou
                         ? std::optional(HelpRequest::login("Voltia Energia"))
                         : std::nullopt,
                     {}, Date(800'000'000), std::nullopt);
}

struct PanelFixture {
    explicit PanelFixture(std::vector<TovinTask> tasks) {
        testing::qtTestApp();
        PrototypeStore::Services services;
        services.main = main;
        services.defaults = std::make_shared<MemoryUserDefaults>();
        store = std::make_unique<PrototypeStore>(std::move(tasks), std::vector<Routine>{},
                                                 std::move(services));
        panel = std::make_unique<MenuBarContent>(*store, MenuBarContent::Actions{
                                                             .newTask = [this] { ++newTasks; },
                                                             .openMain = [this] { ++opens; },
                                                             .activate = [this] { ++activations; },
                                                             .makeScreen = {},
                                                         });
    }

    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    std::unique_ptr<PrototypeStore> store;
    std::unique_ptr<MenuBarContent> panel;
    int newTasks = 0;
    int opens = 0;
    int activations = 0;
};

TEST(MenuBarContentTest, TheIconAndThePanelFollowTheActiveTask) {
    struct Case {
        const char* name;
        std::vector<TovinTask> tasks;
        MenuBarIcon::Image image;
        std::string label;
        std::optional<std::string> card;  // none: "Nothing running"
    };
    const std::vector<Case> cases = {
        {"no tasks", {}, MenuBarIcon::Image::plain, "Tovin", std::nullopt},
        {"running and needing the person",
         {task("Report", TaskState::running), task("Bill", TaskState::needsYou)},
         MenuBarIcon::Image::badged,
         "Tovin needs you",
         "Bill"},
        {"running",
         {task("Report", TaskState::running)},
         MenuBarIcon::Image::dimmed,
         "Tovin is working",
         "Report"},
        {"only waiting",
         {task("Later", TaskState::waiting)},
         MenuBarIcon::Image::plain,
         "Tovin",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelFixture fixture(c.tasks);
        const std::optional<TovinTask> active = fixture.store->activeTask();
        const MenuBarIcon::Look look =
            MenuBarIcon::look(active ? std::optional(active->state) : std::nullopt);
        EXPECT_EQ(look.image, c.image);
        EXPECT_EQ(look.label, c.label);
        if (c.card) {
            ASSERT_NE(fixture.panel->card(), nullptr);
            EXPECT_TRUE(fixture.panel->nothingRunning()->isHidden());
            EXPECT_EQ(fixture.panel->card()->titleLine()->text().toStdString(), *c.card);
        } else {
            EXPECT_EQ(fixture.panel->card(), nullptr);
            EXPECT_EQ(fixture.panel->nothingRunning()->text().toStdString(), "Nothing running");
        }
    }
}

TEST(MenuBarContentTest, TakeOverHandsTheTaskOverAndOpensItInFront) {
    const TovinTask bill = task("Bill", TaskState::needsYou);
    PanelFixture fixture({bill});
    fixture.panel->card()->takeOverButton()->click();
    EXPECT_TRUE(fixture.store->takenOver().contains(bill.id()));
    EXPECT_EQ(fixture.store->selection(), SidebarItem::task(bill.id()));
    EXPECT_EQ(fixture.opens, 1);
    EXPECT_EQ(fixture.activations, 1);

    // Open Tovin opens the window without bringing the app forward by itself.
    fixture.panel->openButton()->click();
    fixture.panel->newTaskButton()->click();
    EXPECT_EQ(fixture.opens, 2);
    EXPECT_EQ(fixture.activations, 1);
    EXPECT_EQ(fixture.newTasks, 1);

    fixture.panel->card()->stopButton()->click();
    EXPECT_EQ(fixture.store->task(bill.id())->state, TaskState::stopped);
    EXPECT_EQ(fixture.panel->card(), nullptr);
}

TEST(MenuBarContentTest, EachIconIsDrawnOnceAtItsSize) {
    testing::qtTestApp();
    const QImage& plain = MenuBarIcon::image(MenuBarIcon::Image::plain, false);
    EXPECT_EQ(plain.size(), QSize(MenuBarIcon::width, MenuBarIcon::height));
    EXPECT_EQ(&plain, &MenuBarIcon::image(MenuBarIcon::Image::plain, false));
    // The dot is drawn at the top-right corner, where the plain icon is clear.
    const QImage& badged = MenuBarIcon::image(MenuBarIcon::Image::badged, false);
    EXPECT_GT(qAlpha(badged.pixel(36, 3)), 0);
    EXPECT_EQ(qAlpha(plain.pixel(36, 3)), 0);
    // Light for a dark panel.
    const QImage& light = MenuBarIcon::image(MenuBarIcon::Image::plain, true);
    EXPECT_NE(light, plain);
}

}  // namespace
}  // namespace tovin
