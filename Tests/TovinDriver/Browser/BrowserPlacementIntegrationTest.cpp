// Where the driver opens the agent's browser on a real display: the app's window (its sign-in and
// approval rows) must stay in sight. Xlib's macros stay in this file: it is compiled on its own.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "Browser/AgentBrowsers.h"
#include "Browser/BrowserTools.h"
#include "McpServer.h"
#include "Support/TempDir.h"
#include "X11Desktop.h"

namespace tovin::driver {
namespace {

TEST(BrowserPlacementTest, TheBrowserOpensBesideTheAppsWindowNeverOverIt) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs an X server";
    }
    const test::TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    // The app's window, this process's: the left half of the screen.
    const Window app = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width / 2,
                                           height * 3 / 4, 0, 0, 0xffffff);
    const unsigned long self = static_cast<unsigned long>(::getpid());
    XChangeProperty(display, app, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&self), 1);
    XMapWindow(display, app);
    XSync(display, False);

    X11Desktop desktop;
    AgentBrowsers browsers{desktop, ::getpid()};
    ToolTable table;
    addBrowserTools(table, browsers);
    const nlohmann::json reply =
        table.find("browser_prepare")
            ->run({{"session", "tovin"},
                   {"allow_launch", true},
                   {"profile", {{"mode", "isolated_named"}, {"name", "beside"}}}})
            .structured;
    const pid_t pid = reply.at("prepared_pid").get<pid_t>();
    std::optional<WindowInfo> window;
    for (int attempt = 0; attempt < 200 && !window; ++attempt) {
        for (const WindowInfo& shown : desktop.windows(pid)) {
            if (shown.height > 200) {
                window = shown;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(-pid, SIGTERM);
    XDestroyWindow(display, app);
    XCloseDisplay(display);
    ASSERT_TRUE(window.has_value()) << "no window of the browser";
    EXPECT_GE(window->x, width / 2) << "the browser covers the app's window";
    EXPECT_LE(window->x + window->width, width);
}

}  // namespace
}  // namespace tovin::driver
