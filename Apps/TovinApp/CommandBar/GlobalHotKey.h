#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tovin {

// A key combination pressed anywhere on the X11 desktop, with an action run on the main thread.
// The keys are grabbed on the root window through the process's one hot-key connection of its
// own, whose socket is watched on the main thread's event loop; CapsLock and NumLock do not
// matter. The grab is never given up while the process runs.
//
// A combination the desktop or another program already holds (GNOME keeps Alt+Space for the
// window menu) cannot be grabbed: `registered()` says so, and CommandBarKey tells the person.
// Without an X display nothing is grabbed either.
//
// Threads: the main thread only, with a running Qt event loop.
class GlobalHotKey {
  public:
    // `keysym` is an X key symbol (XK_space) and `modifiers` an X modifier mask (Mod1Mask, the
    // Alt key). A later hot key with the same `id` takes over the action.
    GlobalHotKey(std::uint32_t id, std::uint32_t keysym, std::uint16_t modifiers,
                 std::function<void()> action);
    // Drops the action (the grab stays).
    ~GlobalHotKey();
    GlobalHotKey(const GlobalHotKey&) = delete;
    GlobalHotKey& operator=(const GlobalHotKey&) = delete;

    std::uint32_t id() const { return id_; }
    // Whether the keys were grabbed.
    bool registered() const { return registered_; }

    // How many watchers of the hot-key connection the process has: at most one.
    static std::size_t watchers();

  private:
    std::uint32_t id_;
    bool registered_ = false;
};

}  // namespace tovin
