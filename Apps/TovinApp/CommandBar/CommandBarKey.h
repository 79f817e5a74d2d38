#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovin {

class GlobalHotKey;
class PortalShortcut;
class UserDefaults;

// The key that brings up the command bar from anywhere on the desktop, and how this session lets
// Tovin have it. On GNOME (X11 or Wayland) it is a GNOME custom keyboard shortcut that runs
// `tovin --command-bar`, which asks the running copy to toggle the bar; on KDE Plasma, and on any
// other Wayland desktop whose portal offers global shortcuts, a shortcut of the desktop portal
// (PortalShortcut: the desktop may ask the person first); elsewhere on X11 a key grab on the root
// window. A chord the desktop keeps for itself (GNOME's Alt+Space, its window menu), one another
// program holds, or one the person did not allow never reaches Tovin: that is said where the key
// is set (Keyboard settings, the welcome window), with a free chord offered. On a Wayland desktop
// without the portal's shortcuts Tovin has no key of its own (the bar opens from the tray and with
// Ctrl+N).
//
// Threads: the main thread only.
class CommandBarKey {
  public:
    static constexpr std::string_view defaultChord = "Alt+Space";
    // The launch switch of the GNOME shortcut's command.
    static constexpr std::string_view commandBarSwitch = "--command-bar";
    // The user defaults key of the chosen chord.
    static constexpr const char* defaultsKey = "commandBarKey";

    enum class Way { shortcut, portal, grab, none };
    enum class State {
        ready,        // the chord reaches Tovin (or the desktop is still asking the person)
        desktopsOwn,  // the desktop keeps the chord for itself
        refused,      // the grab was refused: another program holds the chord
        unavailable,  // this session gives Tovin no key of its own
        notAllowed,   // the person (or the desktop) declined the portal's shortcut
    };
    struct Status {
        std::string chord;
        Way way = Way::none;
        State state = State::unavailable;
        friend bool operator==(const Status&, const Status&) = default;
    };

    // The chords offered, the default first; the others are kept by no stock desktop.
    static const std::vector<std::string>& choices();
    // The chosen chord, the default when none (or an unknown one) is stored.
    static std::string chosen(const UserDefaults& defaults);
    // A chord the person can pick instead of `chord`: the first other choice.
    static std::string freeChord(const std::string& chord);
    // The sentence that says why `status` does not reach Tovin; empty when it does.
    static std::string problem(const Status& status);

    // Gives `chord` to the bar's action: GNOME's custom shortcut (its command is `program` with
    // the switch) or the X11 grab. `action` runs on the main thread when the grab fires; the
    // shortcut's launches reach the running copy through the single-instance channel instead.
    struct Installer {
        std::function<bool()> onGnome;
        std::function<bool(const std::string& id, const std::string& name,
                           const std::string& command, const std::string& accelerator)>
            installShortcut;
        std::function<std::optional<std::string>(const std::string& accelerator)> desktopHolder;
        // Whether the session takes its global keys from the desktop portal, and binds the chord
        // there (the answer comes later); whether the request went out.
        std::function<bool()> onPortal;
        std::function<bool(const std::string& chord)> bindPortal;
        // Grabs the chord; whether the grab took. Absent: no X11 display.
        std::function<bool(const std::string& chord)> grab;
        std::string program;
        // `portalState` tells what became of the portal's shortcut once the desktop answers.
        static Installer standard(std::function<void()> action,
                                  std::unique_ptr<GlobalHotKey>& grabbed,
                                  std::unique_ptr<PortalShortcut>& portal,
                                  std::function<void(State)> portalState);
    };
    static Status install(const std::string& chord, const Installer& installer);

    // X11's key symbol and modifier mask of a chord ("Alt+Space" → XK_space, Mod1).
    struct X11Chord {
        std::uint32_t keysym = 0;
        std::uint16_t modifiers = 0;
    };
    static std::optional<X11Chord> x11Chord(std::string_view chord);
};

}  // namespace tovin
