// Where the agent's browser opens on a real display with a window manager: the app's window (its
// sign-in and approval rows) must stay in sight, whether the driver starts the browser or the app
// starts the person's default Chromium and has the driver adopt it. Each test runs its own X
// server with openbox on it, so that the placement the window manager makes is the one checked.
// Xlib's macros stay in this file: it is compiled on its own.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "Browser/AgentBrowsers.h"
#include "Browser/BrowserTools.h"
#include "McpServer.h"
#include "Support/TempDir.h"
#include "TovinComputer/Browser/PipedBrowser.h"
#include "Support/ManagedXServer.h"
#include "X11Desktop.h"

// Xlib's macros (None, Bool) clash with GoogleTest's names: its headers come after the others.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tovin::driver {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Waits for `done`, looking every 50 ms, at most `limit`.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// An X server of the test's own, 1280 × 800 like the test display, with openbox managing it;
// DISPLAY names it while the object lives, for this process and what it starts.
class ManagedDisplay {
  public:
    ManagedDisplay() : server_("1280x800x24") {
        if (!server_.started()) {
            return;
        }
        // A window listed a moment ago may be gone when the test looks at it: Xlib's own handler
        // would end the test process for that.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        display_ = XOpenDisplay(nullptr);
        // Managed once openbox has announced itself on the root window.
        managed_ = display_ != nullptr && waitFor([this] {
                       const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
                       Atom type = None;
                       int format = 0;
                       unsigned long count = 0;
                       unsigned long after = 0;
                       unsigned char* data = nullptr;
                       const bool found =
                           XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1,
                                              False, XA_WINDOW, &type, &format, &count, &after,
                                              &data) == Success &&
                           count == 1;
                       if (data != nullptr) {
                           XFree(data);
                       }
                       return found;
                   });
    }
    ~ManagedDisplay() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    ManagedDisplay(const ManagedDisplay&) = delete;
    ManagedDisplay& operator=(const ManagedDisplay&) = delete;

    bool managed() const { return managed_; }
    Display* display() const { return display_; }

  private:
    test::ManagedXServer server_;
    Display* display_ = nullptr;
    bool managed_ = false;
};

// Whether the window manager has taken `window` on (its WM_STATE is set).
bool managed(Display* display, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom state = XInternAtom(display, "WM_STATE", False);
    const bool found = XGetWindowProperty(display, window, state, 0, 2, False, AnyPropertyType,
                                          &type, &format, &count, &after, &data) == Success &&
                       count > 0;
    if (data != nullptr) {
        XFree(data);
    }
    return found;
}

// The app's window, this process's: 700 pixels wide at the screen's left edge, where a person
// left it (a position the window manager keeps).
Window showAppWindow(Display* display) {
    const Window app =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 700, 600, 0, 0, 0xffffff);
    const unsigned long self = static_cast<unsigned long>(::getpid());
    XChangeProperty(display, app, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&self), 1);
    XStoreName(display, app, "Tovin");
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.width = 700;
    hints.height = 600;
    XSetWMNormalHints(display, app, &hints);
    // A window manager that has only just announced itself may miss a map request: asked again
    // until it takes the window on.
    for (int attempt = 0; attempt < 10 && !managed(display, app); ++attempt) {
        XUnmapWindow(display, app);
        XMapWindow(display, app);
        XSync(display, False);
        waitFor([&] { return managed(display, app); }, 1s);
    }
    return app;
}

std::optional<WindowInfo> largest(X11Desktop& desktop, pid_t pid) {
    std::optional<WindowInfo> found;
    for (const WindowInfo& shown : desktop.windows(pid)) {
        if (shown.onScreen && shown.height > 200 &&
            (!found || shown.width * shown.height > found->width * found->height)) {
            found = shown;
        }
    }
    return found;
}

// The whole screen, for a person to look at.
void saveScreen(X11Desktop& desktop, const std::string& name) {
    try {
        const std::string png = desktop.picture(DefaultRootWindow(desktop.display()));
        fs::create_directories(TOVIN_SCREENSHOT_DIR);
        std::ofstream(fs::path(TOVIN_SCREENSHOT_DIR) / (name + ".png"), std::ios::binary) << png;
    } catch (const std::exception&) {
        // A picture is for looking at; the placement is what is checked.
    }
}

TEST(BrowserPlacementTest, TheBrowserOpensBesideTheAppsWindowNeverOverIt) {
    const ManagedDisplay screen;
    if (!screen.managed()) {
        GTEST_SKIP() << "needs Xvfb and openbox";
    }
    const test::TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    const Window app = showAppWindow(screen.display());
    X11Desktop desktop;
    std::optional<WindowInfo> appWindow;
    ASSERT_TRUE(waitFor([&] { return (appWindow = largest(desktop, ::getpid())).has_value(); }));

    // Started by the driver, or started by the app (the person's default Chromium on a profile of
    // Tovin's own) at the browser's own default place and then adopted.
    for (const bool adopted : {false, true}) {
        SCOPED_TRACE(adopted ? "adopted" : "started by the driver");
        AgentBrowsers browsers{desktop, ::getpid()};
        ToolTable table;
        addBrowserTools(table, browsers);
        std::unique_ptr<PipedBrowser> own;
        nlohmann::json arguments;
        if (adopted) {
            const fs::path profile = data.path() / "own-profile";
            fs::create_directories(profile);
            std::vector<std::string> flags = {
                "--user-data-dir=" + profile.string(), PipedBrowser::pipeFlag, "--no-first-run",
                "--no-default-browser-check", "--password-store=basic"};
            if (::geteuid() == 0) {
                flags.push_back("--no-sandbox");
            }
            flags.push_back("about:blank");
            own = PipedBrowser::start("chromium", flags, profile);
            ASSERT_TRUE(waitFor([&] { return largest(desktop, own->pid()).has_value(); }));
            arguments = {{"session", "tovin"},
                         {"pid", own->pid()},
                         {"strategy", {{"kind", "existing_profile"}}}};
        } else {
            arguments = {{"session", "tovin"},
                         {"allow_launch", true},
                         {"profile", {{"mode", "isolated_named"}, {"name", "beside"}}}};
        }
        const nlohmann::json reply = table.find("browser_prepare")->run(arguments).structured;
        const pid_t pid = reply.at("prepared_pid").get<pid_t>();
        std::optional<WindowInfo> window;
        // Placed once it lies right of the app's window; the last look is what is checked.
        waitFor([&] {
            window = largest(desktop, pid);
            return window && window->x >= appWindow->x + appWindow->width;
        });
        saveScreen(desktop, adopted ? "browser-placement-adopted" : "browser-placement-driver");
        if (!adopted) {
            ::kill(-pid, SIGTERM);
        }
        ASSERT_TRUE(window.has_value()) << "no window of the browser";
        EXPECT_GE(window->x, appWindow->x + appWindow->width)
            << "the browser covers the app's window: browser at " << window->x << "," << window->y
            << " " << window->width << "x" << window->height << ", app at " << appWindow->x << ","
            << appWindow->y << " " << appWindow->width << "x" << appWindow->height;
        EXPECT_LE(window->x + window->width, DisplayWidth(screen.display(), 0));
    }
    XDestroyWindow(screen.display(), app);
}

}  // namespace
}  // namespace tovin::driver
