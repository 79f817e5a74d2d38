#include "TovinApp/Shell/AppMenus.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QMenuBar>
#include <QWidget>

#include "Support/ManualExecutor.h"
#include "TovinApp/Shell/TextSizeKeys.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/TextSize.h"

namespace tovin {
namespace {

struct MenusFixture {
    MenusFixture() {
        PrototypeStore::Services services;
        services.main = main;
        services.defaults = defaults;
        store = std::make_unique<PrototypeStore>(std::vector<TovinTask>{}, std::vector<Routine>{},
                                                 std::move(services));
        AppMenus::Actions actions;
        actions.openWindow = [this](const std::string& id) { opened.push_back(id); };
        actions.checkForUpdates = [this] { ++checks; };
        menus = std::make_unique<AppMenus>(*store, textSize, std::move(actions), &host);
    }

    QApplication& app = testing::qtTestApp();  // before any widget
    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    TextSize textSize{defaults};
    std::unique_ptr<PrototypeStore> store;
    QWidget host;
    std::unique_ptr<AppMenus> menus;
    std::vector<std::string> opened;
    int checks = 0;
};

TEST(AppMenusTest, TextSizeItemsFollowTheScale) {
    MenusFixture fixture;
    QAction* bigger = fixture.menus->item("Make Text Bigger");
    QAction* smaller = fixture.menus->item("Make Text Smaller");
    QAction* reset = fixture.menus->item("Default Text Size");
    ASSERT_TRUE(bigger && smaller && reset);
    EXPECT_TRUE(bigger->isEnabled());
    EXPECT_FALSE(reset->isEnabled());

    smaller->trigger();
    EXPECT_EQ(fixture.textSize.scale(), 0.85);
    EXPECT_FALSE(smaller->isEnabled());
    EXPECT_TRUE(reset->isEnabled());
    reset->trigger();
    EXPECT_EQ(fixture.textSize.scale(), 1.0);

    fixture.textSize.setScale(1.5);
    EXPECT_FALSE(bigger->isEnabled());
    EXPECT_TRUE(reset->isEnabled());
    EXPECT_EQ(bigger->shortcut(), QKeySequence("Ctrl++"));
}

TEST(AppMenusTest, CheckForUpdatesAsksForTheAboutPartAndOpensNoWindow) {
    MenusFixture fixture;
    fixture.menus->item("Check for Updates…")->trigger();
    EXPECT_EQ(fixture.store->settingsPart(), SettingsPart::about);
    ASSERT_TRUE(fixture.store->selection());
    EXPECT_EQ(fixture.store->selection()->kind, SidebarItem::Kind::settings);
    EXPECT_EQ(fixture.checks, 1);
    EXPECT_TRUE(fixture.opened.empty());

    // The other items do what they name.
    fixture.menus->item("Settings…")->trigger();
    fixture.menus->item("Plugins")->trigger();
    fixture.menus->item("Memory")->trigger();
    EXPECT_EQ(fixture.opened, (std::vector<std::string>{"settings", "plugins", "memory"}));
    EXPECT_FALSE(fixture.store->projectSheet());
    fixture.menus->item("New Project…")->trigger();
    EXPECT_TRUE(fixture.store->projectSheet());
    EXPECT_EQ(fixture.menus->item("Settings…")->shortcut(), QKeySequence("Ctrl+,"));
    EXPECT_EQ(fixture.menus->item("Stop All Tasks")->shortcut(), QKeySequence("Ctrl+."));
    EXPECT_EQ(fixture.menus->item("Plugins")->shortcut(), QKeySequence("Shift+Ctrl+P"));
}

TEST(TextSizeKeysTest, OnlyExactlyCtrlEqualsGrowsAndIsSwallowed) {
    testing::qtTestApp();
    auto defaults = std::make_shared<MemoryUserDefaults>();
    TextSize textSize(defaults);
    TextSizeKeys keys(textSize);
    QObject target;
    struct Case {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        int key;
        bool swallowed;
    };
    const Case cases[] = {
        {"Ctrl+=", Qt::ControlModifier, Qt::Key_Equal, true},
        {"Shift+Ctrl+=", Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Equal, false},
        {"Alt+Ctrl+=", Qt::ControlModifier | Qt::AltModifier, Qt::Key_Equal, false},
        {"=", Qt::NoModifier, Qt::Key_Equal, false},
        {"Ctrl+-", Qt::ControlModifier, Qt::Key_Minus, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        textSize.setScale(1.0);
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, "=");
        EXPECT_EQ(keys.eventFilter(&target, &press), c.swallowed);
        EXPECT_EQ(textSize.scale(), c.swallowed ? 1.15 : 1.0);
    }
    // At the largest size the press is still swallowed and nothing changes.
    textSize.setScale(1.5);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Equal, Qt::ControlModifier, "=");
    EXPECT_TRUE(keys.eventFilter(&target, &press));
    EXPECT_EQ(textSize.scale(), 1.5);

    TextSizeKeys::install();
    TextSizeKeys::install();
    EXPECT_TRUE(TextSizeKeys::installed());
}

}  // namespace
}  // namespace tovin
