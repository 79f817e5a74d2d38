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
class UserDefaults;

// The key that brings up the command bar from anywhere on the desktop, and how this session lets
// Tovin have it. On GNOME (X11 or Wayland) it is a GNOME custom keyboard shortcut that runs
// `tovin --command-bar`, which asks the running copy to toggle the bar; elsewhere on X11 a key grab
// on the root window. A chord the desktop keeps for itself (GNOME's Alt+Space, its window menu) or
// one another program holds never reaches Tovin: that is said where the key is set (Keyboard
// settings, the welcome window), with a free chord offered. On any other Wayland desktop Tovin has
// no key of its own (the bar opens from the tray and with Ctrl+N).
//
// Threads: the main thread only.
class CommandBarKey {
  public:
    static constexpr std::string_view defaultChord = "Alt+Space";
    // The launch switch of the GNOME shortcut's command.
    static constexpr std::string_view commandBarSwitch = "--command-bar";
    // The user defaults key of the chosen chord.
    static constexpr const char* defaultsKey = "commandBarKey";

    enum class Way { shortcut, grab, none };
    enum class State {
        ready,        // the chord reaches Tovin
        desktopsOwn,  // the desktop keeps the chord for itself
        refused,      // the grab was refused: another program holds the chord
        unavailable,  // this session gives Tovin no key of its own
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
        // Grabs the chord; whether the grab took. Absent: no X11 display.
        std::function<bool(const std::string& chord)> grab;
        std::string program;
        static Installer standard(std::function<void()> action,
                                  std::unique_ptr<GlobalHotKey>& grabbed);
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
