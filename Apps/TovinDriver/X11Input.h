#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tovin::driver {

class X11Desktop;

// Clicks and keystrokes through XTest. Keys go only to a window that holds the input focus once
// it has been activated; otherwise nothing is sent and the call fails.
class X11Input {
  public:
    explicit X11Input(X11Desktop& desktop) : desktop_(desktop) {}
    ~X11Input();
    X11Input(const X11Input&) = delete;
    X11Input& operator=(const X11Input&) = delete;

    // A click of `button` at a point in root coordinates, `count` times.
    void click(int x, int y, int button = 1, int count = 1);
    // The same in two steps, for a check of what lies under the pointer before it presses.
    void moveTo(int x, int y);
    void pressHere(int button, int count);
    // A key with its modifiers, by lower-case key names ("cmd", "s"; "return"; "option", "tab").
    void pressKeys(std::uint64_t window, const std::vector<std::string>& names);
    // Each character of UTF-8 `text` as keystrokes, including characters no key carries.
    void typeText(std::uint64_t window, const std::string& text);

    // The keysym a key name stands for; 0 when it names no key.
    static unsigned long keysymForName(const std::string& name);
    // Whether a keysym is one of the modifiers a shortcut may hold (Ctrl, Alt, Shift, Super).
    static bool isModifier(unsigned long keysym);
    // The keysyms that type UTF-8 `text`, one per character.
    static std::vector<unsigned long> keysymsForText(const std::string& text);

  private:
    void requireFocus(std::uint64_t window);
    // The key code and whether Shift is needed for `keysym`; a spare key code is mapped to it
    // when no key carries it.
    std::pair<unsigned, bool> keyFor(unsigned long keysym);
    void tap(unsigned keycode, const std::vector<unsigned>& modifiers);

    X11Desktop& desktop_;
    // Spare key codes given a keysym of ours; they keep it so that clients reading the mapping
    // late still see it, and get their empty mapping back when the driver ends.
    std::map<unsigned long, unsigned> borrowed_;
    std::vector<unsigned> spare_;
    bool spareFound_ = false;
};

}  // namespace tovin::driver
