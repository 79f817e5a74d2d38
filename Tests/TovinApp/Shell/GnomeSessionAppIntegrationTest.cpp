// The real program on the desktop Debian installs, a headless GNOME session on Wayland: the command
// bar's key becomes a GNOME keyboard shortcut, pressing it (through mutter's RemoteDesktop, as a
// person's keyboard) shows the bar of the copy that runs, and GNOME's own Alt+Space is said to be
// the desktop's. The program runs on the session's XWayland, where the test sees its windows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Support/DemoPortLock.h"
#include "Support/GnomeSession.h"
#include "TovinApp/CommandBar/CommandBarKey.h"
#include "TovinCore/Storage/Database.h"
#include "TovinDaemon/Tasks/TaskJournal.h"
#include "TovinPlatform/Desktop/GnomeShortcuts.h"
#include "TovinPlatform/Paths/AppPaths.h"

// Last: Xlib's macros (Status, None, Bool) would rename words of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace tovin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool gnomeWaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// The program's windows that the window manager (mutter, for XWayland) shows.
int shownWindowsOf(Display* display, pid_t pid) {
    int count = 0;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display),
                           XInternAtom(display, "_NET_CLIENT_LIST", False), 0, 1024, False,
                           XA_WINDOW, &type, &format, &items, &after, &data) != Success ||
        data == nullptr) {
        return 0;
    }
    const auto* windows = reinterpret_cast<const Window*>(data);
    for (unsigned long i = 0; i < items; ++i) {
        unsigned char* owner = nullptr;
        unsigned long ownerItems = 0;
        XWindowAttributes attributes{};
        if (XGetWindowProperty(display, windows[i], XInternAtom(display, "_NET_WM_PID", False), 0,
                               1, False, XA_CARDINAL, &type, &format, &ownerItems, &after,
                               &owner) == Success &&
            owner != nullptr) {
            const auto ownerPid =
                static_cast<pid_t>(*reinterpret_cast<const unsigned long*>(owner));
            if (ownerPid == pid && XGetWindowAttributes(display, windows[i], &attributes) != 0 &&
                attributes.map_state == IsViewable) {
                ++count;
            }
            XFree(owner);
        }
    }
    XFree(data);
    return count;
}

TEST(GnomeSessionAppTest, TheCommandBarsKeyIsAGnomeShortcutThatShowsTheRunningCopysBar) {
    if (const std::optional<std::string> missing = test::GnomeSession::missing()) {
        GTEST_SKIP() << *missing;
    }
    // The program runs the demo's sites on their usual port.
    test::DemoPortLock demoPort;
    test::GnomeSession gnome;
    ASSERT_TRUE(gnome.started()) << gnome.failure();
    const test::GnomeSession::Use use(gnome);

    // GNOME keeps Alt+Space for its window menu: the key Tovin offers by default is said to be
    // the desktop's, with a free one offered.
    const std::optional<std::string> holder =
        GnomeShortcuts::holder(GnomeShortcuts::accelerator("Alt+Space"));
    ASSERT_TRUE(holder);
    EXPECT_EQ(*holder, "org.gnome.desktop.wm.keybindings activate-window-menu");
    CommandBarKey::Installer gnomeOnly;
    gnomeOnly.onGnome = [] { return GnomeShortcuts::available(); };
    gnomeOnly.desktopHolder = [](const std::string& accelerator) {
        return GnomeShortcuts::holder(accelerator);
    };
    const auto desktops = CommandBarKey::install("Alt+Space", gnomeOnly);
    EXPECT_EQ(desktops.way, CommandBarKey::Way::shortcut);
    EXPECT_EQ(desktops.state, CommandBarKey::State::desktopsOwn);
    EXPECT_EQ(CommandBarKey::problem(desktops),
              "Alt+Space is one of your desktop\u2019s own shortcuts, so it never reaches Tovin. "
              "Choose a free key, such as Ctrl+Alt+Space.");

    // The program with a free key, on XWayland.
    const fs::path log = AppPaths::current().home() / "tovin-gnome.log";
    const pid_t app = fork();
    if (app == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        execl(TOVIN_APP_PROGRAM, TOVIN_APP_PROGRAM, "-demo", "true", "-mock", TOVIN_MOCK_SCRIPTS,
              "-onboardingDone", "true", "-commandBarKey", "Ctrl+Alt+Space",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto output = [&] {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const auto installed = [] {
        const std::string accelerator = GnomeShortcuts::accelerator("Ctrl+Alt+Space");
        // Read through the session's settings, as the settings daemon reads them.
        std::string listed;
        if (FILE* pipe = ::popen("gsettings get org.gnome.settings-daemon.plugins.media-keys."
                                 "custom-keybinding:/org/gnome/settings-daemon/plugins/media-keys/"
                                 "custom-keybindings/tovin-command-bar/ binding",
                                 "r")) {
            char buffer[256];
            while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
                listed += buffer;
            }
            ::pclose(pipe);
        }
        return listed.find(accelerator) != std::string::npos;
    };
    EXPECT_TRUE(
        gnomeWaitFor([&] { return shownWindowsOf(display, app) >= 1 && installed(); }, 120s))
        << output();
    const int before = shownWindowsOf(display, app);

    gnome.pressKeys({XK_Control_L, XK_Alt_L, XK_space});
    EXPECT_TRUE(gnomeWaitFor([&] { return shownWindowsOf(display, app) > before; }, 30s))
        << "the bar did not show; " << output() << "\nthe settings daemon's log: " << [&] {
               std::ifstream in(gnome.folder() / "gsd-media-keys.log");
               std::stringstream text;
               text << in.rdbuf();
               return text.str();
           }();
    fs::create_directories(TOVIN_SCREENSHOT_DIR);
    gnome.screenshot(fs::path(TOVIN_SCREENSHOT_DIR) / "gnome-command-bar.png");

    XCloseDisplay(display);
    ::kill(app, SIGTERM);
    int status = 0;
    if (!gnomeWaitFor([&] { return ::waitpid(app, &status, WNOHANG) == app; }, 30s)) {
        ::kill(app, SIGKILL);
        ::waitpid(app, &status, 0);
    }
}

// A demo request run to its end by the program on the session, its window on XWayland and the
// agent's browser a native Wayland window the compositor placed; the screen is kept for a person.
TEST(GnomeSessionAppTest, ADemoRequestEndsDoneAndTheScreenIsKept) {
    if (const std::optional<std::string> missing = test::GnomeSession::missing()) {
        GTEST_SKIP() << *missing;
    }
    test::DemoPortLock demoPort;
    test::GnomeSession gnome;
    ASSERT_TRUE(gnome.started()) << gnome.failure();
    const test::GnomeSession::Use use(gnome);
    const std::string request = "Check the price of the Arca 2 chair on the ChairHub site";
    const fs::path log = AppPaths::current().home() / "tovin-gnome-demo.log";
    const pid_t app = fork();
    if (app == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        execl(TOVIN_APP_PROGRAM, TOVIN_APP_PROGRAM, "-demo", "true", "-mock", TOVIN_MOCK_SCRIPTS,
              "-onboardingDone", "true", "-run", request.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const fs::path database = AppPaths::current().applicationSupport() / "tovin.sqlite";
    std::optional<TovinTask> ended;
    gnomeWaitFor(
        [&] {
            std::error_code missing;
            if (!fs::exists(database, missing)) {
                return false;
            }
            try {
                for (const TovinTask& task :
                     TaskJournal(std::make_shared<Database>(database)).recover()) {
                    // Read while the program runs: a task still at work comes back
                    // "interrupted", which is not its end.
                    if (task.request == request && hasEnded(task.state) &&
                        task.status != TaskJournal::interruptedStatus) {
                        ended = task;
                    }
                }
            } catch (const std::exception&) {
                // Read again at the next look: the program may hold the database a moment.
            }
            return ended.has_value();
        },
        240s);
    fs::create_directories(TOVIN_SCREENSHOT_DIR);
    gnome.screenshot(fs::path(TOVIN_SCREENSHOT_DIR) / "gnome-demo-ended.png");
    ::kill(app, SIGTERM);
    int status = 0;
    if (!gnomeWaitFor([&] { return ::waitpid(app, &status, WNOHANG) == app; }, 30s)) {
        ::kill(app, SIGKILL);
        ::waitpid(app, &status, 0);
    }
    ASSERT_TRUE(ended) << "the task did not end";
    EXPECT_EQ(ended->state, TaskState::done) << ended->status;
}

}  // namespace
}  // namespace tovin
