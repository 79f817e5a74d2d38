#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tovin::driver {

class ToolTable;
class DesktopWindows;
class AccessibleApps;

// A menu title as the walk compares it: case-folded, mnemonic marks and a trailing ellipsis gone.
std::string menuTitleKey(std::string_view title);

// The program an entry's Exec line starts, without its folder: "gedit" for "/usr/bin/gedit %U".
std::string execProgram(std::string_view exec);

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

    // The last tree read of a window is handed out again by "get_window_state" while its app
    // reports no change (a child added or gone, a name, a state, text). This drops it, so the next
    // look reads the window afresh.
    void forgetTrees();

  private:
    std::unique_ptr<State> state_;
};

}  // namespace tovin::driver
