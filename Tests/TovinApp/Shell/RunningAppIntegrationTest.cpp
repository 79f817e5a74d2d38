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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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
#include "Support/ManagedXServer.h"
#include "Support/ProcFile.h"
#include "TovinCore/Storage/Database.h"
#include "TovinDaemon/Tasks/TaskJournal.h"
#include "TovinDemoSites/DemoSites.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Paths/AppPaths.h"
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
    // `inChild` runs in the program's process just before it starts (its environment); `wrapper`,
    // when given, is the command that starts the program, with the program and its arguments
    // after it (and must exec it, so that the process stays the program's).
    explicit AppRun(const std::vector<std::string>& arguments,
                    const std::function<void()>& inChild = {},
                    const std::vector<std::string>& wrapper = {}) {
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
            if (inChild) {
                inChild();
            }
            std::vector<char*> argv;
            for (const std::string& part : wrapper) {
                argv.push_back(const_cast<char*>(part.c_str()));
            }
            argv.push_back(const_cast<char*>(TOVIN_APP_PROGRAM));
            for (const std::string& argument : arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            execv(argv.front(), argv.data());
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

    // Where each thread of the program is, for a program that did not end when it should have.
    std::string stacks() const {
        const std::string command = "gdb -p " + std::to_string(pid_) +
                                    " -batch -nx -ex 'thread apply all bt 30' 2>/dev/null";
        std::string text;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            while (const std::size_t read = fread(buffer, 1, sizeof buffer, pipe)) {
                text.append(buffer, read);
            }
            pclose(pipe);
        }
        return text;
    }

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

// The program ended by itself, with status 0, within a minute; when not, its output and where each
// of its threads was.
::testing::AssertionResult endsCleanly(AppRun& app) {
    const std::optional<int> ended = app.waitExit(60s);
    if (ended == std::optional<int>(0)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << (ended ? "ended with " + std::to_string(*ended) : std::string("still running"))
           << "\n"
           << app.output() << (ended ? "" : app.stacks());
}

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
    explicit ManagedDisplay(const char* size = "1440x900x24") : server_(size) {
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

    // The managed window of `pid` titled `title`, once shown.
    std::optional<Window> windowOf(pid_t pid, const std::string& title) {
        for (const unsigned long client : cardinals(root(), "_NET_CLIENT_LIST")) {
            const auto window = static_cast<Window>(client);
            const std::vector<unsigned long> owner = cardinals(window, "_NET_WM_PID");
            if (owner.size() == 1 && static_cast<pid_t>(owner[0]) == pid &&
                this->title(window) == title) {
                return window;
            }
        }
        return std::nullopt;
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
    std::istringstream in(test::procFile(process / "environ"));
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
        std::string line = test::procFile(entry.path() / "cmdline");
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
    EXPECT_TRUE(endsCleanly(second));
    const std::optional<Window> back = mainWindow(first, 30s);
    ASSERT_TRUE(back) << first.output();
    EXPECT_TRUE(first.running());

    test::DriverFocusLock focus;
    display.pressQuit(*back);
    EXPECT_TRUE(endsCleanly(first));
}

// The libraries loaded at their first use (hashes and keys, the demo sites' server, PDFs,
// documents, speech, the calendar) are no part of a start: the window shows with none mapped.
TEST_F(RunningAppIntegrationTest, TheWindowShowsWithNoLibraryThatLoadsAtFirstUse) {
    AppRun app({"-onboardingDone", "true"});
    ASSERT_TRUE(mainWindow(app)) << app.output();
    std::ifstream maps("/proc/" + std::to_string(app.pid()) + "/maps");
    const std::string mapped((std::istreambuf_iterator<char>(maps)),
                             std::istreambuf_iterator<char>());
    ASSERT_NE(mapped.find("/libQt6Widgets.so"), std::string::npos);
    for (const std::string library :
         {"libcrypto.so", "libssl.so", "libcpp-httplib.so", "libqpdf.so", "libpoppler-cpp.so",
          "libzip.so", "libespeak-ng.so", "libecal-2.0.so"}) {
        EXPECT_EQ(mapped.find("/" + library), std::string::npos) << library;
    }
}

TEST_F(RunningAppIntegrationTest, TheBillsSignInIsANoticeWhileTheWindowIsAwayAndItsClickOpensIt) {
    // Named by the page's origin, never by the model's words for the site.
    ASSERT_NO_FATAL_FAILURE(awayUntilNotice(
        "Download my last electricity bill into Accounting",
        QString::fromStdString("Sign in to 127.0.0.1:" + std::to_string(DemoSites::defaultPort))));
    EXPECT_EQ(notice->body.toStdString(), "Tovin needs you to sign in to continue.");
    EXPECT_EQ(notice->actions, (QStringList{"default", "Open", "open", "Open"}));

    desktop->click(notice->id, "default");
    const std::optional<Window> back = mainWindow(*app, 30s);
    ASSERT_TRUE(back) << app->output();
    test::DriverFocusLock focus;
    display.pressQuit(*back);
    EXPECT_TRUE(endsCleanly(*app));
}

TEST_F(RunningAppIntegrationTest, ADemoOrderWaitingWhileTheWindowIsAwayIsApprovedFromItsNotice) {
    // The demo's sites have only an address: the notice names the page.
    ASSERT_NO_FATAL_FAILURE(awayUntilNotice("Order the cheapest 27 inch 4K monitor from shop C",
                                            "Place order on Checkout"));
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
    EXPECT_TRUE(endsCleanly(*app));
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
    EXPECT_TRUE(endsCleanly(app));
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
        EXPECT_TRUE(endsCleanly(app));
    }
}

// ---- What the person has, kept through damaged and full stores -------------------------------

// The screen once `pid`'s window titled `title` is drawn: a busy machine maps a window well before
// it paints, and a picture taken then shows only its frame on black.
QImage drawnPicture(ManagedDisplay& screen, pid_t pid, const std::string& title) {
    QImage picture;
    runUntil(
        [&] {
            picture = screen.picture();
            const std::map<std::string, QRect> frames = screen.framesOf(pid);
            const auto frame = frames.find(title);
            if (frame == frames.end()) {
                return false;
            }
            // Below the frame's title bar, most of a drawn window is light.
            const QRect inside = frame->second.adjusted(8, 40, -8, -8) & picture.rect();
            int light = 0;
            int seen = 0;
            for (int y = inside.top(); y <= inside.bottom(); y += 8) {
                for (int x = inside.left(); x <= inside.right(); x += 8) {
                    light += qGray(picture.pixel(x, y)) > 128 ? 1 : 0;
                    ++seen;
                }
            }
            return seen > 0 && light * 2 > seen;
        },
        30s);
    return picture;
}

// A home of one launch's own, its XDG folders set in the program's environment.
class KeptHome {
  public:
    explicit KeptHome(const std::string& name)
        : root_(AppPaths::current().home() / ("kept-" + name)) {
        fs::remove_all(root_);
        for (const fs::path& folder :
             {data(), config(), state(), scripts(), root_ / "cache", root_ / "run"}) {
            fs::create_directories(folder);
        }
        fs::permissions(root_ / "run", fs::perms::owner_all);
    }

    const fs::path& root() const { return root_; }
    fs::path data() const { return root_ / "data" / "Tovin"; }
    fs::path config() const { return root_ / "config" / "tovin"; }
    fs::path state() const { return root_ / "state" / "Tovin"; }
    fs::path scripts() const { return root_ / "scripts"; }

    // In the program's process, before it starts.
    void enter() const {
        setenv("HOME", root_.c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    }

    std::string problems() const {
        std::ifstream in(state() / "problems.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The journal's tasks, each with a file in its own folder, as an earlier run left them.
    std::vector<TovinTask> seed(int count) const {
        std::vector<TovinTask> tasks;
        for (int i = 0; i < count; ++i) {
            TovinTask task(
                Uuid::random(),
                "Keep the receipts of month " + std::to_string(i) + std::string(3000, '.'),
                "Receipts " + std::to_string(i), TaskState::done, "Done", {}, std::nullopt, {},
                Date::now().adding(i - count), std::nullopt);
            const fs::path folder = data() / "Tasks" / task.id().string().substr(0, 8);
            fs::create_directories(folder);
            std::ofstream(folder / "receipts.csv") << "kept\n";
            tasks.push_back(std::move(task));
        }
        TaskJournal(std::make_shared<Database>(data() / "tovin.sqlite")).save(tasks, 1);
        return tasks;
    }

    // The journal's tasks as a crash leaves them: the last one saved is still in the database's
    // write-ahead log, and a byte of it is hit.
    std::vector<TovinTask> seedDamagedLog() const {
        std::vector<TovinTask> tasks = seed(3);
        const fs::path file = data() / "tovin.sqlite";
        const fs::path crash = root_ / "crash";
        fs::create_directories(crash);
        {
            auto open = std::make_shared<Database>(file);
            open->query("PRAGMA wal_autocheckpoint = 0");
            tasks.push_back(TovinTask(Uuid::random(), "Keep the receipts of the last month",
                                      "Receipts of the last month", TaskState::done, "Done", {},
                                      std::nullopt, {}, Date::now(), std::nullopt));
            const fs::path folder = data() / "Tasks" / tasks.back().id().string().substr(0, 8);
            fs::create_directories(folder);
            std::ofstream(folder / "receipts.csv") << "kept\n";
            TaskJournal(open).save(tasks, 2);
            fs::copy_file(file, crash / "tovin.sqlite");
            fs::copy_file(file.string() + "-wal", crash / "tovin.sqlite-wal");
        }
        fs::copy_file(crash / "tovin.sqlite", file, fs::copy_options::overwrite_existing);
        fs::copy_file(crash / "tovin.sqlite-wal", file.string() + "-wal",
                      fs::copy_options::overwrite_existing);
        fs::remove(file.string() + "-shm");
        std::fstream log(file.string() + "-wal", std::ios::in | std::ios::out | std::ios::binary);
        log.seekp(static_cast<std::streamoff>(fs::file_size(file.string() + "-wal")) - 200);
        log.write("\xff\xff\xff\xff", 4);
        return tasks;
    }

    bool taskFolderKept(const TovinTask& task, const fs::path& prefix = {}) const {
        return fs::exists(
            prefix.string() +
            (data() / "Tasks" / task.id().string().substr(0, 8) / "receipts.csv").string());
    }

  private:
    fs::path root_;
};

// The entries of `folder` whose names begin with `prefix`.
std::vector<fs::path> keptAside(const fs::path& folder, const std::string& prefix) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        if (it->path().filename().string().starts_with(prefix)) {
            found.push_back(it->path());
        }
    }
    return found;
}

// Keys pressed in the program's main window through XTest, as the person presses them.
void pressKeys(Display* display, Window window, const std::vector<KeySym>& held, KeySym key) {
    XRaiseWindow(display, window);
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(300ms);
    for (const KeySym modifier : held) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), True, CurrentTime);
    }
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, CurrentTime);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), False, CurrentTime);
    for (const KeySym modifier : held) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), False, CurrentTime);
    }
    XSync(display, False);
}

// The journal's tasks with the stored body of one of them replaced by `body`.
std::vector<TovinTask> seedDamaged(const KeptHome& home, int count, int damaged,
                                   const Database::Value& body) {
    std::vector<TovinTask> tasks = home.seed(count);
    Database(home.data() / "tovin.sqlite")
        .execute("UPDATE tasks SET body = ? WHERE id = ?",
                 {body, Database::Value::text(tasks[damaged].id().string())});
    return tasks;
}

// Each thing an earlier run, a crash or a mistake may leave where Tovin keeps the person's tasks
// and preferences. The program starts as always, nothing of the person's is deleted, what could not
// be read is kept aside, and the window says what happened (a picture of each is kept).
TEST(KeptRecordsIntegrationTest, DamagedStoresAreKeptAsideAndTheWindowSaysSo) {
    struct Case {
        std::string name;
        const char* screen;
        std::function<std::vector<TovinTask>(const KeptHome&)> prepare;
        std::function<void(const KeptHome&, const std::vector<TovinTask>&)> check;
        std::string said;  // in the problem log once the window has said it
    };
    const std::vector<Case> cases{
        {"damaged-row", "1440x900x24",
         [](const KeptHome& home) {
             return seedDamaged(home, 2, 1, Database::Value::blob(Bytes{'{', '"', 't'}));
         },
         [](const KeptHome& home, const std::vector<TovinTask>& tasks) {
             EXPECT_TRUE(fs::exists(
                 home.data() / ("tovin.sqlite.task-" + tasks[1].id().string() + ".unreadable")));
             EXPECT_EQ(Database(home.data() / "tovin.sqlite").query("SELECT id FROM tasks").size(),
                       2u);
         },
         "Stored tasks could not be read (1)"},
        {"damaged-row-small-screen", "1024x600x24",
         [](const KeptHome& home) {
             return seedDamaged(home, 3, 0, Database::Value::text("not a task"));
         },
         [](const KeptHome&, const std::vector<TovinTask>&) {},
         "Stored tasks could not be read (1)"},
        {"truncated-database", "1440x900x24",
         [](const KeptHome& home) {
             std::vector<TovinTask> tasks = home.seed(40);
             const fs::path file = home.data() / "tovin.sqlite";
             fs::resize_file(file, fs::file_size(file) / 2);
             return tasks;
         },
         [](const KeptHome& home, const std::vector<TovinTask>&) {
             EXPECT_EQ(keptAside(home.data(), "tovin.sqlite.bad-").size(), 1u);
         },
         "Tovin couldn’t read its task list (it is damaged)"},
        {"damaged-log", "1440x900x24", [](const KeptHome& home) { return home.seedDamagedLog(); },
         [](const KeptHome& home, const std::vector<TovinTask>&) {
             // The list as it stood, with the log that held the last task.
             const std::vector<fs::path> kept = keptAside(home.data(), "tovin.sqlite.bad-");
             ASSERT_EQ(kept.size(), 2u);
             EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [](const fs::path& path) {
                 return path.string().ends_with("-wal") && fs::file_size(path) > 0;
             }));
         },
         "Tovin couldn’t read the last changes to its task list"},
        {"database-folder", "1440x900x24",
         [](const KeptHome& home) {
             std::vector<TovinTask> tasks = home.seed(1);
             fs::remove(home.data() / "tovin.sqlite");
             fs::create_directories(home.data() / "tovin.sqlite" / "inside");
             return tasks;
         },
         [](const KeptHome& home, const std::vector<TovinTask>&) {
             const std::vector<fs::path> kept = keptAside(home.data(), "tovin.sqlite.bad-");
             ASSERT_EQ(kept.size(), 1u);
             EXPECT_TRUE(fs::is_directory(kept[0] / "inside"));
         },
         "a folder is where the database should be"},
        {"defaults-folder", "1440x900x24",
         [](const KeptHome& home) {
             fs::create_directories(home.config() / "defaults.json" / "inside");
             return home.seed(1);
         },
         [](const KeptHome& home, const std::vector<TovinTask>&) {
             const std::vector<fs::path> kept = keptAside(home.config(), "defaults.json.bad-");
             ASSERT_EQ(kept.size(), 1u);
             EXPECT_TRUE(fs::is_directory(kept[0] / "inside"));
         },
         "Tovin couldn’t read your preferences"},
        {"defaults-dev-zero", "1440x900x24",
         [](const KeptHome& home) {
             fs::create_symlink("/dev/zero", home.config() / "defaults.json");
             return home.seed(1);
         },
         [](const KeptHome& home, const std::vector<TovinTask>&) {
             const std::vector<fs::path> kept = keptAside(home.config(), "defaults.json.bad-");
             ASSERT_EQ(kept.size(), 1u);
             EXPECT_EQ(fs::read_symlink(kept[0]), "/dev/zero");
         },
         "Tovin couldn’t read your preferences"},
    };
    const QString folder = QString(TOVIN_SCREENSHOT_DIR) + "/kept";
    QDir().mkpath(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManagedDisplay screen(c.screen);
        if (!screen.managed()) {
            GTEST_SKIP() << "needs Xvfb and openbox";
        }
        testing::qtTestApp();
        const KeptHome home(c.name);
        const std::vector<TovinTask> tasks = c.prepare(home);
        AppRun app({"-mock", home.scripts().string(), "-onboardingDone", "true"},
                   [&home] { home.enter(); });
        ASSERT_TRUE(runUntil(
            [&] { return screen.framesOf(app.pid()).contains("Tovin") || !app.running(); }, 90s))
            << app.output();
        ASSERT_TRUE(app.running()) << app.output();
        EXPECT_TRUE(
            runUntil([&] { return home.problems().find(c.said) != std::string::npos; }, 30s))
            << home.problems() << app.output();
        std::this_thread::sleep_for(2s);  // the notice drawn
        EXPECT_TRUE(drawnPicture(screen, app.pid(), "Tovin")
                        .save(folder + "/" + QString::fromStdString(c.name) + ".png"));

        c.check(home, tasks);
        for (const TovinTask& task : tasks) {
            EXPECT_TRUE(home.taskFolderKept(task)) << task.title;
        }
        screen.close(app.pid(), "Tovin");
        EXPECT_TRUE(endsCleanly(app));
    }
}

// The program ended by a fatal signal leaves its reason in the problem log (the signal, the
// thread, a backtrace with the libraries' names), ends as the signal ends it, and its next launch
// says it closed unexpectedly and where the report is.
TEST(KeptRecordsIntegrationTest, ACrashLeavesItsReasonAndTheNextLaunchSaysSo) {
    ManagedDisplay screen;
    if (!screen.managed()) {
        GTEST_SKIP() << "needs Xvfb and openbox";
    }
    testing::qtTestApp();
    const KeptHome home("crash");
    const auto windowUp = [&](AppRun& app) {
        return runUntil(
            [&] { return screen.windowOf(app.pid(), "Tovin").has_value() || !app.running(); }, 90s);
    };
    {
        AppRun app({"-mock", home.scripts().string(), "-onboardingDone", "true"},
                   [&home] { home.enter(); });
        ASSERT_TRUE(windowUp(app)) << app.output();
        ASSERT_TRUE(app.running()) << app.output();
        ::kill(app.pid(), SIGSEGV);
        EXPECT_EQ(app.waitExit(60s), std::optional<int>(-1)) << app.output();
    }
    const std::string report = home.problems();
    EXPECT_NE(report.find("Tovin closed unexpectedly: SIGSEGV (signal 11), sent by process"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("(the main thread); backtrace:\n"), std::string::npos) << report;
    // Frames named by their libraries: the signal's own return through the C library is in every
    // backtrace, however deep the main thread was (a paint's stack may hide the program's start
    // past the frames kept).
    EXPECT_NE(report.find("libc.so.6("), std::string::npos) << report;

    AppRun again({"-mock", home.scripts().string(), "-onboardingDone", "true"},
                 [&home] { home.enter(); });
    ASSERT_TRUE(windowUp(again)) << again.output();
    EXPECT_TRUE(runUntil(
        [&] {
            return home.problems().find("Tovin closed unexpectedly the last time it ran") !=
                   std::string::npos;
        },
        30s))
        << home.problems() << again.output();
    EXPECT_FALSE(fs::exists(home.state() / "crashed"));
}

// The command that runs a program under `script` in a mount namespace of its own (as root, or as
// a user mapped to root where the test isn't): the script gets `root` as $0, mounts what it needs
// there and ends with `exec "$@"`.
std::vector<std::string> inMountNamespace(const std::string& script, const fs::path& root) {
    std::vector<std::string> wrapper{"/usr/bin/unshare", "--mount", "--propagation", "private"};
    if (::geteuid() != 0) {
        wrapper.insert(wrapper.begin() + 1, {"--user", "--map-root-user"});
    }
    wrapper.insert(wrapper.end(), {"/bin/sh", "-c", script, root.string()});
    return wrapper;
}

// The data disk is already full when Tovin starts: SQLite has no room for its shared index, so the
// database is kept for this process alone (the index in memory) and the earlier tasks are read as
// always. The window says the disk is full, not that the disk failed, and a quit asks first, as it
// does when the disk fills later. The data folder is a small full file system in a mount namespace
// of the program's.
TEST(KeptRecordsIntegrationTest, ADiskFullAtLaunchKeepsTheEarlierTasks) {
    ManagedDisplay screen;
    if (!screen.managed()) {
        GTEST_SKIP() << "needs Xvfb and openbox";
    }
    testing::qtTestApp();
    const KeptHome home("full-at-launch");
    const KeptHome staged("full-at-launch-staged");
    const std::vector<TovinTask> tasks = staged.seed(3);
    const std::string script =
        "set -e; mount -t tmpfs -o size=8m tmpfs \"$0/data/Tovin\"; "
        "cp -a \"$0/../kept-full-at-launch-staged/data/Tovin/.\" \"$0/data/Tovin/\"; "
        "mkdir -p \"$0/profiles\"; ln -s \"$0/profiles\" \"$0/data/Tovin/BrowserProfiles\"; "
        "cat /dev/zero > \"$0/data/Tovin/filler\" 2>/dev/null || true; "
        "exec \"$@\"";
    const std::vector<std::string> wrapper = inMountNamespace(script, home.root());
    AppRun app(
        {"-mock", home.scripts().string(), "-onboardingDone", "true"}, [&home] { home.enter(); },
        wrapper);
    std::optional<Window> window;
    ASSERT_TRUE(runUntil(
        [&] {
            window = screen.windowOf(app.pid(), "Tovin");
            return window.has_value() || !app.running();
        },
        90s))
        << app.output();
    ASSERT_TRUE(app.running()) << app.output();
    EXPECT_TRUE(runUntil(
        [&] {
            return home.problems().find(
                       "Tovin can’t save your tasks: there isn’t enough space on") !=
                   std::string::npos;
        },
        30s))
        << home.problems() << app.output();
    std::this_thread::sleep_for(3s);  // the tasks restored and the notice drawn
    // Not a run in memory, and the person is not told of a failed disk (SQLite's own words stay in
    // the log's technical line).
    EXPECT_EQ(home.problems().find("Tovin can’t keep its task list"), std::string::npos)
        << home.problems();
    EXPECT_EQ(home.problems().find("(disk I/O error"), std::string::npos) << home.problems();
    const QString folder = QString(TOVIN_SCREENSHOT_DIR) + "/kept";
    QDir().mkpath(folder);
    EXPECT_TRUE(drawnPicture(screen, app.pid(), "Tovin").save(folder + "/full-at-launch.png"));

    const fs::path seen = "/proc/" + std::to_string(app.pid()) + "/root";
    for (const TovinTask& task : tasks) {
        EXPECT_TRUE(home.taskFolderKept(task, seen)) << task.title;
    }
    // A quit now asks first: this run's tasks would be lost.
    test::DriverFocusLock focus;
    pressKeys(screen.display(), *window, {XK_Control_L}, XK_q);
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(app.running()) << app.output();
    EXPECT_TRUE(screen.picture().save(folder + "/full-at-launch-quit.png"));
}

// A data folder Tovin can't write (a read-only disk) and a disk full at the very first start: the
// window says one true thing of each (read to the problem log as it is said), the earlier tasks'
// files are left exactly as they were, and a quit asks first: this run's tasks would be lost.
TEST(KeptRecordsIntegrationTest, AReadOnlyFolderAndAFullFirstStartSayOneTrueThing) {
    ManagedDisplay screen;
    if (!screen.managed()) {
        GTEST_SKIP() << "needs Xvfb and openbox";
    }
    testing::qtTestApp();
    struct Case {
        const char* name;
        const char* mount;  // run in the program's mount namespace, "$0" its home
        int seeded;
        const char* said;
    };
    const std::vector<Case> cases{
        {"read-only",
         "mkdir -p \"$0/profiles\"; ln -s \"$0/profiles\" \"$0/data/Tovin/BrowserProfiles\"; "
         "mount --bind \"$0/data/Tovin\" \"$0/data/Tovin\"; "
         "mount -o remount,bind,ro \"$0/data/Tovin\"; ",
         3, "It shows the tasks it holds, but keeps nothing new"},
        {"full-first-start",
         "mount -t tmpfs -o size=8m tmpfs \"$0/data/Tovin\"; "
         "mkdir -p \"$0/profiles\"; ln -s \"$0/profiles\" \"$0/data/Tovin/BrowserProfiles\"; "
         "cat /dev/zero > \"$0/data/Tovin/filler\" 2>/dev/null || true; ",
         0, "This run’s tasks stay until Tovin quits."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KeptHome home(std::string("one-notice-") + c.name);
        if (c.seeded > 0) {
            home.seed(c.seeded);
        }
        const std::optional<std::string> storedBefore =
            c.seeded > 0 ? files::readFile(home.data() / "tovin.sqlite") : std::nullopt;
        const std::string script = std::string("set -e; ") + c.mount + "exec \"$@\"";
        const std::vector<std::string> wrapper = inMountNamespace(script, home.root());
        AppRun app(
            {"-mock", home.scripts().string(), "-onboardingDone", "true"},
            [&home] { home.enter(); }, wrapper);
        std::optional<Window> window;
        ASSERT_TRUE(runUntil(
            [&] {
                window = screen.windowOf(app.pid(), "Tovin");
                return window.has_value() || !app.running();
            },
            90s))
            << app.output();
        ASSERT_TRUE(app.running()) << app.output();
        EXPECT_TRUE(
            runUntil([&] { return home.problems().find(c.said) != std::string::npos; }, 30s))
            << home.problems() << app.output();
        std::this_thread::sleep_for(2s);  // anything else the start would say
        const std::string problems = home.problems();
        EXPECT_EQ(problems.find("as soon as there is room"), std::string::npos) << problems;
        const std::size_t first = problems.find(c.said);
        EXPECT_EQ(problems.find(c.said, first + 1), std::string::npos) << problems;
        if (c.seeded > 0) {
            EXPECT_EQ(problems.find("Tovin can’t keep its task list"), std::string::npos)
                << problems;
        }

        test::DriverFocusLock focus;
        pressKeys(screen.display(), *window, {XK_Control_L}, XK_q);
        std::this_thread::sleep_for(3s);
        EXPECT_TRUE(app.running()) << app.output();
        if (storedBefore) {
            EXPECT_EQ(files::readFile(home.data() / "tovin.sqlite"), storedBefore);
        }
    }
}

// The person's disks fill up while Tovin runs: the task list, a task's file and the preferences
// can't be saved. Tovin says each (the step names the disk and the file, the window the task list
// and the preferences), keeps running through Ctrl+= (which once ended it), and asks before a quit
// would lose the tasks. The data and config folders are small file systems of their own, in a
// mount namespace of the program's.
TEST(KeptRecordsIntegrationTest, FullDisksAreSaidAndNothingEnds) {
    ManagedDisplay screen;
    if (!screen.managed()) {
        GTEST_SKIP() << "needs Xvfb and openbox";
    }
    testing::qtTestApp();
    const KeptHome home("full");
    // What the earlier run left, staged to be copied onto the small file systems.
    const KeptHome staged("full-staged");
    const std::vector<TovinTask> tasks = staged.seed(2);
    std::ofstream(staged.config() / "defaults.json") << R"({"tovin.textSize": 1.0})";
    const std::string text(400 * 1024, 'n');
    std::ofstream(home.scripts() / "totals.json") << nlohmann::json{
        {"match", "Write the totals"},
        {"plan", {"Write the totals"}},
        {"steps",
         {nlohmann::json{{"action", {{"write", "~/Shared/Task/totals.md"}, {"text", text}}},
                         {"note", "Writing the totals"}}
              .dump(),
          R"({"done":"The totals are in totals.md."})",
          R"({"done":"The totals are in totals.md."})"}}};
    // The browsers' profiles live outside the small data folder: they are not the person's.
    const std::string script =
        "set -e; mount -t tmpfs -o size=8m tmpfs \"$0/data/Tovin\"; "
        "cp -a \"$0/../kept-full-staged/data/Tovin/.\" \"$0/data/Tovin/\"; "
        "mkdir -p \"$0/profiles\"; ln -s \"$0/profiles\" \"$0/data/Tovin/BrowserProfiles\"; "
        "cat /dev/zero > \"$0/data/Tovin/filler\" 2>/dev/null || true; "
        "truncate -s -160K \"$0/data/Tovin/filler\"; "
        "mount -t tmpfs -o size=1m tmpfs \"$0/config/tovin\"; "
        "cp \"$0/../kept-full-staged/config/tovin/defaults.json\" \"$0/config/tovin/\"; "
        "cat /dev/zero > \"$0/config/tovin/filler\" 2>/dev/null || true; "
        "exec \"$@\"";
    const std::vector<std::string> wrapper = inMountNamespace(script, home.root());
    AppRun app(
        {"-mock", home.scripts().string(), "-onboardingDone", "true", "-run", "Write the totals"},
        [&home] { home.enter(); }, wrapper);
    std::optional<Window> window;
    ASSERT_TRUE(runUntil(
        [&] {
            window = screen.windowOf(app.pid(), "Tovin");
            return window.has_value() || !app.running();
        },
        90s))
        << app.output();
    ASSERT_TRUE(app.running()) << app.output();

    // The task list: said once the journal can't write.
    EXPECT_TRUE(runUntil(
        [&] {
            return home.problems().find(
                       "Tovin can’t save your tasks: there isn’t enough space on") !=
                   std::string::npos;
        },
        120s))
        << home.problems() << app.output();
    // The preferences: Ctrl+= grows the text, and the file it can't write is said, not fatal.
    test::DriverFocusLock focus;
    pressKeys(screen.display(), *window, {XK_Control_L}, XK_equal);
    EXPECT_TRUE(runUntil(
        [&] {
            return home.problems().find(
                       "Tovin can’t save your preferences: there isn’t enough space on") !=
                   std::string::npos;
        },
        30s))
        << home.problems();
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(app.running()) << app.output();
    const QString folder = QString(TOVIN_SCREENSHOT_DIR) + "/kept";
    QDir().mkpath(folder);
    EXPECT_TRUE(screen.picture().save(folder + "/full-disks.png"));

    // Nothing of the person's went, on the small file system the program sees.
    const fs::path seen = "/proc/" + std::to_string(app.pid()) + "/root";
    for (const TovinTask& task : tasks) {
        EXPECT_TRUE(home.taskFolderKept(task, seen)) << task.title;
    }

    // A quit now asks first: the tasks would be lost.
    pressKeys(screen.display(), *window, {XK_Control_L}, XK_q);
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(app.running()) << app.output();
    EXPECT_TRUE(screen.picture().save(folder + "/full-disks-quit.png"));
}

}  // namespace
}  // namespace tovin
