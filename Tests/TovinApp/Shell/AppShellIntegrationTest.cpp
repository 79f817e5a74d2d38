#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPainter>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Support/ManualExecutor.h"
#include "TovinApp/App/SampleLaunch.h"
#include "TovinApp/LiveFrameView/TaskScreen.h"
#include "TovinApp/Mentions/MentionSearch.h"
#include "TovinApp/Shell/AppMenus.h"
#include "TovinApp/Shell/MenuBarContent.h"
#include "TovinApp/Shell/MenuBarIcon.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/Window/MainWindow.h"
#include "TovinCore/Task/HelpRequest.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/TextSize.h"

namespace tovin {
namespace {

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the app with `arguments`; its standard output comes through a pipe, its standard error
// through a file (so neither fills up while the other is read). `bus` replaces the session bus's
// address when given.
Ran runApp(const std::vector<std::string>& arguments, const char* bus = nullptr) {
    char errPath[] = "/tmp/tovin-shell-err-XXXXXX";
    const int errFile = mkstemp(errPath);
    int out[2];
    if (errFile < 0 || pipe(out) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(errFile, STDERR_FILENO);
        close(out[0]);
        if (bus != nullptr) {
            setenv("DBUS_SESSION_BUS_ADDRESS", bus, 1);
        }
        // The sanitizers' leak report of Qt's and the system's libraries is not this test's.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        std::vector<char*> argv{const_cast<char*>(TOVIN_APP_PROGRAM)};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(TOVIN_APP_PROGRAM, argv.data());
        _exit(127);
    }
    close(out[1]);
    Ran ran;
    char buffer[4096];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) {
        ran.out.append(buffer, static_cast<std::size_t>(got));
    }
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    lseek(errFile, 0, SEEK_SET);
    for (ssize_t got; (got = read(errFile, buffer, sizeof buffer)) > 0;) {
        ran.err.append(buffer, static_cast<std::size_t>(got));
    }
    close(errFile);
    unlink(errPath);
    return ran;
}

TEST(AppShellIntegrationTest, TheCommandBarTimingPrintsItsLineAndQuits) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs the test display";
    }
    const Ran ran = runApp({"-prototype", "true", "-measureCommandBar", "true"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_NE(ran.out.find("commandbar open ms: first "), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find(" p50 "), std::string::npos);
}

TEST(AppShellIntegrationTest, TheKeychainCheckSavesAndReadsInTheTestKeyring) {
    const char* keyring = std::getenv("TOVIN_TEST_SECRET_BUS");
    if (std::getenv("DISPLAY") == nullptr || keyring == nullptr) {
        GTEST_SKIP() << "needs the test display and keyring";
    }
    const Ran ran = runApp({"-prototype", "true", "-keychainCheck", "true"}, keyring);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_NE(ran.err.find("saved=true"), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("read=ok"), std::string::npos) << ran.err;
}

TovinTask task(std::string title, TaskState state, std::string status) {
    std::optional<HelpRequest> help;
    if (state == TaskState::needsYou) {
        help = HelpRequest::login("Voltia Energia", "voltia.invalid");
    }
    return TovinTask(Uuid::random(), "Request", std::move(title), state, std::move(status), {},
                     help, {}, Date(800'000'000), std::nullopt);
}

TEST(AppShellIntegrationTest, Pictures) {
    testing::qtTestApp();
    testing::useFixedAppearance();
    const QString folder = QString(TOVIN_SCREENSHOT_DIR) + "/shell";

    // The icons, enlarged four times, on a light and a dark panel.
    QImage sheet(3 * (MenuBarIcon::width * 4 + 16), 2 * (MenuBarIcon::height * 4 + 16),
                 QImage::Format_ARGB32);
    sheet.fill(QColor(240, 240, 240));
    {
        QPainter painter(&sheet);
        painter.fillRect(0, sheet.height() / 2, sheet.width(), sheet.height() / 2,
                         QColor(40, 40, 40));
        int x = 8;
        for (const auto image :
             {MenuBarIcon::Image::plain, MenuBarIcon::Image::dimmed, MenuBarIcon::Image::badged}) {
            for (const bool light : {false, true}) {
                const QImage& icon = MenuBarIcon::image(image, light);
                painter.drawImage(QRect(x, light ? sheet.height() / 2 + 8 : 8, icon.width() * 4,
                                        icon.height() * 4),
                                  icon);
            }
            x += MenuBarIcon::width * 4 + 16;
        }
    }
    QDir().mkpath(folder);
    EXPECT_TRUE(sheet.save(folder + "/tray-icons.png"));

    struct Case {
        const char* name;
        std::vector<TovinTask> tasks;
    };
    const std::vector<Case> cases = {
        {"tray-panel-empty", {}},
        {"tray-panel-needs-you",
         {task("Pay the electricity bill", TaskState::needsYou, "Waiting for you to sign in")}},
        {"tray-panel-running",
         {task("Summarise the March invoices", TaskState::running, "Reading invoice 3 of 12")}},
    };
    for (const Case& c : cases) {
        auto main = std::make_shared<test::ManualExecutor>();
        PrototypeStore::Services services;
        services.main = main;
        services.defaults = std::make_shared<MemoryUserDefaults>();
        PrototypeStore store(c.tasks, {}, std::move(services));
        MenuBarContent panel(store, MenuBarContent::Actions{
                                        .newTask = {},
                                        .openMain = {},
                                        .activate = {},
                                        // The app's own: the card's live screen.
                                        .makeScreen = TaskScreen::maker(store),
                                    });
        testing::savePicture(panel, folder, c.name, MenuBarContent::panelWidth);
    }
}

TEST(AppShellIntegrationTest, PictureOfTheMainWindowWithItsMenus) {
    testing::qtTestApp();
    testing::useFixedAppearance();
    UserDefaults::setStandard(std::make_shared<MemoryUserDefaults>());
    PrototypeStore::Services services;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    const std::unique_ptr<PrototypeStore> store =
        SampleLaunch::makeStore(std::move(services), MemoryUserDefaults());
    MainWindow window(*store, [](const std::string&) {});
    AppMenus menus(*store, TextSize::shared(), {}, &window);
    window.layout()->setMenuBar(menus.bar());
    testing::savePicture(window, QString(TOVIN_SCREENSHOT_DIR) + "/shell", "main-window-menus",
                         1000, 680);
    EXPECT_TRUE(menus.bar()->isVisible());
    // Each menu as it drops down, for a reviewer to look at.
    for (QAction* title : menus.bar()->actions()) {
        QMenu* menu = title->menu();
        ASSERT_NE(menu, nullptr);
        menu->popup(window.mapToGlobal(QPoint(0, 40)));
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
        const QString name = title->text().remove(QLatin1Char('&')).toLower();
        EXPECT_TRUE(
            menu->grab().save(QString(TOVIN_SCREENSHOT_DIR) + "/shell/menu-" + name + ".png"));
        menu->hide();
    }
    UserDefaults::setStandard(nullptr);
}

}  // namespace
}  // namespace tovin
