#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Core/Url.h"

namespace tovin {

class MainExecutor;
class PrototypeStore;
class UserDefaults;
class WalkthroughBar;

// A lock and a count, for pieces that stream in on any thread.
class PieceCounter {
  public:
    void add() {
        std::lock_guard lock(mutex_);
        ++value_;
    }
    int count() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

  private:
    mutable std::mutex mutex_;
    int value_ = 0;
};

// What the app finishes each time its main window is shown: the app comes forward, the quick
// entry is readied (its hot key, its window), the text-size keys, the routine clock (with a back
// end), the notifier and push-to-talk are made, onboarding opens for a new person, the daily update
// checks start, engine servers left from an earlier run are ended and the decision model's
// download starts; then the developer switches of the user defaults are obeyed (read anew at each
// show): windows to open, an update to pretend, a timing or self-check that quits, a request to
// run, text for the command bar, the guided walkthrough, and the main window's own three.
//
// The routine clock, notifier, push-to-talk and the browser's keeping away are made only while
// their slot is empty, so once per process; every other step runs again at each show.
//
// Threads: the main thread only. Checks that work for long do so in the functions given, which
// call back on the main thread; every delayed step runs on the main executor and does nothing
// once the wiring is gone.
class SceneWiring {
  public:
    // The objects the app keeps for the whole run, each made once.
    struct Slots {
        std::shared_ptr<void> routineClock;
        std::shared_ptr<void> notifier;
        std::shared_ptr<void> pushToTalk;
        std::shared_ptr<void> browserAway;
    };

    struct Services {
        std::shared_ptr<MainExecutor> main;
        // Where the switches are read; none: UserDefaults::standard() at each show.
        std::shared_ptr<UserDefaults> defaults;
        std::function<Date()> now;
        std::shared_ptr<WalkthroughBar> commandBar;
        // Attaches files to the command bar.
        std::function<void(const std::vector<Url>&)> attach;
        // Shows the command bar `runs` times and hands over each opening's seconds.
        std::function<void(int runs, std::function<void(std::vector<double>)> done)> measureOpen;
        // Brings the app to the front.
        std::function<void()> activate;
        std::function<void(const std::string& scene)> openWindow;
        // The command bar's window made ahead and its hot key registered (once).
        std::function<void()> quickEntryShown;
        std::function<void()> installTextSizeKeys;
        std::function<std::shared_ptr<void>()> makeRoutineClock;  // empty: no routine clock yet
        std::function<std::shared_ptr<void>()> makeNotifier;
        std::function<std::shared_ptr<void>()> makePushToTalk;
        // The agent's browser kept away while a sign-in waits and the main window is not shown.
        std::function<std::shared_ptr<void>()> makeBrowserAway;
        std::function<void()> startDailyUpdateChecks;
        std::function<void(const std::string& version)> pretendUpdate;
        // Ends engine servers left from an earlier run (off the main thread).
        std::function<void()> stopLeftovers;
        // Starts the decision model's download when it is missing.
        std::function<void()> startDecisionDownload;
        // The main window's own launch switches: the specialist sheet ("new" or "edit"), the
        // specialist by name, and the computer panel's tab for this run.
        std::function<void(std::optional<std::string> sheet, std::optional<std::string> specialist,
                           std::optional<std::string> computerTab)>
            mainWindowSwitches;
        // The checks: each works off the main thread and calls `done` on it with its log lines.
        std::function<void(std::function<void(std::vector<std::string>)> done)> quickCheck;
        std::function<void(const std::string& text, std::function<void(std::string)> done)>
            tidyCheck;
        std::function<std::string()> keychainCheck;
        // False when the catalogue lacks the model; else `done` comes with the line.
        std::function<bool(const std::string& model, std::function<void(std::string)> done)>
            pingAssistant;
        std::function<void()> walkthrough;
        // Where check lines go (the system log and standard error); standard output for the
        // command-bar timing.
        std::function<void(const std::string&)> log;
        std::function<void(const std::string&)> print;
        // Ends the app through its normal quit.
        std::function<void()> quit;
    };

    static constexpr int measuredOpenings = 20;

    SceneWiring(PrototypeStore& store, Slots& kept, Services services);
    ~SceneWiring();
    SceneWiring(const SceneWiring&) = delete;
    SceneWiring& operator=(const SceneWiring&) = delete;

    // The main window's content was shown.
    void appeared();

    // "commandbar open ms: first … p50 … p95 … max …" for times in seconds, in measuring order.
    static std::string timingLine(const std::vector<double>& seconds);
    // The keychain check over the app's keychain: save, read and delete one item.
    static std::string standardKeychainCheck();

  private:
    void obeySwitches(UserDefaults& defaults);
    void selectWhenListed(const std::string& request, Date since, int attemptsLeft);
    void later(std::function<void()> work, double seconds = 0);
    // Opens a window of `scene` once the main window's show is done (a job on the main executor).
    void openAfterShow(const std::string& scene);

    PrototypeStore& store_;
    Slots& slots_;
    Services services_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tovin
