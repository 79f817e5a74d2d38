#pragma once

#include <string>

namespace tovin {

// Whether this session lets Tovin click and type in the apps that accessibility gives no way into,
// as the agent's computer does it: X11's XTest on an X11 session; on Wayland, GNOME's own
// RemoteDesktop (mutter's, no question asked) or, elsewhere, the desktop portal's RemoteDesktop,
// which asks the person once, the first time a task needs it, and is allowed from then on. Read
// from what the session shows — its type, the names on its bus, its X display — the same facts the
// driver decides by. The welcome window's permissions page shows it as a row.
struct ScreenControl {
    enum class Way { xtest, mutter, portal, none };
    Way way = Way::none;
    bool allowed = false;
    friend bool operator==(const ScreenControl&, const ScreenControl&) = default;

    struct Facts {
        bool wayland = false;         // a Wayland session (XTest reaches only XWayland's apps)
        bool xtest = false;           // the X display has XTest
        bool mutter = false;          // org.gnome.Mutter.RemoteDesktop is on the session bus
        bool portal = false;          // the desktop portal offers RemoteDesktop with a keyboard
        bool portalAnswered = false;  // the person has allowed it once (the driver kept the answer)
    };
    static ScreenControl from(const Facts& facts);
    // The session's facts: the environment, the session bus and the X display (blocking, a few
    // seconds at most: call it off the main thread).
    static Facts read();
    // Why the row is there, or why it cannot be allowed here (a loc() key).
    static std::string reason(const ScreenControl& control);
};

}  // namespace tovin
