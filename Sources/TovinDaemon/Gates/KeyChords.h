#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Key chords that count as the apps they open: the chords desktops bind to a terminal or a run
// dialog. Sent into any app or page, such a chord reaches the desktop first and opens a terminal,
// so the gates refuse it as they refuse the terminal itself. The list is each desktop's shipped
// bindings on Debian 12 (GNOME, KDE Plasma, Xfce, Cinnamon, MATE) together with the bindings this
// desktop has set in GSettings (DesktopKeyBindings), read at each decision.
//
// A chord is compared in one written form: the modifiers that are pressed, in the order ctrl,
// alt, shift, super, then the key, lower-cased, all joined by "+" ("ctrl+alt+t", "alt+f2").
// "cmd" and "command" are the control key here (as the driver presses them), "option" is alt, and
// "meta", "win" and "logo" are super. Shift held besides a chord that has none still counts.
//
// Stateless; any thread may call.
namespace tovin::KeyChords {

// What a refused chord is told: the refusal of the terminal it opens.
inline constexpr std::string_view refusal = "Tovin doesn\u2019t use Terminal";

// The written form of the keys of one chord (each may itself be "ctrl+alt+t" or "Ctrl Alt T");
// nothing when no key is named or only modifiers are.
std::optional<std::string> fromKeys(const std::vector<std::string>& keys);
// The same for one text ("Ctrl+Alt+T").
std::optional<std::string> fromText(std::string_view keys);
// The written form of a GSettings accelerator ("<Primary><Alt>t", "<Mod1>F2"); nothing for one
// that names no key or a modifier it does not know.
std::optional<std::string> fromAccelerator(std::string_view accelerator);

// One desktop's shipped chords that open a terminal or a run dialog, in written form.
struct Desktop {
    std::string_view name;
    std::vector<std::string_view> chords;
};
const std::vector<Desktop>& shipped();

// Whether the chord (written form) opens a terminal or a run dialog on a desktop as shipped, or on
// this desktop as it is set now.
bool opensLauncher(std::string_view chord);
// The same for keys as a planner or a tool call gives them; false for a plain key.
bool opensLauncher(const std::vector<std::string>& keys);

}  // namespace tovin::KeyChords
