#pragma once

#include "TovinCore/Settings/TovinSettings.h"

#include <functional>
#include <memory>
#include <string>

namespace tovin {

class MainExecutor;

// Watches the keys that can be the talk key anywhere on the X11 desktop: XInput2 raw key presses
// and releases, selected on the root window through a connection of its own, so every window's
// keys are seen and none is grabbed or eaten. Keys are told by where they sit: `rightOption` is
// the right Alt key (the key that gives Alt_R, or ISO_Level3_Shift where the layout makes it
// AltGr), `rightCommand` the right Super key. The Fn key never reaches X11, so `function` is never
// reported. Under Wayland only keys pressed while a Tovin window has the focus reach X clients.
//
// Threads: a reader thread of its own; the handler runs on the main executor.
class TalkKeyMonitor {
  public:
    using Handler = std::function<void(TovinSettings::TalkKey key, bool down)>;

    // Starts watching the display named by `display` (empty: $DISPLAY). Returns none when there
    // is no X display or it lacks XInput 2. Events that happen after it returns are reported.
    static std::unique_ptr<TalkKeyMonitor> start(std::shared_ptr<MainExecutor> main,
                                                 Handler handler, const std::string& display = {});

    ~TalkKeyMonitor();
    TalkKeyMonitor(const TalkKeyMonitor&) = delete;
    TalkKeyMonitor& operator=(const TalkKeyMonitor&) = delete;

  private:
    struct Reader;
    explicit TalkKeyMonitor(std::unique_ptr<Reader> reader);
    std::unique_ptr<Reader> reader_;
};

}  // namespace tovin
