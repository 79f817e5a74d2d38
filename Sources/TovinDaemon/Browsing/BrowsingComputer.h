#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "TovinCore/Agent/Computer.h"
#include "TovinCore/Browsing/BrowsePage.h"
#include "TovinDaemon/Gates/Gatekeeper.h"
#include "TovinPlatform/Core/Bytes.h"
#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

class BrowserLease;
class BrowserTab;
class ChromeTabs;
struct BrowseGoal;
class Clock;
class FastBrowse;
class FieldDecisionEngine;
class InferenceEngine;

// The computer that carries out the browse action: a whole browsing goal handed to one browse
// loop, in the person's own Chrome when they chose it (one tab per task) or else in Tovin's own
// browser under the browser lease. The loop's report is kept for the task and shown at its next
// look as a "browse result" element, until the task's next action of another kind. Per task it
// also keeps the browse job's latest live picture and page and the tab it used, and a job that
// ended on a web page leaves that page among the task's results: a link and a picture (the
// results page). Every other look and action goes to the computer below.
//
// Per-task entries are keyed by `TaskScope::key()` read at the moment of use.
//
// Ownership: made by `make` and held in a shared_ptr; the live-picture and page callbacks of a
// running loop hold it weakly. Threads: any thread may call anything. The state sits behind one
// mutex that is never held across a look, an action, a wait for the lease or a browse run, so
// tasks browse side by side in Chrome while another waits for Tovin's browser.
class BrowsingComputer final : public Computer,
                               public std::enable_shared_from_this<BrowsingComputer> {
  public:
    struct Frame {
        Bytes data;
        Date at;
    };

    struct Options {
        std::shared_ptr<Computer> base;  // every look, and every action but browse
        // The page engine of Tovin's own browser.
        std::function<std::shared_ptr<BrowserTab>(std::stop_token)> tab;
        std::shared_ptr<ChromeTabs> chrome;   // none: always Tovin's own browser
        std::shared_ptr<BrowserLease> lease;  // none: Tovin's browser without a lease
        // The general model, asked at every browse action; none means no browsing.
        std::function<std::shared_ptr<InferenceEngine>()> decider;
        // The small decision model, asked at every browse action; may give none.
        std::function<std::shared_ptr<FieldDecisionEngine>()> quick;
        Gatekeeper gatekeeper = Gatekeeper({});
        // Where results-page pictures go (`picturesFolder()`); none: no pictures.
        std::optional<std::filesystem::path> pictures;
        Clock* clock = nullptr;     // the loops' clock; default: the system clock
        std::function<Date()> now;  // the wall clock; default: Date::now
        // Whether the person switched on their Chrome; default: the standard user defaults.
        std::function<bool()> chromeSwitch;
    };

    static std::shared_ptr<BrowsingComputer> make(Options options);
    BrowsingComputer(const BrowsingComputer&) = delete;
    BrowsingComputer& operator=(const BrowsingComputer&) = delete;

    // The report when Chrome is chosen but can't be reached.
    static constexpr std::string_view unreachableChrome =
        "Stopped: Tovin couldn\u2019t reach the person\u2019s Chrome (Chrome closed, or the Tovin "
        "extension off). Tell them to open Chrome with the Tovin extension, or switch to "
        "Tovin\u2019s "
        "own browser in Settings \u203A Browser.";
    // What a report of a job in the person's Chrome begins with.
    static constexpr std::string_view inChromePrefix =
        "In the person's own Chrome, signed in as them. ";

    // "Results pages" in Tovin's application-support folder.
    static std::filesystem::path picturesFolder();
    // Whether a browse report says the job ended on a page: it begins "Finished" or "Stuck" and a
    // later line begins "Page: ".
    static bool endedOnAPage(std::string_view report);

    std::optional<Bytes> frame(const Uuid& task) const;
    std::optional<Frame> latestFrame(const Uuid& task) const;
    void keep(Bytes picture, const Uuid& task);
    void keep(BrowsePage page, const Uuid& task);
    // The calling task's latest browse report, if any.
    std::optional<std::string> lastReport() const;

    // Offers the calling task's latest page as results (a link, and a picture when `pictures` is
    // set): told to the task through its narration. Only web pages count. Never fails.
    void showResultsPage(BrowserTab& tab, std::stop_token stop);

    // Brings the task's browse tab forward (in the person's Chrome, focuses it). True when the
    // task has one. Never fails.
    bool bringForward(const Uuid& task, std::stop_token stop = {});
    // Drops everything kept for the task: picture, tab, page and report. Nothing is closed.
    void forget(const Uuid& task);

    ScreenSnapshot observe(std::stop_token stop) override;
    // A browse action runs one job; throws BrowseError noBrowser without a general model,
    // Cancelled when the wait for the lease ended without it, and the failures of the tab and the
    // loop. Any other action clears the task's report and goes to the base.
    void perform(const ComputerAction& action, std::stop_token stop) override;

  private:
    explicit BrowsingComputer(Options options);

    void browse(const BrowseGoal& goal, std::stop_token stop);
    // Records the tab as the task's, makes one browse loop on it and runs it to its report.
    std::string runLoop(const std::shared_ptr<BrowserTab>& tab,
                        const std::shared_ptr<InferenceEngine>& decider, bool inChrome,
                        const BrowseGoal& goal, std::stop_token stop);
    void chromeRun(const std::shared_ptr<BrowserTab>& tab,
                   const std::shared_ptr<InferenceEngine>& decider, const BrowseGoal& goal,
                   std::stop_token stop);
    void setReport(const Uuid& task, std::string report);
    void traceReport(const Uuid& task) const;

    Options options_;
    Clock& clock_;
    mutable std::mutex mutex_;
    std::map<Uuid, Frame> frames_;
    std::map<Uuid, BrowsePage> pages_;
    std::map<Uuid, std::shared_ptr<BrowserTab>> tabs_;
    std::map<Uuid, std::string> reports_;
};

}  // namespace tovin
