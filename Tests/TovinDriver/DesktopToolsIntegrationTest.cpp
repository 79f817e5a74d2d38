#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Support/Deadline.h"
#include "Support/FocusLock.h"
#include "TovinComputer/Driver/DriverConnection.h"
#include "TovinComputer/Driver/DriverReply.h"
#include "X11Desktop.h"

namespace tovin {
namespace {

// Top-level windows of this test process, made straight with Xlib so each case controls their
// stacking and mapping; the driver finds them as any app's.
class DesktopToolsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X server";
        }
        focusLock_.emplace();
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        driver_ = DriverConnection::launch(TOVIN_DRIVER_PROGRAM);
        driver_->start(Deadline().token());
    }
    void TearDown() override {
        if (driver_) {
            driver_->close();
        }
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }

    Window makeWindow(const std::string& title, int x, int y, int width, int height) {
        const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y,
                                                  width, height, 0, 0, 0xffffff);
        XStoreName(display_, window, title.c_str());
        const unsigned long pid = static_cast<unsigned long>(getpid());
        XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        XMapWindow(display_, window);
        XSync(display_, False);
        return window;
    }

    nlohmann::json windowsOfThisProcess() {
        const DriverReply reply = driver_->call(
            "list_windows", DriverConnection::arguments({{"pid", getpid()}}), Deadline().token());
        EXPECT_FALSE(reply.isError) << reply.text;
        return reply.object()["windows"];
    }

    static nlohmann::json entryOf(const nlohmann::json& windows, Window window) {
        for (const auto& entry : windows) {
            if (entry["window_id"] == window) {
                return entry;
            }
        }
        return nullptr;
    }

    std::optional<test::DriverFocusLock> focusLock_;
    Display* display_ = nullptr;
    std::shared_ptr<DriverConnection> driver_;
};

TEST_F(DesktopToolsTest, ListsWindowsWithTitleBoundsStackingAndVisibility) {
    const Window back = makeWindow("Fixture Notes", 40, 50, 300, 200);
    const Window front = makeWindow("Fixture Notes 2", 60, 70, 320, 240);
    const Window hidden = makeWindow("Hidden Notes", 10, 10, 100, 100);
    XUnmapWindow(display_, hidden);
    XSync(display_, False);

    const nlohmann::json windows = windowsOfThisProcess();
    ASSERT_EQ(windows.size(), 3u) << windows.dump();
    const auto backEntry = entryOf(windows, back), frontEntry = entryOf(windows, front);
    ASSERT_FALSE(backEntry.is_null());
    ASSERT_FALSE(frontEntry.is_null());
    EXPECT_EQ(backEntry["pid"], getpid());
    EXPECT_EQ(backEntry["title"], "Fixture Notes");
    EXPECT_EQ(backEntry["bounds"],
              nlohmann::json({{"x", 40}, {"y", 50}, {"width", 300}, {"height", 200}}));
    EXPECT_EQ(backEntry["is_on_screen"], true);
    EXPECT_GT(frontEntry["z_index"].get<int>(), backEntry["z_index"].get<int>());
    EXPECT_EQ(entryOf(windows, hidden)["is_on_screen"], false);

    XRaiseWindow(display_, back);
    XSync(display_, False);
    const nlohmann::json raised = windowsOfThisProcess();
    EXPECT_GT(entryOf(raised, back)["z_index"].get<int>(),
              entryOf(raised, front)["z_index"].get<int>());

    // Without a pid every window is listed, this process's among them.
    const DriverReply all = driver_->call("list_windows", "{}", Deadline().token());
    EXPECT_FALSE(entryOf(all.object()["windows"], front).is_null());
}

TEST_F(DesktopToolsTest, BringToFrontFocusesTheProcessWindowUnderAnother) {
    const Window mine = makeWindow("Fixture Notes", 40, 50, 300, 200);
    // Another process's window covers it and holds the focus.
    const pid_t cover = fork();
    ASSERT_GE(cover, 0);
    if (cover == 0) {
        execlp("zenity", "zenity", "--info", "--text=cover", "--width=600", "--height=500",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // Waits until the cover is on screen, so that its own taking of the focus is over.
    nlohmann::json coverWindows = nlohmann::json::array();
    const auto coverShown = [&] {
        for (const auto& entry : coverWindows) {
            if (entry["is_on_screen"] == true) {
                return true;
            }
        }
        return false;
    };
    for (int attempt = 0; attempt < 200 && !coverShown(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        coverWindows = driver_
                           ->call("list_windows", DriverConnection::arguments({{"pid", cover}}),
                                  Deadline().token())
                           .object()["windows"];
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_FALSE(coverWindows.empty()) << "zenity showed no window";
    for (const auto& entry : coverWindows) {
        if (entry["is_on_screen"] == true) {
            XSetInputFocus(display_, entry["window_id"].get<Window>(), RevertToParent, CurrentTime);
            XRaiseWindow(display_, entry["window_id"].get<Window>());
        }
    }
    XSync(display_, False);

    const DriverReply reply = driver_->call(
        "bring_to_front", DriverConnection::arguments({{"pid", getpid()}}), Deadline().token());
    EXPECT_FALSE(reply.isError) << reply.text;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    EXPECT_EQ(focus, mine);
    const nlohmann::json all =
        driver_->call("list_windows", "{}", Deadline().token()).object()["windows"];
    int top = 0;
    for (const auto& entry : all) {
        top = std::max(top, entry["z_index"].get<int>());
    }
    EXPECT_EQ(entryOf(all, mine)["z_index"], top);
    kill(cover, SIGTERM);
    waitpid(cover, nullptr, 0);
}

TEST_F(DesktopToolsTest, BringToFrontAndListWindowsRefuseBadPids) {
    struct Case {
        std::string tool;
        std::string arguments;
        std::string text;
    };
    const Case cases[] = {
        {"bring_to_front", "{}", "The argument \"pid\" is missing."},
        {"bring_to_front", R"({"pid":"12"})",
         "The argument \"pid\" must be a positive whole number."},
        {"list_windows", R"({"pid":-1})", "The argument \"pid\" must be a positive whole number."},
        {"bring_to_front", R"({"pid":999999999})", "Process 999999999 has no window."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool + " " + c.arguments);
        const DriverReply reply = driver_->call(c.tool, c.arguments, Deadline().token());
        EXPECT_TRUE(reply.isError);
        EXPECT_EQ(reply.text, c.text);
    }
}

TEST_F(DesktopToolsTest, PictureIsAPngOfTheWindowSize) {
    const Window window = makeWindow("Fixture Notes", 40, 50, 300, 200);
    driver::X11Desktop desktop;
    const std::string png = desktop.picture(window);
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    const auto bigEndian = [&](size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) |
               (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) |
               static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(bigEndian(16), 300u);
    EXPECT_EQ(bigEndian(20), 200u);

    XUnmapWindow(display_, window);
    XSync(display_, False);
    EXPECT_THROW(desktop.picture(window), std::runtime_error);
}

// One desktop takes pictures of windows of different sizes in turn (the memory it takes them
// into is kept between pictures): each decodes to its own window's visible size and colour.
TEST_F(DesktopToolsTest, PicturesInTurnShowTheirOwnWindow) {
    struct Painted {
        Window window;
        int width, height;
        unsigned long colour;
    };
    const auto paint = [&](int x, int y, int width, int height, unsigned long colour) {
        const Window window = makeWindow("Picture", x, y, width, height);
        XSetWindowBackground(display_, window, colour);
        XClearWindow(display_, window);
        XSync(display_, False);
        return Painted{window, width, height, colour};
    };
    const Painted small = paint(10, 10, 301, 200, 0x3366aa);
    const Painted large = paint(400, 260, 520, 330, 0xcc2211);
    // Reaching 100 pixels past the screen's right edge: its picture is the part on the screen.
    const int screenWidth = DisplayWidth(display_, DefaultScreen(display_));
    Painted edge = paint(screenWidth - 150, 620, 250, 100, 0x22aa44);
    edge.width = 150;
    driver::X11Desktop desktop;
    for (const Painted& painted : {small, large, small, edge}) {
        const std::string png = desktop.picture(painted.window);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
        image.format = PNG_FORMAT_RGB;
        std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
        ASSERT_EQ(image.width, static_cast<unsigned>(painted.width));
        ASSERT_EQ(image.height, static_cast<unsigned>(painted.height));
        const unsigned char wanted[3] = {static_cast<unsigned char>(painted.colour >> 16),
                                         static_cast<unsigned char>(painted.colour >> 8),
                                         static_cast<unsigned char>(painted.colour)};
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < pixels.size(); i += 3) {
            wrong += !std::equal(wanted, wanted + 3, pixels.begin() + static_cast<long>(i));
        }
        EXPECT_EQ(wrong, 0u) << painted.width << "x" << painted.height;
    }
}

}  // namespace
}  // namespace tovin
