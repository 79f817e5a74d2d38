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
// alert closed, a confirmation or a prompt cancelled. A page's question before it is left (its
// unsaved changes would be lost) is answered by staying, unless the person agreed to leave it
// for the press or navigation under way. Counted per page session, for the tab's next reading,
// which names them; the stays also for the press that met them.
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

    // What the tool that met a page's question before leaving says, and a reading that names
    // one no tool took.
    static constexpr const char* stayedLine =
        "The page asked whether to leave it, as what was typed there is not saved; Tovin stayed "
        "on it.";

    // A dialog of `type` opened on the page of `session`: counted, and whether to accept it. Only
    // a question before leaving is accepted, and only while leaving is allowed there.
    bool opened(const std::string& session, const std::string& type,
                Clock::time_point at = Clock::now());
    // Whether the page of `session` may be left over its question, for the act that follows (the
    // allowance is spent by the first such question).
    void allowLeaving(const std::string& session, bool allowed);
    // How many questions before leaving the page of `session` was answered by staying since the
    // last call; those are then no longer named by the reading.
    std::size_t takeStayed(const std::string& session);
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
        std::size_t stayed = 0;  // questions before leaving answered by staying, untaken
        bool mayLeave = false;
    };

    mutable std::mutex mutex_;
    std::map<std::string, Answered> sessions_;
};

}  // namespace tovin::driver
