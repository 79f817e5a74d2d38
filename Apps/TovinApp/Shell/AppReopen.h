#pragma once

#include <chrono>
#include <functional>

namespace tovin {

class Clock;

// The app's answers to a second launch and to quitting.
//
// A second launch of Tovin is the reopen: when no window of the app is visible, the main window is
// opened through `openMain` (set by the main-window opener; nothing happens before it is set).
//
// Quitting stops the model servers the app started, then gives the usage counts a bounded chance
// to be sent: the flush runs on a thread of its own while the main thread waits at most
// `flushWait` on the clock. At the limit the send is stopped and the thread joined, so nothing of
// the flush runs into the process's end. Running tasks are neither stopped nor awaited.
//
// Threads: the main thread only.
class AppReopen {
  public:
    static constexpr std::chrono::milliseconds flushWait{1500};

    // Opens the main window; replaced by each later setting.
    static std::function<void()>& openMain();

    // A reopen; `hasVisibleWindows` is whether any window of the app shows. Returns it unchanged.
    static bool reopen(bool hasVisibleWindows);

    struct Quit {
        std::function<void()> stopLocalServers;
        // Sends what the usage counts queued; returns when done or stopped.
        std::function<void()> flush;
        // Makes a flush under way return soon (its send is stopped).
        std::function<void()> stopFlush;
        Clock* clock = nullptr;  // none: the steady system clock
    };
    // The app's own: LocalAppStarter's servers and the shared usage counts.
    static Quit standardQuit();

    // Runs the quit in its order; returns once the flush ended or was stopped at the limit.
    static void terminate(const Quit& quit);
};

}  // namespace tovin
