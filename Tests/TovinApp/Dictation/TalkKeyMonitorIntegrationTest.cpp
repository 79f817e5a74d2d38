#include "TovinApp/Dictation/TalkKeyMonitor.h"

#include <gtest/gtest.h>

#include "Support/FocusLock.h"
#include "Support/QueueExecutor.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tovin {
namespace {

struct SeenTalkKey {
    TovinSettings::TalkKey key;
    bool down;
    bool operator==(const SeenTalkKey&) const = default;
};

TEST(TalkKeyMonitorIntegrationTest, RightAltAndRightSuperAnywhereAreSeenOtherKeysAreNot) {
    // Keys pressed by another test program on this display would reach the monitor too.
    test::DriverFocusLock focus;
    Display* keyboard = XOpenDisplay(nullptr);
    ASSERT_NE(keyboard, nullptr) << "needs an X display";
    auto main = std::make_shared<test::QueueExecutor>();
    std::vector<SeenTalkKey> seen;
    auto monitor = TalkKeyMonitor::start(main, [&](TovinSettings::TalkKey key, bool down) {
        seen.push_back({key, down});
    });
    ASSERT_NE(monitor, nullptr);

    auto tap = [&](KeySym keysym) {
        const KeyCode code = XKeysymToKeycode(keyboard, keysym);
        ASSERT_NE(code, 0);
        XTestFakeKeyEvent(keyboard, code, True, CurrentTime);
        XTestFakeKeyEvent(keyboard, code, False, CurrentTime);
        XSync(keyboard, False);
    };
    tap(XK_Alt_L);
    tap(XK_a);
    tap(XK_Alt_R);
    tap(XK_Super_L);
    tap(XK_Super_R);

    ASSERT_NO_FATAL_FAILURE(main->runUntil([&] { return seen.size() >= 4; }));
    using Key = TovinSettings::TalkKey;
    EXPECT_EQ(seen, (std::vector<SeenTalkKey>{{Key::rightOption, true},
                                              {Key::rightOption, false},
                                              {Key::rightCommand, true},
                                              {Key::rightCommand, false}}));

    // Another client that grabs the keyboard (an open menu, a password prompt) hides nothing.
    Display* grabber = XOpenDisplay(nullptr);
    ASSERT_NE(grabber, nullptr);
    ASSERT_EQ(XGrabKeyboard(grabber, DefaultRootWindow(grabber), False, GrabModeAsync,
                            GrabModeAsync, CurrentTime),
              GrabSuccess);
    XSync(grabber, False);
    seen.clear();
    tap(XK_Alt_R);
    ASSERT_NO_FATAL_FAILURE(main->runUntil([&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen,
              (std::vector<SeenTalkKey>{{Key::rightOption, true}, {Key::rightOption, false}}));
    XUngrabKeyboard(grabber, CurrentTime);
    XCloseDisplay(grabber);
    monitor.reset();
    XCloseDisplay(keyboard);
}

}  // namespace
}  // namespace tovin
