#include "Browser/WindowPlacement.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "X11Desktop.h"

namespace tovin::driver {

std::optional<BrowserPlacement> BrowserPlacement::beside(const ScreenRect& screen,
                                                         const std::optional<ScreenRect>& app) {
    if (!app || app->width <= 0 || app->height <= 0) {
        return std::nullopt;
    }
    const int screenRight = screen.x + screen.width;
    const int appRight = app->x + app->width;
    const int left = std::max(0, app->x - screen.x);
    const int right = std::max(0, screenRight - appRight);
    if (std::max(left, right) < narrowest) {
        const int width = std::min(narrowest, screen.width);
        const int x = right >= left ? screenRight - width : screen.x;
        return BrowserPlacement{{x, screen.y, width, screen.height}, true};
    }
    const int width = std::min(std::max(left, right), widest);
    const int x = right >= left ? appRight : app->x - width;
    return BrowserPlacement{{x, screen.y, width, screen.height}, false};
}

namespace {

std::optional<WindowInfo> largestWindow(X11Desktop& desktop, pid_t pid) {
    std::optional<WindowInfo> largest;
    for (const WindowInfo& window : desktop.windows(pid)) {
        if (window.onScreen &&
            (!largest || window.width * window.height > largest->width * largest->height)) {
            largest = window;
        }
    }
    return largest;
}

}  // namespace

std::optional<BrowserPlacement> placeBrowserFor(X11Desktop& desktop, pid_t app) {
    try {
        const std::optional<WindowInfo> window = largestWindow(desktop, app);
        if (!window) {
            return std::nullopt;
        }
        Display* display = desktop.display();
        const int screen = DefaultScreen(display);
        return BrowserPlacement::beside(
            {0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)},
            ScreenRect{window->x, window->y, window->width, window->height});
    } catch (const DisplayGone&) {
        return std::nullopt;
    }
}

void keepInFront(X11Desktop& desktop, pid_t app, pid_t browser) {
    try {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!largestWindow(desktop, browser) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (const std::optional<WindowInfo> window = largestWindow(desktop, app)) {
            desktop.activate(window->windowId);
        }
    } catch (const DisplayGone&) {
        // No display, no windows to order.
    }
}

}  // namespace tovin::driver
