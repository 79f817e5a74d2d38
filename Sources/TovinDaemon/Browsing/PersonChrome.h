#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>

#include "TovinDaemon/Browsing/ChromeTabs.h"
#include "TovinPlatform/Concurrency/Clock.h"
#include "TovinPlatform/Concurrency/SingleFlight.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

class ChromeBridge;
class FastBrowser;
class UserDefaults;

// The person's own Chrome as a place for browse jobs: one link to the Tovin extension through
// the bridge socket, kept across tasks, and one tab per task on it, each driven by its own page
// engine. When the link does not answer, Chrome is launched and the link tried again a bounded
// number of times, half a second apart.
//
// The bridge program serves one client and refuses every other while it is connected, so callers
// that find no open link share one connection attempt (and its link) rather than racing; a link
// is replaced only once it is found closed. The link reads the person's allowed sites before each
// tab it opens and each command it sends, for the extension to check. A replaced link's tabs stay
// open in Chrome; their engines report themselves closed, and each task's next `tab` opens a new
// one.
//
// Threads: any thread may call anything. The state sits behind one mutex that is never held
// across connecting, launching Chrome, a wait or opening a tab. The waits run on the injected
// clock and end with Cancelled on a stop.
class PersonChrome final : public ChromeTabs {
  public:
    static constexpr Clock::Duration attemptPause = std::chrono::milliseconds(500);

    struct Options {
        // The bridge socket; default: ChromeBridge::socketPath().
        std::filesystem::path socket;
        int attempts = 20;                 // connection attempts after launching Chrome
        std::function<bool()> enabled;     // default: `chosen()`
        std::function<void()> openChrome;  // default: ChromeExtension::openChrome
        Clock* clock = nullptr;            // paces the attempts; default: the system clock
        // Makes a link that has answered the handshake, or throws. Default: ChromeBridge::connect.
        std::function<std::shared_ptr<ChromeBridge>(const std::filesystem::path&)> connect;
    };

    explicit PersonChrome(Options options);
    PersonChrome(const PersonChrome&) = delete;
    PersonChrome& operator=(const PersonChrome&) = delete;

    // Whether browse jobs go to the person's Chrome: yes when the person switched it on, no when
    // they switched it off, else whether the host manifest is in place. The first form reads the
    // standard user defaults and the manifest of the person's Chrome.
    static bool chosen();
    static bool chosen(const UserDefaults& defaults, const std::function<bool()>& manifestInPlace);

    // The person's allowed sites in the standard user defaults.
    static FastBrowse::ChromeSites standardSites();

    bool isChosen() override;
    // The calling task's engine (`TaskScope::id()`; outside a task a new tab nobody finds again),
    // or none while `enabled` says no, with nothing opened or said. Without a link it says
    // "Opening your Chrome" to the task, launches Chrome and tries `attempts` more times; then
    // BrowseError chromeUnavailable. A tab that can't be opened throws the link's failure.
    std::shared_ptr<BrowserTab> tab(std::stop_token stop) override;
    FastBrowse::ChromeSites sites() override { return standardSites(); }

    // Closes the task's tab, when it has one; the link stays open. Never fails.
    void closeTab(const Uuid& task);

  private:
    std::shared_ptr<ChromeBridge> openLink();
    std::shared_ptr<ChromeBridge> tryConnect();
    std::shared_ptr<ChromeBridge> link(std::stop_token stop);

    Options options_;
    Clock& clock_;
    std::mutex mutex_;
    std::shared_ptr<ChromeBridge> bridge_;
    std::map<Uuid, std::shared_ptr<FastBrowser>> tabs_;
    SingleFlight<int, std::shared_ptr<ChromeBridge>> connecting_;
};

}  // namespace tovin
