// The real program on the test display, as a person meets it: the window closed to the tray and
// brought back by a second launch, a demo task's notice while the window is away, and a quit while
// a task is under way. The desktop's side (the tray's watcher, the notification server) is faked on
// a private session bus; the demo's sites run in this test, and the program uses them as they are.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "FakeNotificationServer.h"
#include "FakeWatcher.h"
#include "PrivateBus.h"
#include "Support/DemoPortLock.h"
#include "Support/FocusLock.h"
#include "TovinCore/Storage/Database.h"
#include "TovinDaemon/Tasks/TaskJournal.h"
#include "TovinDemoSites/DemoSites.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "Support/ManagedXServer.h"
#include "TovinUI/QtTestApp.h"

#include <QDir>
#include <QImage>
#include <QRect>

// Last: Xlib's macros (Status, None, Bool) would rename words of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tovin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the main thread's events until `done` holds or `limit` passed.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

// One launch of the program, in the test's home, on the test display, with the session bus the
// test set. Its output goes to a file of the home. Killed if still running when it goes.
class AppRun {
  public:
    explicit AppRun(const std::vector<std::string>& arguments) {
        static int runs = 0;
        log_ = AppPaths::current().home() / ("tovin-run-" + std::to_string(++runs) + ".log");
        const int out = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            // The sanitizers' leak report of Qt's and the system's libraries is not this test's.
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            std::vector<char*> argv{const_cast<char*>(TOVIN_APP_PROGRAM)};
            for (const std::string& argument : arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            execv(TOVIN_APP_PROGRAM, argv.data());
            _exit(127);
        }
        ::close(out);
    }
    ~AppRun() {
        if (!status_ && pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    AppRun(const AppRun&) = delete;
    AppRun& operator=(const AppRun&) = delete;

    pid_t pid() const { return pid_; }

    // The exit status once the program ended within `limit` (-1: ended by a signal).
    std::optional<int> waitExit(std::chrono::milliseconds limit) {
        runUntil(
            [&] {
                if (status_) {
                    return true;
                }
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) == pid_) {
                    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                }
                return status_.has_value();
            },
            limit);
        return status_;
    }
    bool running() { return !waitExit(0ms); }

    std::string output() const {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    fs::path log_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// The test display as the test sees it: a program's shown windows, closing one as the window
// manager's close button does, and keys typed into one through XTest.
class TestDisplay {
  public:
    TestDisplay() : display_(XOpenDisplay(nullptr)) {
        // A window of the program may go between the listing and the look at it.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~TestDisplay() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    TestDisplay(const TestDisplay&) = delete;
    TestDisplay& operator=(const TestDisplay&) = delete;

    bool open() const { return display_ != nullptr; }

    // The program's top-level windows on show, large enough to be a main window.
    std::vector<Window> shown(pid_t pid) {
        std::vector<Window> found;
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) ==
            0) {
            return found;
        }
        const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display_, children[i], &attributes) == 0 ||
                attributes.map_state != IsViewable || attributes.width < 400) {
                continue;
            }
            Atom type = 0;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* value = nullptr;
            if (XGetWindowProperty(display_, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                                   &format, &items, &after, &value) == Success &&
                value != nullptr) {
                if (items == 1 && format == 32 &&
                    static_cast<pid_t>(*reinterpret_cast<unsigned long*>(value)) == pid) {
                    found.push_back(children[i]);
                }
                XFree(value);
            }
        }
        if (children != nullptr) {
            XFree(children);
        }
        return found;
    }

    void close(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

    // Ctrl+Q into the window, as the person quits from the keyboard.
    void pressQuit(Window window) {
        XRaiseWindow(display_, window);
        XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
        XSync(display_, False);
        std::this_thread::sleep_for(300ms);
        const KeyCode control = XKeysymToKeycode(display_, XK_Control_L);
        const KeyCode q = XKeysymToKeycode(display_, XK_q);
        XTestFakeKeyEvent(display_, control, True, CurrentTime);
        XTestFakeKeyEvent(display_, q, True, CurrentTime);
        XTestFakeKeyEvent(display_, q, False, CurrentTime);
        XTestFakeKeyEvent(display_, control, False, CurrentTime);
        XSync(display_, False);
    }

  private:
    Display* display_;
};

// The desktop's services on a private session bus that the program inherits: a tray watcher
// (optional) and a notification server, each answered on a thread of its own.
class FakeDesktop {
  public:
    explicit FakeDesktop(bool tray)
        : notices_({"body", "actions"}),
          connection_(
              QDBusConnection::connectToBus(QString::fromStdString(bus_.address()),
                                            "desktop-" + QString::fromStdString(bus_.address()))) {
        watcher_.moveToThread(&thread_);
        notices_.moveToThread(&thread_);
        thread_.start();
        registered_ =
            connection_.registerVirtualObject("/org/freedesktop/Notifications", &notices_) &&
            connection_.registerService("org.freedesktop.Notifications");
        if (tray) {
            registered_ = registered_ &&
                          connection_.registerVirtualObject("/StatusNotifierWatcher", &watcher_) &&
                          connection_.registerService(test::FakeWatcher::service);
        }
    }
    ~FakeDesktop() {
        connection_.unregisterObject("/org/freedesktop/Notifications");
        connection_.unregisterObject("/StatusNotifierWatcher");
        QDBusConnection::disconnectFromBus(connection_.name());
        thread_.quit();
        thread_.wait();
    }

    bool ready() const { return registered_ && !bus_.address().empty(); }
    QStringList trayItems() const { return watcher_.items(); }
    std::vector<test::FakeNotificationServer::Notify> notices() const { return notices_.posted(); }

    // The person's click on a notice's button (`action` "default" for the notice itself).
    void click(uint id, const QString& action) {
        QDBusMessage signal = QDBusMessage::createSignal(
            "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
        signal << id << action;
        connection_.send(signal);
    }

  private:
    test::PrivateBus bus_;  // first: everything below is on it
    test::FakeWatcher watcher_;
    test::FakeNotificationServer notices_;
    QThread thread_;
    QDBusConnection connection_;
    bool registered_ = false;
};

// An X server of the test's own, 1440 × 900, with openbox managing it: DISPLAY names it while the
// object lives, for this process and the programs it starts. The window manager's frames and its
// placement are the ones a person gets.
class ManagedDisplay {
  public:
    ManagedDisplay() : server_("1440x900x24") {
        if (!server_.started()) {
            return;
        }
        // A window listed a moment ago may be gone when the test looks at it: Xlib's own handler
        // would end the test process for that.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        display_ = XOpenDisplay(nullptr);
        managed_ =
            display_ != nullptr &&
            runUntil([this] { return !cardinals(root(), "_NET_SUPPORTING_WM_CHECK").empty(); },
                     20s);
    }
    ~ManagedDisplay() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    ManagedDisplay(const ManagedDisplay&) = delete;
    ManagedDisplay& operator=(const ManagedDisplay&) = delete;

    bool managed() const { return managed_; }
    QRect screen() const {
        return {0, 0, DisplayWidth(display_, DefaultScreen(display_)),
                DisplayHeight(display_, DefaultScreen(display_))};
    }

    // The windows of `pid` the window manager manages, by title, each with its frame.
    std::map<std::string, QRect> framesOf(pid_t pid) {
        std::map<std::string, QRect> found;
        for (const unsigned long client : cardinals(root(), "_NET_CLIENT_LIST")) {
            const auto window = static_cast<Window>(client);
            const std::vector<unsigned long> owner = cardinals(window, "_NET_WM_PID");
            const std::vector<unsigned long> extents = cardinals(window, "_NET_FRAME_EXTENTS");
            XWindowAttributes attributes;
            if (owner.size() != 1 || static_cast<pid_t>(owner[0]) != pid || extents.size() != 4 ||
                XGetWindowAttributes(display_, window, &attributes) == 0 ||
                attributes.map_state != IsViewable) {
                continue;
            }
            int x = 0;
            int y = 0;
            Window child = 0;
            XTranslateCoordinates(display_, window, root(), 0, 0, &x, &y, &child);
            const auto left = static_cast<int>(extents[0]);
            const auto right = static_cast<int>(extents[1]);
            const auto top = static_cast<int>(extents[2]);
            const auto bottom = static_cast<int>(extents[3]);
            found[title(window)] = QRect(x - left, y - top, attributes.width + left + right,
                                         attributes.height + top + bottom);
        }
        return found;
    }

    // The titles of `pid`'s managed windows, from the bottom of the stack to its top.
    std::vector<std::string> stackOf(pid_t pid) {
        std::vector<std::string> titles;
        for (const unsigned long client : cardinals(root(), "_NET_CLIENT_LIST_STACKING")) {
            const auto window = static_cast<Window>(client);
            const std::vector<unsigned long> owner = cardinals(window, "_NET_WM_PID");
            if (owner.size() == 1 && static_cast<pid_t>(owner[0]) == pid) {
                titles.push_back(title(window));
            }
        }
        return titles;
    }

    // Closes the window of `pid` titled `title` as the frame's close button does.
    void close(pid_t pid, const std::string& title) {
        for (const unsigned long client : cardinals(root(), "_NET_CLIENT_LIST")) {
            const auto window = static_cast<Window>(client);
            const std::vector<unsigned long> owner = cardinals(window, "_NET_WM_PID");
            if (owner.size() != 1 || static_cast<pid_t>(owner[0]) != pid ||
                this->title(window) != title) {
                continue;
            }
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] =
                static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(display_, window, False, NoEventMask, &event);
            XFlush(display_);
        }
    }

    // What the screen shows, as a person would see it.
    QImage picture() {
        const QRect all = screen();
        XImage* image = XGetImage(display_, root(), 0, 0, static_cast<unsigned>(all.width()),
                                  static_cast<unsigned>(all.height()), AllPlanes, ZPixmap);
        if (image == nullptr) {
            return {};
        }
        QImage picture(all.width(), all.height(), QImage::Format_RGB32);
        for (int y = 0; y < all.height(); ++y) {
            for (int x = 0; x < all.width(); ++x) {
                picture.setPixel(x, y, static_cast<QRgb>(XGetPixel(image, x, y)) | 0xff000000u);
            }
        }
        XDestroyImage(image);
        return picture;
    }

    Display* display() const { return display_; }

  private:
    Window root() const { return DefaultRootWindow(display_); }

    std::vector<unsigned long> cardinals(Window window, const char* name) {
        std::vector<unsigned long> values;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, 1024, False,
                               AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
            data != nullptr) {
            if (format == 32) {
                const auto* items = reinterpret_cast<const unsigned long*>(data);
                values.assign(items, items + count);
            }
            XFree(data);
        }
        return values;
    }

    std::string title(Window window) {
        std::string text;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False), 0,
                               256, False, XInternAtom(display_, "UTF8_STRING", False), &type,
                               &format, &count, &after, &data) == Success &&
            data != nullptr) {
            text.assign(reinterpret_cast<const char*>(data), count);
            XFree(data);
        }
        return text;
    }

    test::ManagedXServer server_;
    Display* display_ = nullptr;
    bool managed_ = false;
};

// Whether the session bus started `process` on demand, or one of its programs did: the desktop's
// services are not the app's. Chromium asks for the document portal (through GTK) where
// xdg-desktop-portal is installed; the portal's FUSE helper names the home while the bus lives.
bool startedByTheBus(const fs::path& process) {
    std::ifstream in(process / "environ");
    for (std::string entry; std::getline(in, entry, '\0');) {
        if (entry.starts_with("DBUS_STARTER_BUS_TYPE=")) {
            return true;
        }
    }
    return false;
}

// The processes still running that name this test's home (the program's browser and driver do).
std::vector<std::string> leftOverInHome() {
    std::vector<std::string> found;
    const std::string home = AppPaths::current().home().string();
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(name) == getpid()) {
            continue;
        }
        std::ifstream in(entry.path() / "cmdline");
        std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (line.find(home) != std::string::npos && !startedByTheBus(entry.path())) {
            found.push_back(name + ": " + line.substr(0, 200));
        }
    }
    return found;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

std::string noticesText(const std::vector<test::FakeNotificationServer::Notify>& notices) {
    std::string text;
    for (const auto& notice : notices) {
        text += "notice " + std::to_string(notice.id) + " (replaces " +
                std::to_string(notice.replaces) + "): " + notice.summary.toStdString() + " [" +
                notice.actions.join(", ").toStdString() + "]\n";
    }
    return text;
}

class RunningAppIntegrationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr || !display.open()) {
            GTEST_SKIP() << "needs the test display";
        }
        testing::qtTestApp();
    }

    // The program's main window, once it shows.
    std::optional<Window> mainWindow(AppRun& app, std::chrono::milliseconds limit = 90s) {
        std::optional<Window> window;
        runUntil(
            [&] {
                const std::vector<Window> shown = display.shown(app.pid());
                if (!shown.empty()) {
                    window = shown.front();
                }
                return window.has_value() || !app.running();
            },
            limit);
        return window;
    }

    // The demo started with `request` on a desktop with a tray, its window closed to the tray,
    // until the desktop notice headed `summary` is posted; the window stays away meanwhile.
    void awayUntilNotice(const std::string& request, const QString& summary) {
        demoPort = std::make_unique<test::DemoPortLock>();
        sites = std::make_unique<DemoSites>();
        ASSERT_NO_THROW(sites->start(DemoSites::defaultPort));
        desktop = std::make_unique<FakeDesktop>(true);
        ASSERT_TRUE(desktop->ready());
        app = std::make_unique<AppRun>(
            std::vector<std::string>{"-demo", "true", "-mock", TOVIN_MOCK_SCRIPTS,
                                     "-onboardingDone", "true", "-run", request});
        const std::optional<Window> window = mainWindow(*app);
        ASSERT_TRUE(window) << app->output();
        ASSERT_TRUE(runUntil([&] { return !desktop->trayItems().isEmpty(); }, 20s))
            << app->output();
        display.close(*window);
        ASSERT_TRUE(runUntil([&] { return display.shown(app->pid()).empty(); }, 20s));
        ASSERT_TRUE(runUntil(
            [&] {
                for (const auto& posted : desktop->notices()) {
                    if (posted.summary == summary) {
                        notice = posted;
                    }
                }
                return notice.has_value() || !app->running();
            },
            240s))
            << noticesText(desktop->notices()) << app->output();
        EXPECT_TRUE(display.shown(app->pid()).empty());
    }

    TestDisplay display;
    // Set by `awayUntilNotice`; they go in the reverse order: the program first.
    std::unique_ptr<test::DemoPortLock> demoPort;
    std::unique_ptr<DemoSites> sites;
    std::unique_ptr<FakeDesktop> desktop;
    std::unique_ptr<AppRun> app;
    std::optional<test::FakeNotificationServer::Notify> notice;
};

TEST_F(RunningAppIntegrationTest, AWindowClosedToTheTrayComesBackOnASecondLaunch) {
    FakeDesktop desktop(true);
    ASSERT_TRUE(desktop.ready());
    AppRun first({"-onboardingDone", "true"});
    const std::optional<Window> window = mainWindow(first);
    ASSERT_TRUE(window) << first.output();
    ASSERT_TRUE(runUntil([&] { return !desktop.trayItems().isEmpty(); }, 20s)) << first.output();

    // Closed: the window goes, Tovin stays in the tray.
    display.close(*window);
    ASSERT_TRUE(runUntil([&] { return display.shown(first.pid()).empty(); }, 20s));
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(first.running()) << first.output();

    // A second launch hands over to the first and ends; the first shows its window again.
    AppRun second({"-onboardingDone", "true"});
    EXPECT_EQ(second.waitExit(60s), std::optional<int>(0)) << second.output();
    const std::optional<Window> back = mainWindow(first, 30s);
    ASSERT_TRUE(back) << first.output();
    EXPECT_TRUE(first.running());

    test::DriverFocusLock focus;
    display.pressQuit(*back);
    EXPECT_EQ(first.waitExit(60s), std::optional<int>(0)) << first.output();
}

TEST_F(RunningAppIntegrationTest, TheBillsSignInIsANoticeWhileTheWindowIsAwayAndItsClickOpensIt) {
    ASSERT_NO_FATAL_FAILURE(awayUntilNotice("Download my last electricity bill into Accounting",
                                            "Sign in to Voltia Energia"));
    EXPECT_EQ(notice->body.toStdString(), "Tovin needs you to sign in to continue.");
    EXPECT_EQ(notice->actions, (QStringList{"default", "Open", "open", "Open"}));

    desktop->click(notice->id, "default");
    const std::optional<Window> back = mainWindow(*app, 30s);
    ASSERT_TRUE(back) << app->output();
    test::DriverFocusLock focus;
    display.pressQuit(*back);
    EXPECT_EQ(app->waitExit(60s), std::optional<int>(0)) << app->output();
}

TEST_F(RunningAppIntegrationTest, ADemoOrderWaitingWhileTheWindowIsAwayIsApprovedFromItsNotice) {
    ASSERT_NO_FATAL_FAILURE(awayUntilNotice("Order the cheapest 27 inch 4K monitor from shop C",
                                            "Place order on 127.0.0.1"));
    EXPECT_TRUE(notice->actions.contains("approve"));
    EXPECT_TRUE(sites->state()["orders"].empty());

    // Approve on the notice places the order without the window.
    desktop->click(notice->id, "approve");
    EXPECT_TRUE(runUntil([&] { return sites->state()["orders"].size() == 1; }, 240s))
        << sites->state().dump() << "\n"
        << noticesText(desktop->notices()) << app->output();
    EXPECT_TRUE(display.shown(app->pid()).empty());

    // A click on the notice brings the task up in the window.
    desktop->click(notice->id, "default");
    const std::optional<Window> back = mainWindow(*app, 30s);
    ASSERT_TRUE(back) << app->output();
    test::DriverFocusLock focus;
    display.pressQuit(*back);
    EXPECT_EQ(app->waitExit(60s), std::optional<int>(0)) << app->output();
}

TEST_F(RunningAppIntegrationTest, AQuitWhileATaskRunsEndsCleanlyAndKeepsTheTask) {
    test::DemoPortLock demoPort;
    DemoSites sites;
    ASSERT_NO_THROW(sites.start(DemoSites::defaultPort));
    FakeDesktop desktop(false);
    ASSERT_TRUE(desktop.ready());
    const std::string request = "Download my last electricity bill into Accounting";
    AppRun app(
        {"-demo", "true", "-mock", TOVIN_MOCK_SCRIPTS, "-onboardingDone", "true", "-run", request});
    const std::optional<Window> window = mainWindow(app);
    ASSERT_TRUE(window) << app.output();

    // Quit once the task has begun to work (its trajectory is open), while its first step runs.
    const fs::path support = AppPaths::current().applicationSupport();
    ASSERT_TRUE(runUntil(
        [&] {
            std::error_code error;
            return !fs::is_empty(support / "Trajectories", error) && !error;
        },
        120s))
        << app.output();
    test::DriverFocusLock focus;
    display.pressQuit(*window);
    EXPECT_EQ(app.waitExit(60s), std::optional<int>(0)) << app.output();
    const std::string output = app.output();
    EXPECT_EQ(output.find("AddressSanitizer"), std::string::npos) << output;
    EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;

    // Nothing of it keeps running: no browser, no driver.
    EXPECT_TRUE(runUntil([] { return leftOverInHome().empty(); }, 15s)) << joined(leftOverInHome());

    // The task is kept: the next launch finds it, stopped, to run again.
    TaskJournal journal(std::make_shared<Database>(support / "tovin.sqlite"));
    std::optional<TovinTask> kept;
    for (const TovinTask& task : journal.recover()) {
        if (task.request == request) {
            kept = task;
        }
    }
    ASSERT_TRUE(kept) << output;
    EXPECT_EQ(kept->state, TaskState::stopped);
    EXPECT_EQ(kept->status, TaskJournal::interruptedStatus);
}

// The windows the app opens beside its main one at launch (the welcome window, Memory) first open
// over the main window and in front of it under a real window manager, their frames wholly on a
// 900-pixel screen; a picture of the screen is kept for each.
TEST(RunningAppPlacementIntegrationTest, EveryWindowFirstOpensOverTheMainWindow) {
    ManagedDisplay screen;
    if (!screen.managed()) {
        GTEST_SKIP() << "needs Xvfb and openbox";
    }
    testing::qtTestApp();
    // The demo serves its sites on their usual port while it runs.
    test::DemoPortLock demoPort;
    const QString folder = QString(TOVIN_SCREENSHOT_DIR) + "/shell";
    QDir().mkpath(folder);
    struct Case {
        std::string open;
        std::string title;
    };
    for (const Case& c : {Case{"onboarding", "Welcome to Tovin"}, Case{"memory", "Memory"}}) {
        std::vector<std::string> arguments{"-demo", "true", "-mock", TOVIN_MOCK_SCRIPTS,
                                           "-open", c.open};
        if (c.open != "onboarding") {
            arguments.insert(arguments.end(), {"-onboardingDone", "true"});
        }
        AppRun app(arguments);
        // Both windows shown, and where they are has settled (the same for a few looks).
        std::map<std::string, QRect> frames;
        int same = 0;
        const bool settled = runUntil(
            [&] {
                const std::map<std::string, QRect> now = screen.framesOf(app.pid());
                same = now == frames ? same + 1 : 0;
                frames = now;
                return (frames.contains("Tovin") && frames.contains(c.title) && same >= 10) ||
                       !app.running();
            },
            90s);
        std::string titles;
        for (const auto& [title, frame] : frames) {
            titles += "\"" + title + "\" ";
        }
        ASSERT_TRUE(settled && app.running()) << c.open << ": " << titles << "\n" << app.output();
        EXPECT_TRUE(screen.picture().save(folder + "/first-place-" +
                                          QString::fromStdString(c.open) + ".png"));

        // In front of the main window, where the person sees it.
        const std::vector<std::string> stack = screen.stackOf(app.pid());
        const auto under = std::find(stack.begin(), stack.end(), "Tovin");
        const auto over = std::find(stack.begin(), stack.end(), c.title);
        EXPECT_TRUE(under < over && over != stack.end()) << c.title << " behind the main window";
        const QRect main = frames["Tovin"];
        const QRect shown = frames[c.title];
        const QRect all = screen.screen();
        EXPECT_TRUE(all.contains(shown)) << c.title << " off the screen";
        // Centred over the main window, but where the screen's edge holds it back.
        const QPoint off = shown.center() - main.center();
        if (shown.left() > all.left() && shown.right() < all.right()) {
            EXPECT_LE(std::abs(off.x()), 2) << c.title;
        }
        if (shown.top() > all.top() && shown.bottom() < all.bottom()) {
            EXPECT_LE(std::abs(off.y()), 2) << c.title;
        }
        // Closing the main window (no tray here) ends the app.
        screen.close(app.pid(), "Tovin");
        EXPECT_EQ(app.waitExit(60s), std::optional<int>(0)) << app.output();
    }
}

}  // namespace
}  // namespace tovin
