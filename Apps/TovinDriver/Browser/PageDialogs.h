#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace tovin::driver {

// The JavaScript dialogs the pages of one browser opened (alert, confirm, prompt, beforeunload),
// which the driver answers the moment they open as a person who did not ask for them would: an
// alert closed, a confirmation or a prompt cancelled, a page's plea to stay when the agent
// leaves it declined. Counted per page session, for the tab's next reading, which names them.
//
// Threads: `opened` comes on the browser connection's thread, the rest on the tool thread; all
// under one mutex.
class PageDialogs {
  public:
    using Clock = std::chrono::steady_clock;

    // How many dialogs within `keepsOpeningWithin` make a page one that keeps opening them,
    // which the agent then leaves.
    static constexpr std::size_t keepsOpeningAfter = 20;
    static constexpr std::chrono::seconds keepsOpeningWithin{10};

    // What each later reading of the blank tab opened in place of such a page says, and the
    // first one too when the dialogs were all named before.
    static constexpr const char* leftLine = "The page kept opening dialogs; Tovin left it.";

    // Whether the answer to a dialog of `type` accepts it (only a plea to stay: the agent leaves).
    static bool accepts(const std::string& type) { return type == "beforeunload"; }

    void opened(const std::string& session, const std::string& type,
                Clock::time_point at = Clock::now());
    // Whether the page of `session` keeps opening dialogs: as many as `keepsOpeningAfter` within
    // `keepsOpeningWithin` before `now`.
    bool keepsOpening(const std::string& session, Clock::time_point now = Clock::now()) const;
    // The line for the next reading of the tab of `session` about the dialogs answered since the
    // last one ("The page showed 200 alerts; Tovin closed them."), then forgets them; empty when
    // there were none. `left`: the agent left the page for them, which the line then says, also
    // when it names no dialog.
    std::string takeLine(const std::string& session, bool left = false);

  private:
    struct Answered {
        std::map<std::string, std::size_t> byType;
        std::deque<Clock::time_point> recent;  // the last `keepsOpeningAfter` times
    };

    mutable std::mutex mutex_;
    std::map<std::string, Answered> sessions_;
};

}  // namespace tovin::driver
