#pragma once

#include <sys/types.h>

#include <optional>

namespace tovin::driver {

class X11Desktop;

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// Where the agent's browser window opens, so that it never hides Tovin's window (whose sign-in
// and approval rows the person must see): beside it, on the larger free side of the screen, as
// wide as that side up to `widest`; or, when neither side leaves `narrowest` pixels, `narrowest`
// wide at the edge of the larger side, over part of Tovin's window and behind it (`behind`: Tovin's
// window is raised once the browser has mapped), so that the rest of Tovin's window stays in sight
// even when the person brings the browser forward.
struct BrowserPlacement {
    ScreenRect bounds;
    bool behind = false;
    friend bool operator==(const BrowserPlacement&, const BrowserPlacement&) = default;

    // Chromium's own smallest window is a little over 500 pixels wide: a narrower place would
    // leave part of it off the screen.
    static constexpr int narrowest = 520;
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

}  // namespace tovin::driver
