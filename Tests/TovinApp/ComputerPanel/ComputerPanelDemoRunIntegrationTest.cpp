// The computer panel during the demo's electricity-bill run: the portal's live screen with
// "Take Over" while the task waits to sign in, and the audit's rows in the Activity tab.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <set>

#include "TovinApp/ComputerPanel/ComputerPanel.h"
#include "TovinApp/LiveFrameView/TaskScreen.h"
#include "TovinApp/TaskDetailView/DemoRunWindow.h"
#include "TovinUI/HelpCards/LoginCard.h"
#include "TovinUI/LiveScreen.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

class ComputerPanelDemoRunIntegrationTest : public test::DemoRunWindow {};

// A picture of a page, not a blank or single-coloured one.
bool showsSomething(const QImage& image) {
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            colours.insert(image.pixel(x, y));
        }
    }
    return colours.size() > 16;
}

TEST_F(ComputerPanelDemoRunIntegrationTest, TheScreenShowsThePortalAndActivityTheAudit) {
    window->setComputerTab("commands");
    ComputerPanel* panel = window->computerPanel();
    const std::filesystem::path accounting = AppPaths::current().home() / "Accounting";
    std::filesystem::create_directories(accounting);
    const Uuid id = start("Download my last electricity bill into Accounting",
                          Url::fromFilePath(accounting.string() + "/"));
    // Selecting the task closed the panel; the person opens it beside the task.
    window->setShowsPanel(true);
    LoginCard* card = helpCard<LoginCard>();
    ASSERT_NE(card, nullptr);

    // Waiting in the browser: the panel has turned to its screen.
    EXPECT_EQ(panel->tab(), ComputerTab::browser);
    EXPECT_EQ(window->computerTab(), "browser");
    ASSERT_TRUE(panel->screenFrame()->isActive());
    ASSERT_NE(panel->taskScreen(), nullptr);
    LiveFrameView* live = panel->taskScreen()->live();
    ASSERT_NE(live, nullptr);
    waitUntil("a picture of the portal",
              [&] { return live->frame() && showsSomething(*live->frame()); });
    testing::savePicture(*window, QStringLiteral(TOVIN_SCREENSHOT_DIR), "demo-run-panel-sign-in",
                         1100, 700);
    ASSERT_NE(panel->screenButton(), nullptr);
    EXPECT_EQ(panel->screenButton()->text(), "Take Over");

    card->usernameField()->setText("anna.rossi@mail.example");
    card->passwordField()->setText("voltia-2026");
    card->signInButton()->click();
    waitUntil("the end", [&] { return ended(id); });
    ASSERT_EQ(task(id).state, TaskState::done) << describe();

    window->setComputerTab("activity");
    waitUntil("the audit's rows", [&] { return !panel->logged().empty(); });
    bool opened = false;
    for (const ActivityRow& row : panel->logged()) {
        opened = opened || row.text.find("opened") != std::string::npos ||
                 row.text.find("clicked") != std::string::npos;
    }
    EXPECT_TRUE(opened) << panel->logged().front().text;
}

}  // namespace
}  // namespace tovin
