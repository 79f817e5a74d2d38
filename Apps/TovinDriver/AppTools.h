#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovin::driver {

class ToolTable;
class DesktopWindows;
class AccessibleApps;

// A menu title as the walk compares it: case-folded, mnemonic marks and a trailing ellipsis gone.
std::string menuTitleKey(std::string_view title);

// The program an entry's Exec line starts, without its folder: "gedit" for "/usr/bin/gedit %U".
std::string execProgram(std::string_view exec);

// What a person calls an element, from the name its toolkit gives: without the widget type GTK 4
// gives an element that has no name ("GtkToggleButton"; `text` is its Text content, which a
// label's name repeats), and without the mnemonic copy GTK 4 puts before a button's label
// ("_Retry Retry" is "Retry").
std::string elementName(std::string_view name, const std::optional<std::string>& text, bool gtk);
// The words for what a person sees of an element's state: checked or unchecked (a check box,
// a radio button, a switch), pressed, selected, expanded or collapsed, disabled (a control,
// when the toolkit marks what can be used), read-only, a password field filled or empty,
// focused. `states` is AT-SPI's bit set.
std::vector<std::string> elementStates(std::string_view role, std::uint64_t states,
                                       bool sensitivityKept, std::optional<int> textLength);
// A value as the outline writes it: in double quotes on one line (quotes, backslashes and line
// breaks escaped), at most `limit` characters and then "…".
std::string outlineValue(std::string_view value, std::size_t limit);

// "check_permissions", "list_apps", "launch_app", "get_window_state", "click", "type_text",
// "press_key", "hotkey" and "invoke_menu", over the accessibility bus and the desktop's windows.
// Elements carry AT-SPI's own role names ("push button", "text", "password text").
void addAppTools(ToolTable& table, DesktopWindows& windows, AccessibleApps& apps);

// The accessibility bus: reached on first use, kept for the driver's life, with the element
// tokens handed out and the last window tree read.
class AccessibleApps {
  public:
    AccessibleApps();
    ~AccessibleApps();
    AccessibleApps(const AccessibleApps&) = delete;
    AccessibleApps& operator=(const AccessibleApps&) = delete;

    struct State;
    State& state();

    // The last tree read of a window is handed out again by "get_window_state" for a moment while
    // its app reports no change (a child added or gone, a name, a state, text). This drops it, so
    // the next look reads the window afresh: every tool that acts on an app calls it.
    void forgetTrees();

  private:
    std::unique_ptr<State> state_;
};

}  // namespace tovin::driver
