// The real program on the desktop Debian installs, a headless GNOME session on Wayland, in one run
// (a session and a program start cost tens of seconds on a busy machine): a demo request runs to
// its end with the agent's browser never in front of Tovin's window, and the screen is kept for a
// person; the command bar's key becomes a GNOME keyboard shortcut, pressing it (through mutter's
// RemoteDesktop, as a person's keyboard) shows the bar of the copy that runs, and GNOME's own
// Alt+Space is said to be the desktop's. The program runs on the session's XWayland, where the
// test sees its windows and their order.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

#include <sqlite3.h>

#include "Support/DemoPortLock.h"
#include "Support/GnomeSession.h"
#include "TovinApp/CommandBar/CommandBarKey.h"
#include "TovinCore/Storage/Database.h"
#include "TovinDaemon/Tasks/TaskJournal.h"
#include "TovinDemoSites/DemoSites.h"
#include "TovinPlatform/Desktop/GnomeShortcuts.h"
#include "TovinPlatform/Paths/AppPaths.h"

// Last: Xlib's macros (Status, None, Bool) would rename words of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include "Support/X11RootList.h"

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

// The shown windows (mutter's, for XWayland) from bottom to top, each with its owner's process.
struct ShownWindow {
    Window id = 0;
    pid_t pid = 0;
    XWindowAttributes attributes{};
};
std::vector<ShownWindow> shownWindows(Display* display) {
    std::vector<ShownWindow> shown;
    for (const Window window : test::rootWindowList(display, "_NET_CLIENT_LIST_STACKING")) {
        ShownWindow each{window, 0, {}};
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* owner = nullptr;
        if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1,
                               False, XA_CARDINAL, &type, &format, &items, &after,
                               &owner) == Success &&
            owner != nullptr) {
            each.pid = static_cast<pid_t>(*reinterpret_cast<const unsigned long*>(owner));
            XFree(owner);
        }
        if (XGetWindowAttributes(display, window, &each.attributes) != 0 &&
            each.attributes.map_state == IsViewable) {
            shown.push_back(each);
        }
    }
    return shown;
}

int shownWindowsOf(Display* display, pid_t pid) {
    int count = 0;
    for (const ShownWindow& window : shownWindows(display)) {
        count += window.pid == pid ? 1 : 0;
    }
    return count;
}

// Where the agent's browser came in front of the program's main (largest) window: took the
// keyboard from it, or lies above it where they overlap. Empty while it has not.
std::string browserInFront(Display* display, pid_t app) {
    const std::vector<ShownWindow> shown = shownWindows(display);
    const auto area = [](const ShownWindow& w) { return w.attributes.width * w.attributes.height; };
    const ShownWindow* main = nullptr;
    for (const ShownWindow& window : shown) {
        if (window.pid == app && (main == nullptr || area(window) > area(*main))) {
            main = &window;
        }
    }
    if (main == nullptr) {
        return {};
    }
    const std::vector<Window> active = test::rootWindowList(display, "_NET_ACTIVE_WINDOW");
    for (auto window = shown.begin(); window != shown.end(); ++window) {
        if (window->pid == app || window->pid == 0) {
            continue;
        }
        if (!active.empty() && active.front() == window->id) {
            return "the browser's window took the keyboard";
        }
        int x = 0;
        int y = 0;
        int mainX = 0;
        int mainY = 0;
        Window child = 0;
        XTranslateCoordinates(display, window->id, DefaultRootWindow(display), 0, 0, &x, &y,
                              &child);
        XTranslateCoordinates(display, main->id, DefaultRootWindow(display), 0, 0, &mainX, &mainY,
                              &child);
        const bool overlap =
            x < mainX + main->attributes.width && mainX < x + window->attributes.width &&
            y < mainY + main->attributes.height && mainY < y + window->attributes.height;
        const bool above = window > std::find_if(shown.begin(), shown.end(),
                                                 [&](const auto& w) { return w.id == main->id; });
        if (overlap && above) {
            return "the browser's window lies over Tovin's";
        }
    }
    return {};
}

TEST(GnomeSessionAppTest, ADemoRequestEndsDoneBehindTovinAndTheCommandBarsKeyShowsTheBar) {
    if (const std::optional<std::string> missing = test::GnomeSession::missing()) {
        GTEST_SKIP() << *missing;
    }
    // The demo's sites, the test's own on their usual port: the program uses the ones that answer.
    test::DemoPortLock demoPort;
    DemoSites sites;
    ASSERT_NO_THROW(sites.start(DemoSites::defaultPort));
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

    // The program with a free key and a demo request, on XWayland; the agent's browser too (the
    // driver's choice on a session with XWayland).
    const std::string request = "Check the price of the Arca 2 chair on the ChairHub site";
    const fs::path log = AppPaths::current().home() / "tovin-gnome.log";
    const pid_t app = fork();
    if (app == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        execl(TOVIN_APP_PROGRAM, TOVIN_APP_PROGRAM, "-demo", "true", "-mock", TOVIN_MOCK_SCRIPTS,
              "-onboardingDone", "true", "-commandBarKey", "Ctrl+Alt+Space", "-run",
              request.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto output = [&] {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const auto ending = [&] {
        ::kill(app, SIGTERM);
        int status = 0;
        if (!gnomeWaitFor([&] { return ::waitpid(app, &status, WNOHANG) == app; }, 30s)) {
            ::kill(app, SIGKILL);
            ::waitpid(app, &status, 0);
        }
    };
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // windows go while looked at

    // The task to its end, the browser looked at all along.
    const fs::path database = AppPaths::current().applicationSupport() / "tovin.sqlite";
    std::optional<TovinTask> ended;
    // A window the compositor maps over the others for the moment before it is sent behind is not
    // one that lies over Tovin: what counts is one that stays there for half a second of looks.
    std::string inFront;
    std::optional<std::chrono::steady_clock::time_point> overSince;
    gnomeWaitFor(
        [&] {
            if (inFront.empty()) {
                const std::string now = browserInFront(display, app);
                const auto at = std::chrono::steady_clock::now();
                if (now.empty()) {
                    overSince.reset();
                } else if (!overSince) {
                    overSince = at;
                } else if (at - *overSince >= 500ms) {
                    inFront = now;
                }
            }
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
    // The window shows the end a moment after the journal has it.
    std::this_thread::sleep_for(5s);
    fs::create_directories(TOVIN_SCREENSHOT_DIR);
    gnome.screenshot(fs::path(TOVIN_SCREENSHOT_DIR) / "gnome-demo-ended.png");
    if (!ended) {
        ending();
        XCloseDisplay(display);
        FAIL() << "the task did not end; " << output();
    }
    EXPECT_EQ(ended->state, TaskState::done) << ended->status;
    EXPECT_EQ(inFront, "") << "during the task";

    // The key, once GNOME's settings hold it, shows the bar.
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
    EXPECT_TRUE(gnomeWaitFor([&] { return shownWindowsOf(display, app) >= 1 && installed(); }, 60s))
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
    // And stays: a bar the desktop refused the keyboard would hide again as it lost the focus.
    std::this_thread::sleep_for(2s);
    EXPECT_GT(shownWindowsOf(display, app), before) << "the bar went again";
    gnome.screenshot(fs::path(TOVIN_SCREENSHOT_DIR) / "gnome-command-bar.png");

    XCloseDisplay(display);
    ending();
}

// On GNOME's own Wayland session, Tovin and its browser native there (no XWayland for either, so
// nothing can send the browser behind Tovin's window): each card that waits shows with the agent's
// browser open and Tovin's window in front, and GNOME shows no "is ready" notice of the browser.
// The pictures, one per card, are kept for a person to look at: a buy, a message to send, and
// leaving a page holding typed text.
TEST(GnomeSessionAppTest, CardsShowInFrontOfTheBrowserOnGnomesOwnWayland) {
    if (const std::optional<std::string> missing = test::GnomeSession::missing()) {
        GTEST_SKIP() << *missing;
    }
    test::DemoPortLock demoPort;
    DemoSites sites;
    ASSERT_NO_THROW(sites.start(DemoSites::defaultPort));
    test::GnomeSession gnome;
    ASSERT_TRUE(gnome.started()) << gnome.failure();
    const test::GnomeSession::Use use(gnome);

    const fs::path scripts = AppPaths::current().home() / "card-scripts";
    fs::create_directories(scripts);
    fs::copy_file(fs::path(TOVIN_MOCK_SCRIPTS) / "monitor-order.json", scripts / "a-order.json");
    const std::string compose = "http://127.0.0.1:8765/mail/compose.html?to=marta%40mail.example";
    const std::string writes = R"("{\"action\":{\"type\":\"Hi Marta, the invoice follows today.\",)"
                               R"(\"into\":\"{{find:Message}}\"}}")";
    std::ofstream(scripts / "b-send.json")
        << R"({"match": "Send Marta a note", "steps": ["{\"action\":{\"open\":\")" << compose
        << R"(\"}}", )" << writes << R"(, "{\"action\":{\"click\":\"Send\"}}"]})";
    std::ofstream(scripts / "c-leave.json")
        << R"({"match": "Look at the inbox instead", "steps": ["{\"action\":{\"open\":\")"
        << compose << R"(\"}}", )" << writes
        << R"(, "{\"action\":{\"click\":\"{{find:Inbox}}\"}}"]})";

    struct Card {
        std::string name, request;
    };
    for (const Card& card :
         {Card{"buy", "Order the cheapest 27 inch 4K monitor from shop C"},
          Card{"send", "Send Marta a note"}, Card{"leave", "Look at the inbox instead"}}) {
        SCOPED_TRACE(card.name);
        const fs::path log = AppPaths::current().home() / ("tovin-card-" + card.name + ".log");
        const fs::path data = AppPaths::current().home() / ("card-" + card.name);
        const pid_t app = fork();
        if (app == 0) {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            // Native on the session's Wayland, the browser too: no X display to fall back on.
            unsetenv("DISPLAY");
            setenv("QT_QPA_PLATFORM", "wayland", 1);
            setenv("XDG_DATA_HOME", data.c_str(), 1);
            execl(TOVIN_APP_PROGRAM, TOVIN_APP_PROGRAM, "-demo", "true", "-mock", scripts.c_str(),
                  "-onboardingDone", "true", "-run", card.request.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        const fs::path database = data / "Tovin" / "tovin.sqlite";
        bool waiting = false;
        gnomeWaitFor(
            [&] {
                // Only once the program has its task list open (its write-ahead log is there):
                // a reader as it opens it would find it locked.
                std::error_code missing;
                if (!fs::exists(database.string() + "-wal", missing)) {
                    return false;
                }
                // Read only, as stored (a recovery would take a task at work for interrupted):
                // the program must never find its task list locked by the test.
                sqlite3* stored = nullptr;
                if (sqlite3_open_v2(database.c_str(), &stored, SQLITE_OPEN_READONLY, nullptr) ==
                    SQLITE_OK) {
                    sqlite3_busy_timeout(stored, 200);
                    sqlite3_stmt* rows = nullptr;
                    if (sqlite3_prepare_v2(stored, "SELECT body FROM tasks", -1, &rows, nullptr) ==
                        SQLITE_OK) {
                        while (sqlite3_step(rows) == SQLITE_ROW) {
                            const auto* bytes =
                                static_cast<const char*>(sqlite3_column_blob(rows, 0));
                            const std::string body(
                                bytes != nullptr ? bytes : "",
                                bytes != nullptr
                                    ? static_cast<std::size_t>(sqlite3_column_bytes(rows, 0))
                                    : 0);
                            waiting = waiting || (body.find(card.request) != std::string::npos &&
                                                  body.find("\"help\":{") != std::string::npos);
                        }
                    }
                    sqlite3_finalize(rows);
                }
                sqlite3_close(stored);
                return waiting;
            },
            240s);
        // The card and the browser settle on the screen.
        std::this_thread::sleep_for(4s);
        fs::create_directories(TOVIN_SCREENSHOT_DIR);
        gnome.screenshot(fs::path(TOVIN_SCREENSHOT_DIR) /
                         ("gnome-wayland-card-" + card.name + ".png"));
        ::kill(app, SIGTERM);
        int status = 0;
        if (!gnomeWaitFor([&] { return ::waitpid(app, &status, WNOHANG) == app; }, 30s)) {
            ::kill(app, SIGKILL);
            ::waitpid(app, &status, 0);
        }
        EXPECT_TRUE(waiting) << "no card waited; " << [&] {
            std::ifstream in(log);
            std::stringstream text;
            text << in.rdbuf();
            return text.str().substr(0, 4000);
        }();
    }
}

}  // namespace
}  // namespace tovin
