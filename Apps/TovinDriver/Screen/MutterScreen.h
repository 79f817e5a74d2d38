#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Screen/PipeWireFrames.h"

struct _GDBusConnection;

namespace tovin::driver {

// GNOME's compositor as the way to the screen of native Wayland windows: mutter's RemoteDesktop
// and ScreenCast interfaces on the session bus, which answer the session's own programs without a
// dialog. Mutter records a window only by its own id, which it gives out to nobody else, or the
// window that has the focus: so the window taken is always the focused one, and the caller checks
// that it is the one it wants. Every use is a session of its own, stopped before the call returns
// (while one lasts, the desktop shows its "sharing" indicator). Not thread-safe: the driver serves
// one request at a time.
class MutterScreen {
  public:
    // Whether this session's bus offers both interfaces.
    static bool offered();

    // A session on the window that has the focus, its picture taken when it opens. Pointer
    // positions are in that picture's coordinates: mutter places them on the window wherever it
    // is on the screen.
    class FocusedWindow {
      public:
        ~FocusedWindow();
        FocusedWindow(const FocusedWindow&) = delete;
        FocusedWindow& operator=(const FocusedWindow&) = delete;

        const ScreenFrame& frame() const { return frame_; }
        void pointerTo(double x, double y);
        // Button 1 is the left button; `count` presses and releases where the pointer is.
        void press(int button, int count);
        void key(unsigned long keysym, bool down);

      private:
        friend class MutterScreen;
        FocusedWindow() = default;

        _GDBusConnection* bus_ = nullptr;
        std::string remoteDesktop_;  // the RemoteDesktop session's path; empty without input
        std::string screenCast_;     // the ScreenCast session's path
        std::string stream_;
        ScreenFrame frame_;
        bool keyboardReady_ = false;
    };

    // Opens a session on the focused window; none when no window has the focus. With `input`,
    // it also sends pointer and keys. Throws ScreenTrouble when the compositor refuses or sends no
    // picture.
    static std::unique_ptr<FocusedWindow> focusedWindow(bool input);

    // Key strokes (keysym, down) with no window taken: the desktop's own keys, such as its
    // window switcher's.
    static void keys(const std::vector<std::pair<unsigned long, bool>>& strokes);
};

}  // namespace tovin::driver
