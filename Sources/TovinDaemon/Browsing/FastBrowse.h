#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Actions/ComputerAction.h"
#include "TovinCore/Browsing/BrowseControl.h"
#include "TovinCore/Browsing/BrowseGoal.h"
#include "TovinCore/Browsing/BrowsePage.h"
#include "TovinDaemon/Gates/Gatekeeper.h"
#include "TovinPlatform/Core/Bytes.h"
#include "TovinPlatform/Core/Url.h"

namespace tovin {

class BrowserTab;
class Clock;
class FieldDecisionEngine;
class InferenceEngine;

// One browsing goal reached step by step in one tab: read the page, have the decision engine (or,
// when it has no sure pick, the general model) choose one step, put the step through the gates and
// the person, act, narrate it, and go again until the model says done or stuck, a limit is hit,
// the person takes over or says no, or the steps go round in circles. Every ordinary end comes
// back as the report text for the planner; only a stop, a stop answer to an approval and failures
// of the tab or of the general model are thrown.
//
// One value per browse action; `run` is called once. The task-local hooks of the calling thread
// (approvals, take-over, narration, activity, task scope) are the run's ways to the person.
//
// Threads: `run` blocks the task's thread. With `onFrame` set, one extra thread started with
// TaskContext::spawn takes a picture of the tab every second on `clock`; it is stopped and joined
// before `run` returns or throws, so `onFrame` and `onPage` are never called after `run` ended,
// but they may be called from that thread, beside the loop's own calls.
class FastBrowse {
  public:
    // The person's list of sites allowed in their own Chrome. Present only for runs in their
    // Chrome; both callbacks must be safe from any thread.
    struct ChromeSites {
        std::function<std::vector<std::string>()> list;  // read afresh at every check
        std::function<void(const std::string& host)> allow;
    };

    // Notices the same action landing on a page it already landed on in this run.
    class Loops {
      public:
        // Whether `control` (sent with `text`) led to a page it led to before; such a repeat adds
        // one to `count`. A wait is never a repeat.
        bool repeated(const BrowseControl& control, const std::optional<std::string>& text,
                      const BrowsePage& landedOn);

        int count() const { return count_; }
        // Per action key, the page signatures that action landed on.
        const std::map<std::string, std::set<std::string>>& landings() const { return landings_; }

        static std::string key(const BrowseControl& control,
                               const std::optional<std::string>& text);
        static std::string signature(const BrowsePage& page);

      private:
        std::map<std::string, std::set<std::string>> landings_;
        int count_ = 0;
    };

    // `clock` keeps the turn times and the one-second pace of the live pictures; it must outlive
    // the run. The tab and engines are shared with the caller.
    FastBrowse(std::shared_ptr<BrowserTab> tab, std::shared_ptr<InferenceEngine> decider,
               Gatekeeper gatekeeper, std::optional<ChromeSites> chrome, Clock& clock);
    FastBrowse(std::shared_ptr<BrowserTab> tab, std::shared_ptr<InferenceEngine> decider,
               Gatekeeper gatekeeper, std::optional<ChromeSites> chrome = std::nullopt);

    std::shared_ptr<FieldDecisionEngine> quick;  // none: every step goes to the general model
    int maxActions = 40;
    int maxDecisions = 60;
    std::function<void(const Bytes& picture)> onFrame;
    std::function<void(const BrowsePage& page)> onPage;  // each page about to be decided on

    // The report for the planner. Throws Cancelled for a stop (of `stop`, or as the person's
    // answer), and the tab's and the general model's own errors.
    std::string run(const BrowseGoal& goal, std::stop_token stop);

    // Whether the run may work on `url`: nothing, or the text that ends the run. Only web
    // addresses are judged. Throws Cancelled when the person answers with a stop.
    std::optional<std::string> siteCheck(const std::optional<Url>& url, std::stop_token stop) const;

    // The core action the gates judge for a control (the tab performs the control itself).
    static ComputerAction action(const BrowseControl& control,
                                 const std::optional<std::string>& text);
    // The step line of a performed control; never shows what was typed.
    static std::string describe(const BrowseControl& control,
                                const std::optional<std::string>& text = std::nullopt);
    // What the activity line names as the target.
    static std::optional<std::string> target(const BrowseControl& control);
    static bool isBlank(const BrowsePage& page);
    // A debug line: the trace event "browse.step", and standard error with TOVIN_DEBUG_TOOLS set.
    static void trace(std::string_view line);

  private:
    struct Run;

    std::optional<std::string> settleSite(const GateDecision& decision, const Url* url,
                                          std::stop_token stop) const;
    std::optional<std::string> startCheck(const Url& url, std::stop_token stop) const;
    std::string loop(const BrowseGoal& goal, std::stop_token stop);
    void frames(std::stop_token stop);

    std::shared_ptr<BrowserTab> tab_;
    std::shared_ptr<InferenceEngine> decider_;
    Gatekeeper gatekeeper_;
    std::optional<ChromeSites> chrome_;
    Clock* clock_;
};

}  // namespace tovin
