// Where the agent's browser opens on a real display with a window manager: the app's window (its
// sign-in and approval rows) must stay in sight and keep the keyboard, whether the driver starts
// the browser or the app starts the person's default Chromium and has the driver adopt it, and
// nothing the browser does during a task brings it forward. Each test runs its own X server with
// openbox on it, so that the placement and the stacking the window manager makes are the ones
// checked. Xlib's macros stay in this file: it is compiled on its own.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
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
#include "Support/LoopbackServer.h"
#include "Support/ManagedXServer.h"
#include "Support/TempDir.h"
#include "TovinComputer/Browser/DefaultBrowser.h"
#include "TovinComputer/Browser/PipedBrowser.h"
#include "X11Desktop.h"

// Xlib's macros (None, Bool) clash with GoogleTest's names: its headers come after the others.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "Support/X11RootList.h"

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

// The app's window, this process's, `width` pixels wide at the screen's left edge, where a person
// left it (a position the window manager keeps).
Window showAppWindow(Display* display, unsigned width) {
    const Window app =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, 600, 0, 0, 0xffffff);
    const unsigned long self = static_cast<unsigned long>(::getpid());
    XChangeProperty(display, app, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&self), 1);
    XStoreName(display, app, "Tovin");
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.width = static_cast<int>(width);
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

// Whether `upper` is above `lower` in the window manager's stacking order.
bool stackedAbove(Display* display, Window upper, Window lower) {
    const std::vector<Window> stack = test::rootWindowList(display, "_NET_CLIENT_LIST_STACKING");
    const auto at = [&](Window window) { return std::find(stack.begin(), stack.end(), window); };
    return at(upper) != stack.end() && at(lower) != stack.end() && at(upper) > at(lower);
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

TEST(BrowserPlacementTest, TheBrowserOpensBesideOrBehindTheAppsWindowAndNeverComesForward) {
    const ManagedDisplay screen;
    if (!screen.managed()) {
        GTEST_SKIP() << "needs Xvfb and openbox";
    }
    Display* display = screen.display();
    const test::TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    // A page that stops answering once it has loaded: the next navigation replaces its tab.
    test::LoopbackServer server;
    test::LoopbackReply stuck = test::LoopbackReply::text(
        "<!doctype html><title>Busy</title><script>setTimeout(() => { for (;;) {} }, 300)"
        "</script>");
    stuck.contentType = "text/html";
    server.reply("GET", "/busy.html", stuck);
    server.reply("GET", "/after.html",
                 test::LoopbackReply::text("<!doctype html><title>After</title><p>After"));
    X11Desktop desktop;

    struct Case {
        bool adopted;    // started by the app (the person's default Chromium) or by the driver
        unsigned width;  // of the app's window on the 1280-pixel screen
    };
    // Room beside a 700-pixel window; none beside an 1100-pixel one, so the browser goes behind.
    for (const Case& c : {Case{false, 700}, Case{true, 700}, Case{false, 1100}, Case{true, 1100}}) {
        const bool beside = c.width == 700;
        SCOPED_TRACE(std::string(c.adopted ? "adopted" : "started by the driver") +
                     (beside ? ", beside" : ", behind"));
        const Window app = showAppWindow(display, c.width);
        std::optional<WindowInfo> appWindow;
        ASSERT_TRUE(waitFor([&] {
            return (appWindow = largest(desktop, ::getpid())).has_value() &&
                   appWindow->width == static_cast<int>(c.width);
        }));
        AgentBrowsers browsers{desktop, ::getpid()};
        ToolTable table;
        addBrowserTools(table, browsers);
        std::unique_ptr<PipedBrowser> own;
        nlohmann::json arguments;
        if (c.adopted) {
            // As the app starts it: without a window, which the driver opens when it adopts it.
            const fs::path profile = data.path() / ("own-profile-" + std::to_string(c.width));
            fs::create_directories(profile);
            own = PipedBrowser::start("chromium", DefaultBrowser::arguments(profile), profile);
            arguments = {{"session", "tovin"},
                         {"pid", own->pid()},
                         {"strategy", {{"kind", "existing_profile"}}}};
        } else {
            arguments = {
                {"session", "tovin"},
                {"allow_launch", true},
                {"profile", {{"mode", "isolated_named"}, {"name", "p" + std::to_string(c.width)}}}};
        }
        const nlohmann::json reply = table.find("browser_prepare")->run(arguments).structured;
        const pid_t pid = reply.at("prepared_pid").get<pid_t>();
        std::optional<WindowInfo> window;
        // Placed once it lies right of the app's window within the screen, or at the screen's
        // right edge over part of it (the window manager may move it before it sizes it); the
        // last look is what is checked.
        waitFor([&] {
            window = largest(desktop, pid);
            return window && (beside ? window->x >= appWindow->x + appWindow->width &&
                                           window->x + window->width <= DisplayWidth(display, 0)
                                     : window->x + window->width == DisplayWidth(display, 0));
        });
        ASSERT_TRUE(window.has_value()) << "no window of the browser";
        const auto where = [&] {
            return "browser at " + std::to_string(window->x) + "," + std::to_string(window->y) +
                   " " + std::to_string(window->width) + "x" + std::to_string(window->height);
        };
        if (beside) {
            EXPECT_GE(window->x, appWindow->x + appWindow->width) << where();
        } else {
            EXPECT_EQ(window->x + window->width, DisplayWidth(display, 0)) << where();
            EXPECT_LT(window->width, static_cast<int>(c.width)) << where();
        }
        EXPECT_LE(window->x + window->width, DisplayWidth(display, 0)) << where();

        // The app's window keeps the keyboard, and stays over the browser where they overlap,
        // through a task's pages: a navigation, and a tab replaced when its page stops answering.
        // (A tab replaced may take its window with it: the browser's window is looked up again.)
        const auto appInFront = [&] {
            const std::vector<Window> active = test::rootWindowList(display, "_NET_ACTIVE_WINDOW");
            const std::optional<WindowInfo> now = largest(desktop, pid);
            return active.size() == 1 && active.front() == app && now &&
                   (beside || stackedAbove(display, app, now->windowId));
        };
        EXPECT_TRUE(waitFor(appInFront, 10s)) << "the browser came in front of the app's window";
        nlohmann::json windows =
            table.find("browser_windows")->run({{"session", "tovin"}, {"pid", pid}}).structured;
        const nlohmann::json binding =
            table.find("get_browser_state")
                ->run({{"session", "tovin"},
                       {"pid", pid},
                       {"window_id", windows.at("windows").at(0).at("window_id")}})
                .structured;
        std::string tab = binding.at("target_id");
        const auto go = [&](const std::string& path) {
            const ToolResult went = table.find("browser_navigate")
                                        ->run({{"session", "tovin"},
                                               {"target_id", tab},
                                               {"tab_id", tab},
                                               {"url", server.url(path)}});
            if (went.structured.is_object() && went.structured.contains("tab_id")) {
                tab = went.structured.at("tab_id");
            }
        };
        go("/busy.html");
        std::this_thread::sleep_for(1s);
        go("/after.html");
        std::this_thread::sleep_for(2s);
        EXPECT_TRUE(appInFront()) << "a page of the task brought the browser forward";

        // Kept away (a sign-in waits while the app's window is closed), then back behind it.
        const auto windowState = [&](const char* state) {
            table.find("browser_window_state")
                ->run({{"session", "tovin"}, {"pid", pid}, {"state", state}});
        };
        windowState("minimized");
        EXPECT_TRUE(waitFor([&] { return !largest(desktop, pid).has_value(); }, 10s))
            << "the browser's window stayed on the screen";
        windowState("normal");
        EXPECT_TRUE(waitFor([&] { return largest(desktop, pid).has_value() && appInFront(); }, 10s))
            << "the browser did not come back behind the app's window";

        if (c.adopted && !beside) {
            // The person closes the browser's window: the browser stays, and the next look for
            // its windows opens another, behind the app's window again.
            XEvent close{};
            close.xclient.type = ClientMessage;
            close.xclient.window = static_cast<Window>(largest(desktop, pid)->windowId);
            close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
            close.xclient.format = 32;
            close.xclient.data.l[0] =
                static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
            XSendEvent(display, close.xclient.window, False, NoEventMask, &close);
            XSync(display, False);
            ASSERT_TRUE(waitFor([&] { return !largest(desktop, pid).has_value(); }, 10s));
            windows =
                table.find("browser_windows")->run({{"session", "tovin"}, {"pid", pid}}).structured;
            EXPECT_FALSE(windows.at("windows").empty());
            EXPECT_TRUE(waitFor(appInFront, 10s)) << "the new window came in front";
        }
        saveScreen(desktop, std::string("browser-placement-") + (c.adopted ? "adopted" : "driver") +
                                (beside ? "-beside" : "-behind"));
        ::kill(-pid, SIGTERM);
        own.reset();
        XDestroyWindow(display, app);
        XSync(display, False);
        waitFor([&] { return !largest(desktop, pid).has_value(); }, 10s);
    }
}

}  // namespace
}  // namespace tovin::driver
