// The main window and its sheet on the smallest screen Tovin runs on, 1024 × 600, at the largest
// text size: nothing is taller or wider than the screen leaves a window (a title bar and a menu
// bar taken off), and the place to type is always inside the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>

#include "TovinApp/App/SampleLaunch.h"
#include "TovinApp/Specialists/SpecialistSheet.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/TaskDetailView/TaskPage.h"
#include "TovinApp/Window/HomePage.h"
#include "TovinApp/Window/MainWindow.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/AppFont.h"
#include "TovinUI/Conversation/Composer.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/TextSize.h"

namespace tovin {
namespace {

// 1024 × 600 less a window manager's frame (a title bar of up to 32 points, thin borders) and
// the menu bar the app puts over the main window.
constexpr int smallestWidth = 1024 - 8;
constexpr int smallestHeight = 600 - 36 - 30;

class SmallScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::qtTestApp();
        // As the app runs: every control at the text size, not only the token texts.
        AppFont::followTextSize();
        TextSize::shared().setScale(TextSize::steps.back());
        PrototypeStore::Services services;
        services.defaults = std::make_shared<MemoryUserDefaults>();
        store = SampleLaunch::makeStore(std::move(services), MemoryUserDefaults());
    }
    void TearDown() override { TextSize::shared().reset(); }

    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
    }

    // The composer lies wholly inside the window, at the window's least size.
    static void expectComposerInside(MainWindow& window, const Composer* composer,
                                     const std::string& what) {
        ASSERT_NE(composer, nullptr) << what;
        const QRect inWindow(composer->mapTo(&window, QPoint(0, 0)), composer->size());
        EXPECT_TRUE(composer->isVisible()) << what;
        EXPECT_TRUE(window.rect().contains(inWindow))
            << what << ": the composer at " << inWindow.y() << "+" << inWindow.height()
            << " in a window " << window.height() << " high";
    }

    std::unique_ptr<PrototypeStore> store;
};

TEST_F(SmallScreenTest, TheMainWindowFitsWithTheComposerOnScreen) {
    MainWindow window(*store, [](const std::string&) {});
    window.show();
    settle();
    const QSize least = window.minimumSizeHint().expandedTo(window.minimumSize());
    EXPECT_LE(least.height(), smallestHeight);
    EXPECT_LE(least.width(), smallestWidth);
    window.resize(smallestWidth, smallestHeight);
    settle();
    EXPECT_EQ(window.height(), smallestHeight) << "the window keeps a greater least height";
    expectComposerInside(window, window.homePage()->composer(), "home");

    // Every sample task's page, with the computer panel beside it too.
    for (const bool panel : {false, true}) {
        window.setShowsPanel(panel);
        for (const TaskEntry& task : store->tasks()) {
            store->setSelection(SidebarItem::task(task.id()));
            settle();
            const QSize needs = window.minimumSizeHint().expandedTo(window.minimumSize());
            EXPECT_LE(needs.height(), smallestHeight) << task.title;
            EXPECT_LE(needs.width(), smallestWidth)
                << task.title << (panel ? " with the panel" : "");
            ASSERT_NE(window.taskPage(), nullptr);
            expectComposerInside(window, window.taskPage()->composer(), task.title);
        }
    }
}

TEST_F(SmallScreenTest, TheSpecialistSheetScrollsInsideAndKeepsItsButtons) {
    MainWindow window(*store, [](const std::string&) {});
    window.resize(smallestWidth, smallestHeight);
    window.show();
    auto* sheet = new SpecialistSheet(*store, std::nullopt, &window,
                                      [] { return std::vector<SkillGuide>{}; });
    sheet->open();
    settle();
    const QSize least = sheet->minimumSizeHint().expandedTo(sheet->minimumSize());
    EXPECT_LE(least.height(), 600 - 36);
    EXPECT_LE(least.width(), smallestWidth);
    sheet->resize(sheet->width(), 600 - 36);
    settle();
    ASSERT_NE(sheet->confirmButton(), nullptr);
    const QRect save(sheet->confirmButton()->mapTo(sheet, QPoint(0, 0)),
                     sheet->confirmButton()->size());
    EXPECT_TRUE(sheet->rect().contains(save));
    sheet->reject();
}

}  // namespace
}  // namespace tovin
