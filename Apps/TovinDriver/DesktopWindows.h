#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "A11yReader.h"
#include "X11Desktop.h"

namespace tovin::driver {

class X11Input;
class AccessibleApps;
class PortalScreen;

// What the session offers for the windows that are not X11 windows. On an X11 session every
// window is an X11 window; on Wayland, apps on XWayland still are, and native Wayland windows are
// known only through accessibility (their apps' frames) and reached through the compositor.
enum class NativeWay {
    none,    // an X11 session: there are no native windows
    mutter,  // GNOME: mutter's RemoteDesktop and ScreenCast, no dialog
    portal,  // elsewhere: the desktop portal's RemoteDesktop and ScreenCast, asked once
    absent,  // Wayland with neither: native windows can be read and pressed, not clicked or seen
};

// An element's place, for a pointer click: its box in its window's own coordinates, the box the
// toolkit gave for the screen (none when it gives none), and the box of the window's frame in the
// window's coordinates (toolkits differ in where they put the origin).
struct PointerTarget {
    std::string label;  // what the sentences call it
    A11yExtents windowBox;
    std::optional<A11yExtents> screenBox;
    A11yExtents frameBox;
};

// The desktop's top-level windows and the ways to act on them, chosen in this one place by what
// the session offers: X11 windows through XTest and XShm as always, native Wayland windows through
// mutter on GNOME or the desktop portal elsewhere. Windows of apps that show themselves neither as
// X11 windows nor through accessibility can't be seen, and every answer about a window Tovin
// can't reach says so in words a person can act on. Native windows get ids of their own, above
// any X11 id, kept for the driver's life. Not thread-safe: the driver serves one request at a
// time.
class DesktopWindows {
  public:
    DesktopWindows(X11Desktop& x11, X11Input& input, AccessibleApps& apps);
    ~DesktopWindows();
    DesktopWindows(const DesktopWindows&) = delete;
    DesktopWindows& operator=(const DesktopWindows&) = delete;

    // Decided at first use from the environment and the session bus.
    NativeWay nativeWay();

    // The top-level windows, X11's and the native ones; only `pid`'s when given.
    std::vector<WindowInfo> windows(std::optional<std::int64_t> pid);
    // A sentence that says which windows this desktop keeps from Tovin; empty on X11.
    std::string unseenNote();
    // Whether `pid`, or a process below it, shows itself on the accessibility bus.
    bool accessible(std::int64_t pid);
    // The window an action on `pid` goes to: the one named, else its front window on the
    // screen. Throws ToolFailure with the cause when there is none.
    WindowInfo target(std::int64_t pid, std::optional<std::uint64_t> named);
    // Activates `pid`'s front window; the window activated, or nothing when it has none. Throws
    // ToolFailure when the desktop gives no way to bring it forward.
    std::optional<WindowInfo> bringToFront(std::int64_t pid);

    // Keeps the compositor's input session on a native window open while it lives, so that the
    // clicks and keys of one step come from one pointer and one keyboard: a popover opened by a
    // click keeps the keyboard only while the pointer that opened it is there. Nests.
    class Hold {
      public:
        explicit Hold(DesktopWindows& windows);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

      private:
        DesktopWindows& windows_;
    };

    bool isNative(std::uint64_t windowId) const;
    // The accessible frame of a native window.
    std::optional<A11yRef> frameOf(std::uint64_t windowId) const;
    // The name an app goes by: an X11 window's class, a native window's app name.
    std::string windowClass(const WindowInfo& window);

    // The window's picture as PNG; empty with `unavailable` set to the reason when this desktop
    // can't take it now.
    std::string picture(const WindowInfo& window, std::string& unavailable);

    // A pointer click at the centre of `target` in `window`. The window comes to the front
    // first; `beforePress` runs with the pointer over the point, just before the press, and may
    // refuse by throwing. Throws ToolFailure when the point can't be placed on the screen: outside
    // the window, covered by another window, or a desktop that gives no way.
    void pointerClick(const WindowInfo& window, const PointerTarget& target,
                      const std::function<void()>& beforePress);
    // Keys into the window, which must have or take the keyboard focus.
    void pressKeys(const WindowInfo& window, const std::vector<std::string>& names);
    void typeText(const WindowInfo& window, const std::string& text);

  private:
    struct Native {
        A11yRef frame;
        std::string app;
    };
    std::vector<WindowInfo> nativeWindows(const std::vector<WindowInfo>& x11Windows);
    std::vector<WindowInfo> x11Windows();
    bool wayland() const;
    // Whether the compositor's focused window is `window`, checked from its picture: a session
    // on it when it is, else nothing.
    struct Focused;
    std::optional<Focused> focusedNative(const WindowInfo& window, bool input);
    Focused nativeInFront(const WindowInfo& window, bool input);
    // The input session on `window`: the one held when it is held, else a new one.
    Focused& inputOn(const WindowInfo& window, std::optional<Focused>& scratch);
    void keyStrokes(const WindowInfo& window,
                    const std::vector<std::vector<unsigned long>>& chords);
    void portalKeys(const WindowInfo& window,
                    const std::vector<std::vector<unsigned long>>& chords);
    // The portal's session, opened on first use.
    PortalScreen& portal();
    // Whether the window's toolkit says it is the active one: the portal shares the whole screen
    // and sends input to whatever has the focus, so only that window can be pictured or clicked.
    bool portalActive(const WindowInfo& window);
    // A picture of the screen and the window's own area in it; none when the window can't be told
    // apart in it. Throws ScreenTrouble.
    struct PortalView;
    std::optional<PortalView> portalView(const WindowInfo& window);

    X11Desktop& x11_;
    X11Input& input_;
    AccessibleApps& apps_;
    std::optional<NativeWay> way_;
    std::map<std::uint64_t, Native> natives_;     // by window id
    std::map<A11yRef, std::uint64_t> nativeIds_;  // by frame
    std::uint64_t nextNativeId_;
    std::map<std::int64_t, std::string> appNames_;  // by process, from the last listing
    bool accessibilitySeen_ = true;                 // whether the last listing reached the bus
    std::unique_ptr<PortalScreen> portal_;
    int holds_ = 0;
    std::uint64_t heldWindow_ = 0;
    std::unique_ptr<Focused> held_;
};

}  // namespace tovin::driver
