#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Xlib's types stay out of this header: the tools see windows as plain records.
struct _XDisplay;

namespace tovin::driver {

struct WindowInfo {
    std::int64_t pid = 0;  // 0 when unknown
    std::uint64_t windowId = 0;
    std::string title;
    int x = 0, y = 0, width = 0, height = 0;  // root coordinates
    bool onScreen = false;
    int zIndex = 0;       // higher is nearer the front
    bool splash = false;  // a starting app's splash screen, nothing to work in
    bool dialog = false;  // a dialog over another of its app's windows
};

// The window a process shows in front: the front one on the screen, a hidden one only when it
// has no other; none for no windows.
std::optional<WindowInfo> frontWindowOf(const std::vector<WindowInfo>& windows);

// A failure of the X display itself; its text speaks of the lost connection.
class DisplayGone : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One connection to the X display named by $DISPLAY, opened on first use. Not thread-safe: the
// server serves one request at a time.
class X11Desktop {
  public:
    X11Desktop();
    ~X11Desktop();
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    // The top-level windows, with or without a window manager; only `pid`'s when given.
    std::vector<WindowInfo> windows(std::optional<std::int64_t> pid);
    // Activates `pid`'s front window; the window activated, or nothing when it has none.
    std::optional<WindowInfo> bringToFront(std::int64_t pid);
    // Raises a window and gives it the input focus, through the window manager when one runs.
    void activate(std::uint64_t windowId);
    // Where a window's own area begins on the screen: its place, past the shadow a GTK window
    // draws around itself (_GTK_FRAME_EXTENTS) where it says so.
    std::pair<int, int> areaOrigin(std::uint64_t windowId);
    // The window the window manager calls active; 0 when none is (or no window manager runs).
    std::uint64_t activeWindow();
    // The class part of a window's WM_CLASS ("Gedit"); empty when it has none.
    std::string windowClass(std::uint64_t windowId);
    // The PNG picture of a window's area as it shows on the screen; of a window reaching past the
    // screen's edge, the part on the screen.
    std::string picture(std::uint64_t windowId, int pngLevel = 1);

    _XDisplay* display();

    // Memory shared with the X server for pictures; opaque outside the picture code.
    struct PictureMemory;

  private:
    _XDisplay* display_ = nullptr;
    // The shared-memory segment pictures are taken into, kept from one picture to the next.
    std::unique_ptr<PictureMemory> pictureMemory_;
};

// The PNG encoding of 8-bit RGB rows.
std::string encodePng(const std::vector<std::uint8_t>& rgb, int width, int height, int level);

}  // namespace tovin::driver
