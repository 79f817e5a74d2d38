#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Support/FocusLock.h"
#include "X11Desktop.h"
#include "X11Input.h"

namespace tovin::driver {
namespace {

// A window of this test that records the clicks and keys the X server delivers to it.
class InputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X server";
        }
        focusLock_.emplace();
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 100, 100, 300, 200, 0,
                                      0, 0xffffff);
        XStoreName(display_, window_, "Fixture Notes");
        XSelectInput(display_, window_, KeyPressMask | ButtonPressMask | FocusChangeMask);
        XMapRaised(display_, window_);
        XSync(display_, False);
    }
    void TearDown() override {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }

    // The lines the window saw, as a fixture app would print them: "click x y", "key <mods><sym>".
    std::vector<std::string> seen() {
        XSync(display_, False);
        std::vector<std::string> lines;
        while (XPending(display_) > 0) {
            XEvent event{};
            XNextEvent(display_, &event);
            if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
            } else if (event.type == ButtonPress) {
                lines.push_back("click " + std::to_string(event.xbutton.x) + " " +
                                std::to_string(event.xbutton.y));
            } else if (event.type == KeyPress) {
                char text[16] = {};
                KeySym keysym = NoSymbol;
                XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
                if (keysym == XK_Control_L || keysym == XK_Shift_L || keysym == XK_Alt_L) {
                    continue;
                }
                const bool control = (event.xkey.state & ControlMask) != 0;
                // Xlib allocates the names of Unicode keysyms and never frees them.
                char unicode[16] = {};
                std::snprintf(unicode, sizeof unicode, "U%04lX", keysym & 0xFFFFFFUL);
                lines.push_back(
                    std::string("key ") + (control ? "ctrl+" : "") +
                    ((keysym & 0xFF000000UL) == 0x01000000UL ? unicode : XKeysymToString(keysym)));
            }
        }
        return lines;
    }

    std::optional<test::DriverFocusLock> focusLock_;
    Display* display_ = nullptr;
    Window window_ = None;
    X11Desktop desktop_;
    X11Input input_{desktop_};
};

TEST_F(InputTest, ClicksAndKeysReachTheFocusedWindow) {
    seen();
    input_.click(110, 120);
    input_.pressKeys(window_, {"cmd", "s"});
    input_.pressKeys(window_, {"return"});
    input_.typeText(window_, "A€");
    EXPECT_EQ(seen(), (std::vector<std::string>{"click 10 20", "key ctrl+s", "key Return", "key A",
                                                "key U20AC"}));
}

TEST_F(InputTest, KeysForAWindowThatCannotHoldTheFocusAreNotSent) {
    const Window unmapped =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 50, 50, 0, 0, 0);
    XSync(display_, False);
    seen();
    EXPECT_THROW(input_.pressKeys(unmapped, {"a"}), std::runtime_error);
    EXPECT_THROW(input_.typeText(unmapped, "hello"), std::runtime_error);
    EXPECT_THROW(input_.pressKeys(window_, {"nosuchkey"}), std::runtime_error);
    EXPECT_EQ(seen(), std::vector<std::string>{});
}

TEST_F(InputTest, TypesIntoZenity) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t zenity = fork();
    ASSERT_GE(zenity, 0);
    if (zenity == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        execlp("zenity", "zenity", "--entry", "--title=Name", "--text=Who?",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::optional<WindowInfo> shown;
    for (int attempt = 0; attempt < 200 && !shown; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        shown = desktop_.bringToFront(zenity);
    }
    ASSERT_TRUE(shown) << "zenity showed no window";
    // GTK takes the focus into its entry once the window is mapped and focused.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    input_.typeText(shown->windowId, "Ada Lovelace");
    input_.pressKeys(shown->windowId, {"return"});

    std::string printed;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        printed.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(zenity, &status, 0);
    EXPECT_EQ(printed, "Ada Lovelace\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace tovin::driver
