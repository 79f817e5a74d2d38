#pragma once

#include <sys/types.h>

#include <optional>

namespace tovin::driver {

class X11Desktop;

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// Where the agent's browser window opens, so that it never covers Tovin's window (whose sign-in
// and approval rows the person must see): beside it, on the larger free side of the screen, as
// wide as that side up to `widest`; or, when neither side leaves `narrowest` pixels, in Tovin's
// place behind it (`behind`: Tovin's window is raised once the browser has mapped).
struct BrowserPlacement {
    ScreenRect bounds;
    bool behind = false;
    friend bool operator==(const BrowserPlacement&, const BrowserPlacement&) = default;

    static constexpr int narrowest = 480;
    static constexpr int widest = 1280;

    // None without a window of Tovin's on the screen: the browser then opens where it likes.
    static std::optional<BrowserPlacement> beside(const ScreenRect& screen,
                                                  const std::optional<ScreenRect>& app);
};

// The placement for the browser the driver is about to start for the app `app` (the driver's
// parent): beside the app's largest window on the screen; none when the app shows none.
std::optional<BrowserPlacement> placeBrowserFor(X11Desktop& desktop, pid_t app);

// Once `browser` has mapped a window (waiting up to five seconds), brings the app's window back in
// front of it.
void keepInFront(X11Desktop& desktop, pid_t app, pid_t browser);

// A browser the app started itself (the person's default Chromium on a profile of Tovin's own)
// opens where it likes, often over the app's window: its window is moved and sized beside the
// app's, as the driver's own launch places it, or behind it with the app's window raised. Nothing
// changes without a window of the app's or of the browser's on the screen.
void placeBesideApp(X11Desktop& desktop, pid_t app, pid_t browser);

}  // namespace tovin::driver
