#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "TovinPlatform/Desktop/DesktopEntries.h"

// A global shortcut of the desktop portal (org.freedesktop.portal.GlobalShortcuts): how a program
// has a key of its own on a Wayland desktop other than GNOME, KDE Plasma's first among them. A
// session is created and one shortcut bound to it with a preferred trigger; the desktop may ask
// the person first, who may change the trigger or refuse; each press then comes as the portal's
// Activated signal for that session and shortcut. The session is closed with the object.
//
// Threads: made, used and ended on one thread whose GLib main context runs (the app's main thread:
// Qt's event loop runs GLib's default context); the portal's answers and the presses come there.
// Nothing blocks but `offered`, which asks the portal once, at most three seconds.
namespace tovin {

class PortalShortcut {
  public:
    enum class State {
        asking,   // the session or the binding is under way (the desktop may be asking)
        bound,    // the shortcut is the program's
        refused,  // the person (or the desktop) declined it
        failed,   // the portal could not be reached or gave no session
    };
    struct Events {
        std::function<void(State)> changed;
        std::function<void()> activated;
    };

    // Whether the session bus (or the bus at `busAddress`) offers the portal's GlobalShortcuts.
    static bool offered(const std::string& busAddress = {});
    // Whether this session takes its global keys from the portal: a desktop other than GNOME that
    // is KDE's or runs on Wayland. (On X11 elsewhere a key grab works, and asking would start the
    // portal on buses where nothing uses it.)
    static bool sessionUsesPortal(
        const DesktopEntries::Environment& environment = DesktopEntries::processEnvironment());
    // The portal's spelling of a chord, as its shortcuts interface writes triggers:
    // "Ctrl+Alt+Space" → "CTRL+ALT+space", "Super+K" → "LOGO+k".
    static std::string trigger(std::string_view chord);

    // Starts binding shortcut `id` with its description and preferred `chord`, on the session bus
    // or the bus at `busAddress`, as the app `appId` (registered with the portal where it asks
    // for that). `events.changed` tells each state after `asking`.
    PortalShortcut(std::string id, std::string description, std::string_view chord, Events events,
                   std::string appId, const std::string& busAddress = {});
    ~PortalShortcut();
    PortalShortcut(const PortalShortcut&) = delete;
    PortalShortcut& operator=(const PortalShortcut&) = delete;

    State state() const;
    // How the desktop names the trigger it gave the shortcut; empty until bound or when it says
    // nothing.
    const std::string& triggerDescription() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tovin
