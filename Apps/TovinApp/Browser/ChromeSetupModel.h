#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinComputer/Browser/ChromeExtension.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"
#include "TovinPlatform/Concurrency/ObserverList.h"

namespace tovin {

class UserDefaults;

// The link between Tovin and the person's own Chrome as the set-up card and the Browser part see
// it: whether Chrome is here, whether the extension's host is set up and whether the extension
// answers; setting the link up and then watching until the extension answers; and the two
// choices that go with it, whether browse work goes to the person's Chrome (`enabled`) and which
// sites Tovin may use there (`sites`), both written through to the user defaults at every
// assignment.
//
// Making the model reads the defaults and writes nothing: opening a page that shows it never
// decides the person's choice. The link's state is probed on the worker (the probe may wait on
// the bridge's handshake) and lands on the main executor while the model lives. After a set-up
// the watch probes once every `watchPause` on the executor's own clock, at most `watchAttempts`
// times, and ends at the first `connected` (switching `enabled` on, whatever was chosen before),
// at `stopWatching`, at the next `watch` or when the model goes. A probe already under way when
// the watch is cancelled still lands, and may still switch `enabled` on.
//
// Threads: the main thread only (the executor's), but for the worker's own job.
class ChromeSetupModel {
  public:
    struct Services {
        // Required: the main thread's executor and the user defaults the choices live in.
        std::shared_ptr<MainExecutor> main;
        std::shared_ptr<UserDefaults> defaults;
        // Runs a probe off the main thread; a thread of its own each by default.
        std::function<void(std::function<void()>)> worker;
        // The link's state now (ChromeExtension::status).
        std::function<ChromeExtension::Status()> status;
        // Sets the link up and shows the person how to load the extension; throws when it cannot
        // (ChromeExtension::setUpAndShow).
        std::function<void()> setUp;
        // Whether the host manifest is in place, for the choice while undecided
        // (ChromeExtension::isSetUp).
        std::function<bool()> manifestInPlace;
        // The unpacked extension's folder the card names (ChromeExtension::extensionFolder).
        std::function<std::optional<std::filesystem::path>()> extensionFolder;
        // The person's browser as they know it, "Chrome" or "Chromium"
        // (ChromeExtension::browserName); asked once, when the model is made.
        std::function<std::string()> browserName;
    };

    static constexpr int watchAttempts = 150;
    static constexpr std::chrono::seconds watchPause{2};
    static constexpr std::string_view setUpFailed = "Couldn\u2019t set up the extension";

    explicit ChromeSetupModel(Services services);
    ~ChromeSetupModel();
    ChromeSetupModel(const ChromeSetupModel&) = delete;
    ChromeSetupModel& operator=(const ChromeSetupModel&) = delete;

    // None until the first probe has landed.
    const std::optional<ChromeExtension::Status>& status() const { return status_; }
    // The last set-up failure, untranslated; cleared by a set-up that works.
    const std::optional<std::string>& problem() const { return problem_; }
    bool enabled() const { return enabled_; }
    const std::vector<std::string>& sites() const { return sites_; }
    bool isWatching() const { return watching_; }
    std::optional<std::filesystem::path> extensionFolder() const;
    const std::string& browser() const { return browser_; }

    // `text` (already looked up) with each "Chrome" that names the browser, a word on its own,
    // naming `browser` instead: "In Chromium, open chrome://extensions…". Addresses and other
    // words that hold it ("chrome://", "Chromebook") stay as they are.
    static std::string inBrowserWords(std::string_view text, std::string_view browser);
    // The same with the model's browser.
    std::string named(std::string_view text) const { return inBrowserWords(text, browser_); }

    // Stores the choice (also an unchanged one: from then on it counts as made).
    void setEnabled(bool enabled);
    // Stores the list and keeps what the store kept (each entry in its site form).
    void setSites(std::vector<std::string> sites);

    // Probes the link and reads the sites again (writing them back); a `connected` while the
    // person has not chosen switches `enabled` on. `landed` runs once the probe's result is in.
    void refresh(std::function<void()> landed = {});
    // Starts the watch, replacing one that runs.
    void watch();
    // Sets the link up, then watches; a failure sets `problem` and neither opens nor watches.
    void setUp();
    // Ends the watch; a probe under way still lands.
    void stopWatching();

    // Told after anything shown changed.
    [[nodiscard]] ObserverList<>::Token observe(std::function<void()> observer) {
        return observers_.add(std::move(observer));
    }

  private:
    void attempt(std::uint64_t generation, int made);
    void changed() { observers_.notify(); }

    Services services_;
    std::string browser_;
    std::optional<ChromeExtension::Status> status_;
    std::optional<std::string> problem_;
    bool enabled_ = false;
    std::vector<std::string> sites_;
    bool watching_ = false;
    std::uint64_t generation_ = 0;
    MainExecutor::Delayed pause_;
    ObserverList<> observers_;
    std::shared_ptr<ChromeSetupModel*> alive_;
};

}  // namespace tovin
